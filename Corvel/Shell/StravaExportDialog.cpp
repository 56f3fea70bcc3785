#include "Corvel/Shell/StravaExportDialog.h"

#include <QFile>
#include <QFileInfo>

#include "CorvelCore/Import/StravaArchiveImporter.h"

namespace corvel {

StravaExportDialog::StravaExportDialog(QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Choisir l'export Strava (ZIP ou dossier)"))
{
    setLabelText(QFileDialog::LookIn,
                 QStringLiteral("Sélectionnez le .zip téléchargé depuis Strava, ou le dossier déjà décompressé."));
    // The desktop's own panel cannot take a file and a folder at once.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(QStringLiteral("Export Strava (*.zip)"));
}

bool StravaExportDialog::isExportFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return false;
    const auto activities = StravaArchiveImporter::activitiesFolder(folder);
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
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

} // namespace corvel
