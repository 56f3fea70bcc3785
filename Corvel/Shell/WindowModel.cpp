/*
 * Runs one window's commands against its navigation and list models. Requests check the selection,
 * then raise a counter and emit its signal. Exports, renames and deletions are coroutines: the
 * window can close while they wait, so what they use afterwards is either held locally or checked
 * through a QPointer. Selected identifiers and listed activities are distinct, as a filter can
 * hide a selected item: the exports and the merge need listed ones, while the other selection
 * requests test identifiers only.
 */
#include "Corvel/Shell/WindowModel.h"

#include <algorithm>
#include <exception>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Shell/GpxExport.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

WindowModel::WindowModel(SqliteActivityRepository& repository, std::unique_ptr<WindowListModel> list, QObject* parent)
    : QObject(parent), repository_(repository), listVM_(std::move(list)),
      savePanel_(std::make_shared<FileDialogSavePanel>())
{
    undoGroup_.addStack(&librarySteps_);
    undoGroup_.setActiveStack(&librarySteps_);
    // A screen that hides leaves no stack active: the library's steps are
    // still there to undo. A step just taken, undone or redone is what the
    // Edit menu names next, whatever screen is shown.
    connect(&undoGroup_, &QUndoGroup::activeStackChanged, this, [this](QUndoStack* active) {
        // Activating the stack emits this signal again, this time with a stack, so the handler
        // does not loop.
        if (!active)
            undoGroup_.setActiveStack(&librarySteps_);
    });
    connect(&librarySteps_, &QUndoStack::indexChanged, this, [this] { undoGroup_.setActiveStack(&librarySteps_); });
    if (listVM_)
        listVM_->setLibrarySteps(&librarySteps_);
}

WindowModel::~WindowModel()
{
    // The stack empties as it goes (its deletions become final): nothing here follows it then.
    librarySteps_.disconnect(this);
    // `librarySteps_` is destroyed before `undoGroup_` and, on leaving the group, makes it report
    // that no stack is active. Still connected, the handler would activate the stack being
    // destroyed.
    undoGroup_.disconnect(this);
}

void WindowModel::setSavePanel(std::shared_ptr<SavePanel> panel) { savePanel_ = std::move(panel); }

void WindowModel::setMapExportFullRoute(bool value)
{
    setIfChanged(mapExportFullRoute_, value, this, &WindowModel::mapExportFullRouteChanged);
}
void WindowModel::setIsExportingPDF(bool value)
{
    setIfChanged(isExportingPDF_, value, this, &WindowModel::isExportingPDFChanged);
}
void WindowModel::setExportError(const QString& value)
{
    setIfChanged(exportError_, value, this, &WindowModel::exportErrorChanged);
}
void WindowModel::setMapFullscreen(bool value)
{
    setIfChanged(mapFullscreen_, value, this, &WindowModel::mapFullscreenChanged);
}
void WindowModel::setFullscreenRaidId(std::optional<Uuid> value)
{
    setIfChanged(fullscreenRaidId_, value, this, &WindowModel::fullscreenRaidIdChanged);
}

std::vector<ActivitySummary> WindowModel::selectedActivities() const
{
    std::vector<ActivitySummary> result;
    if (!listVM_)
        return result;
    const auto& selection = navigation_.listSelection();
    // `filteredActivities` returns a fresh vector, so its summaries can be moved out without
    // touching the list. Selected items that are not listed are left out, and the result can be
    // empty while `hasSelection` is true.
    for (ActivitySummary& summary : listVM_->filteredActivities())
        if (selection.contains(summary.id))
            result.push_back(std::move(summary));
    return result;
}

bool WindowModel::canEditTrack() const { return hasSelection() && !navigation_.sidebarSelection().isRaids(); }

bool WindowModel::canEditActivityTrack() const
{
    return canEditTrack() && !navigation_.sidebarSelection().isCourses();
}

QString WindowModel::duplicateTitle() const
{
    const SidebarDestination& destination = navigation_.sidebarSelection();
    if (destination.isRaids())
        return QStringLiteral("Dupliquer le raid");
    if (destination.isCourses())
        return QStringLiteral("Dupliquer le parcours");
    return QStringLiteral("Dupliquer l'activité");
}

void WindowModel::bumpIfSelection(qint64& counter, void (WindowModel::*changed)())
{
    if (!hasSelection())
        return;
    // Raised before the signal, so a slot that reads the counter sees the new value.
    ++counter;
    emit(this->*changed)();
}

void WindowModel::requestRepair() { bumpIfSelection(repairToken_, &WindowModel::repairTokenChanged); }
void WindowModel::requestElevation() { bumpIfSelection(elevationToken_, &WindowModel::elevationTokenChanged); }
void WindowModel::requestWebExport() { bumpIfSelection(webExportToken_, &WindowModel::webExportTokenChanged); }
void WindowModel::requestVideo() { bumpIfSelection(videoToken_, &WindowModel::videoTokenChanged); }
void WindowModel::requestShare() { bumpIfSelection(shareToken_, &WindowModel::shareTokenChanged); }
void WindowModel::requestDuplicate() { bumpIfSelection(duplicateToken_, &WindowModel::duplicateTokenChanged); }
void WindowModel::requestSplit() { bumpIfSelection(splitToken_, &WindowModel::splitTokenChanged); }
void WindowModel::requestSimplify() { bumpIfSelection(simplifyToken_, &WindowModel::simplifyTokenChanged); }
void WindowModel::requestClean() { bumpIfSelection(cleanToken_, &WindowModel::cleanTokenChanged); }
void WindowModel::requestReverse() { bumpIfSelection(reverseToken_, &WindowModel::reverseTokenChanged); }

