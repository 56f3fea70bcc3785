/*
 * Runs the staged route overview from a stored recording to the lines drawn on its map.
 * `stagedRoute` writes a route and its stages to the repository, `RouteMap` opens the view on it,
 * and `waitLoads` must come before any check of the result, because loading finishes
 * asynchronously. The tests then read the model's state and the map's polylines: colours, order,
 * cuts between recorded parts, failed loads and the layer setting. The last test needs no view and
 * checks only how the inputs of the coloured map are translated for the track map.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/Map/StageTracks.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelMapKit/View/SystemColors.h"
#include "tests/App/OverviewMapFixtures.h"

using namespace corvel;
using namespace corvel::test;

namespace {

/// A route of 31 points cut into stages at the given ends, stored through the
/// repository; each of `parts` opens a part of the recording 11 km further north.
ActivitySummary stagedRoute(OverviewWorld& w, const std::vector<std::int64_t>& ends, std::vector<std::int64_t> orders = {},
                            const std::vector<std::size_t>& parts = {})
{
    Track points = walk(45.0, 6.0, 31, 0.001);
    // The shift applies to every point from the start of a part to the end of the route, so with
    // several parts the offsets add up and each lies 0.1 degree beyond the one before.
    for (const std::size_t start : parts)
        for (std::size_t i = start; i < points.size(); ++i)
            points[i].latitude += 0.1;
    const ActivitySummary route = w.addBlob(TrackPointCodec::encode(points, parts), ActivityType::hiking, true);
    std::vector<Stage> stages;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = route.id;
        // When given, `orders` needs one entry per end. Left empty, the stages are numbered in the
        // order of their ends.
        s.order = orders.empty() ? static_cast<std::int64_t>(i) : orders[i];
        s.name = "Étape " + std::to_string(i + 1);
        s.startIndex = start;
        s.endIndex = ends[i];
        // Neighbouring stages share their junction point: ends 10, 20 and 30 give the ranges 0 to
        // 10, 10 to 20 and 20 to 30.
        start = ends[i];
        stages.push_back(s);
    }
    if (!stages.empty())
        w.hub.repository().saveStages(route.id, stages, points, std::nullopt);
    return route;
}

std::vector<QColor> lineColors(const StagedRouteOverviewMap& m)
{
    std::vector<QColor> out;
    // A line without a colour becomes an invalid QColor, which keeps its place in the list and
    // matches no palette colour.
    for (const auto& l : m.stageMap()->map()->trackState().polylines())
        out.push_back(l.color.value_or(QColor()));
    return out;
}

// The view is a member of the derived struct, so it is destroyed before the hub of the base that
// its model was built on.
struct RouteMap : OverviewWorld {
    std::unique_ptr<StagedRouteOverviewMap> view;
    void open(const ActivitySummary& route)
    {
        view = std::make_unique<StagedRouteOverviewMap>(
            std::make_unique<StagedRouteMapModel>(route, hub.repository(), hub.defaults()));
        view->setTileSource(tiles());
        view->resize(700, 500);
        view->show();
    }
    // Keeps the event loop running until the count is reached, for at most ten seconds. The count
    // is a total for the model and includes failed loads, so a second load is awaited with 2, not
    // with 1.
    void waitLoads(int n) { QTRY_COMPARE_WITH_TIMEOUT(view->model().finishedLoads(), n, 10000); }
};

} // namespace

TEST(StagedRouteMap, LoadsTheRouteAndColoursItStageByStage)
{
    RouteMap r;
    const auto route = stagedRoute(r, {10, 20, 30});
    r.open(route);
    // The load runs off the main thread and may be over already (an awaited
    // result that is ready goes on at once); while it runs, the bar shows.
    if (r.view->model().isLoading())
        EXPECT_TRUE(r.view->progress()->isVisible());
    r.waitLoads(1);
    EXPECT_FALSE(r.view->progress()->isVisible());
    EXPECT_EQ(r.view->model().coords().size(), 31u);
    ASSERT_EQ(r.view->model().stages().size(), 3u);
    const std::vector<QColor> expected = {MapTrackPalette::paletteColor(0), MapTrackPalette::paletteColor(1),
                                          MapTrackPalette::paletteColor(2)};
    EXPECT_EQ(lineColors(*r.view), expected);
    // The overview reacts to no click and shows no waypoints; its one control is the layer menu.
    EXPECT_TRUE(r.view->stageMap()->layerPicker()->isVisible());
    EXPECT_FALSE(r.view->stageMap()->map()->crosshairCenter().has_value());
    EXPECT_TRUE(r.view->stageMap()->map()->waypointAnnotations().annotations().empty());
    const QRect picker = r.view->stageMap()->layerPicker()->geometry();
    EXPECT_EQ(picker.top(), 8);
    // QRect's right edge is the last pixel inside the rectangle, hence the 1 taken off the width:
    // the margin is 8 pixels on the right as at the top.
    EXPECT_EQ(r.view->stageMap()->width() - 1 - picker.right(), 8);
}

TEST(StagedRouteMap, StagesTakeColoursInTheirOrderAndARouteWithoutStagesItsType)
{
    RouteMap r;
    // Stored out of order: the map sorts them by `order`.
    const auto route = stagedRoute(r, {10, 20, 30}, {2, 0, 1});
    r.open(route);
    r.waitLoads(1);
    ASSERT_EQ(r.view->model().stages().size(), 3u);
    // The stage stored second, with order 0, now comes first, and the one stored first, with order
    // 2, comes last.
    EXPECT_EQ(r.view->model().stages()[0].order, 0);
    EXPECT_EQ(r.view->model().stages()[2].order, 2);

    RouteMap plain;
    plain.open(stagedRoute(plain, {}));
    plain.waitLoads(1);
    EXPECT_TRUE(plain.view->model().stages().empty());
    EXPECT_EQ(lineColors(*plain.view), std::vector<QColor>{MapTrackPalette::color(ActivityType::hiking)});
}

// A route recorded in two parts 11 km apart: each part is a line of its own,
// cut again where the stages change colour, and no line takes the step.
TEST(StagedRouteMap, EachPartOfTheRouteIsALineOfItsOwn)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> ends;
        std::vector<std::size_t> sizes; ///< the lines' points
    };
    for (const Case& c : {Case{"two stages", {10, 30}, {11, 6, 15}}, Case{"no stages", {}, {16, 15}}}) {
        SCOPED_TRACE(c.name);
        RouteMap r;
        r.open(stagedRoute(r, c.ends, {}, {16}));
        r.waitLoads(1);
        EXPECT_EQ(r.view->model().partStarts(), std::vector<std::size_t>{16});
        const auto& lines = r.view->stageMap()->map()->trackState().polylines();
        std::vector<std::size_t> sizes;
        for (const auto& l : lines) {
            sizes.push_back(l.points.size());
            // Each step is measured against the first step of its own line, so the check does not
            // depend on the map's units. A line that bridged the two parts would contain a step
            // far more than ten times as long.
            for (std::size_t i = 1; i < l.points.size(); ++i)
                EXPECT_LT(std::abs(l.points[i].y - l.points[i - 1].y), 10 * std::abs(l.points[1].y - l.points[0].y));
        }
        EXPECT_EQ(sizes, c.sizes);
    }
}

TEST(StagedRouteMap, AFailedFetchLeavesNoEarlierRouteOnScreen)
{
    RouteMap r;
    r.open(stagedRoute(r, {15, 30}));
    r.waitLoads(1);
    // Two lines are on screen before the failures, so an empty map afterwards means they were
    // removed.
    ASSERT_EQ(r.view->stageMap()->map()->trackState().polylines().size(), 2u);
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> blob;
    };
    int loads = 1;
    // Two ways to end up without points: bytes that cannot be decoded, and a route with no track
    // stored. Both still count as finished loads, which is what lets `waitLoads` return.
    for (const Case& c : {Case{"undecodable", std::vector<std::uint8_t>{1, 2, 3}}, Case{"no track", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const auto other = r.addBlob(c.blob, ActivityType::cyclingRoad, true);
        r.view->model().setActivity(other);
        r.waitLoads(++loads);
        EXPECT_TRUE(r.view->model().coords().empty());
        EXPECT_TRUE(r.view->stageMap()->map()->trackState().polylines().empty());
        // The map stays up: a later load never brings the progress indicator back.
        EXPECT_FALSE(r.view->progress()->isVisible());
        r.view->model().setActivity(r.view->model().activity()); // the same route: nothing reloads
        EXPECT_EQ(r.view->model().finishedLoads(), loads);
    }
}

TEST(StagedRouteMap, TheLayerSettingIsShared)
{
    struct Case {
        std::optional<std::string> stored;
        MapLayer shown;
    };
    // With nothing stored, an unknown value or the slopes layer, this map falls back to the same
    // layer; only the last case has a stored value that is taken over.
    for (const Case& c : {Case{std::nullopt, MapLayer::ignScan25}, Case{"ign_slopes", MapLayer::ignScan25},
                          Case{"nonsense", MapLayer::ignScan25}, Case{"opentopomap", MapLayer::openTopoMap}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        RouteMap r;
        // The value is stored before the view is opened, so the model finds it when it starts.
        // Each case has its own `RouteMap`, so no choice carries over to the next.
        if (c.stored)
            r.hub.defaults().set("mapLayerParcoursMap", *c.stored);
        r.open(stagedRoute(r, {30}));
        r.waitLoads(1);
        EXPECT_EQ(r.view->model().layer(), c.shown);
        EXPECT_EQ(r.view->stageMap()->map()->currentLayer(), c.shown);
        EXPECT_EQ(r.view->stageMap()->layerPicker()->layer(), c.shown);
    }
    RouteMap r;
    r.open(stagedRoute(r, {30}));
    r.waitLoads(1);
    // The opposite direction: a choice in the menu. The checks follow without waiting, so both the
    // stored value and the map's layer must have changed by the time `trigger` returns.
    r.view->stageMap()->layerPicker()->actionFor(MapLayer::osm)->trigger();
    EXPECT_EQ(r.hub.defaults().string("mapLayerParcoursMap"), "osm");
    EXPECT_EQ(r.view->stageMap()->map()->currentLayer(), MapLayer::osm);
}

TEST(StageColoredMap, CrosshairSymbolFollowsTheClickAction)
{
    struct Case {
        const char* name;
        bool clicks;
        std::optional<QString> symbol;
        std::optional<QString> expected;
    };
    // A symbol is passed on only when a click action is set: "flag" without one gives no
    // crosshair, and an action without a symbol gives "mappin".
    for (const Case& c : {Case{"no click action", false, QStringLiteral("flag"), std::nullopt},
                          Case{"default symbol", true, std::nullopt, QStringLiteral("mappin")},
                          Case{"own symbol", true, QStringLiteral("flag"), QStringLiteral("flag")}}) {
        SCOPED_TRACE(c.name);
        StageColoredMap::Inputs in;
        in.activityId = Uuid::random();
        in.coords = {{45, 6}, {45.01, 6.01}};
        // Only the presence of the action matters here, so its body is empty.
        if (c.clicks)
            in.onMapClick = [](Coordinate) {};
        in.crosshairSymbol = c.symbol;
        const TrackMapView::Inputs out = StageColoredMap::mapInputs(in);
        EXPECT_EQ(out.crosshairSymbol, c.expected);
        EXPECT_TRUE(out.fitsOnce);
        EXPECT_EQ(out.slopeOverlayOpacity, 0);
    }
    // No coordinates: only the connectors are drawn, the main track is left out.
    StageColoredMap::Inputs in;
    // The first connector has one point and is dropped. The second keeps the identifier of its
    // position, 1, although it is the first track in the result.
    in.connectors = {{{45, 6}}, {{45, 6}, {45.1, 6}, {45.2, 6}}};
    const auto out = StageColoredMap::mapInputs(in);
    ASSERT_EQ(out.tracks.size(), 1u);
    EXPECT_EQ(out.tracks[0].activityId, StageTracks::connectorIds()[1]);
}
