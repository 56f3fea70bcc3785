// Every FIT file of the real-world folder is read or refused with its error;
// where the folder carries another decoder's output, our points agree with it.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <gtest/gtest.h>

#include "CorvelCore/Import/FITDecoder.h"
#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/Import/FitBuilder.h"
#include "tests/support/TextFile.h"

using namespace corvel;
using corvel::test::FitBuilder;
namespace fit = corvel::test::fit;
namespace fs = std::filesystem;

namespace {

const fs::path realdata = CORVEL_REALDATA_DIR;

std::vector<std::uint8_t> readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using test::readText;

ParsedTrack parseReal(const std::string& relative)
{
    auto bytes = readBytes(realdata / relative);
    if (relative.ends_with(".gz"))
        bytes = Gzip::decompress(bytes);
    return FITParser{}.parse(bytes);
}

std::vector<std::string> split(std::string_view line, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = line.find(sep, start);
        out.emplace_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

std::vector<std::string> lines(const std::string& text)
{
    auto out = split(text, '\n');
    for (auto& l : out)
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// "Sun Sep 25 06:00:22 PDT 2011", as the reference CSV files write times.
Date pacificTime(const std::string& text)
{
    static const std::map<std::string, int> months{{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4}, {"May", 5},
                                                   {"Jun", 6}, {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10},
                                                   {"Nov", 11}, {"Dec", 12}};
    const auto parts = split(text, ' ');
    const auto hms = split(parts.at(3), ':');
    const int offset = parts.at(4) == "PDT" ? 7 : 8;
    const auto n = [](const std::string& s) { return static_cast<int>(Numbers::parseInt64(s).value()); };
    return addSeconds(UtcCalendar::date(n(parts.at(5)), months.at(parts.at(1)), n(parts.at(2)), n(hms[0]), n(hms[1]),
                                        n(hms[2])),
                      offset * 3600.0);
}

std::string attribute(std::string_view element, std::string_view name)
{
    const std::string key = std::string(name) + "=\"";
    const auto at = element.find(key);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + key.size();
    return std::string(element.substr(start, element.find('"', start) - start));
}

std::string childText(std::string_view element, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const auto at = element.find(open);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + open.size();
    return std::string(element.substr(start, element.find('<', start) - start));
}

constexpr double semicircle = 180.0 / 2147483648.0;

} // namespace

TEST(FITRealData, ReadsOrRefusesEveryFile)
{
    // The files that must be refused, and why: the rest must read.
    const std::map<std::string, FITParseError> refused{
        {"sports-lib/empty-sessions.fit", FITParseError(FITParseErrorKind::headerTooShort)}, // an empty file
        // Settings, workouts, weight scales and monitoring hold no activity.
        {"fitparse-rs/Settings.fit", FITParseError::notAnActivity(2)},
        {"python-fitparse/Settings.fit", FITParseError::notAnActivity(2)},
        {"python-fitparse/Settings2.fit", FITParseError::notAnActivity(2)},
        {"python-fitparse/nametest.FIT", FITParseError::notAnActivity(2)},
        {"python-fitparse/MonitoringFile.fit", FITParseError::notAnActivity(32)},
        {"python-fitparse/WeightScaleMultiUser.fit", FITParseError::notAnActivity(9)},
        {"python-fitparse/WeightScaleSingleUser.fit", FITParseError::notAnActivity(9)},
        {"python-fitparse/WorkoutCustomTargetValues.fit", FITParseError::notAnActivity(5)},
        {"python-fitparse/WorkoutIndividualSteps.fit", FITParseError::notAnActivity(5)},
        {"python-fitparse/WorkoutRepeatGreaterThanStep.fit", FITParseError::notAnActivity(5)},
        {"python-fitparse/WorkoutRepeatSteps.fit", FITParseError::notAnActivity(5)},
    };
    // Files whose recording was cut before it was closed: what precedes the
    // cut is read, and the import says so.
    const std::set<std::string> cut{
        "python-fitparse/activity-unexpected-eof.fit",
        // Data size in the header larger than the file.
        "python-fitparse/strava-android-app-201.10-b1218918.fit",
        // The last record breaks off at the end of the data area.
        "python-fitparse/nick.fit",
    };
    // Among the others: bytes that cannot be read after the activity message
    // (garbage definitions), and a second chained part that announces 68
    // bytes of data and holds 3; neither cuts the recording.
    std::size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(realdata)) {
        const std::string name = Text::lowercased(entry.path().filename().string());
        if (!entry.is_regular_file() || !(name.ends_with(".fit") || name.ends_with(".fit.gz")))
            continue;
        ++seen;
        const std::string relative = fs::relative(entry.path(), realdata).generic_string();
        const auto expected = refused.find(relative);
        try {
            const auto track = parseReal(relative);
            EXPECT_EQ(expected, refused.end()) << relative << " should be refused";
            EXPECT_EQ(track.endCut, cut.contains(relative)) << relative;
            // Samples never come beside points, and dates are those of the first and last.
            EXPECT_TRUE(track.points.empty() || track.sensorSamples.empty()) << relative;
            if (!track.sensorSamples.empty()) {
                EXPECT_EQ(track.startDate, track.sensorSamples.front().time) << relative;
            }
            if (!relative.ends_with(".gz")) {
                EXPECT_EQ(FITParser{}.parseFile(realdata / relative), track) << relative;
            }
        } catch (const FITParseError& e) {
            ASSERT_NE(expected, refused.end()) << relative << ": " << e.what();
            EXPECT_EQ(e, expected->second) << relative;
        }
    }
    EXPECT_GT(seen, refused.size());
}

// The figures that real files' own bytes support, where devices wrote them
// in their own ways.
TEST(FITRealData, FiguresOfFilesAsTheirDevicesWroteThem)
{
    // One record stamped 2015 among those of 11 April 2013, whose session
    // lasted 7,057 s: that time alone is none.
    {
        const ParsedTrack track = parseReal("goldencheetah/2013-04-11-17-32-50.fit");
        ASSERT_EQ(track.points.size(), 1744u);
        EXPECT_EQ(std::count_if(track.points.begin(), track.points.end(),
                                [](const TrackPoint& p) { return !p.timestamp; }),
                  1);
        EXPECT_EQ(track.startDate, UtcCalendar::date(2013, 4, 11, 21, 32, 50));
        EXPECT_EQ(track.endDate, UtcCalendar::date(2013, 4, 11, 23, 30, 27));
        const ActivityStats s = ImportService::computeStats(track);
        EXPECT_NEAR(s.duration, 7057, 1);
        EXPECT_NEAR(s.distance, 43'800, 100); // the session says 43,663 m
        EXPECT_GT(s.movingDuration, 6000);
        EXPECT_LE(s.movingDuration, s.duration);
    }
    // A camera's records in its system time, tied to UTC by its correlation message.
    {
        const ParsedTrack track = parseReal("gpsbabel/garmin-virb-ultra-30.fit");
        EXPECT_EQ(track.startDate, UtcCalendar::date(2017, 6, 28, 2, 34, 11));
        EXPECT_EQ(track.endDate, UtcCalendar::date(2017, 6, 28, 2, 36, 35));
        EXPECT_EQ(track.summary->startDate, UtcCalendar::date(2017, 6, 28, 2, 33, 6));
    }
    // Definitions of the wrong byte order after the activity message: the
    // activity is whole, as gpsbabel reads it.
    {
        const ParsedTrack track = parseReal("gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.fit");
        EXPECT_EQ(track.points.size(), 804u);
        EXPECT_FALSE(track.endCut);
        EXPECT_NEAR(ImportService::computeStats(track).duration, 5475, 1);
    }
    // A run whose last bytes were overwritten: its times run to the session's end.
    {
        const ParsedTrack track = parseReal("python-fitparse/strava-android-app-201.10-b1218918.fit");
        EXPECT_TRUE(track.endCut);
        EXPECT_EQ(ImportService::computeStats(track).duration, 3558);
        EXPECT_LT(secondsBetween(*track.startDate, *track.endDate), 3600);
    }
}

// The files the tests and benchmarks write carry the header and file CRCs
// devices write, so that other readers take them (ours never looks at them).
TEST(FITRealData, TheTestWriterComputesTheCrcsOfDeviceFiles)
{
    const auto storedCrc = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
    };
    const auto dataEnd = [](const std::vector<std::uint8_t>& b) {
        return std::size_t{b.at(0)} + (std::size_t{b.at(4)} | (std::size_t{b.at(5)} << 8) | (std::size_t{b.at(6)} << 16) | (std::size_t{b.at(7)} << 24));
    };
    struct Case {
        std::string file;
        bool crcHolds;
    };
    for (const auto& c : std::vector<Case>{{"gpsbabel/garmin-forerunner-10.fit", true},
                                           {"gpsbabel/wahoo-element-bolt.fit", true},
                                           {"python-fitparse/garmin-fenix-5-bike.fit", true},
                                           {"goldencheetah/Garmin830_with_Stages.fit", true},
                                           {"python-fitparse/Activity.fit", true}, // 12-byte header
                                           // Its file CRC is known to be wrong.
                                           {"gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.fit", false}}) {
        const auto bytes = readBytes(realdata / c.file);
        const std::size_t end = dataEnd(bytes);
        EXPECT_EQ(FitBuilder::crc(std::span(bytes).first(end)) == storedCrc(bytes, end), c.crcHolds) << c.file;
        if (bytes[0] == 14 && storedCrc(bytes, 12) != 0) { // 0: a header without its CRC
            EXPECT_EQ(FitBuilder::crc(std::span(bytes).first(12)), storedCrc(bytes, 12)) << c.file;
        }
    }

    FitBuilder b;
    b.define(0, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}})
        .define(1, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}})
        .message(0, FitBuilder::le({{1000, 4}, {1u << 30, 4}, {1u << 29, 4}}))
        .compressed(1, 9, FitBuilder::le({{1u << 30, 4}, {1u << 29, 4}}));
    const auto written = b.build();
    ASSERT_EQ(written.size(), 14 + b.bodySize() + 2);
    EXPECT_EQ(FitBuilder::crc(std::span(written).first(12)), storedCrc(written, 12));
    EXPECT_EQ(FitBuilder::crc(std::span(written).first(written.size() - 2)), storedCrc(written, written.size() - 2));
    EXPECT_EQ(FitBuilder::crc(written), 0); // a message followed by its CRC checks to zero
    EXPECT_EQ(FITParser{}.parse(written).points.size(), 2u);
}

