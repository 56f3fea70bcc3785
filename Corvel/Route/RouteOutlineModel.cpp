/*
 * Shows the lines built by RouteOutline as rows and turns row operations into edits of the route
 * screen. Signals about stages, track or stored points lead to rebuild(), while a change of
 * selection leads to refreshHighlights(), which leaves the items alone. Edits do not touch items_;
 * they go to the screen's models, and the rows follow through those signals. Names are not kept in
 * the items either: data() looks them up by identifier when asked.
 */
#include "Corvel/Route/RouteOutlineModel.h"

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RoutePoi.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Shell/AppNavigationModel.h"

namespace corvel {

namespace {

// A missing text becomes a null QVariant, so the delegate can tell "nothing to draw" from an empty
// string.
QVariant outlineText(const std::optional<std::string>& value)
{
    return value ? QVariant(QString::fromStdString(*value)) : QVariant();
}

QVariant uuidText(const std::optional<Uuid>& value)
{
    return value ? QVariant(QString::fromStdString(value->toString())) : QVariant();
}

} // namespace

// The screen is kept by reference and has to outlive the model. The final rebuild() picks up data
// that was there before the connections.
RouteOutlineModel::RouteOutlineModel(RouteDetailModel& screen, QObject* parent)
    : QAbstractListModel(parent), screen_(screen)
{
    // A junction drag's steps wait for its end: every row's figures change with it.
    connect(&screen_.stagesModel(), &RouteStagesModel::stagesSettled, this, &RouteOutlineModel::rebuild);
    connect(&screen_, &RouteDetailModel::routeDataChanged, this, &RouteOutlineModel::rebuild);
    connect(&screen_.stagesModel(), &RouteStagesModel::extraWaypointsChanged, this, &RouteOutlineModel::rebuild);
    connect(&screen_, &RouteDetailModel::selectedPoiIdChanged, this, &RouteOutlineModel::refreshHighlights);
    connect(&screen_.navigation(), &AppNavigationModel::selectedStageIdChanged, this,
            &RouteOutlineModel::refreshHighlights);
    rebuild();
}

// The notes are stored in the items at build time, so a new source shows only after a rebuild.
void RouteOutlineModel::setOffTrackText(RouteOutline::OffTrackText text)
{
    outline_.setOffTrackText(std::move(text));
    rebuild();
}

// Rows with the same ids in the same order get dataChanged; otherwise the model resets, which
// closes an open editor. Equal ids also mean equal kinds, since the prefix gives the kind and the
// arrival is simply the last "stop-" row. Row heights therefore cannot change without a reset.
// Renaming a stage keeps the ids; removing one does not.
void RouteOutlineModel::rebuild()
{
    ++builds_;
    auto items = outline_.build(screen_.stagesModel().stages(), screen_.pointsShared(), screen_.stagesModel().extraWaypoints());
    bool sameRows = items.size() == items_.size();
    for (std::size_t i = 0; sameRows && i < items.size(); ++i)
        sameRows = items[i].id == items_[i].id;
    if (!sameRows) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
        return;
    }
    // The new items are in place before the signal, because views read data() while handling it.
    items_ = std::move(items);
    if (!items_.empty())
        emit dataChanged(index(0), index(rowCount() - 1));
}

// The previously selected row is not recorded here, so every row is told to repaint its highlight.
void RouteOutlineModel::refreshHighlights()
{
    if (!items_.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {HighlightedRole});
}

int RouteOutlineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

// The pointer leads into items_ and is valid only until the next rebuild.
const OutlineItem* RouteOutlineModel::item(int row) const
{
    return row >= 0 && row < rowCount() ? &items_[static_cast<std::size_t>(row)] : nullptr;
}

int RouteOutlineModel::rowOf(const std::string& id) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// Searched by identifier on each call: during a junction drag the stages can be ahead of the
// items, so a position stored at build time could be out of date.
std::optional<std::size_t> RouteOutlineModel::stagePosition(int row) const
{
    const OutlineItem* it = item(row);
    if (!it || !it->stageId)
        return std::nullopt;
    const auto& stages = screen_.stagesModel().stages();
    for (std::size_t i = 0; i < stages.size(); ++i)
        if (stages[i].id == *it->stageId)
            return i;
    return std::nullopt;
}

