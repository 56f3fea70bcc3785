// What happens to a stored file after its import, over a real hub, store and
// synced folder: compressed files imported on their own are repaired,
// re-processed and rebuilt; a store an earlier version left with gzip bytes
// under plain names reads again; rebuilds run twice over routes, copies and
// deleted activities give the same library.
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Services/TrackEdits.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Platform/Digest.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFileBytes(const fs::path& file, std::span<const std::uint8_t> bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// The library as its files say it: each activity's stored file, once per activity.
std::multiset<std::string> libraryFiles(AppServices& hub)
{
    std::multiset<std::string> out;
    for (const auto& s : hub.repository().fetchSummaries())
        out.insert(s.sourceFileName);
    return out;
}

/// The store lost its records; the synced folder keeps every file.
void loseRecords(AppServices& hub) { test::execute(hub, "DELETE FROM Activity"); }

QString rebuild(AppServices& hub)
{
    test::await(hub.libraryJobs().reconstructLibrary());
    return hub.lastMaintenanceSummary();
}

const fs::path rereadData(CORVEL_REALDATA_DIR);

struct StoredFileReread : testing::Test {
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(StoredFileReread, CompressedFilesImportedOnTheirOwnReadAgainInEveryJob)
{
    const auto gpx = bytesOf(test::writeGpx(files / "lac.gpx", 3, "Lac"));
    writeFileBytes(files / "lac.gpx.gz", test::makeGzip(gpx));
    const std::vector<fs::path> offered{rereadData / "strava-export-2024/activities/12352754193.fit.gz",
                                        rereadData / "strava-export-2024/activities/14175700249.fit.gz",
                                        files / "lac.gpx.gz"};
    test::await(hub.imports().prepareImport(offered));
    ASSERT_EQ(hub.pendingImports().size(), 3u) << hub.importError().toStdString();
    test::await(hub.imports().confirmAllPendingImports(ActivityType::cyclingRoad));
    const auto imported = hub.repository().fetchSummaries();
    ASSERT_EQ(imported.size(), 3u) << hub.importError().toStdString();
    std::set<std::string> extensions;
    for (const auto& s : imported) {
        const fs::path stored = hub.storage().fileURL(s.sourceFileName);
        extensions.insert(stored.extension().string());
        EXPECT_FALSE(Gzip::hasGzipMagic(bytesOf(stored))) << s.sourceFileName << ": stored as what its name says";
    }
    EXPECT_EQ(extensions, (std::set<std::string>{".fit", ".gpx"}));

    for (const auto& s : imported) {
        const Track points = test::pointsOf(hub, s.id);
        EXPECT_TRUE(test::run(hub.trackEdits().repairSource(s.id))) << hub.importError().toStdString();
        EXPECT_EQ(test::pointsOf(hub, s.id), points) << s.title;
        EXPECT_DOUBLE_EQ(test::summaryOf(hub, s.id)->distance, s.distance) << s.title;
    }
    test::await(hub.libraryJobs().reprocessAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("3 re-traitée(s)"));

    // The same files offered again are the library's own, compressed or not.
    test::await(hub.imports().prepareImport(offered));
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_TRUE(hub.importError().contains(QStringLiteral("Déjà dans la bibliothèque"))) << hub.importError().toStdString();

    const auto before = libraryFiles(hub);
    loseRecords(hub);
    EXPECT_EQ(rebuild(hub), QStringLiteral("3 activité(s) reconstruite(s)"));
    EXPECT_EQ(libraryFiles(hub), before);
    EXPECT_EQ(rebuild(hub), QStringLiteral("0 activité(s) reconstruite(s) · 3 doublon(s) ignoré(s)"));
    EXPECT_EQ(libraryFiles(hub), before);
}

// An earlier version stored a ".fit.gz" imported on its own under a ".fit"
// name, bytes still compressed, with their digest: "Réparer", "Re-traiter les
// fichiers" and "Reconstruire depuis les fichiers" read it again and give the
// figures of the recording, and the export's file is known as the same.
TEST_F(StoredFileReread, AStoreHoldingGzipBytesUnderAPlainNameReadsAgain)
{
    const fs::path exported = rereadData / "strava-export-2024/activities/13285442872.fit.gz";
    const auto packed = bytesOf(exported);
    const fs::path plain = files / "13285442872.fit";
    writeFileBytes(plain, Gzip::decompress(packed));
    const Uuid id = test::importFile(hub, plain, ActivityType::cyclingRoad, "Sortie");
    const auto fresh = *test::summaryOf(hub, id);
    const Track freshPoints = test::pointsOf(hub, id);
    ASSERT_GT(freshPoints.size(), 100u);
    // As the earlier version left it.
    writeFileBytes(hub.storage().fileURL(fresh.sourceFileName), packed);
    hub.repository().recordSourceFileDigest(id, fresh.sourceFileName, Digest::toHex(Digest::sha256(packed)));
    test::execute(hub, "UPDATE Activity SET distance = 1, trackData = NULL WHERE id = '" + id.toString() + "'");

    EXPECT_TRUE(test::run(hub.trackEdits().repairSource(id))) << hub.importError().toStdString();
    EXPECT_EQ(test::pointsOf(hub, id), freshPoints);
    EXPECT_DOUBLE_EQ(test::summaryOf(hub, id)->distance, fresh.distance);
    test::await(hub.libraryJobs().reprocessAll());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("1 re-traitée(s)"));
    EXPECT_DOUBLE_EQ(test::summaryOf(hub, id)->distance, fresh.distance);

    test::await(hub.imports().prepareImport({exported}));
    EXPECT_TRUE(hub.pendingImports().empty()) << "the export's file is the one stored";

    loseRecords(hub);
    EXPECT_EQ(rebuild(hub), QStringLiteral("1 activité(s) reconstruite(s)"));
    const auto rebuilt = hub.repository().fetchSummaries();
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].sourceFileName, fresh.sourceFileName);
    EXPECT_DOUBLE_EQ(rebuilt[0].distance, fresh.distance);
    EXPECT_EQ(test::pointsOf(hub, rebuilt[0].id), freshPoints);
    EXPECT_EQ(rebuild(hub), QStringLiteral("0 activité(s) reconstruite(s) · 1 doublon(s) ignoré(s)"));
}

