/*
 * Checks how an Apple Health export, as a folder or a zip, becomes a list of workouts. Small
 * builders wrap attribute text in workout elements and then in a whole document, which is written
 * as export.xml in a temporary folder and scanned. The tests look at which workouts are kept, what
 * their dates, figures and route files become, and how much is recovered from a damaged document.
 * The helpers for units, dates, route paths and titles are also called directly with tables of
 * cases. Two tests read sample exports below CORVEL_REALDATA_DIR, which the build must define.
 */
#include "CorvelCore/Import/AppleHealthImporter.h"

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders first, because a file stream does not. The stream is a
// temporary that closes at the end of its statement, so the file is complete before a scan opens
// it. An existing file is replaced.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Pastes both texts in unescaped, so callers pass ready XML. The cut-off tests rely on the length
// of the result, its final newline included.
std::string workout(const std::string& attributes, const std::string& inside = {})
{
    return "<Workout " + attributes + ">" + inside + "</Workout>\n";
}

// One hour written with a +0100 offset: 09:00 to 10:00 in UTC.
const std::string workoutDates = R"(startDate="2024-01-15 10:00:00 +0100" endDate="2024-01-15 11:00:00 +0100")";
// A workout with a type and both dates, the least that a scan keeps. It is built from
// `workoutDates`, which must therefore be defined above it.
const std::string cycling = R"(workoutActivityType="HKWorkoutActivityTypeCycling" )" + workoutDates;

// The header carries a document type with an element declaration, so each scan of such a document
// also shows that this much is accepted, unlike an entity declaration.
std::string document(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE HealthData [\n<!ELEMENT HealthData ANY>\n]>\n"
           "<HealthData locale=\"fr_FR\">\n<ExportDate value=\"2024-02-01 12:00:00 +0000\"/>\n"
        + body + "</HealthData>\n";
}

// Overwrites export.xml on each call, so one folder can serve several documents in a row.
std::vector<AppleHealthWorkout> scanDocument(const test::TempDir& dir, const std::string& text)
{
    write(dir / "export.xml", text);
    return AppleHealthImporter().scan(dir.path());
}

TEST(AppleHealthImporterTest, FindsTheExportInItsSubfolderOrInPlace)
{
    test::TempDir dir;
    try {
        AppleHealthImporter().scan(dir.path());
        FAIL();
    } catch (const AppleHealthImportError& error) {
        EXPECT_EQ(error.kind(), AppleHealthImportErrorKind::exportXMLNotFound);
    }
    // Without an export.xml in either place, the root falls back to the folder given.
    EXPECT_EQ(AppleHealthImporter::exportRoot(dir.path()), dir.path());

    const auto nested = dir / "apple_health_export";
    write(nested / "export.xml",
          document(workout(cycling, R"(<WorkoutRoute><FileReference path="/workout-routes/r.gpx"/></WorkoutRoute>)")));
    EXPECT_EQ(AppleHealthImporter::exportRoot(dir.path()), nested);
    const auto workouts = AppleHealthImporter().scan(dir.path());
    ASSERT_EQ(workouts.size(), 1u);
    // The leading slash of the reference stands for the folder that holds export.xml, not for the
    // root of the file system.
    EXPECT_EQ(workouts[0].gpxFileURL, nested / "workout-routes" / "r.gpx");
    EXPECT_EQ(workouts[0].hkActivityType, "HKWorkoutActivityTypeCycling");
    EXPECT_EQ(workouts[0].startDate, UtcCalendar::date(2024, 1, 15, 9, 0, 0));
    EXPECT_EQ(workouts[0].endDate, UtcCalendar::date(2024, 1, 15, 10, 0, 0));
}

