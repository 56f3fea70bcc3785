// Moving the stored files to where the default pattern places them, over a
// real hub, store and Drive folder.
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextFile.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Runs a whole hub over a temporary home and checks both sides of a move: the path the store holds
// and the file on disk. Activities come in through the importer, then a title or path is changed
// straight in the repository, which leaves the file where it was and so gives the planner
// something to do. Planning must come before applying, since the hub keeps the plan between the
// two and the application works from it.
struct Reorganization : testing::Test {
    /// An activity imported the usual way, its file at the pattern's path.
    Uuid import(int day, const std::string& title = "Sortie")
    {
        // The day ends up in the pattern's path (day 1 gives 2024-05-01), so activities sharing a
        // title still get different targets.
        const auto file = test::writeGpx(files / fmt::format("sortie-{}.gpx", day), day);
        return hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, title);
    }
    // Reads the store afresh, so it shows the path after a move where an earlier summary would
    // not. The id must exist, as the result is dereferenced unchecked.
    std::string pathOf(const Uuid& id) { return hub.repository().fetchSummary(id)->sourceFileName; }
    fs::path onDisk(const std::string& relative) { return hub.driveContainer()->documentsURL() / relative; }

    // Gives the number of moves planned, or nullopt when planning failed; 0 means that nothing
    // needs moving. The coroutine writes to a local by reference, which holds because the await
    // ends before the function returns.
    std::optional<int> plan()
    {
        std::optional<int> count;
        test::await([&]() -> QCoro::Task<> { count = co_await hub.libraryJobs().planReorganization(); }());
        return count;
    }

    // Declared before the hub so that the folder exists when the hub opens it and is removed only
    // after the hub is destroyed.
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(Reorganization, ATidyLibraryPlansNothingAndTheApplicationDoesNothing)
{
    import(1);
    const Uuid withoutFile = import(2);
    // An activity without a stored file has nothing to move: it must not be counted, nor be given
    // a path by the application.
    hub.repository().updateSourceFileName(withoutFile, "");
    EXPECT_EQ(plan(), 0);
    EXPECT_EQ(hub.pendingReorganizeCount(), 0);
    // An empty plan is still a plan, distinct from having none.
    ASSERT_TRUE(hub.plannedReorg());
    EXPECT_TRUE(hub.plannedReorg()->moves.empty());

    // With no moves, the application neither bumps the revision nor leaves a summary, not even one
    // saying 0 files.
    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().applyReorganization());
    EXPECT_EQ(hub.libraryRevision(), before);
    EXPECT_TRUE(hub.lastMaintenanceSummary().isNull());
    EXPECT_EQ(pathOf(withoutFile), "");
}

