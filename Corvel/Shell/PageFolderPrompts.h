#pragma once
// What the web page exports share with the user: the question asked before
// an existing folder is replaced, and the text of a failed page build.

#include <exception>
#include <filesystem>

#include <QString>

namespace corvel {

/// "« name » existe déjà. Le remplacer…": true only for the destructive answer.
bool askReplacePageFolder(const std::filesystem::path& folder, const QString& title);
/// The error's own French text, or the generic failure of a page build.
QString pageFailureText(const std::exception_ptr& error);

} // namespace corvel
