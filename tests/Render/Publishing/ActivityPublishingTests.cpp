// Publication of an activity's web page from its screen, in a real main
// window over a real store, to a storage zone on loopback (TLS, certificate
// made in the test): publish a real hike, republish, remove; each address
// read back from the store, each uploaded file compared with the page the
// builder makes; a failure midway leaves the earlier page and its address.

#include <gtest/gtest.h>

#include <QApplication>
#include <QtConcurrent/QtConcurrentRun>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QUndoStack>
#include <QToolButton>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Activity/ActivityWebPublishedSection.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/Publication.h"
#include "Corvel/Shell/PublicationUploadSheet.h"
#include "Corvel/Shell/PublicationTakeDown.h"
#include "Corvel/Services/PublicationsLeft.h"
#include "Corvel/Settings/PublicationsLeftSection.h"
#include "Corvel/Library/LibraryEdits.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/LoopbackBunnyZone.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

class ActivityPublishing : public test::ActivityTest {
protected:
    ActivityPublishing()
    {
        ActivityScreenOptions options;
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        registerActivityScreen(shell.windows(), options);
    }

    void SetUp() override
    {
        ASSERT_TRUE(zone.isRunning());
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        const BunnyStorageConfiguration c = zone.configuration();
        Settings& settings = hub.defaults();
        settings.set(PreferenceKeys::bunnyApiKey, c.accountKey);
        settings.set(PreferenceKeys::bunnyStorageZoneId, c.zoneId);
        settings.set(PreferenceKeys::bunnyApiBase, c.accountApiBase);
        settings.set(PreferenceKeys::bunnyStorageHost, c.defaultStorageHost);
        settings.set(PreferenceKeys::bunnyPublicBase, c.publicBase);
        // The zone's authority is trusted as a user's would be: through the setting.
        settings.set(PreferenceKeys::caBundle, zone.certificateFile());
        fs::create_directories(CORVEL_SCREENS_DIR);
    }

    /// A real hike imported into the store, shown in a main window.
    void openRealHike()
    {
        const ImportProposal p =
            hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
        id = hub.importer().commitImport(p, ActivityType::hiking, "Korita / Zbevnica");
        main = shell.openMain(1, 20000);
        main->setFont(QFont("DejaVu Sans", 10));
        main->show();
        main->model().navigation().setListSelection({id});
        screen = qobject_cast<ActivityDetailView*>(test::AppShell::contentOf(*main)->itemScreen());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(settle(screen->model(), 20000));
        exporter = screen->findChild<ActivityWebExport*>();
        ASSERT_NE(exporter, nullptr);
        exporter->setOpenAddress([this](const std::string& address) { opened.push_back(address); });
        exporter->setConfirmRemove([this](const std::string& address) {
            removalsAsked.push_back(address);
            return removalAgreed;
        });
        block = screen->findChild<ActivityWebPublishedSection*>();
        ASSERT_NE(block, nullptr);
    }

    /// The real hike opened and published once, its address stored.
    void publishHikeOnce()
    {
        openRealHike();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(runExport(published()));
        ASSERT_TRUE(storedAddress());
    }

    bool runExport(WebExportOptions options)
    {
        exporter->options() = options;
        QSignalSpy done(exporter, &ActivityWebExport::exportFinished);
        exporter->exportWebPage();
        return done.count() > 0 || done.wait(120000);
    }
    bool runRemoval()
    {
        QSignalSpy done(exporter, &ActivityWebExport::unpublishFinished);
        exporter->unpublishWebPage();
        return done.count() > 0 || done.wait(30000);
    }
    /// Dismisses the "Export" alert, giving its text; its picture goes to `picture` when named.
    QString takeAlert(const std::string& picture = {})
    {
        const QString text = screen->model().actionsModel().exportError();
        if (QTest::qWaitFor([&] { return screen->alert() != nullptr; }, 5000)) {
            if (!picture.empty()) {
                EXPECT_TRUE(test::drainPostedEvents()); // the alert's layout
                save(*screen->alert(), picture);
            }
            screen->alert()->accept();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen->model().actionsModel().exportError().isEmpty(); }, 5000));
        return text;
    }

    std::optional<std::string> storedAddress() { return hub.repository().fetchWebPublishedURL(id); }
    std::optional<std::string> storedOptions() { return hub.repository().fetchWebPublishConfig(id); }

    /// The page the zone serves from the page's folder, by relative path.
    std::map<std::string, std::string> pageOnZone(const std::string& folder) const
    {
        return zone.servedPage("traces/" + folder);
    }
    /// The page the builder makes for these options and this address.
    std::map<std::string, std::string> builtPage(const WebExportOptions& options, const std::string& address)
    {
        ActivityPageRequest request;
        request.activity = summaryOf(id);
        request.layer = MapLayer::ignScan25;
        request.options = options;
        request.publicURL = address;
        request.pauses = PauseRule::read(hub.defaults());
        request.config = exporter->configuration();
        // On a worker, as the export builds it: its map pictures are drawn on this thread meanwhile.
        QFuture<Pages::Output> building = QtConcurrent::run([&request, this] {
            return Pages::renderActivityPage(request, hub.repository(), ActivityWebExport::pageSources());
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return building.isFinished(); }, 120000));
        std::map<std::string, std::string> page;
        for (const auto& [path, bytes] : building.result().files)
            page[path] = bytes.toStdString();
        return page;
    }
    static std::string folderOf(const std::string& address)
    {
        const std::string base = "https://site.example/traces/";
        return address.starts_with(base) && address.ends_with("/") ? address.substr(base.size(), address.size() - base.size() - 1)
                                                                   : std::string();
    }

    void save(QWidget& widget, const std::string& name)
    {
        EXPECT_TRUE(widget.grab().save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / name).string())));
    }

    WebExportOptions published() const
    {
        WebExportOptions o;
        o.output = WebExportOptions::Output::publishBunny;
        return o;
    }

    test::TempDir serverDir;
    test::LoopbackBunnyZone zone{serverDir.path()};
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub};
    std::unique_ptr<QStyle> fusion{QStyleFactory::create("Fusion")};
    Uuid id;
    MainWindow* main = nullptr;
    ActivityDetailView* screen = nullptr;
    ActivityWebExport* exporter = nullptr;
    ActivityWebPublishedSection* block = nullptr;
    std::vector<std::string> opened;
    std::vector<std::string> removalsAsked;
    bool removalAgreed = true;
};

} // namespace