// The expected value is empty where the text must give no figure. The helpers return metres and
// seconds.
TEST(AppleHealthImporterTest, ConvertsDistancesAndDurationsByUnit)
{
    using Text = std::optional<std::string_view>;
    struct Case {
        Text value, unit;
        std::optional<double> expected;
    };
    // A missing or unknown unit counts as kilometres: 10.5 furlong gives 10500. A mile is 1609.344
    // m, so 10.5 mi gives 16898.112. The whole text must be a number with a point, which rules out
    // "10,5" and " 10". 1e308 is a valid double but overflows once multiplied by the mile, so the
    // result has to be checked too, not just the input.
    const std::vector<Case> distances = {
        {"10.5", "km", 10500},          {"10.5", "mi", 16898.112},   {"10.5", std::nullopt, 10500},
        {"10.5", "Kilometers", 10500},  {"10.5", "m", 10.5},         {"10.5", "METRES", 10.5},
        {"10.5", "furlong", 10500},     {"10,5", "km", std::nullopt}, {std::nullopt, "km", std::nullopt},
        {" 10", "km", std::nullopt},    {"abc", "m", std::nullopt},
        // Figures no workout can have are absent.
        {"-13", "km", std::nullopt},    {"inf", "km", std::nullopt}, {"-inf", "m", std::nullopt},
        {"nan", "km", std::nullopt},    {"1e308", "mi", std::nullopt}, {"0", "km", 0},
    };
    for (const auto& c : distances) {
        const auto meters = AppleHealthImporter::distanceMeters(c.value, c.unit);
        // Stops the test on a mismatch, so that below a value on one side guarantees one on the
        // other before both are dereferenced.
        ASSERT_EQ(meters.has_value(), c.expected.has_value()) << c.value.value_or("-") << c.unit.value_or("-");
        if (meters) {
            EXPECT_NEAR(*meters, *c.expected, 1e-9) << c.value.value_or("-") << c.unit.value_or("-");
        }
    }
    // Here a missing or unknown unit counts as minutes: 90 fortnight gives 90 × 60 = 5400. Case
    // does not matter, as "H" gives 90 × 3600 = 324000, and 1e308 hours overflows like the miles
    // above.
    const std::vector<Case> durations = {
        {"90", "s", 90},       {"90", "hours", 324000}, {"90", "H", 324000},       {"90", "min", 5400},
        {"90", "fortnight", 5400}, {"90", std::nullopt, 5400}, {"1.5", "second", 1.5}, {"90s", "s", std::nullopt},
        {"-30", "min", std::nullopt}, {"inf", "s", std::nullopt}, {"NaN", "s", std::nullopt},
        {"1e308", "h", std::nullopt},
    };
    for (const auto& c : durations) {
        const auto seconds = AppleHealthImporter::durationSeconds(c.value, c.unit);
        ASSERT_EQ(seconds.has_value(), c.expected.has_value()) << c.value.value_or("-") << c.unit.value_or("-");
        if (seconds) {
            EXPECT_NEAR(*seconds, *c.expected, 1e-9) << c.value.value_or("-") << c.unit.value_or("-");
        }
    }
}

// Three workouts go in: one ending an hour before its start, one of zero length and one with
// impossible figures. Only the first is dropped. The third stays, with its distance and duration
// absent.
TEST(AppleHealthImporterTest, DropsWorkoutsThatEndBeforeTheyStart)
{
    test::TempDir dir;
    const std::string walking = R"(workoutActivityType="HKWorkoutActivityTypeWalking" )";
    const std::string body =
        workout(walking + R"(startDate="2024-01-15 11:00:00 +0100" endDate="2024-01-15 10:00:00 +0100")")
        + workout(walking + R"(startDate="2024-01-15 10:00:00 +0100" endDate="2024-01-15 10:00:00 +0100")")
        + workout(cycling + R"( totalDistance="-13" totalDistanceUnit="km" duration="inf" durationUnit="s")");
    const auto workouts = scanDocument(dir, document(body));
    ASSERT_EQ(workouts.size(), 2u);
    EXPECT_EQ(workouts[0].startDate, workouts[0].endDate);
    EXPECT_EQ(workouts[1].totalDistanceMeters, std::nullopt);
    EXPECT_EQ(workouts[1].durationSeconds, std::nullopt);
}

