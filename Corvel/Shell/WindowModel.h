#pragma once
// The state of one library window: its navigation and list models, the
// repository they work on, the state of the exports it runs, the two
// full-window flags of the main window and twelve action counters. The menu
// commands act on the key window's model: they call an operation below or
// increment a counter, which the screens of that window watch (they react to
// the change, never to the value). Main thread only; a setter notifies only on
// a real change.

#include <QObject>
#include <QPointer>
#include <QUndoGroup>
#include <QUndoStack>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Corvel/Services/JobProgress.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/WindowListModel.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class SavePanel;
class SqliteActivityRepository;

/// Builds the PDF report of an activity, asks `panel` where to save it and
/// writes it there: the file written, or none when the panel was cancelled.
/// Throws the report's, the store's and the write's failures.
using PdfReportExport =
    std::function<QCoro::Task<std::optional<std::filesystem::path>>(ActivitySummary activity, SavePanel& panel)>;

class WindowModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 mapExportToken READ mapExportToken NOTIFY mapExportTokenChanged)
    Q_PROPERTY(bool mapExportFullRoute READ mapExportFullRoute WRITE setMapExportFullRoute NOTIFY mapExportFullRouteChanged)
    Q_PROPERTY(bool isExportingPDF READ isExportingPDF WRITE setIsExportingPDF NOTIFY isExportingPDFChanged)
    Q_PROPERTY(QString exportError READ exportError WRITE setExportError NOTIFY exportErrorChanged)
    Q_PROPERTY(bool mapFullscreen READ mapFullscreen WRITE setMapFullscreen NOTIFY mapFullscreenChanged)
    Q_PROPERTY(qint64 repairToken READ repairToken NOTIFY repairTokenChanged)
    Q_PROPERTY(qint64 webExportToken READ webExportToken NOTIFY webExportTokenChanged)
    Q_PROPERTY(qint64 videoToken READ videoToken NOTIFY videoTokenChanged)
    Q_PROPERTY(qint64 shareToken READ shareToken NOTIFY shareTokenChanged)
    Q_PROPERTY(qint64 elevationToken READ elevationToken NOTIFY elevationTokenChanged)
    Q_PROPERTY(qint64 splitToken READ splitToken NOTIFY splitTokenChanged)
    Q_PROPERTY(qint64 simplifyToken READ simplifyToken NOTIFY simplifyTokenChanged)
    Q_PROPERTY(qint64 cleanToken READ cleanToken NOTIFY cleanTokenChanged)
    Q_PROPERTY(qint64 mergeToken READ mergeToken NOTIFY mergeTokenChanged)
    Q_PROPERTY(qint64 reverseToken READ reverseToken NOTIFY reverseTokenChanged)
    Q_PROPERTY(qint64 duplicateToken READ duplicateToken NOTIFY duplicateTokenChanged)

