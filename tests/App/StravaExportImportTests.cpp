// Strava bulk export imports over a real hub: zip archives and folders,
// compressed members, activities already in the library, failures.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Corvel/Services/AppServices.h"
#include "tests/App/HubFixtures.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

test::Bytes readBytes(const std::filesystem::path& file)
{
    // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty vector,
    // not an error.
    std::ifstream in(file, std::ios::binary);
    return test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& file, const test::Bytes& bytes)
{
    // The folder must already exist. The temporary stream closes at the end of the statement, so
    // the file is complete when the function returns.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

class StravaExportImportTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(StravaExportImportTest, ZipWithCompressedMembersImportsOnceThenSkipsKnownActivities)
{
    const auto first = readBytes(test::writeGpx(files / "src" / "a.gpx", 1));
    const auto second = readBytes(test::writeGpx(files / "src" / "b.gpx", 2));
    const auto zip = files / "export_123.zip";
    // Three of the four members are tracks, hence "1/3" to "3/3" in the progress: the photo is
    // passed over without being counted as a failure. The cut-off 333.gpx is counted, and it
    // fails.
    writeBytes(zip, test::makeZip({{"activities/111.gpx.gz", test::makeGzip(first)},
                                   {"activities/222.gpx", second, true},
                                   {"activities/333.gpx", test::bytesOf("<gpx><trk>")},
                                   {"media/photo.jpg", test::bytesOf("jpeg")}}));
    // An error left from before must be cleared by an import that goes through, even one with a
    // failed member.
    hub.setImportError("ancienne");

    // Attached before the import starts so that it catches the first line. The null string that
    // ends the expected list is the progress being cleared.
    test::JobTrace progress(hub.imports().watchedFolderScan());
    test::await(hub.imports().importStravaArchive(zip, ActivityType::other));

    EXPECT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    EXPECT_EQ(progress.lines, (std::vector<QString>{"Lecture de l'export…", "Import 1/3…", "Import 2/3…", "Import 3/3…",
                                              QString()}));
    // No type in these files: both take the fallback type.
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "2 importée(s) · 2 classée(s) Autre · 1 échec(s) réel(s) : 333.gpx");
    // Counts announcements of new activities, not activities: two were added and it went up by
    // one.
    EXPECT_EQ(hub.importedCount(), 1);
    EXPECT_EQ(hub.libraryRevision(), 1);
    EXPECT_TRUE(hub.pendingImports().empty());
    // The id is taken from the member's name, with both extensions dropped from 111.gpx.gz.
    EXPECT_TRUE(hub.repository().findActivityByStravaId("111").has_value());
    EXPECT_TRUE(hub.repository().findActivityByStravaId("222").has_value());
    const auto summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 2u);
    for (const auto& s : summaries)
        EXPECT_EQ(s.activityType, ActivityType::other);
    // The failed member leaves no stored file behind.
    EXPECT_EQ(hub.storage().listFiles().size(), 2u);
    EXPECT_FALSE(hub.imports().watchedFolderScan().running());

    test::await(hub.imports().importStravaArchive(zip, ActivityType::other));
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), "0 importée(s) · 2 déjà présente(s) · 1 échec(s) réel(s) : 333.gpx");
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 2u);
    // The end of an import is announced even when it added nothing.
    EXPECT_EQ(hub.importedCount(), 2);
    EXPECT_EQ(hub.libraryRevision(), 2);
}

TEST_F(StravaExportImportTest, SummaryNamesTheFilesThatFailed)
{
    const auto good = readBytes(test::writeGpx(files / "src" / "a.gpx", 1));
    const std::filesystem::path realdata = CORVEL_REALDATA_DIR;
    const auto zip = files / "export.zip";
    // A watch's settings file among the activities: the import goes on past it.
    writeBytes(zip, test::makeZip({{"activities/111.gpx", good},
                                   {"activities/222.gpx", good, false, {}, std::uint16_t(8)}, // not deflated
                                   {"activities/333.fit", test::bytesOf("not a FIT file at all")},
                                   {"activities/444.fit", readBytes(realdata / "python-fitparse/Settings.fit")},
                                   {"activities/555.fit", readBytes(realdata / "gpsbabel/garmin-forerunner-10.fit")}}));
    test::await(hub.imports().importStravaArchive(zip, ActivityType::other));
    // A member that cannot be unpacked is listed with its path in the archive, one that cannot be
    // read as a track by its bare file name. Only one of the two imports took the fallback type,
    // because the FIT recording brings its own.
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(),
              "2 importée(s) · 1 classée(s) Autre · 3 échec(s) réel(s) : activities/222.gpx, 333.fit, 444.fit");
}

