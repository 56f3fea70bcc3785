// The copy of a raid with its members, over a real hub, store and Drive
// folder; the temporary GPX files go to a temporary folder of the test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <QtGlobal>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Raid/RaidGpxExport.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// The fixture builds its members before the constructor's body runs, so the three temporary
// folders, the hub and the raid exist before TMPDIR is pointed at tmp. From then on, whatever the
// copy writes to the temporary folder lands in tmp and can be checked for leftovers. Each test
// adds members to the published raid, awaits duplicateRaid, then reads the result back through the
// repository, because the call itself answers only with a bool.
struct RaidCopy : testing::Test {
    RaidCopy()
    {
        if (const char* previous = std::getenv("TMPDIR"))
            previousTmp = previous;
        // Set through Qt, whose threads read the environment under the same lock.
        qputenv("TMPDIR", QByteArray(tmp.path().c_str()));
    }
    // The body runs before the members are destroyed, so the environment is restored while the hub
    // still exists. A TMPDIR that was set but empty counts as unset here, since previousTmp is
    // empty in both cases.
    ~RaidCopy() override
    {
        if (previousTmp.empty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", QByteArray(previousTmp.c_str()));
    }

    // The day goes into the file name as well as into the track, so two members of one test need
    // different days or the second GPX file would take the path of the first.
    ActivitySummary member(int day, const std::string& title, ActivityType type, bool isCourse = false, int points = 5)
    {
        const auto file = test::writeGpx(files / fmt::format("m-{}.gpx", day), day, std::nullopt, points);
        const Uuid id =
            hub.importer().commitImport(hub.importer().proposeImport(file), type, title, isCourse);
        // The import does not know the raid, so the entry is attached afterwards and only then
        // fetched. The returned summary carries the raid's id, but it is a snapshot: later changes
        // to the store do not reach it.
        hub.repository().updateRaidId({id}, raid.id);
        return *hub.repository().fetchSummary(id);
    }

    // Every field the copy test compares gets a value that differs from an empty one, so a field
    // the copy forgets shows up as a difference.
    Raid makeRaid(const std::string& name, bool published = false)
    {
        Raid r;
        r.id = Uuid::random();
        r.name = name;
        r.subtitle = "Sept jours";
        r.place = "Chamonix";
        r.notes = "Notes";
        r.startDate = dateFromSeconds(1'717'200'000);
        r.endDate = dateFromSeconds(1'717'800'000);
        r.coverImageData = std::vector<std::uint8_t>{1, 2, 3};
        r.participants = {{Uuid::random(), "Anne", std::nullopt}, {Uuid::random(), "Paul", std::vector<std::uint8_t>{9}}};
        // Well in the past, so that the copy's own creation date can be told from one taken over
        // from the original.
        r.createdAt = dateFromSeconds(1'600'000'000);
        r.updatedAt = r.createdAt;
        r.isPublished = published;
        hub.repository().createRaid(r);
        return r;
    }

    // Finds a raid by its name because the copy's identifier is not handed back by duplicateRaid.
    // The first match wins, and no match gives nullopt.
    std::optional<Raid> raidNamed(const std::string& name)
    {
        for (auto& r : hub.repository().fetchRaids())
            if (r.name == name)
                return r;
        return std::nullopt;
    }

    // Keeps the order in which the store returns the summaries. A test that pairs copies with
    // originals has to sort them first.
    std::vector<ActivitySummary> membersOf(const Uuid& raidId)
    {
        std::vector<ActivitySummary> out;
        for (auto& s : hub.repository().fetchSummaries())
            if (s.raidId == raidId)
                out.push_back(s);
        return out;
    }

    bool temporaryFolderEmpty() { return fs::is_empty(tmp.path()); }

    std::string previousTmp;
    // Becomes the process's temporary folder once the constructor has run, and is expected to be
    // empty again after each copy, successful or not.
    test::TempDir tmp;
    test::TempDir home;
    test::TempDir files;
    // Declared after home, whose path it needs, and before raid, whose initializer already writes
    // through the hub. Destruction runs the other way round, so the hub goes before its folder
    // does.
    AppServices hub{AppServices::Folders::under(home.path())};
    Raid raid = makeRaid("Tour du Mont Blanc", true);
};

TEST_F(RaidCopy, CopiesTheRaidUnpublishedWithItsMembersAndTheirRouteFlag)
{
    const std::vector<ActivitySummary> members{member(1, "Étape 1", ActivityType::hiking),
                                               member(2, "Étape 2", ActivityType::cyclingRoad, true)};
    // Taken after the members are imported, so that the difference measured below belongs to the
    // copy alone.
    const qint64 before = hub.libraryRevision();
    bool ok = false;
    // The coroutine reaches ok, members and the fixture through the closure, which is a temporary
    // of this statement. It has to be finished before the statement ends, which is why it is
    // awaited here and not kept for later.
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, members); }());
    ASSERT_TRUE(ok) << hub.importError().toStdString();

    const auto copy = raidNamed("Tour du Mont Blanc (copie)");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->id, raid.id);
    EXPECT_FALSE(copy->isPublished);
    EXPECT_EQ(copy->participants, raid.participants);
    EXPECT_EQ(copy->subtitle, raid.subtitle);
    EXPECT_EQ(copy->place, raid.place);
    EXPECT_EQ(copy->notes, raid.notes);
    EXPECT_EQ(copy->startDate, raid.startDate);
    EXPECT_EQ(copy->endDate, raid.endDate);
    EXPECT_EQ(copy->coverImageData, raid.coverImageData);
    EXPECT_GT(copy->createdAt, raid.createdAt);

