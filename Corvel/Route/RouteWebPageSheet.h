#pragma once
// The route screen's web page: the sheet "Page web du parcours" with its two
// options, the local preview (written into "Corvel-apercu/<route>" of the
// Downloads folder and opened in the browser) and the export into a folder
// the user picks. A route cut into stages (two stages, or a stage-stop
// waypoint) gets the route page; any other route the page of a single track.
// The page is built on a worker thread, from values taken when it starts.

#include <filesystem>
#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Pages/PageConfiguration.h"
#include "CorvelRender/Pages/WebExportOptions.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace corvel {

class ParcoursDetailModel;
class SavePanel;

class RouteWebPage final : public QObject {
    Q_OBJECT
public:
    RouteWebPage(ParcoursDetailModel& model, QObject* parent = nullptr);

    /// The sheet edits only the two inclusion options; they last as long as the screen.
    WebExportOptions& options() noexcept { return options_; }
    bool isBusy() const noexcept { return busy_; }
    /// The last failure of an export into a folder, shown by the sheet.
    const QString& error() const noexcept { return error_; }

    /// Whether the route page (rather than the single-track page) is built.
    bool usesRoutePage() const;

    /// Builds the page with every option on and opens it from the Downloads folder.
    QCoro::Task<> startLocalPreview();
    /// Builds the page with the sheet's options and writes it into a chosen folder.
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

    ParcoursDetailModel& model_;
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

class RouteWebPageSheet final : public QDialog {
    Q_OBJECT
public:
    RouteWebPageSheet(RouteWebPage& page, QWidget* parent = nullptr);

    QPushButton* previewButton() const noexcept { return preview_; }
    QPushButton* exportButton() const noexcept { return export_; }
    QCheckBox* photosToggle() const noexcept { return photos_; }
    QCheckBox* notesToggle() const noexcept { return notes_; }

private:
    RouteWebPage& page_;
    QCheckBox* photos_;
    QCheckBox* notes_;
    QLabel* error_;
    QPushButton* preview_;
    QPushButton* export_;
};

/// Enables the screen's page button, which opens the sheet over the screen.
RouteWebPage& attachRouteWebPage(QToolButton& button, QWidget& host, ParcoursDetailModel& model);

} // namespace corvel
