// Apple Health export scans over a real hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ProposalDisplayTitle.h"
#include "tests/App/HubFixtures.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

/// An export.xml with one workout per entry; an entry with a route names its file.
void writeExport(const std::filesystem::path& folder, const std::vector<std::optional<std::string>>& routes)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"fr_FR\">\n";
    // Gives each workout a day of its own, in the order of the list. The format string uses the
    // number twice through its index, so the increment still happens once per workout.
    int day = 1;
    for (const auto& route : routes) {
        xml += fmt::format("<Workout workoutActivityType=\"HKWorkoutActivityTypeHiking\" duration=\"10\" "
                           "durationUnit=\"min\" startDate=\"2024-05-{0:02d} 07:00:00 +0000\" "
                           "endDate=\"2024-05-{0:02d} 07:10:00 +0000\">",
                           day++);
        // The file is only named here, not created: a test writes those it needs under the
        // export's own workout-routes folder, which is where this path with its leading slash is
        // looked up.
        if (route)
            xml += "<WorkoutRoute><FileReference path=\"/workout-routes/" + *route + "\"/></WorkoutRoute>";
        xml += "</Workout>\n";
    }
    xml += "</HealthData>\n";
    std::filesystem::create_directories(folder);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(folder / "export.xml", std::ios::binary) << xml;
}

