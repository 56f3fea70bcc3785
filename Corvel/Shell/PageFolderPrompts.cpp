#include "Corvel/Shell/PageFolderPrompts.h"

#include <stdexcept>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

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
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Échec de la génération de la page web.");
    }
}

} // namespace corvel