TEST_F(Reorganization, RetitledActivitiesMoveExceptAMissingFileAndATakenTarget)
{
    const Uuid a = import(1), b = import(2), c = import(3), d = import(4);
    for (const Uuid& id : {a, b, c, d})
        hub.repository().updateTitle(id, "Lac Blanc");
    // Kept before anything moves, to tell a file left in place from one that went.
    const std::string oldA = pathOf(a), oldB = pathOf(b), oldC = pathOf(c), oldD = pathOf(d);
    ASSERT_EQ(plan(), 4);
    EXPECT_EQ(hub.pendingReorganizeCount(), 4);
    EXPECT_EQ(hub.plannedReorg()->pattern, OrganizationPattern::defaultPattern());
    std::map<std::string, std::string> targets;
    // Keyed by activity, so the checks do not depend on the order of the moves.
    for (const auto& move : hub.plannedReorg()->moves)
        targets[move.activityId.toString()] = move.to;
    EXPECT_EQ(targets[a.toString()], "2024/05/2024-05-01_rando_lac-blanc.gpx");

    // Both obstacles are set after planning, so the plan still holds 4 moves and the application
    // has to notice them itself: b's file is gone, c's target is occupied.
    fs::remove(onDisk(oldB));
    std::ofstream(onDisk(targets[c.toString()])) << "déjà là";

    // Attached before the application starts, or the first progress line would be missed.
    test::JobTrace progress(hub.libraryJobs().reorganization());
    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().applyReorganization());

    // 4 planned less the 2 that cannot be done. Those are skipped without being reported as
    // failures, and their stored paths stay as they were.
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("2 fichier(s) réorganisé(s)."));
    EXPECT_EQ(pathOf(a), targets[a.toString()]);
    EXPECT_EQ(pathOf(d), targets[d.toString()]);
    EXPECT_TRUE(fs::exists(onDisk(pathOf(a))));
    EXPECT_FALSE(fs::exists(onDisk(oldA)));
    EXPECT_EQ(pathOf(b), oldB);
    EXPECT_EQ(pathOf(c), oldC);
    EXPECT_TRUE(fs::exists(onDisk(oldC)));
    // The file already at the target keeps its content: a move does not overwrite.
    std::ifstream taken(onDisk(targets[c.toString()]));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "déjà là");
    (void)oldD;
    // One bump for the whole run, not one for each file moved.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_EQ(progress.lines, (std::vector<QString>{QStringLiteral("Réorganisation des fichiers…"), QString()}));
    EXPECT_FALSE(hub.libraryJobs().reorganization().running());
    EXPECT_FALSE(hub.plannedReorg());
    EXPECT_EQ(hub.pendingReorganizeCount(), 0);
}

TEST_F(Reorganization, MovesDoneBeforeAFailureKeepTheirNewPaths)
{
    // Moves go newest first: the oldest activity's path, outside the folder, comes last.
    const Uuid outside = import(1), b = import(2), c = import(3);
    for (const Uuid& id : {outside, b, c})
        hub.repository().updateTitle(id, "Col");
    // The file really exists, so its move is not skipped as a missing file's would be: it is the
    // path leading out of the folder that makes the run fail.
    const fs::path escaped = home.path() / "data/Drive/dehors.gpx";
    test::writeGpx(escaped, 9);
    hub.repository().updateSourceFileName(outside, "../dehors.gpx");
    ASSERT_EQ(plan(), 3);

    const qint64 before = hub.libraryRevision();
    test::await(hub.libraryJobs().applyReorganization());
    EXPECT_TRUE(hub.lastMaintenanceSummary().startsWith(QStringLiteral("Échec de la réorganisation : ")))
        << hub.lastMaintenanceSummary().toStdString();
    // Days 3 and 2 were moved before day 1 failed, and the failure does not undo them: store and
    // disk agree on the new paths.
    for (const auto& [id, day] : {std::pair{b, 2}, std::pair{c, 3}}) {
        EXPECT_EQ(pathOf(id), fmt::format("2024/05/2024-05-{:02d}_rando_col.gpx", day));
        EXPECT_TRUE(fs::exists(onDisk(pathOf(id))));
    }
    EXPECT_EQ(pathOf(outside), "../dehors.gpx");
    EXPECT_TRUE(fs::exists(escaped));
    // The revision still goes up after a failure, since two paths did change.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    // The plan is dropped after a failure too, so another attempt has to plan again.
    EXPECT_FALSE(hub.plannedReorg());
    EXPECT_FALSE(hub.libraryJobs().reorganization().running());
}

