/*
 * Checks what update reports when the list of tracks or the trigger changes: whether the lines
 * were rebuilt, and which bounds, if any, the view should move to. Each state object remembers the
 * calls before, so the expectations hold only in the order written. The flag after the tracks
 * chooses between fitting on a changed set of identifiers and fitting once, then again only when
 * the optional trigger changes.
 */
#include <gtest/gtest.h>

#include "CorvelMapKit/View/TrackMapState.h"

using namespace corvel;

namespace {

// Calls with the same arguments build separate objects with equal values, so the unchanged cases
// test a comparison of contents and not of addresses.
TrackLine track(Uuid id, double lat = 45)
{
    return {id, ActivityType::hiking, {{lat, 6}, {lat + 0.01, 6.02}, {lat + 0.02, 6.01}}, std::nullopt};
}

// One colouring serves every call, so what differs between calls is the tracks or the trigger.
const TrackColoring kColoring{[](ActivityType) { return QColor(Qt::darkGreen); }, [](int) { return QColor(Qt::blue); }};

} // namespace

TEST(TrackMapState, WithoutFitOnceTheIdentifierSetDecidesTheFit)
{
    const Uuid a = Uuid::random(), b = Uuid::random();
    TrackMapState state;
    auto u = state.update(std::vector{track(a)}, false, std::nullopt, kColoring);
    EXPECT_TRUE(u.redrawn);
    EXPECT_TRUE(u.fit);

    u = state.update(std::vector{track(a)}, false, std::nullopt, kColoring);
    EXPECT_FALSE(u.redrawn);
    EXPECT_FALSE(u.fit);

    u = state.update(std::vector{track(a), track(b, 46)}, false, std::nullopt, kColoring);
    EXPECT_TRUE(u.redrawn);
    EXPECT_TRUE(u.fit);
    // The same tracks in another order: same set, no fit, but the lines are redrawn.
    u = state.update(std::vector{track(b, 46), track(a)}, false, std::nullopt, kColoring);
    EXPECT_TRUE(u.redrawn);
    EXPECT_FALSE(u.fit);
}

TEST(TrackMapState, FitOnceFitsAtTheFirstNonEmptyListThenOnlyOnANewTrigger)
{
    const Uuid a = Uuid::random(), b = Uuid::random();
    TrackMapState state;
    // An empty list does not use up the single fit: hasFitted stays false and the next list with
    // points still gets it.
    auto u = state.update(std::vector<TrackLine>{}, true, std::nullopt, kColoring);
    EXPECT_FALSE(u.fit);
    EXPECT_FALSE(state.hasFitted());

    u = state.update(std::vector{track(a)}, true, std::nullopt, kColoring);
    EXPECT_TRUE(u.fit);
    EXPECT_TRUE(state.hasFitted());

    // The set of identifiers grows here, which would fit without the flag; with it the single fit
    // is already spent and only the lines change.
    u = state.update(std::vector{track(a), track(b, 46)}, true, std::nullopt, kColoring);
    EXPECT_TRUE(u.redrawn);
    EXPECT_FALSE(u.fit);

    // A new trigger over unchanged tracks still fits, although nothing is redrawn.
    u = state.update(std::vector{track(a), track(b, 46)}, true, std::string("stage-2"), kColoring);
    EXPECT_FALSE(u.redrawn);
    ASSERT_TRUE(u.fit);
    EXPECT_EQ(*u.fit, state.linesBounds());
    // The trigger is compared with that of the call before, so repeating the same text asks for no
    // second fit.
    u = state.update(std::vector{track(a), track(b, 46)}, true, std::string("stage-2"), kColoring);
    EXPECT_FALSE(u.fit);
    // Going back to no trigger is a change too.
    u = state.update(std::vector{track(a), track(b, 46)}, true, std::nullopt, kColoring);
    EXPECT_TRUE(u.fit);
}

TEST(TrackMapState, MovedPointsWithTheSameCountAreRedrawn)
{
    const Uuid a = Uuid::random();
    TrackMapState state;
    state.update(std::vector{track(a)}, false, std::nullopt, kColoring);
    auto moved = track(a);
    // Only the middle point moves. Identifier, point count and end points stay as they were, so a
    // comparison of those alone would leave the old line on the map.
    moved.coordinates[1].latitude += 0.05;
    const auto u = state.update(std::vector{moved}, false, std::nullopt, kColoring);
    EXPECT_TRUE(u.redrawn);
    EXPECT_FALSE(u.fit);
    EXPECT_DOUBLE_EQ(state.polylines()[0].points[1].y, MapProjection::mapPoint(moved.coordinates[1]).y);
}

TEST(TrackMapState, ATrackWithoutPointsCountsForTheIdentifiersOnly)
{
    const Uuid a = Uuid::random(), empty = Uuid::random();
    TrackMapState state;
    state.update(std::vector{track(a)}, false, std::nullopt, kColoring);
    const auto u = state.update(std::vector{track(a), TrackLine{empty, ActivityType::hiking, {}, std::nullopt}}, false,
                                std::nullopt, kColoring);
    // The empty track joins the identifiers but yields no line. That is enough to change the set
    // and cause a fit, whose bounds come from the one drawn line.
    EXPECT_EQ(state.lastTrackIds().size(), 2u);
    EXPECT_EQ(state.polylines().size(), 1u);
    ASSERT_TRUE(u.fit); // the set changed
    EXPECT_EQ(*u.fit, state.linesBounds());

    TrackMapState nothing;
    // The set goes from nothing to one identifier, yet without a single point there is nothing to
    // fit to.
    const auto n = nothing.update(std::vector{TrackLine{empty, ActivityType::hiking, {}, std::nullopt}}, false,
                                  std::nullopt, kColoring);
    EXPECT_FALSE(n.fit);
}
