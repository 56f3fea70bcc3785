/*
 * Checks the nearest-track lookup in two ways: against a plain walk over seeded random tracks, and
 * against two hand-placed tracks whose distances are known in screen points. Both hand nearest a
 * point and a tolerance in map units and get back an optional hit with the track's number, the
 * distance and the nearest point. The walk serves as the reference, so its tolerance limit and its
 * tie rule must stay the same as those of the index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CorvelMapKit/View/MapCamera.h"
#include "CorvelMapKit/View/TrackHitIndex.h"

using namespace corvel;

namespace {

// Nearest track by a walk of every segment: what the index must agree with.
std::optional<std::pair<std::size_t, double>> bruteForce(const std::vector<std::vector<MapPoint>>& tracks, MapPoint p,
                                                         double tolerance)
{
    std::optional<std::pair<std::size_t, double>> best;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const auto& pts = tracks[t];
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const MapPoint a = pts[i];
            const MapPoint b = i + 1 < pts.size() ? pts[i + 1] : a;
            // A track of one point is measured as a segment of zero length. In a longer track the
            // last point starts no segment, so the walk ends there.
            if (i + 1 == pts.size() && pts.size() > 1)
                break;
            const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // u is the place along the segment nearest to p, held to 0..1 so that a point beyond
            // an end is measured to that end: with a = (0, 0), b = (10, 0) and p = (13, 4), 1.3
            // becomes 1 and d is 5. A zero length would divide by zero, so u is then 0.
            const double u = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
            const double d = std::hypot(p.x - (a.x + u * dx), p.y - (a.y + u * dy));
            // A distance equal to the tolerance still counts, and the strict comparison keeps the
            // earlier track on a tie.
            if (d <= tolerance && (!best || d < best->second))
                best = {t, d};
        }
    }
    return best;
}

} // namespace

TEST(TrackHitIndex, AgreesWithAWalkOfEverySegment)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, 100000), step(-800, 800);
    std::vector<std::vector<MapPoint>> tracks;
    for (int t = 0; t < 40; ++t) {
        std::vector<MapPoint> pts{{pos(rng), pos(rng)}};
        const int n = t == 5 ? 1 : 300; // one track of a single point
        for (int i = 1; i < n; ++i)
            pts.push_back({pts.back().x + step(rng), pts.back().y + step(rng)});
        tracks.push_back(pts);
    }
    tracks.push_back({}); // left out
    const TrackHitIndex index(tracks);
    for (int q = 0; q < 400; ++q) {
        const MapPoint p{pos(rng), pos(rng)};
        const double tolerance = q % 2 ? 300 : 3000;
        const auto hit = index.nearest(p, tolerance);
        const auto expected = bruteForce(tracks, p, tolerance);
        // Has to stop the test on a mismatch, because expected is dereferenced below whenever
        // there is a hit.
        ASSERT_EQ(hit.has_value(), expected.has_value()) << q;
        if (hit) {
            EXPECT_NEAR(hit->distance, expected->second, 1e-9) << q;
            EXPECT_EQ(hit->track, expected->first) << q;
            EXPECT_NEAR(std::hypot(hit->nearest.x - p.x, hit->nearest.y - p.y), hit->distance, 1e-9);
        }
    }
}

TEST(TrackHitIndex, ClickToleranceIsTenScreenPointsAndTheNearestTrackWins)
{
    // Two parallel east–west tracks 30 screen points apart at the camera's zoom.
    const MapCamera cam(MapProjection::mapPoint({45, 6}), 14, 800, 600);
    const double k = cam.mapPointsPerScreenPoint();
    const MapPoint o = cam.mapPoint({100, 300});
    const std::vector<std::vector<MapPoint>> tracks{
        {{o.x, o.y}, {o.x + 500 * k, o.y}},
        {{o.x, o.y + 30 * k}, {o.x + 500 * k, o.y + 30 * k}},
    };
    const TrackHitIndex index(tracks);
    const double tolerance = 10 * k;
    struct Case {
        double dy; // screen points below the first track
        std::optional<std::size_t> expected;
    };
    // The second track lies at 30, so 21 is 9 points from it and within reach, while 41 is 11 away
    // and out. At 14 the tracks are 14 and 16 away, too far for either.
    const Case cases[] = {{0, 0}, {9.9, 0}, {10.1, std::nullopt}, {14, std::nullopt}, {21, 1}, {29, 1}, {41, std::nullopt}};
    for (const auto& c : cases) {
        const auto hit = index.nearest(cam.mapPoint({300, 300 + c.dy}), tolerance);
        EXPECT_EQ(hit ? std::optional(hit->track) : std::nullopt, c.expected) << c.dy;
    }
    // Exactly between them: the earlier track.
    EXPECT_EQ(TrackHitIndex(tracks).nearest(cam.mapPoint({300, 315}), 20 * k)->track, 0u);
    // The tolerance follows the zoom: two levels out, 10 points reach four times as far.
    const MapCamera out(cam.center(), 12, 800, 600);
    EXPECT_NEAR(10 * out.mapPointsPerScreenPoint(), 4 * tolerance, 1e-9);
}
