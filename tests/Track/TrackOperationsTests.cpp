#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/support/RollingRide.h"

using namespace corvel;
namespace ops = corvel::TrackOperations;

namespace {

constexpr double kMetresPerDegree = 111194.93; // haversine, along a meridian

// A point `north` metres north of 45°N 6°E, at time t (seconds), with a heart rate
// that tells the points apart.
TrackPoint at(double north, std::optional<double> t, double hr = 0)
{
    return TrackPoint{45 + north / kMetresPerDegree, 6, 1000.0,
                      t ? std::optional<Date>(dateFromSeconds(1.7e9 + *t)) : std::nullopt, hr, 80.0, 200.0};
}

TrackPoint onEquator(double lat, double lon, double hr = 0)
{
    return TrackPoint{lat, lon, std::nullopt, std::nullopt, hr, std::nullopt, std::nullopt};
}

std::vector<double> heartRates(const Track& t)
{
    std::vector<double> out;
    for (const auto& p : t)
        out.push_back(p.heartRate.value_or(-1));
    return out;
}

} // namespace

TEST(TrackOperations, SimplifyLeavesTrivialCasesUnchanged)
{
    const Track bent{onEquator(0, 0, 1), onEquator(0.5, 0.5, 2), onEquator(0, 1, 3)};
    EXPECT_EQ(ops::simplify(bent, 0), bent);
    EXPECT_EQ(ops::simplify(bent, -5), bent);
    EXPECT_EQ(ops::simplify(bent, NAN), bent);
    const Track two{bent[0], bent[2]};
    EXPECT_EQ(ops::simplify(two, 10), two);
    EXPECT_EQ(ops::simplify(Track{}, 10), Track{});
    const Track straight{at(0, 0, 1), at(100, 10, 2), at(200, 20, 3)};
    EXPECT_EQ(ops::simplify(straight, 1), (Track{straight[0], straight[2]}));
}

TEST(TrackOperations, SimplifyKeepsOnlyOffsetsStrictlyAboveTheTolerance)
{
    // On the equator the projection is x = lat × 110540, y = lon × 111320, so the
    // middle point lies exactly 55,270 m off the line through the ends.
    const Track track{onEquator(0, 0, 1), onEquator(0.5, 0.5, 2), onEquator(0, 1, 3)};
    EXPECT_EQ(heartRates(ops::simplify(track, 55270)), (std::vector<double>{1, 3}));
    EXPECT_EQ(ops::simplify(track, 55269.99), track);
}

TEST(TrackOperations, SimplifyPicksTheFirstOfEqualOffsetsAndSplitsRecursively)
{
    // Three interior points with the same offset from the line through the ends:
    // the first is retained; seen from it, the other two are 15.4 km and 30.7 km
    // off the new line, both below 40 km.
    const Track track{onEquator(0, 0, 1), onEquator(0.5, 0.25, 2), onEquator(0.5, 0.5, 3),
                      onEquator(0.5, 0.75, 4), onEquator(0, 1, 5)};
    EXPECT_EQ(heartRates(ops::simplify(track, 40000)), (std::vector<double>{1, 2, 5}));
    EXPECT_EQ(heartRates(ops::simplify(track, 20000)), (std::vector<double>{1, 2, 4, 5}));
    // Retained points keep every field.
    const auto kept = ops::simplify(track, 20000);
    EXPECT_EQ(kept[1], track[1]);
}

