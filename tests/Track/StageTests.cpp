/*
 * Checks how the stages of a route stay in step with its track and its stop waypoints. Stages hold
 * index ranges into the track, and a stop's id links a stage to the waypoint that ends it. Three
 * operations are covered: rebuilding stages from the stops, reconciling stored stages with the
 * stops, and writing the stops anew from the stages. The last tests chain them, because a route
 * that is saved and read back must keep its boundaries. Most tests use a straight ten-point track,
 * where indices 0 to 9 can be read off directly.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPointCodec.h"

using namespace corvel;
using Role = RouteWaypoint::Role;

namespace {

// The parse result is dereferenced unchecked, so this text must stay a well-formed UUID.
const Uuid routeId = *Uuid::parse("11111111-2222-4333-8444-555555555555");

// Ten points northwards, about 1.1 km apart.
Track straightTrack(std::size_t count = 10)
{
    Track track;
    for (std::size_t i = 0; i < count; ++i)
        track.push_back(TrackPoint{45.0 + 0.01 * static_cast<double>(i), 6.0, {}, {}, {}, {}, {}});
    return track;
}

// The offset of 0.0001 degrees is a hundredth of the spacing between points, so the stop still
// snaps to the given index.
RouteWaypoint stopAt(const Track& track, std::size_t index, Uuid id = Uuid::random(),
                     std::optional<std::string> name = std::nullopt)
{
    // Slightly off the track, as a clicked point would be.
    return RouteWaypoint{id, track[index].latitude + 0.0001, track[index].longitude + 0.0001, std::move(name),
                         Role::stageStop};
}

// Fills the fields a user could have set (notes, cover image, planned date) with recognisable
// values, so that a test can tell a taken-over stage from a fresh one. The order is 0 for every
// stage made here, and created serves as both creation and update time.
Stage stage(std::string name, std::int64_t start, std::int64_t end, std::optional<Uuid> stop, Date created)
{
    return Stage(Uuid::random(), routeId, 0, std::move(name), "notes", start, end, stop,
                 std::vector<std::uint8_t>{9}, 45.5, 6.5, std::nullopt, std::nullopt, dateFromSeconds(1.8e9),
                 created, created);
}

// Reduces stages to their index pairs, so that a failed comparison shows all boundaries at once.
std::vector<std::pair<std::int64_t, std::int64_t>> ranges(const std::vector<Stage>& stages)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    for (const auto& s : stages)
        result.emplace_back(s.startIndex, s.endIndex);
    return result;
}

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

} // namespace

TEST(Stage, InitOrdersTheIndicesAndEqualityTakesEveryField)
{
    // The indices are passed the wrong way round on purpose: 120 and 40 must be stored as 40 and
    // 120.
    const Stage s = stage("Jour 1", 120, 40, std::nullopt, dateFromSeconds(1));
    EXPECT_EQ(s.startIndex, 40);
    EXPECT_EQ(s.endIndex, 120);
    Stage t = s;
    EXPECT_EQ(s, t);
    // Equal stages must hash alike, or unordered containers would hold the same stage twice.
    EXPECT_EQ(std::hash<Stage>{}(s), std::hash<Stage>{}(t));
    t.updatedAt = dateFromSeconds(2);
    EXPECT_NE(s, t);
}

TEST(Stage, TrackSliceClampsStoredIndices)
{
    const Track track = straightTrack(100);
    struct Case {
        std::int64_t start, end;
        std::size_t first, count;
    };
    // Both ends are inclusive, so 10 to 20 gives 11 points. The huge values fit in 64 bits but
    // leave little headroom, so limiting has to come before any arithmetic on them. A range wholly
    // outside the track shrinks to the one point nearest to it, first or last.
    const Case cases[] = {
        {-5, 1000, 0, 100}, {10, 20, 10, 11}, {99, 99, 99, 1}, {-9000000000000000000, -1, 0, 1},
        {9000000000000000000, 9000000000000000000, 99, 1},
    };
    for (const auto& c : cases) {
        Stage s;
        s.startIndex = c.start;
        s.endIndex = c.end;
        const Track slice = s.trackSlice(track);
        ASSERT_EQ(slice.size(), c.count) << c.start << " " << c.end;
        EXPECT_EQ(slice.front(), track[c.first]);
    }
    // A stored range whose start lies past its end (not through init).
    Stage reversed;
    // Assigned field by field because the constructor would swap the two. The start 150 is limited
    // to 99 and the end may not lie before it, which leaves one point.
    reversed.startIndex = 150;
    reversed.endIndex = 10;
    EXPECT_EQ(reversed.trackSlice(track), (Track{track[99]}));
    EXPECT_TRUE(reversed.trackSlice(Track{}).empty());
}

TEST(Stage, StatsAreThoseOfTheSlice)
{
    const Track track = straightTrack(10);
    Stage s;
    s.startIndex = 2;
    s.endIndex = 5;
    // The iterator end is exclusive, so begin + 6 matches the inclusive end index 5: four points,
    // 2 to 5.
    EXPECT_EQ(s.stats(track, {}, {}), ActivityStats::fromPoints(Track(track.begin() + 2, track.begin() + 6)));
}

TEST(Stage, ConnectorsDecodeOrReadAsNone)
{
    const Track connector = straightTrack(3);
    Stage s;
    EXPECT_TRUE(s.endConnectorPoints().empty());
    s.endConnectorData = TrackPointCodec::encode(connector);
    // Five arbitrary bytes stand for a damaged connector; reading it must give no points rather
    // than an exception.
    s.startConnectorData = std::vector<std::uint8_t>{1, 2, 3, 4, 5};
    EXPECT_EQ(s.endConnectorPoints(), connector);
    EXPECT_TRUE(s.startConnectorPoints().empty());
}

TEST(Stage, RebuildTakesOverStagesByTheirStops)
{
    const Track track = straightTrack();
    const Date created = dateFromSeconds(1.6e9);
    const Date now = dateFromSeconds(1.7e9);
    const Uuid stop3 = Uuid::random(), stop6 = Uuid::random(), stopGone = Uuid::random(), stopNew = Uuid::random();
    // The stored ranges deliberately differ from where the stops now lie: "Un" ends at 2 while its
    // stop is at 3. This shows that a rebuild takes positions from the waypoints and uses the
    // stored stages only for identity and user data.
    const std::vector<Stage> current{stage("Un", 0, 2, stop3, created), stage("Deux", 2, 4, stopGone, created),
                                     stage("Trois", 4, 6, stop6, created), stage("Fin", 6, 9, std::nullopt, created)};
    // Stop 6 now lies before a new stop at 8; stop 3 is unchanged; the stop of "Deux" no longer exists.
    const std::vector<RouteWaypoint> waypoints{stopAt(track, 8, stopNew), stopAt(track, 3, stop3),
                                               stopAt(track, 6, stop6)};
    const auto rebuilt = Stage::rebuildForTrack(routeId, waypoints, track, current, now);

    ASSERT_EQ(rebuilt.size(), 4u);
    // The waypoints come in as 8, 3, 6 and are put in track order first. Three stops make four
    // stages, the last one running to the final point.
    EXPECT_EQ(ranges(rebuilt), (Ranges{{0, 3}, {3, 6}, {6, 8}, {8, 9}}));
    EXPECT_EQ(rebuilt[0].id, current[0].id);
    // "Trois" moves up to second place because its stop is matched by id, not by position in the
    // list; "Deux" is dropped, as its stop is gone.
    EXPECT_EQ(rebuilt[1].id, current[2].id);
    EXPECT_EQ(rebuilt[2].name, ""); // the new stop's stage
    EXPECT_EQ(rebuilt[2].notes, std::nullopt);
    // The tail has no stop to match, so it takes over the stored stage that has none either.
    EXPECT_EQ(rebuilt[3].id, current[3].id);
    for (std::size_t k = 0; k < rebuilt.size(); ++k) {
        EXPECT_EQ(rebuilt[k].order, static_cast<std::int64_t>(k));
        EXPECT_EQ(rebuilt[k].activityId, routeId);
        EXPECT_EQ(rebuilt[k].updatedAt, now);
    }
    EXPECT_EQ(rebuilt[0].stopWaypointId, stop3);
    EXPECT_EQ(rebuilt[2].stopWaypointId, stopNew);
    EXPECT_EQ(rebuilt[3].stopWaypointId, std::nullopt);
    // Taken-over stages keep what the user gave them, and when they were created.
    EXPECT_EQ(rebuilt[1].name, "Trois");
    EXPECT_EQ(rebuilt[1].coverImageData, current[2].coverImageData);
    EXPECT_EQ(rebuilt[1].plannedDate, current[2].plannedDate);
    EXPECT_EQ(rebuilt[1].createdAt, created);
    // Only the fresh stage gets the current time as its creation time.
    EXPECT_EQ(rebuilt[2].createdAt, now);
}

TEST(Stage, RebuildEdgeCases)
{
    const Track track = straightTrack();
    const Date now = dateFromSeconds(1.7e9);
    const std::vector<Stage> current{stage("Un", 0, 4, Uuid::random(), now)};

    // One point cannot be divided into stages, so the stored ones come back untouched, including
    // their update times.
    EXPECT_EQ(Stage::rebuildForTrack(routeId, {}, Track{track[0]}, current, now), current);

    // Without stops the whole track is one stage, created fresh since none was stored.
    const auto single = Stage::rebuildForTrack(routeId, {}, track, {}, now);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(ranges(single), (Ranges{{0, 9}}));
    EXPECT_EQ(single[0].name, "");
    EXPECT_EQ(single[0].createdAt, now);

    // Two stops on the same point, and stops on the first and last points (which end nothing).
    const std::vector<RouteWaypoint> waypoints{stopAt(track, 4), stopAt(track, 0), stopAt(track, 4),
                                               stopAt(track, 9)};
    // Four stops give only three stages, because those at 0 and 9 are left out. The second stop at
    // point 4 would end its stage where it begins, so that end is moved on to 5.
    EXPECT_EQ(ranges(Stage::rebuildForTrack(routeId, waypoints, track, {}, now)),
              (Ranges{{0, 4}, {4, 5}, {4, 9}}));
}

// A stored stage can be claimed in two ways, by its stop or as the tail, and a duplicated stop id
// could claim it twice. Identities must stay unique, so the first claim wins and later ones get a
// fresh stage.
TEST(Stage, RebuildNeverGivesTwoStagesOneIdentity)
{
    const Track track = straightTrack();
    const Date now = dateFromSeconds(1.7e9);
    const Uuid stop = Uuid::random();
    // Every stored stage names a stop, so the last one is also the tail.
    const std::vector<Stage> current{stage("Un", 0, 4, Uuid::random(), now), stage("Deux", 4, 9, stop, now)};
    // Both waypoints carry the same id, so "Deux" could be claimed at 5, at 7 and again as the
    // tail.
    const std::vector<RouteWaypoint> waypoints{stopAt(track, 5, stop), stopAt(track, 7, stop)};
    const auto rebuilt = Stage::rebuildForTrack(routeId, waypoints, track, current, now);
    ASSERT_EQ(rebuilt.size(), 3u);
    // The stop at 5 comes first along the track and takes "Deux"; the other two stages get new
    // ids.
    EXPECT_EQ(rebuilt[0].id, current[1].id);
    EXPECT_NE(rebuilt[1].id, current[1].id);
    EXPECT_NE(rebuilt[2].id, current[1].id);
    EXPECT_NE(rebuilt[1].id, rebuilt[2].id);
}

TEST(Stage, ReconcileFollowsTheStopsAndKeepsEndsOfMissingOnes)
{
    const Track track = straightTrack();
    const Uuid stopA = Uuid::random(), stopMissing = Uuid::random();
    const Date created = dateFromSeconds(5);
    // Stored stages come with end 0 unless a stop places them.
    std::vector<Stage> stored{stage("A", 0, 2, stopA, created), stage("B", 0, 0, stopMissing, created),
                              stage("C", 0, 7, std::nullopt, created), stage("D", 0, 0, stopA, created)};
    const std::vector<RouteWaypoint> waypoints{stopAt(track, 5, stopA)};
    const auto reconciled = Stage::reconcile(stored, waypoints, track);
    // Each start is the previous end. A's stop overrides the stored end 2 with 5. B has neither a
    // stop to find nor a usable end, so it gets the minimum of one step, 5 to 6. C has no stop and
    // keeps its stored 7. D is last and runs to the final point, although it names the stop of A.
    EXPECT_EQ(ranges(reconciled), (Ranges{{0, 5}, {5, 6}, {6, 7}, {7, 9}}));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Copies the stored stage and changes only the range, so the comparison catches any other
        // field that was altered.
        Stage expected = stored[i];
        expected.startIndex = reconciled[i].startIndex;
        expected.endIndex = reconciled[i].endIndex;
        EXPECT_EQ(reconciled[i], expected); // nothing else changes
    }

    // Stored ends beyond the track or below zero are limited.
    stored = {stage("A", 0, 500, std::nullopt, created), stage("B", 0, 0, std::nullopt, created)};
    // Written to the field because the constructor would order the pair and make -40 the start.
    stored[1].endIndex = -40;
    // 500 is limited to 9, which leaves the last stage no room: it becomes 9 to 9 instead of
    // running past the track.
    EXPECT_EQ(ranges(Stage::reconcile(stored, {}, track)), (Ranges{{0, 9}, {9, 9}}));
    EXPECT_EQ(Stage::reconcile(stored, {}, Track{track[0]}), stored);
}

TEST(Stage, SyncWritesOneStopPerStageEnd)
{
    const Track track = straightTrack();
    const Uuid oldStop = Uuid::random(), orphan = Uuid::random();
    const Date created = dateFromSeconds(5);
    // Covers three situations at once: a stage without a stop, one with an existing stop and a
    // blank name, and a last stage that names a stop although the end of the route needs none.
    std::vector<Stage> stages{stage("  Refuge\t", 0, 3, std::nullopt, created), stage(" \t", 3, 6, oldStop, created),
                              stage("Fin", 6, 9, Uuid::random(), created)};
    stages[1].endIndex = 600; // clamped to the last point
    const RouteWaypoint shaping{Uuid::random(), track[7].latitude, 6.0, std::nullopt, Role::shaping};
    const RouteWaypoint poi{Uuid::random(), track[1].latitude, 6.0, "Lac", Role::poi};
    const std::vector<RouteWaypoint> waypoints{shaping, stopAt(track, 2, orphan, "Oublié"),
                                               stopAt(track, 6, oldStop, "Cabane"), poi};

    const auto [newWaypoints, newStages] = Stage::syncStopWaypoints(stages, waypoints, track);
    // Two stops come in and two go out, but not the same two: the orphan at point 2 belongs to no
    // stage and goes, the old one is kept, and "Refuge" gets a new one. With the shaping point and
    // the place of interest that makes four, sorted by position: 1, 3, 7, 9.
    ASSERT_EQ(newWaypoints.size(), 4u);
    EXPECT_EQ(newWaypoints[0], poi);
    EXPECT_EQ(newWaypoints[1].role, Role::stageStop);
    // The stop takes the stage's name without the surrounding blanks.
    EXPECT_EQ(newWaypoints[1].name, "Refuge");
    EXPECT_EQ(newWaypoints[1].latitude, track[3].latitude);
    // The new stop's id is written back to the stage; without this link a later rebuild could not
    // find the stage again.
    EXPECT_EQ(newWaypoints[1].id, newStages[0].stopWaypointId);
    EXPECT_EQ(newWaypoints[2], shaping);
    // The stop keeps its id but moves from point 6 to 9, where the stage now ends. The stage's
    // name is only blanks, so the stop's own name "Cabane" stays.
    EXPECT_EQ(newWaypoints[3], (RouteWaypoint{oldStop, track[9].latitude, 6.0, "Cabane", Role::stageStop}));
    EXPECT_EQ(newStages[1].stopWaypointId, oldStop);
    // The last stage's link is cleared, which marks it as the tail for the next rebuild.
    EXPECT_EQ(newStages[2].stopWaypointId, std::nullopt);
    // The end 600 is limited only when placing the stop; the stage itself keeps it.
    EXPECT_EQ(ranges(newStages), ranges(stages));

    // No stages: every stop goes, the rest comes back ordered along the track.
    const auto bare = Stage::syncStopWaypoints({}, waypoints, track);
    EXPECT_EQ(bare.waypoints, (std::vector<RouteWaypoint>{poi, shaping}));
    // Fewer than 2 points: unchanged.
    const auto same = Stage::syncStopWaypoints(stages, waypoints, Track{track[0]});
    EXPECT_EQ(same.waypoints, waypoints);
    EXPECT_EQ(same.stages, stages);
}

// Runs the whole cycle: sync creates stops at 4 and 7, rebuild finds the same stages through those
// ids, and reconcile restores the ranges from the stops alone. A change to how one step places or
// matches stops must suit the other two.
TEST(Stage, SyncThenRebuildThenReconcileAgree)
{
    const Track track = straightTrack();
    const Date created = dateFromSeconds(5);
    std::vector<Stage> stages{stage("A", 0, 4, std::nullopt, created), stage("B", 4, 7, std::nullopt, created),
                              stage("C", 7, 9, std::nullopt, created)};
    const auto synced = Stage::syncStopWaypoints(stages, {}, track);
    const auto rebuilt = Stage::rebuildForTrack(routeId, synced.waypoints, track, synced.stages, created);
    EXPECT_EQ(ranges(rebuilt), (Ranges{{0, 4}, {4, 7}, {7, 9}}));
    for (std::size_t i = 0; i < rebuilt.size(); ++i) {
        EXPECT_EQ(rebuilt[i].id, stages[i].id);
        EXPECT_EQ(rebuilt[i].stopWaypointId, synced.stages[i].stopWaypointId);
    }
    std::vector<Stage> loaded = rebuilt;
    // Wipes the stored ranges, so that the boundaries can come only from the stop positions.
    for (auto& s : loaded)
        s.startIndex = s.endIndex = 0;
    EXPECT_EQ(ranges(Stage::reconcile(loaded, synced.waypoints, track)), ranges(rebuilt));
}

namespace {

// A track through places given in thousandths of a degree from 45° N 6° E;
// a place listed twice gives two points with the same coordinates, as a
// route drawn twice along one road does.
Track placesTrack(const std::vector<std::pair<int, int>>& places)
{
    Track track;
    for (const auto& [north, east] : places)
        track.push_back(TrackPoint{45.0 + 0.001 * north, 6.0 + 0.001 * east, {}, {}, {}, {}, {}});
    return track;
}

// Turns back at index 5, so a place passed at index k is passed again at 10 - k; index 3 and index
// 7 share their coordinates.
const std::vector<std::pair<int, int>> outAndBack{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                                                  {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}};
// The crossing is passed at indices 0, 4 and 8, so the start and the end of the track lie on it as
// well.
const std::vector<std::pair<int, int>> figureEight{{0, 0},  {1, 1},   {2, 0},  {1, -1}, {0, 0},
                                                   {-1, 1}, {-2, 0}, {-1, -1}, {0, 0}};
const std::vector<std::pair<int, int>> straight{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0},
                                                {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};

// One route with its stops and stored ends. A stop holds coordinates only, so on a track that
// repeats a place stopOn does not reveal which pass was meant; the stored end can.
struct ReconcileCase {
    const char* name;
    std::vector<std::pair<int, int>> places;
    std::vector<std::size_t> stopOn;       ///< the track point whose coordinates each stop has
    std::vector<std::int64_t> storedEnds;  ///< each stopped stage's end as read (0: a row without one)
    Ranges expected;
};

} // namespace

// A stored end is used if it lies on its stop and not before the previous boundary; otherwise the
// search goes forward from that boundary. For the stops on 2 and 7, the stored end 7 picks the way
// back, while without it the first match after 2 is 3. In the figure eight without ends, the
// crossing is already met at point 0, so the first stage is stretched to 1.
TEST(Stage, ReconcileMatchesTheStopsInOrderAlongTheTrack)
{
    const std::vector<ReconcileCase> cases{
        {"out and back, cut on the way back", outAndBack, {2, 7}, {2, 7}, {{0, 2}, {2, 7}, {7, 10}}},
        {"out and back without stored ends: the next pass after the previous stop", outAndBack, {4, 8}, {0, 0},
         {{0, 4}, {4, 8}, {8, 10}}},
        {"out and back without stored ends, an earlier pass is only as near", outAndBack, {2, 7}, {0, 0},
         {{0, 2}, {2, 3}, {3, 10}}},
        {"figure eight, cut at the crossing's second pass", figureEight, {4, 6}, {4, 6}, {{0, 4}, {4, 6}, {6, 8}}},
        {"figure eight, cut at the crossing's third pass", figureEight, {2, 8}, {2, 8}, {{0, 2}, {2, 8}, {8, 8}}},
        {"figure eight without stored ends", figureEight, {4, 6}, {0, 0}, {{0, 1}, {1, 6}, {6, 8}}},
        {"two stops at the same place", straight, {4, 4}, {0, 0}, {{0, 4}, {4, 5}, {5, 9}}},
        {"two stops at the same place with their ends", straight, {4, 4}, {4, 5}, {{0, 4}, {4, 5}, {5, 9}}},
        {"a stored end that no longer lies on its stop", straight, {6}, {2}, {{0, 6}, {6, 9}}},
        {"a stored end before the previous stop", outAndBack, {7, 8}, {7, 2}, {{0, 7}, {7, 8}, {8, 10}}},
    };
    const Date created = dateFromSeconds(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Track track = placesTrack(c.places);
        std::vector<RouteWaypoint> waypoints;
        std::vector<Stage> stored;
        for (std::size_t k = 0; k < c.stopOn.size(); ++k) {
            const TrackPoint& p = track[c.stopOn[k]];
            // The stop sits exactly on the point, without the offset of stopAt, so that two passes
            // over one place are equally near.
            waypoints.push_back({Uuid::random(), p.latitude, p.longitude, std::nullopt, Role::stageStop});
            stored.push_back(stage("", 0, c.storedEnds[k], waypoints.back().id, created));
        }
        // The tail comes last, without stop or stored end, and is expected to reach the final
        // point in every case.
        stored.push_back(stage("", 0, 0, std::nullopt, created));

        const auto reconciled = Stage::reconcile(stored, waypoints, track);
        EXPECT_EQ(ranges(reconciled), c.expected);

        // Saved and read back (the stops rewritten at the ends, the ends
        // kept), the boundaries stay where they are.
        const auto saved = Stage::syncStopWaypoints(reconciled, waypoints, track);
        // Sync has moved each stop to the end of its stage. With two stops at point 4, the second
        // now lies on point 5, so its stored end 5 matches it and the ranges repeat.
        EXPECT_EQ(ranges(Stage::reconcile(saved.stages, saved.waypoints, track)), c.expected);
    }
}