/// What a first publication cancelled with files the zone may still store says.
const QString cancelledLeftOnZone = QStringLiteral(
    "Publication annulée. Ce qui en a déjà été envoyé n’a pas pu être retiré du site à coup sûr : ce sera fait avant "
    "la prochaine publication. D’ici là, son adresse reste listée dans les réglages (Général, « Pages restées en "
    "ligne »), d’où vous pouvez la retirer.");

TEST_F(ActivityPublishing, PublishRepublishAndRemoveARealHikeFromItsScreen)
{
    openRealHike();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(block->isVisible());

    // The sheet, publication chosen: the site's host in the caption.
    screen->model().actionsModel().trigger(ActivityAction::exportWeb);
    ActivityWebExportSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = main->findChild<ActivityWebExportSheet*>()) != nullptr; }, 5000));
    sheet->setStyle(fusion.get());
    sheet->findChild<QToolButton*>("webOutputPicker1")->click();
    EXPECT_EQ(sheet->mainButton()->text(), "Publier");
    EXPECT_TRUE(sheet->mainButton()->isEnabled());
    const auto labels = sheet->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "Publie la page sur site.example et enregistre le lien." && !l->isHidden();
    }));
    sheet->adjustSize();
    save(*sheet, "activity-web-export-publish-configured.png");

    // While the files go up, the toolbar says where the publication is.
    zone.holdUploads(true);
    QSignalSpy done(exporter, &ActivityWebExport::exportFinished);
    sheet->mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !zone.requests().empty() && zone.requests().size() >= 2; }, 60000));
    EXPECT_TRUE(webExportProgress().running());
    EXPECT_DOUBLE_EQ(webExportProgress().fraction(), 0.6);
    EXPECT_EQ(webExportProgress().summary(), "Préparation des fichiers…");
    EXPECT_TRUE(screen->model().actionsModel().isExportingWeb());
    // The uploads are held: only the events their start posted are waited for.
    ASSERT_TRUE(test::drainPostedEvents());
    save(*main, "activity-web-publishing.png");
    zone.holdUploads(false);
    ASSERT_TRUE(done.count() > 0 || done.wait(60000));
    EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty()) << screen->model().actionsModel().exportError().toStdString();
    EXPECT_FALSE(webExportProgress().running());

    // A new lower-case UUID folder, stored with the options, and shown.
    const auto address = storedAddress();
    ASSERT_TRUE(address);
    const std::string folder = folderOf(*address);
    ASSERT_EQ(folder.size(), 36u) << *address;
    EXPECT_EQ(folder.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(storedOptions(), published().toJson());
    EXPECT_EQ(screen->model().publicationModel().publishedURL(), address);
    EXPECT_EQ(pageOnZone(folder), builtPage(published(), *address));
    EXPECT_NE(pageOnZone(folder)["index.html"].find(*address), std::string::npos);
    const auto sent = zone.requests();
    EXPECT_EQ(sent.front(), "GET /storagezone/4242");
    EXPECT_EQ(sent.back(), "POST /purge?url=https%3A%2F%2Fsite.example%2Ftraces%2F" + folder + "%2F%2A&async=false");
    for (const auto& s : zone.seen()) {
        if (s.method == "PUT" && s.target.ends_with("index.html")) {
            EXPECT_EQ(s.contentType, "text/html; charset=utf-8");
        }
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return block->isVisible(); }, 5000));
    EXPECT_TRUE(block->link()->text().contains(QString::fromStdString(*address)));
    block->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *address);
    block->openButton()->click();
    EXPECT_EQ(opened, std::vector<std::string>{*address});
    save(*block, "activity-web-published.png");
    save(*main, "activity-web-published-window.png");

    // The sheet now says the page goes to the same address.
    screen->model().actionsModel().trigger(ActivityAction::exportWeb);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = main->findChild<ActivityWebExportSheet*>()) != nullptr; }, 5000));
    sheet->setStyle(fusion.get());
    const auto again = sheet->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](QLabel* l) {
        return l->text() == "Re-publie sur le lien existant (écrase le contenu)." && !l->isHidden();
    }));
    sheet->adjustSize();
    save(*sheet, "activity-web-export-republish.png");
    sheet->reject();

    // Republished with the stored options, whatever the screen holds now,
    // into the same folder; the screen's options become the stored ones.
    exporter->options().includeNotes = false;
    exporter->options().output = WebExportOptions::Output::folder;
    zone.clearSeen();
    zone.holdUploads(true);
    block->republishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 60000));
    EXPECT_FALSE(block->republishButton()->isEnabled());
    EXPECT_FALSE(block->removeButton()->isEnabled()) << "no removal while the page goes up";
    save(*block, "activity-web-published-republishing.png");
    zone.holdUploads(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().actionsModel().isExportingWeb(); }, 60000));
    EXPECT_EQ(storedAddress(), address);
    EXPECT_EQ(exporter->options(), published());
    EXPECT_EQ(pageOnZone(folder), builtPage(published(), *address));
    for (const auto& line : zone.requests())
        EXPECT_FALSE(line == "DELETE /zone/traces/" + folder + "/") << "the page is replaced in place";
    EXPECT_TRUE(block->removeButton()->isEnabled());

    // The library's row shows the page published.
    LibraryModel& rows = test::AppShell::contentOf(*main)->listVM();
    const auto rowPublished = [&] {
        for (const ActivitySummary& s : rows.snapshot().allActivities())
            if (s.id == id)
                return s.isPublished;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(rowPublished, 5000));

    // "Supprimer" asks first; declined, nothing is sent and the page stays.
    zone.clearSeen();
    removalAgreed = false;
    block->removeButton()->click();
    EXPECT_EQ(removalsAsked, std::vector<std::string>{*address});
    EXPECT_FALSE(exporter->isUnpublishingWeb());
    EXPECT_TRUE(zone.requests().empty());
    EXPECT_EQ(storedAddress(), address);
    removalAgreed = true;
    {
        // The question the user is asked, "Annuler" by default.
        const auto question = removePublishedPageQuestion(*address, main);
        question->setFont(QFont("DejaVu Sans", 10));
        question->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question.get()));
        EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Annuler"));
        EXPECT_TRUE(question->text().contains(QString::fromStdString(*address)));
        save(*question, "publishing-remove-question.png");
        question->close();
    }

    // Removed: the folder is gone, the address cleared in the store and the screen.
    zone.clearSeen();
    block->removeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block->isVisible(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exporter->isUnpublishingWeb(); }, 30000));
    EXPECT_EQ(storedAddress(), std::nullopt);
    EXPECT_EQ(storedOptions(), std::nullopt);
    EXPECT_EQ(screen->model().publicationModel().publishedURL(), std::nullopt);
    EXPECT_TRUE(pageOnZone(folder).empty());
    const auto removal = zone.requests();
    ASSERT_EQ(removal.size(), 3u);
    EXPECT_EQ(removal[1], "DELETE /zone/traces/" + folder + "/");
    EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rowPublished(); }, 5000)) << "the row lost its globe";
}