    auto copies = membersOf(copy->id);
    ASSERT_EQ(copies.size(), 2U);
    // The repository's order is not relied upon. The originals were made for days 1 and 2, so
    // sorting the copies by start makes index i mean the same stage on both sides.
    std::sort(copies.begin(), copies.end(), [](auto& a, auto& b) { return a.startDate < b.startDate; });
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copies[i].id, members[i].id);
        EXPECT_EQ(copies[i].title, members[i].title);
        EXPECT_EQ(copies[i].activityType, members[i].activityType);
        EXPECT_EQ(copies[i].isCourse, members[i].isCourse);
        EXPECT_NE(copies[i].sourceFileName, members[i].sourceFileName); // a stored file of its own
        // Compares the stored bytes, not decoded points, so the copy has to encode to exactly the
        // same track.
        EXPECT_EQ(hub.repository().fetchTrackData(copies[i].id), hub.repository().fetchTrackData(members[i].id));
    }
    EXPECT_EQ(membersOf(raid.id).size(), 2U); // the originals stay in their raid
    // One step for the whole operation, not one for the raid and one for each of its two members.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_TRUE(temporaryFolderEmpty());

    // Copying the copy appends a second mark.
    const std::vector<ActivitySummary> none;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(*copy, none); }());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(raidNamed("Tour du Mont Blanc (copie) (copie)"));
}

TEST_F(RaidCopy, AStageInPartsIsCopiedAndExportedWithItsPartsAndItsLength)
{
    // A walk in three parts: 14.9 km walked, the steps between them not.
    const fs::path walk = fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx";
    const Uuid id = hub.importer().commitImport(hub.importer().proposeImport(walk), ActivityType::hiking, "Korita");
    hub.repository().updateRaidId({id}, raid.id);
    const ActivitySummary stage = *hub.repository().fetchSummary(id);
    // partStarts holds the index at which each part after the first begins, so the three parts of
    // this walk give two entries.
    const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    ASSERT_EQ(track.partStarts.size(), 2U);
    EXPECT_NEAR(stage.distance, 14'900, 100);

    bool ok = false;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, {stage}); }());
    ASSERT_TRUE(ok) << hub.importError().toStdString();
    const auto copy = raidNamed("Tour du Mont Blanc (copie)");
    ASSERT_TRUE(copy);
    const auto copies = membersOf(copy->id);
    ASSERT_EQ(copies.size(), 1U);
    // Had the copy joined the parts into one line, the steps between them would be added to the
    // distance and the difference would exceed one metre.
    EXPECT_NEAR(copies[0].distance, stage.distance, 1);
    EXPECT_EQ(TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(copies[0].id)).partStarts,
              track.partStarts);

    const test::TempDir out;
    const RaidGpxExportResult exported = writeRaidGPXFiles(hub.repository(), out.path(), raid.name, {stage});
    ASSERT_EQ(exported.written.size(), 1U);
    // The exported file is parsed again, so the parts have to survive the GPX text itself and not
    // just the store.
    const ParsedTrack reread = GPXParser::parseFile(exported.written[0]);
    EXPECT_EQ(reread.points.size(), track.points.size());
    EXPECT_EQ(reread.partStarts, track.partStarts);
    EXPECT_NEAR(ActivityStatsCalculator::compute(reread.points, reread.partStarts, {}).distance, stage.distance, 1);
}

TEST_F(RaidCopy, MembersWithoutAUsableTrackAreLeftOutSilently)
{
    // The one member with an intact track. It shows that the skipped ones do not stop the others
    // from being copied.
    const ActivitySummary kept = member(1, "Gardée", ActivityType::hiking);
    const ActivitySummary single = member(2, "Un point", ActivityType::hiking);
    const ActivitySummary empty = member(3, "Sans trace", ActivityType::hiking);
    const ActivitySummary garbled = member(4, "Illisible", ActivityType::hiking);
    // A valid track of a single point: it decodes, yet gives no line to copy, unlike the missing
    // and the undecodable tracks below.
    const Track onePoint{TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(single.id)).front()};
    // Written as plain SQL because both states bypass the encoder: no track at all, and bytes that
    // do not decode. The summaries were fetched earlier and do not show the change, so the copy
    // can only find out when it reads the tracks.
    hub.persistence().write([&](StoreConnection& c) {
        c.execute("UPDATE Activity SET trackData = NULL WHERE id = '" + empty.id.toString() + "'");
        c.execute("UPDATE Activity SET trackData = X'00FF00FF' WHERE id = '" + garbled.id.toString() + "'");
    });
    hub.repository().updateTrack(single.id, TrackPointCodec::encode(onePoint), ActivityStats{});

    const std::vector<ActivitySummary> members{kept, single, empty, garbled};
    bool ok = false;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, members); }());
    EXPECT_TRUE(ok);
    // Leaving a member out is not reported as an error, in contrast to a read that fails in the
    // store.
    EXPECT_TRUE(hub.importError().isNull());
    const auto copy = raidNamed("Tour du Mont Blanc (copie)");
    ASSERT_TRUE(copy);
    const auto copies = membersOf(copy->id);
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(copies[0].title, "Gardée");
}

