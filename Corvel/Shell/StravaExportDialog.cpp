/*
 * Adapts Qt's own file dialog so that one panel takes a .zip or a folder. On acceptance,
 * isExportFolder judges chosenPath: an export folder ends the dialog at once, and anything else
 * gets the base class's usual handling.
 */
#include "Corvel/Shell/StravaExportDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

#include "CorvelCore/Import/StravaArchiveImporter.h"

namespace corvel {

void addFileDialogMessage(QFileDialog& dialog, const QString& message)
{
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    // A native panel has no grid to extend, so the message is dropped; the constructor therefore
    // turns the native dialog off first.
    if (!grid)
        return;
    auto* label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("fileDialogMessage"));
    label->setWordWrap(true);
    // Rows count from 0, so rowCount() is the first row below the existing ones.
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

StravaExportDialog::StravaExportDialog(QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Choisir l'export Strava (ZIP ou dossier)"))
{
    // The desktop's own panel cannot take a file and a folder at once.
    setOption(QFileDialog::DontUseNativeDialog);
    addFileDialogMessage(*this,
                         QStringLiteral("Sélectionnez le .zip téléchargé depuis Strava, ou le dossier déjà décompressé."));
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(QStringLiteral("Export Strava (*.zip)"));
}

bool StravaExportDialog::isExportFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    // With the error code, a path that cannot be examined answers false instead of throwing.
    if (!std::filesystem::is_directory(folder, error))
        return false;
    const auto activities = StravaArchiveImporter::activitiesFolder(folder);
    // If activitiesFolder gives the folder itself back, only the name "activities" makes it count.
    return activities != folder || folder.filename() == "activities";
}

std::filesystem::path StravaExportDialog::chosenPath() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return {};
    const QByteArray bytes = QFile::encodeName(files.constFirst());
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void StravaExportDialog::accept()
{
    if (isExportFolder(chosenPath())) {
        // QFileDialog::accept would enter the folder, so this goes straight to QDialog.
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

} // namespace corvel
