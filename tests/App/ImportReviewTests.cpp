// Import review over a real hub: preparation, confirmation, batch import, dismissal.
#include <QSignalSpy>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ImportFailureSummary.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

// Turns the recorded lines into a list that can be compared with a literal one. A null string,
// which marks a cleared status, is kept as an entry.
QStringList texts(const std::vector<QString>& seen)
{
    QStringList out;
    for (const auto& s : seen)
        out << s;
    return out;
}

// Each test gets a hub of its own with an empty library under home, and a separate directory for
// the files to import, so nothing written by the one mixes with the other.
class ImportReviewTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(ImportReviewTest, PreparesEveryFileAndReportsTheBrokenOne)
{
    const auto a = test::writeGpx(files / "a.gpx", 1, "Col du Lautaret");
    const auto broken = test::writeBroken(files / "broken.gpx");
    const auto c = test::writeGpx(files / "c.gpx", 3);
    // A proposal left from before. The preparation must replace it rather than add to it, so two
    // proposals are expected at the end, not three.
    hub.setPendingImports({ImportProposal{}});

    // Attached before the preparation starts, or the first line would be missed. The last entry
    // expected is null: the status is cleared when the work ends.
    test::JobTrace progress(hub.imports().preparing());
    test::await(hub.imports().prepareImport({a, broken, c}));

    EXPECT_EQ(texts(progress.lines), (QStringList{"Analyse 1/3 — a.gpx", "Analyse 2/3 — broken.gpx",
                                               "Analyse 3/3 — c.gpx", QString()}));
    // The broken file takes its turn in the count, 2 of 3, but does not stop the one after it. The
    // proposals keep the order of the files given.
    ASSERT_EQ(hub.pendingImports().size(), 2u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, a);
    EXPECT_EQ(hub.pendingImports()[1].sourceURL, c);
    EXPECT_TRUE(hub.importError().startsWith("Échec de l'import de broken.gpx : ")) << hub.importError().toStdString();
    EXPECT_FALSE(hub.imports().preparing().running());
    EXPECT_TRUE(hub.imports().preparing().summary().isNull());
}

// Every bad file of one import is named, with its reason, in one message
// that comes once all of them are read; a file cut short is imported with
// what it recorded.
TEST_F(ImportReviewTest, EveryFileLeftOutIsNamedInOneSummary)
{
    const auto good = test::writeGpx(files / "bon.gpx", 1);
    const auto empty = files / "vide.gpx";
    // Opening the stream is enough to create the file; with nothing written, it stays at zero
    // bytes.
    std::ofstream(empty, std::ios::binary).flush();
    const auto halfRide = files / "coupé.fit";
    const auto headerOnly = files / "entête.fit";
    {
        std::ifstream in(std::filesystem::path(CORVEL_REALDATA_DIR) / "goldencheetah/Garmin830_with_Stages.fit",
                         std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Makes sure the two cuts below are truly different: half of more than 1000 bytes is at
        // least 500, against 20 for the other.
        ASSERT_GT(bytes.size(), 1000u);
        // Half a recording still holds samples and must become a proposal marked as cut. The next
        // file keeps only 20 bytes, with no sample to save, and must be refused.
        std::ofstream(halfRide, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(headerOnly, std::ios::binary) << bytes.substr(0, 20);
    }
    // A watch's settings, not an activity.
    const auto settings = std::filesystem::path(CORVEL_REALDATA_DIR) / "python-fitparse/Settings.fit";
    const auto broken = test::writeBroken(files / "cassé.gpx");
    QSignalSpy error(&hub, &AppServices::importErrorChanged);

    // Six files go in: two become proposals and four are named in the message, in the order given
    // here, with a good file between the bad ones.
    test::await(hub.imports().prepareImport({empty, good, halfRide, headerOnly, settings, broken}));

    ASSERT_EQ(hub.pendingImports().size(), 2u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, good);
    EXPECT_EQ(hub.pendingImports()[1].sourceURL, halfRide);
    EXPECT_TRUE(hub.pendingImports()[1].parsed.endCut);
    EXPECT_GT(hub.pendingImports()[1].parsed.sensorSamples.size(), 800u);
    EXPECT_EQ(hub.importError().toStdString(), "4 fichiers n'ont pas été importés :\n"
                                               "• vide.gpx : Le fichier est vide.\n"
                                               "• entête.fit : Le fichier FIT est tronqué.\n"
                                               "• Settings.fit : Ce fichier FIT ne contient pas d'activité "
                                               "(réglages de l'appareil).\n"
                                               "• cassé.gpx : Le fichier GPX est mal formé : balise non terminée "
                                               "(ligne 1, colonne 19).");
    // Cleared at the start, then set once.
    EXPECT_EQ(error.count(), 1);
}

TEST(ImportFailureSummary, ListsAtMostTwentyFilesThenHowManyMore)
{
    std::vector<ImportFailure> failures;
    for (int i = 1; i <= 22; ++i)
        failures.push_back({QStringLiteral("f%1.gpx").arg(i), QStringLiteral("Le fichier est vide.")});
    const QStringList lines = importFailureSummary(failures).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.front(), QStringLiteral("22 fichiers n'ont pas été importés :"));
    EXPECT_EQ(lines[20], QStringLiteral("• f20.gpx : Le fichier est vide."));
    EXPECT_EQ(lines.back(), QStringLiteral("… et 2 autres."));
    // No failure gives a null string, the same value the hub's error has when there is nothing to
    // report.
    EXPECT_TRUE(importFailureSummary({}).isNull());
}

TEST_F(ImportReviewTest, OneFileShowsItsName)
{
    const auto a = test::writeGpx(files / "seul.gpx", 1);
    test::JobTrace progress(hub.imports().preparing());
    test::await(hub.imports().prepareImport({a}));
    // A single file is named without the "1/1" a longer list would show, and the status is then
    // cleared.
    EXPECT_EQ(texts(progress.lines), (QStringList{"Analyse de seul.gpx…", QString()}));
    // The running flag changes exactly twice, on at the start and off at the end.
    EXPECT_EQ(progress.flags, (std::vector<bool>{true, false}));
}

TEST_F(ImportReviewTest, NoFileClearsTheErrorAndEmptiesTheList)
{
    hub.setImportError("ancienne erreur");
    QSignalSpy pending(&hub, &AppServices::pendingImportsChanged);
    // An empty request still counts as a new preparation: it clears the old error and announces
    // the list once, even though the list was already empty.
    test::await(hub.imports().prepareImport({}));
    EXPECT_TRUE(hub.importError().isNull());
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_EQ(pending.count(), 1);
    EXPECT_FALSE(hub.imports().preparing().running());
}

TEST_F(ImportReviewTest, ConfirmingOneImportsItAndRemovesEveryCopy)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    // The same file is given twice and makes two proposals. Confirming the first must remove both,
    // or a could be imported again from the copy left behind.
    test::await(hub.imports().prepareImport({a, a, b}));
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    QSignalSpy imported(&hub, &AppServices::importedCountChanged);

    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Lac Blanc", false));

    EXPECT_EQ(hub.importedCount(), 1);
    EXPECT_EQ(imported.count(), 1);
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, b);
    const auto summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].title, "Lac Blanc");
    EXPECT_EQ(summaries[0].activityType, ActivityType::hiking);
    // One stored file for one activity: the copy in the pending list left nothing more in the
    // storage.
    EXPECT_EQ(hub.storage().listFiles().size(), 1u);
}

