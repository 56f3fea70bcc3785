// The stage lookups of a clicked waypoint and the snapping of coordinates to a track.
#include <gtest/gtest.h>

#include <random>

#include "CorvelCore/Track/StageLookups.h"

using namespace corvel;
using Role = RouteWaypoint::Role;

namespace {

RouteWaypoint wp(double lat, Role role = Role::shaping)
{
    return RouteWaypoint{Uuid::random(), lat, 6.0, std::nullopt, role};
}

Stage stageEndingAt(std::optional<Uuid> stop, std::int64_t order)
{
    Stage s;
    s.id = Uuid::random();
    s.order = order;
    s.stopWaypointId = stop;
    return s;
}

TrackPoint lookupPoint(double lat, double lon) { return TrackPoint{lat, lon, {}, {}, {}, {}, {}}; }

} // namespace

TEST(StageLookups, TheStageThatAWaypointEnds)
{
    // A, B (stop of S1), C (shaping), D (arrival).
    const std::vector<RouteWaypoint> w{wp(45.0), wp(45.1, Role::stageStop), wp(45.2), wp(45.3)};
    const Stage s1 = stageEndingAt(w[1].id, 0);
    const Stage s2 = stageEndingAt(std::nullopt, 1);
    const std::vector<Stage> stages{s1, s2};
    EXPECT_EQ(StageLookups::stageEndedBy(stages, w, w[1].id), s1.id);
    EXPECT_EQ(StageLookups::stageEndedBy(stages, w, w[3].id), s2.id);
    EXPECT_EQ(StageLookups::stageEndedBy(stages, w, w[2].id), std::nullopt);
    EXPECT_EQ(StageLookups::stageEndedBy(stages, w, w[0].id), std::nullopt);
    EXPECT_EQ(StageLookups::stageEndedBy({}, w, w[3].id), std::nullopt);

    // Every stage has a stop: the arrival ends the one of highest order, the first of equals.
    const Stage a = stageEndingAt(w[1].id, 0);
    const Stage b = stageEndingAt(Uuid::random(), 4);
    const Stage c = stageEndingAt(Uuid::random(), 4);
    const std::vector<Stage> stopped{a, b, c};
    EXPECT_EQ(StageLookups::stageEndedBy(stopped, w, w[3].id), b.id);
    EXPECT_EQ(StageLookups::arrivalStage(stopped)->id, b.id);
    EXPECT_EQ(StageLookups::arrivalStage({}), nullptr);
}

TEST(StageLookups, TheStageThatHoldsAWaypoint)
{
    // A, B, C (stop of S1), D, E (stop of S2), F (arrival, S3 without stop).
    std::vector<RouteWaypoint> w;
    for (int i = 0; i < 6; ++i)
        w.push_back(wp(45.0 + 0.1 * i, (i == 2 || i == 4) ? Role::stageStop : Role::shaping));
    // Stored out of route order: the end positions decide.
    const Stage s2 = stageEndingAt(w[4].id, 1);
    const Stage s1 = stageEndingAt(w[2].id, 0);
    const Stage s3 = stageEndingAt(std::nullopt, 2);
    const std::vector<Stage> stages{s2, s3, s1};

    struct Case {
        std::size_t waypoint;
        Uuid expected;
    };
    const std::vector<Case> cases{
        {0, s1.id}, {1, s1.id}, {2, s1.id}, // exactly at the stop: that stage
        {3, s2.id}, {4, s2.id},
        {5, s3.id},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StageLookups::stageContainingWaypoint(stages, w, w[c.waypoint].id), c.expected) << c.waypoint;

    // A stop that is not among the waypoints counts as the last waypoint;
    // equal ends keep the stages' order, and a waypoint past every end takes the last.
    const Stage lost = stageEndingAt(Uuid::random(), 0);
    const Stage early = stageEndingAt(w[1].id, 1);
    const std::vector<Stage> odd{lost, early};
    EXPECT_EQ(StageLookups::stageContainingWaypoint(odd, w, w[5].id), lost.id);
    EXPECT_EQ(StageLookups::stageContainingWaypoint(odd, w, w[3].id), lost.id);
    EXPECT_EQ(StageLookups::stageContainingWaypoint(odd, w, w[0].id), early.id);
    const std::vector<Stage> onlyEarly{early};
    EXPECT_EQ(StageLookups::stageContainingWaypoint(onlyEarly, w, w[4].id), early.id);

    EXPECT_EQ(StageLookups::stageContainingWaypoint(stages, w, Uuid::random()), std::nullopt);
    EXPECT_EQ(StageLookups::stageContainingWaypoint({}, w, w[0].id), std::nullopt);
}

TEST(StageLookups, SnappingGivesATrackPoint)
{
    EXPECT_EQ(StageLookups::snappedCoordinate({}, 45.1234, 6.5), (Coordinate{45.1234, 6.5}));
    const Track track{lookupPoint(45.0, 6.0), lookupPoint(45.01, 6.0), lookupPoint(45.02, 6.01)};
    EXPECT_EQ(StageLookups::snappedCoordinate(track, 45.011, 6.002), (Coordinate{45.01, 6.0}));
    EXPECT_EQ(StageLookups::snappedCoordinate(track, 46.0, 7.0), (Coordinate{45.02, 6.01}));
}

TEST(StageLookups, TheSnapperAnswersAsThePlainScan)
{
    // A winding track that passes twice over the same places (ties go to the
    // lower index) with points a few centimetres apart.
    Track track;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-0.0005, 0.0005);
    for (int i = 0; i < 3000; ++i)
        track.push_back(lookupPoint(45.0 + 0.0004 * (i % 400) + jitter(random), 6.0 + 0.001 * (i / 400) + jitter(random)));
    for (int i = 0; i < 300; ++i)
        track.push_back(track[static_cast<std::size_t>(i) * 7]);
    track.push_back(lookupPoint(track[10].latitude + 1e-9, track[10].longitude));
    auto shared = std::make_shared<const Track>(track);
    StageLookups::TrackSnapper snapper(shared);

    std::uniform_real_distribution<double> lat(44.95, 45.2);
    std::uniform_real_distribution<double> lon(5.95, 6.02);
    std::vector<std::pair<double, double>> queries;
    for (int i = 0; i < 400; ++i)
        queries.emplace_back(lat(random), lon(random));
    for (std::size_t i = 0; i < track.size(); i += 37)
        queries.emplace_back(track[i].latitude, track[i].longitude);
    queries.emplace_back(track[10].latitude, track[10].longitude);
    queries.emplace_back(-30.0, 120.0); // the far side of the globe
    for (const auto& [la, lo] : queries)
        ASSERT_EQ(snapper.index(la, lo), RouteWaypoint::snapToTrack(track, la, lo)) << la << " " << lo;
    // Asked again: the kept answer.
    EXPECT_EQ(snapper.index(queries[3].first, queries[3].second),
              RouteWaypoint::snapToTrack(track, queries[3].first, queries[3].second));

    StageLookups::TrackSnapper empty(std::make_shared<const Track>());
    EXPECT_EQ(empty.index(45.0, 6.0), 0);
}
