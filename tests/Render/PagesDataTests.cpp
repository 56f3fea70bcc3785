// Profile data of the pages: chart samples, the time profile, the browser's
// profile literal, the thinned map track and its colours, the map region.

#include <gtest/gtest.h>

#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/PageProfileData.h"
#include "CorvelRender/Pages/ProfileChartData.h"

using namespace corvel;

namespace {

// Builds one profile point whose position follows from its distance: the latitude moves north by
// metres / 111000 degrees, so a point at 100 m stands at 45.00090, as the golden literal below
// prints it. Rules that measure between positions therefore see nearly the same spacing as
// distanceFromStart.
ElevationProfilePoint point(double metres, double altitude, std::optional<double> seconds,
                            std::optional<double> heartRate = {}, double slope = 0)
{
    ElevationProfilePoint p;
    p.distanceFromStart = metres;
    p.altitude = altitude;
    // Without seconds the timestamp stays unset, which stands for a point recorded without a time;
    // otherwise it is an offset from one fixed base, so the tests can reason in elapsed seconds.
    p.slope = slope;
    if (seconds)
        p.timestamp = dateFromSeconds(1.7e9 + *seconds);
    p.heartRate = heartRate;
    p.latitude = 45.0 + metres / 111000.0;
    p.longitude = 6.0;
    return p;
}

// A profile of `n` points 10 m and 4 s apart, rising 1 m per point.
ElevationProfile climb(std::size_t n, double altitude0 = 100, std::function<double(std::size_t)> hr = {})
{
    // The heart rate function receives the point's index, so a test can place exact values on
    // chosen points; an empty function leaves the heart rate unset on every point.
    ElevationProfile out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(point(10.0 * static_cast<double>(i), altitude0 + static_cast<double>(i), 4.0 * static_cast<double>(i),
                            hr ? std::optional<double>(hr(i)) : std::nullopt));
    return out;
}

} // namespace

TEST(ProfileChartData, DistanceRunsShareTheirBoundarySample)
{
    // The slope class changes once, between points 1 and 2. The stretch from 1 to 2 still belongs
    // to the first run, because a stretch takes the class of the point it starts from.
    ElevationProfile p{point(0, 100, 0, {}, 2), point(100, 102, 10, {}, 2), point(200, 110, 20, {}, 9),
                       point(300, 120, 30, {}, 9)};
    auto d = Pages::distanceSamples(p, SlopeScale::standard());
    // Four points and one class change give 4 + 1 = 5 samples: point 2 closes run 0 and opens run
    // 1, so the two coloured areas meet without a hole.
    ASSERT_EQ(d.samples.size(), 5u);  // run 0: points 0–2, run 1: points 2–3
    EXPECT_EQ(d.samples[2].runKey, "00000");
    EXPECT_EQ(d.samples[3].runKey, "00001");
    EXPECT_EQ(d.samples[2].x, d.samples[3].x);
    // Ids keep counting across runs, so the doubled boundary sample has an id of its own although
    // its x is the same.
    EXPECT_EQ(d.samples[4].id, 4);
    EXPECT_EQ(d.scale.size(), 2u);
    // One point has no stretch to draw, so the result is empty instead of a single sample.
    EXPECT_TRUE(Pages::distanceSamples({p[0]}, SlopeScale::standard()).samples.empty());
}

TEST(ProfileChartData, TimeAxisUnitAndElapsedValues)
{
    // Only points 1 and 3 carry a time. The first timed point is the zero of the axis, and 5400 s
    // after it is 1.5 on an axis in hours.
    ElevationProfile p{point(0, 10, std::nullopt), point(10, 10, 0), point(20, 10, std::nullopt), point(30, 10, 5400)};
    PDFTimeProfile t = Pages::timeProfile(p, {});
    ASSERT_TRUE(t.available);
    EXPECT_EQ(t.axisLabel, "Temps (h)");
    ASSERT_GE(t.samples.size(), 4u);
    // A point before the first time has nothing to repeat and is put at 0.
    EXPECT_EQ(t.samples[0].x, 0);
    EXPECT_EQ(t.samples[2].x, 0);  // repeats the value of the point before it
    EXPECT_DOUBLE_EQ(t.samples.back().x, 1.5);
    // Two points with the same time span no duration, so there is no time axis to draw and the
    // profile reports itself unavailable.
    ElevationProfile still{point(0, 10, 100), point(10, 10, 100)};
    EXPECT_FALSE(Pages::timeProfile(still, {}).available);
}