// A republication whose page's own answer is lost while the user presses
// "Annuler", the page's bytes all sent: the zone is read to know which page it
// serves, and the user is told; nothing of the new page is removed, since the
// zone may still store it. Stored: the new page is online whole, the earlier
// one's files are gone, and it ends as a publication does. Not stored yet:
// the earlier page is online for now, whole, and the alert says the new one
// may still replace it; the zone that stores it after the client has gone
// then serves the new page whole, every picture with it.
// A published hike deleted from the library: the user is asked first.
// "Annuler" deletes nothing; "Laisser en ligne" deletes it and leaves its page
// online, listed with its address in the settings (kept in the home), whence
// "Retirer du site" takes it down, a zone that refuses the removal keeping it
// listed and saying why. "Retirer du site" at a deletion takes the page down
// before the item goes.
TEST_F(ActivityPublishing, ADeletedPublishedItemNeverLeavesItsPageOnlineUnknown)
{
    publishHikeOnce();
    ASSERT_FALSE(HasFatalFailure());
    const std::string address = *storedAddress();
    const std::string folder = "/zone/traces/" + *Publication::folderOf(address) + "/";
    const auto online = [&](const std::string& below) {
        std::size_t n = 0;
        for (const auto& [path, bytes] : zone.files())
            n += path.rfind(below, 0) == 0 ? 1 : 0;
        return n;
    };
    ASSERT_GT(online(folder), 0u);
    test::await(model.snapshot().reload());
    QStringList asked;
    PublishedDeletion answer = PublishedDeletion::cancel;
    model.edits().setPublishedQuestion([&](const QStringList& titles) {
        asked = titles;
        return answer;
    });

    test::await(model.edits().deleteActivity(id));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Korita / Zbevnica")});
    EXPECT_TRUE(hub.repository().fetchSummary(id)) << "Annuler: nothing deleted";

    answer = PublishedDeletion::keepOnline;
    test::await(model.edits().deleteActivity(id));
    EXPECT_FALSE(hub.repository().fetchSummary(id));
    EXPECT_GT(online(folder), 0u);
    const std::vector<PublicationLeft> listed{{address, "Korita / Zbevnica", "traces/"}};
    EXPECT_EQ(publicationsLeft(hub.defaults()), listed);
    hub.defaults().flush();
    EXPECT_EQ(publicationsLeft(Settings(hub.defaults().file())), listed) << "kept in the home for the next start";

    PublicationsLeftSection section(hub.defaults());
    EXPECT_FALSE(section.isHidden());
    const auto rowsSay = [&](const std::string& text) {
        for (const QLabel* label : section.findChildren<QLabel*>())
            if (label->text().contains(QString::fromStdString(text)))
                return true;
        return false;
    };
    EXPECT_TRUE(rowsSay(address));
    EXPECT_TRUE(rowsSay("Korita / Zbevnica"));
    section.setFont(QFont("DejaVu Sans", 10));
    section.resize(560, section.sizeHint().height());
    save(section, "settings-publications-left.png");
    const auto question = publishedDeletionQuestion({QStringLiteral("Korita / Zbevnica")}, nullptr);
    question->setFont(QFont("DejaVu Sans", 10));
    question->show();
    save(*question, "published-deletion-question.png");
    question->hide();
    auto* failure = section.findChild<QLabel*>(QStringLiteral("publicationsLeftFailure"));
    ASSERT_NE(failure, nullptr);
    zone.failRequest("DELETE", folder, 500);
    section.findChild<QPushButton*>(QStringLiteral("takeDownPublicationLeft"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failure->text().isEmpty(); }, 30000));
    EXPECT_TRUE(failure->text().startsWith(QStringLiteral("La page %1 reste en ligne : ")
                                               .arg(QString::fromStdString(address))))
        << failure->text().toStdString();
    EXPECT_EQ(publicationsLeft(hub.defaults()), listed);
    EXPECT_GT(online(folder), 0u);
    zone.clearFailures();
    section.findChild<QPushButton*>(QStringLiteral("takeDownPublicationLeft"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publicationsLeft(hub.defaults()).empty(); }, 30000));
    EXPECT_EQ(online(folder), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return section.isHidden(); }, 5000));

    // Taken down at the deletion: the page first, then the item.
    const Uuid route = add({.title = "Col du Galibier", .isCourse = true});
    const std::string routeAddress = "https://site.example/routes/col-du-galibier/";
    hub.repository().updateWebPublication(route, routeAddress, std::nullopt);
    zone.putFile("/zone/routes/col-du-galibier/index.html", "<html></html>");
    test::await(model.snapshot().reload());
    answer = PublishedDeletion::takeDown;
    test::await(model.edits().deleteActivity(route));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Col du Galibier")});
    EXPECT_FALSE(hub.repository().fetchSummary(route));
    EXPECT_EQ(online("/zone/routes/col-du-galibier/"), 0u);
    EXPECT_TRUE(publicationsLeft(hub.defaults()).empty());
    EXPECT_TRUE(model.error().isEmpty()) << model.error().toStdString();
}