TEST(AppleHealthImporterTest, ReadsDatesOfTheExportPatternOnly)
{
    EXPECT_EQ(AppleHealthImporter::parseExportDate("2024-01-15 10:00:00 +0000"), UtcCalendar::date(2024, 1, 15, 10));
    // A negative offset is added to reach UTC: 10:00 plus 5 h 30 gives 15:30.
    EXPECT_EQ(AppleHealthImporter::parseExportDate("2024-01-15 10:00:00 -0530"),
              UtcCalendar::date(2024, 1, 15, 15, 30));
    // Besides other layouts, the refused texts hold a month 13 and a 30 February: a date that does
    // not exist must give nothing instead of rolling over into the next month.
    for (const char* bad : {"2024-01-15T10:00:00+0000", "2024-01-15 10:00:00", "2024-13-15 10:00:00 +0000",
                            "2024-02-30 10:00:00 +0000", "2024-01-15 10:00:00 +00:00", "15/01/2024 10:00:00 +0000",
                            ""})
        EXPECT_EQ(AppleHealthImporter::parseExportDate(bad), std::nullopt) << bad;
}

TEST(AppleHealthImporterTest, KeepsCompleteWorkoutsAndTheirLastRouteFile)
{
    test::TempDir dir;
    // In order: a workout with two routes and an unreadable distance, one whose start has the
    // wrong date layout, one without a type, a file reference outside any workout, and a complete
    // run. The first and the last are kept.
    const std::string body =
        workout(cycling + R"( totalDistance="10,5" totalDistanceUnit="km" duration="90" durationUnit="s")",
                R"(<WorkoutRoute><FileReference path="/routes/a.gpx"/></WorkoutRoute>
                   <WorkoutRoute><FileReference path="routes/2024/b.gpx"/></WorkoutRoute>)")
        + workout(R"(workoutActivityType="HKWorkoutActivityTypeWalking" startDate="2024-01-15T10:00:00Z" endDate="2024-01-15 11:00:00 +0000")")
        + workout(workoutDates)
        + R"(<FileReference path="/outside.gpx"/>)"
        + workout(R"(workoutActivityType="HKWorkoutActivityTypeRunning" )" + workoutDates + R"( totalDistance="5" totalDistanceUnit="mi")");
    const auto workouts = scanDocument(dir, document(body));
    ASSERT_EQ(workouts.size(), 2u);
    // The comma makes the distance unreadable, but that costs neither the workout nor its
    // duration.
    EXPECT_EQ(workouts[0].totalDistanceMeters, std::nullopt);
    EXPECT_EQ(workouts[0].durationSeconds, 90.0);
    // The later of the two references wins. The stray one, read after this workout had closed, did
    // not replace it.
    EXPECT_EQ(workouts[0].gpxFileURL, dir / "routes" / "2024" / "b.gpx");
    EXPECT_EQ(workouts[1].hkActivityType, "HKWorkoutActivityTypeRunning");
    // Nor is the stray reference carried over to the workout that follows it.
    EXPECT_EQ(workouts[1].gpxFileURL, std::nullopt);
    // 5 × 1609.344 m.
    EXPECT_NEAR(*workouts[1].totalDistanceMeters, 8046.72, 1e-9);
    EXPECT_NE(workouts[0].id, workouts[1].id);
}

