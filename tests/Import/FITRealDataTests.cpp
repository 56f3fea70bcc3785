// Every FIT file of the real-world folder is read or refused with its error;
// where the folder carries another decoder's output, our points agree with it.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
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

// Holds the FIT reader to a folder of recordings whose path is set at build time. Small helpers
// load bytes, unpack gzip and take CSV and GPX text apart; parseReal turns a path within the
// folder into a track or lets the reader's FITParseError through. Two tests walk the whole folder
// and look files up by relative path, one for errors and cut endings, one for digests of the
// figures. The others open named files and compare them with known figures, checksums or another
// decoder's tables. The tests share no changing state, so they can run in any order.
const fs::path fitRealData = CORVEL_REALDATA_DIR;

// A file that cannot be opened yields an empty vector and no error, so a mistyped name reaches the
// parser as an empty file. Binary mode keeps line-end translation from altering the bytes on
// platforms that do it.
std::vector<std::uint8_t> readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // The istreambuf iterators copy raw bytes; formatted istream iterators would skip those that
    // look like white space.
    return {std::istreambuf_iterator<char>(in), {}};
}

using test::readText;

// Takes a path relative to the folder. Exceptions pass through to the caller, which is how the
// folder walks learn that a file was refused.
ParsedTrack parseReal(const std::string& relative)
{
    auto bytes = readBytes(fitRealData / relative);
    // The parser is handed unpacked bytes, so the Strava exports and the zipped Golden Cheetah
    // file take the same in-memory route as plain files.
    if (relative.ends_with(".gz"))
        bytes = Gzip::decompress(bytes);
    return FITParser{}.parse(bytes);
}

// Keeps empty fields, which the column numbers of the CSV tables depend on: "a,,b" gives three
// parts, "a," gives two and an empty line gives one empty part. Quotes have no special meaning.
std::vector<std::string> split(std::string_view line, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto at = line.find(sep, start);
        // Without a further separator the rest of the line is the last part, so the result holds
        // at least one element.
        out.emplace_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        // When the separator was the last character, start equals the length; find then fails and
        // substr gives the empty last part without throwing.
        start = at + 1;
    }
}

// Gives the lines without their line ends: "a\r\nb\r\n\n" becomes "a" and "b". Blank lines at the
// end are dropped because callers take the number of rows from the size; blank lines in between
// stay.
std::vector<std::string> lines(const std::string& text)
{
    auto out = split(text, '\n');
    // This has to come before the trimming below, since a last line holding just a carriage return
    // would not count as empty.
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
    // Looked up with at(), so an unknown month name throws and fails the test instead of giving a
    // wrong date.
    static const std::map<std::string, int> months{{"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4}, {"May", 5},
                                                   {"Jun", 6}, {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10},
                                                   {"Nov", 11}, {"Dec", 12}};
    // Splitting on single blanks puts the month at 1, the day at 2, the clock time at 3, the zone
    // at 4 and the year at 5. A second blank in a row would add an empty part and shift what
    // follows.
    const auto parts = split(text, ' ');
    const auto hms = split(parts.at(3), ':');
    // Hours behind UTC. Whatever is not PDT counts as standard time, eight hours, so the function
    // suits just tables written in Pacific time.
    const int offset = parts.at(4) == "PDT" ? 7 : 8;
    // value() throws on text that is not a number, which ends the test with an error rather than a
    // made-up date.
    const auto n = [](const std::string& s) { return static_cast<int>(Numbers::parseInt64(s).value()); };
    // The local clock is first taken as if it were UTC, then the offset is added: 06:00:22 PDT
    // plus 25,200 s is 13:00:22 UTC. Adding seconds to a finished date also carries over midnight
    // and month ends.
    return addSeconds(UtcCalendar::date(n(parts.at(5)), months.at(parts.at(1)), n(parts.at(2)), n(hms[0]), n(hms[1]),
                                        n(hms[2])),
                      offset * 3600.0);
}

// Finds name=" as plain text and returns what stands before the next quote: "lat" in <trkpt
// lat="47.5" lon="8.1"> gives 47.5. A missing attribute gives an empty string. A longer attribute
// name ending in the same letters would match too.
std::string attribute(std::string_view element, std::string_view name)
{
    const std::string key = std::string(name) + "=\"";
    const auto at = element.find(key);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + key.size();
    return std::string(element.substr(start, element.find('"', start) - start));
}

// Returns the text between the first <tag> and the next '<', at whatever depth it stands. The tag
// must be written without attributes. A missing tag and an empty one both give an empty string,
// which the GPX test takes as nothing to compare.
std::string childText(std::string_view element, std::string_view tag)
{
    const std::string open = "<" + std::string(tag) + ">";
    const auto at = element.find(open);
    if (at == std::string_view::npos)
        return {};
    const auto start = at + open.size();
    return std::string(element.substr(start, element.find('<', start) - start));
}

// Degrees per FIT position unit: 2^31 units are 180 degrees, so 2^30 are 90. The factor is a small
// integer over a power of two, so its product with a 32-bit position is exact in a double. That is
// what lets the record table test compare positions with ==.
constexpr double semicircle = 180.0 / 2147483648.0;

} // namespace