// A route (no time: dated anew at each reading), a ride, a copy kept and a
// copy of that copy deleted by a run killed before the deletion was final
// (its file stays), and another ride deleted so while its copy stays. The
// first rebuild brings the deleted copy and the deleted original back, once;
// every later one changes nothing; and a store that lost every record gets
// each file back as one activity, whatever order the folder lists them in.
TEST(StoredFileRebuild, RunTwiceOverRoutesCopiesAndDeletedActivitiesGivesTheSameLibrary)
{
    test::TempDir home;
    test::TempDir files;
    const auto folders = AppServices::Folders::under(home.path());
    std::string deletedCopy;
    std::string deletedOriginal;
    {
        AppServices hub(folders);
        test::importFile(hub, test::writeTrack(files / "route.gpx", test::northward(30, false)), ActivityType::hiking,
                         "Route");
        const Uuid ride = test::importFile(hub, test::writeTrack(files / "lac.gpx", test::northward(30)),
                                           ActivityType::hiking, "Lac");
        const auto copyOf = [&](const Uuid& source) {
            const auto before = hub.repository().fetchSummaries();
            EXPECT_TRUE(test::run(hub.trackEdits().duplicateActivity(*test::summaryOf(hub, source))));
            for (const auto& s : hub.repository().fetchSummaries())
                if (std::none_of(before.begin(), before.end(), [&](const ActivitySummary& b) { return b.id == s.id; }))
                    return s.id;
            ADD_FAILURE() << "no copy";
            return source;
        };
        const Uuid copy = copyOf(ride);
        const Uuid copyOfCopy = copyOf(copy);
        deletedCopy = test::summaryOf(hub, copyOfCopy)->sourceFileName;
        // Another ride, whose copy stays while the original goes.
        const Uuid col = test::importFile(hub, test::writeTrack(files / "col.gpx", test::northward(40)),
                                          ActivityType::hiking, "Col");
        copyOf(col);
        deletedOriginal = test::summaryOf(hub, col)->sourceFileName;
        const std::vector<Uuid> deleted{copyOfCopy, col};
        ASSERT_EQ(waitOrThrow(hub.itemEdits().moveToTrash(deleted)).ids.size(), 2u);
        // Killed here.
    }
    AppServices hub(folders);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTrashedActivities().empty(); }, 10000));
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_EQ(hub.repository().fetchSummaries().size(), 4u);
    ASSERT_TRUE(fs::exists(hub.storage().fileURL(deletedCopy)));
    ASSERT_TRUE(fs::exists(hub.storage().fileURL(deletedOriginal)));

    EXPECT_EQ(rebuild(hub), QStringLiteral("2 activité(s) reconstruite(s) · 4 doublon(s) ignoré(s)"));
    const auto library = libraryFiles(hub);
    EXPECT_EQ(library.size(), 6u);
    EXPECT_EQ(library.count(deletedCopy), 1u) << "the deleted copy is back, once";
    EXPECT_EQ(library.count(deletedOriginal), 1u) << "the deleted original is back beside its copy";
    for (int press = 0; press < 2; ++press) {
        EXPECT_EQ(rebuild(hub), QStringLiteral("0 activité(s) reconstruite(s) · 6 doublon(s) ignoré(s)")) << press;
        EXPECT_EQ(libraryFiles(hub), library) << press;
    }

    loseRecords(hub);
    EXPECT_EQ(rebuild(hub), QStringLiteral("6 activité(s) reconstruite(s)"));
    EXPECT_EQ(libraryFiles(hub), library);
    EXPECT_EQ(rebuild(hub), QStringLiteral("0 activité(s) reconstruite(s) · 6 doublon(s) ignoré(s)"));
    EXPECT_EQ(libraryFiles(hub), library);
}

} // namespace
} // namespace corvel
