/*
 * Exercises the activity repository against a real SQLite store: payloads go in through its calls,
 * and the results are checked both through its own reads and through raw SQL on the tables. The
 * raw SQL also sets up states the repository calls would not produce, such as NULL or malformed
 * columns, and installs triggers that make a chosen statement fail. Many checks count rows over a
 * whole table, so a test relies on starting with an empty store, and loops that count per case
 * clear Activity between cases. Dates are given as seconds since 1970, and larger starts are
 * expected first in the summaries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Track/Stage.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using corvel::test::makePayload;
using corvel::test::trackBlob;

namespace {

// GoogleTest builds a new object of this class for each test, so what StoreFixture holds in its
// members does not carry over from one test to the next.
class ActivityRepositoryTest : public ::testing::Test, public test::StoreFixture {};

// Builds the summary a freshly created activity should have, copying the fields that the payload
// decides. Fields left out, such as notes, tags and the cover image, keep the defaults of
// ActivitySummary, so comparing whole summaries also expects a new activity to have none of them.
// A payload field that newly reaches the summary has to be copied here too.
ActivitySummary expectedSummary(const ActivityCreationPayload& p)
{
    ActivitySummary s;
    s.id = p.id;
    s.title = p.title;
    s.activityType = p.activityType;
    s.startDate = p.startDate;
    s.endDate = p.endDate;
    s.distance = p.stats.distance;
    s.duration = p.stats.duration;
    s.movingDuration = p.stats.movingDuration;
    s.elevationGain = p.stats.elevationGain;
    s.elevationLoss = p.stats.elevationLoss;
    s.avgSpeed = p.stats.avgSpeed;
    s.maxSpeed = p.stats.maxSpeed;
    s.maxSlope = p.stats.maxSlope;
    s.avgHeartRate = p.stats.avgHeartRate;
    s.maxHeartRate = p.stats.maxHeartRate;
    s.sourceFileName = p.sourceFileName;
    s.sourceFileFormat = p.sourceFileFormat;
    s.sourceApp = p.sourceApp;
    s.isCourse = p.isCourse;
    s.isEditableRoute = p.isEditableRoute;
    return s;
}

} // namespace

TEST_F(ActivityRepositoryTest, EveryFieldOfAPayloadComesBackThroughTheSummariesAndTheAttributes)
{
    // The start at 1.7e9 is later than the 1.6e9 of the second payload, which is why this one is
    // expected at index 0. The optional fields are filled so that a column dropped on the way in
    // or out shows up.
    auto full = makePayload(1.7e9);
    full.sourceApp = "Garmin Edge 530";
    full.stravaId = "123456789";
    full.origin = ActivityOrigin::strava;
    full.sourceFileFormat = SourceFileFormat::fit;
    full.activityType = ActivityType::hiking;
    full.isCourse = true;
    full.isEditableRoute = true;
    full.routeWaypointsData = std::vector<std::uint8_t>{'[', '1', ']'};

    // The opposite extreme: optional values are missing and the title is empty. An empty title has
    // to come back as an empty string, because a NULL title would drop the row from the summaries.
    auto bare = makePayload(1.6e9);
    bare.stats.avgHeartRate.reset();
    bare.stats.maxHeartRate.reset();
    bare.sensorData.clear();
    bare.title = "";
    bare.sourceFileFormat = SourceFileFormat::tcx;

    // Read before the rows are written, so it is a lower bound for createdAt further down.
    const Date before = now();
    repository.createActivity(full);
    repository.createActivity(bare);

    auto summaries = repository.fetchSummaries();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0], expectedSummary(full));
    EXPECT_EQ(summaries[1], expectedSummary(bare));

    EXPECT_EQ(repository.fetchTrackData(full.id), full.trackData);
    EXPECT_EQ(repository.fetchSensorData(full.id), full.sensorData);
    EXPECT_EQ(repository.fetchSensorData(bare.id), std::nullopt); // empty series: absent
    EXPECT_EQ(repository.fetchRouteWaypointsData(full.id), full.routeWaypointsData);
    EXPECT_EQ(repository.fetchRouteWaypointsData(bare.id), std::nullopt);
    EXPECT_EQ(repository.findActivityByStravaId("123456789"), full.id);
    EXPECT_EQ(repository.latestStravaStartDate(), full.startDate);

    // The entry is tested before it is dereferenced. Its format, origin and type are the values
    // set above rather than read from the payload.
    auto entry = repository.fetchSourceRecomputeEntry(full.id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (SourceRecomputeEntry{full.id, full.sourceFileName, SourceFileFormat::fit,
                                            ActivityOrigin::strava, ActivityType::hiking}));
    // The bounding box and the stamps, which no summary shows.
    EXPECT_EQ(real("SELECT minLatitude FROM Activity WHERE id = ?1", full.id), 45.1);
    EXPECT_EQ(real("SELECT maxLatitude FROM Activity WHERE id = ?1", full.id), 45.9);
    EXPECT_EQ(real("SELECT minLongitude FROM Activity WHERE id = ?1", full.id), 6.1);
    EXPECT_EQ(real("SELECT maxLongitude FROM Activity WHERE id = ?1", full.id), 6.9);
    auto created = real("SELECT createdAt FROM Activity WHERE id = ?1", full.id);
    ASSERT_TRUE(created);
    // Both stamps must hold exactly the same number. Reading the clock separately for each column
    // could make them differ slightly and fail this check.
    EXPECT_EQ(created, real("SELECT updatedAt FROM Activity WHERE id = ?1", full.id));
    EXPECT_GE(*created, secondsSince1970(before));
    // The count of 2 covers both rows: columns that creation does not fill must be NULL, not zero,
    // an empty string or an empty blob.
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE notes IS NULL AND tags IS NULL AND raidId IS NULL "
                    "AND isStagedRoute IS NULL AND mediaState IS NULL AND poiData IS NULL AND segmentsData IS NULL "
                    "AND coverImageData IS NULL AND videoLayoutData IS NULL AND webPublishConfig IS NULL "
                    "AND webPublishedURL IS NULL AND filmPublishedURL IS NULL AND editedFromActivityId IS NULL"),
              2);
    // Checks the stored spelling of the enums. A round trip through the repository would still
    // pass if writing and reading changed together, while rows already on disk would stop being
    // understood.
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE origin = 'strava' AND sourceFileFormat = 'fit' "
                    "AND activityType = 'hiking'"),
              1);
}

// The first part alters one column of a fresh row per case. A row is listed only if its id, title,
// type, format and start can be read; an empty title is readable, a NULL one is not, and a missing
// distance or course flag does not hide the row. The second part checks fields that the summary
// works out from several columns or decodes from text.
TEST_F(ActivityRepositoryTest, SummariesLeaveOutRowsThatDoNotReadAndDeriveTheOtherFields)
{
    struct Case {
        const char* name;
        const char* change; // SQL run on the row, ?1 being its id
        // Whether fetchSummaries still returns the row after the change.
        bool listed;
    };
    const Case cases[] = {
        {"no title", "UPDATE Activity SET title = NULL WHERE id = ?1", false},
        {"unknown type", "UPDATE Activity SET activityType = 'cycling.moon' WHERE id = ?1", false},
        {"no format", "UPDATE Activity SET sourceFileFormat = NULL WHERE id = ?1", false},
        {"upper-case format", "UPDATE Activity SET sourceFileFormat = 'GPX' WHERE id = ?1", false},
        {"no start", "UPDATE Activity SET startDate = NULL WHERE id = ?1", false},
        {"bad id", "UPDATE Activity SET id = 'not-a-uuid' WHERE id = ?1", false},
        {"empty title", "UPDATE Activity SET title = '' WHERE id = ?1", true},
        {"no statistics", "UPDATE Activity SET distance = NULL, isCourse = NULL WHERE id = ?1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the whole table because the "bad id" case leaves a row that can no longer be
        // found by its payload's id.
        exec("DELETE FROM Activity");
        auto p = makePayload();
        repository.createActivity(p);
        // Goes past the repository and writes the column directly, since values such as an unknown
        // type cannot be expressed in a payload's enums.
        controller.write([&](StoreConnection& conn) { conn.prepare(c.change).bind(1, p.id).run(); });
        EXPECT_EQ(repository.fetchSummaries().size(), c.listed ? 1u : 0u);
        // Every other operation still sees the row.
        EXPECT_EQ(count("SELECT count(*) FROM Activity"), 1);
    }

    exec("DELETE FROM Activity");
    // The course gets the later start, so it is summaries[0] and the recording is summaries[1].
    auto route = makePayload(2e9);
    route.isCourse = true;
    auto recorded = makePayload(1e9);
    repository.createActivity(route);
    repository.createActivity(recorded);
    const std::vector<std::uint8_t> cover{0xFF, 0xD8, 0xFF};
    // Both rows receive the same cover, yet only the course is expected to show it in its summary.
    // The nullopt expected for the recording therefore comes from what the row is, not from a
    // missing image.
    repository.updateCoverImageData(route.id, cover);
    repository.updateCoverImageData(recorded.id, cover);
    repository.updateFilmPublishedURL(route.id, "https://films.example/1");
    repository.updateWebPublication(route.id, "", std::nullopt);
    repository.updateNotes(recorded.id, "pluie");
    // The condition matches both rows. Tags are stored as the text of a JSON array and come back
    // as a vector of strings, accents included. No Raid row with this id is inserted here, and the
    // summary is still expected to return the id.
    exec("UPDATE Activity SET tags = '[\"col\",\"été\"]', isStagedRoute = 1, raidId = "
         "'E621E1F8-C36C-495A-93FC-0C247A3E6E5F' WHERE title IS NOT NULL");
    auto summaries = repository.fetchSummaries();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].id, route.id);
    EXPECT_EQ(summaries[0].coverImageData, cover);
    EXPECT_TRUE(summaries[0].isPublished); // empty web address, film address set
    EXPECT_EQ(summaries[1].coverImageData, std::nullopt);
    EXPECT_FALSE(summaries[1].isPublished);
    EXPECT_EQ(summaries[1].notes, "pluie");
    EXPECT_EQ(summaries[1].tags, (std::vector<std::string>{"col", "été"}));
    EXPECT_TRUE(summaries[1].isStagedRoute);
    EXPECT_EQ(summaries[1].raidId, Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
}

// A stored activity counts as a duplicate when its start is within 2 s and its distance within 1 %
// of the ones searched for. For 10000 m that means 9900 to 10100 m, limits included.
TEST_F(ActivityRepositoryTest, TheDuplicateWindowIsTwoSecondsAndOnePercentBothEndsIncluded)
{
    const double start = 1.7e9;
    const double distance = 10000.0;
    struct Case {
        double offset;
        double distance;
        bool found;
    };
    // Most cases move one value and keep the other exact, so a failure points to a single limit.
    // For example 2.0 s is found and 2.5 s is not; 10100 m is found and 10200 m is not. The last
    // case moves both within their limits, 1 s and 10050 m, and must be found.
    const Case cases[] = {
        {-2.0, distance, true},           {2.0, distance, true},           {-2.5, distance, false},
        {2.5, distance, false},           {0, 0.99 * distance, true},      {0, distance * 1.01, true},
        {0, distance * 1.02, false},      {0, distance * 0.98, false},     {1.0, distance * 1.005, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " s, " << c.distance << " m");
        exec("DELETE FROM Activity");
        auto p = makePayload(start + c.offset, c.distance);
        repository.createActivity(p);
        auto found = repository.findDuplicate(dateFromSeconds(start), distance);
        EXPECT_EQ(found, c.found ? std::optional<Uuid>(p.id) : std::nullopt);
    }
    exec("DELETE FROM Activity");
    // One percent of zero is zero, so a search for 0 m accepts only a distance of exactly 0. The
    // 0.5 m activity at the same start is not a match, whether alone in the table or beside the
    // true one.
    auto zero = makePayload(start, 0);
    auto tiny = makePayload(start, 0.5);
    repository.createActivity(tiny);
    EXPECT_EQ(repository.findDuplicate(dateFromSeconds(start), 0), std::nullopt);
    repository.createActivity(zero);
    EXPECT_EQ(repository.findDuplicate(dateFromSeconds(start), 0), zero.id);
}

// The identifier must be bound as a parameter. Pasted into the statement, text such as 1' OR
// '1'='1 would become a condition that is true for rows with other identifiers.
TEST_F(ActivityRepositoryTest, AStravaIdentifierIsMatchedAsAValueNeverAsSql)
{
    auto p = makePayload();
    p.stravaId = "42";
    repository.createActivity(p);
    auto other = makePayload();
    repository.createActivity(other);
    EXPECT_EQ(repository.findActivityByStravaId("42"), p.id);
    // The match is also exact: % is not a wildcard, and "42 " with a trailing space differs from
    // the stored "42".
    for (const char* hostile : {"1' OR '1'='1", "42' OR 1=1 --", "%", "", "42 "})
        EXPECT_EQ(repository.findActivityByStravaId(hostile), std::nullopt) << hostile;
    // The same text is then stored as a real identifier and must be found, so quotes are kept as
    // they are rather than refused or stripped.
    auto quoted = makePayload();
    quoted.stravaId = "1' OR '1'='1";
    repository.createActivity(quoted);
    EXPECT_EQ(repository.findActivityByStravaId("1' OR '1'='1"), quoted.id);
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 3);
}

// The course flag follows the track: points without times make a course, while timed points, an
// unreadable blob or no track at all make it false. A readable track with no points leaves an
// existing course as it is. The pass corrects flags without touching updatedAt.
TEST_F(ActivityRepositoryTest, ReconcileCoursesFollowsTheShapeOfTheTrackAndKeepsTheStamps)
{
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> track;
        std::optional<bool> isCourse;
        bool expected;
        // True when the pass has to change the flag, with a missing flag read as false. "No flag,
        // timed" is thus not counted, since false is already right, while "no flag, untimed" is.
        // Five of the eight cases count.
        bool counted;
    };
    const Case cases[] = {
        {"timed route", trackBlob(4, true), true, false, true},
        {"untimed activity", trackBlob(4, false), false, true, true},
        {"untimed route", trackBlob(4, false), true, true, false},
        {"new route without points", trackBlob(0, false), true, true, false},
        {"unreadable track route", std::vector<std::uint8_t>{1, 2, 3}, true, false, true},
        {"no track route", std::nullopt, true, false, true},
        {"no flag, timed", trackBlob(4, true), std::nullopt, false, false},
        {"no flag, untimed", trackBlob(4, false), std::nullopt, true, true},
    };
    std::vector<Uuid> ids;
    for (const auto& c : cases) {
        auto p = makePayload();
        repository.createActivity(p);
        ids.push_back(p.id);
        // Writes the row directly so that the track and the flag can contradict each other, and
        // sets updatedAt to 1000, a value the check below would no longer find if the pass stamped
        // the row.
        controller.write([&](StoreConnection& conn) {
            conn.prepare("UPDATE Activity SET trackData = ?1, isCourse = ?2, updatedAt = 1000 WHERE id = ?3")
                .bind(1, c.track)
                .bind(2, c.isCourse)
                .bind(3, p.id)
                .run();
        });
    }
    const auto expectedCount = std::count_if(std::begin(cases), std::end(cases), [](auto& c) { return c.counted; });
    EXPECT_EQ(repository.reconcileCourses(), expectedCount);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto flag = controller.read([&](StoreConnection& c) {
            auto s = c.prepare("SELECT isCourse FROM Activity WHERE id = ?1");
            s.bind(1, ids[i]);
            s.step();
            return s.boolean(0);
        });
        // A NULL flag and a stored false are both accepted as "not a course", because a timed row
        // without a flag need not be rewritten.
        EXPECT_EQ(flag.value_or(false), cases[i].expected);
        EXPECT_EQ(updatedAt(ids[i]), dateFromSeconds(1000));
    }
    // A second pass finds nothing left to change, which shows that the flags it writes agree with
    // its own rule.
    EXPECT_EQ(repository.reconcileCourses(), 0);
}

TEST_F(ActivityRepositoryTest, FlagsAndDatesOfOneActivity)
{
    auto p = makePayload();
    repository.createActivity(p);
    ageRow(p.id);
    repository.updateIsCourse(p.id, false); // the same value still stamps
    ASSERT_TRUE(updatedAt(p.id));
    EXPECT_GT(*updatedAt(p.id), dateFromSeconds(1000));
    repository.updateIsCourse(p.id, true);
    repository.updateIsEditableRoute(p.id, true);
    // The end is deliberately earlier than the start. Both dates must come back as given, neither
    // swapped nor rejected.
    repository.updateDates(p.id, dateFromSeconds(5e8), dateFromSeconds(4e8));
    auto s = repository.fetchSummaries().at(0);
    EXPECT_TRUE(s.isCourse);
    EXPECT_TRUE(s.isEditableRoute);
    EXPECT_EQ(s.startDate, dateFromSeconds(5e8));
    EXPECT_EQ(s.endDate, dateFromSeconds(4e8));

    // Updates and deletion of an id that is not stored must do nothing: no exception, no new row,
    // and the one existing activity stays.
    const auto unknown = Uuid::random();
    repository.updateIsCourse(unknown, true);
    repository.updateDates(unknown, dateFromSeconds(1), dateFromSeconds(2));
    repository.deleteActivity(unknown);
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 1);
}

TEST_F(ActivityRepositoryTest, DeletingAnActivityTakesItsStagesOnly)
{
    auto a = makePayload(1e9);
    auto b = makePayload(1e9 + 1);
    repository.createActivity(a);
    repository.createActivity(b);
    // The stages are inserted with the text from toString(), so the deletion finds them only if
    // the repository binds activity ids in that same form. S1 and S2 belong to the first activity,
    // S3 to the second.
    exec("INSERT INTO Stage(id, activityId) VALUES ('S1', '" + a.id.toString() + "'), ('S2', '" + a.id.toString() +
         "'), ('S3', '" + b.id.toString() + "');");
    repository.deleteActivity(a.id);
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM Stage"), 1);
    // The total alone would also hold if the wrong stages had gone; this makes sure the survivor
    // is the one of the other activity.
    EXPECT_EQ(count("SELECT count(*) FROM Stage WHERE id = 'S3'"), 1);
}

TEST_F(ActivityRepositoryTest, AFailedDeletionKeepsTheActivityAndItsStages)
{
    auto a = makePayload(1e9);
    repository.createActivity(a);
    // The trigger makes the DELETE on Activity fail. RAISE(ABORT) undoes only the statement that
    // fired it, so stages already deleted by an earlier statement come back only if the whole
    // transaction is rolled back.
    exec("INSERT INTO Stage(id, activityId) VALUES ('S1', '" + a.id.toString() + "');"
         "CREATE TRIGGER refuse BEFORE DELETE ON Activity BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    EXPECT_THROW(repository.deleteActivity(a.id), StoreError);
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM Stage"), 1);
}

TEST_F(ActivityRepositoryTest, DeletionsLeaveStagesRaidsAndFilters)
{
    // On an empty store these calls report zero or no value instead of throwing.
    EXPECT_EQ(repository.deleteAllActivities(), 0);
    EXPECT_EQ(repository.latestStravaStartDate(), std::nullopt);
    EXPECT_EQ(repository.reconcileCourses(), 0);
    std::vector<Uuid> ids;
    for (int i = 0; i < 5; ++i) {
        auto p = makePayload(1e9 + i);
        repository.createActivity(p);
        ids.push_back(p.id);
    }
    // The stage belongs to the second activity, so deleting the first must not touch it. Deleting
    // all activities then leaves it in place too, although its own activity is gone; this differs
    // from deleteActivity, which takes the stages of its activity along.
    exec("INSERT INTO Stage(id, activityId) VALUES ('S', '" + ids[1].toString() + "');"
         "INSERT INTO Raid(id, name) VALUES ('R', 'r'); INSERT INTO SmartFilter(id, name) VALUES ('F', 'f');");
    repository.deleteActivity(ids[0]);
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 4);
    EXPECT_EQ(repository.deleteAllActivities(), 4);
    // One row was put in each of the three tables, so a sum of 3 means that none was removed.
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM Stage) + (SELECT count(*) FROM Raid) + "
                    "(SELECT count(*) FROM SmartFilter)"),
              3);
}

TEST_F(ActivityRepositoryTest, TheNewestStravaStartIgnoresManualImports)
{
    auto strava = makePayload(1.5e9);
    strava.origin = ActivityOrigin::strava;
    auto older = makePayload(1.4e9);
    older.origin = ActivityOrigin::strava;
    // Keeps the origin makePayload gives and has the latest start of all. It is also created last,
    // so neither the newest row overall nor the last one inserted would give the expected 1.5e9.
    auto manual = makePayload(1.9e9);
    for (const auto& p : {strava, older, manual})
        repository.createActivity(p);
    EXPECT_EQ(repository.latestStravaStartDate(), dateFromSeconds(1.5e9));
}

TEST_F(ActivityRepositoryTest, AFailedCreationLeavesNothingAndNamesTheStatement)
{
    // The trigger fires only for this title, so the ordinary payload created at the end goes
    // through while the trigger is still in place.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON Activity WHEN NEW.title = 'refusé' "
         "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    auto p = makePayload();
    p.title = "refusé";
    // Written as a try block because the content of the error matters: its kind, the failing SQL
    // and the message raised by the trigger, which must arrive unchanged. Reaching FAIL means that
    // no exception came.
    try {
        repository.createActivity(p);
        FAIL() << "created";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.kind(), StoreErrorKind::statementFailed);
        EXPECT_NE(error.sql().find("INSERT INTO Activity"), std::string::npos);
        EXPECT_EQ(error.sqliteMessage(), "refused by the test");
        EXPECT_NE(std::string(error.what()).find("INSERT INTO Activity"), std::string::npos);
    }
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 0);
    // The store still works after the failure.
    repository.createActivity(makePayload());
    EXPECT_EQ(repository.fetchSummaries().size(), 1u);
}

// SQLite turns a bound NaN into NULL by itself but stores infinities as they are, so infinities
// need handling of their own. Both ways of writing statistics are covered, creation and
// updateTrack.
TEST_F(ActivityRepositoryTest, AStatisticThatIsNotFiniteIsStoredAsAbsent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* columns[] = {"distance",     "duration",     "movingDuration", "elevationGain", "elevationLoss",
                             "avgSpeed",     "maxSpeed",     "maxSlope",       "avgHeartRate",  "maxHeartRate",
                             "minLatitude",  "maxLatitude",  "minLongitude",   "maxLongitude"};
    // Ten statistics and the four sides of the bounding box, fourteen values for the fourteen
    // columns above, mixing NaN with both infinities.
    const ActivityStats bad{nan, inf, -inf, nan, inf, -inf, nan, inf, nan, -inf, BoundingBox{nan, inf, -inf, nan}};
    // Counts rows where the column is NULL without filtering by id, so it needs the table to hold
    // exactly one activity.
    const auto expectAllAbsent = [&](const Uuid& id) {
        for (const char* column : columns) {
            SCOPED_TRACE(column);
            const std::string sql = std::string("SELECT count(*) FROM Activity WHERE ") + column + " IS NULL";
            EXPECT_EQ(count(sql), 1);
        }
        const auto summary = repository.fetchSummary(id);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->avgHeartRate, std::nullopt);
        EXPECT_EQ(summary->maxHeartRate, std::nullopt);
        // These are plain numbers in the summary and cannot be absent, so a NULL column has to be
        // read as some finite value. The heart rates are optional and must come back empty.
        for (double v : {summary->distance, summary->duration, summary->movingDuration, summary->elevationGain,
                         summary->elevationLoss, summary->avgSpeed, summary->maxSpeed, summary->maxSlope})
            EXPECT_TRUE(std::isfinite(v));
    };

    auto p = makePayload();
    p.stats = bad;
    repository.createActivity(p);
    expectAllAbsent(p.id);

    exec("DELETE FROM Activity");
    auto q = makePayload();
    repository.createActivity(q);
    // The row starts with the statistics from makePayload, so the update must overwrite them with
    // NULL. Skipping values that are not finite would leave the old numbers beside the new track.
    repository.updateTrack(q.id, trackBlob(2, true), bad);
    expectAllAbsent(q.id);
}

// A deleted activity waits in the trash with every column and stage row it
// had; no read sees it there, and it comes back as it was, but for a raid
// deleted meanwhile. A failing move leaves everything where it was.
// An edited FIT's activity points at a GPX rendition beside it: the original
// stays as recorded, whichever of its name's variants the rendition took.
TEST_F(ActivityRepositoryTest, TheOriginalOfARenditionAnActivityNamesIsKept)
{
    auto a = makePayload(1e9);
    a.sourceFileName = "2019/02/ride.gpx";
    auto b = makePayload(1e9 + 10);
    b.sourceFileName = "2019/02/run_2.gpx";
    repository.createActivity(a);
    repository.createActivity(b);
    // An original shares the folder and base name of a GPX that an activity names, whatever the
    // case of its own extension. A numbered rendition counts as well: run_2.gpx claims run.tcx.
    for (const char* original : {"2019/02/ride.fit", "2019/02/ride.FIT", "2019/02/run.tcx"})
        EXPECT_TRUE(repository.isRenditionOriginal(original)) << original;
    // In turn: the rendition itself, a name no activity has, the right name in another folder, a
    // name without extension, and a name without its folder.
    for (const char* other : {"2019/02/ride.gpx", "2019/02/walk.fit", "2019/03/ride.fit", "2019/02/ride", "ride.fit"})
        EXPECT_FALSE(repository.isRenditionOriginal(other)) << other;
    // Besides its own activity's rendition, nothing else claims it: that activity's original moves with it.
    EXPECT_FALSE(repository.isRenditionOriginal("2019/02/ride.fit", a.id));
    // The second argument leaves one activity out of the search. With b left out, a still claims
    // the file.
    EXPECT_TRUE(repository.isRenditionOriginal("2019/02/ride.fit", b.id));
    EXPECT_EQ(repository.trashActivities({a.id}), (std::vector<Uuid>{a.id}));
    EXPECT_TRUE(repository.isRenditionOriginal("2019/02/ride.fit")) << "a trashed activity may come back";
}

TEST_F(ActivityRepositoryTest, ATrashedActivityComesBackWithEveryPartButARaidThatWentMeanwhile)
{
    auto a = makePayload(1e9);
    a.sourceFileName = "2001/09/a.gpx";
    auto b = makePayload(1e9 + 1);
    auto c = makePayload(1e9 + 2);
    for (const auto* p : {&a, &b, &c})
        repository.createActivity(*p);
    // Gathers what the repository can read about one activity into a tuple, so that its state
    // before and after can be compared in one step. Stages are compared by number only.
    const auto parts = [&](const Uuid& id) {
        return std::tuple(repository.fetchSummary(id), repository.fetchMediaState(id), repository.fetchSegmentsData(id),
                          repository.fetchPOIData(id), repository.fetchTrackData(id), repository.fetchStages(id).size());
    };
    repository.updateMediaState(a.id, std::vector<std::uint8_t>{'m'});
    repository.updateSegmentsData(a.id, std::vector<std::uint8_t>{'s'});
    repository.updatePOIData(a.id, std::vector<std::uint8_t>{'p'});
    // One raid survives and the other is deleted while its activity is in the trash, so the two
    // activities show both outcomes of a restore.
    const std::string kept = Uuid::random().toString(), gone = Uuid::random().toString();
    exec("INSERT INTO Raid(id, name) VALUES ('" + kept + "', 'r1'), ('" + gone + "', 'r2');"
         "UPDATE Activity SET raidId = '" + kept + "' WHERE id = '" + a.id.toString() + "';"
         "UPDATE Activity SET raidId = '" + gone + "' WHERE id = '" + b.id.toString() + "';"
         "INSERT INTO Stage(id, activityId, name) VALUES ('S1', '" + a.id.toString() + "', 'col'), ('S2', '" +
         a.id.toString() + "', 'lac');");
    // Taken after the media, segments, points of interest, raid and stages are set, so the later
    // comparisons cover them.
    const auto before = parts(a.id);
    const std::int64_t rowid = count("SELECT rowid FROM Activity WHERE id = '" + a.id.toString() + "'");

    // An id that is not stored is skipped without an error. The result lists those actually moved,
    // in the order they were given.
    EXPECT_EQ(repository.trashActivities({a.id, Uuid::random(), b.id}), (std::vector<Uuid>{a.id, b.id}));
    EXPECT_FALSE(repository.fetchSummary(a.id));
    EXPECT_TRUE(repository.fetchStages(a.id).empty());
    EXPECT_EQ(repository.fetchSummaries().size(), 1u);
    EXPECT_TRUE(repository.isSourceFileNamed("2001/09/a.gpx")) << "a trashed activity still names its file";
    EXPECT_EQ(repository.fetchTrashedActivities(), (std::vector<Uuid>{a.id, b.id}));

    repository.deleteRaid(*Uuid::parse(gone));
    // The third activity was not in the trash, so it is missing from the result even though it was
    // asked for.
    EXPECT_EQ(repository.restoreActivities({a.id, b.id, c.id}), (std::vector<Uuid>{a.id, b.id}));
    EXPECT_EQ(parts(a.id), before);
    // Restoring must bring the row back under its former rowid; a plain insert could assign
    // another one.
    EXPECT_EQ(count("SELECT rowid FROM Activity WHERE id = '" + a.id.toString() + "'"), rowid);
    // The raid of this activity no longer exists, so the activity returns without one instead of
    // being refused or pointing to a deleted raid.
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE id = '" + b.id.toString() + "' AND raidId IS NULL"), 1);
    EXPECT_TRUE(repository.fetchTrashedActivities().empty());

    // Refuses only the second activity of the batch. The first could be moved before the failure,
    // so finding it unchanged with an empty trash shows that the batch succeeds or fails as a
    // whole.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON Activity WHEN OLD.id = '" + c.id.toString() +
         "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    EXPECT_THROW(repository.trashActivities({a.id, c.id}), StoreError);
    EXPECT_EQ(parts(a.id), before);
    EXPECT_TRUE(repository.fetchTrashedActivities().empty());

    // Emptying the library empties the trash: nothing is left to bring back.
    exec("DROP TRIGGER refuse");
    repository.trashActivities({a.id});
    // Returns 2 for b and c; the activity in the trash is removed but not counted.
    EXPECT_EQ(repository.deleteAllActivities(), 2);
    EXPECT_TRUE(repository.fetchTrashedActivities().empty());
    EXPECT_TRUE(repository.restoreActivities({a.id}).empty());
}
