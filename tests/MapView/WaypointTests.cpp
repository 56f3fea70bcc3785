/*
 * Checks how map annotations follow a list of waypoint markers, and how a pointer press on one of
 * them is told from a drag. The annotation state is synced once for a baseline and again after an
 * edit, and it reports either a rebuild or the indexes it updated in place. The press goes through
 * press, drag and release, with a pick function deciding at the start which waypoint it holds. The
 * last test covers the picking itself, on plain hit areas.
 */
#include <gtest/gtest.h>

#include "CorvelMapKit/View/WaypointAnnotations.h"
#include "CorvelMapKit/View/WaypointPress.h"

using namespace corvel;
using Role = RouteWaypoint::Role;

namespace {

// The ids are random on every call, so a test has to edit a copy of one result; two calls would
// differ in all their ids.
std::vector<WaypointMarker> route()
{
    return {
        {Uuid::random(), {45.0, 6.0}, 0, Role::stageStop, "Départ", std::nullopt, false, false, false, true, std::nullopt},
        {Uuid::random(), {45.1, 6.1}, 1, Role::shaping, std::nullopt, "A", false, false, false, false, std::nullopt},
        {Uuid::random(), {45.2, 6.2}, 2, Role::stageStop, "Arrivée", std::nullopt, false, false, true, false, 1},
    };
}

} // namespace

TEST(WaypointAnnotations, SelectionLabelAndStageChangeInPlaceEverythingElseRebuilds)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the edits capture nothing.
        void (*edit)(std::vector<WaypointMarker>&);
        bool rebuilt;
        // Indexes into the marker list, in rising order; empty after a rebuild, which covers the
        // whole list.
        std::vector<std::size_t> updated;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, false, {}},
        {"selection", [](auto& m) { m[1].isSelected = true; }, false, {1}},
        {"label and stage", [](auto& m) { m[1].label = "B"; m[2].stageIndex = 2; }, false, {1, 2}},
        {"moved", [](auto& m) { m[1].coordinate.latitude += 1e-6; }, true, {}},
        {"role", [](auto& m) { m[1].role = Role::poi; }, true, {}},
        {"index", [](auto& m) { m[2].index = 3; }, true, {}},
        {"preview flag", [](auto& m) { m[0].isPreview = true; }, true, {}},
        {"reordered", [](auto& m) { std::swap(m[0], m[1]); }, true, {}},
        {"removed", [](auto& m) { m.pop_back(); }, true, {}},
        // A new name or arrival/departure flag must reach the annotation too.
        {"name", [](auto& m) { m[0].name = "Col du Glandon"; }, true, {}},
        {"arrival", [](auto& m) { m[1].isArrival = true; }, true, {}},
        {"departure", [](auto& m) { m[0].isDeparture = false; }, true, {}},
    };
    for (const auto& c : cases) {
        const auto markers = route();
        WaypointAnnotations state;
        // The first sync goes from no annotations to three, which counts as a rebuild. Without
        // this baseline the second sync would have nothing to compare with.
        ASSERT_TRUE(state.sync(markers).rebuilt);
        auto edited = markers;
        c.edit(edited);
        const auto change = state.sync(edited);
        EXPECT_EQ(change.rebuilt, c.rebuilt) << c.what;
        EXPECT_EQ(change.updated, c.updated) << c.what;
        ASSERT_EQ(state.annotations().size(), edited.size()) << c.what;
        // Whichever way the change was made, the annotations must end equal to ones made afresh
        // from the edited markers. This catches a field that changed but was neither updated nor
        // cause for a rebuild.
        for (std::size_t i = 0; i < edited.size(); ++i)
            EXPECT_EQ(state.annotations()[i], WaypointAnnotation::of(edited[i])) << c.what << " " << i;
    }
}

TEST(WaypointAnnotations, InPlaceUpdatesKeepADraggedCoordinate)
{
    auto markers = route();
    WaypointAnnotations state;
    state.sync(markers);
    // The marker itself stays at 45.1, 6.1. Sync therefore has to compare markers with the markers
    // of the last sync: compared with the annotation, the drag would look like a move and force a
    // rebuild.
    state.annotations()[1].coordinate = {45.15, 6.15}; // followed the pointer
    markers[1].isSelected = true;
    EXPECT_FALSE(state.sync(markers).rebuilt);
    EXPECT_EQ(state.annotations()[1].coordinate, (Coordinate{45.15, 6.15}));
    EXPECT_TRUE(state.annotations()[1].isSelected);
}