// The tables name just the exceptions, so a file newly put into the folder is expected to read,
// and to its end, until it is listed.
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
    // The order of a directory walk is unspecified; the lookups below go by name and do not depend
    // on it.
    for (const auto& entry : fs::recursive_directory_iterator(fitRealData)) {
        // Lower case is for the suffix test alone, so that nametest.FIT is taken too. The key
        // further down keeps the case of the path, as the tables do.
        const std::string name = Text::lowercased(entry.path().filename().string());
        // The folder also holds the CSV and GPX references, which are passed over here.
        if (!entry.is_regular_file() || !(name.ends_with(".fit") || name.ends_with(".fit.gz")))
            continue;
        ++seen;
        // generic_string writes forward slashes on every platform, which is how the table keys are
        // written.
        const std::string relative = fs::relative(entry.path(), fitRealData).generic_string();
        const auto expected = refused.find(relative);
        // Just FITParseError is an accepted way to refuse. Another exception, say from unpacking,
        // leaves the loop and fails the test.
        try {
            const auto track = parseReal(relative);
            // Reaching this line means the file was read, so it must not stand in the table of
            // refusals.
            EXPECT_EQ(expected, refused.end()) << relative << " should be refused";
            // Compared as a value, this checks both ways: a listed file must report its cut, and
            // an unlisted one must not.
            EXPECT_EQ(track.endCut, cut.contains(relative)) << relative;
            // Samples never come beside points, and dates are those of the first and last.
            EXPECT_TRUE(track.points.empty() || track.sensorSamples.empty()) << relative;
            if (!track.sensorSamples.empty()) {
                EXPECT_EQ(track.startDate, track.sensorSamples.front().time) << relative;
            }
            // Reading from the disk must give the same track as reading from memory. Zipped files
            // are left out because parseReal unpacks them before the parser sees them.
            if (!relative.ends_with(".gz")) {
                EXPECT_EQ(FITParser{}.parseFile(fitRealData / relative), track) << relative;
            }
        } catch (const FITParseError& e) {
            // ASSERT rather than EXPECT, because the next line dereferences the entry. An unlisted
            // refusal therefore ends the test, and files later in the walk are not looked at.
            ASSERT_NE(expected, refused.end()) << relative << ": " << e.what();
            EXPECT_EQ(e, expected->second) << relative;
        }
    }
    // An empty folder would pass the loop without a single check. With twelve refusals listed, at
    // least thirteen files must have been found.
    EXPECT_GT(seen, refused.size());
}