public:
    /// `list` is the window's list model (none until the library provides one:
    /// the list is then empty and the operations that need it do nothing).
    explicit WindowModel(SqliteActivityRepository& repository, std::unique_ptr<WindowListModel> list = nullptr,
                         QObject* parent = nullptr);
    ~WindowModel() override;

    AppNavigationModel& navigation() noexcept { return navigation_; }
    const AppNavigationModel& navigation() const noexcept { return navigation_; }
    WindowListModel* listVM() const noexcept { return listVM_.get(); }
    SqliteActivityRepository& repository() const noexcept { return repository_; }

    /// What "Exporter l'activité en PDF…" runs; without one that export does nothing.
    void setPdfReportExport(PdfReportExport exporter) { pdfReportExport_ = std::move(exporter); }

    /// The panel of the GPX and PDF exports (a Qt file dialog unless replaced).
    void setSavePanel(std::shared_ptr<SavePanel> panel);
    const std::shared_ptr<SavePanel>& savePanel() const noexcept { return savePanel_; }

    // ---- Export state and full-window flags

    qint64 mapExportToken() const noexcept { return mapExportToken_; }
    bool mapExportFullRoute() const noexcept { return mapExportFullRoute_; }
    void setMapExportFullRoute(bool value);
    /// The PNG export of the map running in this window.
    JobProgress& mapExport() noexcept { return mapExport_; }
    /// The undo steps of the editor this window shows (its library's steps, a
    /// route's points): the screen shown makes its stack the active one, and
    /// the Edit menu's "Annuler" and "Rétablir" act on it.
    QUndoGroup& undoGroup() noexcept { return undoGroup_; }
    /// The steps on the window's library items (deletions, copies made by an
    /// edit, an activity's fields). They name their items by identifier, so
    /// they last while the window does, whatever it shows; the group's active
    /// stack whenever no screen's own is, and again after each change of its own.
    QUndoStack& librarySteps() noexcept { return librarySteps_; }
    bool isExportingPDF() const noexcept { return isExportingPDF_; }
    void setIsExportingPDF(bool value);
    /// The last PDF failure; null for none.
    QString exportError() const { return exportError_; }
    void setExportError(const QString& value);
    bool mapFullscreen() const noexcept { return mapFullscreen_; }
    void setMapFullscreen(bool value);
    const std::optional<Uuid>& fullscreenRaidId() const noexcept { return fullscreenRaidId_; }
    void setFullscreenRaidId(std::optional<Uuid> value);

    // ---- Action counters

    qint64 repairToken() const noexcept { return repairToken_; }
    qint64 webExportToken() const noexcept { return webExportToken_; }
    qint64 videoToken() const noexcept { return videoToken_; }
    qint64 shareToken() const noexcept { return shareToken_; }
    qint64 elevationToken() const noexcept { return elevationToken_; }
    qint64 splitToken() const noexcept { return splitToken_; }
    qint64 simplifyToken() const noexcept { return simplifyToken_; }
    qint64 cleanToken() const noexcept { return cleanToken_; }
    qint64 mergeToken() const noexcept { return mergeToken_; }
    qint64 reverseToken() const noexcept { return reverseToken_; }
    qint64 duplicateToken() const noexcept { return duplicateToken_; }

    // ---- Derived values

    /// The listed activities whose identifier is selected, in the list's order.
    std::vector<ActivitySummary> selectedActivities() const;
    /// A selection, and the sidebar on neither raids nor a raid type.
    bool canEditTrack() const;
    /// canEditTrack, and the sidebar on neither routes nor a route type.
    bool canEditActivityTrack() const;
    /// The title of the duplicate command for the sidebar destination.
    QString duplicateTitle() const;

    // ---- Requests: each adds one to its counter when the selection is not empty.

    void requestRepair();
    void requestElevation();
    void requestWebExport();
    void requestVideo();
    void requestShare();
    void requestDuplicate();
    void requestSplit();
    void requestSimplify();
    void requestClean();
    void requestReverse();
    /// Only with two listed selected activities and canEditActivityTrack.
    void requestMerge();
    /// Adds one to the navigation model's newRaidToken when the selection is not empty.
    void requestNewRaid();
    /// No condition: records which extent is wanted, then adds one.
    void requestMapExport(bool wholeRoute);

    // ---- Operations on the selection

    /// Starts the GPX export of the first selected listed activity and returns
    /// at once; a cancelled panel is silent, any other failure goes to the
    /// list's error text.
    void exportSelectedAsGPX();
    /// The same, awaited.
    QCoro::Task<> exportFirstSelectedAsGPX();
    /// Starts the PDF report of the first selected listed activity and returns
    /// at once; `isExportingPDF` holds until it ends, a failure goes to
    /// `exportError` and a cancelled panel says nothing.
    void exportSelectedAsPDF();
    /// The same, awaited.
    QCoro::Task<> exportFirstSelectedAsPDF();
    QCoro::Task<> renameFromRoute(std::set<Uuid> ids);
    QCoro::Task<> changeType(std::set<Uuid> ids, ActivityType type);
    /// One undoable deletion of them all (the list's), then the selection
    /// empties, whatever the outcome.
    QCoro::Task<> deleteActivities(std::set<Uuid> ids);

signals:
    void mapExportTokenChanged();
    void mapExportFullRouteChanged();
    void isExportingPDFChanged();
    void exportErrorChanged();
    void mapFullscreenChanged();
    void fullscreenRaidIdChanged();
    void repairTokenChanged();
    void webExportTokenChanged();
    void videoTokenChanged();
    void shareTokenChanged();
    void elevationTokenChanged();
    void splitTokenChanged();
    void simplifyTokenChanged();
    void cleanTokenChanged();
    void mergeTokenChanged();
    void reverseTokenChanged();
    void duplicateTokenChanged();

private:
    bool hasSelection() const { return !navigation_.listSelection().empty(); }
    void bumpIfSelection(qint64& counter, void (WindowModel::*changed)());

    AppNavigationModel navigation_;
    SqliteActivityRepository& repository_;
    std::unique_ptr<WindowListModel> listVM_;
    std::shared_ptr<SavePanel> savePanel_;
    PdfReportExport pdfReportExport_;

    qint64 mapExportToken_ = 0;
    bool mapExportFullRoute_ = false;
    JobProgress mapExport_;
    QUndoGroup undoGroup_;
    QUndoStack librarySteps_;
    bool isExportingPDF_ = false;
    QString exportError_;
    bool mapFullscreen_ = false;
    std::optional<Uuid> fullscreenRaidId_;
    qint64 repairToken_ = 0;
    qint64 webExportToken_ = 0;
    qint64 videoToken_ = 0;
    qint64 shareToken_ = 0;
    qint64 elevationToken_ = 0;
    qint64 splitToken_ = 0;
    qint64 simplifyToken_ = 0;
    qint64 cleanToken_ = 0;
    qint64 mergeToken_ = 0;
    qint64 reverseToken_ = 0;
    qint64 duplicateToken_ = 0;
};

/// The one record of the web publication in progress, shown by the main
/// window's toolbar and written by the publishing screens.
JobProgress& webExportProgress();

} // namespace corvel
