#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "tests/Import/FitBuilder.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace corvel::test;
using Bytes = FitBuilder::Bytes;

namespace {

ParsedTrack parse(const FitBuilder& b) { return FITParser{}.parse(b.build()); }

constexpr std::uint32_t invalidSint32 = 0x7fffffff;
constexpr std::uint32_t none32 = 0xffffffff;

// Records: 253 time, 0 lat, 1 lon, 2 altitude, 3 heart rate, 78 enhanced altitude.
void defineRecord(FitBuilder& b, std::uint8_t local = 0)
{
    b.define(local, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}, {2, 2, fit::uint16},
                         {3, 1, fit::uint8}, {78, 4, fit::uint32}});
}

Bytes record(std::uint32_t time, std::uint32_t lat, std::uint32_t lon, std::uint16_t alt = 0xffff,
             std::uint8_t hr = 0xff, std::uint32_t enhanced = none32)
{
    return FitBuilder::le({{time, 4}, {lat, 4}, {lon, 4}, {alt, 2}, {hr, 1}, {enhanced, 4}});
}

// Sessions: 2 start, 5 sport, 6 sub-sport, 7 duration, 9 distance, 14/15 speeds,
// 16/17 heart rates, 22/23 gain and loss.
void defineSession(FitBuilder& b, std::uint8_t local)
{
    b.define(local, 18, {{2, 4, fit::uint32}, {5, 1, fit::enumType}, {6, 1, fit::enumType}, {7, 4, fit::uint32},
                         {9, 4, fit::uint32}, {14, 2, fit::uint16}, {15, 2, fit::uint16}, {16, 1, fit::uint8},
                         {17, 1, fit::uint8}, {22, 2, fit::uint16}, {23, 2, fit::uint16}});
}

struct SessionValues {
    std::uint32_t start = none32;
    std::uint8_t sport = 0xff, subSport = 0xff;
    std::uint32_t duration = none32, distance = none32;
    std::uint16_t avgSpeed = 0xffff, maxSpeed = 0xffff;
    std::uint8_t avgHr = 0xff, maxHr = 0xff;
    std::uint16_t gain = 0xffff, loss = 0xffff;
};

Bytes session(const SessionValues& s)
{
    return FitBuilder::le({{s.start, 4}, {s.sport, 1}, {s.subSport, 1}, {s.duration, 4}, {s.distance, 4},
                           {s.avgSpeed, 2}, {s.maxSpeed, 2}, {s.avgHr, 1}, {s.maxHr, 1}, {s.gain, 2}, {s.loss, 2}});
}

} // namespace

TEST(FITParser, TakesAltitudeFromTheRecordOrItsEnhancedField)
{
    FitBuilder b;
    defineRecord(b);
    b.message(0, record(1, 0, 0, 0xffff, 0xff, 2750)).message(0, record(2, 0, 0, 2500)).message(0, record(3, 0, 0));
    const auto track = parse(b);
    ASSERT_EQ(track.points.size(), 3u);
    EXPECT_EQ(track.points[0].altitude, 50.0);
    EXPECT_EQ(track.points[1].altitude, 0.0);
    EXPECT_EQ(track.points[2].altitude, std::nullopt);
}

TEST(FITParser, KeepsRecordsWithoutPositionAsSamplesOnlyInFilesWithoutPoints)
{
    FitBuilder indoor;
    defineRecord(indoor);
    indoor.message(0, record(100, invalidSint32, 5, 0xffff, 120))
        .message(0, record(101, invalidSint32, invalidSint32)) // no reading: no sample
        .message(0, record(105, invalidSint32, invalidSint32, 3000, 0xff))
        .message(0, record(none32, invalidSint32, invalidSint32, 0xffff, 130)); // no time: no sample
    const auto samplesOnly = parse(indoor);
    EXPECT_TRUE(samplesOnly.points.empty());
    ASSERT_EQ(samplesOnly.sensorSamples.size(), 2u);
    EXPECT_EQ(samplesOnly.sensorSamples[0], (SensorSample{fitDate(100), 120.0, {}, {}, {}}));
    EXPECT_EQ(samplesOnly.sensorSamples[1], (SensorSample{fitDate(105), {}, 100.0, {}, {}}));
    EXPECT_EQ(samplesOnly.startDate, fitDate(100));
    EXPECT_EQ(samplesOnly.endDate, fitDate(105));

    indoor.message(0, record(200, 10, 20));
    const auto withPoint = parse(indoor);
    ASSERT_EQ(withPoint.points.size(), 1u);
    EXPECT_TRUE(withPoint.sensorSamples.empty());
    EXPECT_EQ(withPoint.startDate, fitDate(200));
    EXPECT_EQ(withPoint.endDate, fitDate(200));
}

