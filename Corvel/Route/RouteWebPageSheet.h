#pragma once
// The route screen's web page: the sheet "Page web du parcours" with its two
// options, the local preview (written into "Corvel-apercu/<route>" of the
// Downloads folder and opened in the browser) and the export into a folder
// the user picks; the publication to the web storage zone under "routes/",
// its republication and removal, and the card that shows the published page
// in the Informations section. A route cut into stages (two stages, or a stage-stop
// waypoint) gets the route page; any other route the page of a single track.
// The page is built on a worker thread, from values taken when it starts.

#include <optional>

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "Corvel/Shell/WebPublishedCard.h"
#include "Corvel/Shell/PageExport.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace corvel {

class RouteDetailModel;

class RouteWebPage final : public PagePreviewExport {
    Q_OBJECT
public:
    RouteWebPage(RouteDetailModel& model, QObject* parent = nullptr);

    RouteDetailModel& model() const noexcept { return model_; }

    /// Whether the route page (rather than the single-track page) is built.
    bool usesRoutePage() const;

    /// Builds the page with every option on and opens it from the Downloads folder.
    QCoro::Task<> startLocalPreview();
    /// Builds the page with the sheet's options and writes it into a chosen folder.
    QCoro::Task<> exportToFolder();

    bool isUnpublishing() const noexcept { return unpublishing_; }
    /// Publishes the page with the sheet's options into the folder of the
    /// stored address (a new one the first time); the address is recorded
    /// only once every file is online and the store has it.
    QCoro::Task<> publishWebPage();
    /// The stored options read back (the sheet's when they cannot be read), then a publication.
    QCoro::Task<> republishWithStoredOptions();
    /// Removes the published page and clears its address; nothing when the
    /// address names no folder; one that names no page of the site is only
    /// forgotten, once the user agrees.
    QCoro::Task<> unpublishWebPage();

signals:
    /// A preview or an export ended, whichever way.
    void finished();
    /// A publication or a removal ended, whichever way.
    void publicationFinished();
    /// A publication or a removal started or ended.
    void busyChanged();

private:
    QCoro::Task<std::optional<std::map<std::string, QByteArray>>> build(WebExportOptions options,
                                                                        std::optional<std::string> publicURL = {},
                                                                        bool reportProgress = false);
    /// The jobs of the export and of the publication: the page built and
    /// written into a chosen folder, or sent to the web.
    QCoro::Task<> writeChosenFolder();
    QCoro::Task<> sendWebPage();
    void setBusy(bool& flag, bool value);

    RouteDetailModel& model_;
    bool unpublishing_ = false;
};

class RouteWebPageSheet final : public QDialog {
    Q_OBJECT
public:
    RouteWebPageSheet(RouteWebPage& page, QWidget* parent = nullptr);

    QPushButton* previewButton() const noexcept { return preview_; }
    QPushButton* exportButton() const noexcept { return export_; }
    QPushButton* publishButton() const noexcept { return publish_; }
    QPushButton* removeButton() const noexcept { return remove_; }
    QCheckBox* photosToggle() const noexcept { return photos_; }
    QCheckBox* notesToggle() const noexcept { return notes_; }

private:
    RouteWebPage& page_;
    QCheckBox* photos_;
    QCheckBox* notes_;
    QLabel* error_;
    QPushButton* preview_;
    QPushButton* export_;
    QPushButton* publish_;
    QPushButton* remove_;
};

/// The published-page card of the Informations section while the route is published.
class RouteWebPublicationCard final : public WebPublishedCard {
    Q_OBJECT
public:
    RouteWebPublicationCard(RouteWebPage& page, RouteDetailModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    RouteWebPage& page_;
    RouteDetailModel& model_;
};

/// Enables the screen's page button, which opens the sheet over the screen.
RouteWebPage& attachRouteWebPage(QToolButton& button, QWidget& host, RouteDetailModel& model);

} // namespace corvel