TEST_F(StravaExportImportTest, RealExportFolderTwice)
{
    const std::filesystem::path folder = std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024";
    test::await(hub.imports().importStravaArchive(folder, ActivityType::other));
    EXPECT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    const QString summary = hub.imports().watchedFolderScan().summary();
    const auto imported = hub.repository().fetchSummaries().size();
    ASSERT_GT(imported, 0u);
    EXPECT_TRUE(summary.startsWith(QStringLiteral("%1 importée(s)").arg(imported))) << summary.toStdString();
    EXPECT_TRUE(hub.repository().findActivityByStravaId("12352754193").has_value() ||
                hub.repository().findActivityByStravaId("14175700249").has_value());

    // Whatever failed the first time fails again; nothing new is created.
    const QString failurePiece = summary.contains(QStringLiteral(" échec(s) réel(s)"))
                                     ? summary.mid(summary.lastIndexOf(QStringLiteral(" · ")))
                                     : QString();
    test::await(hub.imports().importStravaArchive(folder, ActivityType::other));
    // The failure piece is cut from the last separator on and keeps it, so it can be appended
    // directly: "5 importée(s) · 1 échec(s) réel(s) : x.fit" leaves " · 1 échec(s) réel(s) :
    // x.fit". With no failure it is empty and adds nothing.
    const QString expected = QStringLiteral("0 importée(s) · %1 déjà présente(s)").arg(imported) + failurePiece;
    EXPECT_EQ(hub.imports().watchedFolderScan().summary(), expected);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), imported);
    EXPECT_EQ(hub.importedCount(), 2);
}

TEST_F(StravaExportImportTest, LibrarySignalsOncePerTwentyFiveImportsAndAtTheEnd)
{
    for (const int count : {24, 25}) {
        test::TempDir run;
        // Names run from 2400 to 2423, then from 2500 to 2524, so no Strava id of the second run
        // is already known from the first.
        for (int i = 0; i < count; ++i)
            test::writeGpx(run / "activities" / fmt::format("{}{:02d}.gpx", count, i), i + 1, "Sortie");
        // Both runs share one hub, so the counters are compared with their values at the start of
        // the run.
        const auto before = hub.importedCount();
        const auto revision = hub.libraryRevision();
        // Same days in both runs: move the second run's tracks by a month.
        if (count == 25)
            for (const auto& entry : std::filesystem::directory_iterator(run / "activities")) {
                std::stringstream text;
                text << std::ifstream(entry.path()).rdbuf();
                std::string body = text.str();
                // The replacement has the same length and no longer matches the pattern, so
                // searching again from the same position moves on and the loop ends.
                for (std::size_t at = body.find("2024-05-"); at != std::string::npos; at = body.find("2024-05-", at))
                    body.replace(at, 8, "2024-06-");
                std::ofstream(entry.path(), std::ios::trunc) << body;
            }
        test::await(hub.imports().importStravaArchive(run.path(), ActivityType::other));
        EXPECT_EQ(hub.imports().watchedFolderScan().summary(), QStringLiteral("%1 importée(s) · %1 classée(s) Autre").arg(count));
        // 24 imports give only the announcement at the end. 25 give one at the twenty-fifth and
        // another at the end, which is not skipped when the count falls exactly on the step.
        EXPECT_EQ(hub.importedCount() - before, count == 25 ? 2 : 1);
        EXPECT_EQ(hub.libraryRevision() - revision, count == 25 ? 2 : 1);
    }
}

TEST_F(StravaExportImportTest, UnreadableOrEmptyExportsChangeNothing)
{
    const auto notZip = files / "export.zip";
    writeBytes(notZip, test::bytesOf("ceci n'est pas une archive"));
    test::await(hub.imports().importStravaArchive(notZip, ActivityType::other));
    // Only the start is compared; what follows is the reason given by the reader.
    EXPECT_TRUE(hub.importError().startsWith("Échec de la lecture de l'export Strava : ")) << hub.importError().toStdString();
    EXPECT_TRUE(hub.imports().watchedFolderScan().summary().isNull());

    const auto empty = files / "vide";
    // The folder has the shape of an export but holds no track, which gives a message of its own
    // instead of a summary of zero imports.
    std::filesystem::create_directories(empty / "activities");
    std::ofstream(empty / "activities" / "notes.txt") << "rien";
    test::await(hub.imports().importStravaArchive(empty, ActivityType::other));
    EXPECT_EQ(hub.importError(), "Aucune trace GPX/FIT/TCX trouvée dans activities/.");
    EXPECT_TRUE(hub.imports().watchedFolderScan().summary().isNull());
    // Neither attempt got as far as importing, so nothing is announced, unlike a repeated import
    // that finds only known activities.
    EXPECT_EQ(hub.importedCount(), 0);
    EXPECT_EQ(hub.libraryRevision(), 0);
    EXPECT_FALSE(hub.imports().watchedFolderScan().running());
}

} // namespace
} // namespace corvel