TEST(FITParser, TimesCompressedRecordsFromTheLastTimedRecord)
{
    FitBuilder b;
    defineRecord(b, 0);
    b.define(1, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}});
    b.define(2, 0, {{4, 4, fit::uint32}}); // a file identity with a time never moves lastTimestamp
    const Bytes position = FitBuilder::le({{1, 4}, {2, 4}});
    b.compressed(1, 4, position)                        // no time yet
        .message(0, record(1'000'000'030, 1, 2))
        .message(2, FitBuilder::le({{2'000'000'000, 4}}))
        .message(1, position)                           // normal header, no 253: no time
        .compressed(1, 3, position)                     // 5 s after the timed record
        .compressed(1, 3, position);                    // the same time again
    const auto track = parse(b);
    ASSERT_EQ(track.points.size(), 5u);
    EXPECT_EQ(track.points[0].timestamp, std::nullopt);
    EXPECT_EQ(track.points[2].timestamp, std::nullopt);
    EXPECT_EQ(track.points[3].timestamp, fitDate(1'000'000'035));
    EXPECT_EQ(track.points[4].timestamp, fitDate(1'000'000'035));
    EXPECT_EQ(track.startDate, fitDate(1'000'000'030));
    EXPECT_EQ(track.endDate, fitDate(1'000'000'035));
}

TEST(FITParser, TimesCompressedRecordsFromTheTimestampOfAnyMessage)
{
    FitBuilder b;
    b.define(0, 21, {{253, 4, fit::uint32}, {0, 1, fit::enumType}});
    b.define(1, 20, {{3, 1, fit::uint8}});
    b.message(0, FitBuilder::le({{1'000'000'030, 4}, {0, 1}}))
        .compressed(1, 3, {120})  // 5 s after the event
        .compressed(1, 4, {0xff}) // no reading, but the time still moves on
        .compressed(1, 6, {125});
    const auto track = parse(b);
    ASSERT_EQ(track.sensorSamples.size(), 2u);
    EXPECT_EQ(track.sensorSamples[0], (SensorSample{fitDate(1'000'000'035), 120.0, {}, {}, {}}));
    EXPECT_EQ(track.sensorSamples[1].time, fitDate(1'000'000'038));
}

TEST(FITParser, NamesSportsAsTheFileDoes)
{
    struct Case {
        std::uint8_t sport;
        std::optional<std::uint8_t> subSport;
        const char* hint;
    };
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

TEST(FITParser, TakesTheHintFromTheLatestSportOrSession)
{
    FitBuilder b;
    b.define(1, 12, {{0, 1, fit::enumType}, {1, 1, fit::enumType}}).message(1, {17, 0xff});
    EXPECT_EQ(parse(b).activityHint, "hiking");
    defineSession(b, 2);
    b.message(2, session({.sport = 1}));
    EXPECT_EQ(parse(b).activityHint, "running");
    b.message(2, session({.sport = 2, .subSport = 8}));
    EXPECT_EQ(parse(b).activityHint, "mountain_biking");
    EXPECT_EQ(parse(FitBuilder()).activityHint, std::nullopt);
}

TEST(FITParser, ReadsSessionTotalsFieldByField)
{
    FitBuilder b;
    defineSession(b, 3);
    b.message(3, session({.start = 1000, .duration = 3'600'500, .distance = 4'200'050, .avgSpeed = 5500,
                          .maxSpeed = 12'250, .avgHr = 140, .maxHr = 181, .gain = 320, .loss = 310}));
    b.message(3, session({.distance = 5'000'000, .maxHr = 190}));
    const auto track = parse(b);
    ASSERT_TRUE(track.summary);
    EXPECT_EQ(*track.summary, (ParsedTrack::Summary{fitDate(1000), 3600.5, 50000.0, 5.5, 12.25, 140.0, 190.0,
                                                    320.0, 310.0}));

    FitBuilder heartOnly;
    defineSession(heartOnly, 0);
    heartOnly.message(0, session({.avgHr = 150}));
    EXPECT_EQ(parse(heartOnly).summary, std::nullopt);
}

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
            b.define(0, 0, {{1, 2, fit::uint16}, {8, 8, fit::string}});
            Bytes m = FitBuilder::le({{c.manufacturer, 2}});
            const std::string name(c.product);
            m.insert(m.end(), name.begin(), name.end());
            m.resize(10, 0);
            b.message(0, m);
        } else {
            b.define(0, 0, {{1, 2, fit::uint16}}).message(0, FitBuilder::le({{c.manufacturer, 2}}));
        }
        EXPECT_EQ(parse(b).creator, c.creator) << c.manufacturer;
    }
}

TEST(FITParser, LeavesNameWaypointsAndPointlessFilesEmpty)
{
    FitBuilder b;
    defineRecord(b);
    b.message(0, record(5, 100, 200, 0xffff, 0xff));
    const auto track = parse(b);
    EXPECT_EQ(track.name, std::nullopt);
    EXPECT_TRUE(track.waypoints.empty());
    const auto empty = parse(FitBuilder());
    EXPECT_TRUE(empty.points.empty());
    EXPECT_TRUE(empty.sensorSamples.empty());
    EXPECT_EQ(empty.startDate, std::nullopt);
}

TEST(FITParser, DropsRecordsWhosePositionIsOutOfRange)
{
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
    const auto track = parse(b);
    ASSERT_EQ(track.points.size(), 2u);
    EXPECT_DOUBLE_EQ(track.points[0].latitude, 90.0);
    EXPECT_DOUBLE_EQ(track.points[0].longitude, -180.0);
    EXPECT_EQ(track.points[0].timestamp, fitDate(10));
    EXPECT_DOUBLE_EQ(track.points[1].longitude, 180.0);
    EXPECT_EQ(track.points[1].timestamp, fitDate(15));
    EXPECT_TRUE(track.sensorSamples.empty());
    EXPECT_EQ(track.endDate, fitDate(15));
}

TEST(FITParser, ReadsNonFiniteFloatsAsAbsent)
{
    constexpr std::uint32_t infinity32 = 0x7f800000, minusInfinity32 = 0xff800000, nan32 = 0x7fc00000;
    constexpr std::uint64_t nan64 = 0x7ff8000000000000, minusInfinity64 = 0xfff0000000000000;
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
    b.message(0, ride(100, 0, alt2600, hr120, power200))
        .message(0, ride(101, 10'000, infinity32, nan32, minusInfinity64))
        .message(0, ride(102, 20'000, minusInfinity32, infinity32, nan64))
        .message(0, ride(103, 30'000, alt2650, hr130, power200));
    // A session whose distance is an infinite float.
    b.define(1, 18, {{2, 4, fit::uint32}, {9, 4, fit::float32}, {16, 8, fit::float64}})
        .message(1, FitBuilder::le({{100, 4}, {infinity32, 4}, {nan64, 8}}));
    const auto track = parse(b);
    ASSERT_EQ(track.points.size(), 4u);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(track.points[i].altitude, std::nullopt) << i;
        EXPECT_EQ(track.points[i].heartRate, std::nullopt) << i;
        EXPECT_EQ(track.points[i].power, std::nullopt) << i;
    }
    EXPECT_EQ(track.points[3].altitude, 30.0);
    EXPECT_EQ(track.points[3].power, 200.0);
    ASSERT_TRUE(track.summary);
    EXPECT_EQ(track.summary->startDate, fitDate(100));
    EXPECT_EQ(track.summary->distance, std::nullopt);
    EXPECT_EQ(track.summary->avgHeartRate, std::nullopt);

    // The figures of the ride are those of its good samples.
    const auto stats = ActivityStats::fromPoints(track.points);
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
    FitBuilder b;
    defineRecord(b);
    b.define(1, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}, {3, 1, fit::uint8}});
    std::vector<FitBuilder::Field> large;
    for (int i = 0; i < 255; ++i)
        large.push_back({static_cast<std::uint8_t>(i), 255, fit::byte});
    b.raw({0x42, 0, 0, 99, 0, 255});
    for (const auto& f : large)
        b.raw({f.number, f.size, f.baseType});
    const Bytes largeBody(255 * 255, 0x5a);
    for (std::uint32_t i = 0; i < 200'000; ++i) {
        const auto lat = 520'000'000u + i * 13, lon = 94'000'000u + i * 7;
        if (i % 50 == 0)
            b.message(0, record(1'000'000 + i, lat, lon, static_cast<std::uint16_t>(2600 + i % 300), 140));
        else
            b.compressed(1, static_cast<std::uint8_t>((1'000'000 + i) & 31), FitBuilder::le({{lat, 4}, {lon, 4}, {141, 1}}));
        if (i % 9'000 == 4'500)
            b.message(2, largeBody);
    }
    return b;
}

} // namespace

TEST(FITParser, ReadsAFileThroughItsWindowAsItsBytes)
{
    TempDir folder;
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    const Bytes whole = longRideWithLargeMessages().build();
    ASSERT_GT(whole.size(), std::size_t{3} << 20);
    const auto fromFile = FITParser{}.parseFile(write("long.fit", whole));
    EXPECT_EQ(fromFile, FITParser{}.parse(whole));
    EXPECT_EQ(fromFile.points.size(), 200'000u);

    FitBuilder small;
    defineRecord(small);
    small.message(0, record(1000, 1u << 30, 1u << 29, 2600, 150));
    Bytes twelve = small.build();
    twelve.erase(twelve.begin() + 12, twelve.begin() + 14);
    twelve[0] = 12;
    for (const Bytes& bytes : {small.build(), small.build(false), twelve, FitBuilder().build()}) {
        EXPECT_EQ(FITParser{}.parseFile(write("small.fit", bytes)), FITParser{}.parse(bytes));
    }

    // The data area ends inside a message in the file's last megabyte.
    Bytes cut = whole;
    const auto dataSize = static_cast<std::uint32_t>(whole.size() - 14 - 2 - 37);
    for (int i = 0; i < 4; ++i)
        cut[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(dataSize >> (8 * i));
    const auto path = write("cut.fit", cut);
    for (const auto& read : std::vector<std::function<void()>>{[&] { FITParser{}.parse(cut); },
                                                               [&] { FITParser{}.parseFile(path); }}) {
        try {
            read();
            ADD_FAILURE() << "a message past the data area was read";
        } catch (const FITParseError& e) {
            EXPECT_EQ(e.kind(), FITParseErrorKind::truncated);
        }
    }
}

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
        Bytes chained = first.build(firstCrc);
        if (!firstCrc)
            chained.insert(chained.end(), {0, 0}); // a CRC nobody checks
        const Bytes tail = second.build();
        chained.insert(chained.end(), tail.begin(), tail.end());
        const auto file = dir.path() / "chained.fit";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(chained.data()),
                                                    static_cast<std::streamsize>(chained.size()));
        for (const ParsedTrack& t : {FITParser{}.parse(chained), FITParser{}.parseFile(file)}) {
            ASSERT_EQ(t.points.size(), 4u);
            EXPECT_EQ(t.activityHint, "running"); // from the second part's session
            EXPECT_LT(t.startDate, t.endDate);
            EXPECT_EQ(secondsBetween(*t.startDate, *t.endDate), 110);
            EXPECT_EQ(t.partStarts, std::vector<std::size_t>{2}); // each file its own part
        }
    }
    // Bytes after the last part that start no FIT header are left as before.
    Bytes trailing = first.build();
    trailing.insert(trailing.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    EXPECT_EQ(FITParser{}.parse(trailing).points.size(), 2u);
}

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
        const ParsedTrack t = parse(b);
        ASSERT_EQ(t.points.size(), 4u) << c.name;
        EXPECT_EQ(t.partStarts, c.parts) << c.name;
    }
}
