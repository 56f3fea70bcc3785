/*
 * Checks how the bytes of FIT files become a ParsedTrack: points, samples, dates, parts, session
 * totals, sport and creator. Apart from the table of sport names, the tests define message layouts
 * on a FitBuilder, append bodies, build the bytes and parse them. A layout must be defined on a
 * local type before messages use it, and a body must list its values in the order and widths of
 * that layout, so the define and value helpers change together. Several tests also write the bytes
 * to a temporary folder and require parseFile to give the same track as parse. Where figures
 * matter, the track goes on to ActivityStats or ImportService::computeStats.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "tests/Import/FitBuilder.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace corvel::test;
using FitBytes = FitBuilder::Bytes;

namespace {

// The builder is taken const and built anew on each call, so a test can parse, append more
// messages to the same builder and parse again.
ParsedTrack parseBuilt(const FitBuilder& b) { return FITParser{}.parse(b.build()); }

// A signed field marks "no value" with its largest positive number, an unsigned one with all bits
// set. An absent position therefore needs this constant: 0xffffffff in a sint32 field would read
// as -1, a place just beside zero.
constexpr std::uint32_t invalidSint32 = 0x7fffffff;
// The "no value" mark of uint32 fields, used for times, enhanced altitudes and session totals.
constexpr std::uint32_t none32 = 0xffffffff;

// Records: 253 time, 0 lat, 1 lon, 2 altitude, 3 heart rate, 78 enhanced altitude.
void defineRecord(FitBuilder& b, std::uint8_t local = 0)
{
    // The order and sizes must match what record() writes: 4 + 4 + 4 + 2 + 1 + 4 = 19 bytes. Both
    // altitudes count fifths of a metre from -500 m, so a raw 2750 is 2750 / 5 - 500 = 50 m.
    b.define(local, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {2, 2, fit::uint16},
                         {3, 1, fit::uint8}, {78, 4, fit::uint32}});
}

// The defaults are the "no value" marks of their fields, so a call names just the readings it
// needs. Positions are passed as the bits of a signed count where 2^31 is 180 degrees: 1 << 30 is
// 90 degrees and 0x80000000 is -180.
FitBytes record(std::uint32_t time, std::uint32_t lat, std::uint32_t lon, std::uint16_t alt = 0xffff,
             std::uint8_t hr = 0xff, std::uint32_t enhanced = none32)
{
    return FitBuilder::le({{time, 4}, {lat, 4}, {lon, 4}, {alt, 2}, {hr, 1}, {enhanced, 4}});
}

// Sessions: 2 start, 5 sport, 6 sub-sport, 7 duration, 9 distance, 14/15 speeds,
// 16/17 heart rates, 22/23 gain and loss, 8 timer time.
void defineSession(FitBuilder& b, std::uint8_t local)
{
    // This order is the one session() writes, 28 bytes in all, with the timer time last although
    // its number is 8. Moving a field here without moving it there would shift the values after
    // it.
    b.define(local, 18, {{2, 4, fit::uint32}, {5, 1, fit::enumType}, {6, 1, fit::enumType}, {7, 4, fit::uint32},
                         {9, 4, fit::uint32}, {14, 2, fit::uint16}, {15, 2, fit::uint16}, {16, 1, fit::uint8},
                         {17, 1, fit::uint8}, {22, 2, fit::uint16}, {23, 2, fit::uint16}, {8, 4, fit::uint32}});
}

// Each default is the "no value" mark of its width, so a session built from {.sport = 1} carries a
// sport and nothing else. Designated initialisers must follow the order of declaration, so
// reordering these members breaks the calls below.
struct SessionValues {
    std::uint32_t start = none32;
    std::uint8_t sport = 0xff, subSport = 0xff;
    // Durations are in milliseconds and distances in centimetres: 3'600'500 is 3600.5 s and
    // 5'000'000 is 50 km.
    std::uint32_t duration = none32, distance = none32;
    // Speeds are in millimetres per second, so 5500 is 5.5 m/s.
    std::uint16_t avgSpeed = 0xffff, maxSpeed = 0xffff;
    std::uint8_t avgHr = 0xff, maxHr = 0xff;
    std::uint16_t gain = 0xffff, loss = 0xffff;
    std::uint32_t timer = none32;
};

FitBytes session(const SessionValues& s)
{
    return FitBuilder::le({{s.start, 4}, {s.sport, 1}, {s.subSport, 1}, {s.duration, 4}, {s.distance, 4},
                           {s.avgSpeed, 2}, {s.maxSpeed, 2}, {s.avgHr, 1}, {s.maxHr, 1}, {s.gain, 2}, {s.loss, 2},
                           {s.timer, 4}});
}

} // namespace

// Runs one table of altitudes through two layouts of the same record, because a layout that
// repeats a field takes another path through the decoder and both must agree.
TEST(FITParser, TakesAltitudeFromTheRecordOrItsEnhancedField)
{
    // The raw 0 (−500 m) is the filler devices write before their barometer settles.
    struct Case {
        std::uint16_t altitude;
        std::uint32_t enhanced;
        std::optional<double> metres;
    };
    // An enhanced altitude serves when the plain one is missing or is the filler. A raw 0 counts
    // as filler in either field, while a raw 1 is a true reading: 1 / 5 - 500 = -499.8 m.
    const std::vector<Case> cases{{0xffff, 2750, 50.0}, {2500, none32, 0.0},  {0xffff, none32, std::nullopt},
                                  {0, 2750, 50.0},      {0, none32, std::nullopt}, {0xffff, 0, std::nullopt},
                                  {1, none32, -499.8}};
    FitBuilder b;
    defineRecord(b);
    // The same fields in the general reading: a field listed twice.
    b.define(1, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {2, 2, fit::uint16},
                     {3, 1, fit::uint8}, {78, 4, fit::uint32}, {3, 1, fit::uint8}});
    // All cases go through local type 0 first and then through 1, so point i belongs to case i %
    // cases.size() in the check below.
    for (const int local : {0, 1})
        for (const Case& c : cases) {
            FitBytes fields = record(1, 0, 0, c.altitude, 0xff, c.enhanced);
            // The second layout ends with another heart rate, so its body needs one byte more than
            // record() writes.
            if (local == 1)
                fields.push_back(0xff);
            b.message(static_cast<std::uint8_t>(local), fields);
        }
    const auto track = parseBuilt(b);
    ASSERT_EQ(track.points.size(), 2 * cases.size());
    for (std::size_t i = 0; i < track.points.size(); ++i)
        EXPECT_EQ(std::optional<double>(track.points[i].altitude), cases[i % cases.size()].metres) << i;

    // A ride whose first altitude is the filler climbs 25 m, not 816.
    FitBuilder ride;
    defineRecord(ride);
    ride.message(0, record(100, 0, 0, 0));
    // The altitudes run from 792 * 5, which is 292 m, up to 816 * 5, which is 316 m, and then stay
    // level for 20 records. Each step north is about 19 m in 10 s, a plausible pace.
    for (std::uint32_t i = 1; i <= 45; ++i)
        ride.message(0, record(100 + 10 * i, i * 2000, 0, static_cast<std::uint16_t>((791 + std::min(i, 25u)) * 5)));
    const auto gain = ActivityStats::fromPoints(parseBuilt(ride).points).elevationGain;
    // The true climb is 316 - 292 = 24 m. Reading the filler as -500 m would add the rise from
    // there to the first real altitude and give 816 m.
    EXPECT_GT(gain, 20);
    EXPECT_LE(gain, 25);
}

// A record needs a time and at least one reading to become a sample, and samples are dropped as
// soon as the file holds one point. The start and end dates follow whichever of the two lists is
// kept.
TEST(FITParser, KeepsRecordsWithoutPositionAsSamplesOnlyInFilesWithoutPoints)
{
    FitBuilder indoor;
    defineRecord(indoor);
    // A longitude of 5 beside an invalid latitude is still no position, so this record counts as a
    // sample by its heart rate.
    indoor.message(0, record(100, invalidSint32, 5, 0xffff, 120))
        .message(0, record(101, invalidSint32, invalidSint32)) // no reading: no sample
        .message(0, record(105, invalidSint32, invalidSint32, 3000, 0xff))
        .message(0, record(none32, invalidSint32, invalidSint32, 0xffff, 130)); // no time: no sample
    const auto samplesOnly = parseBuilt(indoor);
    EXPECT_TRUE(samplesOnly.points.empty());
    ASSERT_EQ(samplesOnly.sensorSamples.size(), 2u);
    // The value after the time is the heart rate and the next one the altitude: a raw 3000 is 3000
    // / 5 - 500 = 100 m.
    EXPECT_EQ(samplesOnly.sensorSamples[0], (SensorSample{fitDate(100), 120.0, {}, {}, {}}));
    EXPECT_EQ(samplesOnly.sensorSamples[1], (SensorSample{fitDate(105), {}, 100.0, {}, {}}));
    EXPECT_EQ(samplesOnly.startDate, fitDate(100));
    EXPECT_EQ(samplesOnly.endDate, fitDate(105));

    // Appended to the same messages as before, so the earlier records are still in the file. Their
    // samples vanish, and the start date moves from 100 to 200 with them.
    indoor.message(0, record(200, 10, 20));
    const auto withPoint = parseBuilt(indoor);
    ASSERT_EQ(withPoint.points.size(), 1u);
    EXPECT_TRUE(withPoint.sensorSamples.empty());
    EXPECT_EQ(withPoint.startDate, fitDate(200));
    EXPECT_EQ(withPoint.endDate, fitDate(200));
}

// A compressed header carries just the low five bits of the time, so the decoder completes them
// from the last full timestamp and adds 32 s when they have wrapped. The points keep their place
// even where no time can be given.
TEST(FITParser, TimesCompressedRecordsFromTheLastTimedRecord)
{
    FitBuilder b;
    defineRecord(b, 0);
    // A layout without field 253, so a time can come from the compressed header alone.
    b.define(1, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}});
    b.define(2, 0, {{4, 4, fit::uint32}}); // a file identity with a time never moves lastTimestamp
    const FitBytes position = FitBuilder::le({{1, 4}, {2, 4}});
    // The base time ends in 30 modulo 32. Offset 3 is smaller, so it has wrapped: 3 - 30 + 32 = 5
    // s later. The same offset once more adds nothing, since 1'000'000'035 already ends in 3.
    b.compressed(1, 4, position)                        // no time yet
        .message(0, record(1'000'000'030, 1, 2))
        .message(2, FitBuilder::le({{2'000'000'000, 4}}))
        .message(1, position)                           // normal header, no 253: no time
        .compressed(1, 3, position)                     // 5 s after the timed record
        .compressed(1, 3, position);                    // the same time again
    const auto track = parseBuilt(b);
    ASSERT_EQ(track.points.size(), 5u);
    EXPECT_EQ(track.points[0].timestamp, std::nullopt);
    EXPECT_EQ(track.points[2].timestamp, std::nullopt);
    EXPECT_EQ(track.points[3].timestamp, fitDate(1'000'000'035));
    EXPECT_EQ(track.points[4].timestamp, fitDate(1'000'000'035));
    // The untimed first point does not hide the start: the dates come from the points that have a
    // time.
    EXPECT_EQ(track.startDate, fitDate(1'000'000'030));
    EXPECT_EQ(track.endDate, fitDate(1'000'000'035));
}

// The base for compressed times need not come from a record. Here an event message sets it, and
// the records hold a heart rate but no position, so they arrive as samples.
TEST(FITParser, TimesCompressedRecordsFromTheTimestampOfAnyMessage)
{
    FitBuilder b;
    b.define(0, 21, {{253, 4, fit::uint32}, {0, 1, fit::enumType}});
    b.define(1, 20, {{3, 1, fit::uint8}});
    // From 30 modulo 32 the offsets 3, 4 and 6 give +5, +6 and +8 s, hence the sample times 35 and
    // 38 below. The middle record has no reading and leaves no sample.
    b.message(0, FitBuilder::le({{1'000'000'030, 4}, {0, 1}}))
        .compressed(1, 3, {120})  // 5 s after the event
        .compressed(1, 4, {0xff}) // no reading, but the time still moves on
        .compressed(1, 6, {125});
    const auto track = parseBuilt(b);
    ASSERT_EQ(track.sensorSamples.size(), 2u);
    EXPECT_EQ(track.sensorSamples[0], (SensorSample{fitDate(1'000'000'035), 120.0, {}, {}, {}}));
    EXPECT_EQ(track.sensorSamples[1].time, fitDate(1'000'000'038));
}

// Calls the naming function directly, without building a file.
TEST(FITParser, NamesSportsAsTheFileDoes)
{
    struct Case {
        std::uint8_t sport;
        std::optional<std::uint8_t> subSport;
        const char* hint;
    };
    // A sub-sport with a name of its own wins (2 with 8), one without falls back to the sport (2
    // with 7 is plain cycling), and a sport without a name keeps its number, as in "sport_3". An
    // empty optional stands for a file that gives no sub-sport.
    for (const auto& c : std::vector<Case>{{1, 3, "trail_running"}, {1, 2, "running"}, {1, {}, "running"}, {2, 8, "mountain_biking"}, {2, 46, "gravel_cycling"},
                                           {2, {}, "cycling"}, {2, 7, "cycling"}, {4, {}, "fitness_equipment"},
                                           {5, 17, "swimming"}, {10, {}, "training"}, {11, {}, "walking"},
                                           {12, {}, "cross_country_skiing"}, {13, 37, "backcountry_skiing"},
                                           {13, 38, "alpine_skiing"}, {15, {}, "rowing"}, {16, {}, "mountaineering"},
                                           {17, {}, "hiking"}, {22, {}, "motorcycling"}, {31, {}, "rock_climbing"},
                                           {38, {}, "surfing"}, {48, {}, "floor_climbing"}, {0, {}, "sport_0"},
                                           {3, {}, "sport_3"}, {255, {}, "sport_255"}})
        EXPECT_EQ(FITDecoder::sportName(c.sport, c.subSport), c.hint);
}

// The same builder grows from one check to the next, so each expectation is the effect of the
// message added last.
TEST(FITParser, TakesTheHintFromTheLatestSportOrSession)
{
    FitBuilder b;
    // The sub-sport 0xff is the "no value" mark of an enum field, so the sport alone decides the
    // name.
    b.define(1, 12, {{0, 1, fit::enumType}, {1, 1, fit::enumType}}).message(1, {17, 0xff});
    EXPECT_EQ(parseBuilt(b).activityHint, "hiking");
    defineSession(b, 2);
    b.message(2, session({.sport = 1}));
    EXPECT_EQ(parseBuilt(b).activityHint, "running");
    b.message(2, session({.sport = 2, .subSport = 8}));
    EXPECT_EQ(parseBuilt(b).activityHint, "mountain_biking");
    // A file without messages parses without an error and simply has no hint.
    EXPECT_EQ(parseBuilt(FitBuilder()).activityHint, std::nullopt);
}

// Several sessions merge field by field: a later one replaces the values it has and leaves the
// others as they were.
TEST(FITParser, ReadsSessionTotalsFieldByField)
{
    FitBuilder b;
    defineSession(b, 3);
    // Here the distance is 42,000.5 m and the highest heart rate 181. The second session overrides
    // these two with 50,000 m and 190, while the start, times, speeds, average heart rate and
    // climbs of the first survive.
    b.message(3, session({.start = 1000, .duration = 3'600'500, .distance = 4'200'050, .avgSpeed = 5500,
                          .maxSpeed = 12'250, .avgHr = 140, .maxHr = 181, .gain = 320, .loss = 310,
                          .timer = 3'300'250}));
    b.message(3, session({.distance = 5'000'000, .maxHr = 190}));
    const auto track = parseBuilt(b);
    ASSERT_TRUE(track.summary);
    EXPECT_EQ(*track.summary, (ParsedTrack::Summary{fitDate(1000), 3600.5, 50000.0, 5.5, 12.25, 140.0, 190.0,
                                                    320.0, 310.0, 3300.25}));

    FitBuilder heartOnly;
    defineSession(heartOnly, 0);
    heartOnly.message(0, session({.avgHr = 150}));
    // An average heart rate by itself is not enough to make a summary.
    EXPECT_EQ(parseBuilt(heartOnly).summary, std::nullopt);
}

// A known maker number wins over the product text. An unknown or invalid number leaves the product
// as the creator, and without a product there is none.
TEST(FITParser, NamesTheCreatorFromTheMakerElseTheProduct)
{
    struct Case {
        std::uint16_t manufacturer;
        const char* product; // nullptr: no product field
        std::optional<std::string> creator;
    };
    const std::vector<Case> cases{{15, "Forerunner", "Garmin"}, {1, nullptr, "Garmin"},  {23, nullptr, "Suunto"},
                                  {32, nullptr, "Wahoo"},        {70, nullptr, "Sigma"},  {89, nullptr, "TomTom"},
                                  {95, nullptr, "Stryd"},        {260, nullptr, "Zwift"}, {267, nullptr, "Bryton"},
                                  {282, nullptr, "Hammerhead"},  {999, "Karoo", "Karoo"}, {999, nullptr, std::nullopt},
                                  {0xffff, "Ride", "Ride"}};
    for (const auto& c : cases) {
        FitBuilder b;
        if (c.product) {
            // The text field has a fixed width of 8 bytes, so every body on this layout is 2 + 8 =
            // 10 bytes whatever the length of the name.
            b.define(0, 0, {{1, 2, fit::uint16}, {8, 8, fit::string}});
            FitBytes m = FitBuilder::le({{c.manufacturer, 2}});
            const std::string name(c.product);
            m.insert(m.end(), name.begin(), name.end());
            // Pads a short name with zeros and cuts a long one. The first case has a ten-letter
            // product that loses two letters, which does not matter there because its maker number
            // decides.
            m.resize(10, 0);
            b.message(0, m);
        } else {
            b.define(0, 0, {{1, 2, fit::uint16}}).message(0, FitBuilder::le({{c.manufacturer, 2}}));
        }
        EXPECT_EQ(parseBuilt(b).creator, c.creator) << c.manufacturer;
    }
}

// What a FIT file does not give stays empty, and a file without messages yields an empty track
// instead of an error.
TEST(FITParser, LeavesNameWaypointsAndPointlessFilesEmpty)
{
    FitBuilder b;
    defineRecord(b);
    b.message(0, record(5, 100, 200, 0xffff, 0xff));
    const auto track = parseBuilt(b);
    EXPECT_EQ(track.name, std::nullopt);
    EXPECT_TRUE(track.waypoints.empty());
    const auto empty = parseBuilt(FitBuilder());
    EXPECT_TRUE(empty.points.empty());
    EXPECT_TRUE(empty.sensorSamples.empty());
    EXPECT_EQ(empty.startDate, std::nullopt);
}

// The bounds are inclusive: latitude 90 and longitudes -180 and 180 are kept, and anything beyond
// drops the whole record, with its time and heart rate.
TEST(FITParser, DropsRecordsWhosePositionIsOutOfRange)
{
    // In units of 180 / 2^31 degrees, 2^30 is 90 and 1'133'394'148 is 95. The bits 0x80000000 read
    // as -180 in a signed field and as +180 in an unsigned one, which is why the same constant
    // serves both layouts below.
    constexpr std::uint32_t north90 = 1u << 30, minus180 = 0x80000000, north95 = 1'133'394'148;
    FitBuilder b;
    defineRecord(b, 0);
    // Longitudes written unsigned can pass 180 degrees.
    b.define(1, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::uint32}, {3, 1, fit::uint8}});
    const auto unsignedRecord = [](std::uint32_t time, std::uint32_t lat, std::uint32_t lon) {
        return FitBuilder::le({{time, 4}, {lat, 4}, {lon, 4}, {150, 1}});
    };
    b.message(0, record(10, north90, minus180, 0xffff, 120)) // the edges themselves
        .message(0, record(11, north95, 5, 0xffff, 121))
        .message(0, record(12, minus180, 5, 0xffff, 122)) // latitude -180
        .message(1, unsignedRecord(13, 5, minus180 + 1))  // longitude just past 180
        .message(1, unsignedRecord(14, 5, 0xfffffffe))    // longitude near 360
        .message(1, unsignedRecord(15, 5, minus180));     // longitude 180
    const auto track = parseBuilt(b);
    ASSERT_EQ(track.points.size(), 2u);
    EXPECT_DOUBLE_EQ(track.points[0].latitude, 90.0);
    EXPECT_DOUBLE_EQ(track.points[0].longitude, -180.0);
    EXPECT_EQ(track.points[0].timestamp, fitDate(10));
    EXPECT_DOUBLE_EQ(track.points[1].longitude, 180.0);
    EXPECT_EQ(track.points[1].timestamp, fitDate(15));
    EXPECT_TRUE(track.sensorSamples.empty());
    // The dates rest on the records that were kept, here those at 10 and 15.
    EXPECT_EQ(track.endDate, fitDate(15));
}

// Infinities and NaN have bit patterns of their own, apart from the usual "no value" marks. If
// they were let through, a single one would spoil the averages, slopes and gains computed from the
// points.
TEST(FITParser, ReadsNonFiniteFloatsAsAbsent)
{
    // The floats are written as their bit patterns, because the builder takes integers.
    constexpr std::uint32_t infinity32 = 0x7f800000, minusInfinity32 = 0xff800000, nan32 = 0x7fc00000;
    constexpr std::uint64_t nan64 = 0x7ff8000000000000, minusInfinity64 = 0xfff0000000000000;
    // The scale of the altitude field holds for floats as well: 2600 is 20 m and 2650 is 30 m.
    constexpr std::uint32_t alt2600 = 1159888896, alt2650 = 1160093696, hr120 = 1123024896, hr130 = 1124204544;
    constexpr std::uint64_t power200 = 4641240890982006784;
    FitBuilder b;
    // Altitude and heart rate as float32, power as float64.
    b.define(0, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {2, 4, fit::float32},
                     {3, 4, fit::float32}, {7, 8, fit::float64}});
    const auto ride = [](std::uint32_t time, std::uint32_t lat, std::uint32_t alt, std::uint32_t hr,
                         std::uint64_t power) {
        return FitBuilder::le({{time, 4}, {lat, 4}, {0, 4}, {alt, 4}, {hr, 4}, {power, 8}});
    };
    // The two middle points keep their position and time and lose just their readings. Between
    // them they cover both infinities and NaN in float32 and float64 fields.
    b.message(0, ride(100, 0, alt2600, hr120, power200))
        .message(0, ride(101, 10'000, infinity32, nan32, minusInfinity64))
        .message(0, ride(102, 20'000, minusInfinity32, infinity32, nan64))
        .message(0, ride(103, 30'000, alt2650, hr130, power200));
    // A session whose distance is an infinite float.
    b.define(1, 18, {{2, 4, fit::uint32}, {9, 4, fit::float32}, {16, 8, fit::float64}})
        .message(1, FitBuilder::le({{100, 4}, {infinity32, 4}, {nan64, 8}}));
    const auto track = parseBuilt(b);
    ASSERT_EQ(track.points.size(), 4u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(track.points[i].altitude, std::nullopt) << i;
        EXPECT_EQ(track.points[i].heartRate, std::nullopt) << i;
        EXPECT_EQ(track.points[i].power, std::nullopt) << i;
    }
    EXPECT_EQ(track.points[3].altitude, 30.0);
    EXPECT_EQ(track.points[3].power, 200.0);
    ASSERT_TRUE(track.summary);
    // The start date is valid, so the summary exists while its distance and heart rate are absent.
    EXPECT_EQ(track.summary->startDate, fitDate(100));
    EXPECT_EQ(track.summary->distance, std::nullopt);
    EXPECT_EQ(track.summary->avgHeartRate, std::nullopt);

    // The figures of the ride are those of its good samples.
    const auto stats = ActivityStats::fromPoints(track.points);
    // The mean of 120 and 130. The two points without a heart rate must not count as zero, nor
    // turn the result into NaN.
    EXPECT_EQ(stats.avgHeartRate, 125.0);
    EXPECT_EQ(stats.maxHeartRate, 130.0);
    EXPECT_TRUE(std::isfinite(stats.maxSlope));
    EXPECT_TRUE(std::isfinite(stats.elevationGain));
}

namespace {

// A ride of a few megabytes: records between messages of 65 kB of bytes,
// some of which fall across the edges of the reader's file window.
FitBuilder longRideWithLargeMessages()
{
    // The size matters more than the ride: 4,000 full records of 20 bytes, 196,000 compressed ones
    // of 10 and 22 large messages of about 65 kB come to roughly 3.5 MB, so the reader has to move
    // its window several times.
    FitBuilder b;
    defineRecord(b);
    b.define(1, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}, {3, 1, fit::uint8}});
    std::vector<FitBuilder::Field> large;
    // 255 is the most a one-byte count or size can hold, so this is the largest message that plain
    // fields can describe: 255 * 255 = 65,025 bytes.
    for (int i = 0; i < 255; ++i)
        large.push_back({static_cast<std::uint8_t>(i), 255, fit::byte});
    // A definition header written by hand: 0x42 defines local type 2, then come a reserved byte,
    // little-endian order, global message 99 and the count of 255 fields that follow as three
    // bytes each.
    b.raw({0x42, 0, 0, 99, 0, 255});
    for (const auto& f : large)
        b.raw({f.number, f.size, f.baseType});
    const FitBytes largeBody(255 * 255, 0x5a);
    for (std::uint32_t i = 0; i < 200'000; ++i) {
        const auto lat = 520'000'000u + i * 13, lon = 94'000'000u + i * 7;
        // The records are one second apart, so the five-bit offsets of the compressed ones wrap
        // every 32 s and never skip a wrap. A full timestamp every 50 records sets the base anew.
        if (i % 50 == 0)
            b.message(0, record(1'000'000 + i, lat, lon, static_cast<std::uint16_t>(2600 + i % 300), 140));
        else
            b.compressed(1, static_cast<std::uint8_t>((1'000'000 + i) & 31), FitBuilder::le({{lat, 4}, {lon, 4}, {141, 1}}));
        // The last large message comes at record 193,500, so the file ends in a long row of
        // 10-byte records. The cut made in the window test counts on that.
        if (i % 9'000 == 4'500)
            b.message(2, largeBody);
    }
    return b;
}

} // namespace

// parse() has all bytes at hand while parseFile() reads them through a window. The two must give
// equal tracks, whatever the header form and wherever the data ends.
TEST(FITParser, ReadsAFileThroughItsWindowAsItsBytes)
{
    TempDir folder;
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the path is handed to the parser.
    const auto write = [&](const std::string& name, const FitBytes& bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const FitBytes whole = longRideWithLargeMessages().build();
    // Guards the premise of the test: a file that fitted into one window would not exercise its
    // edges.
    ASSERT_GT(whole.size(), std::size_t{3} << 20);
    const auto fromFile = FITParser{}.parseFile(write("long.fit", whole));
    EXPECT_EQ(fromFile, FITParser{}.parse(whole));
    EXPECT_EQ(fromFile.points.size(), 200'000u);

    FitBuilder small;
    defineRecord(small);
    small.message(0, record(1000, 1u << 30, 1u << 29, 2600, 150));
    FitBytes twelve = small.build();
    // Makes the short form of the header: the last two of its 14 bytes, the header's CRC, go away,
    // and the first byte, which states the header's length, must say 12 to match.
    twelve.erase(twelve.begin() + 12, twelve.begin() + 14);
    twelve[0] = 12;
    // A full header with and without the closing CRC, the short header, and a file without
    // messages.
    for (const FitBytes& bytes : {small.build(), small.build(false), twelve, FitBuilder().build()}) {
        EXPECT_EQ(FITParser{}.parseFile(write("small.fit", bytes)), FITParser{}.parse(bytes));
    }

    // The data area ends inside a message in the file's last megabyte: what
    // comes before is read alike.
    FitBytes cut = whole;
    // Takes the 14 bytes of the header, the 2 of the CRC and 37 more off the size. Bytes 4 to 7 of
    // the header hold this number in little-endian order. The file itself keeps its length, so the
    // cut lies in what the header announces.
    const auto dataSize = static_cast<std::uint32_t>(whole.size() - 14 - 2 - 37);
    for (int i = 0; i < 4; ++i)
        cut[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(dataSize >> (8 * i));
    const ParsedTrack fromCutFile = FITParser{}.parseFile(write("cut.fit", cut));
    EXPECT_EQ(fromCutFile, FITParser{}.parse(cut));
    EXPECT_TRUE(fromCutFile.endCut);
    EXPECT_EQ(fromCutFile.points.size(), 200'000u - 4); // 37 bytes: three records of 10 and part of a fourth
}

// Each chained part starts with a header and its own definitions. Local types must not carry over:
// a record layout left on type 0 would misread the session of the second part.
TEST(FITParser, ReadsEveryPartOfChainedFiles)
{
    // Two files back to back, the second with its own definitions (local type
    // 0 now a session, the records on 1), with or without the CRC between them.
    FitBuilder first;
    defineRecord(first);
    first.message(0, record(100, 1 << 20, 1 << 20)).message(0, record(110, 2 << 20, 1 << 20));
    FitBuilder second;
    defineSession(second, 0);
    second.message(0, session({.sport = 1}));
    defineRecord(second, 1);
    second.message(1, record(200, 3 << 20, 1 << 20)).message(1, record(210, 4 << 20, 1 << 20));
    const TempDir dir;
    for (const bool firstCrc : {true, false}) {
        FitBytes chained = first.build(firstCrc);
        // The two parts must stay 2 bytes apart, so without a real CRC zeros take its place and
        // the second header stays where the reader looks for it.
        if (!firstCrc)
            chained.insert(chained.end(), {0, 0}); // a CRC nobody checks
        const FitBytes tail = second.build();
        chained.insert(chained.end(), tail.begin(), tail.end());
        const auto file = dir.path() / "chained.fit";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(chained.data()),
                                                    static_cast<std::streamsize>(chained.size()));
        for (const ParsedTrack& t : {FITParser{}.parse(chained), FITParser{}.parseFile(file)}) {
            ASSERT_EQ(t.points.size(), 4u);
            EXPECT_EQ(t.activityHint, "running"); // from the second part's session
            EXPECT_LT(t.startDate, t.endDate);
            // From the first record at 100 to the last at 210, across both parts.
            EXPECT_EQ(secondsBetween(*t.startDate, *t.endDate), 110);
            // Index 2 is the first point of the second file. The start of the track itself is not
            // listed as a part.
            EXPECT_EQ(t.partStarts, std::vector<std::size_t>{2}); // each file its own part
        }
    }
    // Bytes after the last part that start no FIT header are left as before.
    FitBytes trailing = first.build();
    // As many bytes as a header, but not one, so they must neither fail the parse nor add points.
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    EXPECT_EQ(FITParser{}.parse(trailing).points.size(), 2u);
}

namespace {

// File identity: 0 type, 4 time created, 1 manufacturer.
void defineFileId(FitBuilder& b, std::uint8_t local)
{
    // The order and sizes must match fileId(): 1 + 4 + 2 = 7 bytes.
    b.define(local, 0, {{0, 1, fit::enumType}, {4, 4, fit::uint32}, {1, 2, fit::uint16}});
}

// Without a creation time the file gives no clue to turn system times into UTC, which the system
// time test relies on.
FitBytes fileId(std::uint8_t type, std::uint32_t created = none32)
{
    return FitBuilder::le({{type, 1}, {created, 4}, {1, 2}});
}

// The activity message that closes a recording: 253 time, 1 number of sessions.
void defineActivity(FitBuilder& b, std::uint8_t local)
{
    // Its presence tells the parser that the recording was closed: a cut after it loses nothing,
    // one before it sets endCut.
    b.define(local, 34, {{253, 4, fit::uint32}, {1, 2, fit::uint16}});
}

// A run east along the equator at about 3 m/s, one record every `step` seconds.
void run(FitBuilder& b, std::uint8_t local, std::uint32_t from, int count, std::uint32_t step, std::uint32_t& east)
{
    // The caller's `east` moves on with each record, so the next run goes on from where this one
    // stopped and a jump in time has no jump in place beside it. One step of 300 is about 2.8 m.
    for (int i = 0; i < count; ++i, east += 300 * step)
        b.message(local, record(from + static_cast<std::uint32_t>(i) * step, 0, east));
}

} // namespace

// Separates a wrong clock from a real pause by holding each gap between points against the times
// the session counts. A wrong clock either opens a part or costs a single time; a pause changes
// nothing.
TEST(FITParser, AClockThatJumpsBreaksTheRecordingAndTheSessionsTimesHold)
{
    constexpr std::uint32_t start = 1'000'000'000;
    // A watch reset 20 days ahead between two points metres apart: the session counts 60 s.
    {
        FitBuilder b;
        defineRecord(b, 0);
        defineSession(b, 1);
        std::uint32_t east = 0;
        run(b, 0, start, 15, 2, east);
        // The first run ends at start + 28, and this one begins about 20 days later.
        run(b, 0, start + 30 + 1'749'000, 15, 2, east);
        b.message(1, session({.start = start, .duration = 60'000, .timer = 60'000}));
        const ParsedTrack track = parseBuilt(b);
        ASSERT_EQ(track.points.size(), 30u);
        EXPECT_TRUE(std::all_of(track.points.begin(), track.points.end(),
                                [](const TrackPoint& p) { return p.timestamp.has_value(); }));
        EXPECT_EQ(track.partStarts, (std::vector<std::size_t>{15}));
        // The end date is the session's start plus its duration, 60 s, and not the last point's
        // time, which is still 20 days ahead.
        EXPECT_EQ(track.recordedDuration, 60.0);
        EXPECT_EQ(track.startDate, fitDate(start));
        EXPECT_EQ(track.endDate, fitDate(start + 60));
        const ActivityStats stats = ImportService::computeStats(track, {});
        EXPECT_EQ(stats.duration, 60);
        EXPECT_LE(stats.movingDuration, 60);
        // The two runs last 28 s each, so about 56 s of movement remain and the jump between them
        // adds none.
        EXPECT_GT(stats.movingDuration, 50);
    }
    // One record stamped two years ahead, the next ones back in their day:
    // that time alone is wrong.
    {
        FitBuilder b;
        defineRecord(b, 0);
        defineSession(b, 1);
        std::uint32_t east = 0;
        run(b, 0, start, 10, 1, east);
        // Point 10, after the ten of the first run. The next point is back at start + 12, so just
        // this one loses its time while the point itself stays, and neither a part nor a recorded
        // duration results.
        b.message(0, record(start + 68'342'403, 0, east += 300));
        run(b, 0, start + 12, 10, 1, east);
        b.message(1, session({.start = start, .duration = 21'000, .timer = 21'000}));
        const ParsedTrack track = parseBuilt(b);
        ASSERT_EQ(track.points.size(), 21u);
        for (std::size_t i = 0; i < track.points.size(); ++i)
            EXPECT_EQ(track.points[i].timestamp.has_value(), i != 10) << i;
        EXPECT_EQ(track.endDate, fitDate(start + 21));
        EXPECT_TRUE(track.partStarts.empty());
        EXPECT_FALSE(track.recordedDuration);
        EXPECT_EQ(ImportService::computeStats(track, {}).duration, 21);
    }
    // A pause the session counts is a pause, and so is a step within half the
    // session again; a device that swapped its elapsed and timer times counts
    // the longer one.
    // The duration is the session's elapsed time where the points lie within
    // it (the device counted from its start, before and after them too), the
    // points' own where they last far longer than it.
    struct Case {
        std::uint32_t elapsed, timer, gap;
        bool breaks;
        double duration;
    };
    // Of a 4000 s session a step of 3001 s is a pause and one of 6101 s, past 4000 + 2000, breaks.
    // The third case takes the longer time, 22,000 s. A short session gets more room than half of
    // itself: with 100 s a step of 651 s still holds, and the duration is the points' own 650 + 19
    // = 669, while 801 s breaks.
    for (const Case& c : {Case{4000, 3000, 3000, false, 4000}, Case{4000, 3000, 6100, true, 4000},
                          Case{3000, 22000, 18000, false, 22000}, Case{100, 100, 650, false, 669},
                          Case{100, 100, 800, true, 100}}) {
        FitBuilder b;
        defineRecord(b, 0);
        defineSession(b, 1);
        std::uint32_t east = 0;
        run(b, 0, start, 10, 1, east);
        run(b, 0, start + 10 + c.gap, 10, 1, east);
        b.message(1, session({.start = start, .duration = c.elapsed * 1000, .timer = c.timer * 1000}));
        const ParsedTrack track = parseBuilt(b);
        EXPECT_EQ(!track.partStarts.empty(), c.breaks) << c.gap;
        EXPECT_EQ(track.recordedDuration.has_value(), c.breaks) << c.gap;
        EXPECT_EQ(ImportService::computeStats(track, {}).duration, c.duration) << c.gap;
    }
}

// Some devices stamp records with seconds since power-on. One offset, UTC minus system time, is
// added to the small times of records and sessions, and times that are already UTC must not move.
TEST(FITParser, ReadsSystemTimesThroughTheCorrelationOrTheCreationTime)
{
    // A camera counts its records from its power-on; a correlation message,
    // after them, gives UTC at its system second 69.
    constexpr std::uint32_t utc = 867'551'653;
    const auto file = [&](bool correlation, std::uint32_t created) {
        FitBuilder b;
        defineFileId(b, 0);
        b.message(0, fileId(4, created));
        defineRecord(b, 1);
        defineSession(b, 2);
        b.message(1, record(67, 1 << 20, 1 << 20)).message(1, record(68, 1 << 20, 1 << 21));
        b.message(1, record(999'999'999, 1 << 20, 1 << 22)); // already UTC: left as it is
        if (correlation) {
            b.define(3, 162, {{253, 4, fit::uint32}, {1, 4, fit::uint32}});
            // Says that system second 69 is `utc`, so the offset is utc - 69 and the record at 67
            // becomes utc - 2. It stands behind the records, so their times cannot be final when
            // they are read.
            b.message(3, FitBuilder::le({{utc, 4}, {69, 4}}));
        }
        b.message(2, session({.start = 2, .duration = 210'000}));
        return parseBuilt(b);
    };
    struct Case {
        bool correlation;
        std::uint32_t created;
        std::int64_t offset; // UTC minus system time
    };
    // The correlation wins when both are there. Otherwise the creation time serves as UTC at
    // system second 0, so second 67 becomes exactly `utc`. Without a creation time, or with one as
    // small as 1000 that is no UTC itself, the times stay as they are.
    for (const Case& c : {Case{true, utc - 67, utc - 69}, Case{false, utc - 67, utc - 67}, Case{false, none32, 0},
                          Case{false, 1000, 0}}) {
        const ParsedTrack track = file(c.correlation, c.created);
        ASSERT_EQ(track.points.size(), 3u);
        EXPECT_EQ(track.points[0].timestamp, fitDate(static_cast<std::uint64_t>(67 + c.offset))) << c.offset;
        EXPECT_EQ(track.points[1].timestamp, fitDate(static_cast<std::uint64_t>(68 + c.offset))) << c.offset;
        EXPECT_EQ(track.summary->startDate, fitDate(static_cast<std::uint64_t>(2 + c.offset))) << c.offset;
        if (c.offset != 0) {
            EXPECT_EQ(track.points[2].timestamp, fitDate(999'999'999));
        }
    }
}

// The offset must reach every record with a system time, wherever it stands and by whichever path
// it was decoded, and must pass over its neighbours already in UTC.
TEST(FITParser, ReadsSystemTimesOfRecordsInALaterPartOrReadByFieldValues)
{
    // Records counted from the power-on behind records already in UTC: in a
    // later chained part, or under a definition that repeats a field (read
    // value by value). The file's creation time gives UTC at system second 0.
    constexpr std::uint32_t created = 867'551'653;
    const auto head = [&](std::uint32_t firstUtc) {
        FitBuilder b;
        defineFileId(b, 0);
        b.message(0, fileId(4, created));
        defineRecord(b, 1);
        b.message(1, record(firstUtc, 1 << 20, 1 << 20));
        return b;
    };
    FitBuilder laterPart;
    // This part has no file identity of its own, so its record depends on the creation time given
    // in the first part.
    defineRecord(laterPart, 0);
    laterPart.message(0, record(67, 1 << 20, 1 << 21));
    FitBytes chained = head(created - 5).build();
    const FitBytes tail = laterPart.build();
    chained.insert(chained.end(), tail.begin(), tail.end());

    FitBuilder repeated = head(created - 5);
    // The repeated heart rate forces the general reading. The body below therefore ends with two
    // heart rate bytes.
    repeated.define(2, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {3, 1, fit::uint8},
                            {3, 1, fit::uint8}});
    repeated.message(2, FitBuilder::le({{67, 4}, {1 << 20, 4}, {1 << 21, 4}, {120, 1}, {121, 1}}));

    const TempDir dir;
    for (const auto& [what, bytes] : {std::pair{"a later part", chained}, std::pair{"field values", repeated.build()}}) {
        const auto file = dir.path() / "system.fit";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        for (const ParsedTrack& t : {FITParser{}.parse(bytes), FITParser{}.parseFile(file)}) {
            ASSERT_EQ(t.points.size(), 2u) << what;
            // Five seconds before the creation time and still left alone: a time is taken for UTC
            // by its size and not by being later than the creation.
            EXPECT_EQ(t.points[0].timestamp, fitDate(created - 5)) << what;
            EXPECT_EQ(t.points[1].timestamp, fitDate(std::uint64_t{created} + 67)) << what;
        }
    }
}

// A damaged end must not cost what was read before it. endCut tells whether the recording itself
// may be incomplete, which depends on whether the activity message came before the damage.
TEST(FITParser, ACutFileKeepsEveryMessageBeforeTheCut)
{
    // Records, then the session and the activity message that close the recording.
    FitBuilder head;
    defineFileId(head, 0);
    head.message(0, fileId(4));
    defineRecord(head, 1);
    std::uint32_t east = 0;
    run(head, 1, 1000, 20, 1, east);
    // 14 is the length of the header, so this is the offset in the file where the last record
    // ends.
    const std::size_t afterRecords = 14 + head.bodySize();
    // A copy taken here, so `head` stays a recording that was never closed.
    FitBuilder closed = head;
    defineSession(closed, 2);
    closed.message(2, session({.start = 1000, .duration = 20'000}));
    defineActivity(closed, 3);
    closed.message(3, FitBuilder::le({{1020, 4}, {1, 2}}));
    // One header byte and the 19 bytes of record().
    const std::size_t recordSize = 1 + 19;

    // Rewrites the data size in bytes 4 to 7 of the header, lowest byte first. The copy is changed
    // and returned, so the caller's bytes stay whole.
    const auto withDataSize = [](FitBytes bytes, std::size_t dataSize) {
        for (int i = 0; i < 4; ++i)
            bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(dataSize >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* what;
        FitBytes bytes;
        std::size_t points;
        bool endCut;
    };
    FitBytes battery = head.build();
    // Half of the 20-byte record is gone, so 19 of the 20 points remain while the header still
    // announces the full size.
    battery.resize(afterRecords - recordSize / 2); // the file ends in the middle of the last record
    FitBytes overwritten = closed.build(false);
    // Announces 9 fields, which would take 27 bytes, and has a single byte after the count.
    overwritten.insert(overwritten.end(), {0x40, 0, 0, 20, 0, 9, 1}); // a definition of garbage…
    overwritten = withDataSize(overwritten, overwritten.size() - 14); // … that the data area cuts
    FitBytes garbageBeforeTheEnd = head.build(false);
    garbageBeforeTheEnd.insert(garbageBeforeTheEnd.end(), {0x0b, 1, 2, 3}); // local type 11 never defined
    garbageBeforeTheEnd = withDataSize(garbageBeforeTheEnd, garbageBeforeTheEnd.size() - 14);
    // A second chained part that announces more than it holds.
    FitBytes chained = closed.build();
    // A definition of 9 bytes behind a 14-byte header. Shortened to 16 bytes, the part keeps its
    // header and the first 2 bytes of its data.
    FitBytes settings = FitBuilder().raw({0x40, 0, 0, 0, 0, 1, 0, 1, 0}).build();
    settings.resize(16);
    chained.insert(chained.end(), settings.begin(), settings.end());
    // Four of the six are damaged after the activity message or not at all, and endCut stays false
    // for them. The other two break off before any such message and are marked as cut.
    const std::vector<Case> cases{
        {"cut in a record", battery, 19, true},
        {"cut after the activity message", withDataSize(closed.build(), closed.bodySize() + 40), 20, false},
        {"unreadable after the activity message", overwritten, 20, false},
        {"unreadable before it", garbageBeforeTheEnd, 20, true},
        {"a chained part cut", chained, 20, false},
        {"whole", closed.build(), 20, false},
    };
    const TempDir folder;
    for (const Case& c : cases) {
        const ParsedTrack track = FITParser{}.parse(c.bytes);
        EXPECT_EQ(track.points.size(), c.points) << c.what;
        EXPECT_EQ(track.endCut, c.endCut) << c.what;
        EXPECT_EQ(track.startDate, fitDate(1000)) << c.what;
        const auto path = folder / "cut.fit";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        // Also compares endCut, so the two readers must agree on where the file broke off and not
        // just on the points.
        EXPECT_EQ(FITParser{}.parseFile(path), track) << c.what;
    }
    // Nothing before the cut: nothing to import.
    FitBytes nothing = head.build();
    // The header and 6 bytes of the first definition, so not one message is complete. Here the
    // parser throws instead of returning an empty track.
    nothing.resize(20);
    try {
        FITParser{}.parse(nothing);
        ADD_FAILURE() << "a file of nothing was read";
    } catch (const FITParseError& e) {
        EXPECT_EQ(e.kind(), FITParseErrorKind::truncated);
    }
}

// A file whose identity names another kind and that holds no records is refused with an error
// carrying that type, so a caller can say what the file was.
TEST(FITParser, RefusesFilesThatHoldNoActivity)
{
    const auto file = [](std::optional<std::uint8_t> type, bool records) {
        FitBuilder b;
        if (type) {
            defineFileId(b, 0);
            b.message(0, fileId(*type));
        }
        if (records) {
            defineRecord(b, 1);
            b.message(1, record(1000, 1 << 20, 1 << 20)).message(1, record(1010, 1 << 20, 1 << 21));
        }
        return b.build();
    };
    // Settings, a workout, weight scale readings, a day's monitoring.
    for (const std::uint8_t type : {std::uint8_t{2}, std::uint8_t{5}, std::uint8_t{9}, std::uint8_t{32}}) {
        try {
            FITParser{}.parse(file(type, false));
            // Reached if parse() returns without throwing. The type is cast to int because a
            // uint8_t would print as a character.
            ADD_FAILURE() << int(type);
        } catch (const FITParseError& e) {
            EXPECT_EQ(e, FITParseError::notAnActivity(type));
            EXPECT_EQ(e.fileType(), type);
        }
    }
    // An activity, a course, a file without identity; an activity chained
    // with its settings.
    EXPECT_EQ(FITParser{}.parse(file(4, true)).points.size(), 2u);
    EXPECT_EQ(FITParser{}.parse(file(6, true)).points.size(), 2u);
    EXPECT_EQ(FITParser{}.parse(file(std::nullopt, true)).points.size(), 2u);
    FitBytes chained = file(4, true);
    const FitBytes settings = file(2, false);
    chained.insert(chained.end(), settings.begin(), settings.end());
    // The settings part alone would be refused, yet behind an activity it neither fails the import
    // nor adds points.
    EXPECT_EQ(FITParser{}.parse(chained).points.size(), 2u);
}

// A developer field counts as heart rate when its description points to field 3 of message 20, the
// record. The description must come before the definitions that use the field.
TEST(FITParser, ReadsADeveloperFieldThatStandsForTheHeartRate)
{
    // Field descriptions: 0 developer index, 1 field number, 2 base type, 14
    // native message, 15 native field.
    FitBuilder b;
    b.define(0, 206,
             {{0, 1, fit::uint8}, {1, 1, fit::uint8}, {2, 1, fit::uint8}, {14, 2, fit::uint16}, {15, 1, fit::uint8}});
    b.message(0, FitBuilder::le({{0, 1}, {6, 1}, {fit::uint8, 1}, {20, 2}, {3, 1}}))   // heart rate
        .message(0, FitBuilder::le({{0, 1}, {7, 1}, {fit::uint8, 1}, {20, 2}, {4, 1}}))  // cadence: not ours
        .message(0, FitBuilder::le({{0, 1}, {8, 1}, {fit::uint8, 1}, {19, 2}, {3, 1}})); // a lap's: not a record's
    const std::initializer_list<FitBuilder::Field> position{
        {253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}};
    // The three numbers of a developer field are its field number, its size and the developer
    // index, and its value follows the native ones. Each body on this layout is 12 native bytes
    // and then fields 6, 7 and 8.
    b.define(1, 20, position, false, {{6, 1, 0}, {7, 1, 0}, {8, 1, 0}});
    // The same with a field listed twice: the general reading.
    b.define(2, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {1, 4, fit::sint32}}, false,
             {{6, 1, 0}});
    // The native heart rate, where the record has one, comes first.
    b.define(3, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {3, 1, fit::uint8}}, false,
             {{6, 1, 0}});
    // Field 6 gives 141. The 90 is described as a cadence and the 150 as belonging to a lap, so
    // neither may reach the point.
    b.message(1, FitBuilder::le({{1000, 4}, {0, 4}, {0, 4}, {141, 1}, {90, 1}, {150, 1}}))
        .message(2, FitBuilder::le({{1001, 4}, {0, 4}, {1000, 4}, {1000, 4}, {142, 1}}))
        .message(3, FitBuilder::le({{1002, 4}, {0, 4}, {2000, 4}, {120, 1}, {143, 1}}))
        .message(1, FitBuilder::le({{1003, 4}, {0, 4}, {3000, 4}, {0xff, 1}, {90, 1}, {150, 1}}));
    const ParsedTrack track = parseBuilt(b);
    ASSERT_EQ(track.points.size(), 4u);
    EXPECT_EQ(track.points[0].heartRate, 141.0);
    EXPECT_EQ(track.points[0].cadence, std::nullopt);
    EXPECT_EQ(track.points[1].heartRate, 142.0);
    EXPECT_EQ(track.points[2].heartRate, 120.0);
    EXPECT_EQ(track.points[3].heartRate, std::nullopt);
}

// A stop is remembered until the next record, which then opens a part. It does not matter whether
// a start follows or how many stops came before.
TEST(FITParser, ARecordAfterTheTimerStoppedOpensAPart)
{
    // Events: 253 time, 0 event (0 the timer, 9 a lap), 1 type (0 start, 1 stop, 3 marker, 4 stop all).
    struct Event {
        std::uint8_t event;
        std::uint8_t type;
    };
    struct Case {
        const char* name;
        std::vector<Event> between; // after the second record
        std::vector<std::size_t> parts;
    };
    // Each expected part starts at index 2, the first record after the events. The marker and lap
    // cases have the same 290 s between records 110 and 400 and no part, so the silence alone does
    // not open one.
    const std::vector<Case> cases = {
        {"timer stopped, started", {{0, 1}, {0, 0}}, {2}},
        {"everything stopped", {{0, 4}}, {2}},
        {"stopped twice", {{0, 1}, {0, 4}, {0, 0}}, {2}},
        {"a marker", {{0, 3}}, {}},
        {"a lap", {{9, 1}}, {}},
    };
    for (const Case& c : cases) {
        FitBuilder b;
        defineRecord(b);
        b.define(1, 21, {{253, 4, fit::uint32}, {0, 1, fit::enumType}, {1, 1, fit::enumType}});
        // Stopped before the first record: nothing to part from.
        b.message(1, FitBuilder::le({{90, 4}, {0, 1}, {1, 1}}));
        b.message(0, record(100, 1 << 20, 1 << 20)).message(0, record(110, 2 << 20, 1 << 20));
        for (const Event& e : c.between)
            b.message(1, FitBuilder::le({{115, 4}, {e.event, 1}, {e.type, 1}}));
        b.message(0, record(400, 9 << 20, 1 << 20)).message(0, record(410, 10 << 20, 1 << 20));
        const ParsedTrack t = parseBuilt(b);
        ASSERT_EQ(t.points.size(), 4u) << c.name;
        EXPECT_EQ(t.partStarts, c.parts) << c.name;
    }
}

// The base type of a definition decides how the bits are read, and totals below zero are treated
// as absent. What depends on them then falls back to other figures: the timer time, the points, or
// zero.
TEST(FITParser, ASessionTotalDeclaredSignedIsReadSoAndNeverNegative)
{
    // A writer that declares the session's times and distance sint32: the
    // value reads as declared, and a negative one is no value, so the points'
    // own figures stand (on the list, a distance of "-20464934 m" and a
    // duration of -0.001 s before).
    const auto signedSession = [](FitBuilder& b, std::uint32_t elapsed, std::uint32_t distance, std::uint32_t timer) {
        b.define(3, 18, {{2, 4, fit::uint32}, {7, 4, fit::sint32}, {9, 4, fit::sint32}, {8, 4, fit::sint32},
                         {22, 2, fit::sint16}});
        // 0xfff0 in a sint16 field is -16, a negative ascent.
        b.message(3, FitBuilder::le({{1000, 4}, {elapsed, 4}, {distance, 4}, {timer, 4}, {0xfff0, 2}}));
    };
    const std::uint32_t minusMetres = static_cast<std::uint32_t>(-2'046'493'400); // -20,464,934 m in centimetres
    const std::uint32_t minusOneMs = 0xffffffff; // -1 ms: sint32's invalid value is 0x7fffffff
    FitBuilder ride;
    defineRecord(ride);
    for (std::uint32_t i = 0; i < 20; ++i)
        ride.message(0, record(1000 + 10 * i, i * 20'000, 0));
    signedSession(ride, minusOneMs, minusMetres, 150'000);
    const ParsedTrack track = parseBuilt(ride);
    EXPECT_EQ(track.deviceDistance, std::nullopt);
    EXPECT_EQ(track.deviceAscent, std::nullopt); // -16 m
    EXPECT_EQ(track.deviceTimerTime, 150.0);     // a positive sint32 reads as it is
    EXPECT_EQ(track.deviceElapsed, 150.0);       // the timer's, without an elapsed time of its own
    const ActivityStats stats = ImportService::computeStats(track, {});
    // 19 steps of 20'000 units, turned into degrees and then into metres at about 111 km a degree:
    // some 3,540 m, taken from the positions.
    EXPECT_NEAR(stats.distance, 19 * 20'000 * 180.0 / 2147483648.0 * 111'195, 50);
    // The points run from 1000 to 1190. Their 190 s stand although the timer of the session says
    // 150.
    EXPECT_EQ(stats.duration, 190);

    // Without positions the session is the figures: none of them negative.
    FitBuilder summaryOnly;
    // No records and no file identity: a session alone is enough for the file to be read.
    signedSession(summaryOnly, minusOneMs, minusMetres, minusOneMs);
    const ActivityStats summary = ImportService::computeStats(parseBuilt(summaryOnly), {});
    EXPECT_EQ(summary.distance, 0);
    EXPECT_EQ(summary.duration, 0);
    EXPECT_EQ(summary.movingDuration, 0);
    EXPECT_EQ(summary.elevationGain, 0);
}
