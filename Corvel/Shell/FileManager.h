#pragma once
// Shows a file the program wrote (a film, a web page's folder) where the user
// keeps his files.

#include <filesystem>

namespace corvel {

/// Selects the file in the file manager over D-Bus, else opens its folder.
void revealInFileManager(const std::filesystem::path& file);

} // namespace corvel