TEST(FITRealData, AgreesWithTheReferenceRecordTables)
{
    for (const std::string base : {"garmin-edge-500-activity", "garmin-fenix-5-bike", "garmin-fenix-5-run",
                                   "garmin-fenix-5-walk", "garmin-edge-820-bike"}) {
        const auto track = parseReal("python-fitparse/" + base + ".fit");
        const auto rows = lines(readText(realdata / "python-fitparse" / (base + "-records.csv")));
        const auto header = split(rows.at(0), ',');
        const auto column = [&](const std::string& n) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), n) - header.begin());
        };
        const auto lat = column("position_lat"), lon = column("position_long"), alt = column("altitude"),
                   time = column("timestamp"), hr = column("heart_rate");
        // The table has a row per record and carries a missing value over from
        // the row before, so each of our points is matched to its row by time.
        // A time can come twice (a record repeated at a lap's end): any row of
        // that time may match.
        std::multimap<double, std::vector<std::string>> byTime;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            auto cells = split(rows[r], ',');
            byTime.emplace(secondsSince1970(pacificTime(cells.at(time))), std::move(cells));
        }
        EXPECT_GT(track.points.size(), (rows.size() - 1) * 9 / 10) << base;
        for (const auto& p : track.points) {
            ASSERT_TRUE(p.timestamp) << base;
            const auto [first, last] = byTime.equal_range(secondsSince1970(*p.timestamp));
            const auto row = std::find_if(first, last, [&](const auto& entry) {
                const auto& cells = entry.second;
                return !cells.at(lat).empty()
                    && p.latitude == static_cast<double>(*Numbers::parseInt64(cells.at(lat))) * semicircle
                    && p.longitude == static_cast<double>(*Numbers::parseInt64(cells.at(lon))) * semicircle;
            });
            ASSERT_NE(row, last) << base << " " << UtcCalendar::formatRfc3339(*p.timestamp);
            const auto& cells = row->second;
            if (p.altitude) {
                EXPECT_NEAR(*p.altitude, *Numbers::parseDouble(cells.at(alt)), 1e-6) << base;
            }
            if (p.heartRate) {
                EXPECT_EQ(p.heartRate, Numbers::parseDouble(cells.at(hr))) << base;
            }
        }
    }
}

