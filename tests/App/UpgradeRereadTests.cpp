// A library an older version made, opened by this one: the upgrade marks
// every activity, and the re-reading that follows makes each hold what an
// import of its file gives now, the user's own fields kept; a run stopped
// midway goes on at the next start, and a finished one never runs again.
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/LibraryJobs.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Store/StoreSchema.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Recordings whose devices counted their own totals (the climb of the Edge
// 500 and the Fenix differs from the points'), a multisport file, and a GPX.
const std::vector<std::string> upgradedRecordings{
    "python-fitparse/2013-02-06-12-11-14.fit", "python-fitparse/activity-small-fenix2-run.fit",
    "python-fitparse/Activity.fit",            "python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit",
    "python-fitparse/activity-large-fenxi2-multisport.fit",       "gpxpy/korita-zbevnica.gpx"};

// Everything the file gives an activity, as stored, by the file's digest.
std::map<std::string, std::string> derivedColumns(AppServices& hub)
{
    return hub.persistence().read([](StoreConnection& c) {
        std::map<std::string, std::string> out;
        auto rows = c.prepare(
            "SELECT sourceFileSHA256, json_array(quote(distance), quote(duration), quote(movingDuration), "
            "quote(elevationGain), quote(elevationLoss), quote(avgSpeed), quote(maxSpeed), quote(maxSlope), "
            "quote(avgHeartRate), quote(maxHeartRate), quote(startDate), quote(endDate), quote(minLatitude), "
            "quote(maxLongitude), quote(deviceTotals), quote(figureStamp), quote(sourceApp), activityType, "
            "hex(trackData), hex(sensorData)) FROM Activity");
        while (rows.step())
            out[rows.text(0).value_or("")] = rows.text(1).value_or("");
        return out;
    });
}

// What the user made of an activity: none of it comes from the file.
std::map<std::string, std::string> userColumns(AppServices& hub)
{
    return hub.persistence().read([](StoreConnection& c) {
        std::map<std::string, std::string> out;
        auto rows = c.prepare("SELECT sourceFileSHA256, json_array(id, title, notes, tags, activityType, "
                              "quote(webPublishedURL), quote(poiData), sourceFileName) FROM Activity");
        while (rows.step())
            out[rows.text(0).value_or("")] = rows.text(1).value_or("");
        return out;
    });
}

struct UpgradedHome {
    test::TempDir home;
    AppServices::Folders folders = AppServices::Folders::under(home.path());
};

// Imports every recording as the program does, with the type and title the
// file suggests.
void importAll(AppServices& hub)
{
    for (const std::string& name : upgradedRecordings) {
        const ImportProposal proposal = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / name);
        ASSERT_FALSE(proposal.duplicateOfActivityId) << name;
        hub.importer().commitImport(proposal, proposal.suggestedActivityType.value_or(ActivityType::other),
                                    proposal.suggestedTitle);
    }
}

// The rows as the previous version left them: figures of its own reading
// (here: the points' without the device's count, shifted), a track without
// parts, no device count and no column for it, an older schema version; and
// the user's edits of titles, notes and tags.
void makeItOld(AppServices& hub)
{
    const auto ids = hub.persistence().read([](StoreConnection& c) {
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
        auto rows = c.prepare("SELECT id, trackData FROM Activity");
        while (rows.step())
            out.emplace_back(rows.text(0).value_or(""), rows.bytes(1).value_or(std::vector<std::uint8_t>{}));
        return out;
    });
    hub.persistence().write([&](StoreConnection& c) {
        for (const auto& [id, blob] : ids) {
            auto statement = c.prepare(
                "UPDATE Activity SET elevationGain = elevationGain * 0.9, elevationLoss = elevationLoss * 0.9, "
                "maxSpeed = maxSpeed * 0.8, duration = duration - 60, distance = distance * 1.03, "
                "figureStamp = 'pauses 300 s, earlier', trackData = ?2, title = 'Titre de ' || ?1, "
                "notes = 'Mes notes', tags = '[\"à moi\"]' WHERE id = ?1");
            statement.bind(1, id).bind(2, TrackPointCodec::encodePoints(TrackPointCodec::decodePointsOnly(blob)));
            statement.run();
        }
        c.execute("ALTER TABLE Activity DROP COLUMN deviceTotals; ALTER TABLE TrashedActivity DROP COLUMN "
                  "deviceTotals; DROP TABLE PendingReread; PRAGMA user_version = 6;");
    });
}

