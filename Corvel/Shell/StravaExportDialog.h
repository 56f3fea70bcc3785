#pragma once
// The panel that chooses a Strava bulk export: the .zip file downloaded from
// Strava, or the folder it was already unpacked to. Double-clicking a folder
// opens it as usual; choosing a folder that holds an export (an "activities"
// folder, or one with an "activities" subfolder) takes that folder.

#include <QFileDialog>

#include <filesystem>

namespace corvel {

/// Shows `message` in `dialog` (a panel of Qt's own, not the desktop's) as a
/// wrapped line across its foot: the folder box's label stays the short
/// "Voir dans" and the box keeps its width.
void addFileDialogMessage(QFileDialog& dialog, const QString& message);

class StravaExportDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit StravaExportDialog(QWidget* parent = nullptr);

    /// Whether `folder` is taken as an export rather than opened.
    static bool isExportFolder(const std::filesystem::path& folder);

    /// The chosen file or folder, with its name's bytes as on disk.
    std::filesystem::path chosenPath() const;

public slots:
    void accept() override;
};

} // namespace corvel