namespace {

// A digest of all that a reader gives of a file: every point and sample
// field by field, the parts, dates, totals and names, each number by its
// bits. Reading must give the same digest however it is done.
class TrackDigest {
public:
    // FNV-1a over the eight bytes of the value, lowest first. Shifting instead of reading memory
    // gives the same digest on machines of either byte order, and small values still take eight
    // steps: 1 goes in as 01 and seven zero bytes.
    void bits(std::uint64_t v) noexcept
    {
        for (int i = 0; i < 8; ++i, v >>= 8)
            hash_ = (hash_ ^ (v & 0xff)) * 0x100000001b3;
    }
    // Taken by its bits, a number that differs in its last binary digit changes the digest, and so
    // does 0.0 turned into -0.0. There is no tolerance.
    void number(double v) noexcept { bits(std::bit_cast<std::uint64_t>(v)); }
    // Whether there is a value goes in first, so that none and zero differ: none feeds the single
    // word 0, while 0.0 feeds 1 and then 0.
    void number(std::optional<double> v) noexcept
    {
        bits(v.has_value());
        if (v)
            number(*v);
    }
    // A plain Date converts to the optional, so sample times and optional timestamps go in the
    // same way, presence word included.
    void date(std::optional<Date> d) noexcept
    {
        number(d ? std::optional<double>(secondsSince1970(*d)) : std::nullopt);
    }
    void text(const std::optional<std::string>& s) noexcept
    {
        // One more than the length tells an absent text (0) from an empty one (1). The length in
        // front also keeps neighbouring texts apart: "ab" then "c" does not feed the same words as
        // "a" then "bc".
        bits(s ? s->size() + 1 : 0);
        if (s)
            for (const char c : *s)
                bits(static_cast<unsigned char>(c));
    }
    // The order of the calls is part of the digest. Adding, dropping or moving a field here
    // changes the figures in the table below even if the reader is unchanged. Call it once on a
    // fresh TrackDigest, as the state carries on from what was fed before.
    void track(const ParsedTrack& t) noexcept
    {
        // The size goes ahead of each list, so a value cannot pass from the end of one list to the
        // start of the next unnoticed.
        bits(t.points.size());
        for (const TrackPoint& p : t.points) {
            number(p.latitude);
            number(p.longitude);
            number(p.altitude);
            date(p.timestamp);
            number(p.heartRate);
            number(p.cadence);
            number(p.power);
        }
        bits(t.sensorSamples.size());
        for (const SensorSample& s : t.sensorSamples) {
            date(s.time);
            number(s.heartRate);
            number(s.altitude);
            number(s.cadence);
            number(s.power);
        }
        bits(t.partStarts.size());
        for (const std::size_t i : t.partStarts)
            bits(i);
        text(t.name);
        text(t.activityHint);
        text(t.creator);
        date(t.startDate);
        date(t.endDate);
        // Marks whether a session summary exists, so a missing one differs from one whose fields
        // are empty.
        bits(t.summary.has_value());
        if (const auto& s = t.summary) {
            date(s->startDate);
            // The braces form an initializer_list, so the listed fields must share one type; a
            // field of another type has to be fed on its own, like startDate above.
            for (const auto& v : {s->duration, s->distance, s->avgSpeed, s->maxSpeed, s->avgHeartRate,
                                  s->maxHeartRate, s->elevationGain, s->elevationLoss, s->timerTime})
                number(v);
        }
        number(t.deviceDistance);
        number(t.deviceTimerTime);
        number(t.recordedDuration);
        bits(t.endCut);
        bits(t.isCourse);
        // Just the number of waypoints is taken in; a change inside one does not show in the
        // digest.
        bits(t.waypoints.size());
    }
    std::string hex() const
    {
        // Sixteen digits and the closing zero. Leading zeros are kept, so the text has the same
        // length for any hash.
        char out[17];
        std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash_));
        return out;
    }

private:
    // The FNV-1a starting value for 64 bits; another start would change each digest in the table.
    std::uint64_t hash_ = 0xcbf29ce484222325;
};

} // namespace

