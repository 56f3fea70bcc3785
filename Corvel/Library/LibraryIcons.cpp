#include "Corvel/Library/LibraryIcons.h"

namespace corvel {

QIcon libraryIcon(std::string_view) { return QIcon(); }

} // namespace corvel
