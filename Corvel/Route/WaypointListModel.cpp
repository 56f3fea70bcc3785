/*
 * Presents the waypoints of the edited route as a flat Qt list and hands row operations to the
 * editing model, the screen or RoutePoi. refresh() takes a snapshot of ids, stage numbers, labels
 * and stage info, while role, name and selection are read live on each call. Operations never
 * alter the snapshot: it changes when signals from the models bring refresh() back. Apart from
 * reorder(), the row methods go through idAt(), so a row out of range does nothing or gives an
 * empty result.
 */
#include "Corvel/Route/WaypointListModel.h"

#include <algorithm>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RoutePoi.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Style/Style.h"

namespace corvel {

using WRole = RouteWaypoint::Role;

int WaypointListModel::listHeight(std::size_t count) noexcept
{
    // Three rows give 30 * 3 + 8 = 98, or the cap if that is lower.
    return static_cast<int>(std::min<std::size_t>(30 * count + 8, maximumHeight));
}

WaypointListModel::WaypointListModel(RouteDetailModel& screen, QObject* parent)
    : QAbstractListModel(parent), screen_(screen)
{
    RouteEditingModel& m = screen_.routeModel();
    connect(&m, &RouteEditingModel::waypointsChanged, this, &WaypointListModel::refresh);
    connect(&m, &RouteEditingModel::segmentsChanged, this, &WaypointListModel::refresh);
    connect(&m, &RouteEditingModel::selectedWaypointIdChanged, this, &WaypointListModel::followSelection);
    // A junction drag's steps wait for its end.
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesSettled, this, &WaypointListModel::refresh);
    connect(&screen_, &RouteDetailModel::highlightedWaypointIdChanged, this, &WaypointListModel::refreshState);
    // Fills the list at once, since the signals only report later changes.
    refresh();
}

RouteEditingModel& WaypointListModel::routeModel() const noexcept { return screen_.routeModel(); }

void WaypointListModel::setStageInfoSource(StageInfoSource source)
{
    source_ = std::move(source);
    refresh();
}

void WaypointListModel::refresh()
{
    const auto& waypoints = routeModel().waypoints();
    std::vector<Uuid> ids;
    ids.reserve(waypoints.size());
    for (const auto& w : waypoints)
        ids.push_back(w.id);
    // These caches are replaced before any signal goes out, so a view that reads rows in response
    // gets the new values.
    stageNumbers_ = routeModel().stageStopNumbers();
    labels_ = routeModel().waypointLabels();
    info_ = source_ ? source_() : std::map<Uuid, WaypointStageInfo>{};
    // Ids are compared in order, so an added, removed or moved waypoint resets the model, which
    // makes attached views close editors and drop their selection. A change that leaves the ids
    // alone, such as a new role, only reports the rows as changed.
    if (ids != ids_) {
        beginResetModel();
        ids_ = std::move(ids);
        endResetModel();
        return;
    }
    // An empty list has no last row to name in the range.
    if (!ids_.empty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

void WaypointListModel::refreshState()
{
    // Naming the two roles lets a view skip names, dates and the rest.
    if (!ids_.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole, HighlightedRole});
}

void WaypointListModel::followSelection()
{
    refreshState();
    // Nothing is emitted when the selection is cleared or its id is not in the list.
    if (const auto selected = routeModel().selectedWaypointId())
        if (const int row = rowOf(*selected); row >= 0)
            emit selectedRowChanged(row);
}

int WaypointListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

std::optional<Uuid> WaypointListModel::idAt(int row) const
{
    // An invalid QModelIndex has row -1 and ends here, so callers need no test of their own.
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    return ids_[static_cast<std::size_t>(row)];
}

int WaypointListModel::rowOf(const Uuid& id) const
{
    const auto found = std::find(ids_.begin(), ids_.end(), id);
    return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

const WaypointStageInfo* WaypointListModel::stageInfo(int row) const
{
    const auto id = idAt(row);
    if (!id)
        return nullptr;
    // The pointer returned looks into info_ and holds only until the next refresh() replaces that
    // map.
    const auto found = info_.find(*id);
    return found == info_.end() ? nullptr : &found->second;
}

WaypointBadge WaypointListModel::badge(int row) const
{
    const auto id = idAt(row);
    if (!id)
        return {};
    // Indexes the live list with a row checked against ids_, so the two must match in length and
    // order; refresh() on waypointsChanged brings them back in step.
    const RouteWaypoint& w = routeModel().waypoints()[static_cast<std::size_t>(row)];
    const auto number = stageNumbers_.find(*id);
    const auto label = labels_.find(*id);
    // The selection test compares two optionals. id holds a value here, so having no selection
    // never counts as a match.
    return WaypointBadge::forWaypoint(
        w.role, static_cast<std::size_t>(row), ids_.size(), routeModel().selectedWaypointId() == id,
        number == stageNumbers_.end() ? std::nullopt : std::optional<int>(number->second),
        label == labels_.end() ? std::nullopt : std::optional<std::string>(label->second), Style::tintColor());
}

std::vector<WaypointMenuItem> WaypointListModel::typeMenu(int row) const
{
    if (!idAt(row))
        return {};
    return waypointTypeMenu(routeModel().waypoints()[static_cast<std::size_t>(row)].role,
                            static_cast<std::size_t>(row), ids_.size());
}

std::vector<WaypointMenuItem> WaypointListModel::contextMenu(int row) const
{
    if (!idAt(row))
        return {};
    return waypointContextMenu(static_cast<std::size_t>(row), ids_.size());
}

QVariant WaypointListModel::data(const QModelIndex& index, int role) const
{
    const auto id = idAt(index.row());
    if (!id || index.column() != 0)
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const RouteWaypoint& w = routeModel().waypoints()[row];
    const WaypointStageInfo* info = stageInfo(index.row());
    const auto text = [](const std::optional<std::string>& v) {
        return v ? QVariant(QString::fromStdString(*v)) : QVariant();
    };
    switch (role) {
    case IdRole: return QString::fromStdString(id->toString());
    case NameRole:
    case Qt::EditRole: return QString::fromStdString(routeModel().waypointName(*id));
    case PlaceholderRole:
        return w.role == WRole::shaping ? QStringLiteral("Point de tracé") : QStringLiteral("Nom");
    case RoleRole: return static_cast<int>(w.role);
    case SelectedRole: return routeModel().selectedWaypointId() == id;
    case HighlightedRole: return routeModel().selectedWaypointId() == id || screen_.highlightedWaypointId() == id;
    // With 4 rows only rows 1 and 2 can have a separator; a stage end in first or last place gets
    // none.
    case SeparatorRole: return w.role == WRole::stageStop && row > 0 && row + 1 < ids_.size();
    case HasStageInfoRole: return info != nullptr;
    // A missing value comes out as an invalid QVariant, not as an empty string.
    case StatsRole: return info ? QVariant(QString::fromStdString(info->stats)) : QVariant();
    case DateRole: return info ? text(info->date) : QVariant();
    case OffTrackRole: return info ? text(info->offTrack) : QVariant();
    case StageIdRole:
        return info && info->stageId ? QVariant(QString::fromStdString(info->stageId->toString())) : QVariant();
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Only these two roles fall back to the placeholder. EditRole keeps an empty name empty,
        // so an editor does not start with the placeholder as its text.
        const QString name = data(index, NameRole).toString();
        return name.isEmpty() ? data(index, PlaceholderRole) : QVariant(name);
    }
    default: return {};
    }
}

bool WaypointListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !idAt(index.row()))
        return false;
    // An edit made in a view takes the same path as a direct rename(), and true means only that
    // the text was handed on.
    rename(index.row(), value.toString());
    return true;
}

