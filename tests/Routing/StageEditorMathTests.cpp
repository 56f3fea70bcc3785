// The stage editor's rules: the shown range, the title, the chart's points,
// step, domain and handles, the off-track arrival's track point, the
// connectors counted in the stage and the French texts of its figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CorvelCore/Routing/StageEditorMath.h"
#include <fmt/format.h>

#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/NorthTrack.h"

namespace corvel {
namespace {

namespace SM = StageEditorMath;
using Handle = SM::Handle;

/// A track north along 6°E, one point every 100 m or so, altitude rising 1 m a point.
Track northStageTrack(int count, double metresApart = 100)
{
    return test::northTrack(static_cast<std::size_t>(count), metresApart / 111'194.93);
}

Stage stage(std::int64_t start, std::int64_t end, std::string name = {})
{
    Stage s;
    s.id = Uuid::random();
    s.startIndex = start;
    s.endIndex = end;
    s.name = std::move(name);
    return s;
}

/// Distances of points exactly 100 m apart.
std::vector<double> evenDists(int count)
{
    std::vector<double> d;
    for (int i = 0; i < count; ++i)
        d.push_back(100.0 * i);
    return d;
}

std::vector<Stage> cut(std::initializer_list<std::int64_t> bounds)
{
    std::vector<Stage> out;
    std::vector<std::int64_t> b(bounds);
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
        out.push_back(stage(b[i], b[i + 1]));
    return out;
}

TEST(StageEditorMath, NearestIndexSearchesBinaryAndTakesTheLaterPointHalfway)
{
    const std::vector<double> dists{0, 100, 200, 300};
    EXPECT_EQ(SM::nearestIndex(dists, -50), 0);
    EXPECT_EQ(SM::nearestIndex(dists, 49), 0);
    EXPECT_EQ(SM::nearestIndex(dists, 50), 1); // halfway: the later point
    EXPECT_EQ(SM::nearestIndex(dists, 151), 2);
    EXPECT_EQ(SM::nearestIndex(dists, 10'000), 3);
    EXPECT_EQ(SM::nearestIndex(std::vector<double>{0}, 500), 0);
    EXPECT_EQ(SM::indexAtOrAfter(dists, 100), 1);
    EXPECT_EQ(SM::indexAtOrAfter(dists, 101), 2);
    EXPECT_EQ(SM::indexAtOrAfter(dists, 999), 3);
    EXPECT_EQ(SM::indexAtOrAfter(std::vector<double>{}, 5), 0);
}

TEST(StageEditorMath, ShownRangeReachesThreeKilometresAndStopsAtTheNeighbours)
{
    // Index i lies at i × 100 m.
    const auto dists = evenDists(301);
    struct Case {
        std::vector<Stage> stages;
        std::int64_t index;
        std::int64_t w0, w1;
    };
    const std::vector<Case> cases{
        // One stage over the whole track: the whole track.
        {cut({0, 300}), 0, 0, 300},
        // A stage from 10 km with the previous one from 2 km: 7 km before.
        {cut({20, 100, 200, 300}), 1, 70, 230},
        // The previous stage starts at 8 km: its start.
        {cut({80, 100, 200, 300}), 1, 80, 230},
        // The next stage ends at 21 km: its end.
        {cut({0, 100, 200, 210}), 1, 70, 210},
    };
    for (const auto& c : cases) {
        const auto range = SM::shownRange(dists, c.stages, c.index);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->w0, c.w0);
        EXPECT_EQ(range->w1, c.w1);
    }
    EXPECT_FALSE(SM::shownRange(std::vector<double>{}, cut({0, 5}), 0));
    EXPECT_FALSE(SM::shownRange(dists, cut({0, 5}), 3));
}

TEST(StageEditorMath, StoredStagesOutsideTheTrackAreClampedIntoIt)
{
    std::vector<Stage> stored{stage(-4, 30), stage(30, 9'999), stage(12'000, 11'000)};
    const auto clamped = SM::clampedToTrack(stored, 100);
    EXPECT_EQ(clamped[0].startIndex, 0);
    EXPECT_EQ(clamped[0].endIndex, 30);
    EXPECT_EQ(clamped[1].endIndex, 99);
    EXPECT_EQ(clamped[2].startIndex, 99);
    EXPECT_EQ(clamped[2].endIndex, 99);
    // Every derivation stays inside the track for the raw stored values too.
    const Track track = northStageTrack(100);
    const auto dists = ElevationProfileBuilder::trackDistances(track);
    for (std::int64_t i = 0; i < 3; ++i) {
        EXPECT_NO_FATAL_FAILURE(SM::shownRange(dists, stored, i));
        EXPECT_NO_FATAL_FAILURE(SM::stageFigures(stored, i, track));
        EXPECT_NO_FATAL_FAILURE(SM::pickHandle(dists, stored, i, 0, 99, 500));
        EXPECT_NO_FATAL_FAILURE(SM::connectorPlotPoints(dists, stored, i, track));
    }
}

TEST(StageEditorMath, TitleJoinsThePreviousNameOrNumbersTheStage)
{
    std::vector<Stage> stages{stage(0, 1, "  Refuge du Col  "), stage(1, 2, "Lac Blanc"), stage(2, 3, "   "),
                              stage(3, 4, "Chamonix")};
    EXPECT_EQ(SM::title(stages, 0, " Bourg "), "Bourg → Refuge du Col");
    EXPECT_EQ(SM::title(stages, 0, ""), "Refuge du Col");
    EXPECT_EQ(SM::title(stages, 1, "Bourg"), "Refuge du Col → Lac Blanc");
    // A blank name is numbered even after a named stage.
    EXPECT_EQ(SM::title(stages, 2, "Bourg"), "Étape 3");
    // After a blank stage: the name alone.
    EXPECT_EQ(SM::title(stages, 3, "Bourg"), "Chamonix");
}

TEST(StageEditorMath, ChartStepTakesEveryThirdPointAt1800AndEveryPointAt1199)
{
    EXPECT_EQ(SM::chartStep(0, 1800), 3);
    EXPECT_EQ(SM::chartStep(0, 1199), 1);
    EXPECT_EQ(SM::chartStep(100, 1299), 1); // ⌊1199 / 600⌋ = 1
    EXPECT_EQ(SM::chartStep(0, 1200), 2);
    EXPECT_EQ(SM::chartStep(0, 200'000), 333);
}

TEST(StageEditorMath, ProfilePointsWalkEachRegionToItsLastIndex)
{
    const Track track = northStageTrack(1801);
    const auto dists = ElevationProfileBuilder::trackDistances(track);
    const Stage s = stage(600, 1000);
    const auto points = SM::profilePlotPoints(track, dists, s, 0, 1800);
    std::vector<std::int64_t> avant, etape, apres;
    for (const auto& p : points) {
        const auto index = static_cast<std::int64_t>(std::lround(p.alt - 1000));
        (p.region == "avant" ? avant : p.region == "etape" ? etape : apres).push_back(index);
    }
    // Step 3: 0, 3, …, 600 before; 600 … 999, 1000 for the stage (the end always taken).
    ASSERT_FALSE(avant.empty());
    EXPECT_EQ(avant.front(), 0);
    EXPECT_EQ(avant[1], 3);
    EXPECT_EQ(avant.back(), 600);
    EXPECT_EQ(etape.front(), 600);
    EXPECT_EQ(etape[etape.size() - 2], 999);
    EXPECT_EQ(etape.back(), 1000);
    EXPECT_EQ(apres.front(), 1000);
    EXPECT_EQ(apres.back(), 1800);
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].id, static_cast<int>(i));
    EXPECT_NEAR(points.back().km, dists[1800] / 1000, 1e-12);

    // At 1,199 every point; a point without altitude repeats the region's last one.
    Track holes = northStageTrack(1200);
    holes[0].altitude.reset();
    holes[5].altitude.reset();
    const auto all = SM::profilePlotPoints(holes, ElevationProfileBuilder::trackDistances(holes), stage(0, 1199), 0, 1199);
    ASSERT_EQ(all.size(), 1200u);
    EXPECT_EQ(all[0].alt, 0);
    EXPECT_EQ(all[5].alt, 1004);
    EXPECT_TRUE(SM::profilePlotPoints(holes, ElevationProfileBuilder::trackDistances(holes), stage(0, 10), 5, 5).empty());
}

TEST(StageEditorMath, HandleIsPickedWithinTwelvePercentOfTheSpanWithATieToTheStart)
{
    // Points 100 m apart; shown range 0 … 100 (10 km), so 0.12 × span = 1,200 m.
    const auto dists = evenDists(101);
    const auto stages = cut({0, 40, 60, 100});
    EXPECT_EQ(SM::pickHandle(dists, stages, 1, 0, 100, 4'100), Handle::start);
    EXPECT_EQ(SM::pickHandle(dists, stages, 1, 0, 100, 5'900), Handle::end);
    EXPECT_EQ(SM::pickHandle(dists, stages, 1, 0, 100, 5'000), Handle::start); // a tie
    EXPECT_EQ(SM::pickHandle(dists, stages, 1, 0, 100, 2'850), Handle::start);
    EXPECT_FALSE(SM::pickHandle(dists, stages, 1, 0, 100, 2'700)); // 1,300 m from the start
    EXPECT_FALSE(SM::pickHandle(dists, stages, 1, 0, 100, 8'000));
    // The first stage has no start handle, the last no end handle, a lone stage none.
    EXPECT_EQ(SM::pickHandle(dists, stages, 0, 0, 100, 100), std::nullopt);
    EXPECT_EQ(SM::pickHandle(dists, stages, 0, 0, 100, 3'500), Handle::end);
    EXPECT_EQ(SM::pickHandle(dists, stages, 2, 0, 100, 9'900), std::nullopt);
    EXPECT_EQ(SM::pickHandle(dists, stages, 2, 0, 100, 6'100), Handle::start);
    EXPECT_FALSE(SM::pickHandle(dists, cut({0, 100}), 0, 0, 100, 0));
    EXPECT_FALSE(SM::pickHandle(dists, stages, 1, 50, 50, 5'000));
}

TEST(StageEditorMath, BoundaryMovesInBothStagesAndKeepsOneIntervalEach)
{
    struct Case {
        Handle handle;
        std::int64_t target;
        std::int64_t expected;
    };
    const std::vector<Case> cases{
        {Handle::end, 55, 55},
        {Handle::end, 99, 79},  // beyond the next stage's end: its end − 1
        {Handle::end, 10, 31},  // before the stage's start: its start + 1
        {Handle::start, 5, 11}, // before the previous stage's start: its start + 1
        {Handle::start, 70, 59},
    };
    for (const auto& c : cases) {
        auto stages = cut({10, 30, 60, 80});
        const auto moved = SM::moveBoundary(stages, 1, c.handle, c.target);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, c.expected);
        if (c.handle == Handle::end) {
            EXPECT_EQ(stages[1].endIndex, c.expected);
            EXPECT_EQ(stages[2].startIndex, c.expected);
        } else {
            EXPECT_EQ(stages[1].startIndex, c.expected);
            EXPECT_EQ(stages[0].endIndex, c.expected);
        }
    }
    auto single = cut({0, 50});
    EXPECT_FALSE(SM::moveBoundary(single, 0, Handle::end, 20));
    EXPECT_FALSE(SM::moveBoundary(single, 0, Handle::start, 20));
    EXPECT_EQ(single[0].endIndex, 50);
}

TEST(StageEditorMath, NearestTrackIndexUsesSquaredDegreesAndTheFirstWins)
{
    Track track;
    for (double lat : {45.0, 45.01, 45.02, 45.01, 45.03}) {
        TrackPoint p;
        p.latitude = lat;
        p.longitude = 6.0;
        track.push_back(p);
    }
    EXPECT_EQ(SM::nearestTrackIndex(track, 0, 4, {45.0101, 6.0}), 1); // 1 and 3 tie: the first
    EXPECT_EQ(SM::nearestTrackIndex(track, 2, 4, {45.0101, 6.0}), 3);
    // Raw degrees: a point 0.01° east is as near as one 0.01° north, whatever the latitude.
    Track two(2);
    two[0].latitude = 60.01;
    two[0].longitude = 6.0;
    two[1].latitude = 60.0;
    two[1].longitude = 6.01;
    EXPECT_EQ(SM::nearestTrackIndex(two, 0, 1, {60.0, 6.0}), 0);
    // Indices outside the track are skipped; none valid gives `from`.
    EXPECT_EQ(SM::nearestTrackIndex(track, 3, 40, {45.03, 6.0}), 4);
    EXPECT_EQ(SM::nearestTrackIndex(track, 7, 9, {45.03, 6.0}), 7);
}

TEST(StageEditorMath, ConnectorsCountedInTheStageAndOnTheChart)
{
    const Track track = northStageTrack(101);
    const auto dists = ElevationProfileBuilder::trackDistances(track);
    auto stages = cut({0, 40, 100});
    // Stage 1 ends about 500 m east of point 40, climbing 100 m on the way.
    Track arrival;
    for (int k = 0; k <= 20; ++k) {
        TrackPoint p = track[40];
        p.longitude += k * 25 / (111'194.93 * std::cos(p.latitude * 3.14159265358979 / 180));
        p.altitude = 1040.0 + 5 * k;
        arrival.push_back(p);
    }
    const ActivityStats arrivalStats = ActivityStats::fromPoints(arrival);
    ASSERT_GT(arrivalStats.elevationGain, 50);
    stages[0].endOffTrackLatitude = arrival.back().latitude;
    stages[0].endOffTrackLongitude = arrival.back().longitude;
    stages[0].endConnectorData = TrackPointCodec::encode(arrival);

    // The next stage has no stored departure: the straight pair from the place.
    const Track departure = SM::departureConnectorPoints(stages, 1, track);
    ASSERT_EQ(departure.size(), 2u);
    EXPECT_EQ(departure[0].latitude, arrival.back().latitude);
    EXPECT_FALSE(departure[0].altitude);
    EXPECT_EQ(departure[1], track[40]);
    EXPECT_TRUE(SM::departureConnectorPoints(stages, 0, track).empty());

    // Distance = departure + slice + arrival, the joints adding nothing.
    EXPECT_NEAR(SM::stageFigures(stages, 0, track).distance, dists[40] + arrivalStats.distance, 1e-6);
    const auto next = SM::stageFigures(stages, 1, track);
    EXPECT_NEAR(next.distance, dists[100] - dists[40] + ActivityStats::fromPoints(departure).distance, 1e-6);
    Track counted = departure;
    counted.insert(counted.end(), track.begin() + 40, track.end());
    EXPECT_EQ(next.elevationGain, ActivityStats::fromPoints(counted).elevationGain);
    // Without the arrival it no longer counts.
    auto removed = stages;
    removed[0].endConnectorData.reset();
    EXPECT_NEAR(SM::stageFigures(removed, 0, track).distance, dists[40], 1e-6);

    // The chart: the departure ends at the stage's start, the arrival starts at its end.
    const auto onChart = SM::connectorPlotPoints(dists, stages, 1, track);
    ASSERT_EQ(onChart.size(), 2u);
    EXPECT_EQ(onChart[0].id, 1'000'000);
    EXPECT_EQ(onChart[0].region, "depart");
    // The place has no altitude: it is drawn at the height of the point it joins, never at 0 m.
    EXPECT_EQ(onChart[0].alt, *track[40].altitude);
    EXPECT_EQ(onChart[1].alt, *track[40].altitude);
    EXPECT_NEAR(onChart[1].km, dists[40] / 1000, 1e-9);
    EXPECT_NEAR(onChart[0].km, dists[40] / 1000 - 0.5, 0.002);
    const auto domain = SM::chartDomain(dists, 30, 100, onChart);
    EXPECT_NEAR(domain.first, dists[30] / 1000, 1e-9);
    const auto own = SM::connectorPlotPoints(dists, stages, 0, track);
    ASSERT_EQ(own.size(), arrival.size());
    EXPECT_EQ(own.back().region, "arrivee");
    EXPECT_EQ(own.back().id, 1'000'020);
    EXPECT_NEAR(SM::chartDomain(dists, 0, 40, own).second, dists[40] / 1000 + 0.5, 0.002);
    EXPECT_EQ(SM::chartDomain(dists, 5, 5, own), (std::pair<double, double>{0, 1}));

    // The next day's departure is the arrival reversed until one is stored.
    const Track back = SM::nextDepartureConnectorPoints(stages, 0);
    ASSERT_EQ(back.size(), arrival.size());
    EXPECT_EQ(back.front(), arrival.back());
    EXPECT_TRUE(SM::nextDepartureConnectorPoints(stages, 1).empty());

    const auto lines = SM::detourLines(stages, 0);
    const auto gain = SM::roundHalfAway(arrivalStats.elevationGain);
    const auto backGain = SM::roundHalfAway(ActivityStats::fromPoints(back).elevationGain);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], fmt::format("Arrivée du jour : +0.5 km · +{} m D+", gain));
    EXPECT_EQ(lines[1], fmt::format("Départ du lendemain : +0.5 km · +{} m D+", backGain));
    EXPECT_EQ(lines[2], fmt::format("Coût total du détour : +1.0 km · +{} m D+", gain + backGain));
    // The last stage shows only the day's arrival.
    auto lastOff = stages;
    lastOff[1].endOffTrackLatitude = 45.1;
    lastOff[1].endOffTrackLongitude = 6.1;
    EXPECT_EQ(SM::detourLines(lastOff, 1), (std::vector<std::string>{"Arrivée du jour : +0.0 km · +0 m D+"}));
    EXPECT_TRUE(SM::detourLines(stages, 1).empty());
}

TEST(StageEditorMath, FiguresMatchTheActivityStatisticsOfTheCountedPoints)
{
    Track track = northStageTrack(300, 12);
    for (std::size_t i = 0; i < track.size(); ++i) {
        track[i].timestamp = dateFromSeconds(1.7e9 + 10.0 * static_cast<double>(i) + (i > 150 ? 3600 : 0));
        track[i].altitude = 1000 + 30 * std::sin(static_cast<double>(i) / 20.0);
    }
    const auto stages = cut({0, 100, 299});
    for (std::int64_t i = 0; i < 2; ++i) {
        const auto f = SM::stageFigures(stages, i, track);
        const auto s = stages[static_cast<std::size_t>(i)].stats(track, {}, {});
        EXPECT_NEAR(f.distance, s.distance, 1e-6);
        EXPECT_EQ(f.elevationGain, s.elevationGain);
        EXPECT_EQ(f.elevationLoss, s.elevationLoss);
        EXPECT_NEAR(f.movingDuration, s.movingDuration, 1e-9);
        EXPECT_GT(f.movingDuration, 0);
        // With the route's distances the slice is not measured again; the figures stay the same.
        const auto withDists = SM::stageFigures(stages, i, track, ElevationProfileBuilder::trackDistances(track));
        EXPECT_NEAR(withDists.distance, s.distance, 1e-6);
        EXPECT_EQ(withDists.elevationGain, s.elevationGain);
        EXPECT_NEAR(withDists.movingDuration, s.movingDuration, 1e-9);
    }
}

TEST(StageEditorMath, FiguresAreZeroWithoutACurrentStage)
{
    const Track track = northStageTrack(10);
    EXPECT_EQ(SM::stageFigures(cut({0, 9}), 4, track), SM::Figures{});
    EXPECT_EQ(SM::stageFigures(cut({0, 9}), -1, track), SM::Figures{});
    EXPECT_EQ(SM::stageFigures(cut({0, 9}), 0, Track{}), SM::Figures{});
}

TEST(StageEditorMath, TextsRoundHalfAwayFromZero)
{
    EXPECT_EQ(SM::gainText(12.5), "+13 m");
    EXPECT_EQ(SM::lossText(12.49), "\u221212 m");
    EXPECT_EQ(SM::lossText(12.49).substr(0, 3), "\xE2\x88\x92"); // U+2212, not a hyphen
    EXPECT_EQ(SM::gainText(0), "+0 m");
    EXPECT_EQ(SM::roundHalfAway(2.5), 3);
    EXPECT_EQ(SM::roundHalfAway(-2.5), -3);
    EXPECT_EQ(SM::durationText(59 * 60 + 29), "0h59");
    EXPECT_EQ(SM::durationText(59 * 60 + 30), "1h00");
    EXPECT_EQ(SM::durationText(2 * 3600 + 5 * 60), "2h05");
    EXPECT_EQ(SM::kilometresText(12'345), "12.3 km");
    EXPECT_EQ(SM::kilometresText(0), "0.0 km");
    Track pair = northStageTrack(2, 1500);
    pair[1].altitude = pair[0].altitude;
    EXPECT_EQ(SM::departureLine(pair), "Raccord de départ : +1.5 km · +0 m D+ — plus court chemin pour rejoindre la "
                                       "trace depuis l'arrivée de l'étape précédente.");
}

} // namespace
} // namespace corvel