std::size_t pendingCount(AppServices& hub)
{
    return hub.persistence().read([](StoreConnection& c) {
        auto row = c.prepare("SELECT count(*) FROM PendingReread");
        return row.step() ? static_cast<std::size_t>(row.integer(0).value_or(0)) : std::size_t{0};
    });
}

TEST(UpgradeReread, AnOlderLibraryReadsItsFilesAgainAndHoldsWhatAnImportGivesNow)
{
    for (const std::string& name : upgradedRecordings)
        if (!fs::exists(fs::path(CORVEL_REALDATA_DIR) / name))
            GTEST_SKIP() << "real-world files missing";
    UpgradedHome fresh;
    AppServices freshHub(fresh.folders);
    importAll(freshHub);
    const auto expected = derivedColumns(freshHub);
    ASSERT_EQ(expected.size(), upgradedRecordings.size());

    UpgradedHome upgraded;
    {
        AppServices hub(upgraded.folders);
        importAll(hub);
        QThreadPool::globalInstance()->waitForDone();
        makeItOld(hub);
    }
    AppServices hub(upgraded.folders);
    const auto edited = userColumns(hub);
    EXPECT_NE(derivedColumns(hub), expected) << "the previous version's figures, before the re-reading";
    const fs::path again = fs::path(CORVEL_REALDATA_DIR) / upgradedRecordings.front();

    test::JobTrace trace(hub.libraryJobs().reprocessing());
    test::await(hub.libraryJobs().rereadAfterUpgrade());
    EXPECT_EQ(derivedColumns(hub), expected);
    EXPECT_EQ(userColumns(hub), edited) << "titles, notes, tags, types and files stay the user's";
    EXPECT_TRUE(hub.importer().proposeImport(again).duplicateOfActivityId) << "the same recording, stored once";
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_EQ(trace.lines.front(), QStringLiteral("Mise à jour : relecture des fichiers 1/6…"));
    EXPECT_EQ(hub.lastMaintenanceSummary(),
              QStringLiteral("6 activité(s) relue(s) depuis leurs fichiers pour la mise à jour de la bibliothèque"));
    EXPECT_EQ(pendingCount(hub), 0U);
}

// A run stopped midway leaves the activities not yet read marked (each is
// crossed off once read): the next start reads those, and those alone; once
// all are read, a start reads nothing and shows nothing.
TEST(UpgradeReread, AStoppedRunGoesOnWithTheActivitiesLeftAndAFinishedOneNeverRunsAgain)
{
    for (const std::string& name : upgradedRecordings)
        if (!fs::exists(fs::path(CORVEL_REALDATA_DIR) / name))
            GTEST_SKIP() << "real-world files missing";
    UpgradedHome upgraded;
    {
        AppServices hub(upgraded.folders);
        importAll(hub);
        QThreadPool::globalInstance()->waitForDone();
        makeItOld(hub);
    }
    std::string leftId;
    {
        AppServices hub(upgraded.folders);
        ASSERT_EQ(StoreSchema::currentVersion(), hub.persistence().read([](StoreConnection& c) {
            return StoreSchema::storedVersion(c);
        }));
        ASSERT_EQ(pendingCount(hub), upgradedRecordings.size()) << "the upgrade marks every activity with a file";
        // As a run killed after all but the last: those read are crossed off.
        hub.persistence().write([&](StoreConnection& c) {
            auto last = c.prepare("SELECT activityId FROM PendingReread ORDER BY activityId DESC LIMIT 1");
            last.step();
            leftId = last.text(0).value_or("");
            c.prepare("DELETE FROM PendingReread WHERE activityId <> ?1").bind(1, leftId).run();
        });
    }
    const auto untouched = [&](AppServices& hub) {
        return hub.persistence().read([&](StoreConnection& c) {
            std::map<std::string, std::string> out;
            auto rows = c.prepare("SELECT id, json_array(quote(updatedAt), quote(elevationGain)) FROM Activity "
                                  "WHERE id <> ?1");
            rows.bind(1, leftId);
            while (rows.step())
                out[rows.text(0).value_or("")] = rows.text(1).value_or("");
            return out;
        });
    };
    const auto stampOfLeft = [&](AppServices& hub) {
        return hub.persistence().read([&](StoreConnection& c) {
            auto row = c.prepare("SELECT figureStamp FROM Activity WHERE id = ?1");
            row.bind(1, leftId);
            return row.step() ? row.text(0) : std::nullopt;
        });
    };
    {
        AppServices hub(upgraded.folders);
        const auto before = untouched(hub);
        test::await(hub.libraryJobs().rereadAfterUpgrade());
        EXPECT_EQ(hub.lastMaintenanceSummary(),
                  QStringLiteral("1 activité(s) relue(s) depuis leurs fichiers pour la mise à jour de la bibliothèque"));
        EXPECT_EQ(untouched(hub), before) << "those read before the stop are not read again";
        EXPECT_NE(stampOfLeft(hub), "pauses 300 s, earlier") << "the one left is read";
        EXPECT_EQ(pendingCount(hub), 0U);
    }
    AppServices hub(upgraded.folders);
    test::JobTrace trace(hub.libraryJobs().reprocessing());
    test::await(hub.libraryJobs().rereadAfterUpgrade());
    EXPECT_TRUE(trace.flags.empty()) << "nothing left to read: no progress shown";
    EXPECT_TRUE(hub.lastMaintenanceSummary().isNull());
}

