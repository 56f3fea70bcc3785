#pragma once
// The icon of a system-symbol name for the library window's widgets.

#include <QColor>
#include <QIcon>

#include <string_view>

namespace corvel {

QIcon libraryIcon(std::string_view symbolName);

/// A sidebar row's icon: drawn in `color`, and in the highlighted text colour
/// while its row is selected, so that an icon in the accent colour stays
/// visible on the accent-coloured highlight.
QIcon sidebarIcon(std::string_view symbolName, const QColor& color);

} // namespace corvel
