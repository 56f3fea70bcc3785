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
#include <QTest>
#include <QToolButton>

#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Raid/RaidWebSiteSheet.h"
#include "Corvel/Services/PageBuilds.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/WaitFor.h"
#include "tests/Render/PhotoFixtures.h"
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

    /// The screen of a new activity of that title, shown and settled; none when it did not settle.
    std::unique_ptr<ActivityDetailModel> shownActivity(std::string title)
    {
        auto m = makeModel(addActivity({.title = std::move(title)}));
        m->appear();
        return settle(*m) ? std::move(m) : nullptr;
    }
    /// Its map a picture, its folder never shown in the file manager.
    static void staticMapExport(ActivityWebExport& exporter)
    {
        exporter.setReveal([](const fs::path&) {});
        exporter.options().map = WebExportOptions::MapRendering::staticImage;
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
    // The warning names what is missing, and only that.
    const auto warns = [&](const QString& missing) {
        const auto labels = sheet.findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
            return l->text() == "⚠︎ Bunny non configuré (renseigner " + missing
                    + ", dans l'environnement ou les réglages)." && !l->isHidden();
        });
    };
    EXPECT_TRUE(warns("CORVEL_BUNNY_API_KEY, CORVEL_BUNNY_STORAGE_ZONE_ID, CORVEL_BUNNY_API_BASE et "
                      "CORVEL_BUNNY_PUBLIC_BASE"));
    hub.defaults().set(PreferenceKeys::bunnyApiKey, "compte-secret");
    hub.defaults().set(PreferenceKeys::bunnyStorageZoneId, "4242");
    hub.defaults().set(PreferenceKeys::bunnyApiBase, "https://api.example");
    sheet.findChild<QToolButton*>("webOutputPicker0")->click();
    publish->click();
    EXPECT_TRUE(warns("CORVEL_BUNNY_PUBLIC_BASE"));
    EXPECT_FALSE(sheet.mainButton()->isEnabled());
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
    // Said, with the folder "Afficher" shows.
    ASSERT_TRUE(m->actionsModel().savedNotice());
    EXPECT_EQ(*m->actionsModel().savedNotice(),
              (ActivityActionsModel::Saved{QStringLiteral("Page web enregistrée"), target}));
    m->actionsModel().clearSavedNotice();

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

// The photos section's items shown on the map go into the page, in its
// order; one hidden from the map, or photos left out, give no file.
TEST_F(WebExportSheet, ThePhotosShownOnTheMapGoIntoThePage)
{
    const Uuid id = addActivity({.title = "Photos"});
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    for (int i = 0; i < 3; ++i) {
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(dateFromSeconds(1.7e9 + 300.0 * (i + 1)));
        exif.offset = "+00:00";
        exif.latitude = 45 + 0.01 * i;
        exif.longitude = 6;
        test::writeJpeg(photos / ("p" + std::to_string(i) + ".jpg"), 320, 240, exif);
    }
    ASSERT_NE(waitOrThrow(hub.photoLibrary().opened()), nullptr);
    hub.photoLibrary().setFolders({photos});
    hub.photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.photoLibrary().library()->count() == 3U; }, 20000));

    auto m = makeModel(id);
    m->appear();
    ASSERT_TRUE(settle(*m));
    ActivityMediaState& media = m->mediaModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.photoAssets().size() == 3U && !media.isLoading(); }, 20000));
    const std::string hidden = media.photoAssets()[1].localIdentifier;
    media.toggleMediaOnMap(hidden);
    ASSERT_FALSE(media.isPhotoShownOnMap(hidden));
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.writer()->isIdle(); }, 10000));

    ActivityWebExport exporter(*m);
    exporter.setReveal([](const fs::path&) {});
    const fs::path target = home.path() / "Documents" / "Photos";
    answer(target);
    ASSERT_TRUE(exportOnce(exporter));
    ASSERT_TRUE(m->actionsModel().exportError().isEmpty()) << m->actionsModel().exportError().toStdString();
    for (const char* name : {"images/photo-1.jpg", "images/photo-2.jpg"}) {
        ASSERT_TRUE(fs::exists(target / name)) << name;
        EXPECT_EQ(readFile(target / name).substr(0, 2), std::string("\xFF\xD8")) << name << " is a JPEG";
    }
    EXPECT_FALSE(fs::exists(target / "images/photo-3.jpg")) << "the hidden one stays out";
    EXPECT_NE(readFile(target / "index.html").find("images/photo-2.jpg"), std::string::npos);

    exporter.options().includePhotos = false;
    const fs::path without = home.path() / "Documents" / "Sans photos";
    answer(without);
    ASSERT_TRUE(exportOnce(exporter));
    ASSERT_TRUE(fs::exists(without / "index.html"));
    EXPECT_FALSE(fs::exists(without / "images/photo-1.jpg"));
}