// What every real file reads to, as a table of digests with its point count,
// "refused" for the files that are: a change of the reader's figures on any
// file shows here, whichever field it touches.
TEST(FITRealData, EveryFileReadsToTheSameFigures)
{
    // The value is the number of points, a blank and the digest, or "refused". Equal entries mean
    // equal tracks: triathlon_summary_first and triathlon_summary_last share one, so the place of
    // the summary makes no difference to the result. A count of 0 can still go with sensor
    // samples.
    const std::map<std::string, std::string> expected{
        {"fit-file-parser/batt.fit", "9264 272792027bb80369"},
        {"fit-file-parser/example-diving.fit", "0 b4feb41102797b2f"},
        {"fit-file-parser/failed.fit", "0 bb24d9246e4ee387"},
        {"fit-file-parser/file-with-zones.fit", "7067 f8c0d037b2fc8856"},
        {"fit-file-parser/garmin-stamina.fit", "4488 3e63cb1346f2681d"},
        {"fit-file-parser/road-with-power.fit", "4746 4f68a6f2fff8ac15"},
        {"fit-file-parser/running-with-developer-data.fit", "1681 18495f08f39d001e"},
        {"fit-file-parser/snorkeling-unknown-sport.fit", "15 66bb79abd8301fd8"},
        {"fit-file-parser/suunto-weight.fit", "0 f978640a4dfcf404"},
        {"fit-file-parser/test.fit", "3228 e7f9a8cf4ea2787f"},
        {"fit-file-parser/test2.fit", "921 d5c4f2664f552e29"},
        {"fit-file-parser/triathlon_summary_first.fit", "4041 24e5fe1c9da678b9"},
        {"fit-file-parser/triathlon_summary_last.fit", "4041 24e5fe1c9da678b9"},
        {"fit-file-parser/user_metrics.fit", "0 d83b164a58d654f9"},
        {"fitdecode/garmin-fr935-cr.fit", "0 c73ee5f5def5a53d"},
        {"fitparse-rs/Settings.fit", "refused"},
        {"fitparse-rs/hrv-activity.fit", "0 6ee54b78858905c1"},
        {"goldencheetah/14582164182.fit.gz", "2760 a1cdb8a4f9a973cb"},
        {"goldencheetah/2012_02_05_09_03_59.fit", "0 c336ebd44c010b89"},
        {"goldencheetah/2013-04-11-17-32-50.fit", "1744 f28ec3f396a09657"},
        {"goldencheetah/2016-05-23_18-14-30_4_25.fit", "0 66bfeaf042c55d9b"},
        {"goldencheetah/FR55-CoreTemp-Walk.fit", "582 61785f4cd7833ad1"},
        {"goldencheetah/Garmin830_with_Stages.fit", "0 352a7202bc1c2cfd"},
        {"goldencheetah/Indoor_Cycling2smO2sensors.fit", "0 05b67aebbd60fd61"},
        {"goldencheetah/IpBike-HRV-Data.fit", "2763 b36b32c2f9ecc140"},
        {"goldencheetah/Karoo-Botley_BW_Swanmore_Wickham-2025-05-09-1238.fit", "4314 a7eb3b542ad94192"},
        {"goldencheetah/SigmaRox11_1.fit", "7257 bf94aeb503c77295"},
        {"goldencheetah/Weather_XDATA_2016_02_06_13_01_22.fit", "8078 18f4aa8cfdb4329b"},
        {"goldencheetah/moxy.fit", "0 2ce004d7961198f0"},
        {"gpsbabel/fit-sample.fit", "533 58d7a4fb8450bb6d"},
        {"gpsbabel/garmin-edge-200-output.fit", "22 fd6298cbd886b3b5"},
        {"gpsbabel/garmin-edge-800.fit", "1286 5a934a1f7471883d"},
        {"gpsbabel/garmin-forerunner-10.fit", "514 07c397e5618334b4"},
        {"gpsbabel/garmin-oregon-700.fit", "997 9b022b670bfd15f4"},
        {"gpsbabel/garmin-virb-ultra-30.fit", "145 2de7e28b3b276e0c"},
        {"gpsbabel/garmin-vivosmart-hr.fit", "0 0b0144ff371adeb6"},
        {"gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.fit", "804 4617e3fd84e98f55"},
        {"gpsbabel/wahoo-element-bolt.fit", "1101 9c2f7d048609e49c"},
        {"python-fitparse/2013-02-06-12-11-14.fit", "583 7a81e962088a7e29"},
        {"python-fitparse/2015-10-13-08-43-15.fit", "221 fad94ca5091717b6"},
        {"python-fitparse/20170518-191602-1740899583.fit", "0 039892dfc02df475"},
        {"python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit", "13348 5bf46300891cb94b"},
        {"python-fitparse/Activity.fit", "14 a6e0bdf370484ca0"},
        {"python-fitparse/DeveloperData.fit", "0 848049b26ba169fc"},
        {"python-fitparse/Edge810-Vector-2013-08-16-15-35-10.fit", "4700 4a74d9563fbb8107"},
        {"python-fitparse/MonitoringFile.fit", "refused"},
        {"python-fitparse/Settings.fit", "refused"},
        {"python-fitparse/Settings2.fit", "refused"},
        {"python-fitparse/WeightScaleMultiUser.fit", "refused"},
        {"python-fitparse/WeightScaleSingleUser.fit", "refused"},
        {"python-fitparse/WorkoutCustomTargetValues.fit", "refused"},
        {"python-fitparse/WorkoutIndividualSteps.fit", "refused"},
        {"python-fitparse/WorkoutRepeatGreaterThanStep.fit", "refused"},
        {"python-fitparse/WorkoutRepeatSteps.fit", "refused"},
        {"python-fitparse/activity-activity-filecrc.fit", "28 ef2ab8972ff2848d"},
        {"python-fitparse/activity-filecrc.fit", "14 a6e0bdf370484ca0"},
        {"python-fitparse/activity-large-fenxi2-multisport.fit", "24235 e978eee68aaedf09"},
        {"python-fitparse/activity-settings-corruptheader.fit", "14 a6e0bdf370484ca0"},
        {"python-fitparse/activity-settings-nodata.fit", "14 a6e0bdf370484ca0"},
        {"python-fitparse/activity-settings.fit", "14 a6e0bdf370484ca0"},
        {"python-fitparse/activity-small-fenix2-run.fit", "2809 ed6ae5a9d535e2d0"},
        {"python-fitparse/activity-unexpected-eof.fit", "14 cd88672f2db23701"},
        {"python-fitparse/antfs-dump.63.fit", "0 feb0a4c01200ab17"},
        {"python-fitparse/compressed-speed-distance.fit", "0 1d9668fb581834fe"},
        {"python-fitparse/coros-pace-2-cycling-misaligned-fields.fit", "10305 f2398dec28513f11"},
        {"python-fitparse/developer-types-sample.fit", "3424 1a0ab72bab33f2b1"},
        {"python-fitparse/elemnt-bolt-no-application-id-inside-developer-data-id.fit", "131 ee0fbf4f90e33499"},
        {"python-fitparse/event_timestamp.fit", "0 86cc9c1c1202b48e"},
        {"python-fitparse/garmin-edge-500-activity.fit", "10677 d04e8ba87b785f80"},
        {"python-fitparse/garmin-edge-820-bike.fit", "15 9025a01a0875a1eb"},
        {"python-fitparse/garmin-fenix-5-bike.fit", "19 9cf7877f7df9179a"},
        {"python-fitparse/garmin-fenix-5-run.fit", "21 0b0a808589af4d49"},
        {"python-fitparse/garmin-fenix-5-walk.fit", "17 a36f4b534afb4700"},
        {"python-fitparse/nametest.FIT", "refused"},
        {"python-fitparse/nick.fit", "14391 1cc716d7e434382d"},
        {"python-fitparse/null_compressed_speed_dist.fit", "1808 4a08a180d1df5b6b"},
        {"python-fitparse/sample-activity-indoor-trainer.fit", "0 e2dfc10cafe0f25a"},
        {"python-fitparse/sample-activity.fit", "2965 ae1ba7b4b36f6fdc"},
        {"python-fitparse/sample_mulitple_header.fit", "1462 85a6423889316d92"},
        {"python-fitparse/strava-android-app-201.10-b1218918.fit", "237 4d05f2192dc9d394"},
        {"sports-lib/2067489619.fit", "502 dd05b030f3d19e55"},
        {"sports-lib/31-days-activity.fit", "494 19e1123a39ba2fc2"},
        {"sports-lib/3939576645.fit", "2547 73971cb06850606e"},
        {"sports-lib/4623204522.fit", "30574 9b0cfcde4352f685"},
        {"sports-lib/5319808632.fit", "1065 0510018e21f8900e"},
        {"sports-lib/6021532030.fit", "0 4bb3675a6bd739c2"},
        {"sports-lib/614953343.fit", "10602 9ace8682b88d406d"},
        {"sports-lib/6688025408.fit", "0 c99083417e590463"},
        {"sports-lib/6782987395.fit", "4967 2f31a7ff10e88df4"},
        {"sports-lib/6788312639-1.fit", "8523 b1c5ab180bd086c6"},
        {"sports-lib/6909950168-no-pause-records.fit", "2147 cb5091b291ee6a38"},
        {"sports-lib/6909950168.fit", "2147 d513aac023cc9641"},
        {"sports-lib/6914538454.fit", "1025 191c29994dc333ee"},
        {"sports-lib/6916663933.fit", "2911 4791b86018fd8017"},
        {"sports-lib/7617306288.fit", "0 0c2a9962b9bc7447"},
        {"sports-lib/971150603.fit", "3806 897cad34ea03a6d0"},
        {"sports-lib/broken-dates.fit", "0 637cd27663681e65"},
        {"sports-lib/broken-start-latlng.fit", "6828 d27483da59e76db4"},
        {"sports-lib/empty-activities.fit", "0 de9fa0da6fc22a85"},
        {"sports-lib/empty-sessions.fit", "refused"},
        {"sports-lib/garmin.fit", "20335 c9bfa634d0e77751"},
        {"sports-lib/inverted-times.fit", "885 ef88d4736ed29555"},
        {"strava-export-2024/activities/12352754193.fit.gz", "2946 cd1fb878d1055cf5"},
        {"strava-export-2024/activities/12352754226.fit.gz", "145 80bb63199e80fa65"},
        {"strava-export-2024/activities/13285442872.fit.gz", "2722 e2c9a49905c3daeb"},
        {"strava-export-2024/activities/13299430149.fit.gz", "0 a06cb82825aeef79"},
        {"strava-export-2024/activities/13990384177.fit.gz", "3176 9b08794c47384e6d"},
        {"strava-export-2024/activities/14175700249.fit.gz", "1359 d9944fc350285378"},
        {"strava-export-2024/activities/14477735985.fit.gz", "4023 63bbf9fbfdda44b2"},
        {"strava-export-2024/activities/14998628663.fit.gz", "0 fead955cfaf1b337"},
        {"strava-export-2024/activities/15141556854.fit.gz", "0 09af92a805f3088d"},
        {"strava-export-2024/activities/15401579776.fit.gz", "2700 9bf77eb9262d5139"},
    };
    std::map<std::string, std::string> actual;
    for (const auto& entry : fs::recursive_directory_iterator(fitRealData)) {
        const std::string name = Text::lowercased(entry.path().filename().string());
        if (!entry.is_regular_file() || !(name.ends_with(".fit") || name.ends_with(".fit.gz")))
            continue;
        const std::string relative = fs::relative(entry.path(), fitRealData).generic_string();
        try {
            // A new digest for each file, as the hash state would otherwise run on from the file
            // before.
            TrackDigest digest;
            const ParsedTrack track = parseReal(relative);
            digest.track(track);
            actual[relative] = std::to_string(track.points.size()) + " " + digest.hex();
        } catch (const FITParseError&) {
            // Which error it was is not kept here; ReadsOrRefusesEveryFile compares that.
            actual[relative] = "refused";
        }
    }
    // Builds the rows in the form of the initializer above, so the output of a failed run can be
    // compared with it or put in its place. The map sorts by path, so the order does not vary with
    // the directory walk.
    std::string table;
    for (const auto& [file, figures] : actual)
        table += "        {\"" + file + "\", \"" + figures + "\"},\n";
    // The whole maps are compared, so a file added to or removed from the folder fails as well as
    // one with changed figures.
    EXPECT_EQ(actual, expected) << "as read now:\n" << table;
}

