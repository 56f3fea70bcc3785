// Publication of a route's page from its screen, in a real main window over
// a real store, to a storage zone on loopback (TLS, certificate made in the
// test): a real route cut into stages is published, republished with its
// stored options and removed; each address read back from the store, each
// uploaded file compared with the page the builder makes; a failure midway
// leaves the earlier page and its address.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteWebPageSheet.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelRender/Pages/RoutePage.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/LoopbackBunnyZone.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// Fixture that publishes a route from its own screen into a loopback storage zone. The base class
// supplies hub, home and summaryOf. A test calls openStagedRoute first, which fills id, main, page
// and card; the other helpers rely on them. Results are then read from three sides that must
// agree: the store, the screen's header model and the files on the zone.
class RoutePublishing : public test::ActivityTest {
protected:
    // The screen is registered here, before a window is opened. The body runs once the members
    // exist, so the pointer to session and the captured this are valid; calendar is handed out by
    // reference each time the lambda is called.
    RoutePublishing()
    {
        registerRouteScreen(shell.windows(), [this]() -> CalendarExportService& { return calendar; },
                            RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing is published
        // when the zone did not start.
        ASSERT_TRUE(zone.isRunning());
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        // The settings take the zone's own values, so publication code that reads its
        // configuration from them reaches the loopback server.
        const BunnyStorageConfiguration c = zone.configuration();
        Settings& settings = hub.defaults();
        settings.set(PreferenceKeys::bunnyApiKey, c.accountKey);
        settings.set(PreferenceKeys::bunnyStorageZoneId, c.zoneId);
        settings.set(PreferenceKeys::bunnyApiBase, c.accountApiBase);
        settings.set(PreferenceKeys::bunnyStorageHost, c.defaultStorageHost);
        settings.set(PreferenceKeys::bunnyPublicBase, c.publicBase);
        // Saving a picture does not create missing folders, and the first test expects its save to
        // succeed.
        fs::create_directories(CORVEL_SCREENS_DIR);
    }

    // Runs before the members are destroyed, so windows close while session, calendar and hub
    // still exist.
    void TearDown() override { test::AppShell::closeAll(); }

    /// A real route, cut into three stages, shown in a main window.
    void openStagedRoute()
    {
        const ImportProposal p = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / "strava-export-2024" /
                                                              "routes" / "1.gpx");
        id = hub.importer().commitImport(p, ActivityType::cyclingRoad, "Col du Sabot", true);
        const auto points = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id)).size();
        // Keeps each stage at ten steps or more: with 31 points the stages are 0-10, 10-20 and
        // 20-30.
        ASSERT_GT(points, 30u);
        std::vector<Stage> stages;
        for (std::size_t i = 0; i < 3; ++i) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = id;
            s.order = static_cast<std::int64_t>(i);
            // Multiplying before dividing spreads the remainder and ends the last stage on the
            // last point. With 32 points the bounds are 0, 10, 20 and 31. Neighbouring stages
            // share their boundary point.
            s.startIndex = static_cast<std::int64_t>(i * (points - 1) / 3);
            s.endIndex = static_cast<std::int64_t>((i + 1) * (points - 1) / 3);
            // The first test searches the published HTML for the start of this text to prove that
            // the notes were left out, so both strings must change together.
            s.notes = "Note de l'étape " + std::to_string(i + 1);
            stages.push_back(s);
        }
        hub.repository().replaceStages(id, stages);
        main = shell.openMain(1, 20000);
        main->setFont(QFont("DejaVu Sans", 10));
        main->show();
        main->model().navigation().setListSelection({id});
        // The selection reaches the detail column through the event loop, so screen() is asked
        // again at each poll until it is a route screen that has finished loading.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen() && !screen()->model().isLoading(); }, 20000));
        page = screen()->findChild<RouteWebPage*>();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->usesRoutePage());
        // The page's outside effects are replaced: requests use the zone's client, opened
        // addresses are only recorded, and the removal question is answered yes without a dialog.
        // The callbacks capture this, which is why the windows must close before the fixture goes.
        page->setStorageClient(std::make_shared<HttpClient>(zone.client()));
        page->setOpenAddress([this](const std::string& address) { opened.push_back(address); });
        page->setConfirmRemove([this](const std::string& address) {
            removalsAsked.push_back(address);
            return true;
        });
        card = screen()->findChild<RouteWebPublicationCard*>();
        ASSERT_NE(card, nullptr);
    }

    // Looked up at each call because the column's current widget changes with the selection. Gives
    // null while another kind of screen is shown; main must already be set.
    RouteDetailView* screen() const
    {
        auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        return detail ? qobject_cast<RouteDetailView*>(detail->currentWidget()) : nullptr;
    }

    // The lambda stores the sheet it finds while polling. Any sheet still under the main window
    // would match, so an earlier one must be deleted before this is called again. Returns null
    // after five seconds, hence the callers' ASSERT_NE; ASSERT itself cannot be used in a function
    // that returns a value.
    RouteWebPageSheet* openSheet()
    {
        screen()->webButton()->click();
        RouteWebPageSheet* sheet = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = main->findChild<RouteWebPageSheet*>()) != nullptr; }, 5000));
        return sheet;
    }
    // The spy is connected before start() so that a signal emitted during the call is counted;
    // wait() alone would look only for a later one. True means finished, not succeeded: callers
    // check page->error() as well. Removals end with the same signal.
    bool waitPublication(const std::function<void()>& start)
    {
        QSignalSpy done(page, &RouteWebPage::publicationFinished);
        start();
        return done.count() > 0 || done.wait(120000);
    }

    std::optional<std::string> storedAddress() { return hub.repository().fetchWebPublishedURL(id); }
    std::optional<std::string> storedOptions() { return hub.repository().fetchWebPublishConfig(id); }

    /// The page the zone serves from the page's folder, by relative path.
    std::map<std::string, std::string> pageOnZone(const std::string& folder) const
    {
        return zone.servedPage("routes/" + folder);
    }
    /// The page the builder makes for these options and this address.
    std::map<std::string, std::string> builtPage(const WebExportOptions& options, const std::string& address)
    {
        RoutePageRequest request;
        request.route = summaryOf(id);
        // Uses the map layer selected on the screen, with ignScan25 when the raw value matches no
        // layer, so the result is comparable only while that selection stands.
        request.layer = fromRawValue<MapLayer>(screen()->model().layoutModel().selectedLayerRaw()).value_or(MapLayer::ignScan25);
        request.options = options;
        // The page writes its absolute address into its HTML, so a build for another address would
        // differ from the published file.
        request.publicURL = address;
        request.config = pageConfigurationFromEnvironment();
        std::map<std::string, std::string> files;
        const auto built = Pages::renderRoutePage(request, hub.repository(), ActivityWebExport::pageSources());
        for (const auto& [path, bytes] : built.files)
            files[path] = bytes.toStdString();
        return files;
    }
    static std::string folderOf(const std::string& address)
    {
        const std::string base = "https://site.example/routes/";
        return address.starts_with(base) && address.ends_with("/")
                   ? address.substr(base.size(), address.size() - base.size() - 1)
                   : std::string();
    }
    // The options a publication is expected to store: the defaults except for destination and
    // notes. Comparisons of its JSON therefore fail if another option was changed.
    static WebExportOptions published(bool notes = true)
    {
        WebExportOptions o;
        o.output = WebExportOptions::Output::publishBunny;
        o.includeNotes = notes;
        return o;
    }

    // Declaration order matters here: the zone is built on serverDir's path, and shell comes after
    // session and calendar so that it is destroyed before them.
    test::TempDir serverDir;
    test::LoopbackBunnyZone zone{serverDir.path()};
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};
    test::AppShell shell{hub};
    std::unique_ptr<QStyle> fusion{QStyleFactory::create("Fusion")};
    Uuid id;
    MainWindow* main = nullptr;
    // Page and card are children of the screen, found and not owned; they are valid only while
    // that screen lives.
    RouteWebPage* page = nullptr;
    RouteWebPublicationCard* card = nullptr;
    std::vector<std::string> removalsAsked;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(RoutePublishing, PublishRepublishAndRemoveAStagedRouteFromItsScreen)
{
    openStagedRoute();
    // An ASSERT inside a helper leaves only the helper. This check stops the test before it uses
    // null pointers.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(card->isVisible());

    // First publication from the sheet, its notes left out.
    RouteWebPageSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->publishButton()->text(), "Publier");
    EXPECT_TRUE(sheet->publishButton()->isEnabled());
    EXPECT_FALSE(sheet->removeButton()->isVisibleTo(sheet));
    sheet->notesToggle()->click();
    // Holding the uploads keeps the publication in flight long enough to check its running state.
    // The first request is the account lookup, so a second one shows that it has gone further.
    zone.holdUploads(true);
    QSignalSpy done(page, &RouteWebPage::publicationFinished);
    sheet->publishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 60000));
    EXPECT_TRUE(page->isPublishing());
    EXPECT_TRUE(webExportProgress().running());
    EXPECT_GT(webExportProgress().fraction(), 0.0);
    zone.holdUploads(false);
    ASSERT_TRUE(done.count() > 0 || done.wait(60000));
    EXPECT_TRUE(page->error().isEmpty()) << page->error().toStdString();
    EXPECT_FALSE(webExportProgress().running());
    EXPECT_FALSE(page->isPublishing());

    // A new lower-case UUID folder under "routes/", stored with the options, and shown.
    const auto address = storedAddress();
    ASSERT_TRUE(address);
    const std::string folder = folderOf(*address);
    // A UUID in text is 32 digits and 4 hyphens. folderOf gives an empty string for an address
    // outside the route pages, so that case fails here too.
    ASSERT_EQ(folder.size(), 36u) << *address;
    EXPECT_EQ(folder.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(storedOptions(), published(false).toJson());
    EXPECT_EQ(screen()->model().headerModel().webPublishedURL(), address);
    // Publishing opens the page by itself, which accounts for one entry; the card's button adds
    // the second further down.
    EXPECT_EQ(opened, std::vector<std::string>{*address});
    const auto first = pageOnZone(folder);
    // Comparing the maps checks paths and bytes together, so a missing or an extra file fails as
    // well as a changed one.
    EXPECT_EQ(first, builtPage(published(false), *address));
    EXPECT_EQ(first.at("index.html").find("Note de l'étape"), std::string::npos);
    // Its preview picture, named by the page for the sites that show links.
    ASSERT_TRUE(first.count("images/apercu.png"));
    // Decoding gives a null image when the bytes are not a readable picture, which the presence of
    // the file alone would not show.
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(first.at("images/apercu.png"))).isNull());
    EXPECT_NE(first.at("index.html").find(R"(<meta property="og:image" content=")" + *address + "images/apercu.png\">"),
              std::string::npos);
    const auto sent = zone.requests();
    EXPECT_EQ(sent.front(), "GET /storagezone/4242");
    EXPECT_EQ(sent.back(), "POST /purge?url=https%3A%2F%2Fsite.example%2Froutes%2F" + folder + "%2F%2A&async=false");
    for (const auto& s : zone.seen())
        if (s.method == "PUT" && s.target.ends_with("index.html")) {
            EXPECT_EQ(s.contentType, "text/html; charset=utf-8");
        }

    // The card in the Informations section: copy, open, and its picture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 5000));
    EXPECT_TRUE(card->link()->text().contains(QString::fromStdString(*address)));
    card->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *address);
    card->openButton()->click();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(card->grab().save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "route-web-published.png").string())));

    // The sheet now offers "Republier" and "Retirer".
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->publishButton()->text(), "Republier");
    EXPECT_TRUE(sheet->removeButton()->isVisibleTo(sheet));
    sheet->reject();
    ASSERT_TRUE(test::drainPostedEvents()); // the sheet's closing and deletion

    // The card's republication restores the stored options, whatever the
    // sheet holds now, into the same folder.
    page->options().includeNotes = true;
    // Notes and photos now both differ from the stored options, so the comparisons below fail if
    // the republication used the page's current ones.
    page->options().includePhotos = false;
    // The request log accumulates. Without this, the wait for two requests would be met at once by
    // the first publication.
    zone.clearSeen();
    zone.holdUploads(true);
    QSignalSpy again(page, &RouteWebPage::publicationFinished);
    card->republishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 60000));
    EXPECT_FALSE(card->republishButton()->isEnabled());
    EXPECT_FALSE(card->removeButton()->isEnabled()) << "no removal while the page goes up";
    zone.holdUploads(false);
    ASSERT_TRUE(again.count() > 0 || again.wait(60000));
    EXPECT_EQ(storedAddress(), address);
    EXPECT_EQ(page->options(), published(false));
    EXPECT_EQ(pageOnZone(folder), first);
    // Deleting the folder itself would leave the address empty until the new files arrived;
    // deletions below it are allowed.
    for (const auto& line : zone.requests())
        EXPECT_NE(line, "DELETE /zone/routes/" + folder + "/") << "the page is replaced in place";
    EXPECT_TRUE(card->removeButton()->isEnabled());

    // Removed from the card: the folder is gone, the address cleared in the store and the screen.
    zone.clearSeen();
    ASSERT_TRUE(waitPublication([&] { card->removeButton()->click(); }));
    EXPECT_TRUE(page->error().isEmpty()) << page->error().toStdString();
    EXPECT_EQ(storedAddress(), std::nullopt);
    EXPECT_EQ(storedOptions(), std::nullopt);
    EXPECT_EQ(screen()->model().headerModel().webPublishedURL(), std::nullopt);
    EXPECT_TRUE(pageOnZone(folder).empty());
    EXPECT_FALSE(card->isVisible());
    const auto removal = zone.requests();
    // The folder goes in a single request, its path ending with a slash, and not file by file.
    ASSERT_EQ(removal.size(), 3u);
    EXPECT_EQ(removal[1], "DELETE /zone/routes/" + folder + "/");
}

