/*
 * Tests the writes that change many columns or many rows at once: replacing a track, applying a
 * reprocess result, touching all activities in batches, and refreshing figures. Tests insert their
 * own rows, through createActivity or with prepared SQL when exact creation dates matter. They
 * then check both what changed and what had to stay. Triggers that abort an update stand in for
 * failures halfway, to show how much of the work is undone.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using corvel::test::makePayload;
using corvel::test::trackBlob;

namespace {
// No row is created up front, unlike in the attribute tests; the first touchAllActivities check
// relies on finding an empty store.
class ActivityMaintenanceTest : public ::testing::Test, public test::StoreFixture {};

ActivityStats otherStats(bool heartRate)
{
    // The four box values all differ, so swapped columns would show: maxLongitude has to read back
    // as 4.
    ActivityStats s{1234.5, 600, 550, 10, 20, 2.5, 4.5, 8, std::nullopt, std::nullopt, BoundingBox{1, 2, 3, 4}};
    if (heartRate) {
        s.avgHeartRate = 120;
        s.maxHeartRate = 150;
    }
    return s;
}
} // namespace

TEST_F(ActivityMaintenanceTest, UpdateTrackReplacesTheTrackAndTheStatisticsOnly)
{
    auto p = makePayload();
    repository.createActivity(p);
    ageRow(p.id);
    const auto blob = trackBlob(10, false);
    repository.updateTrack(p.id, blob, otherStats(false));
    EXPECT_EQ(repository.fetchTrackData(p.id), blob);
    auto s = repository.fetchSummaries().at(0);
    EXPECT_EQ(s.distance, 1234.5);
    EXPECT_EQ(s.maxSlope, 8);
    // Statistics are replaced as a set: a heart rate missing from the new ones is stored as
    // missing, whatever the row held before.
    EXPECT_EQ(s.avgHeartRate, std::nullopt);
    EXPECT_EQ(s.maxHeartRate, std::nullopt);
    EXPECT_EQ(s.startDate, p.startDate);
    EXPECT_EQ(s.endDate, p.endDate);
    EXPECT_EQ(s.activityType, p.activityType);
    EXPECT_EQ(real("SELECT maxLongitude FROM Activity WHERE id = ?1", p.id), 4.0);
    EXPECT_EQ(repository.fetchSensorData(p.id), p.sensorData);
    EXPECT_GT(*updatedAt(p.id), dateFromSeconds(1000));
    repository.updateTrack(Uuid::random(), blob, otherStats(true)); // unknown: nothing, no error
}

TEST_F(ActivityMaintenanceTest, ApplyReprocessResult)
{
    auto p = makePayload();
    p.sourceApp = "Garmin";
    repository.createActivity(p);

    // The result carries the type running, yet the row's type follows only the separate argument
    // of applyReprocessResult. With none given, cyclingRoad stays.
    ReprocessResult r{otherStats(true), dateFromSeconds(2e9), dateFromSeconds(2e9 + 600), trackBlob(5, true),
                      {}, std::nullopt, ActivityType::running, {}, std::nullopt};
    repository.applyReprocessResult(p.id, r, std::nullopt);
    auto s = repository.fetchSummaries().at(0);
    EXPECT_EQ(s.activityType, ActivityType::cyclingRoad); // no type given: kept
    EXPECT_EQ(s.startDate, r.startDate);
    EXPECT_EQ(s.endDate, r.endDate);
    EXPECT_EQ(s.avgHeartRate, 120);
    // Source app and sensor data behave differently from the type: when the result lacks them, the
    // stored ones are erased. Garmin was set above to make that visible.
    EXPECT_EQ(s.sourceApp, std::nullopt);
    EXPECT_EQ(repository.fetchSensorData(p.id), std::nullopt);
    EXPECT_EQ(repository.fetchTrackData(p.id), r.trackData);

    r.sensorData = {'[', '0', ']'};
    r.sourceApp = "Suunto";
    repository.applyReprocessResult(p.id, r, ActivityType::cyclingRoad);
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE activityType = 'cycling.road' AND sourceApp = 'Suunto'"), 1);
    EXPECT_EQ(repository.fetchSensorData(p.id), r.sensorData);
}

TEST_F(ActivityMaintenanceTest, SourceRecomputeEntriesSkipRowsWithoutAFileAndFallBackOnOriginAndType)
{
    // One change applied by SQL to a fresh row, with the entry it should give; no expected entry
    // means the row is skipped.
    struct Case {
        const char* name;
        const char* change;
        std::optional<SourceRecomputeEntry> expected; // id and path filled below
    };
    auto entry = [](SourceFileFormat f, ActivityOrigin o, ActivityType t) {
        return SourceRecomputeEntry{Uuid(), "", f, o, t};
    };
    // A row without a usable file name, format or id is dropped, since there would be nothing to
    // recompute from or to address. A missing origin or an unknown type only falls back, to
    // manualImport and other. Formats match by exact case, so 'GPX' is not recognised.
    const Case cases[] = {
        {"plain", "SELECT 1", entry(SourceFileFormat::gpx, ActivityOrigin::manualImport, ActivityType::cyclingRoad)},
        {"no file name", "UPDATE Activity SET sourceFileName = NULL", std::nullopt},
        {"empty file name", "UPDATE Activity SET sourceFileName = ''", std::nullopt},
        {"upper-case format", "UPDATE Activity SET sourceFileFormat = 'GPX'", std::nullopt},
        {"no origin", "UPDATE Activity SET origin = NULL",
         entry(SourceFileFormat::gpx, ActivityOrigin::manualImport, ActivityType::cyclingRoad)},
        {"strava", "UPDATE Activity SET origin = 'strava', sourceFileFormat = 'tcx'",
         entry(SourceFileFormat::tcx, ActivityOrigin::strava, ActivityType::cyclingRoad)},
        {"unknown type", "UPDATE Activity SET activityType = 'unicycle'",
         entry(SourceFileFormat::gpx, ActivityOrigin::manualImport, ActivityType::other)},
        {"no id", "UPDATE Activity SET id = NULL", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves a single row per case, so the first entry of the list can only belong to the case
        // at hand.
        exec("DELETE FROM Activity");
        auto p = makePayload();
        repository.createActivity(p);
        exec(c.change);
        auto expected = c.expected;
        if (expected) {
            expected->id = p.id;
            expected->relativePath = p.sourceFileName;
        }
        auto all = repository.fetchSourceRecomputeEntries();
        EXPECT_EQ(all.empty() ? std::nullopt : std::optional(all.at(0)), expected);
        // The single lookup goes by id, and this case has erased it.
        if (std::string(c.name) != "no id") {
            EXPECT_EQ(repository.fetchSourceRecomputeEntry(p.id), expected);
        }
    }
    EXPECT_EQ(repository.fetchSourceRecomputeEntry(Uuid::random()), std::nullopt);
}

TEST_F(ActivityMaintenanceTest, TouchAllStampsEveryRowInBatchesAndReportsProgressBetweenThem)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    auto record = [&](std::int64_t done, std::int64_t total) { calls.emplace_back(done, total); };
    EXPECT_EQ(repository.touchAllActivities(100, record), 0);
    EXPECT_TRUE(calls.empty());
    // The store is still empty here, so the batch size is checked even when there is nothing to
    // stamp. A batch of zero rows could never advance.
    EXPECT_THROW(repository.touchAllActivities(0, record), std::invalid_argument);

    controller.write([&](StoreConnection& c) {
        auto insert = c.prepare("INSERT INTO Activity(id, createdAt, updatedAt) VALUES (?1, ?2, 1000)");
        for (int i = 0; i < 250; ++i) {
            // Creation dates fall as rows are inserted, so age order is the reverse of insertion
            // order. The 100 oldest are i = 150 to 249; batches taken in insertion order would
            // split them between the second and third batch, and the check on distinct stamps
            // below would notice.
            insert.bind(1, Uuid::random()).bind(2, static_cast<double>(1e9 + 250 - i));
            insert.run();
            // SQLite refuses new bindings on a statement that has run until it is reset.
            insert.reset();
        }
    });
    EXPECT_EQ(repository.touchAllActivities(100, record), 250);
    // The first number is the running total, not the size of the batch; the last batch holds only
    // the remaining 50 rows.
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{100, 250}, {200, 250}, {250, 250}}));
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE updatedAt = 1000"), 0);
    // One stamp per batch: the 100 oldest rows share one.
    EXPECT_EQ(count("SELECT count(DISTINCT updatedAt) FROM (SELECT updatedAt FROM Activity "
                    "ORDER BY createdAt LIMIT 100)"),
              1);

    calls.clear();
    EXPECT_EQ(repository.touchAllActivities(1000, record), 250);
    EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{250, 250}}));
}

TEST_F(ActivityMaintenanceTest, TouchAllCountsOnlyTheRowsItReallyStamped)
{
    controller.write([&](StoreConnection& c) {
        auto insert = c.prepare("INSERT INTO Activity(id, createdAt) VALUES (?1, ?2)");
        for (int i = 0; i < 30; ++i) {
            insert.bind(1, Uuid::random()).bind(2, static_cast<double>(i));
            insert.run();
            insert.reset();
        }
    });
    // Rows deleted, and rows added, during the run after the first batch.
    std::int64_t stamped = repository.touchAllActivities(10, [&](std::int64_t done, std::int64_t) {
        // Runs once, after rows 0 to 9 are stamped. The callback writes to the same store, so it
        // has to be called between batches. Deleting comes before creating, because the condition
        // could also match the new activity.
        if (done == 10) {
            exec("DELETE FROM Activity WHERE createdAt >= 25");
            repository.createActivity(makePayload());
        }
    });
    // 10 rows from the first batch plus 10 to 24 make 25. The five deleted rows are not counted
    // although they were there at the start, nor is the activity added during the run. The store
    // ends with 30 - 5 + 1 = 26 rows.
    EXPECT_EQ(stamped, 25);
    EXPECT_EQ(count("SELECT count(*) FROM Activity"), 26);
}

TEST_F(ActivityMaintenanceTest, AFailingBatchStopsTheRunAndKeepsTheBatchesBefore)
{
    controller.write([&](StoreConnection& c) {
        auto insert = c.prepare("INSERT INTO Activity(id, createdAt, updatedAt) VALUES (?1, ?2, 1000)");
        for (int i = 0; i < 25; ++i) {
            insert.bind(1, Uuid::random()).bind(2, static_cast<double>(i));
            insert.run();
            insert.reset();
        }
    });
    // Row 15 falls in the second batch, rows 10 to 19, so the failure comes after rows 10 to 14 of
    // that batch were updated.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF updatedAt ON Activity WHEN OLD.createdAt = 15 "
         "BEGIN SELECT RAISE(ABORT, 'row 15 is locked'); END;");
    int progressCalls = 0;
    try {
        repository.touchAllActivities(10, [&](std::int64_t, std::int64_t) { ++progressCalls; });
        FAIL() << "touched";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.sqliteMessage(), "row 15 is locked");
        // The error carries the statement with its placeholders, not the bound values.
        EXPECT_EQ(error.sql(), "UPDATE Activity SET updatedAt = ?1 WHERE rowid = ?2");
    }
    // Progress is reported only for a batch that completed, hence one call.
    EXPECT_EQ(progressCalls, 1);
    // Ten, not fifteen: the failing batch is undone as a whole, while the first batch stays
    // committed.
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE updatedAt <> 1000"), 10);
}

TEST_F(ActivityMaintenanceTest, AFailedWriteOfSeveralAttributesLeavesEveryOneAsItWas)
{
    auto p = makePayload();
    repository.createActivity(p);
    // Fires as soon as an update touches trackData. Dates, statistics and type belong to the same
    // call and must be undone with it, however many statements the write takes.
    exec("CREATE TRIGGER refuse AFTER UPDATE OF trackData ON Activity "
         "BEGIN SELECT RAISE(ABORT, 'no new tracks'); END;");
    ReprocessResult r{otherStats(true), dateFromSeconds(2e9), dateFromSeconds(2e9 + 600), trackBlob(5, true),
                      {}, std::nullopt, std::nullopt, {}, std::nullopt};
    EXPECT_THROW(repository.applyReprocessResult(p.id, r, ActivityType::running), StoreError);
    auto s = repository.fetchSummaries().at(0);
    EXPECT_EQ(s.startDate, p.startDate);
    EXPECT_EQ(s.distance, p.stats.distance);
    EXPECT_EQ(s.activityType, p.activityType);
    EXPECT_EQ(repository.fetchTrackData(p.id), p.trackData);
}

// What the device counted of a recording is kept beside its track: every
// refresh of the figures takes it again (its timer bounds the moving time,
// its climb is the figure, its elapsed time the duration), new altitudes
// keep all of it but the climb, and a new track none of it.
TEST_F(ActivityMaintenanceTest, TheDevicesCountHoldsThroughEveryRefreshUntilTheTrackChanges)
{
    // 200 s at 5 m/s, 1 m up every 10 s.
    const auto ride = [](double climbEvery) {
        Track points;
        for (int i = 0; i <= 200; ++i) {
            TrackPoint p;
            // A degree of latitude is about 111,195 m, so each second moves the point 5 m north,
            // 1000 m over the ride.
            p.latitude = 45.0 + 5.0 * i / 111'195.0;
            p.longitude = 6.0;
            // The division is in floating point: ride(10) climbs 20 m in all, ride(5) 40 m.
            p.altitude = 1000.0 + i / climbEvery;
            p.timestamp = dateFromSeconds(1.7e9 + i);
            points.push_back(p);
        }
        return TrackPointCodec::encode(points);
    };
    DeviceTotals device;
    // Apart from the distance, these differ from what the points give (200 s elapsed and moving,
    // 20 m up, none down), so each figure below reveals its source.
    device.elapsed = 260;
    device.timer = 180;
    device.distance = 1000;
    device.ascent = 55;
    device.descent = 3;
    auto p = makePayload();
    p.trackData = ride(10);
    p.deviceTotals = DeviceTotalsCodec::encode(device);
    repository.createActivity(p);
    const PauseRule rule;
    const auto figures = [&] {
        // The refresh must run before the summary is read: the updates below pass the payload's
        // own statistics, not figures worked out from the new track.
        refreshStaleFigures(repository, rule, {}, {});
        return *repository.fetchSummary(p.id);
    };
    auto s = figures();
    EXPECT_DOUBLE_EQ(s.duration, 260);
    EXPECT_DOUBLE_EQ(s.movingDuration, 180);
    EXPECT_DOUBLE_EQ(s.elevationGain, 55);
    EXPECT_DOUBLE_EQ(s.elevationLoss, 3);

    // Altitudes made again: the same recording, but its own climb.
    repository.updateTrackAltitudes(p.id, ride(5), p.stats);
    s = figures();
    EXPECT_DOUBLE_EQ(s.duration, 260);
    EXPECT_DOUBLE_EQ(s.movingDuration, 180);
    // Now the points' climb, 200 / 5 = 40 m, and no longer the device's 55. The tolerance leaves
    // room for how climb is worked out from altitudes.
    EXPECT_NEAR(s.elevationGain, 40, 3);
    EXPECT_EQ(DeviceTotalsCodec::decode(repository.fetchDeviceTotals(p.id)), device.withoutClimb());

    // Another track: the points' own figures.
    repository.updateTrack(p.id, ride(10), p.stats);
    s = figures();
    // 201 points one second apart span 200 s, and at a steady 5 m/s none of it counts as a pause.
    EXPECT_DOUBLE_EQ(s.duration, 200);
    EXPECT_DOUBLE_EQ(s.movingDuration, 200);
    EXPECT_FALSE(repository.fetchDeviceTotals(p.id));
}
