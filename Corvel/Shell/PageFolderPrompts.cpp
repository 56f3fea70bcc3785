#include "Corvel/Shell/PageFolderPrompts.h"

#include <stdexcept>
#include <string_view>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelRender/Pages/PageFolderWriter.h"
#include "CorvelRender/Pages/WebExportOptions.h"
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
    return box.clickedButton() == replace;
}

QString pageFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HTMLReportError& e) {
        return QString::fromUtf8(e.what());
    } catch (const BunnyStorageError& e) {
        return QString::fromStdString(e.localizedDescription());
    } catch (const PageFolderError& e) {
        return QString::fromUtf8(e.what());
    } catch (const HttpError& e) {
        const std::string_view text = localizedDescription(e.kind());
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    } catch (...) {
        return QString::fromStdString(describeFailure(std::current_exception()).description);
    }
}

} // namespace corvel
