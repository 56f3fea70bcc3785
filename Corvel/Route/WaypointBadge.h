#pragma once
// The badge that starts each row of an editable route's waypoint list (the
// departure's crossed flags, the arrival's chequered flag, a stage end's day
// "J2" in its stage's colour, a point of interest's "P1", a shaping point's
// compact "T3"), and the type menu behind it (shaping point, point of
// interest, stage end, set as departure or arrival) with the row's context
// menu. The rules are plain data; painting and the menus are thin. Main thread.

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/RouteWaypoint.h"

class QMenu;
class QPainter;
class QRect;
class QWidget;

namespace corvel {

class RouteEditingModel;

struct WaypointBadge {
    enum class Kind { text, symbol };

    Kind kind = Kind::text;
    /// A text badge's text.
    QString text;
    /// A symbol badge's symbol and its size in points.
    std::string symbol;
    double symbolPoints = 0;
    /// The smaller text badge of a shaping point.
    bool compact = false;
    QColor color;

    friend bool operator==(const WaypointBadge&, const WaypointBadge&) = default;

    /// The first rule that applies: a stage number, a point of interest, the
    /// departure, the arrival, an unnumbered stage end, anything else; the
    /// accent colour when the waypoint is the selected one.
    static WaypointBadge forWaypoint(RouteWaypoint::Role role, std::size_t index, std::size_t count, bool selected,
                                     std::optional<int> stageNumber, const std::optional<std::string>& label,
                                     const QColor& accent);
    /// The width of the frame it is centred in: 26 for a symbol, 30 for a text.
    int frameWidth() const noexcept { return kind == Kind::symbol ? 26 : 30; }
};

/// Draws the badge centred in `frame`.
void paintWaypointBadge(QPainter& painter, const QRect& frame, const WaypointBadge& badge);

/// One entry of the type menu or of a row's context menu.
struct WaypointMenuItem {
    enum class Action { shaping, poi, stageStop, departure, arrival, divider };
    Action action = Action::divider;
    QString label;
    std::string symbol;

    friend bool operator==(const WaypointMenuItem&, const WaypointMenuItem&) = default;
};

/// The badge's menu; empty for a route of one waypoint (the badge has no menu then).
std::vector<WaypointMenuItem> waypointTypeMenu(RouteWaypoint::Role role, std::size_t index, std::size_t count);
/// The row's context menu: the three types for an interior waypoint, nothing for the ends.
std::vector<WaypointMenuItem> waypointContextMenu(std::size_t index, std::size_t count);
/// "Type du point · définir comme départ/arrivée"
QString waypointTypeMenuHelp();

/// Runs a menu entry on the editing model.
void applyWaypointMenuAction(RouteEditingModel& model, WaypointMenuItem::Action action, const Uuid& id);
/// A menu of the entries, each running its action for `id`.
QMenu* buildWaypointMenu(const std::vector<WaypointMenuItem>& items, RouteEditingModel& model, const Uuid& id,
                         QWidget* parent);

} // namespace corvel
