// The route screen's page button: the sheet, the local preview written into
// the Downloads folder (always with photos and notes, replacing the route's
// earlier preview), the export into a chosen folder (root refused, an
// existing folder kept without the user's yes) and the choice between the
// route page and the single-track page.

#include <gtest/gtest.h>

#include <fstream>

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

#include "Corvel/Route/RouteWebPageSheet.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "tests/App/OverviewMapFixtures.h"
#include "tests/App/RouteSectionFixtures.h"
#include "tests/support/TileServer.h"
#include "CorvelMapKit/TileServers.h"
#include "tests/support/TextFile.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

using test::readText;

// Steps of about 50 m northeast. The altitude climbs from 900 to 939 m and falls back every 40
// points, so the route has both ascent and descent.
Track straight(std::size_t n)
{
    Track t;
    for (std::size_t i = 0; i < n; ++i) {
        TrackPoint p;
        p.latitude = 46.5 + 0.0004 * static_cast<double>(i);
        p.longitude = 6.1 + 0.0003 * static_cast<double>(i);
        p.altitude = 900 + static_cast<double>(i % 40);
        t.push_back(p);
    }
    return t;
}

// Drives a RouteWebPage on a stored route. stagedRoute writes the route and its stages, the test
// sets the page's callbacks, and run starts a preview or an export and waits for its end.
class RouteWebPageTest : public test::RouteSectionTest {
protected:
    // Map pictures come from tiles on loopback, never from a public server.
    void SetUp() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }
    // A member, so the server lives as long as the test that uses it, and each test gets a fresh
    // one.
    test::TileServer tiles;

    // The 90 points have 89 steps, which are divided among the stages. Each stage starts where the
    // one before ends, and the last ends on point 89.
    Uuid stagedRoute(std::size_t stageCount)
    {
        const Track track = straight(90);
        const Uuid id = addRoute(track);
        std::vector<Stage> stages;
        for (std::size_t i = 0; i < stageCount; ++i) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = id;
            s.order = static_cast<std::int64_t>(i);
            // Multiplying before dividing spreads the remainder: three stages start at 0, 29 and
            // 59. The next line uses the same formula for i + 1, so the boundaries meet without a
            // gap.
            s.startIndex = static_cast<std::int64_t>(i * 89 / stageCount);
            s.endIndex = static_cast<std::int64_t>((i + 1) * 89 / stageCount);
            // The number in the text lets a test tell whose note reached the page.
            s.notes = "Note de l'étape " + std::to_string(i + 1);
            stages.push_back(s);
        }
        hub.repository().replaceStages(id, stages);
        return id;
    }
    // Returns false if no end is signalled within 60 seconds. A refused export signals its end
    // too, so true does not mean that files were written; the tests look at error() and the folder
    // for that.
    bool run(RouteWebPage& page, bool preview)
    {
        // The spy must exist before the work starts. A page that finishes within the call has
        // already signalled by then, and wait() would sit out its time for a second signal; hence
        // the count is looked at first.
        QSignalSpy done(&page, &RouteWebPage::finished);
        if (preview)
            page.startLocalPreview();
        else
            page.exportToFolder();
        return done.count() > 0 || done.wait(60000);
    }
    // Paths handed to the page's open callback, so that no browser is started.
    std::vector<fs::path> opened;
};

} // namespace

TEST_F(RouteWebPageTest, ThePreviewShowsEverythingAndReplacesTheRoutesEarlierPreview)
{
    const Uuid id = stagedRoute(3);
    auto m = open(id);
    RouteWebPage page(*m);
    // More than one stage selects the route page.
    EXPECT_TRUE(page.usesRoutePage());
    page.setDownloadsFolder(home.path() / "Téléchargements");
    page.setOpen([&](const fs::path& p) { opened.push_back(p); });
    // Both choices are switched off so that the note found in the preview can come from the
    // preview's own rule alone.
    page.options().includeNotes = false;
    page.options().includePhotos = false;

    // The folder is named after the route's id, so a new preview of the same route lands on the
    // earlier one.
    const fs::path target = home.path() / "Téléchargements" / "Corvel-apercu" / id.toString();
    fs::create_directories(target);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // preview runs. Its absence afterwards shows that the folder was replaced, not merged.
    std::ofstream(target / "ancien.txt") << "x";
    ASSERT_TRUE(run(page, true));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], target / "index.html");
    const std::string html = readText(target / "index.html");
    EXPECT_NE(html.find("window.__stages=[{i:1,"), std::string::npos);
    EXPECT_NE(html.find("notes:\"Note de l'étape 2\""), std::string::npos) << "the preview includes the notes";
    EXPECT_FALSE(fs::exists(target / "ancien.txt"));
    EXPECT_FALSE(page.isBusy());
}

