#pragma once
// The waypoint list of an editable route as a list model, without widgets:
// one row per waypoint of the route editing model, in route order and keyed
// by the waypoint's id, with its badge, its name, the summary of the stage
// that ends there, its selection and highlight; and the operations of a row
// (focus, hover, rename, delete, reorder, the type menu). Every edit is an
// operation of the editing model, which records the undo step and autosaves.

#include <QAbstractListModel>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Corvel/Route/WaypointBadge.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel {

class RouteDetailModel;
class RouteEditingModel;

/// The summary of the stage that ends at a waypoint: length and climb, its
/// planned date and detours, the stored stage it describes.
struct WaypointStageInfo {
    std::string stats;
    std::optional<std::string> date;
    std::optional<Uuid> stageId;
    std::optional<std::string> offTrack;

    friend bool operator==(const WaypointStageInfo&, const WaypointStageInfo&) = default;
};

class WaypointListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< canonical text
        NameRole,
        PlaceholderRole,
        RoleRole, ///< int of RouteWaypoint::Role
        SelectedRole,
        HighlightedRole,
        /// An interior stage end closes its stage with a line.
        SeparatorRole,
        HasStageInfoRole,
        StatsRole,
        DateRole,
        OffTrackRole,
        StageIdRole,
    };
    /// The stage summaries by waypoint id, asked again at each change of the
    /// waypoints, their legs or the stages.
    using StageInfoSource = std::function<std::map<Uuid, WaypointStageInfo>()>;

    static constexpr int rowHeight = 30;
    static constexpr int maximumHeight = 420;
    /// min(30 × count + 8, 420): 1 → 38, 13 → 398, 14 and more → 420.
    static int listHeight(std::size_t count) noexcept;

    explicit WaypointListModel(RouteDetailModel& screen, QObject* parent = nullptr);

    void setStageInfoSource(StageInfoSource source);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    RouteEditingModel& routeModel() const noexcept;
    std::optional<Uuid> idAt(int row) const;
    int rowOf(const Uuid& id) const;
    WaypointBadge badge(int row) const;
    std::vector<WaypointMenuItem> typeMenu(int row) const;
    std::vector<WaypointMenuItem> contextMenu(int row) const;
    const WaypointStageInfo* stageInfo(int row) const;

    // ---- Operations of a row
    /// A click on the row or one of its controls: the waypoint's focus.
    void focus(int row);
    /// The pointer entered a row: the map marks its waypoint.
    void hover(int row);
    /// The pointer left a row: the mark goes when it still is that waypoint's.
    void leave(int row);
    void rename(int row, const QString& text);
    bool canDelete() const;
    void remove(int row);
    /// Rows moved before `destination` (an offset in the list before the move).
    void reorder(const std::set<std::size_t>& rows, std::size_t destination);
    void applyMenu(int row, WaypointMenuItem::Action action);
    /// The stage-detail button: selects the stage it describes; nothing without one.
    void selectStageOf(int row);

signals:
    /// The editing model's selection moved to this row (from the list, the map or an undo).
    void selectedRowChanged(int row);

private:
    void refresh();
    void refreshState();
    void followSelection();

    RouteDetailModel& screen_;
    StageInfoSource source_;
    std::vector<Uuid> ids_;
    std::map<Uuid, WaypointStageInfo> info_;
    std::map<Uuid, int> stageNumbers_;
    std::map<Uuid, std::string> labels_;
};

} // namespace corvel