void WindowModel::requestMerge()
{
    // Counts listed activities, not identifiers: with three selected and only one listed, the size
    // is 1 and nothing happens.
    if (selectedActivities().size() < 2 || !canEditActivityTrack())
        return;
    ++mergeToken_;
    emit mergeTokenChanged();
}

void WindowModel::requestNewRaid()
{
    if (hasSelection())
        navigation_.incrementNewRaidToken();
}

void WindowModel::requestMapExport(bool wholeRoute)
{
    // The extent is set before the counter's signal, because a screen reacting to that signal
    // reads it.
    setMapExportFullRoute(wholeRoute);
    ++mapExportToken_;
    emit mapExportTokenChanged();
}

void WindowModel::exportSelectedAsGPX()
{
    if (selectedActivities().empty())
        return;
    // Nobody waits: the outcome goes to the list's error text.
    exportFirstSelectedAsGPX();
}

QCoro::Task<> WindowModel::exportFirstSelectedAsGPX()
{
    const std::vector<ActivitySummary> selected = selectedActivities();
    if (selected.empty())
        co_return;
    // The window may close or change its panel during the await. The shared pointer keeps this
    // panel alive until the export ends, and `self` tells whether the list can still be reached.
    const QPointer<WindowModel> self(this);
    const std::shared_ptr<SavePanel> panel = savePanel_;
    QString failure;
    try {
        auto exporting = exportActivityAsGPX(selected.front(), repository_, *panel);
        co_await exporting;
    } catch (const ExportError& error) {
        failure = localizedDescription(error.kind());
    } catch (...) {
        // The catch-all matters because `exportSelectedAsGPX` drops the task, so an exception
        // leaving it would reach nobody.
        failure = QString::fromStdString(describeFailure(std::current_exception()).description);
    }
    // A null text means there is nothing to report. A success does not clear an error already
    // shown.
    if (!failure.isNull() && self && self->listVM_)
        self->listVM_->setError(failure);
}

void WindowModel::exportSelectedAsPDF()
{
    if (selectedActivities().empty() || !pdfReportExport_)
        return;
    // Nobody waits: the outcome goes to exportError.
    exportFirstSelectedAsPDF();
}

QCoro::Task<> WindowModel::exportFirstSelectedAsPDF()
{
    const std::vector<ActivitySummary> selected = selectedActivities();
    if (selected.empty() || !pdfReportExport_)
        co_return;
    const QPointer<WindowModel> self(this);
    // The export keeps its own panel and exporter, whatever the window does meanwhile.
    const std::shared_ptr<SavePanel> panel = savePanel_;
    // A coroutine lambda reads its captures from the function object, so this copy must last
    // through the await even if `setPdfReportExport` replaces the member.
    const PdfReportExport exporter = pdfReportExport_;
    setIsExportingPDF(true);
    QString failure;
    try {
        auto exporting = exporter(selected.front(), *panel);
        co_await exporting;
    } catch (const ExportError& error) {
        failure = localizedDescription(error.kind());
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()).description);
    }
    // Past this point members are touched, so a closed window ends the work here.
    if (!self)
        co_return;
    // The failure is stored before the flag drops, so a slot on `isExportingPDFChanged` already
    // finds it.
    if (!failure.isNull())
        setExportError(failure);
    setIsExportingPDF(false);
}

QCoro::Task<> WindowModel::renameFromRoute(std::set<Uuid> ids)
{
    const QPointer<WindowListModel> list(listVM_.get());
    for (const Uuid& id : ids) {
        // Checked before each entry, since the window and its list can go during any of the
        // awaits. The entries are renamed one after another, never together.
        if (!list)
            co_return;
        auto renaming = list->renameFromRoute(id);
        co_await renaming;
    }
}

QCoro::Task<> WindowModel::changeType(std::set<Uuid> ids, ActivityType type)
{
    if (!listVM_)
        co_return;
    // Nothing of this object is used after the await, so no guard is needed.
    auto changing = listVM_->changeTypeOfSelection(std::move(ids), type);
    co_await changing;
}

QCoro::Task<> WindowModel::deleteActivities(std::set<Uuid> ids)
{
    const QPointer<WindowModel> self(this);
    if (listVM_) {
        // In the list's order, as its own deletion takes them.
        std::vector<Uuid> order;
        // Searches all activities, not the filtered ones, so hidden items keep their place too.
        // With the list C, A, B and the identifiers A, C, X, this gives C, A.
        for (const ActivitySummary& s : listVM_->allActivities())
            if (ids.contains(s.id))
                order.push_back(s.id);
        // Identifiers the list does not hold follow in the set's order, so X comes last: C, A, X.
        // They are passed on rather than dropped.
        for (const Uuid& id : ids)
            if (std::find(order.begin(), order.end(), id) == order.end())
                order.push_back(id);
        auto deleting = listVM_->deleteActivities(std::move(order));
        co_await deleting;
    }
    // Also reached without a list model, in which case the selection empties and nothing is
    // deleted.
    if (self)
        self->navigation_.setListSelection({});
}

JobProgress& webExportProgress()
{
    // Created at the first call and never destroyed, so references to it stay valid even while
    // other static objects are torn down at exit.
    static JobProgress* const progress = new JobProgress();
    return *progress;
}

} // namespace corvel
