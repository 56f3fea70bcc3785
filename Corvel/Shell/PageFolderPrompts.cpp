/*
 * Turns the files of a built page into a folder on disk, as a preview or where the user chose, and
 * words the replace question and the failures in French. Both writers check the folder first, then
 * run `PageFolderWriter::write` through `offMainThread`; a failure there is thrown again in the
 * coroutine when its result is unwrapped. `writeAndOpenChosenPageFolder` adds the opening of the
 * index to `writeChosenPageFolder`.
 */
#include "Corvel/Shell/PageFolderPrompts.h"

#include <stdexcept>
#include <string_view>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/WebExportOptions.h"
#include "Corvel/Shell/Publication.h"
#include "CorvelRender/Publishing/BunnyStorageService.h"

namespace corvel {

bool askReplacePageFolder(const std::filesystem::path& folder, const QString& title)
{
    QMessageBox box(QMessageBox::Warning, title,
                    QStringLiteral("« %1 » existe déjà. Le remplacer par la page web ? Tout son contenu sera supprimé.")
                        .arg(QString::fromStdString(folder.filename().string())),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* replace = box.addButton(QStringLiteral("Remplacer"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.exec();
    // Annuler, or Escape, which Qt maps to the only reject button, leaves another button clicked
    // and so counts as no.
    return box.clickedButton() == replace;
}

QString pageFailureText(const std::exception_ptr& error)
{
    try {
        // Rethrown to get its type back, so `error` must hold an exception: a null pointer is
        // undefined behaviour here. Types without a handler of their own end in `describeFailure`.
        std::rethrow_exception(error);
    } catch (const HTMLReportError& e) {
        return QString::fromUtf8(e.what());
    } catch (const BunnyStorageError& e) {
        return QString::fromStdString(e.localizedDescription());
    } catch (const PageFolderError& e) {
        return QString::fromUtf8(e.what());
    } catch (const PublicationError& e) {
        return QString::fromUtf8(e.what());
    } catch (const HttpError& e) {
        return QString::fromStdString(localizedDescription(e));
    } catch (...) {
        return QString::fromStdString(describeFailure(std::current_exception()).description);
    }
}

QCoro::Task<std::filesystem::path> writePagePreview(std::map<std::string, QByteArray> files,
                                                    std::optional<std::filesystem::path> downloads, std::string id)
{
    const std::filesystem::path folder = downloads.value_or(std::filesystem::path(
        QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString()));
    // An empty path would make the target relative, and the preview would land under the working
    // directory.
    if (folder.empty())
        throw PageFolderError("Dossier Téléchargements introuvable.");
    // The application's own preview folder of this item: replaced as a whole.
    const std::filesystem::path target = folder / "Corvel-apercu" / id;
    std::filesystem::create_directories(target.parent_path());
    auto written = offMainThread([target, files = std::move(files)] {
        // The `true` stands where `writeChosenPageFolder` passes the user's answer: a preview
        // replaces the earlier one without a question.
        return PageFolderWriter::write(target, files, true);
    });
    auto result = co_await written;
    (void)std::move(result).valueOrThrow();
    co_return target / "index.html";
}

QCoro::Task<ChosenPageFolder> writeChosenPageFolder(std::filesystem::path folder,
                                                    std::map<std::string, QByteArray> files,
                                                    std::function<bool(const std::filesystem::path&)> confirm)
{
    // Checked before the question, so that nobody is asked to confirm a folder that is then
    // refused.
    if (auto why = PageFolderWriter::refusal(folder))
        throw PageFolderError(*why);
    const bool exists = PageFolderWriter::needsConfirmation(folder);
    // True only for an existing folder and an explicit yes. Without a `confirm` callback an
    // existing folder is left as it is; a new folder is written with `confirmed` false.
    const bool confirmed = exists && confirm && confirm(folder);
    // A declined replacement is a result, not an error: `written` stays false and there is no
    // warning.
    if (exists && !confirmed)
        co_return ChosenPageFolder{};
    auto written = offMainThread([folder, files = std::move(files), confirmed] {
        auto result = PageFolderWriter::write(folder, files, confirmed);
        // A page is for others to read (a web server's user): it takes the
        // user's own mask, not the process's private one.
        PrivateFiles::followUserMask(folder);
        return result;
    });
    auto result = co_await written;
    co_return ChosenPageFolder{true, std::move(result).valueOrThrow().staleWarning};
}

QCoro::Task<std::optional<QString>> writeAndOpenChosenPageFolder(
    std::filesystem::path folder, std::map<std::string, QByteArray> files,
    std::function<bool(const std::filesystem::path&)> confirm, std::function<void(const std::filesystem::path&)> open)
{
    auto writing = writeChosenPageFolder(folder, std::move(files), std::move(confirm));
    const ChosenPageFolder written = co_await writing;
    // A refusal or a failed write has already thrown at the `co_await`, and a declined one has
    // `written` false, so neither opens an index.
    if (written.written && open)
        open(folder / "index.html");
    // Empty after a declined replacement as well as after a write without warning; the caller
    // cannot tell the two apart.
    co_return written.staleWarning ? std::optional(QString::fromStdString(*written.staleWarning)) : std::nullopt;
}

} // namespace corvel