TEST_F(RouteWebPageTest, AnExportIntoAFolderFollowsTheSheetAndNeverReplacesWithoutAYes)
{
    const Uuid id = stagedRoute(2);
    auto m = open(id);
    RouteWebPage page(*m);
    page.setOpen([&](const fs::path& p) { opened.push_back(p); });
    std::vector<fs::path> revealed;
    page.setReveal([&](const fs::path& p) { revealed.push_back(p); });
    // The callback captures this by reference, so setting it to true later changes the answer of
    // the same page.
    bool yes = false;
    int asked = 0;
    page.setConfirmReplace([&](const fs::path&) {
        ++asked;
        return yes;
    });
    page.options().includeNotes = false;

    // This panel answers with the root folder. It is kept in a variable because the name proposed
    // to it is read at the end.
    auto panel = std::make_shared<test::ScriptedSavePanel>(fs::path("/"));
    page.setSavePanel(panel);
    ASSERT_TRUE(run(page, false));
    EXPECT_FALSE(page.error().isEmpty()) << "the root folder is refused";
    // The refusal comes before the question about replacing, and nothing is opened.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(opened.empty());

    const fs::path target = home.path() / "Documents" / "Traversée";
    fs::create_directories(target);
    std::ofstream(target / "garder.txt") << "x";
    page.setSavePanel(std::make_shared<test::ScriptedSavePanel>(target));
    // The user is asked once, answers no, and the existing folder stays without a page in it.
    ASSERT_TRUE(run(page, false));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::exists(target / "garder.txt"));
    EXPECT_FALSE(fs::exists(target / "index.html"));

    yes = true;
    // Same page and same folder, now with a yes: the whole folder is replaced, so the kept file
    // goes.
    ASSERT_TRUE(run(page, false));
    EXPECT_TRUE(page.error().isEmpty()) << page.error().toStdString();
    EXPECT_FALSE(fs::exists(target / "garder.txt"));
    const std::string html = readText(target / "index.html");
    EXPECT_NE(html.find("class=\"tabbar\""), std::string::npos);
    EXPECT_EQ(html.find("Note de l'étape"), std::string::npos) << "notes left out as the sheet says";
    // The name was proposed during the first, refused export, and it is the route's title.
    EXPECT_EQ(panel->proposedName, "Traversée du Jura");
    // The exported folder is shown in the file manager, not opened in a browser.
    EXPECT_EQ(revealed, std::vector<fs::path>{target});
    EXPECT_TRUE(opened.empty());
}

TEST_F(RouteWebPageTest, ARouteWithOneStageGetsTheSingleTrackPageAndTheButtonOpensTheSheet)
{
    const Uuid id = stagedRoute(1);
    auto m = open(id);
    QWidget host;
    // Declared after its parent, so it is destroyed first and leaves the parent's list of
    // children; in the other order the parent would delete an object on the stack.
    QToolButton button(&host);
    // Starts disabled so that the check below proves that attaching the page enables it.
    button.setEnabled(false);
    RouteWebPage& page = attachRouteWebPage(button, host, *m);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_FALSE(page.usesRoutePage());
    page.setDownloadsFolder(home.path() / "Téléchargements");
    page.setOpen([&](const fs::path& p) { opened.push_back(p); });
    ASSERT_TRUE(run(page, true));
    ASSERT_EQ(opened.size(), 1u);
    const std::string html = readText(opened[0]);
    // The two script variables tell the pages apart: stages belong to the route page, the profile
    // to the single-track one.
    EXPECT_EQ(html.find("window.__stages"), std::string::npos);
    EXPECT_NE(html.find("window.__corvelProfile"), std::string::npos);

    // setStyle does not take ownership, so the style is declared before the sheet and outlives it.
    // The named style and font keep the picture alike from one desktop to another.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    RouteWebPageSheet sheet(page);
    sheet.setStyle(fusion.get());
    sheet.setFont(QFont("DejaVu Sans", 10));
    // A click on the toggle reaches the page's options at once, without closing the sheet.
    sheet.photosToggle()->click();
    EXPECT_FALSE(page.options().includePhotos);
    EXPECT_EQ(sheet.previewButton()->text(), "Aperçu local");
    // The sheet is never shown, so it has to be given its size before it is grabbed. The folder is
    // made next, since saving does not create it.
    sheet.adjustSize();
    fs::create_directories(CORVEL_SCREENS_DIR);
    EXPECT_TRUE(sheet.grab().save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "route-web-sheet.png").string())));
}
