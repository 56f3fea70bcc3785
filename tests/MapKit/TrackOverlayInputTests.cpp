/*
 * Turns made-up tracks into map overlay input and checks the result: colour classes, one colour
 * per point, decoding of stored points, and the proxy to a living map view. Most tracks run along
 * a meridian, where degrees convert to metres by a constant factor, so the expected speed or grade
 * can be worked out by hand. The colour tests pass a track to makeSegmentColors and compare the
 * result with the palettes below. The fromTrackData tests encode a track with TrackPointCodec
 * first and read it back through the blob.
 */
#include "CorvelMapKit/TrackOverlayInput.h"

#include <algorithm>
#include <numbers>
#include <span>

#include <gtest/gtest.h>

#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {
namespace {

// Along a meridian one metre is exactly this many degrees of the haversine sphere.
constexpr double degreesPerMetre = 180.0 / (std::numbers::pi * 6371000.0);

// Speed classes from slowest to fastest. They are compared with ==, so a changed shade in the
// tested palette has to be changed here too.
const QColor c1 = QColor::fromRgbF(0.23f, 0.51f, 0.96f), c2 = QColor::fromRgbF(0.13f, 0.77f, 0.37f),
             c3 = QColor::fromRgbF(0.92f, 0.70f, 0.03f), c4 = QColor::fromRgbF(0.98f, 0.45f, 0.09f),
             c5 = QColor::fromRgbF(0.94f, 0.27f, 0.27f);
// Slope classes: the first four follow a growing grade, while all downhill grades beyond -4 %
// share the last one.
const QColor gentle = QColor::fromRgbF(0.20f, 0.78f, 0.35f), moderate = QColor::fromRgbF(1.0f, 0.80f, 0.0f),
             steep = QColor::fromRgbF(1.0f, 0.58f, 0.0f), veryStep = QColor::fromRgbF(1.0f, 0.23f, 0.19f),
             descent = QColor::fromRgbF(0.0f, 0.48f, 1.0f);

/// Points along a meridian: each leg is (metres, seconds); no time when seconds are negative.
Track legs(const std::vector<std::pair<double, double>>& steps, bool timed = true)
{
    Track t;
    double metres = 0;
    Date time = Date(Seconds(1.7e9));
    // The starting point comes before any leg, so n legs give n + 1 points.
    t.push_back({45.0, 6.0, {}, timed ? std::optional<Date>(time) : std::nullopt, {}, {}, {}});
    for (const auto& [d, s] : steps) {
        metres += d;
        // A zero or negative duration is applied as it stands: the point repeats the previous time
        // or lies before it. Only `timed` leaves times out, and then for the whole track.
        time += Seconds(s);
        t.push_back({45.0 + metres * degreesPerMetre, 6.0, {}, timed ? std::optional<Date>(time) : std::nullopt, {}, {}, {}});
    }
    return t;
}

std::vector<QColor> speedColours(const Track& t, ActivityType type)
{
    auto colours = TrackOverlayInput::makeSegmentColors(t, t.size(), type, TrackColorMode::speed);
    EXPECT_TRUE(colours.has_value());
    // On a missing result the empty list makes the caller's comparison fail as well, instead of
    // ending the test with an exception.
    return colours.value_or(std::vector<QColor>{});
}

TEST(TrackColorMode, RawValuesLabelsAndExactMatching)
{
    // The loop below indexes allCases by row, so a different count has to stop the test here.
    ASSERT_EQ(allCases<TrackColorMode>().size(), 3u);
    const std::vector<std::tuple<TrackColorMode, std::string, QString>> rows{
        {TrackColorMode::uniform, "uniform", "Uniforme"},
        {TrackColorMode::speed, "speed", "Vitesse"},
        {TrackColorMode::slope, "slope", "Pente"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [mode, raw, text] = rows[i];
        EXPECT_EQ(allCases<TrackColorMode>()[i], mode);
        EXPECT_EQ(rawValue(mode), raw);
        EXPECT_EQ(fromRawValue<TrackColorMode>(raw), mode);
        EXPECT_EQ(label(mode), text);
    }
    // Raw values match case and all, and an empty string is no mode.
    EXPECT_FALSE(fromRawValue<TrackColorMode>("Speed").has_value());
    EXPECT_FALSE(fromRawValue<TrackColorMode>("").has_value());
}

TEST(SegmentColors, SlopeClassesAtTheirBoundaries)
{
    // Going up, a boundary belongs to the steeper class: 3.99 is gentle, 4 moderate, 8 steep, 12
    // veryStep. Going down, -4 itself is still moderate and descent starts just below it, at
    // -4.01.
    const std::vector<std::pair<double, QColor>> cases{
        {0, gentle},    {3.99, gentle}, {-3.99, gentle}, {-4, moderate}, {4, moderate}, {-4.01, descent},
        {7.99, moderate}, {8, steep},   {-8, descent},   {11.99, steep}, {12, veryStep}, {40, veryStep}};
    for (const auto& [slope, colour] : cases)
        EXPECT_EQ(TrackOverlayInput::slopeColor(slope), colour) << slope;
}

TEST(SegmentColors, SpeedClassesAtTheirBoundaries)
{
    const SpeedScale hiking = SpeedScale::forActivityType(ActivityType::hiking); // 3, 4.5, 6, 7.5 km/h
    // A boundary belongs to the faster class: 4.49 is still c2, 4.5 is c3.
    const std::vector<std::pair<double, QColor>> cases{
        {0, c1}, {2.99, c1}, {3, c2}, {4.49, c2}, {4.5, c3}, {6, c4}, {7.49, c4}, {7.5, c5}, {30, c5}};
    for (const auto& [speed, colour] : cases)
        EXPECT_EQ(TrackOverlayInput::speedColor(speed, hiking), colour) << speed;
}

TEST(SegmentColors, UniformAndTooShortTracksHaveNone)
{
    const Track five = legs({{50, 10}, {50, 10}, {50, 10}, {50, 10}});
    // Uniform mode gives no colours at any length: zero, one and five points are tried.
    for (const Track& t : {Track{}, Track(five.begin(), five.begin() + 1), five})
        EXPECT_FALSE(TrackOverlayInput::makeSegmentColors(t, t.size(), ActivityType::hiking, TrackColorMode::uniform));
    // Speed mode needs a leg to measure, which neither zero nor one point has.
    for (const Track& t : {Track{}, Track(five.begin(), five.begin() + 1)})
        EXPECT_FALSE(TrackOverlayInput::makeSegmentColors(t, t.size(), ActivityType::hiking, TrackColorMode::speed));
}

TEST(SegmentColors, SteadySpeedIsKnotsForSailingOnly)
{
    // The same 5 m/s is 5 × 3.6 = 18 km/h, far past hiking's last boundary of 7.5, but only 9.72
    // in knots, the middle class for sailing. Five legs make six points, hence six colours.
    const Track steady = legs({{50, 10}, {50, 10}, {50, 10}, {50, 10}, {50, 10}}); // 5 m/s
    EXPECT_EQ(speedColours(steady, ActivityType::sailing), std::vector<QColor>(6, c3)); // 9.72 knots
    EXPECT_EQ(speedColours(steady, ActivityType::hiking), std::vector<QColor>(6, c5)); // 18 km/h
}

TEST(SegmentColors, MissingTimesPausesAndBackwardClocksCarryTheSpeedOver)
{
    // Without any time there is no earlier speed to carry over either: the colours are still made,
    // all in the slowest class, as for a speed of 0.
    EXPECT_EQ(speedColours(legs({{50, 10}, {50, 10}, {50, 10}}, false), ActivityType::hiking), std::vector<QColor>(4, c1));
    // 5 m/s throughout, with a stop of 700 s, a repeated time and a clock going back.
    const Track gaps = legs({{50, 10}, {50, 10}, {50, 700}, {50, 10}, {50, 0}, {50, 10}, {50, -5}, {50, 10}, {50, 10}});
    // Taken at face value, the 700 s leg would be 0.07 m/s (0.26 km/h, class c1), the 0 s leg a
    // division by zero and the -5 s leg a negative speed. Ten equal colours show that none of them
    // leaks in, not even through the averaging of neighbours.
    EXPECT_EQ(speedColours(gaps, ActivityType::hiking), std::vector<QColor>(10, c5));
}

// Each point averages its own value with up to two on either side, and the window is cut at the
// ends rather than padded. The first point takes 6 / 3 = 2, the second 7.25 / 4 = 1.8125, the
// middle one all five, 7.5 / 5 = 1.5. Four legs give five values because the first point repeats
// the speed of the first leg.
TEST(SegmentColors, TheAverageTakesFewerValuesNearTheEnds)
{
    // Leg speeds 2, 2, 1.25, 0.25 m/s: v = [2, 2, 2, 1.25, 0.25].
    const Track t = legs({{20, 10}, {20, 10}, {12.5, 10}, {2.5, 10}});
    // Means: 2 (7.2 km/h), 1.8125 (6.53), 1.5 (5.4), 1.375 (4.95), 1.1667 (4.2).
    EXPECT_EQ(speedColours(t, ActivityType::hiking), (std::vector<QColor>{c4, c4, c3, c3, c2}));
}

// Points 10 m apart on a constant grade, starting at 500 m: 6 % adds 0.6 m per point. They carry
// no times, so slope colours cannot depend on them.
Track graded(double percent, std::size_t n)
{
    Track t;
    for (std::size_t i = 0; i < n; ++i) {
        const double metres = 10.0 * static_cast<double>(i);
        t.push_back({45.0 + metres * degreesPerMetre, 6.0, 500 + metres * percent / 100, {}, {}, {}, {}});
    }
    return t;
}

TEST(SegmentColors, SlopeModeNeedsEveryAltitude)
{
    auto colours = [](const Track& t) {
        return TrackOverlayInput::makeSegmentColors(t, t.size(), ActivityType::cyclingRoad, TrackColorMode::slope);
    };
    EXPECT_EQ(colours(graded(6, 40)), std::vector<QColor>(40, moderate));
    EXPECT_EQ(colours(graded(-6, 40)), std::vector<QColor>(40, descent));
    EXPECT_EQ(colours(graded(2, 40)), std::vector<QColor>(40, gentle));
    // One altitude missing out of forty is enough to drop the colours of the whole track.
    Track holed = graded(6, 40);
    holed[17].altitude.reset();
    EXPECT_FALSE(colours(holed).has_value());
    // In slope mode an empty track gives an empty list, not a missing one as in speed mode; a
    // single point has no slope and gives none.
    EXPECT_EQ(colours(Track{}), std::vector<QColor>{});
    EXPECT_FALSE(colours(graded(6, 1)).has_value());
}

TEST(TrackOverlayInput, FromTrackDataKeepsEveryPointAndPassesDecodingErrorsOn)
{
    Track t = legs({{50, 10}, {50, 10}, {50, 10}});
    // Optional fields differ from point to point, so the codec has to keep track of which are
    // present, and the speed colours have to bridge a point without a time.
    t[1].timestamp.reset();
    t[2].altitude = 12;
    const auto blob = TrackPointCodec::encode(t);
    const Uuid id = Uuid::random();
    const auto input = TrackOverlayInput::fromTrackData(blob, id, ActivityType::running, TrackColorMode::speed);
    EXPECT_EQ(input.activityId, id);
    EXPECT_EQ(input.activityType, ActivityType::running);
    ASSERT_EQ(input.coordinates.size(), 4u);
    EXPECT_DOUBLE_EQ(input.coordinates[3].latitude, t[3].latitude);
    ASSERT_TRUE(input.segmentColors.has_value());
    EXPECT_EQ(input.segmentColors->size(), 4u);
    // Slope colouring off: most points lack an altitude.
    EXPECT_FALSE(TrackOverlayInput::fromTrackData(blob, id, ActivityType::running, TrackColorMode::slope).segmentColors);

    const std::vector<std::uint8_t> garbage{1, 2, 3, 4, 5};
    // Uniform mode needs no colours, but the coordinates still come from the blob, so the decoding
    // error must reach the caller here too.
    EXPECT_THROW(TrackOverlayInput::fromTrackData(garbage, id, ActivityType::running, TrackColorMode::uniform),
                 TrackPointCodecError);
}

// A run in two parts 11 km apart, stored with its parts: the step into the
// second tells no speed, so the whole run has the colour of its pace; read
// as one part, the jump shows as a burst of speed.
TEST(TrackOverlayInput, TheStepIntoAStoredPartTellsNoSpeed)
{
    std::vector<std::pair<double, double>> steps(10, {30, 10});
    // The jump is 11,000 / 60 = 183 m/s against 30 / 10 = 3 m/s elsewhere. Ten legs precede it,
    // ending at point 10, so it leads into point 11, the part start given below.
    steps.emplace_back(11000, 60);
    steps.insert(steps.end(), 10, {30, 10});
    const Track t = legs(steps);
    const Uuid id = Uuid::random();
    const auto colours = [&](std::span<const std::size_t> parts) {
        return TrackOverlayInput::fromTrackData(TrackPointCodec::encode(t, parts), id, ActivityType::running,
                                                TrackColorMode::speed)
            .segmentColors.value_or(std::vector<QColor>{});
    };
    const std::vector<std::size_t> parts{11};
    const std::vector<QColor> parted = colours(parts);
    ASSERT_EQ(parted.size(), 22u);
    EXPECT_EQ(std::count(parted.begin(), parted.end(), parted.front()), 22);
    // With no part starts the same points count as one part, and the jump is measured like any
    // other leg.
    const std::vector<QColor> whole = colours({});
    ASSERT_EQ(whole.size(), 22u);
    EXPECT_NE(whole[11], whole.front());
}

TEST(MapViewProxy, VisibleRectOnlyWhileTheMapViewLives)
{
    MapViewProxy proxy;
    EXPECT_FALSE(proxy.visibleMapRect().has_value());
    auto* view = new QObject;
    proxy.attach(view, [] { return MapRect{1, 2, 3, 4}; });
    EXPECT_EQ(proxy.mapView(), view);
    EXPECT_EQ(proxy.visibleMapRect(), (MapRect{1, 2, 3, 4}));
    // The callback captures nothing and could still answer, so the empty result below has to come
    // from the proxy noticing that the view is gone.
    delete view;
    EXPECT_EQ(proxy.mapView(), nullptr);
    EXPECT_FALSE(proxy.visibleMapRect().has_value());
    EXPECT_EQ(reloadMapTilesNotification(), QStringLiteral("CorvelReloadMapTiles"));
    // Equal addresses show that every call returns the same string object, not a fresh copy.
    EXPECT_EQ(&reloadMapTilesNotification(), &reloadMapTilesNotification());
}

} // namespace
} // namespace corvel
