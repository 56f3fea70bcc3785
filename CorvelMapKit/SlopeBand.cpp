/*
 * Sorts slope-map pixels into slope classes and gives each class its label and legend colour.
 * Classifying reads a private table of reference colours, while the legend colours stand in a
 * switch of their own, so a change to one does not reach the other.
 */
#include "CorvelMapKit/SlopeBand.h"

#include <array>

namespace corvel {
namespace {

constexpr std::array<SlopeBand, 5> allBands{SlopeBand::below30, SlopeBand::d30_35, SlopeBand::d35_40, SlopeBand::d40_45,
                                         SlopeBand::above45};

struct Reference {
    SlopeBand band;
    int red, green, blue;
};

// The colours the slope map draws its classes in.
constexpr std::array<Reference, 4> references{{
    {SlopeBand::d30_35, 245, 231, 0},
    {SlopeBand::d35_40, 247, 165, 30},
    {SlopeBand::d40_45, 240, 35, 0},
    {SlopeBand::above45, 211, 158, 199},
}};

} // namespace

std::span<const SlopeBand> allSlopeBands() noexcept { return allBands; }

QString label(SlopeBand band)
{
    switch (band) {
    case SlopeBand::below30: return QStringLiteral("< 30°");
    case SlopeBand::d30_35: return QStringLiteral("30–35°");
    case SlopeBand::d35_40: return QStringLiteral("35–40°");
    case SlopeBand::d40_45: return QStringLiteral("40–45°");
    case SlopeBand::above45: return QStringLiteral("> 45°");
    }
    return {};
}

std::optional<QColor> color(SlopeBand band)
{
    switch (band) {
    case SlopeBand::below30: return std::nullopt;
    case SlopeBand::d30_35: return QColor(245, 231, 0);
    case SlopeBand::d35_40: return QColor(247, 165, 30);
    case SlopeBand::d40_45: return QColor(240, 35, 0);
    case SlopeBand::above45: return QColor(200, 110, 200);
    }
    return std::nullopt;
}

SlopeBand classify(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) noexcept
{
    if (alpha < 64)
        return SlopeBand::below30;
    // below30 doubles as the mark for no candidate yet: the table has no entry for it, so the
    // first reference is taken whatever its distance, and a pixel past the alpha test ends in one
    // of the other four classes.
    SlopeBand best = SlopeBand::below30;
    int bestDistance = 0;
    for (const Reference& r : references) {
        const int dr = red - r.red, dg = green - r.green, db = blue - r.blue;
        // For (240, 160, 40) the distance is 6666 to d30_35 but 49 + 25 + 100 = 174 to d35_40,
        // which wins.
        const int d = dr * dr + dg * dg + db * db;
        if (best == SlopeBand::below30 || d < bestDistance) {
            best = r.band;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace corvel
