#pragma once
// The activity screen's web export: the sheet that chooses the page's
// options, and the export that builds the page on a worker thread and writes
// it into a folder the user picks or publishes it to the web storage zone
// under "traces/", recording its address; republication with the stored
// options and removal of the published page. The options live as long as the
// screen; each export takes a copy of them when it starts, so a change made
// while it runs applies to the next one.

#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "Corvel/Shell/PageExport.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;

namespace corvel {

class ActivityDetailModel;

class ActivityWebExport final : public PageExport {
    Q_OBJECT

public:
    ActivityWebExport(ActivityDetailModel& model, QObject* parent = nullptr);

    /// The activity has a stored published address (a publication goes there again).
    bool hasPublishedPage() const;

    /// One export with the options as they are now: into a folder, or to the web.
    QCoro::Task<> exportWebPage();
    /// The stored options read back (the screen's when they cannot be read),
    /// published again to the web, into the same folder.
    QCoro::Task<> republishWebPage();
    /// Removes the published page and clears its address; nothing when the
    /// address names no folder. An address that names no page of the site is
    /// only forgotten, once the user agrees.
    QCoro::Task<> unpublishWebPage();
    bool isUnpublishingWeb() const noexcept { return unpublishing_; }

    /// Where a page's pictures come from: map pictures are drawn by the map
    /// exporter on the main thread while the builder waits on its worker.
    static PageSources pageSources();

signals:
    /// An export ended, whichever way.
    void exportFinished();
    /// A removal ended, whichever way.
    void unpublishFinished();
    /// The removal's busy flag changed.
    void unpublishingChanged();

private:
    QCoro::Task<> publishWebPage(Pages::Output page, Publication::Destination destination,
                                 ActivityPageRequest request);
    void setUnpublishing(bool value);

    ActivityDetailModel& model_;
    bool unpublishing_ = false;
};

class ActivityWebExportSheet final : public QDialog {
    Q_OBJECT

public:
    ActivityWebExportSheet(ActivityWebExport& exporter, QWidget* parent = nullptr);

    QPushButton* mainButton() const noexcept { return main_; }

private:
    void refresh();

    ActivityWebExport& exporter_;
    QButtonGroup* map_ = nullptr;
    QButtonGroup* profile_ = nullptr;
    QButtonGroup* output_ = nullptr;
    QLabel* mapCaption_ = nullptr;
    QLabel* profileCaption_ = nullptr;
    QLabel* outputCaption_ = nullptr;
    QCheckBox* photos_ = nullptr;
    QCheckBox* notes_ = nullptr;
    QPushButton* main_ = nullptr;
};

/// Opens the sheet whenever the screen's model asks for it, over the host's window.
ActivityWebExport& attachActivityWebExport(QWidget& host, ActivityDetailModel& model);

} // namespace corvel