// The tick step grows with the range of heart rates: 10 up to a range of 40, 20 up to 80, then 40.
// Ticks are the multiples of that step inside the range, so 95–172, a range of 77, gives 100, 120,
// 140 and 160, while 100–181 gives only 120 and 160. The cases sit on both sides of each limit.
TEST(ProfileChartData, HeartRateTicksByRange)
{
    struct Case {
        double lo, hi;
        std::vector<int> ticks;
    };
    const Case cases[] = {
        {95, 172, {100, 120, 140, 160}}, {100, 140, {100, 110, 120, 130, 140}}, {100, 141, {100, 120, 140}},
        {100, 180, {100, 120, 140, 160, 180}}, {100, 181, {120, 160}},
    };
    for (const auto& c : cases) {
        // The first two points hold the extremes and the others the middle value, so the range of
        // the profile is exactly lo to hi.
        auto p = climb(20, 100, [&](std::size_t i) { return i == 0 ? c.lo : i == 1 ? c.hi : (c.lo + c.hi) / 2; });
        PDFTimeProfile t = Pages::timeProfile(p, {});
        std::vector<int> bpm;
        for (const auto& tick : t.hrTicks)
            bpm.push_back(tick.bpm);
        EXPECT_EQ(bpm, c.ticks) << c.lo << "–" << c.hi;
    }
    // A constant heart rate has no range to spread over the chart's height: the curve and its
    // ticks are left out, but the time profile itself stays available.
    auto flat = climb(20, 100, [](std::size_t) { return 120.0; });
    PDFTimeProfile none = Pages::timeProfile(flat, {});
    EXPECT_TRUE(none.available);
    EXPECT_TRUE(none.hr.empty());
    EXPECT_TRUE(none.hrTicks.empty());
}

// A sailing track at sea level, or one below it, still shows its heart rate:
// the curve is scaled into at least one metre.
TEST(ProfileChartData, HeartRateCurveOfATrackAtOrBelowSeaLevelIsVisible)
{
    for (double altitude0 : {0.0, -30.0}) {
        // The rates climb from 95 to 95 + 8 × 9 = 167, so the last point is the highest.
        ElevationProfile p = climb(10, 0, [](std::size_t i) { return 95.0 + 8.0 * static_cast<double>(i); });
        // Overwrites the rising altitudes with one level, so the highest altitude of the profile
        // is 0 or -30 and cannot serve as the height of the curve.
        for (auto& q : p)
            q.altitude = altitude0;
        PDFTimeProfile t = Pages::timeProfile(p, {});
        ASSERT_FALSE(t.hr.empty());
        // The highest rate reaches the top of the one metre that the curve is given at least.
        EXPECT_DOUBLE_EQ(t.hr.back().plotY, 1.0);
        // A range of 72 takes steps of 20: ticks at 100, 120, 140 and 160. Their heights must
        // differ too, or the scale would have collapsed onto one line.
        ASSERT_EQ(t.hrTicks.size(), 4u);
        EXPECT_GT(t.hrTicks.back().y, t.hrTicks.front().y);
    }
}

TEST(ProfileChartData, PauseSettingsFallBack)
{
    // A rule in which nothing was set still has usable values: a pause lasts five minutes within
    // 40 metres.
    const PauseRule none;
    EXPECT_EQ(none.thresholdSeconds(), 300);
    EXPECT_EQ(none.radiusMeters, 40);
}

