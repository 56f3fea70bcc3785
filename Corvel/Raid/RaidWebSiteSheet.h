#pragma once
// The raid screen's web site: the sheet "Exporter le raid en page web" with
// its options, the local preview (written into "Corvel-apercu/<raid>" of the
// Downloads folder and opened in the browser) and the export into a folder
// the user picks. The site is built on a worker thread from the stored raid
// (edits not saved yet are not exported); its progress shows in the toolbar.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Pages/PageConfiguration.h"
#include "CorvelRender/Pages/WebExportOptions.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace corvel {

class RaidScreenModel;
class SavePanel;

class RaidWebSite final : public QObject {
    Q_OBJECT
public:
    RaidWebSite(RaidScreenModel& model, QObject* parent = nullptr);

    /// Edited by the sheet; the options last as long as the screen.
    WebExportOptions& options() noexcept { return options_; }
    bool isBusy() const noexcept { return busy_; }
    /// The last failure of a preview or an export, shown by the sheet.
    const QString& error() const noexcept { return error_; }
    /// The folder name proposed for the raid.
    std::string proposedName() const;

    /// Builds the site with every option on and opens it from the Downloads folder.
    QCoro::Task<> startLocalPreview();
    /// Builds the site with the sheet's options and writes it into a chosen folder.
    QCoro::Task<> exportToFolder();

    // Hooks for the tests; the defaults ask the user and open the browser.
    void setDownloadsFolder(std::filesystem::path folder) { downloads_ = std::move(folder); }
    void setSavePanel(std::shared_ptr<SavePanel> panel) { panel_ = std::move(panel); }
    void setConfirmReplace(std::function<bool(const std::filesystem::path&)> confirm) { confirm_ = std::move(confirm); }
    void setOpen(std::function<void(const std::filesystem::path&)> open) { open_ = std::move(open); }
    void setConfiguration(PageConfiguration config) { config_ = std::move(config); }

signals:
    /// A preview or an export ended, whichever way.
    void finished();

private:
    QCoro::Task<std::optional<std::map<std::string, QByteArray>>> build(WebExportOptions options);
    void end();

    RaidScreenModel& model_;
    QThreadPool pool_;
    WebExportOptions options_;
    PageConfiguration config_;
    bool busy_ = false;
    QString error_;
    std::optional<std::filesystem::path> downloads_;
    std::shared_ptr<SavePanel> panel_;
    std::function<bool(const std::filesystem::path&)> confirm_;
    std::function<void(const std::filesystem::path&)> open_;
};

class RaidWebSiteSheet final : public QDialog {
    Q_OBJECT
public:
    RaidWebSiteSheet(RaidWebSite& site, QWidget* parent = nullptr);

    QButtonGroup* mapPicker() const noexcept { return map_; }
    QButtonGroup* profilePicker() const noexcept { return profile_; }
    QCheckBox* photosToggle() const noexcept { return photos_; }
    QCheckBox* notesToggle() const noexcept { return notes_; }
    QPushButton* previewButton() const noexcept { return preview_; }
    QPushButton* generateButton() const noexcept { return generate_; }

private:
    RaidWebSite& site_;
    QButtonGroup* map_;
    QButtonGroup* profile_;
    QCheckBox* photos_;
    QCheckBox* notes_;
    QPushButton* preview_;
    QPushButton* generate_;
};

} // namespace corvel
