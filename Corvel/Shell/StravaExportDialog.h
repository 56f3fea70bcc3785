#pragma once
// The panel that chooses a Strava bulk export: the .zip file downloaded from
// Strava, or the folder it was already unpacked to. Double-clicking a folder
// opens it as usual; choosing a folder that holds an export (an "activities"
// folder, or one with an "activities" subfolder) takes that folder.

#include <QFileDialog>

#include <filesystem>

namespace corvel {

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
