// The activity screen's web export: the sheet's choices and texts, and an
// export to a folder over a real hub: the options taken when it starts, the
// proposed name, the confirmation before a folder is replaced.

#include <gtest/gtest.h>

#include <fstream>

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QSignalSpy>
#include <QToolButton>

#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/OverviewMapFixtures.h"
#include "tests/support/TileServer.h"
#include "CorvelMapKit/TileServers.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool webButtonEnabled(const ActivityDetailModel& m)
{
    for (const auto& b : m.actionsModel().actionButtons())
        if (b.action == ActivityAction::exportWeb)
            return b.enabled;
    return false;
}

class WebExportSheet : public test::ActivityTest {
protected:
    std::unique_ptr<ActivityDetailModel> makeModel(const Uuid& id)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        env.window = &window;
        return std::make_unique<ActivityDetailModel>(env, summaryOf(id));
    }
    void answer(std::optional<fs::path> folder)
    {
        panel = std::make_shared<test::ScriptedSavePanel>(std::move(folder));
        window.setSavePanel(panel);
    }
    bool exportOnce(ActivityWebExport& exporter)
    {
        QSignalSpy done(&exporter, &ActivityWebExport::exportFinished);
        exporter.exportWebPage();
        return done.count() > 0 || done.wait(60000);
    }

    void SetUp() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }
    void TearDown() override { setConfiguredTileServers(TileServers::allAt(tiles.baseUrl())); }

    // Map pictures come from tiles on loopback, never from a public server.
    test::TileServer tiles;
    WindowModel window{hub.repository()};
    std::shared_ptr<test::ScriptedSavePanel> panel;
};

} // namespace

TEST_F(WebExportSheet, ChoicesCaptionsAndMainButton)
{
    const Uuid id = addActivity({});
    auto m = makeModel(id);
    ActivityWebExport exporter(*m);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    ActivityWebExportSheet sheet(exporter);
    sheet.setStyle(fusion.get());
    sheet.setFont(QFont("DejaVu Sans", 10));
    sheet.adjustSize();
    fs::create_directories(CORVEL_SCREENS_DIR);
    EXPECT_TRUE(sheet.grab().save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "activity-web-export.png").string())));
    EXPECT_EQ(sheet.mainButton()->text(), "Générer la page");
    auto* publish = sheet.findChild<QToolButton*>("webOutputPicker1");
    ASSERT_TRUE(publish);
    publish->click();
    EXPECT_EQ(exporter.options().output, WebExportOptions::Output::publishBunny);
    EXPECT_EQ(sheet.mainButton()->text(), "Publier");
    EXPECT_FALSE(sheet.mainButton()->isEnabled());
    auto labels = sheet.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "⚠︎ Bunny non configuré (renseigner CORVEL_BUNNY_API_KEY et CORVEL_BUNNY_STORAGE_ZONE_ID, dans l'environnement ou les réglages)." && !l->isHidden();
    }));
    sheet.adjustSize();
    EXPECT_TRUE(sheet.grab().save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "activity-web-export-publish.png").string())));
    sheet.findChild<QToolButton*>("webMapPicker0")->click();
    EXPECT_EQ(exporter.options().map, WebExportOptions::MapRendering::staticImage);
}

TEST_F(WebExportSheet, AFolderExportUsesTheOptionsOfItsStartAndAsksBeforeReplacing)
{
    const Uuid id = addActivity({.title = "Col / Lac", .notes = std::string("Au bord du lac.")});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    ActivityWebExport exporter(*m);
    int reveals = 0;
    exporter.setReveal([&](const fs::path&) { ++reveals; });
    std::vector<fs::path> asked;
    bool replace = false;
    exporter.setConfirmReplace([&](const fs::path& p) {
        asked.push_back(p);
        return replace;
    });
    const fs::path target = home.path() / "Documents" / "Col - Lac";
    answer(target);

    QSignalSpy done(&exporter, &ActivityWebExport::exportFinished);
    exporter.exportWebPage();
    // Changed while the page is being built: the running export keeps its copy.
    exporter.options().includeNotes = false;
    ASSERT_TRUE(done.count() > 0 || done.wait(60000));
    EXPECT_EQ(panel->proposedName, "Col - Lac");
    EXPECT_EQ(panel->title, "Exporter le dossier de la page web");
    ASSERT_TRUE(fs::exists(target / "index.html"));
    EXPECT_NE(readFile(target / "index.html").find("Au bord du lac."), std::string::npos);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(reveals, 1);
    EXPECT_TRUE(webButtonEnabled(*m));
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());

    // Now the folder exists: not replaced without a yes, replaced with one.
    std::ofstream(target / "mine.txt") << "à garder";
    ASSERT_TRUE(exportOnce(exporter));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(fs::exists(target / "mine.txt"));
    replace = true;
    ASSERT_TRUE(exportOnce(exporter));
    EXPECT_FALSE(fs::exists(target / "mine.txt"));
    EXPECT_TRUE(fs::exists(target / "index.html"));
    // That export started after the change: no notes.
    EXPECT_EQ(readFile(target / "index.html").find("Au bord du lac."), std::string::npos);
    EXPECT_EQ(webExportProgress().running(), false);

    // The home folder is refused with a message.
    const std::string realHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    answer(home.path());
    ASSERT_TRUE(exportOnce(exporter));
    ::setenv("HOME", realHome.c_str(), 1);
    EXPECT_FALSE(m->actionsModel().exportError().isEmpty());
    EXPECT_TRUE(fs::exists(home.path() / "Documents"));
}

// A static page's map picture comes from the tile server through the map
// exporter while the page is built on its worker.
TEST_F(WebExportSheet, AStaticPageGetsItsMapPictureFromTheTileServer)
{
    const Uuid id = addActivity({.title = "Lac"});
    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    ActivityWebExport exporter(*m);
    exporter.setReveal([](const fs::path&) {});
    exporter.options().map = WebExportOptions::MapRendering::staticImage;
    const fs::path target = home.path() / "Documents" / "Lac";
    answer(target);
    ASSERT_TRUE(exportOnce(exporter));
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty()) << m->actionsModel().exportError().toStdString();
    ASSERT_TRUE(fs::exists(target / "images" / "carte.png"));
    EXPECT_EQ(readFile(target / "images" / "carte.png").substr(1, 3), "PNG");
    EXPECT_GT(tiles.requestCount(), 0u);
}