TEST(FITRealData, TimesCompressedRecordsLikeTheReferenceTable)
{
    const auto track = parseReal("python-fitparse/compressed-speed-distance.fit");
    const auto rows = lines(readText(realdata / "python-fitparse/compressed-speed-distance-records.csv"));
    ASSERT_EQ(track.sensorSamples.size(), rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto cells = split(rows[r], ',');
        const auto& s = track.sensorSamples[r - 1];
        EXPECT_EQ(s.time, fitDate(static_cast<std::uint64_t>(*Numbers::parseInt64(cells.at(0))))) << r;
        EXPECT_EQ(s.heartRate, Numbers::parseDouble(cells.at(1))) << r;
    }
}

TEST(FITRealData, AgreesWithTheDecodedGpxBesideTheDeviceFiles)
{
    for (const auto& [fit, gpx] : std::vector<std::pair<std::string, std::string>>{
             {"garmin-edge-200-output.fit", "garmin-edge-200-output.gpx"},
             {"garmin-edge-800.fit", "garmin-edge-800-output.gpx"},
             {"garmin-forerunner-10.fit", "garmin-forerunner-10-output.gpx"},
             {"garmin-oregon-700.fit", "garmin-oregon-700-output.gpx"},
             {"garmin-virb-ultra-30.fit", "garmin-virb-ultra-30-output.gpx"},
             {"fit-sample.fit", "fit-sample.gpx"},
             {"wahoo-element-bolt.fit", "wahoo-element-bolt.gpx"},
             {"lezyne_super_gps-garmin_fit-sample-bad-endian.fit",
              "lezyne_super_gps-garmin_fit-sample-bad-endian.gpx"}}) {
        const auto track = parseReal("gpsbabel/" + fit);
        const std::string text = readText(realdata / "gpsbabel" / gpx);
        std::size_t index = 0;
        for (std::size_t at = text.find("<trkpt "); at != std::string::npos; at = text.find("<trkpt ", at + 1)) {
            const std::string_view element(text.data() + at, text.find("</trkpt>", at) - at);
            ASSERT_LT(index, track.points.size()) << fit;
            const auto& p = track.points[index++];
            EXPECT_NEAR(p.latitude, *Numbers::parseDouble(attribute(element, "lat")), 1e-9) << fit << index;
            EXPECT_NEAR(p.longitude, *Numbers::parseDouble(attribute(element, "lon")), 1e-9) << fit << index;
            if (const auto ele = childText(element, "ele"); !ele.empty()) {
                EXPECT_NEAR(p.altitude.value_or(-1e9), *Numbers::parseDouble(ele), 1e-3) << fit << index;
            }
            if (const auto time = childText(element, "time"); !time.empty()) {
                EXPECT_EQ(p.timestamp, UtcCalendar::parseRfc3339(time)) << fit << index;
            }
        }
        EXPECT_EQ(index, track.points.size()) << fit;
    }
}

