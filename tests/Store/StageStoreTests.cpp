/*
 * Exercises how the stages of a route are stored, reloaded and saved together with the route's
 * waypoints and track. The fixture first stores one course, and the tests then write stages for it
 * and read them back through the repository or with direct SQL. Reading has two levels:
 * fetchStages returns the rows, while loadStages also uses the track and stored waypoints to
 * settle names and end indices. SQL triggers make chosen inserts fail, so the tests can compare
 * what is stored before and after a write that breaks off.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Track/RecordEncodingError.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using corvel::test::makePayload;

namespace {

// Gives each test a stored course plus builders for stages and tracks. The repository comes from
// StoreFixture, and the course's id ties stages, waypoints and track together.
class StageStoreTest : public ::testing::Test, public test::StoreFixture {
protected:
    void SetUp() override
    {
        route = makePayload();
        // Has to be set before createActivity, which stores the payload as it is at that moment.
        route.isCourse = true;
        repository.createActivity(route);
    }
    // Fills the optional fields too, so a round trip covers their columns, and tests reset the
    // ones they want absent. Each call makes new ids, so two stages from here share no stop
    // waypoint.
    Stage makeStage(std::int64_t order, std::string name)
    {
        Stage s;
        s.id = Uuid::random();
        s.activityId = route.id;
        s.order = order;
        s.name = std::move(name);
        // Not zero, so the round trip can tell a start index that was stored from one that was
        // not.
        s.startIndex = 3;
        s.endIndex = 9;
        s.notes = "refuge";
        s.stopWaypointId = Uuid::random();
        s.coverImageData = std::vector<std::uint8_t>{1, 2};
        s.endOffTrackLatitude = 45.5;
        s.endOffTrackLongitude = 6.5;
        s.endConnectorData = test::trackBlob(2, false);
        s.startConnectorData = test::trackBlob(3, false);
        // Three different dates, so a mix-up between columns would show. They lie in the past,
        // which lets a test see that an update moved updatedAt forward.
        s.plannedDate = dateFromSeconds(1.7e9);
        s.createdAt = dateFromSeconds(1.6e9);
        s.updatedAt = dateFromSeconds(1.65e9);
        return s;
    }
    // Builds a straight line north in which point i has latitude 45.0 + 0.01 * i, so point 2 is at
    // 45.02. No two points coincide, and a waypoint placed on a point belongs to one index.
    static Track line(int points)
    {
        Track t;
        for (int i = 0; i < points; ++i) {
            TrackPoint p;
            p.latitude = 45.0 + 0.01 * i;
            p.longitude = 6.0;
            t.push_back(p);
        }
        return t;
    }
    ActivityCreationPayload route;
};

} // namespace

TEST_F(StageStoreTest, StagesRoundTripInOrderWithTheirEndsButNotTheirStarts)
{
    auto second = makeStage(1, "Deuxième");
    auto first = makeStage(0, "Première");
    first.notes.reset();
    first.plannedDate.reset();
    first.endConnectorData.reset();
    // Handed over in reverse to show that reading sorts by the order field. One stage has empty
    // optionals and the other full ones, so both forms are covered.
    repository.replaceStages(route.id, {second, first});
    auto stages = repository.fetchStages(route.id);
    for (auto* s : {&first, &second})
        s->startIndex = 0; // the starts follow from the ends when loaded
    EXPECT_EQ(stages, (std::vector<Stage>{first, second}));
    EXPECT_EQ(count("SELECT count(*) FROM Stage WHERE endOffTrackLat = 45.5 AND endOffTrackLon = 6.5"), 2);
    // A route without stages gives an empty list, not an error.
    EXPECT_TRUE(repository.fetchStages(Uuid::random()).empty());
}

TEST_F(StageStoreTest, RowsWithoutIdentifiersAreSkippedAndMissingValuesTakeDefaults)
{
    // Taken before the rows are written: missing dates are filled with the current time, so they
    // cannot be earlier than this.
    const Date before = now();
    // Three rows: one with just its two ids, one without id, one without activityId. The second
    // belongs to the queried route and must still be skipped, because a stage cannot exist without
    // an id.
    exec("INSERT INTO Stage(id, activityId) VALUES ('11111111-2222-4333-8444-555555555555', '" +
         route.id.toString() + "'); INSERT INTO Stage(id, activityId) VALUES (NULL, '" + route.id.toString() +
         "'); INSERT INTO Stage(id) VALUES ('21111111-2222-4333-8444-555555555555')");
    auto stages = repository.fetchStages(route.id);
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_EQ(stages[0].order, 0);
    EXPECT_EQ(stages[0].name, "");
    EXPECT_EQ(stages[0].endIndex, 0);
    // At least, not greater than, because the clock may not have advanced between the two
    // readings.
    EXPECT_GE(stages[0].createdAt, before);
    EXPECT_GE(stages[0].updatedAt, before);
    // Deletes by activityId, so it also removes the row with no id that reading skips: three rows
    // minus two leaves one.
    repository.deleteStages(route.id);
    EXPECT_EQ(count("SELECT count(*) FROM Stage"), 1); // the row without activityId stays
}

TEST_F(StageStoreTest, ReplaceUpdateAndDelete)
{
    auto a = makeStage(0, "a");
    auto foreign = makeStage(1, "ailleurs");
    // No activity is stored under this id, so the test relies on stage rows being accepted without
    // one.
    const auto otherRoute = Uuid::random();
    foreign.activityId = otherRoute;
    // Each stage is stored under its own activityId, not under the route named in the call. That
    // argument decides whose old rows go, which is why the later replacement with an empty list
    // leaves the other route's stage in place.
    repository.replaceStages(route.id, {a, foreign});
    EXPECT_EQ(repository.fetchStages(otherRoute).size(), 1u);
    EXPECT_EQ(repository.fetchStages(route.id).size(), 1u);

    a.name = "renommée";
    repository.updateStage(a);
    auto stored = repository.fetchStages(route.id).at(0);
    EXPECT_EQ(stored.name, "renommée");
    // The update stamps its own time instead of storing the one in the stage, while createdAt
    // stays as it was.
    EXPECT_GT(stored.updatedAt, a.updatedAt);
    EXPECT_EQ(stored.createdAt, a.createdAt);
    repository.updateStage(makeStage(5, "absente")); // no row: nothing
    EXPECT_EQ(count("SELECT count(*) FROM Stage"), 2);

    repository.replaceStages(route.id, {});
    EXPECT_TRUE(repository.fetchStages(route.id).empty());
    EXPECT_EQ(repository.fetchStages(otherRoute).size(), 1u);
    repository.deleteStages(otherRoute);
    EXPECT_EQ(count("SELECT count(*) FROM Stage"), 0);
}

TEST_F(StageStoreTest, AFailedReplacementLeavesTheOldStages)
{
    auto kept = makeStage(0, "gardée");
    repository.replaceStages(route.id, {kept});
    // The trigger lets "neuve" in and rejects "refusée", so a replacement that is already partly
    // written has to be undone as a whole.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Stage WHEN NEW.name = 'refusée' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(repository.replaceStages(route.id, {makeStage(0, "neuve"), makeStage(1, "refusée")}), StoreError);
    auto stages = repository.fetchStages(route.id);
    ASSERT_EQ(stages.size(), 1u);
    // Comparing the id proves that the surviving row is the former stage and not the accepted
    // "neuve".
    EXPECT_EQ(stages[0].id, kept.id);
}

TEST_F(StageStoreTest, LoadedStagesAreNamedAfterTheirTrimmedStopWaypoints)
{
    const Track track = line(10);
    // Places the waypoint exactly on a track point, so its index along the track is known.
    auto w = [&](int index, std::optional<std::string> name, RouteWaypoint::Role role) {
        return RouteWaypoint{Uuid::random(), track[static_cast<std::size_t>(index)].latitude,
                             track[static_cast<std::size_t>(index)].longitude, std::move(name), role};
    };
    // The name is padded with a no-break space and a tab, and the next one holds an em space, so
    // trimming has to cover Unicode spaces and not just ASCII ones.
    const auto stopSpaces = w(2, "\u00A0 Refuge du Goûter\t", RouteWaypoint::Role::stageStop);
    const auto stopBlank = w(4, " \u2003 ", RouteWaypoint::Role::stageStop);
    const auto stopUnnamed = w(6, std::nullopt, RouteWaypoint::Role::stageStop);
    // The last waypoint, with the shaping role, counts as the arrival and can lend its name to
    // stages whose stop gives none.
    const auto arrival = w(9, "  Chamonix ", RouteWaypoint::Role::shaping);
    // Stored before loading, because loadStages is handed the track alone and takes the waypoints
    // from the store.
    repository.updateRouteWaypointsData(
        route.id, RouteWaypointCodec::encode(std::vector<RouteWaypoint>{stopSpaces, stopBlank, stopUnnamed, arrival}));

    auto s0 = makeStage(0, "s0");
    s0.stopWaypointId = stopSpaces.id;
    auto s1 = makeStage(1, "s1");
    s1.stopWaypointId = stopBlank.id;
    auto s2 = makeStage(2, "s2");
    s2.stopWaypointId = stopUnnamed.id;
    auto s3 = makeStage(3, "s3");
    s3.stopWaypointId.reset();
    repository.replaceStages(route.id, {s0, s1, s2, s3});

    // A stop with a usable name names its stage. A blank name keeps the stored one, while a stop
    // with no name, or no stop at all, takes the arrival's name.
    auto stages = repository.loadStages(route.id, track);
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(stages[0].name, "Refuge du Goûter");
    EXPECT_EQ(stages[1].name, "s1"); // only spaces: the stored name, not the arrival
    EXPECT_EQ(stages[2].name, "Chamonix");
    EXPECT_EQ(stages[3].name, "Chamonix");
    // Stored as 9 by makeStage but loaded as 2: the end index follows the stop's place on the
    // track.
    EXPECT_EQ(stages[0].endIndex, 2);
    // Nothing was written back.
    EXPECT_EQ(repository.fetchStages(route.id).at(0).name, "s0");

    repository.updateRouteWaypointsData(route.id, std::nullopt);
    auto plain = repository.loadStages(route.id, track);
    EXPECT_EQ(plain.at(0).name, "s0");
}

// A locked route's waypoints are its stops and points of interest: the last
// of them is no arrival, and names no stage but its own.
TEST_F(StageStoreTest, TheLastStopOrPointOfInterestIsNoArrival)
{
    const Track track = line(10);
    auto w = [&](int index, std::string name, RouteWaypoint::Role role) {
        return RouteWaypoint{Uuid::random(), track[static_cast<std::size_t>(index)].latitude,
                             track[static_cast<std::size_t>(index)].longitude, std::move(name), role};
    };
    // Runs the same stages against two endings of the waypoint list, a stage stop and a point of
    // interest. Neither may be taken for an arrival.
    for (const auto lastRole : {RouteWaypoint::Role::stageStop, RouteWaypoint::Role::poi}) {
        const auto stop1 = w(3, "Étape 1", RouteWaypoint::Role::stageStop);
        const auto stop2 = w(6, "Étape 2", RouteWaypoint::Role::stageStop);
        auto waypoints = std::vector<RouteWaypoint>{stop1, stop2};
        if (lastRole == RouteWaypoint::Role::poi)
            waypoints.push_back(w(8, "Fontaine", RouteWaypoint::Role::poi));
        repository.updateRouteWaypointsData(route.id, RouteWaypointCodec::encode(waypoints));
        auto s0 = makeStage(0, "Étape 1");
        s0.stopWaypointId = stop1.id;
        auto s1 = makeStage(1, "Étape 2");
        s1.stopWaypointId = stop2.id;
        auto s2 = makeStage(2, "Étape 3");
        // The last stage has no stop of its own, so it would load as "Étape 2" or "Fontaine" if
        // the last waypoint counted as the arrival.
        s2.stopWaypointId.reset();
        repository.replaceStages(route.id, {s0, s1, s2});
        const auto stages = repository.loadStages(route.id, track);
        ASSERT_EQ(stages.size(), 3u);
        EXPECT_EQ(stages[0].name, "Étape 1");
        EXPECT_EQ(stages[1].name, "Étape 2");
        EXPECT_EQ(stages[2].name, "Étape 3");
    }
}

TEST_F(StageStoreTest, SavingStagesWritesTheWaypointsAndTheRowsTogether)
{
    const Track track = line(10);
    // The two stages meet at point 4 and the second ends at point 9, the last of the ten. Neither
    // has a stop yet, so saving must create the one between them.
    auto s0 = makeStage(0, "Jour 1");
    s0.stopWaypointId.reset();
    s0.startIndex = 0;
    s0.endIndex = 4;
    auto s1 = makeStage(1, "Jour 2");
    s1.stopWaypointId.reset();
    s1.startIndex = 4;
    s1.endIndex = 9;

    // No waypoints given, none stored: works from the empty list.
    auto saved = repository.saveStages(route.id, {s0, s1}, track, std::nullopt);
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_TRUE(saved[0].stopWaypointId);
    auto stored = RouteWaypointCodec::decode(repository.fetchRouteWaypointsData(route.id).value());
    // Two stages need one stop, at the end of the first. The last stage ends with the track and
    // gets none.
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, *saved[0].stopWaypointId);
    EXPECT_EQ(stored[0].role, RouteWaypoint::Role::stageStop);
    EXPECT_EQ(repository.fetchStages(route.id).size(), 2u);

    // A failing stage write keeps the stored waypoints too.
    const auto before = repository.fetchRouteWaypointsData(route.id);
    // Rejects every new stage row, so anything the save did to the waypoints must be taken back
    // with it.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Stage BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(repository.saveStages(route.id, {s0, makeStage(1, "x"), s1}, track, std::vector<RouteWaypoint>{}),
                 StoreError);
    EXPECT_EQ(repository.fetchRouteWaypointsData(route.id), before);
    EXPECT_EQ(repository.fetchStages(route.id).size(), 2u);
    // Dropped before the next saves, which must fail or succeed for their own reasons.
    exec("DROP TRIGGER refuse");

    // A waypoint that cannot be encoded refuses the save instead of clearing
    // the stored waypoints.
    auto broken = RouteWaypoint{Uuid::random(), std::nan(""), 6.0, "?", RouteWaypoint::Role::poi};
    EXPECT_THROW(repository.saveStages(route.id, {s0, s1}, track, std::vector<RouteWaypoint>{broken}),
                 RecordEncodingError);
    EXPECT_EQ(repository.fetchRouteWaypointsData(route.id), before);

    // One stage: no stop waypoint, so the stored waypoints are cleared.
    repository.saveStages(route.id, {s0}, track, std::vector<RouteWaypoint>{});
    EXPECT_EQ(repository.fetchRouteWaypointsData(route.id), std::nullopt);
}

TEST_F(StageStoreTest, TheStagedRouteFlag)
{
    // The row's update time is compared with second 1000 below, so it has to be made old before
    // the flag is changed.
    ageRow(route.id);
    repository.updateIsStagedRoute(route.id, true);
    EXPECT_TRUE(repository.fetchSummaries().at(0).isStagedRoute);
    EXPECT_GT(*updatedAt(route.id), dateFromSeconds(1000));
    // An id with no activity is accepted and must not throw.
    repository.updateIsStagedRoute(Uuid::random(), true);
}

TEST_F(StageStoreTest, AnEditedRouteIsSavedWholeOrNotAtAll)
{
    const Track track = line(5);
    const auto trackData = TrackPointCodec::encode(track);
    // These latitudes are points 0, 2 and 4 of the five-point line, so the stop falls inside the
    // track and the shaping points on its ends.
    const std::vector<RouteWaypoint> waypoints = {
        {Uuid::random(), 45.0, 6.0, "Départ", RouteWaypoint::Role::shaping},
        {Uuid::random(), 45.02, 6.0, "Refuge", RouteWaypoint::Role::stageStop},
        {Uuid::random(), 45.04, 6.0, "Col", RouteWaypoint::Role::shaping},
    };
    const auto waypointsData = RouteWaypointCodec::encode(waypoints).value();

    // Takes track and waypoints both decoded and encoded, and each pair must describe the same
    // data. The call also refreshes the stored distance and derives the stages.
    repository.saveEditedRoute(route.id, track, trackData, waypoints, waypointsData);
    EXPECT_EQ(repository.fetchTrackData(route.id), trackData);
    EXPECT_EQ(repository.fetchSummaries().at(0).distance, ActivityStats::fromPoints(track).distance);
    EXPECT_EQ(repository.fetchRouteWaypointsData(route.id), waypointsData);
    // The stop inside the track ends the first of two stages.
    const auto stages = repository.fetchStages(route.id);
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_EQ(stages[0].stopWaypointId, waypoints[1].id);

    // A failing stage write leaves the track and the waypoints as they were:
    // no reader ever finds the new track beside the former waypoints.
    const Track longer = line(7);
    // Drops the stop and ends at 45.06, point 6 of the longer line. The save must still insert a
    // stage row for the trigger to fire, so even a route without stops gets one.
    const std::vector<RouteWaypoint> more = {waypoints[0], waypoints[2],
                                             {Uuid::random(), 45.06, 6.0, "Lac", RouteWaypoint::Role::shaping}};
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Stage BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(repository.saveEditedRoute(route.id, longer, TrackPointCodec::encode(longer), more,
                                            RouteWaypointCodec::encode(more).value()),
                 StoreError);
    EXPECT_EQ(repository.fetchTrackData(route.id), trackData);
    EXPECT_EQ(repository.fetchRouteWaypointsData(route.id), waypointsData);
    EXPECT_EQ(repository.fetchStages(route.id).size(), 2u);
}

// The caller passes the waypoint bytes its track was computed from, and the write goes through if
// the stored bytes are still the same. A slow computation thus cannot overwrite the track of a
// route edited meanwhile.
TEST_F(StageStoreTest, ATrackDerivedFromWaypointsLandsOnlyOverThoseWaypoints)
{
    const std::vector<std::uint8_t> routed = {'[', '1', ']'};
    const std::vector<std::uint8_t> edited = {'[', '2', ']'};
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> stored;
        bool written;
    };
    const std::vector<Case> cases = {
        {"the waypoints it was routed from", routed, true},
        {"waypoints saved since", edited, false},
        {"no waypoints", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        repository.updateRouteWaypointsData(route.id, c.stored);
        const auto before = repository.fetchTrackData(route.id);
        // The position in the table gives 4, 5 and 6 points, so each track differs from the one
        // already stored and an unwanted write would be noticed. The subtraction needs c to be a
        // reference into cases, not a copy.
        const Track enriched = line(4 + static_cast<int>(&c - cases.data()));
        const auto data = TrackPointCodec::encode(enriched);
        EXPECT_EQ(repository.updateTrackOfWaypoints(route.id, data, ActivityStats::fromPoints(enriched), routed),
                  c.written);
        EXPECT_EQ(repository.fetchTrackData(route.id), c.written ? std::optional(data) : before);
        EXPECT_EQ(repository.fetchRouteWaypointsData(route.id), c.stored);
    }
}
