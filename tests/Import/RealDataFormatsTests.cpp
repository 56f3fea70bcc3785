// Every GPX and TCX file of the real-world collection is read, or refused with
// the error its content calls for.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/TCXParser.h"
#include "CorvelCore/Platform/UtcCalendar.h"

using namespace corvel;

namespace {

// Root of the collection, set by the build. The keys of the refused map below are relative to it.
const std::filesystem::path kRealData = CORVEL_REALDATA_DIR;

std::string lower(std::string s)
{
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Outcome of reading one file: "ok" or the error's what().
std::string outcome(const std::filesystem::path& path)
{
    try {
        // Everything that isn't .gpx goes to the TCX parser, so the caller must filter the
        // extensions first.
        const auto track = lower(path.extension().string()) == ".gpx" ? GPXParser::parseFile(path) : TCXParser::parseFile(path);
        // "empty" is in no expectation, so a parser that returns no points without throwing fails
        // the test.
        return track.points.empty() ? "empty" : "ok";
    } catch (const std::exception& e) {
        // The text is compared whole with the refused map, so rewording a parser's error breaks
        // these expectations.
        return e.what();
    }
}

} // namespace

TEST(RealDataFormats, EveryFileReadsOrFailsAsExpected)
{
    // Files that hold no usable point, or are broken.
    const std::map<std::string, std::string> refused = {
        {"goldencheetah/2020-02-05_17-25-14_Training-with-Notes.tcx", "noPositions"}, // indoor
        {"goldencheetah/MetadataOnly.gpx", "noTracks"},
        {"gpsbabel/empty.gpx", "noTracks"},
        {"gpxpy/custom_schema_locations.gpx", "noTracks"},
        {"gpxpy/default_schema_locations.gpx", "noTracks"},
        {"gpxpy/gpx1.1_with_extensions.gpx", "noTracks"},
        {"gpxpy/gpx1.1_with_extensions_without_namespaces.gpx", "noTracks"},
        {"gpxpy/gpx_with_garmin_extension.gpx", "noTracks"},
        {"gpxpy/unicode.gpx", "noTracks"},
        {"gpxpy/unicode2.gpx", "noTracks"},
        {"gpxpy/unicode_with_bom.gpx", "noTracks"},
        {"gpxpy/unicode_with_bom_noencoding.gpx", "noTracks"},
        {"sports-lib/6688025408.tcx", "noPositions"}, // pool swim
        {"togeojson/bad.gpx", "malformedCoordinates: lat=undefined"},
        {"togeojson/empty_trk.gpx", "noTracks"},
        {"togeojson/wpt.gpx", "noTracks"},
    };
    // The two counts catch what the loop can't: an entry of the map whose file is no longer on
    // disk.
    std::size_t seen = 0;
    std::size_t read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kRealData)) {
        const std::string ext = lower(entry.path().extension().string());
        // Compressed files are passed over too, as their last extension is .gz.
        if (!entry.is_regular_file() || (ext != ".gpx" && ext != ".tcx"))
            continue;
        ++seen;
        // Forward slashes on every platform, so that the path matches the map's keys.
        const std::string relative = entry.path().lexically_relative(kRealData).generic_string();
        const auto expected = refused.find(relative);
        const std::string got = outcome(entry.path());
        EXPECT_EQ(got, expected == refused.end() ? "ok" : expected->second) << relative;
        read += got == "ok";
    }
    // At least one file must be readable. This also keeps the unsigned subtraction below from
    // wrapping.
    EXPECT_GT(seen, refused.size());
    // With 16 refusals and 100 readable files, seen is 116 and read 100. Were one refused file
    // missing, seen would be 115 and the expected count 99, not 100.
    EXPECT_EQ(read, seen - refused.size());
}

TEST(RealDataFormats, StravaGpxWithHeartRateExtension)
{
    const auto t = GPXParser::parseFile(kRealData / "togeojson/run_gpxtpx.gpx");
    // Fatal on a mismatch, because the lines below index the first point.
    ASSERT_EQ(t.points.size(), 42u);
    EXPECT_EQ(t.points[0].latitude, 37.7832920);
    EXPECT_EQ(t.points[0].altitude, 11.2);
    EXPECT_EQ(t.points[0].heartRate, 111);
    EXPECT_EQ(t.creator, "StravaGPX");
    EXPECT_EQ(t.startDate, UtcCalendar::date(2015, 1, 19, 21, 24, 20));
    // 41 seconds after the start, which fits 42 points one second apart.
    EXPECT_EQ(t.endDate, UtcCalendar::date(2015, 1, 19, 21, 25, 1));
}

TEST(RealDataFormats, GpxTimesWithoutAZoneAreUtc)
{
    // Its one point says "2013-01-01T12:00:04", no zone.
    const auto t = GPXParser::parseFile(kRealData / "gpxpy/gpx1.1_with_all_fields.gpx");
    ASSERT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.points[0].timestamp, UtcCalendar::date(2013, 1, 1, 12, 0, 4));
    // The track's start comes from the same zoneless time, so both must be read as UTC whatever
    // the machine's own zone.
    EXPECT_EQ(t.startDate, UtcCalendar::date(2013, 1, 1, 12, 0, 4));
}

TEST(RealDataFormats, FitbitTcxWithHeartRate)
{
    const auto t = TCXParser::parseFile(kRealData / "togeojson/tour_hr.tcx");
    ASSERT_EQ(t.points.size(), 465u);
    EXPECT_EQ(t.activityHint, "Biking");
    EXPECT_EQ(t.creator, "Fitbit Versa");
    // One point with a heart rate is enough; points without one are allowed.
    EXPECT_TRUE(std::any_of(t.points.begin(), t.points.end(), [](const TrackPoint& p) { return p.heartRate.has_value(); }));
}
