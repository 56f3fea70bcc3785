#pragma once
// The icon of a system-symbol name for the library window's widgets.

#include <QIcon>

#include <string_view>

namespace corvel {

QIcon libraryIcon(std::string_view symbolName);

} // namespace corvel