// Each way an item goes leaves its page and film gone from the zone or
// listed with their address: a deletion kept online, undone (no longer
// listed: the item holds it again) and redone (listed again, and still once
// the step goes, the deletion final); then « Tout supprimer », which asks
// nothing and lists what stays online, its summary saying so. From the list
// the user takes every one of them down.
TEST_F(ActivityPublishing, TheUndoStackAndToutSupprimerLeaveEveryPageGoneOrListed)
{
    QUndoStack steps;
    model.setLibrarySteps(&steps);
    model.edits().setPublishedQuestion([](const QStringList&) { return PublishedDeletion::keepOnline; });
    const auto publishedItem = [&](const std::string& title, const std::string& folder) {
        const Uuid item = add({.title = title});
        const std::string address = "https://site.example/traces/" + folder + "/";
        hub.repository().updateWebPublication(item, address, std::nullopt);
        zone.putFile("/zone/traces/" + folder + "/index.html", "<html>" + title + "</html>");
        return std::pair(item, address);
    };
    const auto onZone = [&](const std::string& address) {
        const std::string folder = "/zone/" + address.substr(std::string("https://site.example/").size());
        const auto all = zone.files();
        return std::any_of(all.begin(), all.end(), [&](const auto& file) { return file.first.starts_with(folder); });
    };
    const auto listed = [&](const std::string& address) {
        const auto list = publicationsLeft(hub.defaults());
        return std::any_of(list.begin(), list.end(), [&](const PublicationLeft& p) { return p.address == address; });
    };

    const auto [hike, hikeAddress] = publishedItem("Col de la Croix", "col-de-la-croix");
    test::await(model.snapshot().reload());
    test::await(model.edits().deleteActivity(hike));
    ASSERT_FALSE(hub.repository().fetchSummary(hike));
    EXPECT_TRUE(listed(hikeAddress));
    // Each step's work ends on the edits' writer: the row is seen back (or
    // gone) before the list is written, so the check waits for the writer.
    steps.undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchSummary(hike).has_value(); }, 10000));
    hub.itemEdits().writes().waitForDone();
    EXPECT_FALSE(listed(hikeAddress)) << "its item holds it again";
    steps.redo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.repository().fetchSummary(hike).has_value(); }, 10000));
    hub.itemEdits().writes().waitForDone();
    EXPECT_TRUE(listed(hikeAddress)) << "listed again at the redo";
    steps.clear();
    hub.itemEdits().writes().waitForDone();
    EXPECT_TRUE(listed(hikeAddress)) << "the deletion is final, the page online";
    EXPECT_TRUE(onZone(hikeAddress));

    const auto [ride, rideAddress] = publishedItem("Tour du lac", "tour-du-lac");
    const std::string film = "https://site.example/films/tour-du-lac/";
    hub.repository().updateFilmPublishedURL(ride, film);
    zone.putFile("/zone/films/tour-du-lac/film.mp4", "mp4");
    test::await(hub.libraryJobs().deleteAll());
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    for (const std::string& address : {hikeAddress, rideAddress, film}) {
        EXPECT_TRUE(onZone(address)) << address;
        EXPECT_TRUE(listed(address)) << address;
    }
    EXPECT_TRUE(hub.lastMaintenanceSummary().contains(
        QStringLiteral("2 page(s) ou film(s) publié(s) reste(nt) en ligne, listé(s) dans les réglages")))
        << hub.lastMaintenanceSummary().toStdString();

    PublicationsLeftSection section(hub.defaults());
    for (int left = 3; left > 0; --left) {
        section.findChild<QPushButton*>(QStringLiteral("takeDownPublicationLeft"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return publicationsLeft(hub.defaults()).size() + 1 == std::size_t(left); },
                                    30000));
        QCoreApplication::processEvents(); // the section shows what is left
    }
    for (const std::string& address : {hikeAddress, rideAddress, film})
        EXPECT_FALSE(onZone(address)) << address;
}