TEST_F(Reorganization, APathThatCannotBeRecordedHasItsFileMovedBack)
{
    const Uuid a = import(1), b = import(2);
    hub.repository().updateTitle(a, "Col");
    hub.repository().updateTitle(b, "Col");
    const std::string oldA = pathOf(a);
    // Refuses only a change of path on a's row: ABORT makes the update fail after the file has
    // moved, while b's row can still be updated.
    hub.persistence().write([&](StoreConnection& conn) {
        conn.execute("CREATE TRIGGER refuse_path BEFORE UPDATE OF sourceFileName ON Activity WHEN OLD.id = '"
                     + a.toString() + "' BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    });
    ASSERT_EQ(plan(), 2);
    testing::internal::CaptureStderr();
    test::await(hub.libraryJobs().applyReorganization());
    const std::string log = testing::internal::GetCapturedStderr();
    // Counted as one failure beside the one success, where the path outside the folder replaced
    // the whole summary with an error.
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("1 fichier(s) réorganisé(s). 1 échec(s)."));
    EXPECT_EQ(pathOf(a), oldA);
    EXPECT_TRUE(fs::exists(onDisk(oldA)));
    EXPECT_NE(log.find("Corvel: updateSourceFileName failed for " + a.toString() + ": "), std::string::npos) << log;
    EXPECT_EQ(pathOf(b), "2024/05/2024-05-02_rando_col.gpx");
}

TEST_F(Reorganization, ALibraryThatCannotBeListedIsAFailedPlanNotATidyOne)
{
    import(1);
    // Takes away a column the listing reads, so that the query itself fails.
    hub.persistence().write([](StoreConnection& c) { c.execute("ALTER TABLE Activity RENAME COLUMN title TO gone"); });
    // The returned value is what tells the failure apart: the pending count is 0 and the plan
    // empty, just as for a tidy library.
    EXPECT_EQ(plan(), std::nullopt);
    EXPECT_EQ(hub.pendingReorganizeCount(), 0);
    ASSERT_TRUE(hub.plannedReorg());
    EXPECT_TRUE(hub.plannedReorg()->moves.empty());
    test::await(hub.libraryJobs().applyReorganization());
    EXPECT_TRUE(hub.lastMaintenanceSummary().isNull());
}

// An edited recording's activity names a GPX rendition beside the device's
// FIT. However the rendition moves (a reorganisation, or by hand and found
// again by its digest), the original goes with it under the same new name, so
// that the next start's sweep of copies no activity names leaves it and
// « Re-traiter » still reads the device's figures, from it when the store lost them.
TEST(ReorganizationOfAnEdit, TheOriginalFollowsItsRenditionPastARestart)
{
    const fs::path recording =
        fs::path(CORVEL_REALDATA_DIR) / "goldencheetah" / "Karoo-Botley_BW_Swanmore_Wickham-2025-05-09-1238.fit";
    if (!fs::exists(recording))
        GTEST_SKIP() << "real-world file missing";
    const auto bytesOf = [](const fs::path& file) { return test::readText(file); };
    struct Case {
        const char* name;
        bool reversed;
        bool byHand;
    };
    // The two flags choose the edit (reversal or new altitudes) and the way the rendition moves
    // (reorganisation or by hand).
    for (const Case& c : {Case{"new altitudes, reorganised", false, false}, Case{"reversed, reorganised", true, false},
                          Case{"new altitudes, moved by hand", false, true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        const auto folders = AppServices::Folders::under(home.path());
        // Declared outside the inner block because they must outlive the first hub, to be compared
        // with what the second one finds.
        Uuid id;
        std::string recorded, moved;
        DeviceTotals count;
        ActivitySummary figures;
        {
            AppServices hub(folders);
            // Places the file at 2025/boucle.fit, which is not where the default pattern would put
            // it, so the later plan has one move to make.
            hub.storage().updatePattern(OrganizationPattern("{year}/{title}.{ext}"));
            id = test::importFile(hub, recording, ActivityType::cyclingRoad, "Boucle");
            const std::string original = test::summaryOf(hub, id)->sourceFileName;
            ASSERT_EQ(original, "2025/boucle.fit");
            recorded = bytesOf(hub.storage().fileURL(original));
            if (c.reversed) {
                ASSERT_TRUE(test::run(hub.trackEdits().reverseRoute(id)));
            } else {
                TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
                // A point without altitude counts as 0 and becomes 20. Places and times are
                // untouched, so the device's distance still holds, but its climb is left out
                // below.
                for (TrackPoint& p : track.points)
                    p.altitude = p.altitude.value_or(0) + 20;
                const DeviceTotals device = DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(id));
                hub.repository().updateTrackAltitudes(
                    id, TrackPointCodec::encode(track.points, track.partStarts),
                    ActivityStatsCalculator::compute(track.points, track.partStarts,
                                                     {PauseRule{}, ActivityType::cyclingRoad}, device.withoutClimb()));
                // Comes after the store has the new altitudes; from here on the activity names the
                // GPX rendition instead of the FIT.
                test::run(hub.libraryJobs().keepStoredFileInStep(id, track));
            }
            const std::string rendition = test::summaryOf(hub, id)->sourceFileName;
            ASSERT_EQ(rendition, "2025/boucle.gpx");
            count = DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(id));
            figures = *test::summaryOf(hub, id);
            // A reversed track is no longer what the device counted.
            ASSERT_EQ(count.distance.has_value(), !c.reversed);

            if (c.byHand) {
                fs::create_directories(hub.storage().fileURL("ailleurs"));
                // Both folder and name change, so the old path gives no hint of where the file
                // went.
                fs::rename(hub.storage().fileURL(rendition), hub.storage().fileURL("ailleurs/boucle-bis.gpx"));
                test::run(hub.libraryJobs().reprocessAll());
            } else {
                std::optional<int> planned;
                test::await([&]() -> QCoro::Task<> { planned = co_await hub.libraryJobs().planReorganization(); }());
                // One move for two files: the original travels with its rendition and is not
                // counted apart.
                ASSERT_EQ(planned, 1);
                test::await(hub.libraryJobs().applyReorganization());
                EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("1 fichier(s) réorganisé(s)."));
            }
            moved = test::summaryOf(hub, id)->sourceFileName;
            ASSERT_NE(moved, rendition);
            EXPECT_FALSE(fs::exists(hub.storage().fileURL(original)));
            // Lets background work finish before the hub goes and another opens the same folders.
            QThreadPool::globalInstance()->waitForDone();
        }
        AppServices hub(folders);
        QThreadPool::globalInstance()->waitForDone(); // the start's sweep of unnamed copies
        // Same folder and name with the other extension: ailleurs/boucle-bis.gpx has its original
        // at ailleurs/boucle-bis.fit.
        const std::string beside = fs::path(moved).replace_extension(".fit").generic_string();
        ASSERT_TRUE(fs::exists(hub.storage().fileURL(beside))) << "the device's recording was lost";
        EXPECT_EQ(bytesOf(hub.storage().fileURL(beside)), recorded);
        // The activity names only the GPX, yet the original must count as owned, or the sweep
        // would take it for an unnamed copy.
        EXPECT_TRUE(hub.repository().ownsFile(beside));

        test::run(hub.libraryJobs().reprocessAll());
        EXPECT_EQ(hub.lastMaintenanceSummary(), "1 re-traitée(s)");
        EXPECT_EQ(DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(id)), count);
        const auto sameFigures = [&] {
            const ActivitySummary now = *test::summaryOf(hub, id);
            EXPECT_EQ(now.distance, figures.distance);
            EXPECT_EQ(now.duration, figures.duration);
            EXPECT_EQ(now.movingDuration, figures.movingDuration);
            EXPECT_EQ(now.elevationGain, figures.elevationGain);
            EXPECT_EQ(now.maxSpeed, figures.maxSpeed);
        };
        sameFigures();
        if (c.reversed)
            continue; // a reversed rendition is no longer the same places and times
        // With the stored count wiped, the equal count below can only come from reading the FIT
        // again.
        hub.persistence().write([](StoreConnection& conn) { conn.execute("UPDATE Activity SET deviceTotals = NULL"); });
        test::run(hub.libraryJobs().reprocessAll());
        EXPECT_EQ(DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(id)), count) << "read from the original";
        sameFigures();
    }
}

} // namespace
} // namespace corvel
