// The outline of a locked route: the items in track order from the pure
// builder (points of interest strictly after a stage's start and up to its
// end, in stored order; headers only with several stages; the figures and
// dates of a header), and the list model over a real route screen model: the
// lines' operations reach the store, and edits that keep the lines leave the
// rows in place.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/Route/RouteOutline.h"
#include "Corvel/Route/RouteOutlineModel.h"
#include "Corvel/Route/RoutePoi.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/App/RouteItineraryFixtures.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/NorthTrack.h"

namespace corvel {
namespace {

using Kind = OutlineItem::Kind;

std::shared_ptr<const Track> northTrack(int n)
{
    return std::make_shared<const Track>(test::northTrack(static_cast<std::size_t>(n), 0.002, 5));
}

/// The items as "kind:number:poi-or-stage" for a readable comparison.
std::vector<std::string> shape(const std::vector<OutlineItem>& items)
{
    std::vector<std::string> out;
    for (const auto& it : items) {
        switch (it.kind) {
        case Kind::departure: out.push_back("départ"); break;
        case Kind::poi: out.push_back("poi " + it.poiId->toString()); break;
        case Kind::stageHeader: out.push_back("étape " + std::to_string(it.number)); break;
        case Kind::stop: out.push_back("arrêt"); break;
        case Kind::arrival: out.push_back("arrivée"); break;
        }
    }
    return out;
}

TEST(RouteOutline, ItemsReadInTrackOrderWithPointsStrictlyAfterEachStart)
{
    const auto track = northTrack(31);
    const Uuid route = Uuid::random();
    const std::vector<Stage> stages{test::stageOver(route, 0, 10), test::stageOver(route, 10, 20),
                                    test::stageOver(route, 20, 28)};
    const auto atStart = test::poiAt(0);      // the first stage's start: not listed
    const auto atEnd = test::poiAt(10);       // the end of stage 1 and start of 2: under stage 1
    const auto late = test::poiAt(18);        // stored before `early`, listed before it
    const auto early = test::poiAt(12);
    const auto beyond = test::poiAt(30);      // past every stage: not listed
    auto shapingPoint = test::poiAt(5);
    shapingPoint.role = RouteWaypoint::Role::shaping; // not a point of interest
    const auto last = test::poiAt(28);

    RouteOutline outline;
    const auto items = outline.build(stages, track, {atStart, atEnd, late, early, beyond, shapingPoint, last});
    const std::vector<std::string> expected{
        "départ",
        "poi " + atEnd.id.toString(), "étape 1", "arrêt",
        "poi " + late.id.toString(), "poi " + early.id.toString(), "étape 2", "arrêt",
        "poi " + last.id.toString(), "étape 3", "arrivée",
    };
    EXPECT_EQ(shape(items), expected);

    // Identifiers: the stage's upper-case UUID on its header and on the stop that ends it.
    EXPECT_EQ(items[0].id, "start");
    EXPECT_EQ(items[1].id, "poi-" + atEnd.id.toString());
    EXPECT_EQ(items[2].id, "stage-" + stages[0].id.toString());
    EXPECT_EQ(items[3].id, "stop-" + stages[0].id.toString());
    EXPECT_EQ(items[3].stageId, stages[0].id);
    EXPECT_EQ(items[10].id, "stop-" + stages[2].id.toString());
    for (const auto& it : items) {
        if (it.kind == Kind::departure)
            continue;
        const std::string uuidPart = it.id.substr(it.id.find('-') + 1);
        EXPECT_TRUE(std::none_of(uuidPart.begin(), uuidPart.end(), [](char c) { return c >= 'a' && c <= 'f'; }))
            << it.id;
        EXPECT_FALSE(it.wpId);
        EXPECT_FALSE(it.arrival);
        EXPECT_FALSE(it.live);
        if (it.kind != Kind::stageHeader) {
            EXPECT_EQ(it.number, 0);
            EXPECT_FALSE(it.stats);
        }
    }
}

TEST(RouteOutline, OneStageHasNoHeaderAndNoStageOrNoTrackHasNoLine)
{
    const auto track = northTrack(11);
    const Uuid route = Uuid::random();
    const auto poi = test::poiAt(4);
    RouteOutline outline;
    const auto one = outline.build({test::stageOver(route, 0, 10)}, track, {poi});
    EXPECT_EQ(shape(one), (std::vector<std::string>{"départ", "poi " + poi.id.toString(), "arrivée"}));
    EXPECT_TRUE(outline.build({}, track, {poi}).empty());
    EXPECT_TRUE(outline.build({test::stageOver(route, 0, 10)}, std::make_shared<const Track>(), {poi}).empty());
}

TEST(RouteOutline, EquallyNearPointsGoToTheLowerIndex)
{
    // Points 0 and 2 share a place, so a point of interest there snaps to 0,
    // the first stage's start, and is not listed; at point 1 it would be.
    Track t(4);
    const double lat[] = {45.0, 45.01, 45.0, 45.02};
    for (std::size_t i = 0; i < 4; ++i) {
        t[i].latitude = lat[i];
        t[i].longitude = 6.0;
    }
    const auto track = std::make_shared<const Track>(t);
    const Uuid route = Uuid::random();
    auto poi = test::waypoint(45.0, 6.0, RouteWaypoint::Role::poi);
    RouteOutline outline;
    EXPECT_EQ(outline.build({test::stageOver(route, 0, 3)}, track, {poi}).size(), 2u);
    EXPECT_EQ(outline.build({test::stageOver(route, 1, 3)}, track, {poi}).size(), 2u); // index 0 lies before
}

TEST(RouteOutline, HeadersCarryTheFiguresTheDateAndTheDetourNote)
{
    test::TimeZoneScope zone("Europe/Paris");
    const auto track = northTrack(21);
    const Uuid route = Uuid::random();
    auto first = test::stageOver(route, 0, 10);
    first.plannedDate = UtcCalendar::date(2025, 6, 11, 6);
    auto second = test::stageOver(route, 10, 20);
    RouteOutline outline;
    outline.setOffTrackText([&](const Stage& s) -> std::optional<std::string> {
        if (s.id == second.id)
            return "↗ détour arrivée +0.3 km·+12 m";
        return std::nullopt;
    });
    auto items = outline.build({first, second}, track, {});
    ASSERT_EQ(items.size(), 5u);
    // Ten steps of 0.002° (222.4 m) climbing 5 m each: smoothed over 15 m each side, as every
    // statistic is, points 222 m apart keep their altitudes, and the climb is the 50 m climbed.
    EXPECT_EQ(items[1].stats, "2.2 km · +50 m");
    EXPECT_EQ(items[1].date, "mer. 11 juin");
    EXPECT_FALSE(items[1].offTrack);
    EXPECT_EQ(items[3].number, 2);
    EXPECT_FALSE(items[3].date);
    EXPECT_EQ(items[3].offTrack, "↗ détour arrivée +0.3 km·+12 m");

    // A stage whose range changes gets new figures; the other keeps its own.
    second.endIndex = 15;
    items = outline.build({first, second}, track, {});
    EXPECT_EQ(items[3].stats, "1.1 km · +25 m");
    EXPECT_EQ(items[1].stats, "2.2 km · +50 m");
    // A new track (a reload) is measured again.
    Track flat = *track;
    for (auto& p : flat)
        p.altitude = 1000;
    items = outline.build({first, second}, std::make_shared<const Track>(flat), {});
    EXPECT_EQ(items[1].stats, "2.2 km · +0 m");
}

class RouteOutlineModelTest : public test::ItineraryTest {};

TEST_F(RouteOutlineModelTest, TheLinesFollowTheScreenAndSelectItsStages)
{
    const auto poi = test::poiAt(15, "Refuge");
    const Uuid id = lockedRoute(30, {poi}, {test::stageOver({}, 0, 12, "Alpe"), test::stageOver({}, 12, 29, "Col")});
    auto screen = open(id);
    RouteOutlineModel outline(*screen);
    ASSERT_EQ(outline.rowCount(), 6); // départ, étape 1, arrêt, poi, étape 2, arrivée
    const int header1 = outline.rowOf("stage-" + screen->stagesModel().stages()[0].id.toString());
    const int header2 = outline.rowOf("stage-" + screen->stagesModel().stages()[1].id.toString());
    const int poiRow = outline.rowOf("poi-" + poi.id.toString());
    const int arrival = outline.rowOf("stop-" + screen->stagesModel().stages()[1].id.toString());
    EXPECT_EQ(header1, 1);
    EXPECT_EQ(poiRow, 3);
    EXPECT_EQ(outline.index(poiRow).data(RouteOutlineModel::NameRole).toString(), QStringLiteral("Refuge"));
    EXPECT_EQ(outline.index(2).data(RouteOutlineModel::NameRole).toString(), QStringLiteral("Alpe"));
    EXPECT_EQ(outline.index(2).data(RouteOutlineModel::PlaceholderRole).toString(), QStringLiteral("Arrêt"));
    EXPECT_EQ(outline.index(arrival).data(RouteOutlineModel::PlaceholderRole).toString(), QStringLiteral("Arrivée"));
    EXPECT_TRUE(outline.index(arrival).data(RouteOutlineModel::DividerRole).toBool());
    EXPECT_FALSE(outline.index(poiRow).data(RouteOutlineModel::DividerRole).toBool());

    // A header selects its stage and opens the inspector; the highlight follows.
    navigation.setShowStageInspector(false);
    QSignalSpy selected(&outline, &RouteOutlineModel::stageSelected);
    outline.selectStage(header2);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[1].id);
    EXPECT_TRUE(navigation.showStageInspector());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<Uuid>(), screen->stagesModel().stages()[1].id);
    EXPECT_TRUE(outline.index(header2).data(RouteOutlineModel::HighlightedRole).toBool());
    EXPECT_FALSE(outline.index(header1).data(RouteOutlineModel::HighlightedRole).toBool());
    // A stop selects the stage that ends there; the departure selects nothing.
    outline.selectStage(2);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[0].id);
    outline.selectStage(0);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[0].id);
    // The map's point of interest lights its line.
    screen->setSelectedPoiId(poi.id);
    EXPECT_TRUE(outline.index(poiRow).data(RouteOutlineModel::HighlightedRole).toBool());

    // A double click asks for the stage's window.
    QSignalSpy window(&outline, &RouteOutlineModel::stageWindowRequested);
    outline.openStageWindow(header1);
    ASSERT_EQ(window.count(), 1);
    EXPECT_EQ(window[0][0].value<StageWindowRef>(), (StageWindowRef{id, screen->stagesModel().stages()[0].id}));

    // Nothing of this rebuilt the items; reading them neither.
    const int builds = outline.builds();
    for (int r = 0; r < outline.rowCount(); ++r)
        outline.index(r).data(Qt::DisplayRole);
    EXPECT_EQ(outline.builds(), builds);
}