// Two machines (or two programs) writing one settings file each list the
// pages they leave online: the lists merge page by page, a page taken down
// on one gone from both, the other's kept. An earlier version's list, one
// key for all, is still read, and taken in at the next change.
TEST_F(ActivityPublishing, PagesLeftOnlineMergeAsASetBetweenMachines)
{
    const auto page = [](const std::string& name) {
        return PublicationLeft{"https://site.example/traces/" + name + "/", name, "traces/"};
    };
    for (const char* name : {"ici", "la-bas"})
        zone.putFile("/zone/traces/" + std::string(name) + "/index.html", "<html></html>");
    Settings& here = hub.defaults();
    here.flush();
    Settings there(here.file());
    notePublicationsLeft(here, {page("ici")});
    notePublicationsLeft(there, {page("la-bas")});
    here.flush();
    there.flush();
    here.reload();
    there.reload();
    for (Settings* machine : {&here, &there}) {
        std::set<std::string> addresses;
        for (const PublicationLeft& p : publicationsLeft(*machine))
            addresses.insert(p.address);
        EXPECT_EQ(addresses, (std::set<std::string>{page("ici").address, page("la-bas").address}));
    }

    // Taken down here, from the list: gone from the zone, and from there's list at its next reading.
    PublicationsLeftSection section(here);
    for (QPushButton* button : section.findChildren<QPushButton*>(QStringLiteral("takeDownPublicationLeft")))
        if (button->accessibleName().endsWith(QString::fromStdString(page("ici").address)))
            button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publicationsLeft(here).size() == 1; }, 30000));
    EXPECT_TRUE(zone.files().count("/zone/traces/la-bas/index.html"));
    EXPECT_FALSE(zone.files().count("/zone/traces/ici/index.html"));
    here.flush();
    there.reload();
    EXPECT_EQ(publicationsLeft(there), (std::vector<PublicationLeft>{page("la-bas")}));
    EXPECT_EQ(publicationsLeft(here), (std::vector<PublicationLeft>{page("la-bas")}));

    // An earlier version's list: read first, in its order, then taken in.
    Settings earlier(home.path() / "earlier.json");
    earlier.set(PreferenceKeys::publicationsLeftOnline,
                std::string(R"([{"address":"https://site.example/traces/b/","title":"b","prefix":"traces/"},)"
                            R"({"address":"https://site.example/traces/a/","title":"a","prefix":"traces/"}])"));
    EXPECT_EQ(publicationsLeft(earlier), (std::vector<PublicationLeft>{page("b"), page("a")}));
    notePublicationsLeft(earlier, {page("c")});
    EXPECT_FALSE(earlier.contains(PreferenceKeys::publicationsLeftOnline));
    EXPECT_EQ(publicationsLeft(earlier), (std::vector<PublicationLeft>{page("b"), page("a"), page("c")}));
    forgetPublicationsLeft(earlier, {page("a").address});
    EXPECT_EQ(publicationsLeft(earlier), (std::vector<PublicationLeft>{page("b"), page("c")}));
}

TEST_F(ActivityPublishing, AnnulerWhileThePagesAnswerIsLostSaysWhichPageIsOnline)
{
    publishHikeOnce();
    ASSERT_FALSE(HasFatalFailure());
    const auto address = storedAddress();
    const std::string folder = folderOf(*address);
    WebExportOptions withPictures = published();
    withPictures.profile = WebExportOptions::ProfileRendering::staticImage;
    using Way = test::LoopbackBunnyZone::Misbehaviour;
    // The page as served, without the versions that wait beside it.
    const auto servedPage = [&] {
        auto served = pageOnZone(folder);
        std::erase_if(served, [](const auto& file) { return file.first.starts_with("v-"); });
        return served;
    };
    for (const Way way : {Way::swallow, Way::hold, Way::loseAnswer}) {
        const bool stored = way == Way::loseAnswer;
        const auto earlier = servedPage();
        zone.misbehave("PUT", "/zone/traces/" + folder + "/index.html", way);
        exporter->options() = withPictures;
        QSignalSpy done(exporter, &ActivityWebExport::exportFinished);
        exporter->exportWebPage();
        ASSERT_TRUE(QTest::qWaitFor([&] { return zone.waiting() > 0; }, 120000)) << stored;
        auto* sheet = main->findChild<PublicationUploadSheet*>();
        ASSERT_NE(sheet, nullptr);
        sheet->cancelButton()->click();
        ASSERT_TRUE(done.count() > 0 || done.wait(30000)) << stored;
        if (stored) {
            zone.release();
            EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty())
                << screen->model().actionsModel().exportError().toStdString();
            EXPECT_EQ(pageOnZone(folder), builtPage(withPictures, *address));
            EXPECT_EQ(storedOptions(), withPictures.toJson());
            for (const auto& [path, bytes] : zone.files())
                EXPECT_TRUE(path == "/zone/traces/" + folder + "/index.html"
                            || path.starts_with("/zone/traces/" + folder + "/v-"))
                    << path;
        } else {
            EXPECT_EQ(takeAlert().toStdString(), "Publication annulée pendant l’envoi de la page : l’ancienne page "
                                                 "est en ligne pour l’instant, entière ; la nouvelle, envoyée "
                                                 "entière, peut encore la remplacer. Publiez à nouveau pour être sûr "
                                                 "de la page en ligne.");
            // The new version waits whole beside it, named by no page.
            EXPECT_EQ(servedPage(), earlier);
            EXPECT_EQ(storedAddress(), address);
            // The zone stores the index now, the client gone: the page it
            // serves is the new one, whole.
            zone.release();
            if (way == Way::hold) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return servedPage() != earlier; }, 10000));
                EXPECT_EQ(pageOnZone(folder), builtPage(withPictures, *address));
            }
        }
    }
}