// A raid's site: each stage takes the library's items of its time window
// (±30 min) near its track, oldest first, less the ones hidden from maps; a
// stage without a track finds none but still has its entry.
TEST_F(WebExportSheet, EachStageGetsThePhotosOfItsWindowAndPlaceLessTheHiddenOnes)
{
    const double day = 86400;
    const Uuid first = addActivity({.title = "Étape 1", .start = 1.7e9});
    const Uuid second = addActivity({.title = "Étape 2", .start = 1.7e9 + day});
    const Uuid third = addActivity({.title = "Étape 3", .start = 1.7e9 + 2 * day, .points = 0});
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    struct Shot {
        const char* name;
        double at;
        std::optional<std::pair<double, double>> place;
    };
    const Shot shots[] = {
        {"a.jpg", 1.7e9 + 600, std::pair(45.0, 6.0)},             // the first stage, on its track
        {"b.jpg", 1.7e9 + 700, std::pair(46.0, 7.0)},             // its time, far away
        {"c.jpg", 1.7e9 + day + 1990 + 1000, std::pair(45.01, 6.0)}, // after the second's end, in its window
        {"d.jpg", 1.7e9 + day + 300, std::pair(45.0, 6.0)},       // the second's, hidden
        {"e.jpg", 1.7e9 - 1000, std::nullopt},                    // before the first, no place: kept
        {"f.jpg", 1.7e9 + 2 * day + 60, std::pair(45.0, 6.0)},    // the third's time: it has no track
    };
    for (const Shot& shot : shots) {
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(dateFromSeconds(shot.at));
        exif.offset = "+00:00";
        if (shot.place) {
            exif.latitude = shot.place->first;
            exif.longitude = shot.place->second;
        }
        test::writeJpeg(photos / shot.name, 64, 48, exif);
    }
    PhotoLibrary* library = waitOrThrow(hub.photoLibrary().opened());
    ASSERT_NE(library, nullptr);
    hub.photoLibrary().setFolders({photos});
    hub.photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library->count() == 6U; }, 20000));
    std::map<std::string, std::string> idOf;
    for (const PhotoAsset& a : library->allAssets())
        idOf[a.fileName] = a.localIdentifier;

    const auto found = hub.pages().stagePhotos(*library, {summaryOf(second), summaryOf(third), summaryOf(first)},
                                               {idOf["d.jpg"]});
    const auto names = [&](const Uuid& stage) {
        std::vector<std::string> list;
        if (auto it = found.find(stage); it != found.end())
            for (const PhotoAsset& a : it->second)
                list.push_back(a.fileName);
        return list;
    };
    EXPECT_EQ(found.size(), 3U);
    EXPECT_EQ(names(first), (std::vector<std::string>{"e.jpg", "a.jpg"}));
    EXPECT_EQ(names(second), (std::vector<std::string>{"c.jpg"}));
    EXPECT_TRUE(found.count(third) && names(third).empty());
}