TEST(ProfileChartData, TrackRegionAndItsWidening)
{
    // Points that all coincide have no extent to frame, and an empty track has none either; both
    // give no region.
    std::vector<TrackPoint> same(3, TrackPoint{45, 6, {}, {}, {}, {}, {}});
    EXPECT_FALSE(Pages::trackRegion(same));
    EXPECT_FALSE(Pages::trackRegion({}));
    std::vector<TrackPoint> meridian{TrackPoint{45, 6, {}, {}, {}, {}, {}}, TrackPoint{46, 6, {}, {}, {}, {}, {}}};
    auto r = Pages::trackRegion(meridian);
    ASSERT_TRUE(r);
    // A track straight along a meridian has a height but no width, so the missing width is
    // replaced by 2 to keep the rectangle usable.
    EXPECT_DOUBLE_EQ(r->width, 2.0);
    // The region is widened to a ratio of 1.6 about its centre, never cropped. A square of 1000
    // becomes 1600 wide, 300 added on each side; a strip of 3200 × 1000 becomes 3200 / 1.6 = 2000
    // high, 500 added above and below.
    EXPECT_EQ(Pages::widenedRegion({0, 0, 1000, 1000}), (MapRect{-300, 0, 1600, 1000}));
    EXPECT_EQ(Pages::widenedRegion({0, 0, 3200, 1000}), (MapRect{0, -500, 3200, 2000}));
}

// The exact text handed to the browser: a JavaScript object literal with unquoted keys, so a JSON
// parser would not accept it. The numbers in cat and scat are indexes into cats and speedCats, and
// the arrays with one entry per point must keep equal lengths.
const std::string goldenProfile =
    "{hasAlt:true,cats:[\"#34C759\",\"#FFCC00\",\"#FF9500\",\"#FF3B30\",\"#007AFF\"],"
    "catLabels:[\"0–4 %\",\"4–8 %\",\"8–12 %\",\"> 12 %\",\"Descente\"],"
    "speedCats:[\"#3B82F5\",\"#21C45E\",\"#EBB308\",\"#FA7317\",\"#F04545\"],"
    "speedLabels:[\"< 3 km/h\",\"3–4.5 km/h\",\"4.5–6 km/h\",\"6–7.5 km/h\",\"> 7.5 km/h\"],"
    "spd:[18.0,18.0,18.0,18.0],scat:[4,4,4,4],speedUnit:\"km/h\",distUnit:\"km\",distFactor:1.000000,paused:[0,0,0,0],"
    "distance:{x:[0.000,0.100,0.250,0.400],alt:[100.0,104.0,110.0,108.0],cat:[0,0,1,4],"
    "lat:[45.00000,45.00090,45.00225,45.00360],lon:[6.00000,6.00000,6.00000,6.00000]},"
    "time:{available:true,axisLabel:\"Temps (min)\",x:[0.000,0.333,0.833,1.333],alt:[100.0,104.0,110.0,108.0],"
    "moving:[1,1,1,1],hr:[120,130,null,140],lat:[45.00000,45.00090,45.00225,45.00360],"
    "lon:[6.00000,6.00000,6.00000,6.00000]}}";

TEST(PageProfileData, GoldenLiteralOfAFourPointProfile)
{
    // Each step is covered at 5 m/s (100 m in 20 s, 150 m in 30 s twice), hence 18.0 km/h and the
    // fastest class, 4, throughout. Slope 5 falls in class 1, slope -6 in class 4, the descent.
    // The missing heart rate must come out as null, not shift the later values.
    ElevationProfile p{point(0, 100, 0, 120), point(100, 104, 20, 130), point(250, 110, 50, std::nullopt, 5),
                       point(400, 108, 80, 140, -6)};
    ActivitySummary hike;
    hike.activityType = ActivityType::hiking;
    std::string literal = Pages::profileData(p, hike, true);
    EXPECT_EQ(literal, goldenProfile) << literal;
}