TEST_F(ActivityPublishing, AFailedRepublishKeepsTheEarlierPageAndItsAddress)
{
    publishHikeOnce();
    ASSERT_FALSE(HasFatalFailure());
    const auto address = storedAddress();
    const std::string folder = folderOf(*address);
    const auto earlier = pageOnZone(folder);
    ASSERT_FALSE(earlier.empty());

    // A republication with pictures fails on its last file, the page itself.
    WebExportOptions withPictures = published();
    withPictures.profile = WebExportOptions::ProfileRendering::staticImage;
    zone.failRequest("PUT", "/zone/traces/" + folder + "/index.html", 507);
    zone.clearSeen();
    ASSERT_TRUE(runExport(withPictures));
    EXPECT_EQ(takeAlert("activity-web-republish-failed-alert.png").toStdString(), "La publication a échoué : la zone de stockage est pleine (libérez-y de la place en supprimant des pages publiées, ou agrandissez-la dans le compte Bunny). La page déjà publiée est inchangée.");
    EXPECT_GT(zone.uploads(), 0u);
    EXPECT_EQ(storedAddress(), address);
    EXPECT_EQ(storedOptions(), published().toJson());
    EXPECT_EQ(screen->model().publicationModel().publishedURL(), address);
    const auto after = pageOnZone(folder);
    for (const auto& [path, bytes] : earlier)
        EXPECT_EQ(after.at(path), bytes) << path;
    // Nothing removed but what the failed publication sent, under its own name.
    for (const auto& line : zone.requests()) {
        EXPECT_TRUE(!line.starts_with("DELETE") || line.starts_with("DELETE /zone/traces/" + folder + "/v-")) << line;
        EXPECT_FALSE(line.starts_with("POST")) << line;
    }
    for (const auto& [path, bytes] : zone.files())
        EXPECT_FALSE(path.starts_with("/zone/traces/" + folder + "/v-")) << path;
    zone.clearFailures();

    // Stored options that cannot be read: the screen's are used, to the web.
    screen->model().publicationModel().setPublication(*address, std::string("{\"map\":"));
    exporter->options() = withPictures;
    exporter->options().output = WebExportOptions::Output::folder;
    {
        QSignalSpy done(exporter, &ActivityWebExport::exportFinished);
        exporter->republishWebPage();
        ASSERT_TRUE(done.count() > 0 || done.wait(120000));
    }
    EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty()) << screen->model().actionsModel().exportError().toStdString();
    EXPECT_EQ(storedAddress(), address);
    EXPECT_EQ(storedOptions(), withPictures.toJson());
    EXPECT_EQ(pageOnZone(folder), builtPage(withPictures, *address));

    // A removal the zone refuses keeps everything; the next one that works
    // clears the old error with the address. A folder already gone counts as removed.
    zone.failRequest("DELETE", "/zone/traces/" + folder + "/", 500);
    ASSERT_TRUE(runRemoval());
    EXPECT_EQ(screen->model().actionsModel().exportError().toStdString(),
              "La suppression a échoué : le service a rencontré une erreur (réessayez plus tard). La page reste publiée à son adresse.");
    EXPECT_EQ(storedAddress(), address);
    EXPECT_TRUE(block->isVisible());
    zone.clearFailures();
    (void)zone.client().send("DELETE", "https://" + zone.host() + "/zone/traces/" + folder + "/",
                             {{"AccessKey", "mot-de-passe"}});
    ASSERT_TRUE(pageOnZone(folder).empty());
    ASSERT_TRUE(runRemoval());
    EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty());
    EXPECT_EQ(storedAddress(), std::nullopt);
    EXPECT_FALSE(block->isVisible());
}

