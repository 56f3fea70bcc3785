#include "Corvel/Library/LibraryIcons.h"

#include "Corvel/Style/Icons.h"

namespace corvel {

QIcon libraryIcon(std::string_view symbolName) { return Icons::named(symbolName); }

} // namespace corvel
