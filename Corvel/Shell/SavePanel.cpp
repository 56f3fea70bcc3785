/*
 * Runs the modal save dialog and keeps, for the life of the process, the folder it last ended in.
 * Each panel starts from that folder and updates it only after a confirmed choice.
 */
#include "Corvel/Shell/SavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace corvel {

namespace {
// The main thread's, like the panels.
QString& lastPanelFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString panelStartFolder()
{
    // Checked at each call, since the folder may have been deleted or unmounted since it was
    // remembered.
    const QString& last = lastPanelFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void rememberPanelChoice(const QString& chosen)
{
    const QFileInfo info(chosen);
    // A path that does not exist yet, usual when saving, counts as a file: "/a/b/c.gpx" gives
    // "/a/b".
    lastPanelFolder() = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

std::optional<std::filesystem::path> FileDialogSavePanel::choose(const QString& title, const QString& proposedName,
                                                                 const QStringList& nameFilters)
{
    QFileDialog dialog(parent_, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters);
    dialog.setDirectory(panelStartFolder());
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    rememberPanelChoice(chosen);
    return std::filesystem::path(chosen.toStdString());
}

} // namespace corvel