TEST_F(RouteOutlineModelTest, NamingAStopAndAPointShowsAtOnceAndStoresOnCommit)
{
    const auto poi = test::poiAt(5, "Source");
    const Uuid id = lockedRoute(20, {poi}, {test::stageOver({}, 0, 10, "Alpe"), test::stageOver({}, 10, 19, "Col")});
    auto screen = open(id);
    RouteOutlineModel outline(*screen);
    QSignalSpy resets(&outline, &QAbstractItemModel::modelReset);
    const int stop = outline.rowOf("stop-" + screen->stagesModel().stages()[0].id.toString());
    const int poiRow = outline.rowOf("poi-" + poi.id.toString());

    outline.setName(stop, QStringLiteral("  Gîte du Lac "));
    EXPECT_EQ(screen->stagesModel().stages()[0].name, "  Gîte du Lac "); // as typed
    outline.setName(poiRow, QStringLiteral(" \t "));
    EXPECT_EQ(RoutePoi::extraWaypointName(*screen, poi.id), ""); // blanks: no name
    EXPECT_EQ(resets.count(), 0); // the rows, and an open field, stay
    EXPECT_EQ(library.stages(id)[0].name, "Alpe"); // not stored yet

    outline.commitName();
    settle(*screen);
    EXPECT_EQ(library.stages(id)[0].name, "  Gîte du Lac ");
    for (const auto& w : library.waypoints(id)) {
        if (w.id == poi.id) {
            EXPECT_FALSE(w.name);
        }
    }

    outline.setName(poiRow, QStringLiteral(" Fontaine  "));
    outline.commitName();
    settle(*screen);
    bool found = false;
    for (const auto& w : library.waypoints(id))
        if (w.id == poi.id) {
            found = true;
            EXPECT_EQ(w.name, " Fontaine  ");
        }
    EXPECT_TRUE(found);
}