// The figures that real files' own bytes support, where devices wrote them
// in their own ways.
TEST(FITRealData, FiguresOfFilesAsTheirDevicesWroteThem)
{
    // One record stamped 2015 among those of 11 April 2013, whose session
    // lasted 7,057 s: that time alone is none.
    {
        const ParsedTrack track = parseReal("goldencheetah/2013-04-11-17-32-50.fit");
        // The count includes the point whose stamp was dropped: it stays in the track without a
        // time.
        ASSERT_EQ(track.points.size(), 1744u);
        EXPECT_EQ(std::count_if(track.points.begin(), track.points.end(),
                                [](const TrackPoint& p) { return !p.timestamp; }),
                  1);
        EXPECT_EQ(track.startDate, UtcCalendar::date(2013, 4, 11, 21, 32, 50));
        // From 21:32:50 to 23:30:27 is 7,057 s, the session's own length, so the stray 2015 stamp
        // has not moved the end.
        EXPECT_EQ(track.endDate, UtcCalendar::date(2013, 4, 11, 23, 30, 27));
        const ActivityStats s = ImportService::computeStats(track, {});
        // The session's elapsed 7,057 s, the 225 s its timer stood still between parts included.
        EXPECT_NEAR(s.duration, 7057, 1);
        EXPECT_NEAR(s.distance, 43'663, 1); // the session's own, within the path's 43,800 m
        // Less the 225 s of stopped timer, 6,832 s remain of the session; the bound leaves room
        // for slow stretches within the parts.
        EXPECT_GT(s.movingDuration, 6000);
        EXPECT_LE(s.movingDuration, s.duration);
    }
    // A camera's records in its system time, tied to UTC by its correlation message.
    {
        const ParsedTrack track = parseReal("gpsbabel/garmin-virb-ultra-30.fit");
        // The track's start is the time of its points, while the summary below keeps the session's
        // start, 65 s earlier.
        EXPECT_EQ(track.startDate, UtcCalendar::date(2017, 6, 28, 2, 34, 11));
        EXPECT_EQ(track.endDate, UtcCalendar::date(2017, 6, 28, 2, 36, 35));
        EXPECT_EQ(track.summary->startDate, UtcCalendar::date(2017, 6, 28, 2, 33, 6));
    }
    // Definitions of the wrong byte order after the activity message: the
    // activity is whole, as gpsbabel reads it.
    {
        const ParsedTrack track = parseReal("gpsbabel/lezyne_super_gps-garmin_fit-sample-bad-endian.fit");
        EXPECT_EQ(track.points.size(), 804u);
        // Unreadable bytes after the activity message must not count as a cut, unlike a recording
        // that breaks off before it.
        EXPECT_FALSE(track.endCut);
        // The session's elapsed 5,497 s, the time its timer stood still between parts included.
        const ActivityStats s = ImportService::computeStats(track, {});
        EXPECT_NEAR(s.duration, 5497, 1);
        // Moving time is held to the time the device's timer ran, which is a closer bound than the
        // elapsed time with its pauses.
        EXPECT_LE(s.movingDuration, *track.deviceTimerTime);
    }
    // A run whose last bytes were overwritten: its times run to the session's end.
    {
        const ParsedTrack track = parseReal("python-fitparse/strava-android-app-201.10-b1218918.fit");
        EXPECT_TRUE(track.endCut);
        EXPECT_EQ(ImportService::computeStats(track, {}).duration, 3558);
        // The track's dates must also stay within an hour, so a time read from damaged bytes
        // cannot have stretched them.
        EXPECT_LT(secondsBetween(*track.startDate, *track.endDate), 3600);
    }
}

// The files the tests and benchmarks write carry the header and file CRCs
// devices write, so that other readers take them (ours never looks at them).
TEST(FITRealData, TheTestWriterComputesTheCrcsOfDeviceFiles)
{
    // Reads two bytes, low one first, as FIT stores its CRCs. at() throws if the file ends before
    // them.
    const auto storedCrc = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
    };
    // Gives the offset just past the data, where the file CRC stands: the header length in byte 0
    // plus the data size in bytes 4 to 7, low byte first. A 14-byte header with size bytes 10 27
    // 00 00 (hex) gives 14 + 10,000 = 10,014. Widening before the shifts keeps the top byte from
    // overflowing an int.
    const auto dataEnd = [](const std::vector<std::uint8_t>& b) {
        return std::size_t{b.at(0)} + (std::size_t{b.at(4)} | (std::size_t{b.at(5)} << 8) | (std::size_t{b.at(6)} << 16) | (std::size_t{b.at(7)} << 24));
    };
    // crcHolds says whether the stored file CRC is expected to match the computed one.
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
        const auto bytes = readBytes(fitRealData / c.file);
        const std::size_t end = dataEnd(bytes);
        // The file CRC covers header and data together. Comparing the outcome with crcHolds means
        // the file listed with false must mismatch; a crc function that agreed with anything would
        // fail there.
        EXPECT_EQ(FitBuilder::crc(std::span(bytes).first(end)) == storedCrc(bytes, end), c.crcHolds) << c.file;
        // A 12-byte header ends before these two bytes, so there they already belong to the data
        // and must not be read as a CRC.
        if (bytes[0] == 14 && storedCrc(bytes, 12) != 0) { // 0: a header without its CRC
            EXPECT_EQ(FitBuilder::crc(std::span(bytes).first(12)), storedCrc(bytes, 12)) << c.file;
        }
    }

    // Two layouts of the record message: local type 0 carries a timestamp (field 253) and a
    // position, type 1 the position alone. The second record therefore gets its time from its
    // compressed header, which holds the low five bits: 1000 leaves 8 modulo 32, so 9 means 1001.
    FitBuilder b;
    b.define(0, 20, {{253, 4, fit::uint32}, {0, 4, fit::sint32}, {1, 4, fit::sint32}})
        .define(1, 20, {{0, 4, fit::sint32}, {1, 4, fit::sint32}})
        .message(0, FitBuilder::le({{1000, 4}, {1u << 30, 4}, {1u << 29, 4}}))
        .compressed(1, 9, FitBuilder::le({{1u << 30, 4}, {1u << 29, 4}}));
    const auto written = b.build();
    // Header, body and file CRC. As an ASSERT it keeps the fixed offsets below within the bytes
    // written.
    ASSERT_EQ(written.size(), 14 + b.bodySize() + 2);
    EXPECT_EQ(FitBuilder::crc(std::span(written).first(12)), storedCrc(written, 12));
    EXPECT_EQ(FitBuilder::crc(std::span(written).first(written.size() - 2)), storedCrc(written, written.size() - 2));
    EXPECT_EQ(FitBuilder::crc(written), 0); // a message followed by its CRC checks to zero
    // Shows that the bytes are readable as well as consistent, the record with the compressed time
    // included.
    EXPECT_EQ(FITParser{}.parse(written).points.size(), 2u);
}