TEST_F(RaidCopy, ARaidWithoutMembersGivesAnEmptyCopy)
{
    const qint64 before = hub.libraryRevision();
    const std::vector<ActivitySummary> none;
    bool ok = false;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, none); }());
    EXPECT_TRUE(ok);
    const auto copy = raidNamed("Tour du Mont Blanc (copie)");
    ASSERT_TRUE(copy);
    EXPECT_TRUE(membersOf(copy->id).empty());
    // The new raid alone is a change to the library, so the revision moves even though no activity
    // was copied.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
}

TEST_F(RaidCopy, CopiesMadeBeforeAFailureAreAttachedToTheNewRaid)
{
    const std::vector<ActivitySummary> members{member(1, "Étape A", ActivityType::hiking),
                                               member(2, "Étape B", ActivityType::hiking),
                                               member(3, "Étape C", ActivityType::hiking)};
    // The store refuses the copy of the second member.
    hub.persistence().write([](StoreConnection& c) {
        // Installed after the three originals are in the store, since it would refuse the original
        // of the same title too. RAISE(ABORT) makes the insert fail as a store error in the middle
        // of the copy.
        c.execute("CREATE TRIGGER refuse_b BEFORE INSERT ON Activity WHEN NEW.title = 'Étape B' "
                  "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    });
    const qint64 before = hub.libraryRevision();
    // Starts as true, so the false expected below must come from the call.
    bool ok = true;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, members); }());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(hub.importError().startsWith(QStringLiteral("Échec de la duplication du raid : ")))
        << hub.importError().toStdString();
    const auto copy = raidNamed("Tour du Mont Blanc (copie)");
    ASSERT_TRUE(copy);
    const auto copies = membersOf(copy->id);
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(copies[0].title, "Étape A");
    // The three originals plus the copy of the first member: the work stops at the failing member
    // and does not go on to the third.
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 4U); // nothing of C was made
    // The raid and the first copy were written before the failure, so the library did change and
    // its revision says so.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST_F(RaidCopy, ATrackThatCannotBeFetchedIsAFailureNotASkip)
{
    // The member is made first, because the import needs the column that is renamed next.
    const std::vector<ActivitySummary> members{member(1, "Étape A", ActivityType::hiking)};
    // Every read of a track fails in the store itself.
    hub.persistence().write([](StoreConnection& c) { c.execute("ALTER TABLE Activity RENAME COLUMN trackData TO gone"); });
    bool ok = true;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, members); }());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(hub.importError().startsWith(QStringLiteral("Échec de la duplication du raid : ")))
        << hub.importError().toStdString();
    // The raid is inserted before any track is read, so it stays in the store although its only
    // member could not be copied.
    EXPECT_TRUE(raidNamed("Tour du Mont Blanc (copie)"));
}

TEST_F(RaidCopy, AFailedRaidInsertWritesNothing)
{
    const ActivitySummary a = member(1, "Étape A", ActivityType::hiking);
    // The fixture's own raid was inserted during construction, before this trigger, so the only
    // insert it refuses is the copy's.
    hub.persistence().write([](StoreConnection& c) {
        c.execute("CREATE TRIGGER refuse_raid BEFORE INSERT ON Raid BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    });
    const qint64 before = hub.libraryRevision();
    const std::vector<ActivitySummary> members{a};
    bool ok = true;
    test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, members); }());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(hub.importError().startsWith(QStringLiteral("Échec de la duplication du raid : ")));
    EXPECT_EQ(hub.repository().fetchRaids().size(), 1U);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1U);
    // With the raid refused, no member is copied either, and the revision stays where it was.
    EXPECT_EQ(hub.libraryRevision(), before);
    EXPECT_TRUE(temporaryFolderEmpty());
}

TEST(PrivateTemporaryFolder, OnlyTheUserMayEnterItAndItGoesWithWhatItHolds)
{
    // Declared outside the inner block so the path can still be checked after the folder object is
    // gone.
    fs::path where;
    {
        PrivateTemporaryFolder folder;
        where = folder.path();
        struct stat info {};
        ASSERT_EQ(::stat(where.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries and leaves the permissions:
        // everything for the owner, nothing for group and others.
        EXPECT_EQ(info.st_mode & 0777, 0700U);
        // A file inside makes the removal deal with a folder that is not empty, which a plain
        // rmdir would refuse.
        test::writeGpx(where / "x.gpx", 1);
    }
    EXPECT_FALSE(fs::exists(where));
}

} // namespace
} // namespace corvel
