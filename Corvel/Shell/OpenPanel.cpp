#include "Corvel/Shell/OpenPanel.h"

#include <QFile>
#include <QFileDialog>

#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/StravaExportDialog.h"

namespace corvel {

namespace {

std::filesystem::path onDisk(const QString& name)
{
    const QByteArray bytes = QFile::encodeName(name);
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

std::vector<std::filesystem::path> FileDialogOpenPanel::chooseFiles(const QString& title,
                                                                    const QStringList& nameFilters)
{
    QFileDialog dialog(parent_, title);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(nameFilters);
    dialog.setDirectory(panelStartFolder());
    std::vector<std::filesystem::path> files;
    if (dialog.exec() != QDialog::Accepted)
        return files;
    for (const QString& chosen : dialog.selectedFiles())
        files.push_back(onDisk(chosen));
    if (!dialog.selectedFiles().isEmpty())
        rememberPanelChoice(dialog.selectedFiles().constFirst());
    return files;
}

std::optional<std::filesystem::path> FileDialogOpenPanel::chooseFolder(const QString& title, const QString& message)
{
    QFileDialog dialog(parent_, title);
    if (!message.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(panelStartFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    rememberPanelChoice(dialog.selectedFiles().constFirst());
    return onDisk(dialog.selectedFiles().constFirst());
}

std::optional<std::filesystem::path> FileDialogOpenPanel::chooseStravaExport()
{
    StravaExportDialog dialog(parent_);
    if (dialog.exec() != QDialog::Accepted || dialog.chosenPath().empty())
        return std::nullopt;
    return dialog.chosenPath();
}

} // namespace corvel