// Goes from our points to the table, not the other way, so rows without a counterpart do not fail
// by themselves; the count check below limits how many there may be.
TEST(FITRealData, AgreesWithTheReferenceRecordTables)
{
    for (const std::string base : {"garmin-edge-500-activity", "garmin-fenix-5-bike", "garmin-fenix-5-run",
                                   "garmin-fenix-5-walk", "garmin-edge-820-bike"}) {
        const auto track = parseReal("python-fitparse/" + base + ".fit");
        const auto rows = lines(readText(fitRealData / "python-fitparse" / (base + "-records.csv")));
        const auto header = split(rows.at(0), ',');
        // An unknown name gives the header's size, one past the last column, so at() throws on a
        // row as long as the header instead of reading some other column.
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
            // std::move is just a cast and the cells are moved inside emplace, after the key has
            // been worked out from them. The keys are whole seconds, which a double holds exactly,
            // so looking them up by equality works.
            byTime.emplace(secondsSince1970(pacificTime(cells.at(time))), std::move(cells));
        }
        // The loop below would pass on an empty track. With 100 rows more than 90 points are
        // needed; the slack allows for records that give no point.
        EXPECT_GT(track.points.size(), (rows.size() - 1) * 9 / 10) << base;
        for (const auto& p : track.points) {
            ASSERT_TRUE(p.timestamp) << base;
            const auto [first, last] = byTime.equal_range(secondsSince1970(*p.timestamp));
            // Among the rows of one time, the one with the same raw position is sought. The test
            // for an empty cell comes first because the parsed number is dereferenced right after
            // it. Exact equality holds since the scaling by semicircle does not round.
            const auto row = std::find_if(first, last, [&](const auto& entry) {
                const auto& cells = entry.second;
                return !cells.at(lat).empty()
                    && p.latitude == static_cast<double>(*Numbers::parseInt64(cells.at(lat))) * semicircle
                    && p.longitude == static_cast<double>(*Numbers::parseInt64(cells.at(lon))) * semicircle;
            });
            // A failed search returns last, the end of this time's range, which may well be a row
            // of a later time. Comparing with byTime.end() would miss that.
            ASSERT_NE(row, last) << base << " " << UtcCalendar::formatRfc3339(*p.timestamp);
            const auto& cells = row->second;
            // Checked just where our point has a value: the table repeats the earlier row's figure
            // where a record had none, so a figure there does not prove that one was recorded.
            if (p.altitude) {
                EXPECT_NEAR(*p.altitude, *Numbers::parseDouble(cells.at(alt)), 1e-6) << base;
            }
            if (p.heartRate) {
                EXPECT_EQ(p.heartRate, Numbers::parseDouble(cells.at(hr))) << base;
            }
        }
    }
}