// A static page's map picture comes from the tile server through the map
// exporter while the page is built on its worker. Tile servers that give no
// tile: nothing listening at the address, one that refuses every tile, one
// that takes the requests and never answers. Then the page comes once the
// server is given up (no retry after that), its map the track on a plain
// background, said under the picture and on the screen.
TEST_F(WebExportSheet, AStaticPageGetsItsMapFromTheTilesOrSaysItsBackgroundIsMissing)
{
    auto m = shownActivity("Lac");
    ASSERT_TRUE(m);
    ActivityWebExport exporter(*m);
    staticMapExport(exporter);
    enum class Server { serving, noneListening, refusing, stalled };
    // Served last: its tiles then stay in the tile cache, for the same addresses.
    for (const Server server : {Server::noneListening, Server::refusing, Server::stalled, Server::serving}) {
        const std::string name = server == Server::serving         ? "serving"
                                 : server == Server::noneListening ? "none"
                                 : server == Server::refusing      ? "refusing"
                                                                   : "stalled";
        SCOPED_TRACE(name);
        tiles.resetCounts();
        tiles.setResponder({});
        if (server == Server::refusing)
            tiles.setResponder([](const test::TileServer::Request&, std::size_t) {
                return std::optional(test::TileServer::Reply{403, "refusé", "text/plain", {}});
            });
        tiles.hold(server == Server::stalled);
        setConfiguredTileServers(
            TileServers::allAt(server == Server::noneListening ? test::TileServer::closedBaseUrl() : tiles.baseUrl()));
        const fs::path target = home.path() / "Documents" / ("Lac " + name);
        answer(target);
        m->actionsModel().clearExportError();
        m->actionsModel().clearSavedNotice();
        ASSERT_TRUE(exportOnce(exporter));
        tiles.hold(false);

        ASSERT_TRUE(m->actionsModel().savedNotice());
        ASSERT_TRUE(fs::exists(target / "images" / "carte.png"));
        EXPECT_EQ(readFile(target / "images" / "carte.png").substr(1, 3), "PNG");
        const QImage picture(QString::fromStdString((target / "images" / "carte.png").string()));
        ASSERT_FALSE(picture.isNull());
        const bool noted = readFile(target / "index.html").find("<p class=\"map-plain-note\">Fond de carte indisponible") != std::string::npos;
        if (server == Server::serving) {
            EXPECT_TRUE(m->actionsModel().exportError().isEmpty()) << m->actionsModel().exportError().toStdString();
            EXPECT_NE(picture.pixelColor(4, 4), QColor(236, 238, 233));
            EXPECT_FALSE(noted);
            EXPECT_GT(tiles.requestCount(), 0u);
            continue;
        }
        EXPECT_NE(m->actionsModel().exportError().indexOf("La carte n’a pas pu être dessinée"), -1)
            << m->actionsModel().exportError().toStdString();
        EXPECT_EQ(picture.pixelColor(4, 4), QColor(236, 238, 233));
        EXPECT_TRUE(noted);
        // Given up together: no more than the tiles in flight and the few whose failure gave up, no retry.
        EXPECT_LE(tiles.requestCount(), 10u);
        if (server != Server::noneListening)
            EXPECT_GT(tiles.requestCount(), 0u);
        fs::create_directories(CORVEL_SCREENS_DIR);
        if (server == Server::stalled)
            EXPECT_TRUE(picture.save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "page-plain-map.png").string())));
    }
}

// A server that refuses one tile in three: the page keeps its map, whose
// white squares are said under it, and the screen says so too.
TEST_F(WebExportSheet, AStaticPageWhoseMapLacksTilesSaysHowManyUnderItAndOnTheScreen)
{
    auto m = shownActivity("Lac");
    ASSERT_TRUE(m);
    ActivityWebExport exporter(*m);
    staticMapExport(exporter);
    // A server of its own: no tile of it is in the cache yet.
    test::TileServer patchy;
    patchy.setResponder([](const test::TileServer::Request&, std::size_t index) {
        return index % 3 == 2 ? std::optional(test::TileServer::Reply{404, "", "text/plain", {}}) : std::nullopt;
    });
    setConfiguredTileServers(TileServers::allAt(patchy.baseUrl()));
    const fs::path target = home.path() / "Documents" / "Lac incomplet";
    answer(target);
    ASSERT_TRUE(exportOnce(exporter));
    ASSERT_TRUE(m->actionsModel().savedNotice());
    const std::string html = readFile(target / "index.html");
    const std::string missing = std::to_string(patchy.requestCount() / 3);
    const std::string asked = std::to_string(patchy.requestCount());
    EXPECT_NE(html.find("<p class=\"map-plain-note\">Fond de carte incomplet : " + missing + " tuiles sur " + asked),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("Fond de carte indisponible"), std::string::npos);
    EXPECT_NE(m->actionsModel().exportError().indexOf(QString::fromStdString("La carte est incomplète : " + missing)), -1)
        << m->actionsModel().exportError().toStdString();
    EXPECT_GE(patchy.requestCount(), 6u);
}