TEST(WaypointPress, MoreThanEightPointsMakeADrag)
{
    // Answers index 0 wherever the press lands, so the cases depend on distance alone.
    const WaypointPress::Pick onFirst = [](ScreenPoint) { return std::optional<std::size_t>(0); };
    struct Case {
        double dx, dy;
        bool moved;
    };
    // The distance is the straight line from the press, and exactly 8 is still no drag. For 5.6,
    // 5.6 it is about 7.92, for 5.7, 5.7 about 8.06, though neither axis alone comes near 8.
    const Case cases[] = {{0, 0, false}, {8, 0, false}, {8.01, 0, true}, {0, -8.01, true}, {5.6, 5.6, false}, {5.7, 5.7, true}};
    for (const auto& c : cases) {
        WaypointPress press;
        EXPECT_EQ(press.press({100, 100}, onFirst), WaypointPress::State::began);
        EXPECT_EQ(press.drag({100 + c.dx, 100 + c.dy}), WaypointPress::State::changed);
        // Coming back does not undo a drag.
        press.drag({100, 100});
        EXPECT_EQ(press.release({100, 100}), WaypointPress::State::ended);
        EXPECT_EQ(press.moved(), c.moved) << c.dx << "," << c.dy;
    }
}

TEST(WaypointPress, APressBesideEveryWaypointOrAfterTheMapWentAwayFails)
{
    WaypointPress beside;
    EXPECT_EQ(beside.press({1, 1}, [](ScreenPoint) { return std::optional<std::size_t>(); }), WaypointPress::State::failed);
    // A failed press stays failed; later movement does not revive it.
    EXPECT_EQ(beside.drag({50, 50}), WaypointPress::State::failed);

    WaypointPress gone;
    gone.press({1, 1}, [](ScreenPoint) { return std::optional<std::size_t>(2); });
    EXPECT_EQ(gone.drag({40, 40}, false), WaypointPress::State::began); // ignored
    EXPECT_EQ(gone.current(), (ScreenPoint{1, 1}));
    EXPECT_EQ(gone.release({40, 40}, false), WaypointPress::State::failed);

    WaypointPress noMap;
    EXPECT_EQ(noMap.press({1, 1}, [](ScreenPoint) { return std::optional<std::size_t>(0); }, false),
              WaypointPress::State::failed);
}

TEST(WaypointPress, PickTakesTheGrownFrameFirstThenTheNearestWithin30Points)
{
    // The sizes are half extents: 4 grown by 6 reaches 10 to each side, so x = 110 is still in the
    // frame of marker 0.
    const std::vector<WaypointHitArea> markers{{{100, 100}, 4, 4}, {{160, 100}, 9.5, 9.5}, {{100, 170}, 4, 4}};
    struct Case {
        ScreenPoint p;
        std::optional<std::size_t> expected;
    };
    // At x = 129.9 marker 0 is 29.9 away and marker 1 is 30.1, so the first wins. The last point
    // is exactly 30 away, which is already too far.
    const Case cases[] = {
        {{100, 100}, 0},
        {{110, 100}, 0},             // inside the frame grown by 6
        {{145, 100}, 1},             // 15 from marker 1: its grown frame (15.5)
        {{125, 100}, 0},             // 25 from marker 0, outside its frame: still the nearest
        {{129.9, 100}, 0},
        {{100, 130}, std::nullopt},  // 30 from marker 0 and 40 from marker 2
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(pickWaypoint(cases[i].p, markers), cases[i].expected) << i;
    // Of equal distances, the earliest.
    const std::vector<WaypointHitArea> twins{{{0, 0}, 2, 2}, {{40, 0}, 2, 2}};
    // The point is 20 from both and outside both grown frames, which reach 8, so the order in the
    // list decides.
    EXPECT_EQ(pickWaypoint({20, 0}, twins), 0u);
}
