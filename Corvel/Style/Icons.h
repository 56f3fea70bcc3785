#pragma once
// The icons of the screens, by the symbol names the screens use ("sparkles",
// "exclamationmark.triangle", an activity type's symbol …). Each name maps to
// one SVG of the Tabler icon set kept in Corvel/Resources/icons/ and compiled
// in as the ":/icons" resource. The table is the set of "*.symbols" files of
// that folder (one per area, lines "symbol.name outline/file.svg"), so that
// each area adds its icons without touching another's. Main thread only.

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>
#include <string_view>

namespace corvel::Icons {

/// The icon of a symbol name, drawn at any size in `color`, or, without one,
/// in the palette's text colour of the state it is drawn in (dimmed when
/// disabled). A name without an SVG gives a null icon.
QIcon named(std::string_view symbolName, std::optional<QColor> color = std::nullopt);

/// The resource path of the symbol's SVG (":/icons/outline/map.svg"), or an
/// empty text when the name has none.
QString resourcePath(std::string_view symbolName);

} // namespace corvel::Icons