// An address that is no page of the public site is never removed: nothing
// is sent. The user is asked whether to forget it; declined, it stays;
// agreed, it is forgotten (store and screen) and still nothing is sent.
TEST_F(ActivityPublishing, AnAddressOutsideThePublicSiteIsNeverRemovedButMayBeForgotten)
{
    openRealHike();
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string address :
         {"https://autre.example/traces/abc/", "https://site.example/traces/a%2F../", "https://site.example"}) {
        hub.repository().updateWebPublication(id, address, std::nullopt);
        screen->model().publicationModel().setPublication(address, std::nullopt);
        zone.clearSeen();
        std::vector<std::string> asked;
        exporter->setConfirmForget([&](const std::string& stored) {
            asked.push_back(stored);
            return false;
        });
        exporter->unpublishWebPage();
        EXPECT_EQ(asked, std::vector<std::string>{address});
        EXPECT_FALSE(exporter->isUnpublishingWeb());
        EXPECT_EQ(storedAddress(), address);
        EXPECT_EQ(screen->model().publicationModel().publishedURL(), address);

        exporter->setConfirmForget([](const std::string&) { return true; });
        ASSERT_TRUE(runRemoval()) << address;
        EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty()) << address;
        EXPECT_EQ(storedAddress(), std::nullopt) << address;
        EXPECT_EQ(screen->model().publicationModel().publishedURL(), std::nullopt);
        EXPECT_FALSE(block->isVisible());
        EXPECT_TRUE(zone.requests().empty()) << address;
    }
}

// A first publication to a zone that takes one file and then answers no
// upload: the upload's sheet counts the files sent out of the total, and
// "Annuler" ends the publication at once. Nothing is recorded, and the
// new folder's files are taken back; no purge is sent.
TEST_F(ActivityPublishing, AnnulerStopsAFirstPublicationToAZoneThatStopsAnswering)
{
    openRealHike();
    ASSERT_FALSE(HasFatalFailure());
    zone.holdUploadsAfter(1);
    exporter->options() = published();
    QSignalSpy done(exporter, &ActivityWebExport::exportFinished);
    exporter->exportWebPage();
    QPointer<PublicationUploadSheet> sheet;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = main->findChild<PublicationUploadSheet*>();
            return sheet && sheet->isVisible() && sheet->bar()->value() == 1;
        },
        120000));
    const int total = sheet->bar()->maximum();
    EXPECT_GE(total, 2);
    EXPECT_EQ(sheet->countLabel()->text(), QStringLiteral("Envoi des fichiers : 1 / %1").arg(total));
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_EQ(done.count(), 0);

    // The picture: the window with its sheet over it, and the sheet alone at ratio 1 and 2.
    sheet->setFont(QFont("DejaVu Sans", 10));
    sheet->adjustSize();
    QPixmap shot = main->grab();
    {
        QPainter painter(&shot);
        // Where the window manager would draw its frame, a line.
        const QPixmap face = sheet->grab();
        const QRect place((shot.width() - face.width()) / 2, 0, face.width(), face.height());
        painter.drawPixmap(place.topLeft(), face);
        painter.setPen(QColor(0, 0, 0, 90));
        painter.drawRect(place.adjusted(0, -1, -1, -1));
    }
    EXPECT_TRUE(shot.save(QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "publishing-upload.png").string())));
    save(*sheet, "publishing-upload-sheet.png");
    {
        QImage sharp(sheet->size() * 2, QImage::Format_ARGB32_Premultiplied);
        sharp.setDevicePixelRatio(2);
        sharp.fill(Qt::transparent);
        sheet->render(&sharp);
        EXPECT_TRUE(sharp.save(
            QString::fromStdString((fs::path(CORVEL_SCREENS_DIR) / "publishing-upload-sheet@2x.png").string())));
    }

    sheet->cancelButton()->click();
    ASSERT_TRUE(done.count() > 0 || done.wait(30000));
    // The zone holds files it received whole and may store them yet: the
    // alert says so, and the folder stays recorded for the next attempt.
    EXPECT_EQ(takeAlert("activity-web-publish-cancelled-alert.png"), cancelledLeftOnZone);
    EXPECT_TRUE(hub.defaults().value(PreferenceKeys::unfinishedPublications));
    EXPECT_EQ(storedAddress(), std::nullopt);
    EXPECT_EQ(screen->model().publicationModel().publishedURL(), std::nullopt);
    EXPECT_FALSE(screen->model().actionsModel().isExportingWeb());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
    const auto sent = zone.requests();
    const auto removal = std::find_if(sent.begin(), sent.end(), [](const std::string& line) {
        return line.starts_with("DELETE /zone/traces/") && line.ends_with("/");
    });
    EXPECT_NE(removal, sent.end());
    for (const auto& line : sent)
        EXPECT_FALSE(line.starts_with("POST")) << line;
    for (const auto& [path, bytes] : zone.files())
        EXPECT_FALSE(path.starts_with("/zone/traces/")) << path;

    // What the zone stores once the client has gone (the uploads it held
    // answer late) is public: its address was listed before, whence the user
    // takes it down.
    ASSERT_NE(removal, sent.end());
    const std::string folder = removal->substr(std::string("DELETE /zone/").size(), std::string("traces/").size() + 36);
    const std::vector<PublicationLeft> listed{{"https://site.example/" + folder + "/", "Publication interrompue",
                                               "traces/"}};
    EXPECT_EQ(publicationsLeft(hub.defaults()), listed);
    const auto filesIn = [&] {
        const auto all = zone.files();
        return std::count_if(all.begin(), all.end(),
                             [&](const auto& file) { return file.first.starts_with("/zone/" + folder + "/"); });
    };
    zone.holdUploads(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesIn() > 0; }, 30000)) << "stored after the cancel";
    PublicationsLeftSection section(hub.defaults());
    section.findChild<QPushButton*>(QStringLiteral("takeDownPublicationLeft"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return publicationsLeft(hub.defaults()).empty(); }, 30000));
    EXPECT_EQ(filesIn(), 0);
}

