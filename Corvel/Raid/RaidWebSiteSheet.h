#pragma once
// The raid screen's web site: the sheet "Exporter le raid en page web" with
// its options, the local preview (written into "Corvel-apercu/<raid>" of the
// Downloads folder and opened in the browser), the export into a folder the
// user picks, and the publication to the web storage zone under "raids/"
// with its republication from the stored options (a raid's site is never
// taken off the web by the program). The site is built on a worker thread
// from the stored raid (edits not saved yet are not exported); its progress
// shows in the toolbar.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelRender/Photos/PhotoAsset.h"
#include "Corvel/Shell/PageExport.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace corvel {

class RaidScreenModel;
class PhotoLibrary;

class RaidWebSite final : public PagePreviewExport {
    Q_OBJECT
public:
    RaidWebSite(RaidScreenModel& model, QObject* parent = nullptr);

    /// The folder name proposed for the raid.
    std::string proposedName() const;

    /// Builds the site with every option on and opens it from the Downloads folder.
    QCoro::Task<> startLocalPreview();
    /// Builds the site with the sheet's options and writes it into a chosen folder.
    QCoro::Task<> exportToFolder();
    /// The sheet's confirm button: a folder export or a publication, as its destination says.
    QCoro::Task<> runExport();

    /// Builds the site with the sheet's options and publishes it into the
    /// folder of the raid's stored address (a new one the first time); the
    /// address and the options are recorded only once every file is online
    /// and the store has them.
    QCoro::Task<> publish();
    /// The stored options read back (the sheet's when they cannot be read), then a publication.
    QCoro::Task<> republish();

signals:
    /// A preview, an export or a publication ended, whichever way.
    void finished();
    /// A preview, an export or a publication started or ended.
    void busyChanged();

private:
    /// Nothing without photos in the options or without a readable library.
    QCoro::Task<std::map<Uuid, std::vector<PhotoAsset>>> collectStagePhotos(const WebExportOptions& options,
                                                                           std::vector<ActivitySummary> stages);
    /// The builder's progress goes to the toolbar from 0 to `share`.
    QCoro::Task<std::optional<std::map<std::string, QByteArray>>> build(WebExportOptions options,
                                                                        double share = 0.9);
    /// The jobs of the preview, the export and the publication: the site
    /// built and written into the Downloads folder or a chosen one, or sent to the web.
    QCoro::Task<> writePreview();
    QCoro::Task<> writeChosenFolder();
    QCoro::Task<> sendSite();
    void begin();
    void end();

    RaidScreenModel& model_;
    /// What the last build says of its stages' maps; empty when whole.
    QString mapSaid_;
};

class RaidWebSiteSheet final : public QDialog {
    Q_OBJECT
public:
    RaidWebSiteSheet(RaidWebSite& site, QWidget* parent = nullptr);

    QButtonGroup* mapPicker() const noexcept { return map_; }
    QButtonGroup* profilePicker() const noexcept { return profile_; }
    QComboBox* destinationPicker() const noexcept { return destination_; }
    QLabel* destinationWarning() const noexcept { return warning_; }
    QCheckBox* photosToggle() const noexcept { return photos_; }
    QCheckBox* notesToggle() const noexcept { return notes_; }
    QPushButton* previewButton() const noexcept { return preview_; }
    QPushButton* generateButton() const noexcept { return generate_; }

private:
    void refresh();

    RaidWebSite& site_;
    QButtonGroup* map_;
    QButtonGroup* profile_;
    QComboBox* destination_;
    QLabel* warning_;
    QCheckBox* photos_;
    QCheckBox* notes_;
    QPushButton* preview_;
    QPushButton* generate_;
};

} // namespace corvel