// The phases build on each other: the same folder goes through a failed republication, a
// successful one, a refused removal and a real one, and each phase starts from the state the last
// one left.
TEST_F(RoutePublishing, AFailureMidwayKeepsTheEarlierPageAndItsAddress)
{
    openStagedRoute();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitPublication([&] { page->publishWebPage(); }));
    const auto address = storedAddress();
    ASSERT_TRUE(address);
    const std::string folder = folderOf(*address);
    const auto earlier = pageOnZone(folder);
    ASSERT_FALSE(earlier.empty());

    // A republication without notes fails on the page itself.
    page->options().includeNotes = false;
    // The path is the index in its final place, not under a "v-" folder, so the attempt fails at
    // the step that would replace the visible page. Status 507 means insufficient storage, which
    // the message puts into words.
    zone.failRequest("PUT", "/zone/routes/" + folder + "/index.html", 507);
    zone.clearSeen();
    ASSERT_TRUE(waitPublication([&] { page->publishWebPage(); }));
    EXPECT_EQ(page->error().toStdString(), "La publication a échoué : la zone de stockage est pleine (libérez-y de la place en supprimant des pages publiées, ou agrandissez-la dans le compte Bunny). La page déjà publiée est inchangée.");
    EXPECT_EQ(storedAddress(), address);
    // The page's options already leave the notes out, but the store still has them in: options are
    // saved with a publication that succeeds.
    EXPECT_EQ(storedOptions(), published().toJson());
    EXPECT_EQ(screen()->model().headerModel().webPublishedURL(), address);
    EXPECT_EQ(pageOnZone(folder), earlier);
    // Nothing removed but what the failed publication sent, under its own name.
    for (const auto& line : zone.requests()) {
        EXPECT_TRUE(!line.starts_with("DELETE") || line.starts_with("DELETE /zone/routes/" + folder + "/v-")) << line;
        // A POST would be the cache purge, which has no place when the served page has not
        // changed.
        EXPECT_FALSE(line.starts_with("POST")) << line;
    }
    // Looks at the files left on the zone rather than the requests: by the time the failure is
    // reported, what had been sent under "v-" is gone.
    for (const auto& [path, bytes] : zone.files())
        EXPECT_FALSE(path.starts_with("/zone/routes/" + folder + "/v-")) << path;
    // The next publication writes to the same index path, so the failure rule must not remain.
    zone.clearFailures();

    // The error shows when the sheet opens again.
    RouteWebPageSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* line = sheet->findChild<QLabel*>("routeWebError");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), page->error());
    EXPECT_TRUE(line->isVisibleTo(sheet));
    sheet->reject();

    // Stored options that cannot be read: the sheet's are used.
    screen()->model().headerModel().setWebPublication(*address, std::string("{\"map\":"));
    ASSERT_TRUE(waitPublication([&] { page->republishWithStoredOptions(); }));
    EXPECT_TRUE(page->error().isEmpty()) << page->error().toStdString();
    EXPECT_EQ(storedOptions(), published(false).toJson());
    EXPECT_EQ(pageOnZone(folder), builtPage(published(false), *address));

    // A removal the zone refuses keeps everything; the next one clears the error with the address.
    zone.failRequest("DELETE", "/zone/routes/" + folder + "/", 500);
    ASSERT_TRUE(waitPublication([&] { page->unpublishWebPage(); }));
    EXPECT_EQ(page->error().toStdString(), "La suppression a échoué : le service a rencontré une erreur (réessayez plus tard). La page reste publiée à son adresse.");
    EXPECT_EQ(storedAddress(), address);
    EXPECT_TRUE(card->isVisible());
    zone.clearFailures();
    ASSERT_TRUE(waitPublication([&] { page->unpublishWebPage(); }));
    EXPECT_TRUE(page->error().isEmpty());
    EXPECT_EQ(storedAddress(), std::nullopt);
    EXPECT_TRUE(pageOnZone(folder).empty());

    // An address outside the public site's route pages is never removed;
    // the user may forget it, and still nothing is sent.
    const std::string foreign = "https://autre.example/routes/abc/";
    hub.repository().updateWebPublication(id, foreign, std::nullopt);
    // The store was changed behind the screen, so the header model is given the same address by
    // hand.
    screen()->model().headerModel().setWebPublication(foreign, std::nullopt);
    zone.clearSeen();
    int asked = 0;
    page->setConfirmForget([&](const std::string& stored) {
        ++asked;
        EXPECT_EQ(stored, foreign);
        return false;
    });
    // Called without waitPublication, and the count is checked at once: the question must be asked
    // within the call itself. A refusal leaves no removal running and the address stored.
    page->unpublishWebPage();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(page->isUnpublishing());
    EXPECT_EQ(storedAddress(), foreign);
    // Replaces the callback that holds references to this test's local variables before the
    // forgetting is accepted.
    page->setConfirmForget([](const std::string&) { return true; });
    ASSERT_TRUE(waitPublication([&] { page->unpublishWebPage(); }));
    EXPECT_TRUE(page->error().isEmpty());
    // The log was cleared before the refusal, so this covers both attempts: forgetting the address
    // changes only the store and the screen.
    EXPECT_TRUE(zone.requests().empty());
    EXPECT_EQ(storedAddress(), std::nullopt);
    EXPECT_EQ(screen()->model().headerModel().webPublishedURL(), std::nullopt);
}