TEST(PageProfileData, WithoutTimesOrAltitudes)
{
    ElevationProfile p{point(0, 0, std::nullopt), point(100, 0, std::nullopt), point(200, 0, std::nullopt)};
    ActivitySummary a;
    std::string literal = Pages::profileData(p, a, false);
    EXPECT_NE(literal.find("hasAlt:false"), std::string::npos);
    // Without times the speeds are written as zeros, one per point, so the array keeps its length;
    // the time object shrinks to its availability flag.
    EXPECT_NE(literal.find("spd:[0.0,0.0,0.0]"), std::string::npos);
    EXPECT_NE(literal.find("time:{available:false}"), std::string::npos);
    // A single point cannot form a profile, and the empty string tells the caller so.
    EXPECT_EQ(Pages::profileData({p[0]}, a, false), "");
    ActivitySummary sail;
    sail.activityType = ActivityType::sailing;
    std::string knots = Pages::profileData(p, sail, false);
    // Sailing switches both units; the factor turns kilometres into nautical miles, 1 / 1.852 =
    // 0.539957.
    EXPECT_NE(knots.find("speedUnit:\"nœuds\",distUnit:\"NM\",distFactor:0.539957"), std::string::npos);
}

TEST(PageProfileData, ReducedTrackAndItsColours)
{
    std::vector<TrackPoint> track;
    for (int i = 0; i < 3000; ++i) {
        TrackPoint t{45 + i * 1e-4, 6, {}, {}, {}, {}, {}};
        t.altitude = 100.0 + i * 0.05;
        t.timestamp = dateFromSeconds(1.7e9 + i * 2.0);
        track.push_back(t);
    }
    // 3000 points reduced to 2000 keep every index i × 1.5, truncated: 0, 1, 3, 4, 6 and so on up
    // to 2998. The last point, 2999, is not among them and is added, which makes 2001.
    auto reduced = Pages::reduceTrack(track, 2000);
    ASSERT_EQ(reduced.size(), 2001u);
    EXPECT_EQ(reduced[1], track[1]);   // 1.5 truncated
    EXPECT_EQ(reduced[2], track[3]);
    EXPECT_EQ(reduced.back(), track.back());
    // A track already within the limit keeps all its points.
    EXPECT_EQ(Pages::reduceTrack(reduced, 2001).size(), 2001u);

    auto colors = Pages::trackColors(reduced, ActivityType::hiking);
    EXPECT_EQ(colors.speed.size(), reduced.size());
    EXPECT_EQ(colors.slope.size(), reduced.size());
    // One point has no movement to measure, so it gets no colours at all instead of one.
    auto one = Pages::trackColors({track[0]}, ActivityType::hiking);
    EXPECT_TRUE(one.speed.empty());
}

// A walk in two parts 11 km and five minutes apart: the map's speed colours
// carry the walker's speed over the step into the second part, as the
// screen's map colours do, instead of a 36 m/s dash across it.
TEST(PageProfileData, TheColoursOfATrackInPartsSkipTheStepIntoAPart)
{
    std::vector<TrackPoint> track;
    for (int i = 0; i < 40; ++i) {
        // Points are about 11 m apart, walked in 10 s; from the twentieth index on, 0.1 degree of
        // latitude moves the second part about 11 km away.
        TrackPoint t{45 + i * 1e-4 + (i >= 20 ? 0.1 : 0.0), 6, {}, {}, {}, {}, {}};
        t.altitude = 100;
        t.timestamp = dateFromSeconds(1.7e9 + i * 10.0 + (i >= 20 ? 300 : 0));
        track.push_back(t);
    }
    // Part starts are the indexes at which a later part opens. The first part is not listed, so
    // one entry means two parts.
    const std::vector<std::size_t> parts{20};
    const auto colors = Pages::trackColors(track, ActivityType::hiking, parts);
    ASSERT_EQ(colors.speed.size(), track.size());
    // Point 5 lies well inside the first part, so its colour is that of the plain walking speed.
    for (std::size_t i = 0; i < track.size(); ++i)
        EXPECT_EQ(colors.speed[i], colors.speed[5]) << i;
    // Without the part starts the same point 20 gets another colour, which shows that the parts
    // make the difference and not the track.
    EXPECT_NE(Pages::trackColors(track, ActivityType::hiking).speed[20], colors.speed[20]);

    // Where the parts open in the reduced track: the kept step that crosses
    // into one, once however many it crosses (3,000 points keep i × 1.5).
    struct Case {
        std::size_t count;
        std::vector<std::size_t> parts, reduced;
    };
    // Kept step 1000 is point 1500 and step 1001 is 1501.5, truncated to 1501. Step 999 is point
    // 1498, so parts opening at 1499 and 1500 are both crossed by step 1000 and give one entry.
    // Point 2999 is the added last one, at 2000. With 1500 points nothing is dropped and indexes
    // stay as they are.
    for (const Case& c : {Case{3000, {1500}, {1000}}, Case{3000, {1501}, {1001}}, Case{3000, {1499, 1500}, {1000}},
                          Case{3000, {2999}, {2000}}, Case{3000, {}, {}}, Case{1500, {700}, {700}}}) {
        EXPECT_EQ(Pages::reducedPartStarts(c.count, 2000, c.parts), c.reduced) << c.parts.size();
    }
}