TEST(FITRealData, ChainedFilesAreReadToTheirLastPart)
{
    // A Forerunner 935 swim of seven files in one; files of two to four
    // headers. Their later parts are settings and zones: no records, but
    // read through, in memory as from the disk.
    for (const char* name : {"fitdecode/garmin-fr935-cr.fit", "python-fitparse/sample_mulitple_header.fit",
                             "python-fitparse/activity-activity-filecrc.fit", "python-fitparse/activity-settings.fit"}) {
        const auto bytes = readBytes(realdata / name);
        const ParsedTrack whole = FITParser{}.parse(bytes);
        EXPECT_EQ(FITParser{}.parseFile(realdata / name), whole) << name;
        EXPECT_FALSE(whole.points.empty() && whole.sensorSamples.empty()) << name;
    }
    // The same activity twice: each record is read twice (the copy's times, already passed, are none).
    const ParsedTrack twice = parseReal("python-fitparse/activity-activity-filecrc.fit");
    const auto bytes = readBytes(realdata / "python-fitparse/activity-activity-filecrc.fit");
    const ParsedTrack once = FITParser{}.parse(std::span<const std::uint8_t>(bytes.data(), 771));
    EXPECT_EQ(twice.points.size() + twice.sensorSamples.size(), 2 * (once.points.size() + once.sensorSamples.size()));
}
