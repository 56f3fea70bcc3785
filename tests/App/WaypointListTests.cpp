// The waypoint list of an editable route: the six badge rules over the
// editing model's stage numbers and labels, the type and context menus, the
// list's heights, and the list model over a real route screen model (stage
// summaries, the focus and its stage lookups, hover, deleting and reordering
// through the editing model, whose legs a loopback server routes).
#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/Route/RoutePoi.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/WaypointBadge.h"
#include "Corvel/Route/WaypointListModel.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Routing/RouteGeometry.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/SystemColors.h"
#include "tests/App/RouteItineraryFixtures.h"

namespace corvel {
namespace {

using Role = RouteWaypoint::Role;
using Action = WaypointMenuItem::Action;

const QColor accent(10, 132, 255);

/// The badges of a route whose waypoints have these roles, the one at `selected` selected.
std::vector<WaypointBadge> badges(const std::vector<Role>& roles, std::optional<std::size_t> selected = std::nullopt)
{
    std::vector<RouteWaypoint> w;
    for (std::size_t i = 0; i < roles.size(); ++i)
        w.push_back(test::waypoint(45.0 + 0.01 * static_cast<double>(i), 6.0, roles[i]));
    const auto numbers = RouteGeometry::stageStopNumbers(w);
    const auto labels = RouteGeometry::waypointLabels(w);
    std::vector<WaypointBadge> out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto n = numbers.find(w[i].id);
        const auto l = labels.find(w[i].id);
        out.push_back(WaypointBadge::forWaypoint(roles[i], i, w.size(), selected == i,
                                                 n == numbers.end() ? std::nullopt : std::optional<int>(n->second),
                                                 l == labels.end() ? std::nullopt : std::optional(l->second), accent));
    }
    return out;
}

WaypointBadge text(const char* label, QColor color, bool compact = false)
{
    WaypointBadge b;
    b.kind = WaypointBadge::Kind::text;
    b.text = QString::fromUtf8(label);
    b.compact = compact;
    b.color = color;
    return b;
}

WaypointBadge symbol(const char* name, double points, QColor color)
{
    WaypointBadge b;
    b.kind = WaypointBadge::Kind::symbol;
    b.symbol = name;
    b.symbolPoints = points;
    b.color = color;
    return b;
}

TEST(WaypointBadge, TheFirstRuleThatAppliesDecides)
{
    const QColor green = SystemColors::green(), red = SystemColors::red(), orange = SystemColors::orange(),
                 gray = SystemColors::gray();
    const auto flags = symbol("flag.2.crossed.fill", 15, green);
    const auto chequered = symbol("flag.checkered", 14, red);
    struct Case {
        const char* what;
        std::vector<Role> roles;
        std::vector<WaypointBadge> expected;
    };
    const std::vector<Case> cases{
        {"two shaping points", {Role::shaping, Role::shaping}, {flags, chequered}},
        {"an interior stage end numbers the arrival too",
         {Role::shaping, Role::stageStop, Role::shaping},
         {flags, text("J1", MapTrackPalette::paletteColor(0)), text("J2", MapTrackPalette::paletteColor(1))}},
        {"without an interior stage end no J badge",
         {Role::shaping, Role::shaping, Role::shaping},
         {flags, text("T1", gray, true), chequered}},
        {"points of interest by rank, the ends included",
         {Role::poi, Role::shaping, Role::poi, Role::poi},
         {text("P1", orange), text("T1", gray, true), text("P2", orange), text("P3", orange)}},
        {"a stage end placed first or last without an interior one",
         {Role::stageStop, Role::shaping, Role::stageStop},
         {symbol("mappin.circle.fill", 17, orange), text("T1", gray, true), symbol("mappin.circle.fill", 17, orange)}},
        {"a single shaping point", {Role::shaping}, {text("T", gray, true)}},
        {"a single point of interest", {Role::poi}, {text("P1", orange)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(badges(c.roles), c.expected) << c.what;

    // The selected waypoint is drawn in the accent colour, whatever its kind.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(badges({Role::shaping, Role::stageStop, Role::shaping}, i)[i].color, accent) << i;
    EXPECT_EQ(badges({Role::shaping, Role::shaping}, 0)[0].symbol, "flag.2.crossed.fill");
    EXPECT_EQ(symbol("x", 1, red).frameWidth(), 26);
    EXPECT_EQ(text("J1", red).frameWidth(), 30);
}

std::vector<Action> actions(const std::vector<WaypointMenuItem>& items)
{
    std::vector<Action> out;
    for (const auto& i : items)
        out.push_back(i.action);
    return out;
}

TEST(WaypointBadge, TheTypeMenuAndTheContextMenu)
{
    using V = std::vector<Action>;
    struct Case {
        Role role;
        std::size_t index, count;
        V expected;
    };
    const std::vector<Case> cases{
        {Role::shaping, 0, 1, {}}, // a single waypoint: no menu
        {Role::shaping, 0, 2, {Action::poi, Action::divider, Action::arrival}},
        {Role::shaping, 1, 2, {Action::poi, Action::divider, Action::departure}},
        {Role::poi, 0, 3, {Action::poi, Action::divider, Action::departure, Action::arrival}},
        {Role::stageStop, 2, 3, {Action::poi, Action::divider, Action::departure, Action::arrival}},
        {Role::shaping, 1, 3,
         {Action::shaping, Action::poi, Action::stageStop, Action::divider, Action::departure, Action::arrival}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(actions(waypointTypeMenu(c.role, c.index, c.count)), c.expected) << c.index << "/" << c.count;
    const auto interior = waypointTypeMenu(Role::shaping, 1, 3);
    EXPECT_EQ(interior[0].label, QStringLiteral("Point de tracé"));
    EXPECT_EQ(interior[2].label, QStringLiteral("Fin d'étape (parcours sur plusieurs jours)"));
    EXPECT_EQ(interior[4].label, QStringLiteral("Définir comme départ"));
    EXPECT_EQ(interior[5].label, QStringLiteral("Définir comme arrivée"));

    EXPECT_EQ(actions(waypointContextMenu(1, 3)), (V{Action::shaping, Action::poi, Action::stageStop}));
    EXPECT_EQ(waypointContextMenu(1, 3)[2].label, QStringLiteral("Fin d'étape"));
    EXPECT_TRUE(waypointContextMenu(0, 3).empty());
    EXPECT_TRUE(waypointContextMenu(2, 3).empty());
}

TEST(WaypointList, HeightGrowsWithTheRowsUpTo420)
{
    const std::vector<std::pair<std::size_t, int>> cases{{0, 8}, {1, 38}, {2, 68}, {13, 398}, {14, 420}, {40, 420}};
    for (const auto& [count, height] : cases)
        EXPECT_EQ(WaypointListModel::listHeight(count), height) << count;
}

class WaypointListModelTest : public test::EditableItineraryTest {};

TEST_F(WaypointListModelTest, RowsShowTheWaypointsAndFocusSelectsTheirStage)
{
    // A, B (stage end), C (shaping), D (point of interest), E (arrival).
    const std::vector<RouteWaypoint> w{
        test::onTrack(0, Role::shaping, "Bourg"), test::onTrack(5, Role::stageStop, "Gîte"),
        test::onTrack(8, Role::shaping, "Pont"), test::onTrack(12, Role::poi, "Source"),
        test::onTrack(19, Role::shaping, "Col")};
    auto s1 = test::stageOver({}, 0, 5, "Un");
    s1.stopWaypointId = w[1].id;
    const auto s2 = test::stageOver({}, 5, 19, "Deux");
    const Uuid id = editableRoute(20, w, {s1, s2});
    auto screen = open(id);
    ASSERT_EQ(screen->routeModel().waypoints().size(), 5u);
    WaypointListModel list(*screen);
    list.setStageInfoSource([&] {
        return std::map<Uuid, WaypointStageInfo>{{w[1].id, {"1 km · +25 m", "mer. 11 juin", s1.id, std::nullopt}},
                                                 {w[4].id, {"2 km", std::nullopt, std::nullopt, "↗ détour "}}};
    });
    ASSERT_EQ(list.rowCount(), 5);
    EXPECT_EQ(list.index(3).data(WaypointListModel::NameRole).toString(), QStringLiteral("Source"));
    EXPECT_EQ(list.index(2).data(WaypointListModel::PlaceholderRole).toString(), QStringLiteral("Point de tracé"));
    EXPECT_EQ(list.index(3).data(WaypointListModel::PlaceholderRole).toString(), QStringLiteral("Nom"));
    EXPECT_EQ(list.badge(1).text, QStringLiteral("J1"));
    EXPECT_EQ(list.badge(4).text, QStringLiteral("J2"));
    EXPECT_EQ(list.badge(3).text, QStringLiteral("P1"));
    // Only the interior stage end closes its stage with a line.
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(list.index(r).data(WaypointListModel::SeparatorRole).toBool(), r == 1) << r;
    EXPECT_EQ(list.index(1).data(WaypointListModel::StatsRole).toString(), QStringLiteral("1 km · +25 m"));
    EXPECT_FALSE(list.index(2).data(WaypointListModel::HasStageInfoRole).toBool());

    // A shaping point with no stage selected: only the waypoint.
    navigation.setShowStageInspector(false);
    list.focus(2);
    EXPECT_EQ(screen->routeModel().selectedWaypointId(), w[2].id);
    EXPECT_EQ(screen->highlightedWaypointId(), w[2].id);
    EXPECT_FALSE(navigation.selectedStageId());
    EXPECT_TRUE(list.index(2).data(WaypointListModel::SelectedRole).toBool());
    // A stage end selects its stage and opens the inspector.
    list.focus(1);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[0].id);
    EXPECT_TRUE(navigation.showStageInspector());
    // With a stage selected, a shaping point selects the stage that holds it.
    list.focus(2);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[1].id);
    // The arrival ends the stage without a stop.
    navigation.setSelectedStageId(std::nullopt);
    list.focus(4);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[1].id);

    // The stage-detail button: a summary without a stored stage selects nothing.
    navigation.setSelectedStageId(std::nullopt);
    list.selectStageOf(4);
    EXPECT_FALSE(navigation.selectedStageId());
    list.selectStageOf(1);
    EXPECT_EQ(navigation.selectedStageId(), s1.id);

    // Hovering marks a waypoint; leaving clears only the mark it set.
    list.hover(3);
    EXPECT_EQ(screen->highlightedWaypointId(), w[3].id);
    EXPECT_TRUE(list.index(3).data(WaypointListModel::HighlightedRole).toBool());
    list.hover(0);
    list.leave(3);
    EXPECT_EQ(screen->highlightedWaypointId(), w[0].id);
    list.leave(0);
    EXPECT_FALSE(screen->highlightedWaypointId());
    ASSERT_TRUE(idle(*screen));
}

TEST_F(WaypointListModelTest, EditsGoThroughTheEditingModelAndReachTheStore)
{
    const std::vector<RouteWaypoint> w{test::onTrack(0, Role::shaping, "A"), test::onTrack(4, Role::shaping, "B"),
                                       test::onTrack(8, Role::poi, "C"), test::onTrack(12, Role::shaping, "D")};
    const Uuid id = editableRoute(14, w);
    auto screen = open(id);
    WaypointListModel list(*screen);
    ASSERT_EQ(list.rowCount(), 4);
    QSignalSpy moved(&list, &WaypointListModel::selectedRowChanged);

    // The last point dragged to the front; then the type menu makes B a stage end.
    list.reorder({3}, 0);
    EXPECT_EQ(test::idsOf(screen->routeModel().waypoints()), (std::vector<Uuid>{w[3].id, w[0].id, w[1].id, w[2].id}));
    ASSERT_TRUE(idle(*screen));
    list.applyMenu(list.rowOf(w[1].id), Action::stageStop);
    EXPECT_EQ(screen->routeModel().waypoints()[2].role, Role::stageStop);
    list.rename(list.rowOf(w[2].id), QStringLiteral(" Lac "));
    list.remove(list.rowOf(w[0].id));
    EXPECT_EQ(list.rowCount(), 3);
    // "Définir comme départ" moves C first and selects it: the list follows.
    list.applyMenu(list.rowOf(w[2].id), Action::departure);
    EXPECT_EQ(screen->routeModel().waypoints()[0].id, w[2].id);
    EXPECT_EQ(screen->routeModel().waypoints()[0].role, Role::shaping);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.back()[0].toInt(), 0);
    EXPECT_EQ(list.badge(0).color, Style::tintColor());

    ASSERT_TRUE(saved(*screen));
    const auto stored = library.waypoints(id);
    EXPECT_EQ(test::idsOf(stored), (std::vector<Uuid>{w[2].id, w[3].id, w[1].id}));
    EXPECT_EQ(stored[0].name, " Lac ");
    EXPECT_EQ(stored[2].role, Role::stageStop);
    EXPECT_FALSE(services.requests("osrm").empty()); // the legs went to the loopback router

    // A single waypoint is never deleted.
    list.remove(0);
    list.remove(0);
    ASSERT_TRUE(idle(*screen));
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_FALSE(list.canDelete());
    EXPECT_TRUE(list.typeMenu(0).empty());
}

} // namespace
} // namespace corvel
