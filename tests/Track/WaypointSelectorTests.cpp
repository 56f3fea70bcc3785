#include <gtest/gtest.h>

#include <cmath>

#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/WaypointSelector.h"

using namespace corvel;

namespace {

constexpr double kSelectorMetresPerDegree = 111194.93;

// A point `north` and `east` metres from 0°N 0°E (close enough to flat near the
// equator), with an optional altitude; `tag` (the heart rate) names it.
TrackPoint p(double north, double east, std::optional<double> altitude, double tag)
{
    return TrackPoint{north / kSelectorMetresPerDegree, east / kSelectorMetresPerDegree, altitude, std::nullopt, tag, {}, {}};
}

std::vector<double> tags(const std::vector<TrackPoint>& points)
{
    std::vector<double> out;
    for (const auto& pt : points)
        out.push_back(*pt.heartRate);
    return out;
}

// The route title suggestion's values.
std::optional<RouteWaypoints> suggest(const Track& t) { return WaypointSelector::select(t, 3, 500, 150, 500); }

} // namespace

TEST(WaypointSelector, ShortTracks)
{
    EXPECT_FALSE(suggest({}).has_value());
    EXPECT_FALSE(suggest({p(0, 0, 100.0, 0)}).has_value());

    const Track close{p(0, 0, 100.0, 0), p(100, 0, 400.0, 1)};
    const auto loop = suggest(close);
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ(*loop, (RouteWaypoints{close[0], {}, close[1], true}));

    const Track apart{p(0, 0, std::nullopt, 0), p(2000, 0, std::nullopt, 1)};
    EXPECT_EQ(*suggest(apart), (RouteWaypoints{apart[0], {}, apart[1], false}));

    // Exactly at the threshold is not a loop.
    const double d = GeoMath::haversineDistance(apart[0], apart[1]);
    EXPECT_FALSE(WaypointSelector::select(apart, 3, d, 150, 500)->isLoop);
    EXPECT_TRUE(WaypointSelector::select(apart, 3, std::nextafter(d, INFINITY), 150, 500)->isLoop);
}

TEST(WaypointSelector, LoopWithReliefTakesTheHighestSpacedPointsInTrackOrder)
{
    const Track track{
        p(0, 0, 100.0, 0),
        p(1000, 0, 400.0, 1),     // 100 m from point 2, which is higher
        p(1100, 0, 450.0, 2),
        p(2000, 1000, 300.0, 3),
        p(0, 2000, 500.0, 4),     // the highest, late in the track
        p(200, 100, 480.0, 5),    // high but within 500 m of the start
        p(0, 100, 100.0, 6),
    };
    const auto r = suggest(track);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->isLoop);
    EXPECT_EQ(tags(r->vias), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(r->start, track.front());
    EXPECT_EQ(r->end, track.back());

    // The same track opened up is no loop and gets a single via: the highest.
    Track open = track;
    open.back() = p(5000, 5000, 100.0, 6);
    const auto o = suggest(open);
    EXPECT_FALSE(o->isLoop);
    EXPECT_EQ(tags(o->vias), (std::vector<double>{4}));
}

TEST(WaypointSelector, FlatTracksUseTheFarthestPointFromTheStart)
{
    const struct { const char* name; std::optional<double> lowAlt, highAlt; } reliefs[] = {
        {"no altitudes", std::nullopt, std::nullopt},
        {"relief below the minimum", 100.0, 249.0},
    };
    for (const auto& r : reliefs) {
        const Track track{p(0, 0, r.lowAlt, 0), p(0, 3000, r.highAlt, 1), p(0, 1000, r.lowAlt, 2),
                          p(0, 5000, r.lowAlt, 3) /* 200 m from the end */,
                          p(0, 5200, r.lowAlt, 4)};
        const auto sel = suggest(track);
        ASSERT_TRUE(sel.has_value()) << r.name;
        EXPECT_EQ(tags(sel->vias), (std::vector<double>{1})) << r.name;
    }
}

TEST(WaypointSelector, CasesWithoutVias)
{
    // Everything within 500 m of the start or the end.
    const Track near{p(0, 0, std::nullopt, 0), p(0, 400, std::nullopt, 1), p(0, 700, std::nullopt, 2),
                     p(0, 1000, std::nullopt, 3)};
    EXPECT_TRUE(suggest(near)->vias.empty());

    const Track flat{p(0, 0, std::nullopt, 0), p(0, 3000, std::nullopt, 1), p(0, 6000, std::nullopt, 2)};
    EXPECT_EQ(tags(WaypointSelector::selectVias(flat, flat[0], flat[2], 1, 150, 500)), (std::vector<double>{1}));
    // A minimum relief of 0 with no altitudes applies the altitude rule: no candidate.
    EXPECT_TRUE(WaypointSelector::selectVias(flat, flat[0], flat[2], 1, 0, 500).empty());
    EXPECT_TRUE(WaypointSelector::selectVias(flat, flat[0], flat[2], 0, 150, 500).empty());
    EXPECT_TRUE(WaypointSelector::selectVias(flat, flat[0], flat[2], -2, 150, 500).empty());
}

TEST(WaypointSelector, SpacingIsInclusiveAndAltitudesThatAreNotNumbersAreIgnored)
{
    const Track track{p(0, 0, 100.0, 0), p(0, 1000, NAN, 1), p(0, 1500, 400.0, 2), p(0, 3000, 100.0, 3)};
    const double spacing = GeoMath::haversineDistance(track[0], track[2]) < GeoMath::haversineDistance(track[2], track[3])
        ? GeoMath::haversineDistance(track[0], track[2])
        : GeoMath::haversineDistance(track[2], track[3]);
    EXPECT_EQ(tags(WaypointSelector::selectVias(track, track[0], track[3], 3, 150, spacing)), (std::vector<double>{2}));
    EXPECT_TRUE(WaypointSelector::selectVias(track, track[0], track[3], 3, 150, std::nextafter(spacing, INFINITY)).empty());
}