// The time charts of the report and of the page over an hour between two
// parts of one morning: the hour is off their axis and none of it is grey,
// though the gap rule finds a pause there; in one part it is both.
TEST(ProfileChartData, TheTimeBetweenPartsIsNeitherOnTheAxisNorGrey)
{
    ElevationProfile p;
    for (const double t : {0.0, 60.0, 120.0, 3720.0, 3780.0, 3840.0})
        p.push_back(point(100.0 * static_cast<double>(p.size()), 100, t));
    // Puts both ends of the hour in one place. At 100 m apart they would lie outside the 40 m
    // radius of the pause rule.
    p[3].latitude = p[2].latitude;
    const std::vector<std::size_t> parts{3};
    const PauseRule rule;
    const std::vector<bool> mask = ElevationProfileBuilder::pauseMask(p, rule.thresholdSeconds(), rule.radiusMeters);
    // The raw mask marks the hour as a pause; the chart mask derived from it clears the step into
    // a part, and both results are compared below.
    const std::vector<bool> chartMask = ElevationProfileBuilder::chartPauseMask(mask, parts);

    const PDFTimeProfile parted = Pages::timeProfileFromMask(p, chartMask, parts);
    ASSERT_TRUE(parted.available);
    EXPECT_EQ(parted.axisLabel, "Temps (min)");
    // Two minutes on each side of the removed hour make 4; with the hour kept, 3840 s are 64
    // minutes.
    EXPECT_DOUBLE_EQ(parted.samples.back().x, 4);
    EXPECT_EQ(parted.scale.size(), 1u) << "one green run";
    const PDFTimeProfile whole = Pages::timeProfileFromMask(p, mask);
    EXPECT_DOUBLE_EQ(whole.samples.back().x, 64);
    EXPECT_EQ(whole.scale.size(), 3u) << "green, grey, green";

    ActivitySummary a;
    a.activityType = ActivityType::hiking;
    // The page receives pauses as intervals and the time between parts as gaps instead of a mask,
    // and must agree with the report's chart: points 2 and 3 then share x = 2.000.
    const std::string page = Pages::profileDataFromPauses(
        p, a, true, ElevationProfileBuilder::pauseIntervals(p, chartMask), ElevationProfileBuilder::partGaps(p, parts));
    EXPECT_NE(page.find(",paused:[0,0,0,0,0,0]"), std::string::npos);
    EXPECT_NE(page.find("x:[0.000,1.000,2.000,2.000,3.000,4.000]"), std::string::npos) << page;
    const std::string onePart =
        Pages::profileDataFromPauses(p, a, true, ElevationProfileBuilder::pauseIntervals(p, mask));
    // In one part the pause marks the points at both of its ends, and the second of them stands at
    // 3720 / 60 = 62 minutes.
    EXPECT_NE(onePart.find(",paused:[0,0,1,1,0,0]"), std::string::npos);
    EXPECT_NE(onePart.find("x:[0.000,1.000,2.000,62.000,63.000,64.000]"), std::string::npos);
}
