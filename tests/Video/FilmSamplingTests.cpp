/*
 * Checks the calculations that turn a recorded track into what a film's frame shows, mostly on
 * short series whose results can be worked out by hand. Distance along the track is the common
 * key: a distance is located between two points, and altitude, time, slope and speed are read from
 * there, then put into text. Missing values are part of the data throughout, and the tests fix
 * where they are filled, skipped or passed on. Tracks made of several parts get their own cases,
 * one of them on a real recording, since nothing may be blended across the step between two parts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CorvelCore/Import/GPXParser.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/FilmSampling.h"

namespace corvel::Film {
namespace {

// Each point's latitude is its own index, so a thinned track tells which points were kept. The
// values are labels, not real latitudes.
Track line(std::size_t n)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i].latitude = static_cast<double>(i);
    return t;
}

TEST(FilmSampling, DecimationKeepsAtMost1500Points)
{
    EXPECT_EQ(decimate(line(1500)), line(1500));
    const Track d1501 = decimate(line(1501));
    ASSERT_EQ(d1501.size(), 1500u);
    // Kept points match i * n / 1500 rounded down. For 1501 points the last is 1499 * 1501 / 1500,
    // so 1499, and the track's final point, 1500, is dropped.
    EXPECT_EQ(d1501.back().latitude, 1499);
    const Track d3000 = decimate(line(3000));
    ASSERT_EQ(d3000.size(), 1500u);
    for (std::size_t i = 0; i < 1500; ++i)
        ASSERT_EQ(d3000[i].latitude, static_cast<double>(2 * i));
}

TEST(FilmSampling, GapsAndSmoothingStayWithinEachPart)
{
    const Series values{1.0, std::nullopt, 3.0, std::nullopt, 100.0, 100.0};
    // A part is given by the index of its first point: here 0 to 2 and 3 to 5. The gap at index 3
    // therefore takes 100 from its own part, not the 3 just before it.
    const std::vector<std::size_t> parts{3};
    EXPECT_EQ(fillGaps(values, parts), (Series{1.0, 1.0, 3.0, 100.0, 100.0, 100.0}));
    // Without the parts, a window of 7 at index 2 would average all six values to 45.
    EXPECT_EQ(smooth(Series{0.0, 0.0, 0.0, 90.0, 90.0, 90.0}, 7, parts), (Series{0.0, 0.0, 0.0, 90.0, 90.0, 90.0}));
    // A part with no value at all stays missing, even with a 5 right after it.
    EXPECT_EQ(fillGaps(Series{std::nullopt, std::nullopt, 5.0}, std::vector<std::size_t>{2}),
              (Series{std::nullopt, std::nullopt, 5.0}));
}

TEST(FilmSampling, GapsAreFilledAndSeriesSmoothed)
{
    const Series gaps{std::nullopt, 2.0, std::nullopt, 6.0, std::nullopt};
    // A gap repeats the last value before it, with no interpolation: 2 stays 2 until the 6. Only a
    // leading gap takes the value that follows.
    EXPECT_EQ(fillGaps(gaps), (Series{2.0, 2.0, 2.0, 6.0, 6.0}));
    EXPECT_EQ(fillGaps(Series{std::nullopt, std::nullopt}), (Series{std::nullopt, std::nullopt}));
    // Window 5: two on each side, only present values, missing where none is.
    const Series s = smooth(Series{1.0, std::nullopt, 3.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 5);
    EXPECT_EQ(s[0], 2.0);
    // Indexes 0 to 4 hold only 1 and 3, so the mean is 2; absent values are left out of the
    // divisor as well.
    EXPECT_EQ(s[2], 2.0);
    EXPECT_EQ(s[4], 3.0);
    EXPECT_EQ(s[5], std::nullopt);
    EXPECT_EQ(smooth(gaps, 1), gaps);
}

TEST(FilmSampling, LocateAtTheEndsOnValuesAndOnRepeatedDistances)
{
    // Points 1 and 2 share distance 10, a segment of no length that would divide by zero. Distance
    // 10 resolves to the end of the segment before, {0, 1, 1}, and 20 to the one after, (20 - 10)
    // / (30 - 10) = 0.5. Distances outside the track are held to its ends.
    const std::vector<double> c{0, 10, 10, 30};
    struct Case {
        double d;
        Located expected;
    };
    for (const Case& k : std::initializer_list<Case>{{0, {0, 1, 0}},
                                                     {-5, {0, 1, 0}},
                                                     {30, {2, 3, 1}},
                                                     {40, {2, 3, 1}},
                                                     {5, {0, 1, 0.5}},
                                                     {10, {0, 1, 1}},
                                                     {20, {2, 3, 0.5}}}) {
        EXPECT_EQ(locate(c, k.d, 30), k.expected) << k.d;
    }
}

TEST(FilmSampling, SeriesAndMomentRules)
{
    const std::vector<double> c{0, 100, 200};
    EXPECT_EQ(seriesValue(c, Series{10.0, 20.0, std::nullopt}, 50, 200), 15.0);
    // Halfway between 20 and a missing value, the one present is used as it is. With both
    // neighbours missing, as below, the result is missing although a value exists further on.
    EXPECT_EQ(seriesValue(c, Series{10.0, 20.0, std::nullopt}, 150, 200), 20.0);
    EXPECT_EQ(seriesValue(c, Series{std::nullopt, std::nullopt, 3.0}, 50, 200), std::nullopt);
    const Date t0 = dateFromSeconds(1000);
    const Times times{std::nullopt, t0, t0 + Seconds(100)};
    EXPECT_EQ(momentAt(c, times, 150, 200), t0 + Seconds(50));
    EXPECT_EQ(momentAt(c, times, 50, 200), std::nullopt); // a located point without time: no clock
    // Point 1 is reached exactly, so the missing time of point 0 does not matter.
    EXPECT_EQ(momentAt(c, times, 100, 200), t0);
    EXPECT_EQ(momentAt(c, Times(3), 50, 200), std::nullopt);
}

TEST(FilmSampling, HudUsesFiftyMetresEachSideAndPauses)
{
    // 0 … 1000 m every 100 m, climbing 5 m per 100 m, 20 s per 100 m.
    std::vector<double> c;
    Series alt;
    Times times;
    const Date t0 = dateFromSeconds(10000);
    for (int i = 0; i <= 10; ++i) {
        c.push_back(i * 100.0);
        alt.push_back(1000.0 + i * 5.0);
        times.push_back(t0 + Seconds(i * 20.0));
    }
    const Series hr(11, 140.0);
    Hud h = hud(c, alt, times, {}, true, hr, 500, 1000);
    // The window is 450 to 550 m: altitude goes from 1022.5 to 1027.5, 5 m over 100 m or 5 %, and
    // time from 90 to 110 s, 100 m in 20 s or 5 m/s.
    EXPECT_NEAR(*h.slope, 5.0, 1e-9);
    EXPECT_NEAR(*h.speed, 5.0, 1e-9);
    EXPECT_EQ(h.heart, 140.0);
    EXPECT_EQ(h.time, t0 + Seconds(100));
    // Near the start the window is [0, d + 50].
    h = hud(c, alt, times, {}, false, hr, 20, 1000);
    EXPECT_NEAR(*h.slope, 5.0, 1e-9);
    // The flag decides alone: the heart rates are passed in but not shown.
    EXPECT_EQ(h.heart, std::nullopt);
    // A moment on a pause's edge counts as paused.
    const std::vector<PauseInterval> pauses{{t0 + Seconds(100), t0 + Seconds(300)}};
    // 500 m is reached at t0 + 100 s, the pause's first instant. The speed is then a true 0, not a
    // missing value.
    EXPECT_EQ(hud(c, alt, times, pauses, false, hr, 500, 1000).speed, 0.0);
    // Without times: no time, no speed. A track of one metre: no slope.
    h = hud(c, alt, Times(11), {}, false, hr, 500, 1000);
    EXPECT_FALSE(h.time || h.speed);
    EXPECT_FALSE(hud(std::vector<double>{0, 1}, Series{1.0, 2.0}, Times(2), {}, false, Series(2), 0.5, 1).slope);
}

TEST(FilmSampling, TheStepBetweenTwoPartsIsNeitherClimbedNorRiddenNorDrawn)
{
    // Three days' walks 11 km apart, at 253-261 m, 305-320 m and 150-172 m.
    const ParsedTrack walk =
        GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx");
    ASSERT_EQ(walk.partStarts.size(), 2u);
    VideoConfig config;
    config.partStarts = walk.partStarts;
    const PreparedTrack t = prepareTrack(walk.points, {}, config, {});
    ASSERT_EQ(t.parts.starts, walk.partStarts);
    ASSERT_EQ(t.parts.at.size(), 2u);

    // What each part recorded.
    std::vector<std::size_t> bounds{0};
    bounds.insert(bounds.end(), walk.partStarts.begin(), walk.partStarts.end());
    bounds.push_back(walk.points.size());
    std::vector<std::pair<double, double>> recorded;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        double lo = 1e9, hi = -1e9;
        for (std::size_t i = bounds[k]; i < bounds[k + 1]; ++i) {
            lo = std::min(lo, *walk.points[i].altitude);
            hi = std::max(hi, *walk.points[i].altitude);
        }
        recorded.emplace_back(lo, hi);
    }

    // Every sampled display, the steps' neighbourhoods included, shows an
    // altitude that its part recorded and climbs no more than its part does.
    double steepestWithoutParts = 0;
    for (int i = 0; i <= 3000; ++i) {
        const double d = t.total * i / 3000;
        // Counts the parts already opened at d. A distance exactly on a boundary belongs to the
        // part that begins there.
        const auto k = static_cast<std::size_t>(std::upper_bound(t.parts.at.begin(), t.parts.at.end(), d) -
                                                t.parts.at.begin());
        SCOPED_TRACE(testing::Message() << d << " m, part " << k);
        const Hud h = hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total, t.parts);
        ASSERT_TRUE(h.altitude);
        EXPECT_GE(*h.altitude, recorded[k].first - 1e-6);
        EXPECT_LE(*h.altitude, recorded[k].second + 1e-6);
        const double opens = k == 0 ? 0 : t.parts.at[k - 1];
        const double closes = k < t.parts.at.size() ? t.parts.at[k] : t.total;
        const double window = std::min(d + 50, closes) - std::max(d - 50, opens);
        // Slope times window gives the metres climbed, which cannot exceed the part's own range: 8
        // m for the walk at 253-261 m, so at most 8 % over a full 100 m window.
        if (h.slope)
            EXPECT_LE(std::abs(*h.slope) * window / 100, recorded[k].second - recorded[k].first + 1e-6);
        // Its moment is one of its part's, never a moment of the night between two.
        ASSERT_TRUE(h.time);
        EXPECT_GE(*h.time, *walk.points[bounds[k]].timestamp);
        EXPECT_LE(*h.time, *walk.points[bounds[k + 1] - 1].timestamp);
        const Hud oneLine = hud(t.cumulative, t.altitudes, t.times, t.pauses, false, t.heartRates, d, t.total);
        steepestWithoutParts = std::max(steepestWithoutParts, std::abs(oneLine.slope.value_or(0)));
    }
    // Read as one line, the same samples climb the step between two days.
    EXPECT_GT(steepestWithoutParts, 30);

    // The film's map draws the three walks, not the two steps between them.
    const auto view = baseView(t, config);
    ASSERT_TRUE(view.scene.tracks.lines);
    EXPECT_EQ(view.scene.tracks.lines->size(), 3u);
}

TEST(FilmSampling, HudTexts)
{
    Hud h;
    h.altitude = 1234.5;
    h.speed = 5;
    h.heart = 141.5;
    h.slope = 0;
    // Halves round away from zero, 1234.5 to 1235 and -2.5 to -3, and 5 m/s is 18 km/h. A missing
    // value gives no line at all.
    EXPECT_EQ(hudLines(h), (std::vector<QString>{"1235 m", "18 km/h", "142 bpm", "+0 % ↑"}));
    h = Hud{};
    h.altitude = -2.5;
    h.slope = -0.4;
    // The sign and arrow come from the slope before rounding, so -0.4 reads as -0 with a down
    // arrow, while an exact 0 counts as up.
    EXPECT_EQ(hudLines(h), (std::vector<QString>{"-3 m", "-0 % ↓"}));
    h = Hud{};
    h.slope = 7.2;
    EXPECT_EQ(hudLines(h), (std::vector<QString>{"+7 % ↑"}));
    EXPECT_TRUE(hudLines(Hud{}).empty());
}

TEST(FilmSampling, ProfileIndicatorMovesAcrossThePlotArea)
{
    const std::vector<double> c{0, 100};
    const Series alt{100.0, 200.0};
    const QImage image(10, 10, QImage::Format_ARGB32);
    // With a margin of 8, the plot runs from x 776 to 1246.4, and from y 683.2 at 100 m up to
    // 540.8 at 200 m.
    const QRectF rect(768, 532.8, 486.4, 158.4);
    auto at = [&](double d, const Series& a = Series{100.0, 200.0}, double total = 100) {
        return *profileOverlay(image, c, a, d, total, rect, 8, 100, 200);
    };
    EXPECT_DOUBLE_EQ(at(0).indicatorX, 776);
    EXPECT_DOUBLE_EQ(at(0).indicatorY, 532.8 + 158.4 - 8);
    EXPECT_DOUBLE_EQ(at(100).indicatorX, 768 + 486.4 - 8);
    EXPECT_NEAR(at(100).indicatorY, 532.8 + 8, 1e-9);
    EXPECT_DOUBLE_EQ(at(50, alt, 0).indicatorX, 776); // no length: the left edge
    // Only 150 is present around 50 m, so it is used alone, half of the range: 683.2 - 0.5 * 142.4
    // = 612.
    EXPECT_DOUBLE_EQ(at(50, Series{std::nullopt, 150.0}).indicatorY, 532.8 + 158.4 - 8 - 0.5 * (158.4 - 16));
    EXPECT_FALSE(profileOverlay(QImage(), c, alt, 0, 100, rect, 8, 100, 200));
}

TEST(FilmSampling, PointOfInterestLabelsFadeInAndOut)
{
    EXPECT_DOUBLE_EQ(labelOpacity(100, 100, 75), 0);
    // Each fade takes 15 % of the 75 frames, 11.25 frames. Frame 112 is 12 frames in and fully
    // opaque, 111 is at 11 / 11.25, about 0.98, and 174, one frame from the end, at about 0.09.
    for (int k = 112; k <= 163; ++k)
        EXPECT_DOUBLE_EQ(labelOpacity(k, 100, 75), 1) << k;
    EXPECT_GT(labelOpacity(111, 100, 75), 0.9);
    EXPECT_LT(labelOpacity(111, 100, 75), 1);
    EXPECT_LT(labelOpacity(164, 100, 75), 1);
    EXPECT_NEAR(labelOpacity(174, 100, 75), 1.0 / 75 / 0.15, 1e-9);

    TrackPOI a, b;
    a.name = "Départ";
    b.name = "Col";
    const std::vector<FilmPOI> pois{{a, 0}, {b, 900}};
    // A label shows from its own frame for 75 frames, so 74 is the last one for a label at 0.
    EXPECT_EQ(activePOIs(pois, 74).size(), 1u);
    EXPECT_TRUE(activePOIs(pois, 75).empty());
    ASSERT_EQ(activePOIs(pois, 900).size(), 1u);
    EXPECT_EQ(activePOIs(pois, 900)[0].poi.name, "Col");
    // The end of the track falls on frame 900, the last of 901, which is why a point there must
    // still be active on it.
    EXPECT_EQ(poiFrame(1000, 1000), 900);
    EXPECT_EQ(poiFrame(500, 1000), 450);
}

} // namespace
} // namespace corvel::Film
