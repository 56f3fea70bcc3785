#pragma once
// What the web page exports share with the user: the question asked before
// an existing folder is replaced, and the text of a failed page build.

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace corvel {

/// "« name » existe déjà. Le remplacer…": true only for the destructive answer.
bool askReplacePageFolder(const std::filesystem::path& folder, const QString& title);
/// The error's own French text, or the generic failure of a page build.
QString pageFailureText(const std::exception_ptr& error);

/// Writes a preview into "Corvel-apercu/<id>" of `downloads` (the user's
/// Downloads folder when none), replacing that item's earlier preview, on a
/// worker; returns its index file. Throws PageFolderError.
QCoro::Task<std::filesystem::path> writePagePreview(std::map<std::string, QByteArray> files,
                                                    std::optional<std::filesystem::path> downloads, std::string id);

struct ChosenPageFolder {
    bool written = false;
    std::optional<std::string> staleWarning;
};
/// The folder the user chose: refused (throws PageFolderError), kept without
/// `confirm`'s yes when it exists, else written on a worker.
QCoro::Task<ChosenPageFolder> writeChosenPageFolder(std::filesystem::path folder,
                                                    std::map<std::string, QByteArray> files,
                                                    std::function<bool(const std::filesystem::path&)> confirm);
/// The same, then its index file handed to `open` once written; the warning
/// about old files that stayed, if any.
QCoro::Task<std::optional<QString>> writeAndOpenChosenPageFolder(
    std::filesystem::path folder, std::map<std::string, QByteArray> files,
    std::function<bool(const std::filesystem::path&)> confirm, std::function<void(const std::filesystem::path&)> open);

} // namespace corvel