TEST(TrackOperations, PlanarSimplificationKeepsIndexesOfPointsOffTheLine)
{
    using P = ops::PlanarPoint;
    // A zig-zag of offsets 3, 1, 3 pixels from the line y = 0 through both ends.
    const std::vector<P> zigzag{{0, 0}, {10, 3}, {20, 1}, {30, 3}, {40, 0}};
    EXPECT_EQ(ops::simplifyPlanar(zigzag, 0.5), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // The first of the equal offsets is kept; seen from it, the others are 1 and 2 px off.
    EXPECT_EQ(ops::simplifyPlanar(zigzag, 2.5), (std::vector<std::size_t>{0, 1, 4}));
    EXPECT_EQ(ops::simplifyPlanar(zigzag, 3), (std::vector<std::size_t>{0, 4})); // strictly greater
    EXPECT_EQ(ops::simplifyPlanar(zigzag, 0), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ops::simplifyPlanar({{1, 1}}, 5), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(ops::simplifyPlanar({}, 5).empty());
}

TEST(TrackOperations, SimplifyMeasuresFromTheStartWhenTheEndsCoincide)
{
    // A closed loop at an even speed: the interior point farthest from the start is kept first.
    const Track loop{at(0, 0, 1), at(300, 1, 2), at(900, 3, 3), at(300, 5, 4), at(0, 6, 5)};
    EXPECT_EQ(heartRates(ops::simplify(loop, 50)), (std::vector<double>{1, 3, 5}));
    EXPECT_EQ(heartRates(ops::simplify(loop, 1000)), (std::vector<double>{1, 5}));
}

TEST(TrackOperations, SimplifyHandlesLongZigZagsWithoutDeepRecursion)
{
    // Every interior point is an extreme: the ranges peel off one point at a time.
    Track zigzag;
    for (int i = 0; i < 10001; ++i)
        zigzag.push_back(onEquator(i % 2 ? 0.001 : 0, i * 0.001, i));
    EXPECT_EQ(ops::simplify(zigzag, 1).size(), zigzag.size());
    EXPECT_EQ(ops::simplify(zigzag, 200).size(), 2u);
}

// A straight road north over a pass, 100 m up and down over 4 km: in plan
// a line, so a simplification of the plan alone kept its two ends and cut
// the pass off (a climb of 0). Its profile is its shape too: what is kept
// follows it within the tolerance, and the climb stays.
TEST(TrackOperations, SimplifyKeepsTheProfileWithinTheTolerance)
{
    Track road;
    for (int i = 0; i <= 400; ++i) {
        const double north = 10.0 * i;
        TrackPoint p = at(north, i * 3.0, i % 250);
        p.altitude = 500 + 100 * std::sin(std::numbers::pi * north / 4000);
        road.push_back(p);
    }
    const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(road);
    ASSERT_NEAR(gain, 100, 3);
    for (double tolerance : {0.5, 2.0, 5.0}) {
        const Track kept = ops::simplify(road, tolerance);
        EXPECT_GT(kept.size(), 3u) << tolerance;
        EXPECT_LT(kept.size(), road.size() / 4) << tolerance;
        const auto [keptGain, keptLoss] = ActivityStatsCalculator::elevationGainLoss(kept);
        EXPECT_NEAR(keptGain, gain, std::max(0.05 * gain, tolerance)) << tolerance;
        EXPECT_NEAR(keptLoss, loss, std::max(0.05 * loss, tolerance)) << tolerance;
        // Every altitude dropped lies within the tolerance of the line between the kept ones.
        for (std::size_t k = 1; k < kept.size(); ++k) {
            const double a = (kept[k - 1].latitude - 45) * kMetresPerDegree, b = (kept[k].latitude - 45) * kMetresPerDegree;
            for (const TrackPoint& p : road) {
                const double x = (p.latitude - 45) * kMetresPerDegree;
                if (x <= a || x >= b)
                    continue;
                const double line = *kept[k - 1].altitude + (*kept[k].altitude - *kept[k - 1].altitude) * (x - a) / (b - a);
                EXPECT_LE(std::fabs(*p.altitude - line), tolerance * 1.01) << tolerance << " at " << x;
            }
        }
    }
    // Flat, the plan alone decides, as before.
    Track flat = road;
    for (TrackPoint& p : flat)
        p.altitude = 500;
    EXPECT_EQ(ops::simplify(flat, 2.0).size(), 2u);
}

// A straight road north, walked for 200 s at 1 m/s, then ridden for 200 s
// at 10 m/s, climbing steadily: in plan and profile a line, so the shape
// alone keeps its two ends, and a photo taken at 100 s, placed by time on the
// copy, landed 1 km on (between the ends) or 100 m off (at the nearest point
// kept). Every time the track has, and every time between, is placed within
// the tolerance of where the walker was then.
TEST(TrackOperations, APhotoTakenBetweenTwoKeptPointsLiesWhereItWasTaken)
{
    Track road;
    const auto northAt = [](double t) { return t <= 200 ? t : 200 + 10 * (t - 200); };
    for (int i = 0; i <= 400; ++i) {
        TrackPoint p = at(northAt(i), i);
        p.altitude = 500 + northAt(i) / 100;
        road.push_back(p);
    }
    EXPECT_EQ(ops::simplifyShape(road, 5).points.size(), 2u);
    for (const double tolerance : {2.0, 5.0, 20.0}) {
        SCOPED_TRACE(tolerance);
        const Track kept = ops::simplify(road, tolerance);
        EXPECT_LT(kept.size(), 10u);
        const MediaTrackResolver copy(kept);
        double nearestFarthest = 0;
        for (double t = 0; t <= 400; t += 0.25) {
            const Date taken = dateFromSeconds(1.7e9 + t);
            const auto placed = copy.resolveCoordinate({}, taken, {}, {});
            ASSERT_TRUE(placed);
            const double there = 45 + northAt(t) / kMetresPerDegree;
            EXPECT_LE(GeoMath::haversine(placed->latitude, placed->longitude, there, 6), tolerance) << t << " s";
            const std::size_t nearest = *copy.nearestTimeIndex(taken);
            nearestFarthest = std::max(nearestFarthest, GeoMath::haversine(kept[nearest].latitude, 6, there, 6));
        }
        EXPECT_GT(nearestFarthest, 50);
    }
}

// A dense ride over rolling ground with a barometer's scatter: the climb
// averages the altitudes near each point, so the few points of its shape
// within 2 m (104 of 4,000) counted 348 m of a 216 m climb. What is kept
// counts the track's climb within 5 %, gain and loss, at every tolerance,
// keeps both parts, and still follows the track within the tolerance: each
// point dropped lies within it of the line between the kept points around it
// in the profile (the plan is a line).
TEST(TrackOperations, SimplifyKeepsTheClimbOfADenseNoisyTrack)
{
    const TrackPointCodec::PartedTrack ride = test::rollingRide();
    const Track& track = ride.points;
    const auto [gain, loss] = ActivityStatsCalculator::elevationGainLoss(track, ride.partStarts);
    ASSERT_NEAR(gain, 216, 5);
    ASSERT_NEAR(loss, 220, 5);
    const auto shape = ops::simplifyShape(track, 2.0, ride.partStarts);
    EXPECT_GT(ActivityStatsCalculator::elevationGainLoss(shape.points, shape.partStarts).first, 1.5 * gain)
        << "the shape alone moves the climb";

    std::vector<double> along(track.size(), 0.0);
    for (std::size_t i = 1; i < track.size(); ++i)
        along[i] = along[i - 1] + GeoMath::haversineDistance(track[i - 1], track[i]);
    const ops::Simplification simplification(track, ride.partStarts);
    for (const double tolerance : {2.0, 5.0, 10.0, 20.0}) {
        const auto kept = ops::simplifyParts(track, tolerance, ride.partStarts);
        EXPECT_LT(kept.points.size(), track.size()) << tolerance;
        const auto [keptGain, keptLoss] = ActivityStatsCalculator::elevationGainLoss(kept.points, kept.partStarts);
        EXPECT_NEAR(keptGain, gain, 0.05 * gain) << tolerance;
        EXPECT_NEAR(keptLoss, loss, 0.05 * loss) << tolerance;
        // The second part opens where it did, after the first part's last point.
        ASSERT_EQ(kept.partStarts.size(), 1u) << tolerance;
        EXPECT_EQ(kept.points[kept.partStarts[0]], track[2000]) << tolerance;
        EXPECT_EQ(kept.points[kept.partStarts[0] - 1], track[1999]) << tolerance;

        const std::vector<std::size_t> indices = simplification.keptIndices(tolerance);
        ASSERT_EQ(indices.size(), kept.points.size()) << tolerance;
        for (std::size_t k = 0; k < indices.size(); ++k)
            ASSERT_EQ(track[indices[k]], kept.points[k]) << tolerance << " at " << k;
        double worst = 0;
        for (std::size_t k = 1; k < indices.size(); ++k) {
            const std::size_t a = indices[k - 1], b = indices[k];
            const double da = along[b] - along[a], dz = *track[b].altitude - *track[a].altitude;
            for (std::size_t i = a + 1; i < b; ++i)
                worst = std::max(worst, std::fabs((along[i] - along[a]) * dz - (*track[i].altitude - *track[a].altitude) * da)
                                            / std::hypot(da, dz));
        }
        EXPECT_LE(worst, tolerance + 1e-6) << tolerance;
    }
    EXPECT_LT(ops::simplifyParts(track, 2.0, ride.partStarts).points.size(), track.size() * 6 / 10);
    // A track without altitudes has no climb to keep: its shape alone.
    Track plain = track;
    for (TrackPoint& p : plain)
        p.altitude.reset();
    const auto plainKept = ops::simplifyParts(plain, 2.0, ride.partStarts);
    const auto plainShape = ops::simplifyShape(plain, 2.0, ride.partStarts);
    EXPECT_EQ(plainKept.points, plainShape.points);
    EXPECT_EQ(plainKept.partStarts, plainShape.partStarts);
}

TEST(TrackOperations, SplitClampsTheIndexAndSharesThePoint)
{
    Track five;
    for (int i = 0; i < 5; ++i)
        five.push_back(at(i * 10.0, i, i));
    const struct { std::int64_t index; std::vector<double> first, second; } cases[] = {
        {2, {0, 1, 2}, {2, 3, 4}},
        {-3, {0}, {0, 1, 2, 3, 4}},
        {0, {0}, {0, 1, 2, 3, 4}},
        {4, {0, 1, 2, 3, 4}, {4}},
        {9, {0, 1, 2, 3, 4}, {4}},
    };
    for (const auto& c : cases) {
        const auto [a, b] = ops::split(five, c.index);
        EXPECT_EQ(heartRates(a), c.first) << c.index;
        EXPECT_EQ(heartRates(b), c.second) << c.index;
    }
    const auto [a, b] = ops::split(Track{}, 3);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
}

TEST(TrackOperations, ReverseMirrorsEveryTime)
{
    const Track track{at(0, 0, 1), at(10, 10, 2), at(20, 30, 3)};
    const auto reversed = ops::reverse(track);
    ASSERT_EQ(heartRates(reversed), (std::vector<double>{3, 2, 1}));
    const double times[] = {0, 20, 30};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(secondsSince1970(*reversed[i].timestamp), 1.7e9 + times[i]);
        auto expected = track[2 - i];
        expected.timestamp = reversed[i].timestamp;
        EXPECT_EQ(reversed[i], expected); // nothing but the time changes
    }

    // Timed only in places: the times still run forward, between the same
    // first and last times, and an untimed point stays untimed.
    const Track partly{at(0, 0, 1), at(5, 5, 2), at(10, 10, 3), at(20, 30, 4), at(30, 35, 5)};
    Track gaps = partly;
    gaps[0].timestamp.reset();
    gaps[2].timestamp.reset();
    const auto mirrored = ops::reverse(gaps);
    ASSERT_EQ(heartRates(mirrored), (std::vector<double>{5, 4, 3, 2, 1}));
    EXPECT_EQ(secondsSince1970(*mirrored[0].timestamp), 1.7e9 + 5);
    EXPECT_EQ(secondsSince1970(*mirrored[1].timestamp), 1.7e9 + 10);
    EXPECT_FALSE(mirrored[2].timestamp);
    EXPECT_EQ(secondsSince1970(*mirrored[3].timestamp), 1.7e9 + 35);
    EXPECT_FALSE(mirrored[4].timestamp);

    EXPECT_EQ(ops::reverse(Track{track[0]}), Track{track[0]});
    EXPECT_EQ(ops::reverse(Track{}), Track{});
}

TEST(TrackOperations, CleanRemovesJumpsAgainstTheLastKeptPoint)
{
    // 600 m in 1 s; the next point is 50 m in 10 s from the first, 550 m from the jump.
    const Track track{at(0, 0, 0), at(600, 1, 1), at(50, 10, 2), at(60, 11, 3)};
    const auto result = ops::clean(track, 10);
    EXPECT_EQ(result.removedIndices, (std::vector<std::size_t>{1}));
    EXPECT_EQ(result.cleaned, (Track{track[0], track[2], track[3]}));
}

TEST(TrackOperations, SimplifyAndCleanKeepThePartsOfATrack)
{
    // Two straight parts of 5 points, the second 20 km on and 100 s later (no jump: the recorder was off).
    Track track;
    for (int k = 0; k < 5; ++k)
        track.push_back(at(10.0 * k, 10.0 * k, k));
    for (int k = 0; k < 5; ++k)
        track.push_back(at(20000 + 10.0 * k, 140 + 10.0 * k, 5 + k));
    const std::vector<std::size_t> parts{5};

    // Each part's two ends are kept, and the second part still opens where it did.
    const auto simplified = ops::simplifyParts(track, 1.0, parts);
    EXPECT_EQ(heartRates(simplified.points), (std::vector<double>{0, 4, 5, 9}));
    EXPECT_EQ(simplified.partStarts, (std::vector<std::size_t>{2}));
    // As one part, the line through its ends holds every position; its times
    // do not (10 m/s on each side, 146 m/s between), so the ends of the gap stay.
    Track untimed = track;
    for (TrackPoint& p : untimed)
        p.timestamp.reset();
    EXPECT_EQ(heartRates(ops::simplify(untimed, 1.0)), (std::vector<double>{0, 9}));
    EXPECT_EQ(heartRates(ops::simplify(track, 1.0)), (std::vector<double>{0, 4, 5, 9}));
    EXPECT_EQ(ops::simplifyParts(track, 1.0, {}).points, ops::simplify(track, 1.0));

    // The step into the second part is no jump; a true jump inside it is removed and the part follows.
    Track jumpy = track;
    jumpy[6] = at(25000, 150, 6);
    const auto cleaned = ops::clean(jumpy, 30, parts);
    EXPECT_EQ(cleaned.removedIndices, (std::vector<std::size_t>{6}));
    EXPECT_EQ(cleaned.partStarts, (std::vector<std::size_t>{5}));
    EXPECT_EQ(ops::cleanRemovedIndices(jumpy, 30, parts), cleaned.removedIndices);
    EXPECT_EQ(ops::clean(jumpy, 30).removedIndices, (std::vector<std::size_t>{5, 6, 7, 8, 9}));
}

TEST(TrackOperations, ReverseAndSplitKeepThePartsOfATrack)
{
    // Three parts: points 0-3, 4-5 and 6-9, each 20 km from the one before.
    Track track;
    for (int k = 0; k < 10; ++k)
        track.push_back(at(10.0 * k + (k >= 4 ? 20000 : 0) + (k >= 6 ? 20000 : 0), 10.0 * k, k));
    const TrackPointCodec::PartedTrack parted{track, {4, 6}};

    // Backwards, the step into a part ends the part before it: 9-6, 5-4, 3-0.
    const auto reversed = ops::reverseParts(parted);
    EXPECT_EQ(heartRates(reversed.points), (std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(reversed.partStarts, (std::vector<std::size_t>{4, 6}));
    EXPECT_EQ(ops::reverseParts(reversed).partStarts, parted.partStarts);
    EXPECT_EQ(ops::reverseParts({track, {3}}).partStarts, (std::vector<std::size_t>{7}));

    // Each half keeps the parts that open within it, counted from its own first point.
    struct Case {
        std::int64_t cut;
        std::vector<std::size_t> first;
        std::vector<std::size_t> second;
    };
    for (const Case& c : {Case{2, {}, {2, 4}}, Case{4, {4}, {2}}, Case{5, {4}, {1}}, Case{7, {4, 6}, {}}}) {
        SCOPED_TRACE(c.cut);
        const auto [first, second] = ops::splitParts(parted, c.cut);
        EXPECT_EQ(first.points.size(), static_cast<std::size_t>(c.cut) + 1);
        EXPECT_EQ(first.partStarts, c.first);
        EXPECT_EQ(second.partStarts, c.second);
    }
}

TEST(TrackOperations, CleanJumpRuleAndTimeEdgeCases)
{
    const struct { const char* name; Track track; double maxSpeed; std::vector<std::size_t> removed; } cases[] = {
        {"600 m at the same time", {at(0, 0), at(600, 0)}, 1000, {1}},
        {"100 m at the same time", {at(0, 0), at(100, 0)}, 10, {}},
        {"600 m backwards in time", {at(0, 10), at(600, 5)}, 1000, {1}},
        {"100 m backwards in time becomes the reference", {at(0, 10), at(100, 5), at(700, 6)}, 1000, {2}},
        {"600 m in exactly 2 s", {at(0, 0), at(600, 2)}, 1000, {}},
        {"600 m in 1.9 s", {at(0, 0), at(600, 1.9)}, 1000, {1}},
        {"untimed points stay", {at(0, 0), at(5000, std::nullopt), at(9000, 1)}, 10, {}},
        {"several removals", {at(0, 0), at(700, 1), at(800, 1.5), at(20, 10), at(5000, 11)}, 10, {1, 2, 4}},
    };
    for (const auto& c : cases) {
        const auto result = ops::clean(c.track, c.maxSpeed);
        EXPECT_EQ(result.removedIndices, c.removed) << c.name;
        EXPECT_EQ(result.cleaned.size() + result.removedIndices.size(), c.track.size()) << c.name;
        ASSERT_FALSE(result.cleaned.empty()) << c.name;
        EXPECT_EQ(result.cleaned.front(), c.track.front()) << c.name;
    }
    EXPECT_EQ(ops::clean(Track{}, 10), ops::CleanResult{});
    const Track one{at(0, 0)};
    EXPECT_EQ(ops::clean(one, 10), (ops::CleanResult{one, {}, {}}));
}

TEST(TrackOperations, CleanSpeedLimitIsStrictOnTheHaversineDistance)
{
    const Track track{TrackPoint{45.0, 6.0, {}, dateFromSeconds(100), {}, {}, {}},
                      TrackPoint{45.003, 6.004, {}, dateFromSeconds(110), {}, {}, {}}};
    const double speed = GeoMath::haversineDistance(track[0], track[1]) / 10;
    EXPECT_EQ(ops::clean(track, speed * (1 - 1e-9)).removedIndices, (std::vector<std::size_t>{1}));
    EXPECT_TRUE(ops::clean(track, speed * (1 + 1e-9)).removedIndices.empty());
}

TEST(TrackOperations, MergeOrdersByTimeKeepsFirstOfEqualTimesThenUntimed)
{
    const Track a{at(0, 0, 1), at(0, 20, 2), at(0, std::nullopt, 3), at(0, 40, 4)};
    const Track b{at(0, 10, 11), at(0, 20, 12), at(0, std::nullopt, 13), at(0, 30, 14), at(0, 30, 15)};
    const auto merged = ops::merge({a, b});
    EXPECT_EQ(heartRates(merged), (std::vector<double>{1, 11, 2, 14, 4, 3, 13}));
    EXPECT_EQ(ops::merge({}), Track{});
    EXPECT_EQ(heartRates(ops::sortByTime(b)), (std::vector<double>{11, 12, 14, 15}));
}

namespace {

// The simplification as plainly described: scan each range, recurse.
void referenceRange(const Track& t, const std::vector<std::pair<double, double>>& xy, std::size_t s, std::size_t e,
                    double eps, std::vector<bool>& keep)
{
    if (e <= s + 1)
        return;
    const auto [sx, sy] = xy[s];
    const auto [ex, ey] = xy[e];
    const double len = std::sqrt((ex - sx) * (ex - sx) + (ey - sy) * (ey - sy));
    double largest = -1;
    std::size_t best = s;
    for (std::size_t u = s + 1; u < e; ++u) {
        const auto [ux, uy] = xy[u];
        const double d = len == 0 ? std::sqrt((ux - sx) * (ux - sx) + (uy - sy) * (uy - sy))
                                  : std::abs(uy * (ex - sx) - ux * (ey - sy) + sx * ey - sy * ex) / len;
        if (d > largest) {
            largest = d;
            best = u;
        }
    }
    if (largest > eps) {
        keep[best] = true;
        referenceRange(t, xy, s, best, eps, keep);
        referenceRange(t, xy, best, e, eps, keep);
    }
}

Track referenceSimplify(const Track& t, double eps)
{
    std::vector<std::pair<double, double>> xy;
    const double c = std::cos(t.front().latitude * M_PI / 180);
    for (const auto& p : t)
        xy.emplace_back(p.latitude * 110540, p.longitude * 111320 * c);
    std::vector<bool> keep(t.size());
    keep.front() = keep.back() = true;
    referenceRange(t, xy, 0, t.size() - 1, eps, keep);
    Track out;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (keep[i])
            out.push_back(t[i]);
    return out;
}

} // namespace

TEST(TrackOperations, SimplifyChoosesExactlyThePointsOfAPlainScan)
{
    std::uint64_t state = 42;
    const auto next = [&] { // small deterministic generator, uniform in [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int shape = 0; shape < 4; ++shape) {
        Track t;
        double lat = 45.9, lon = 6.87;
        for (int i = 0; i < 3000; ++i) {
            const bool stationary = shape == 1 && (i / 300) % 2 == 1;
            if (shape == 2 && i % 50 == 0) { // a grid walk with repeated positions
                lat = 45.9 + std::floor(next() * 5) * 1e-4;
            } else if (!stationary) {
                lat += (next() - 0.45) * 2e-4;
                lon += (next() - 0.3) * 2e-4;
            }
            if (shape == 3) // an exact back-and-forth
                t.push_back(onEquator(i % 3 == 1 ? 0.001 : 0, (i / 3) * 0.001, i));
            else
                t.push_back(TrackPoint{lat, lon, {}, {}, static_cast<double>(i), {}, {}});
        }
        for (double eps : {0.5, 3.0, 10.0, 25.0, 110.54}) {
            const auto fast = ops::simplify(t, eps);
            EXPECT_EQ(fast, referenceSimplify(t, eps)) << "shape " << shape << " tolerance " << eps;
        }
    }
}
