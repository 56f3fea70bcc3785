/*
 * Checks the compact optional fields of a track point: which numbers survive storage exactly,
 * which are rounded or clamped, and which turn into no value. Values go in as doubles, come back
 * through the fields' optional-like interface and are compared without tolerance. The last test
 * sends a hand-built payload through the codec, so reading, rounding and writing back are covered
 * together.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackPointCodec.h"

using namespace corvel;

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(TrackPointPacking, AltitudesWithThreeDecimalsOrFewerComeBackAsTheSameDouble)
{
    for (const char* text : {"0", "0.001", "-0.001", "8848.86", "-430.5", "123.456", "1234.5", "-12.345", "4807.81",
                             "2000000"}) {
        const double metres = *Numbers::parseDouble(text);
        OptionalAltitude a = metres;
        ASSERT_TRUE(a.has_value()) << text;
        EXPECT_EQ(*a, metres) << text;
    }
}

TEST(TrackPointPacking, ValuesOutsideWhatAFieldHoldsAreRoundedClampedOrAbsent)
{
    struct Case {
        double given;
        std::optional<double> altitude, beats, watts;
    };
    const Case cases[] = {
        {142.6, 142.6, 143, 143},
        {72.5, 72.5, 73, 73},
        {0.0004, 0, 0, 0},
        {-3, -3, 0, 0},
        {254.4, 254.4, 254, 254},
        {300, 300, 254, 300},
        {70000, 70000, 254, 65534},
        {5e6, 2e6, 254, 65534},
        {-5e6, -2e6, 0, 0},
        {notANumber, std::nullopt, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt, std::nullopt},
    };
    // One input goes through all three field types. 300, for example, stays 300 as an altitude and
    // as watts but becomes 254 beats; 72.5 rounds up to 73 in both whole-number fields; NaN and
    // the infinities become absent rather than clamped.
    for (const Case& c : cases) {
        EXPECT_EQ(std::optional<double>(OptionalAltitude(c.given)), c.altitude) << c.given;
        EXPECT_EQ(std::optional<double>(OptionalBeats(c.given)), c.beats) << c.given;
        EXPECT_EQ(std::optional<double>(OptionalWatts(c.given)), c.watts) << c.given;
    }
}

TEST(TrackPointPacking, FieldsReadLikeOptionals)
{
    TrackPoint p{45.1, 6.2, 1000.0, dateFromSeconds(1.5e9 + 0.25), 140, 85, 210};
    EXPECT_EQ(sizeof p, 32u);
    EXPECT_EQ(p.altitude, 1000.0);
    EXPECT_EQ(secondsSince1970(*p.timestamp), 1.5e9 + 0.25);
    EXPECT_EQ(p.heartRate.value_or(0), 140);
    EXPECT_NE(p.cadence, std::nullopt);
    // 140.4 is stored as 140 and then compared with the raw 140.4, so the two differ; in the next
    // check both sides are packed first and match.
    EXPECT_NE(OptionalBeats(140.4), 140.4) << "a value is compared as given, as with std::optional";
    EXPECT_EQ(OptionalBeats(140.4), OptionalBeats(140.0));

    TrackPoint q = p;
    EXPECT_EQ(p, q);
    q.timestamp = std::nullopt;
    q.power.reset();
    EXPECT_FALSE(q.timestamp);
    EXPECT_FALSE(q.power.has_value());
    EXPECT_THROW((void)q.power.value(), std::bad_optional_access);
    EXPECT_NE(p, q);
    q.timestamp = dateFromSeconds(notANumber);
    EXPECT_FALSE(q.timestamp) << "a NaN instant is no instant";

    const std::optional<double> none;
    q.altitude = none;
    EXPECT_EQ(q.altitude, std::nullopt);
    EXPECT_EQ(p.positionOnly(), (TrackPoint{45.1, 6.2, 1000.0, {}, {}, {}, {}}));
}

TEST(TrackPointPacking, StoredFractionsAreReadRoundedAndWrittenBackAsRead)
{
    // A point stored with full doubles: altitude 1000.0004 m, heart rate 151.7.
    std::vector<std::uint8_t> payload{'G', 'P', 'X', 'P', 1, 0b101, 1, 0, 0, 0};
    for (const double d : {45.1, 6.2, 1000.0004, 151.7}) {
        // Each double is laid down as its eight raw bytes, least significant first, whatever the
        // byte order of the machine.
        const auto bits = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 8; ++i)
            payload.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    const auto points = TrackPointCodec::decodePayloadPointsOnly(payload);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], (TrackPoint{45.1, 6.2, 1000.0, {}, 152, {}, {}}));
    // The first read already turned 151.7 into 152, so a second trip through the codec must change
    // nothing.
    EXPECT_EQ(TrackPointCodec::decodePayloadPointsOnly(TrackPointCodec::encodePayload(points)), points);
}