TEST(AppleHealthImporterTest, RoutePathsStayInsideTheExportFolder)
{
    test::TempDir dir;
    const auto root = dir / "export";
    fs::create_directories(root / "workout-routes");
    // The link leads to the parent of the export folder. A path through it contains no "..", so
    // comparing the text of paths would not be enough to refuse it.
    fs::create_directory_symlink(dir.path(), root / "escape");
    struct Case {
        std::string path;
        std::optional<fs::path> expected;
    };
    // A step up is accepted as long as the result stays below the root: "workout-routes/../r.gpx"
    // becomes r.gpx in the root, while one more step up gives nothing. A single leading slash is
    // dropped, a double one is refused. No r.gpx is ever created here, so a path is returned
    // whether or not its file exists.
    const std::vector<Case> cases = {
        {"/workout-routes/r.gpx", root / "workout-routes" / "r.gpx"},
        {"workout-routes/./r.gpx", root / "workout-routes" / "r.gpx"},
        {"workout-routes/../r.gpx", root / "r.gpx"},
        {"../secret.gpx", std::nullopt},
        {"/../../etc/passwd", std::nullopt},
        {"workout-routes/../../x.gpx", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"escape/secret.gpx", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppleHealthImporter::routeFile(root, c.path), c.expected) << c.path;

    // In a scan, a route path that leaves the folder names no route file.
    write(root / "export.xml",
          document(workout(cycling, R"(<WorkoutRoute><FileReference path="/../../etc/passwd"/></WorkoutRoute>)")));
    // Only the route is lost; the workout itself is still listed.
    const auto workouts = AppleHealthImporter().scan(root);
    ASSERT_EQ(workouts.size(), 1u);
    EXPECT_EQ(workouts[0].gpxFileURL, std::nullopt);
}

TEST(AppleHealthImporterTest, TypesAndTitles)
{
    // The three empty values at the end leave the optional fields without a value.
    AppleHealthWorkout w{Uuid::random(), "HKWorkoutActivityTypeCycling", UtcCalendar::date(2024, 1, 15, 9, 5),
                         UtcCalendar::date(2024, 1, 15, 10), {}, {}, {}};
    EXPECT_EQ(w.activityType(), ActivityType::cyclingRoad);
    // The title uses the time zone it is given: 09:05 UTC is 10:05 in Paris in January.
    EXPECT_EQ(w.displayTitle("Europe/Paris"), "Vélo route — 15 janv. 2024, 10:05");
    struct Case {
        std::string type;
        std::optional<ActivityType> expected;
        std::string label;
    };
    // Two Health types may share one activity type, as both alpine skiing rows do. A type without
    // a match is shown by its own name less the common prefix. That prefix is matched with its
    // capitals, so the lower-case row keeps its whole text.
    const std::vector<Case> cases = {
        {"HKWorkoutActivityTypeWalking", ActivityType::walking, "Marche — "},
        {"HKWorkoutActivityTypeHiking", ActivityType::hiking, "Randonnée — "},
        {"HKWorkoutActivityTypeDownhillSkiing", ActivityType::skiingAlpine, "Ski alpin — "},
        {"HKWorkoutActivityTypeSnowSports", ActivityType::skiingAlpine, "Ski alpin — "},
        {"HKWorkoutActivityTypeCrossCountrySkiing", ActivityType::skiingNordic, "Ski nordique — "},
        {"HKWorkoutActivityTypeRunning", ActivityType::running, "Course à pied — "},
        {"HKWorkoutActivityTypeSwimming", ActivityType::swimming, "Natation — "},
        {"HKWorkoutActivityTypeWheelchairRunPace", ActivityType::wheelchair, ""},
        {"HKWorkoutActivityTypeTraditionalStrengthTraining", ActivityType::strengthTraining, ""},
        {"HKWorkoutActivityTypeSnowboarding", ActivityType::snowboard, ""},
        {"HKWorkoutActivityTypePaddleSports", std::nullopt, "PaddleSports — "},
        {"HKWorkoutActivityTypeDance", std::nullopt, "Dance — "},
        {"hkworkoutactivitytypecycling", std::nullopt, "hkworkoutactivitytypecycling — "},
    };
    for (const auto& c : cases) {
        w.hkActivityType = c.type;
        EXPECT_EQ(w.activityType(), c.expected) << c.type;
        // Searching backwards from position 0 tests for a prefix. An empty label matches any
        // title, so the rows without one check the activity type only.
        EXPECT_EQ(w.displayTitle("UTC").rfind(c.label, 0), 0u) << w.displayTitle("UTC");
    }
}

// The twelve-hour clock has its traps at twelve: 12:05am becomes 00:05, 12:30pm stays 12:30, and
// 1:15pm becomes 13:15. A name gives no title if its date does not exist, its hour is 13 with pm,
// the am or pm is missing, or other words come before "Route".
TEST(AppleHealthImporterTest, ARouteFilesEnglishNameBecomesAFrenchTitle)
{
    const struct {
        std::string_view name;
        std::optional<std::string> title;
    } cases[] = {
        {"Route 2024-01-15 10:00am", "Itinéraire — 15 janv. 2024, 10:00"},
        {"Route 2024-01-16 1:15pm", "Itinéraire — 16 janv. 2024, 13:15"},
        {"Route 2024-02-10 12:05am", "Itinéraire — 10 févr. 2024, 00:05"},
        {"Route 2024-02-10 12:30pm", "Itinéraire — 10 févr. 2024, 12:30"},
        {"Route 2024-02-30 10:00am", std::nullopt},
        {"Route 2024-01-15 13:00pm", std::nullopt},
        {"Route 2024-01-15 10:00", std::nullopt},
        {"Route du Galibier", std::nullopt},
        {"Tour du lac 2024-01-15 10:00am", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppleHealthImporter::frenchRouteTitle(c.name), c.title) << c.name;
}

TEST(AppleHealthImporterTest, CutOffDocumentKeepsTheWorkoutsReadSoFar)
{
    test::TempDir dir;
    std::string text = document(workout(cycling) + workout(cycling) + workout(cycling) + workout(cycling));
    // Each search starts one character after the previous match, so the outermost finds the fourth
    // workout. Closing tags do not match because of their slash.
    const auto cut = text.find("<Workout", text.find("<Workout", text.find("<Workout", text.find("<Workout") + 1) + 1) + 1);
    // Twenty characters of the fourth opening tag remain, too few to close it, so three workouts
    // are left.
    EXPECT_EQ(scanDocument(dir, text.substr(0, cut + 20)).size(), 3u);

    // None of these holds a complete workout before it breaks off, so the scan must throw and not
    // return an empty list. The last one ends inside the first opening tag.
    for (const std::string& broken : {std::string("<HealthData><Record"), std::string("not xml at all"),
                                      std::string(""), text.substr(0, text.find("<Workout") + 12)}) {
        try {
            scanDocument(dir, broken);
            ADD_FAILURE() << broken;
        } catch (const AppleHealthImportError& error) {
            EXPECT_EQ(error.kind(), AppleHealthImportErrorKind::unreadable);
        }
    }
}

// Entities multiply when nested: b stands for ten times a, and a for ten letters, so a single
// reference grows to 100 characters. The scan throws even though a complete workout follows.
TEST(AppleHealthImporterTest, RefusesEntityDeclarations)
{
    test::TempDir dir;
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE HealthData [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<HealthData>&b;"
        + workout(cycling) + "</HealthData>";
    EXPECT_THROW(scanDocument(dir, text), AppleHealthImportError);
}

TEST(AppleHealthImporterTest, NestingPastASaneDepthEndsTheScan)
{
    test::TempDir dir;
    std::string open, close;
    for (int i = 0; i < 100000; ++i) {
        open += "<MetadataEntry>";
        close += "</MetadataEntry>";
    }
    // Nothing was read before the nesting, so there is no partial result to return.
    EXPECT_THROW(scanDocument(dir, document(open + close + workout(cycling))), AppleHealthImportError);
    // After a workout, the scan ends with what it has read.
    EXPECT_EQ(scanDocument(dir, document(workout(cycling) + open + close + workout(cycling))).size(), 1u);
    // Ordinary nesting inside a workout does not stop the scan, and the next workout is read.
    EXPECT_EQ(scanDocument(dir, document(workout(cycling, "<MetadataEntry><MetadataEntry/></MetadataEntry>")
                                         + workout(cycling))).size(), 2u);
}

TEST(AppleHealthImporterTest, StreamsDocumentsLargerThanOneChunk)
{
    test::TempDir dir;
    std::string records;
    const std::string record = R"(<Record type="HKQuantityTypeIdentifierHeartRate" unit="count/min" value="72" )"
                               R"(startDate="2024-01-15 10:00:00 +0000" endDate="2024-01-15 10:00:00 +0000"/>)" "\n";
    // Makes each run of records longer than one chunk, so the first workout lies beyond the first
    // chunk and the second at least another chunk further on. The records themselves yield no
    // workouts.
    while (records.size() < AppleHealthImporter::chunkSize + 12345)
        records += record;
    const auto workouts = scanDocument(dir, document(records + workout(cycling) + records + workout(cycling) + records));
    EXPECT_EQ(workouts.size(), 2u);
}

TEST(AppleHealthImporterRealData, ReadsTheSyntheticExportWithItsRoutes)
{
    const fs::path root = fs::path(CORVEL_REALDATA_DIR) / "apple-health-thirdparty-synthetic";
    // The workouts are checked by position, in the order the scan returns them.
    const auto workouts = AppleHealthImporter().scan(root);
    ASSERT_EQ(workouts.size(), 4u);
    EXPECT_EQ(workouts[0].hkActivityType, "HKWorkoutActivityTypeRunning");
    EXPECT_NEAR(*workouts[0].totalDistanceMeters, 5200, 1e-9);
    EXPECT_NEAR(*workouts[0].durationSeconds, 1950, 1e-9);
    EXPECT_EQ(workouts[0].startDate, UtcCalendar::date(2024, 1, 15, 10));
    EXPECT_EQ(workouts[2].activityType(), ActivityType::cyclingRoad);
    EXPECT_EQ(workouts[3].gpxFileURL, std::nullopt);
    EXPECT_EQ(workouts[3].totalDistanceMeters, std::nullopt);
    // The first three have a route file that really exists in the sample; the fourth has neither
    // route nor distance.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(workouts[i].gpxFileURL);
        EXPECT_TRUE(fs::exists(*workouts[i].gpxFileURL)) << *workouts[i].gpxFileURL;
        EXPECT_EQ(workouts[i].gpxFileURL->parent_path(), root / "workout-routes");
    }
}

// An export without workouts gives an empty list, not the error thrown for an unreadable document.
TEST(AppleHealthImporterRealData, RecordsOnlyExportHasNoWorkouts)
{
    const fs::path folder = fs::path(CORVEL_REALDATA_DIR) / "apple-health-real-records-only";
    EXPECT_EQ(AppleHealthImporter::exportRoot(folder), folder);
    EXPECT_TRUE(AppleHealthImporter().scan(folder).empty());
}

} // namespace

TEST(AppleHealthImporterTest, SaysWhatItLeftOutAndWhereTheFileBreaksOff)
{
    const std::string backwards = R"(workoutActivityType="HKWorkoutActivityTypeWalking" )"
                                  R"(startDate="2024-01-15 11:00:00 +0100" endDate="2024-01-15 10:00:00 +0100")";
    std::string body;
    for (int i = 0; i < 3; ++i)
        body += workout(cycling);
    // Adds two workouts to leave out for different reasons: one runs backwards in time, the other
    // has an unreadable start and no end. Each reason has its own count.
    body += workout(backwards) + workout(R"(workoutActivityType="HKWorkoutActivityTypeCycling" startDate="hier")");
    test::TempDir dir;
    write(dir / "export.xml", document(body));
    const AppleHealthScan whole = AppleHealthImporter().scanExport(dir.path());
    EXPECT_EQ(whole.workouts.size(), 3u);
    EXPECT_FALSE(whole.cutShort);
    EXPECT_EQ(whole.endingBeforeStart, 1u);
    EXPECT_EQ(whole.withoutTypeOrDates, 1u);

    // Six workouts, the file cut in the fourth.
    std::string six = document("");
    // Takes off the closing root tag so that workouts can be appended inside the root element.
    six.resize(six.find("</HealthData>"));
    for (int i = 0; i < 6; ++i)
        six += workout(cycling);
    // Removes the last two workouts and 40 characters of the fourth. Its closing tag, bracket and
    // newline take up only 12 of these, so the cut falls among the attributes of the opening tag.
    six.resize(six.size() - 2 * workout(cycling).size() - 40);
    write(dir / "export.xml", six);
    const AppleHealthScan cut = AppleHealthImporter().scanExport(dir.path());
    EXPECT_EQ(cut.workouts.size(), 3u);
    EXPECT_TRUE(cut.cutShort);
    // The plain scan returns the same three workouts, without an error and without saying that the
    // file was cut.
    EXPECT_EQ(AppleHealthImporter().scan(dir.path()).size(), 3u);
}

TEST(AppleHealthImporterTest, TheIPhonesZipIsUnpackedToWhatTheScanReads)
{
    test::TempDir dir;
    const std::string xml =
        document(workout(cycling, R"(<WorkoutRoute><FileReference path="/workout-routes/r.gpx"/></WorkoutRoute>)"));
    const std::string gpx = "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    std::ofstream(dir / "export.zip", std::ios::binary) << [&] {
        // Only the first two entries should be written. The others are a file the scan does not
        // use and paths that climb, start at the root or use backslashes.
        const test::Bytes zip = test::makeZip({
            {"apple_health_export/export.xml", test::bytesOf(xml), true},
            {"apple_health_export/workout-routes/r.gpx", test::bytesOf(gpx)},
            {"apple_health_export/electrocardiograms/ecg_2024.csv", test::bytesOf("a,b")},
            {"apple_health_export/../escaped.gpx", test::bytesOf(gpx)},
            {"apple_health_export/workout-routes/../../escaped.gpx", test::bytesOf(gpx)},
            {"/workout-routes/absolute.gpx", test::bytesOf(gpx)},
            {"apple_health_export\\workout-routes\\..\\escaped.gpx", test::bytesOf(gpx)},
        });
        return std::string(zip.begin(), zip.end());
    }();
    const auto unpacked = dir / "unpacked";
    fs::create_directories(unpacked);
    AppleHealthImporter::unpackExport(dir / "export.zip", unpacked);

    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(unpacked))
        if (entry.is_regular_file())
            written.push_back(entry.path().lexically_relative(unpacked).generic_string());
    // A directory walk has no fixed order, so the names are sorted before comparing.
    std::sort(written.begin(), written.end());
    // The outer folder of the archive is gone: export.xml lies at the top of the destination. The
    // list would also reveal a climbing path that had been written inside it.
    EXPECT_EQ(written, (std::vector<std::string>{"export.xml", "workout-routes/r.gpx"}));
    // Without its outer folder, "../escaped.gpx" would land beside the destination, where the
    // listing above does not look.
    EXPECT_FALSE(fs::exists(dir / "escaped.gpx"));
    const auto workouts = AppleHealthImporter().scan(unpacked);
    ASSERT_EQ(workouts.size(), 1u);
    EXPECT_EQ(workouts[0].gpxFileURL, unpacked / "workout-routes" / "r.gpx");

    // An archive that is no Health export says so.
    std::ofstream(dir / "other.zip", std::ios::binary) << [] {
        const test::Bytes zip = test::makeZip({{"activities/1.gpx", test::bytesOf("<gpx/>")}});
        return std::string(zip.begin(), zip.end());
    }();
    fs::create_directories(dir / "other");
    try {
        // The archive holds a GPX file but no export.xml, so unpacking itself throws, before any
        // scan.
        AppleHealthImporter::unpackExport(dir / "other.zip", dir / "other");
        ADD_FAILURE() << "unpacked";
    } catch (const AppleHealthImportError& error) {
        EXPECT_EQ(error.kind(), AppleHealthImportErrorKind::exportXMLNotFound);
    }
}