// Altitudes added under an older version to recordings whose devices counted
// themselves: the row keeps the count but its climb, the activity points at a
// GPX rendition beside the original FIT. Whether the older store kept that
// count (a version with the column) or had none to keep (before it), the
// upgrade's re-reading of the rendition leaves the device's figures standing.
TEST(UpgradeReread, AltitudesAddedUnderAnOlderVersionKeepTheDevicesCountThroughTheUpgrade)
{
    const std::vector<std::string> edgeRecordings{"python-fitparse/2013-02-06-12-11-14.fit",
                                              "python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit"};
    for (const std::string& name : edgeRecordings)
        if (!fs::exists(fs::path(CORVEL_REALDATA_DIR) / name))
            GTEST_SKIP() << "real-world files missing";
    for (const char* older : {"DROP TABLE PendingReread; PRAGMA user_version = 7;",
                              "ALTER TABLE Activity DROP COLUMN deviceTotals; ALTER TABLE TrashedActivity DROP COLUMN "
                              "deviceTotals; DROP TABLE PendingReread; PRAGMA user_version = 6;"}) {
        SCOPED_TRACE(older);
        UpgradedHome upgraded;
        struct Edited {
            Uuid id;
            DeviceTotals count;
            ActivitySummary figures;
            std::string original;
        };
        std::vector<Edited> edited;
        {
            AppServices hub(upgraded.folders);
            for (const std::string& name : edgeRecordings) {
                const ImportProposal proposal = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / name);
                const Uuid id = hub.importer().commitImport(proposal, ActivityType::cyclingRoad, name);
                const DeviceTotals count = DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(id));
                const std::string original = hub.repository().fetchSummary(id)->sourceFileName;
                ASSERT_TRUE(count.distance && count.ascent) << name;
                TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
                for (TrackPoint& p : track.points)
                    p.altitude = p.altitude.value_or(0) + 20;
                hub.repository().updateTrackAltitudes(
                    id, TrackPointCodec::encode(track.points, track.partStarts),
                    ActivityStatsCalculator::compute(track.points, track.partStarts,
                                                     {PauseRule{}, ActivityType::cyclingRoad}, count.withoutClimb()));
                test::await(hub.libraryJobs().keepStoredFileInStep(id, track));
                ASSERT_EQ(hub.repository().fetchSourceRecomputeEntry(id)->format, SourceFileFormat::gpx);
                edited.push_back({id, count.withoutClimb(), *hub.repository().fetchSummary(id), original});
            }
            QThreadPool::globalInstance()->waitForDone();
            hub.persistence().write([&](StoreConnection& c) { c.execute(older); });
        }
        AppServices hub(upgraded.folders);
        // The start's tidying of the synced folder first: the originals stay.
        QThreadPool::globalInstance()->waitForDone();
        test::await(hub.libraryJobs().rereadAfterUpgrade());
        EXPECT_EQ(pendingCount(hub), 0U);
        for (const Edited& e : edited) {
            EXPECT_TRUE(fs::exists(hub.storage().fileURL(e.original))) << e.original;
            EXPECT_EQ(DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(e.id)), e.count);
            const ActivitySummary now = *hub.repository().fetchSummary(e.id);
            EXPECT_EQ(now.distance, e.figures.distance);
            EXPECT_EQ(now.duration, e.figures.duration);
            EXPECT_EQ(now.movingDuration, e.figures.movingDuration);
            EXPECT_EQ(now.elevationGain, e.figures.elevationGain);
            EXPECT_EQ(now.maxSpeed, e.figures.maxSpeed);
        }
    }
}

} // namespace
} // namespace corvel