QVariant RouteOutlineModel::data(const QModelIndex& index, int role) const
{
    const OutlineItem* it = item(index.row());
    if (!it || index.column() != 0)
        return {};
    using K = OutlineItem::Kind;
    switch (role) {
    case KindRole: return static_cast<int>(it->kind);
    case IdRole: return QString::fromStdString(it->id);
    case NumberRole: return it->number;
    case StatsRole: return outlineText(it->stats);
    case DateRole: return outlineText(it->date);
    case OffTrackRole: return outlineText(it->offTrack);
    case StageIdRole: return uuidText(it->stageId);
    case PoiIdRole: return uuidText(it->poiId);
    case NameRole:
    case Qt::EditRole:
        if (it->kind == K::poi && it->poiId)
            return QString::fromStdString(RoutePoi::extraWaypointName(screen_, *it->poiId));
        if (it->kind == K::stop || it->kind == K::arrival) {
            const auto position = stagePosition(index.row());
            return position ? QString::fromStdString(screen_.stagesModel().stages()[*position].name) : QString();
        }
        return {};
    case PlaceholderRole:
        switch (it->kind) {
        case K::poi: return QStringLiteral("Point d'intérêt");
        case K::stop: return QStringLiteral("Arrêt");
        case K::arrival: return QStringLiteral("Arrivée");
        default: return {};
        }
    case HighlightedRole:
        // Two empty optionals compare equal; the has_value() test keeps a row without an
        // identifier from lighting up when nothing is selected.
        if (it->kind == K::poi)
            return it->poiId.has_value() && screen_.selectedPoiId() == it->poiId;
        if (it->kind == K::stageHeader)
            return it->stageId.has_value() && screen_.navigation().selectedStageId() == it->stageId;
        return false;
    case DividerRole: return it->kind == K::stageHeader || it->kind == K::arrival;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (it->kind) {
        case K::departure: return QStringLiteral("Départ");
        case K::stageHeader: return QStringLiteral("Étape %1").arg(it->number);
        default: {
            // An unnamed stop or point falls back to its placeholder, so an unnamed last stage
            // reads "Arrivée" to a screen reader too.
            const QString name = data(index, NameRole).toString();
            return name.isEmpty() ? data(index, PlaceholderRole) : QVariant(name);
        }
        }
    default: return {};
    }
}

bool RouteOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The flags decide, so a row whose stage is gone refuses the edit. No dataChanged is emitted
    // from here.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    setName(index.row(), value.toString());
    return true;
}

Qt::ItemFlags RouteOutlineModel::flags(const QModelIndex& index) const
{
    const OutlineItem* it = item(index.row());
    if (!it)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    using K = OutlineItem::Kind;
    // A stop is editable only while its stage can still be found; the delegate also uses this flag
    // to decide whether to draw the field.
    if ((it->kind == K::poi && it->poiId) || ((it->kind == K::stop || it->kind == K::arrival) && stagePosition(index.row())))
        f |= Qt::ItemIsEditable;
    return f;
}

// ---- Operations of the lines

void RouteOutlineModel::selectStage(int row)
{
    const OutlineItem* it = item(row);
    if (!it || !it->stageId)
        return;
    // Copied first, since the pointer from item() would dangle if the selection led to a rebuild.
    const Uuid id = *it->stageId;
    RoutePoi::selectStage(screen_.navigation(), id);
    emit stageSelected(id);
}

void RouteOutlineModel::openStageWindow(int row)
{
    const OutlineItem* it = item(row);
    if (!it || !it->stageId)
        return;
    emit stageWindowRequested(StageWindowRef{screen_.routeId(), *it->stageId});
}

void RouteOutlineModel::requestStageRename(int row)
{
    if (const auto position = stagePosition(row))
        screen_.stagesModel().beginRename(screen_.stagesModel().stages()[*position].id);
}

bool RouteOutlineModel::hasStageMenu(int row) const
{
    // Stops and the arrival carry a stage identifier as well, so the kind has to be tested.
    const OutlineItem* it = item(row);
    return it && it->kind == OutlineItem::Kind::stageHeader && stagePosition(row).has_value();
}

bool RouteOutlineModel::canRemoveStage(int row) const
{
    // The last remaining stage stays, as there would be no neighbour to take over its range.
    return hasStageMenu(row) && screen_.stagesModel().stages().size() >= 2;
}

void RouteOutlineModel::removeStage(int row)
{
    // Asked again because the stages may have changed since the menu was opened. It also
    // guarantees that stagePosition() has a value when dereferenced below.
    if (!canRemoveStage(row))
        return;
    screen_.stagesModel().removeStage(*stagePosition(row));
}

void RouteOutlineModel::setName(int row, const QString& text)
{
    const OutlineItem* it = item(row);
    if (!it)
        return;
    using K = OutlineItem::Kind;
    if (it->kind == K::poi && it->poiId) {
        // The item goes with the rebuild the edit starts: its id is copied first.
        const Uuid poi = *it->poiId;
        RoutePoi::setExtraWaypointName(screen_, poi, text.toStdString());
    } else if (it->kind == K::stop || it->kind == K::arrival) {
        if (const auto position = stagePosition(row))
            screen_.stagesModel().setStageName(*position, text.toStdString());
    }
}

void RouteOutlineModel::commitName() { screen_.stagesModel().persistStages(); }

void RouteOutlineModel::deletePoi(int row)
{
    const OutlineItem* it = item(row);
    if (!it || it->kind != OutlineItem::Kind::poi || !it->poiId)
        return;
    // Copied because deleting the point can replace the items that hold the identifier.
    const Uuid poi = *it->poiId;
    RoutePoi::deleteExtraWaypoint(screen_, poi);
}

} // namespace corvel