TEST_F(RouteOutlineModelTest, DeletingPointsAndRemovingStages)
{
    const auto a = test::poiAt(3, "A");
    const auto b = test::poiAt(14, "B");
    const Uuid id = lockedRoute(20, {a, b}, {test::stageOver({}, 0, 10, "Un"), test::stageOver({}, 10, 19, "Deux")});
    auto screen = open(id);
    RouteOutlineModel outline(*screen);

    // Deleting another point keeps the map's selection; deleting the selected one clears it.
    screen->setSelectedPoiId(b.id);
    outline.deletePoi(outline.rowOf("poi-" + a.id.toString()));
    EXPECT_EQ(screen->selectedPoiId(), b.id);
    outline.deletePoi(outline.rowOf("poi-" + b.id.toString()));
    EXPECT_FALSE(screen->selectedPoiId());
    EXPECT_EQ(outline.rowCount(), 5);
    settle(*screen);
    for (const auto& w : library.waypoints(id)) {
        EXPECT_NE(w.role, RouteWaypoint::Role::poi);
    }

    // Two stages: both headers offer the removal; after one, the header is gone.
    const int header = outline.rowOf("stage-" + screen->stagesModel().stages()[1].id.toString());
    EXPECT_TRUE(outline.hasStageMenu(header));
    EXPECT_TRUE(outline.canRemoveStage(1));
    EXPECT_TRUE(outline.canRemoveStage(header));
    EXPECT_FALSE(outline.hasStageMenu(0));
    outline.requestStageRename(header);
    EXPECT_EQ(screen->stagesModel().renamingStageId(), screen->stagesModel().stages()[1].id);
    screen->stagesModel().cancelRename();
    outline.removeStage(header);
    settle(*screen);
    EXPECT_EQ(screen->stagesModel().stages().size(), 1u);
    EXPECT_EQ(outline.rowCount(), 2); // départ, arrivée
    EXPECT_EQ(library.stages(id).size(), 1u);
}

} // namespace
} // namespace corvel