class HealthExportImportTest : public ::testing::Test {
protected:
    // The order matters: the hub is built from this folder and so comes after it, and members are
    // destroyed in reverse, so the hub is gone before its folder is.
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(HealthExportImportTest, ProposesEveryRouteOfARealExport)
{
    const std::filesystem::path folder = std::filesystem::path(CORVEL_REALDATA_DIR) / "apple-health-thirdparty-synthetic";
    // A leftover message, to see that a scan that succeeds clears it.
    hub.setImportError("ancienne");
    // Has to exist before the scan starts, since it records only the changes that follow its
    // making. The null text at the end of the expected lines is the job finishing.
    test::JobTrace progress(hub.imports().healthScan());

    test::await(hub.imports().scanAppleHealthExport(folder));

    EXPECT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    EXPECT_EQ(progress.lines, (std::vector<QString>{"Analyse 1/3…", "Analyse 2/3…", "Analyse 3/3…", QString()}));
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    for (const auto& proposal : hub.pendingImports()) {
        EXPECT_EQ(proposal.sourceURL.parent_path().filename(), "workout-routes");
        EXPECT_EQ(proposal.origin, ActivityOrigin::manualImport);
        EXPECT_FALSE(proposal.duplicateOfActivityId.has_value());
    }
    EXPECT_FALSE(hub.imports().healthScan().running());
    // A scan only proposes; nothing is stored until an import is confirmed.
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
}

// The real export's routes name themselves in English ("Route 2024-01-15
// 10:00am"): each is offered and stored, through "Tout importer", under its
// workout's French title, its type first.
TEST_F(HealthExportImportTest, TheRealExportsRoutesAreOfferedAndStoredUnderTheirWorkoutsFrenchTitles)
{
    const std::filesystem::path folder = std::filesystem::path(CORVEL_REALDATA_DIR) / "apple-health-thirdparty-synthetic";
    test::await(hub.imports().scanAppleHealthExport(folder));
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    std::vector<std::string> offered;
    for (const ImportProposal& proposal : hub.pendingImports()) {
        ASSERT_TRUE(proposal.parsed.name);
        EXPECT_TRUE(proposal.parsed.name->starts_with("Route ")) << *proposal.parsed.name;
        // The same fallback feeds the title and the prefix check below, so a proposal without a
        // suggested type is still held to a type name.
        const ActivityType type = proposal.suggestedActivityType.value_or(ActivityType::other);
        offered.push_back(displayTitle(proposal, type));
        EXPECT_EQ(offered.back(), proposal.suggestedTitle);
        EXPECT_TRUE(offered.back().starts_with(std::string(displayName(type)) + " — ")) << offered.back();
    }
    EXPECT_TRUE(offered[0].starts_with("Course à pied — 15 janv. 2024")) << offered[0];
    EXPECT_TRUE(offered[1].starts_with("Marche — 16 janv. 2024")) << offered[1];

    // The type passed is "other", yet the stored titles must equal those offered, which start with
    // each proposal's own type.
    test::await(hub.imports().confirmAllPendingImports(ActivityType::other));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    std::vector<std::string> stored;
    for (const ActivitySummary& s : hub.repository().fetchSummaries())
        stored.push_back(s.title);
    // Both lists are sorted because the repository's order is not what is being checked.
    std::sort(stored.begin(), stored.end());
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(stored, offered);
}

TEST_F(HealthExportImportTest, DamagedRouteIsCountedAndTheOthersProposed)
{
    const auto folder = files / "export";
    // Two good routes, a damaged one and a workout without any route. Only the damaged one counts
    // as a failure, hence "1 séance" in the message.
    writeExport(folder, {"a.gpx", "abimee.gpx", std::nullopt, "c.gpx"});
    test::writeGpx(folder / "workout-routes" / "a.gpx", 1);
    test::writeBroken(folder / "workout-routes" / "abimee.gpx");
    test::writeGpx(folder / "workout-routes" / "c.gpx", 4);
    // An earlier proposal that the scan has to replace: two are expected afterwards, not three.
    hub.setPendingImports({ImportProposal{}});

    test::await(hub.imports().scanAppleHealthExport(folder));

    ASSERT_EQ(hub.pendingImports().size(), 2u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL.filename(), "a.gpx");
    EXPECT_EQ(hub.pendingImports()[1].sourceURL.filename(), "c.gpx");
    EXPECT_EQ(hub.importError(), "1 séance n'a pas pu être préparée.");
    EXPECT_TRUE(hub.imports().healthScan().summary().isNull());
}

TEST_F(HealthExportImportTest, AnExportCutShortSaysWhatWasReadAndLeftOut)
{
    const auto folder = files / "coupee";
    writeExport(folder, {"a.gpx", "b.gpx", "c.gpx", "d.gpx", "e.gpx", "f.gpx"});
    std::ifstream in(folder / "export.xml", std::ios::binary);
    std::string xml{std::istreambuf_iterator<char>(in), {}};
    // Closed before the same file is opened again for writing.
    in.close();
    // A workout that ends before it starts after the first, and the file cut in the fourth.
    const std::size_t second = xml.find("<Workout ", xml.find("<Workout ") + 1);
    xml.insert(second, "<Workout workoutActivityType=\"HKWorkoutActivityTypeHiking\" startDate=\"2024-06-01 08:00:00 +0000\" "
                       "endDate=\"2024-06-01 07:00:00 +0000\"></Workout>\n");
    std::size_t fourth = 0;
    // With the inserted workout the tags run a, inserted, b, c, d, so the fifth one found is the
    // fourth that was written.
    for (int i = 0; i < 5; ++i)
        fourth = xml.find("<Workout ", fourth + 1);
    // Thirty characters keep the start of the opening tag but not its end, so this workout cannot
    // be read. Three remain whole, a, b and c, beside the one that ends before it starts.
    xml.resize(fourth + 30);
    std::ofstream(folder / "export.xml", std::ios::binary) << xml;
    // Only the routes before the cut need a file, as the later workouts are no longer in the
    // export.
    for (const char* name : {"a.gpx", "b.gpx", "c.gpx"})
        test::writeGpx(folder / "workout-routes" / name, 1);

    test::await(hub.imports().scanAppleHealthExport(folder));

    EXPECT_EQ(hub.pendingImports().size(), 3u);
    EXPECT_EQ(hub.importError(), "export.xml s'arrête avant sa fin : 3 séances lues, les suivantes manquent · "
                                 "1 séance laissée de côté : elle finit avant de commencer");
}

TEST_F(HealthExportImportTest, TheIPhonesExportZipIsReadAsItsFolder)
{
    // The real export's files, zipped as the iPhone shares them.
    const std::filesystem::path real = std::filesystem::path(CORVEL_REALDATA_DIR) / "apple-health-thirdparty-synthetic";
    std::vector<test::ZipMember> members;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(real)) {
        // Directories are skipped; the members' paths are enough to give the folders.
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        // The files sit under one top folder in the archive, so the scan has to find export.xml
        // one level down. The generic form keeps forward slashes, as ZIP names require.
        members.emplace_back("apple_health_export/" + entry.path().lexically_relative(real).generic_string(),
                             test::bytesOf(bytes), true);
    }
    const test::Bytes zip = test::makeZip(members);
    std::ofstream(files / "export.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));

    test::await(hub.imports().scanAppleHealthExport(files / "export.zip"));

    EXPECT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    // A route lies in workout-routes inside the unpacked export, so two steps up give the export's
    // folder.
    const auto unpacked = hub.pendingImports()[0].sourceURL.parent_path().parent_path();
    EXPECT_EQ(unpacked.parent_path().filename(), "Imports"); // the home's private folder
    EXPECT_FALSE(std::filesystem::exists(unpacked / "export.xml")); // read, then removed
    const ImportProposal proposal = hub.pendingImports()[0];
    // The import runs after the scan has ended: the unpacked routes must still be on disk although
    // export.xml is already gone.
    const Uuid id = hub.importer().commitImport(proposal, ActivityType::walking, "Marche");
    EXPECT_TRUE(hub.repository().fetchSummary(id).has_value());
}

TEST_F(HealthExportImportTest, ExportWithoutRoutesOrWithoutExportFile)
{
    // Stays pending through the three scans below. Unlike a scan that finds routes, one that finds
    // none or fails must leave the earlier proposals alone.
    ImportProposal earlier;
    earlier.sourceURL = "/earlier.gpx";
    hub.setPendingImports({earlier});
    const auto noRoutes = files / "sans-traces";
    writeExport(noRoutes, {std::nullopt, std::nullopt});
    test::await(hub.imports().scanAppleHealthExport(noRoutes));
    EXPECT_EQ(hub.importError(), "Aucune séance avec données GPS trouvée dans l'export (2 séances lues).");
    ASSERT_EQ(hub.pendingImports().size(), 1u);

    const auto none = files / "vide";
    // A well-formed export with no workout at all, which is reported as zero read and not as a
    // failure. Zero takes the singular in French.
    writeExport(none, {});
    test::await(hub.imports().scanAppleHealthExport(none));
    EXPECT_EQ(hub.importError(), "Aucune séance avec données GPS trouvée dans l'export (0 séance lue).");

    test::await(hub.imports().scanAppleHealthExport(files / "absent"));
    // Only the prefix is compared; the reason that follows it is left free.
    EXPECT_TRUE(hub.importError().startsWith("Échec du scan Apple Santé : ")) << hub.importError().toStdString();
    EXPECT_EQ(hub.pendingImports().size(), 1u);
    // A failed scan must also lower the running flag.
    EXPECT_FALSE(hub.imports().healthScan().running());
}

} // namespace
} // namespace corvel