TEST_F(ImportReviewTest, FailedConfirmationKeepsTheProposal)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    test::await(hub.imports().prepareImport({a}));
    // The source disappears between preparation and confirmation. The import still needs it at
    // that point, so the confirmation fails and the proposal stays, ready to be tried again.
    std::filesystem::remove(a);
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "x", false));
    EXPECT_TRUE(hub.importError().startsWith("Échec de la confirmation : "));
    EXPECT_EQ(hub.pendingImports().size(), 1u);
    EXPECT_EQ(hub.importedCount(), 0);
}

TEST_F(ImportReviewTest, BatchStopsAtTheFirstFailure)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    const auto c = test::writeGpx(files / "c.gpx", 3, "Troisième");
    test::await(hub.imports().prepareImport({a, b, c}));
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    // Only the middle file is removed, which separates the three outcomes: a is imported, b fails,
    // and c is not tried although its file is fine.
    std::filesystem::remove(b);

    test::await(hub.imports().confirmAllPendingImports(ActivityType::hiking));

    EXPECT_EQ(hub.importedCount(), 1);
    // What was imported has left the list; the failed proposal now comes first, followed by the
    // one not reached.
    ASSERT_EQ(hub.pendingImports().size(), 2u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, b);
    EXPECT_EQ(hub.pendingImports()[1].sourceURL, c);
    EXPECT_TRUE(hub.importError().startsWith("Échec d'un import en lot : "));
    const auto summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    // No name in the file, no type detected: the fallback type names it.
    EXPECT_EQ(summaries[0].activityType, ActivityType::hiking);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix. The rest of the title, after the dash, is left open.
    EXPECT_EQ(summaries[0].title.rfind(std::string(displayName(ActivityType::hiking)) + " — ", 0), 0u)
        << summaries[0].title;
}

TEST_F(ImportReviewTest, BatchImportsAllAndKeepsTheTrackNames)
{
    const auto a = test::writeGpx(files / "a.gpx", 1, "Premier");
    const auto b = test::writeGpx(files / "b.gpx", 2, "Second");
    test::await(hub.imports().prepareImport({a, b}));
    test::await(hub.imports().confirmAllPendingImports(ActivityType::other));
    EXPECT_EQ(hub.importedCount(), 2);
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_TRUE(hub.importError().isNull());
    std::vector<std::string> titles;
    for (const auto& s : hub.repository().fetchSummaries())
        titles.push_back(s.title);
    // The store returns the later activity first, so the order is the reverse of the import.
    EXPECT_EQ(titles, (std::vector<std::string>{"Second", "Premier"}));
}

TEST_F(ImportReviewTest, DismissalsRemoveWithoutTouchingTheLibrary)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    // The file a stands first and last. Dismissing the first entry removes both, and only b
    // remains.
    test::await(hub.imports().prepareImport({a, b, a}));
    hub.imports().dismissPending(hub.pendingImports()[0]);
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, b);
    QSignalSpy pending(&hub, &AppServices::pendingImportsChanged);
    hub.imports().dismissAllPending();
    hub.imports().dismissAllPending();
    // The second call finds the list already empty and still announces it, hence two signals.
    EXPECT_EQ(pending.count(), 2);
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    // Dismissing drops the proposal only; the user's own file stays on disk.
    EXPECT_TRUE(std::filesystem::exists(a));
}

} // namespace
} // namespace corvel