Qt::ItemFlags WaypointListModel::flags(const QModelIndex& index) const
{
    // ItemIsSelectable is left out, so Qt's own selection does not apply to these rows; the
    // selected one is known through SelectedRole.
    return idAt(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// ---- Operations of a row

void WaypointListModel::focus(int row)
{
    if (const auto id = idAt(row))
        RoutePoi::focusWaypoint(screen_, *id);
}

void WaypointListModel::hover(int row)
{
    if (const auto id = idAt(row))
        screen_.setHighlightedWaypointId(*id);
}

void WaypointListModel::leave(int row)
{
    // The mark goes only when nothing else moved it meanwhile.
    const auto id = idAt(row);
    // If hover(3) comes before leave(2), the mark is already on row 3's waypoint and stays there.
    if (id && screen_.highlightedWaypointId() == id)
        screen_.setHighlightedWaypointId(std::nullopt);
}

void WaypointListModel::rename(int row, const QString& text)
{
    if (const auto id = idAt(row))
        RoutePoi::setWaypointName(screen_, *id, text.toStdString());
}

// At least two rows, so that a deletion leaves one.
bool WaypointListModel::canDelete() const { return ids_.size() >= 2; }

void WaypointListModel::remove(int row)
{
    const auto id = idAt(row);
    if (id && canDelete())
        routeModel().deleteWaypoint(*id);
}

void WaypointListModel::reorder(const std::set<std::size_t>& rows, std::size_t destination)
{
    // Works on row numbers, not ids, and checks nothing here, so callers must pass rows of the
    // current list.
    routeModel().reorderWaypoints(rows, destination);
}

void WaypointListModel::applyMenu(int row, WaypointMenuItem::Action action)
{
    if (const auto id = idAt(row))
        applyWaypointMenuAction(routeModel(), action, *id);
}

void WaypointListModel::selectStageOf(int row)
{
    // A row with stage info but no stage id still makes the call, with an empty value.
    if (const WaypointStageInfo* info = stageInfo(row))
        RoutePoi::selectStage(screen_.navigation(), info->stageId);
}

} // namespace corvel