// A first publication's folder is recorded before its first file goes. One
// cancelled whose clean-up the zone refuses stays recorded, with its files
// public; the next publication removes that folder before its own upload,
// and the record is empty again once it is done.
TEST_F(ActivityPublishing, AFirstPublicationWhoseCleanUpFailsIsRemovedByTheNextAttempt)
{
    openRealHike();
    ASSERT_FALSE(HasFatalFailure());
    const auto recorded = [this] { return hub.defaults().value(PreferenceKeys::unfinishedPublications); };
    zone.holdUploadsAfter(1);
    exporter->options() = published();
    QSignalSpy done(exporter, &ActivityWebExport::exportFinished);
    exporter->exportWebPage();
    QPointer<PublicationUploadSheet> sheet;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sheet = main->findChild<PublicationUploadSheet*>();
            return sheet && sheet->bar()->value() == 1;
        },
        120000));
    std::string folder;
    for (const auto& line : zone.requests())
        if (line.starts_with("PUT /zone/traces/") && folder.empty())
            folder = line.substr(std::string("PUT /zone/").size(), std::string("traces/").size() + 36);
    ASSERT_EQ(folder.size(), 43u) << folder;
    const std::string entry = "{\"folder\":\"" + folder + "\",\"zone\":\"4242\"}";
    EXPECT_EQ(recorded(), "[" + entry + "]") << "known before the first file was public";

    zone.failRequest("DELETE", "/zone/" + folder + "/", 500);
    sheet->cancelButton()->click();
    ASSERT_TRUE(done.count() > 0 || done.wait(30000));
    EXPECT_EQ(takeAlert(), cancelledLeftOnZone);
    zone.holdUploads(false);
    zone.clearFailures();
    const auto left = zone.files();
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const auto& file) {
        return file.first.starts_with("/zone/" + folder + "/");
    })) << "the zone kept what it would not remove";
    EXPECT_EQ(recorded(), "[" + entry + "]");
    EXPECT_EQ(storedAddress(), std::nullopt);
    const std::vector<PublicationLeft> listed{{"https://site.example/" + folder + "/", "Publication interrompue",
                                               "traces/"}};
    EXPECT_EQ(publicationsLeft(hub.defaults()), listed) << "public meanwhile: listed";

    zone.clearSeen();
    ASSERT_TRUE(runExport(published()));
    EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty())
        << screen->model().actionsModel().exportError().toStdString();
    const auto address = storedAddress();
    ASSERT_TRUE(address);
    EXPECT_NE("traces/" + folderOf(*address), folder);
    for (const auto& [path, bytes] : zone.files())
        EXPECT_FALSE(path.starts_with("/zone/" + folder + "/")) << path;
    const auto sent = zone.requests();
    const auto removal = std::find(sent.begin(), sent.end(), "DELETE /zone/" + folder + "/");
    const auto firstPut = std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.starts_with("PUT"); });
    EXPECT_LT(removal, firstPut) << "removed before the new upload";
    EXPECT_EQ(recorded(), std::nullopt);
    EXPECT_TRUE(publicationsLeft(hub.defaults()).empty()) << "gone, so no longer listed";
    EXPECT_EQ(pageOnZone(folderOf(*address)), builtPage(published(), *address));
}
