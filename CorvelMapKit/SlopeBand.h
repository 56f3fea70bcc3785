#pragma once
// The five slope classes of the IGN ski-slope map, with the labels and
// colours of its legend and the classification of a map pixel by its nearest
// reference colour. Pure functions.

#include <cstdint>
#include <optional>
#include <span>

#include <QColor>
#include <QString>

namespace corvel {

enum class SlopeBand { below30, d30_35, d35_40, d40_45, above45 };

std::span<const SlopeBand> allSlopeBands() noexcept;
/// "< 30°", "30–35°", "35–40°", "40–45°", "> 45°".
QString label(SlopeBand band);
/// The legend colour; none for `below30`. The legend colour of `above45`
/// differs from the one the map draws it in.
std::optional<QColor> color(SlopeBand band);
/// The class of a slope-map pixel: `below30` under alpha 64, else the nearest
/// reference colour in (r, g, b), the earlier class on equal distances.
SlopeBand classify(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) noexcept;

} // namespace corvel
