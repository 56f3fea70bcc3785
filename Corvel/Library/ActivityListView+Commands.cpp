// The rows' commands (deletion, a route from an activity, a new raid) and
// the files dropped on the list.
#include "Corvel/Library/ActivityListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <filesystem>

#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Library/NewRaidPrompt.h"
#include "Corvel/Shell/AppNavigationModel.h"

namespace corvel {

IdSet ActivityListView::idsAt(const QPoint& position) const
{
    const QModelIndex index = list_->indexAt(position);
    const ActivitySummary* clicked = index.isValid() ? rows_->summaryAt(index.row()) : nullptr;
    if (!clicked)
        return {};
    if (navigation_.listSelection().contains(clicked->id))
        return navigation_.listSelection();
    return {clicked->id};
}

// Both delete commands (the context menu's and the Delete key's) come here,
// so a failure reads alike: the model shows its error, what failed stays
// selected and what was deleted leaves the selection.
QCoro::Task<> ActivityListView::deleteActivities(std::vector<Uuid> order)
{
    QPointer<ActivityListView> self(this);
    LibraryModel* listVM = &listVM_;
    // One step, which Ctrl+Z undoes whole.
    auto deleting = listVM->edits().deleteActivities(std::move(order));
    const std::vector<Uuid> deleted = co_await deleting;
    if (!self)
        co_return;
    AppNavigationModel::Selection left = navigation_.listSelection();
    for (const Uuid& id : deleted)
        left.erase(id);
    navigation_.setListSelection(std::move(left));
}

void ActivityListView::deleteRows(const std::vector<int>& rowPositions)
{
    std::vector<int> positions = rowPositions;
    std::sort(positions.begin(), positions.end());
    IdSet ids;
    std::vector<Uuid> ordered;
    for (int row : positions)
        // A position past the rows names nothing.
        if (const ActivitySummary* s = rows_->summaryAt(row); s && ids.insert(s->id).second)
            ordered.push_back(s->id);
    deleteActivities(std::move(ordered));
}

QCoro::Task<> ActivityListView::makeRoute(ActivitySummary summary)
{
    QPointer<ActivityListView> self(this);
    auto creating = listVM_.edits().createRouteFrom(summary.id);
    const std::optional<Uuid> route = co_await creating;
    if (route && self)
        navigation_.selectCourse(*route);
}

void ActivityListView::promptNewRaid(const IdSet& ids)
{
    auto* prompt = new NewRaidPrompt(ids.size(), listVM_.groups().suggestedRaidName(ids), this);
    connect(prompt, &NewRaidPrompt::created, this, [this, ids](const QString& name) { createRaid(name, ids); });
    prompt->open();
}

QCoro::Task<> ActivityListView::createRaid(QString name, IdSet ids)
{
    QPointer<ActivityListView> self(this);
    auto creating = listVM_.groups().createRaid(name, ids);
    const std::optional<Uuid> raid = co_await creating;
    if (raid && self)
        navigation_.selectRaid(*raid);
}

namespace {

/// Local files only: a dragged web address is refused, never fetched.
std::optional<std::vector<std::filesystem::path>> localFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return std::nullopt;
        files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

void ActivityListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()))
        return event->ignore();
    event->acceptProposedAction();
    dropTargeted_ = true;
    refreshOverlay();
}

void ActivityListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    dropTargeted_ = false;
    refreshOverlay();
}

void ActivityListView::dropEvent(QDropEvent* event)
{
    dropTargeted_ = false;
    refreshOverlay();
    auto files = localFiles(event->mimeData());
    if (!files)
        return event->ignore();
    event->acceptProposedAction();
    // Accepted at once; the hub shows the analysis and its outcome.
    listVM_.imports().importFiles(std::move(*files));
}

} // namespace corvel