// These records give samples and no points, and are matched by position in the list: row r belongs
// to sample r - 1, as row 0 is the header.
TEST(FITRealData, TimesCompressedRecordsLikeTheReferenceTable)
{
    const auto track = parseReal("python-fitparse/compressed-speed-distance.fit");
    const auto rows = lines(readText(fitRealData / "python-fitparse/compressed-speed-distance-records.csv"));
    // Must end the test on a mismatch, since the loop indexes the samples by row number.
    ASSERT_EQ(track.sensorSamples.size(), rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto cells = split(rows[r], ',');
        const auto& s = track.sensorSamples[r - 1];
        // The first column holds the raw FIT time count, turned into a date by the library's own
        // fitDate. What is tested is thus the full time rebuilt from the compressed one, not the
        // conversion to a date.
        EXPECT_EQ(s.time, fitDate(static_cast<std::uint64_t>(*Numbers::parseInt64(cells.at(0))))) << r;
        EXPECT_EQ(s.heartRate, Numbers::parseDouble(cells.at(1))) << r;
    }
}

TEST(FITRealData, AgreesWithTheDecodedGpxBesideTheDeviceFiles)
{
    // Inside the loop fit is the file name and hides the namespace alias of that name.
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
        const std::string text = readText(fitRealData / "gpsbabel" / gpx);
        std::size_t index = 0;
        // Track points are taken in the order of the text, across segments, and matched to ours by
        // index. The blank after the name makes the search find opening tags with attributes.
        for (std::size_t at = text.find("<trkpt "); at != std::string::npos; at = text.find("<trkpt ", at + 1)) {
            // A view into text, from the opening tag up to the closing one, so that attribute and
            // childText cannot pick up values of the next point. It relies on points being written
            // with a closing tag.
            const std::string_view element(text.data() + at, text.find("</trkpt>", at) - at);
            // Checked before the access, as the GPX may hold more points than our track.
            ASSERT_LT(index, track.points.size()) << fit;
            // index moves on here, so the messages below count points from one.
            const auto& p = track.points[index++];
            // One FIT position unit is about 8.4e-8 degrees, so the tolerance covers the rounding
            // of the decimal text but not a neighbouring raw value.
            EXPECT_NEAR(p.latitude, *Numbers::parseDouble(attribute(element, "lat")), 1e-9) << fit << index;
            EXPECT_NEAR(p.longitude, *Numbers::parseDouble(attribute(element, "lon")), 1e-9) << fit << index;
            if (const auto ele = childText(element, "ele"); !ele.empty()) {
                EXPECT_NEAR(p.altitude.value_or(-1e9), *Numbers::parseDouble(ele), 1e-3) << fit << index;
            }
            if (const auto time = childText(element, "time"); !time.empty()) {
                EXPECT_EQ(p.timestamp, UtcCalendar::parseRfc3339(time)) << fit << index;
            }
        }
        // The other direction: points of ours beyond the last one in the GPX.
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
        // Kept apart from parseReal because the same file is also read from the disk below and the
        // two tracks compared whole.
        const auto bytes = readBytes(fitRealData / name);
        const ParsedTrack whole = FITParser{}.parse(bytes);
        EXPECT_EQ(FITParser{}.parseFile(fitRealData / name), whole) << name;
        // Points or samples will do, since some of these recordings have no positions.
        EXPECT_FALSE(whole.points.empty() && whole.sensorSamples.empty()) << name;
    }
    // The same activity twice: each record is read twice (the copy's times, already passed, are none).
    const ParsedTrack twice = parseReal("python-fitparse/activity-activity-filecrc.fit");
    const auto bytes = readBytes(fitRealData / "python-fitparse/activity-activity-filecrc.fit");
    // The first 771 bytes are the first of the two chained files; the number belongs to this file
    // and changes if the file is replaced.
    const ParsedTrack once = FITParser{}.parse(std::span<const std::uint8_t>(bytes.data(), 771));
    // Points and samples are added up so that the check does not depend on which list the records
    // went to. The digest table shows 28 points for the doubled file, so one copy gives 14.
    EXPECT_EQ(twice.points.size() + twice.sensorSamples.size(), 2 * (once.points.size() + once.sensorSamples.size()));
}
