// Publication of a raid's web site and of its film from the raid screen, in a
// real main window over a real store, to a storage zone on loopback (TLS,
// certificate made in the test). A raid of three real recorded activities is
// published and republished; each address is read back from the store and
// each uploaded file compared with what the builders make (the film read
// back with ffprobe); a failure midway leaves the earlier site and its
// address; a stored address that is not one of the site's raid folders never
// reaches a DELETE; a publication that ends after the screen moved to
// another raid lands on its own raid only. Pictures of the publication rows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <fstream>

#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Activity/ActivityWebExportSheet.h"
#include "Corvel/Film/FilmOptionsSheet.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Raid/RaidDetailView.h"
#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidPublicationCards.h"
#include "Corvel/Raid/RaidScreen.h"
#include "Corvel/Raid/RaidWebSiteSheet.h"
#include "Corvel/Raid/RaidsListModel.h"
#include "Corvel/Raid/RaidsListView.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "tests/App/AppFixture.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Pages/ProfileChartData.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/LoopbackBunnyZone.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

const fs::path realDir = fs::path(CORVEL_REALDATA_DIR) / "strava-export-2018" / "activities";
const std::string raidsBase = "https://site.example/raids/";

/// The seconds ffprobe reads in the file's container, and its video codec.
std::pair<double, std::string> probed(const fs::path& file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                   QStringLiteral("-show_entries"), QStringLiteral("format=duration:stream=codec_name"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), QString::fromStdString(file.string())});
    if (!ffprobe.waitForFinished(60000))
        return {0, {}};
    const QStringList lines = QString::fromUtf8(ffprobe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return {0, {}};
    return {Numbers::parseDouble(lines.last().trimmed().toStdString()).value_or(0), lines.first().trimmed().toStdString()};
}

class RaidPublishing : public ::testing::Test {
protected:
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
        const TrackMapView::TileSource source{&session, TileServers::allAt(tiles.baseUrl())};
        ActivityScreenOptions options;
        options.tiles = source;
        registerActivityScreen(shell.windows(), options);
        registerRaidScreen(shell.windows(), [this]() -> CalendarExportService& { return calendar; }, source);
        for (const char* name : {"1472847905.gpx", "1602254801.gpx", "1636510221.gpx", "1025417046.gpx"}) {
            const auto proposal = hub.importer().proposeImport(realDir / name);
            stages.push_back(hub.importer().commitImport(proposal, ActivityType::hiking, proposal.suggestedTitle));
        }
        main = shell.openMain(stages.size());
        main->show();
        // The temporary films go to the test's own folder, where none may stay.
        qputenv("TMPDIR", QByteArray::fromStdString(temporary.path().string()));
    }

    void TearDown() override
    {
        test::AppShell::closeAll();
        qunsetenv("TMPDIR");
    }

    LibraryModel& list() const { return test::AppShell::contentOf(*main)->listVM(); }
    AppNavigationModel& navigation() const { return main->model().navigation(); }
    RaidDetailView* screen() const
    {
        auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        return detail ? qobject_cast<RaidDetailView*>(detail->currentWidget()) : nullptr;
    }

    Uuid makeRaid(const QString& name, IdSet ids)
    {
        const Uuid raid = *corvel::waitOrThrow(list().groups().createRaid(name, std::move(ids)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return list().snapshot().raids().size() >= 1; }, 5000));
        return raid;
    }
    /// Shows `raid` in the detail column and hooks its publications to the loopback zone.
    RaidDetailView* show(const Uuid& raid)
    {
        navigation().setSidebarSelection(SidebarDestination::allRaids());
        auto* rows = main->findChild<RaidsListView*>(QStringLiteral("raidsList"));
        EXPECT_NE(rows, nullptr);
        if (!rows)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows->rows().rowCount() == int(list().snapshot().raids().size()); }, 5000));
        for (int r = 0; r < rows->rows().rowCount(); ++r)
            if (rows->rows().index(r).data(RaidsListModel::raidIdRole).toString().toStdString() == raid.toString())
                rows->setCurrentIndex(rows->rows().index(r));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen() && screen()->model().raidId() == raid; }, 5000));
        RaidDetailView* s = screen();
        if (!s)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s->model().isLoadingMap(); }, 10000));
        auto client = std::make_shared<HttpClient>(zone.client());
        s->webSite().setStorageClient(client);
        s->webSite().setOpenAddress([this](const std::string& a) { opened.push_back(a); });
        FilmController& film = s->filmController();
        film.setStorageClient(client);
        film.setOpenAddress([this](const std::string& a) { opened.push_back(a); });
        Film::ExportEnvironment env;
        env.mapImage = [](MapImageExporter::ViewRequest view) -> QCoro::Task<QImage> {
            view.scene.tiles.clear();
            view.scene.background = QColor(228, 236, 222);
            co_return co_await MapImageExporter::renderView(std::move(view));
        };
        env.temporaryFolder = temporary.path() / "private";
        film.setExportEnvironment(env);
        // The smallest film: a square 720, no transition, no stage cards.
        film.setFormat(VideoFormat::square);
        film.setTransition(MediaTransition::none);
        raidSource(film).setStageCards(false);
        return s;
    }

    bool waitSite(RaidDetailView& s, const std::function<void()>& start)
    {
        QSignalSpy done(&s.webSite(), &RaidWebSite::finished);
        start();
        return done.count() > 0 || done.wait(180000);
    }

    std::optional<std::string> storedAddress(const Uuid& raid) { return hub.repository().fetchRaidWebPublishedURL(raid); }
    std::optional<std::string> storedOptions(const Uuid& raid) { return hub.repository().fetchRaidWebPublishConfig(raid); }

    /// What the zone serves from `folder`, by relative path.
    std::map<std::string, std::string> onZone(const std::string& folder) const { return zone.servedPage(folder); }
    /// The site the builder makes of the stored raid with these options.
    std::map<std::string, std::string> builtSite(RaidDetailView& s, const WebExportOptions& options)
    {
        RaidSiteRequest request;
        request.raid = *s.model().raid();
        request.activities = s.model().members();
        request.layer = s.model().layer() == MapLayer::ignSlopes ? MapLayer::ignScan25 : s.model().layer();
        request.options = options;
        request.pauses = PauseRule::read(hub.defaults());
        request.config = pageConfigurationFromEnvironment();
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] :
             Pages::renderRaidSite(request, hub.repository(), ActivityWebExport::pageSources()).files)
            files[path] = bytes.toStdString();
        return files;
    }
    static std::string folderOf(const std::string& address)
    {
        return address.starts_with(raidsBase) && address.ends_with("/")
                   ? address.substr(raidsBase.size(), address.size() - raidsBase.size() - 1)
                   : std::string();
    }
    static WebExportOptions published(bool notes)
    {
        WebExportOptions o;
        o.output = WebExportOptions::Output::publishBunny;
        o.includeNotes = notes;
        return o;
    }
    std::vector<std::string> deletions() const
    {
        std::vector<std::string> found;
        for (const auto& line : zone.requests())
            if (line.starts_with("DELETE"))
                found.push_back(line);
        return found;
    }

    /// The Informations section in view, then the window and the card, at both ratios.
    /// Nothing between the widget and the scrolled content clips it.
    static bool unclipped(const QWidget& w, const QWidget& top)
    {
        for (const QWidget* p = w.parentWidget(); p && p != &top; p = p->parentWidget())
            if (!p->rect().contains(QRect(w.mapTo(p, QPoint(0, 0)), w.size())))
                return false;
        return true;
    }

    void pictures(RaidDetailView& s, QWidget& card, const QString& state)
    {
        s.scrollArea()->ensureWidgetVisible(&card, 0, 40);
        QApplication::processEvents();
        // The row came in above the participants: they keep their full height.
        auto* add = s.findChild<QWidget*>(QStringLiteral("raidAddParticipant"));
        ASSERT_NE(add, nullptr);
        EXPECT_TRUE(unclipped(*add, *s.scrollArea()->widget())) << state.toStdString();
        for (const qreal ratio : {1.0, 2.0}) {
            const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
            EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("raid"), state + suffix, QSize(1280, 800), ratio)));
            QImage image(card.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            card.render(&image);
            EXPECT_TRUE(image.save(QDir(QStringLiteral(CORVEL_SCREENS_DIR))
                                       .filePath(QStringLiteral("raid-") + state + QStringLiteral("-row") + suffix +
                                                 QStringLiteral(".png"))));
        }
    }

    test::TempDir home;
    test::TempDir temporary;
    test::TempDir serverDir;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::LoopbackBunnyZone zone{serverDir.path()};
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};
    test::AppShell shell{hub};
    std::vector<Uuid> stages;
    MainWindow* main = nullptr;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(RaidPublishing, TheSiteIsPublishedRepublishedAndKeptThroughAFailure)
{
    const Uuid raid = makeRaid(QStringLiteral("Traversée des Alpes"), IdSet(stages.begin(), stages.begin() + 3));
    RaidDetailView* s = show(raid);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->model().members().size(), 3u);
    EXPECT_FALSE(s->webCard().isVisibleTo(s));
    EXPECT_FALSE(s->filmCard().isVisibleTo(s));
    RaidWebSite& site = s->webSite();

    // The sheet: "Publier" once the site is the destination, the notes left out.
    QTest::mouseClick(s->webButton(), Qt::LeftButton);
    auto* sheet = s->findChild<RaidWebSiteSheet*>(QStringLiteral("raidWebSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->generateButton()->text(), "Générer");
    sheet->destinationPicker()->setCurrentIndex(1);
    EXPECT_EQ(sheet->generateButton()->text(), "Publier");
    EXPECT_TRUE(sheet->generateButton()->isEnabled());
    EXPECT_FALSE(sheet->destinationWarning()->isVisibleTo(sheet));
    sheet->notesToggle()->setChecked(false);
    EXPECT_FALSE(test::isBlank(test::saveScreen(*sheet, QStringLiteral("raid"), QStringLiteral("web-sheet-publish"),
                                                sheet->sizeHint())));
    std::vector<std::pair<QString, double>> shown;
    const auto watching = QObject::connect(&s->model(), &RaidScreenModel::exportChanged, &s->model(), [&] {
        if (s->model().isExporting())
            shown.emplace_back(s->model().exportStatus(), s->model().exportProgress());
    });
    zone.holdUploads(true);
    QSignalSpy done(&site, &RaidWebSite::finished);
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 120000));
    EXPECT_TRUE(site.isPublishing());
    EXPECT_TRUE(s->model().isExporting());
    EXPECT_FALSE(s->webButton()->isEnabled());
    zone.holdUploads(false);
    ASSERT_TRUE(done.count() > 0 || done.wait(120000));
    EXPECT_TRUE(site.error().isEmpty()) << site.error().toStdString();
    EXPECT_FALSE(s->model().isExporting());
    // The build's labels up to 0.7, then the client's up to 1.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), std::make_pair(QStringLiteral("Préparation…"), 0.0));
    for (const auto& [status, fraction] : shown) {
        EXPECT_GE(fraction, 0.0);
        EXPECT_LE(fraction, 1.0);
        if (status.startsWith(QStringLiteral("Envoi"))) {
            EXPECT_GT(fraction, 0.7) << status.toStdString();
        } else if (status != QStringLiteral("Invalidation du cache…")) {
            EXPECT_LE(fraction, 0.7) << status.toStdString();
        }
    }
    EXPECT_EQ(shown.back(), std::make_pair(QStringLiteral("Invalidation du cache…"), 1.0));
    QObject::disconnect(watching);

    // A new lower-case UUID folder under "raids/", stored with the options the site was built with.
    const auto address = storedAddress(raid);
    ASSERT_TRUE(address);
    const std::string folder = folderOf(*address);
    ASSERT_EQ(folder.size(), 36u) << *address;
    EXPECT_EQ(folder.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_EQ(storedOptions(raid), published(false).toJson());
    EXPECT_EQ(s->model().publication().publishedURL(), address);
    EXPECT_EQ(s->model().publication().publishConfigJSON(), published(false).toJson());
    EXPECT_TRUE(opened.empty()) << "a published site is not opened by itself";
    const auto first = onZone("raids/" + folder);
    EXPECT_EQ(first, builtSite(*s, published(false)));
    EXPECT_TRUE(first.contains("apercu/index.html"));
    EXPECT_TRUE(first.contains("etape-3/index.html"));
    const auto sent = zone.requests();
    EXPECT_EQ(sent.front(), "GET /storagezone/4242");
    EXPECT_EQ(sent.back(), "POST /purge?url=https%3A%2F%2Fsite.example%2Fraids%2F" + folder + "%2F%2A&async=false");
    EXPECT_TRUE(deletions().empty());

    // The row in the Informations section: no removal, copy and open.
    RaidWebPublicationCard& card = s->webCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.isVisible(); }, 5000));
    EXPECT_FALSE(card.removeButton()->isVisibleTo(&card)) << "a raid's site is never taken off the web";
    EXPECT_EQ(card.republishButton()->text(), "Republier");
    EXPECT_TRUE(card.republishButton()->isEnabled());
    EXPECT_TRUE(card.link()->text().contains(QString::fromStdString(*address)));
    card.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *address);
    card.openButton()->click();
    EXPECT_EQ(opened, std::vector<std::string>{*address});
    pictures(*s, card, QStringLiteral("web-published"));

    // "Republier" takes the stored options back, whatever the sheet holds
    // now, into the same folder, and waits while the site goes up.
    site.options().includeNotes = true;
    site.options().output = WebExportOptions::Output::folder;
    zone.clearSeen();
    zone.holdUploads(true);
    QSignalSpy again(&site, &RaidWebSite::finished);
    card.republishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 120000));
    EXPECT_FALSE(card.republishButton()->isEnabled());
    pictures(*s, card, QStringLiteral("web-publishing"));
    zone.holdUploads(false);
    ASSERT_TRUE(again.count() > 0 || again.wait(120000));
    EXPECT_TRUE(site.error().isEmpty()) << site.error().toStdString();
    EXPECT_EQ(storedAddress(raid), address);
    EXPECT_EQ(site.options(), published(false));
    EXPECT_EQ(onZone("raids/" + folder), first);
    // The earlier site's files go once the new one is in place; the folder, its address, stays.
    for (const auto& line : deletions())
        EXPECT_NE(line, "DELETE /zone/raids/" + folder + "/") << "the site is replaced in place";
    EXPECT_TRUE(card.republishButton()->isEnabled());

    // A republication with the notes that fails on the site's index, the
    // last file sent, keeps the earlier site whole at its address, and says
    // why in the alert.
    s->model().publication().setPublishConfigJSON(published(true).toJson());
    zone.failRequest("PUT", "/zone/raids/" + folder + "/index.html", 507);
    zone.clearSeen();
    ASSERT_TRUE(waitSite(*s, [&] { card.republishButton()->click(); }));
    const std::string failure = "La publication a échoué : la zone de stockage est pleine (libérez-y de la place en supprimant des pages publiées, ou agrandissez-la dans le compte Bunny). La page déjà publiée est inchangée.";
    EXPECT_EQ(site.error().toStdString(), failure);
    ASSERT_TRUE(s->model().exportError());
    EXPECT_EQ(s->model().exportError()->toStdString(), failure);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->exportAlert() != nullptr; }, 5000));
    EXPECT_EQ(s->exportAlert()->windowTitle(), "Export du raid");
    EXPECT_EQ(storedAddress(raid), address);
    EXPECT_EQ(storedOptions(raid), published(false).toJson());
    EXPECT_EQ(s->model().publication().publishedURL(), address);
    EXPECT_EQ(onZone("raids/" + folder), first);
    // Nothing removed but what the failed publication sent, under its own name.
    for (const auto& line : zone.requests()) {
        EXPECT_TRUE(!line.starts_with("DELETE") || line.starts_with("DELETE /zone/raids/" + folder + "/v-")) << line;
        EXPECT_FALSE(line.starts_with("POST")) << line;
    }
    zone.clearFailures();
    s->model().clearExportError();

    // Stored options that cannot be read: the screen's are used.
    s->model().publication().setPublishConfigJSON(std::string("{\"map\":"));
    site.options() = published(true);
    ASSERT_TRUE(waitSite(*s, [&] { site.republish(); }));
    EXPECT_TRUE(site.error().isEmpty()) << site.error().toStdString();
    EXPECT_EQ(storedAddress(raid), address);
    EXPECT_EQ(storedOptions(raid), published(true).toJson());
    EXPECT_EQ(onZone("raids/" + folder), builtSite(*s, published(true)));
}

TEST_F(RaidPublishing, AStoredAddressOutsideTheSitesRaidFoldersIsNeverTouched)
{
    const Uuid raid = makeRaid(QStringLiteral("Traversée des Alpes"), IdSet(stages.begin(), stages.begin() + 3));
    RaidDetailView* s = show(raid);
    ASSERT_NE(s, nullptr);
    // Each of these, stored for the raid, sends the site into a new folder of its own.
    const std::vector<std::string> foreign = {
        "https://autre.example/raids/ailleurs/",
        "https://site.example/traces/ailleurs/",
        "https://site.example/raids/..",
        "https://site.example/raids/a%2F..%2Ftraces/",
        "https://site.example/raids/",
    };
    zone.putFile("/zone/raids/ailleurs/index.html", "à garder");
    zone.putFile("/zone/traces/ailleurs/index.html", "à garder");
    std::set<std::string> folders;
    for (const std::string& stored : foreign) {
        SCOPED_TRACE(stored);
        hub.repository().updateRaidWebPublication(raid, stored, std::nullopt);
        s->model().publication().setPublishedURL(stored);
        zone.clearSeen();
        ASSERT_TRUE(waitSite(*s, [&] { s->webSite().republish(); }));
        EXPECT_TRUE(s->webSite().error().isEmpty()) << s->webSite().error().toStdString();
        EXPECT_TRUE(deletions().empty());
        for (const auto& line : zone.requests())
            EXPECT_EQ(line.find("ailleurs"), std::string::npos) << line;
        const auto address = storedAddress(raid);
        ASSERT_TRUE(address);
        const std::string folder = folderOf(*address);
        EXPECT_EQ(folder.size(), 36u) << *address;
        folders.insert(folder);
    }
    EXPECT_EQ(folders.size(), foreign.size()) << "a new folder each time";
    EXPECT_EQ(zone.files().at("/zone/raids/ailleurs/index.html"), "à garder");
    EXPECT_EQ(zone.files().at("/zone/traces/ailleurs/index.html"), "à garder");
}

TEST_F(RaidPublishing, APublicationLandsOnItsOwnRaidOnly)
{
    const Uuid alps = makeRaid(QStringLiteral("Traversée des Alpes"), IdSet(stages.begin(), stages.begin() + 3));
    const Uuid jura = makeRaid(QStringLiteral("Jura"), IdSet{stages[3]});
    RaidDetailView* s = show(alps);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitSite(*s, [&] { s->webSite().republish(); }));
    const auto alpsAddress = storedAddress(alps);
    ASSERT_TRUE(alpsAddress);
    const auto alpsSite = onZone("raids/" + folderOf(*alpsAddress));

    // Republished while the screen moves to the other raid: the site goes on
    // into the first raid's folder and its address stays with that raid.
    zone.holdUploads(true);
    QSignalSpy done(&s->webSite(), &RaidWebSite::finished);
    s->webCard().republishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 120000));
    RaidDetailView* other = show(jura);
    ASSERT_EQ(other, s) << "the same screen shows the other raid";
    EXPECT_FALSE(s->webCard().isVisibleTo(s)) << "nothing of the first raid is shown for the second";
    zone.holdUploads(false);
    ASSERT_TRUE(done.count() > 0 || done.wait(120000));
    EXPECT_EQ(storedAddress(alps), alpsAddress);
    EXPECT_EQ(storedAddress(jura), std::nullopt);
    EXPECT_EQ(s->model().publication().publishedURL(), std::nullopt);
    ASSERT_TRUE(test::quiesce()); // the late load has read and landed
    EXPECT_EQ(s->model().publication().publishedURL(), std::nullopt) << "the late load of the first raid is dropped";

    // The second raid's first publication gets a folder of its own.
    ASSERT_TRUE(waitSite(*s, [&] { s->webSite().publish(); }));
    const auto juraAddress = storedAddress(jura);
    ASSERT_TRUE(juraAddress);
    EXPECT_NE(folderOf(*juraAddress), folderOf(*alpsAddress));
    EXPECT_EQ(onZone("raids/" + folderOf(*alpsAddress)), alpsSite);
    EXPECT_EQ(storedAddress(alps), alpsAddress);
}

TEST_F(RaidPublishing, TheFilmIsPublishedWithItsPageAndRecreated)
{
    const Uuid raid = makeRaid(QStringLiteral("Tour & <Alpes>"), IdSet(stages.begin(), stages.begin() + 3));
    RaidDetailView* s = show(raid);
    ASSERT_NE(s, nullptr);
    FilmController& film = s->filmController();

    // The options sheet with the site chosen as the destination.
    s->openFilmOptions();
    FilmOptionsSheet* sheet = s->filmSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->publishSegment()->click();
    EXPECT_TRUE(film.publish());
    EXPECT_EQ(sheet->generateButton()->text(), "Générer et publier");
    EXPECT_TRUE(sheet->generateButton()->isEnabled());
    zone.holdUploads(true);
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(film.isExporting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return film.progress() > 0.05; }, 600000));
    EXPECT_LE(film.progress(), 0.5) << "the rendering takes the first half";
    ASSERT_TRUE(QTest::qWaitFor([&] { return zone.requests().size() >= 2; }, 900000));
    EXPECT_TRUE(film.isExporting());
    zone.holdUploads(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film.isExporting(); }, 300000));
    EXPECT_FALSE(s->model().exportError()) << s->model().exportError().value_or(QString()).toStdString();
    EXPECT_DOUBLE_EQ(film.progress(), 1.0);

    // One folder per raid, its address stored, opened and copied.
    const std::string folder = "films/raid-" + QString::fromStdString(raid.toString()).toLower().toStdString();
    const std::string address = "https://site.example/" + folder + "/";
    EXPECT_EQ(hub.repository().fetchRaidFilmPublishedURL(raid), address);
    EXPECT_EQ(s->model().publication().filmPublishedURL(), address);
    EXPECT_EQ(opened, std::vector<std::string>{address});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);
    const auto files = onZone(folder);
    ASSERT_EQ(files.size(), 2u);
    const std::string dateText = raidDateRangeText(*s->model().raid()).value_or(QString()).toStdString();
    EXPECT_EQ(files.at("index.html"), ActivityFilm::raidFilmPageHTML("Tour & <Alpes>", dateText));
    EXPECT_NE(files.at("index.html").find("<h1>Tour &amp; &lt;Alpes&gt;</h1>"), std::string::npos);
    for (const auto& seen : zone.seen())
        if (seen.method == "PUT" && seen.target.ends_with("film.mp4")) {
            EXPECT_EQ(seen.contentType, "video/mp4");
        }
    // The film as the server holds it: three track clips between the title and end cards.
    const fs::path copy = home.path() / "served.mp4";
    std::ofstream(copy, std::ios::binary) << files.at("film.mp4");
    const auto [seconds, codec] = probed(copy);
    EXPECT_EQ(codec, "h264");
    const double expected = RaidVideoExporter::introSeconds + 3 * Film::trackFrames / 30.0 +
                            RaidVideoExporter::outroSeconds;
    EXPECT_NEAR(seconds, expected, 1.0);
    EXPECT_TRUE(QDir(QString::fromStdString(temporary.path().string()))
                    .entryList({QStringLiteral("raid-film-*")}, QDir::Files)
                    .isEmpty())
        << "the temporary film is deleted";

    // The row: "Recréer" opens the options with publication still chosen.
    RaidFilmPublicationCard& card = s->filmCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.isVisible(); }, 5000));
    EXPECT_EQ(card.republishButton()->text(), "Recréer");
    EXPECT_FALSE(card.removeButton()->isVisibleTo(&card));
    pictures(*s, card, QStringLiteral("film-published"));
    card.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);
    film.setPublish(false);
    card.republishButton()->click();
    sheet = s->filmSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->publishSegment()->isChecked());
    sheet->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->filmSheet() == nullptr; }, 5000));

    // Made again (of its first stage, to keep it short) and sent into the
    // same folder, where its page, the last file sent, fails: the earlier
    // film and its address stay, the alert says why, and the temporary file
    // goes all the same.
    zone.failRequest("PUT", "/zone/" + folder + "/index.html", 507);
    zone.clearSeen();
    const fs::path temporaryFilm = temporary.path() / "raid-film-AGAIN.mp4";
    raidSource(film).setFilm(*s->model().raid(), *s->model().raid(), {s->model().members().front()});
    film.renderFilm(temporaryFilm, true);
    ASSERT_TRUE(film.isExporting());
    EXPECT_FALSE(card.republishButton()->isEnabled());
    pictures(*s, card, QStringLiteral("film-publishing"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film.isExporting(); }, 900000));
    ASSERT_TRUE(s->model().exportError());
    EXPECT_EQ(s->model().exportError()->toStdString(),
              "La publication a échoué : la zone de stockage est pleine (libérez-y de la place en supprimant des pages publiées, ou agrandissez-la dans le compte Bunny). Ce qui était déjà publié est inchangé.");
    EXPECT_EQ(hub.repository().fetchRaidFilmPublishedURL(raid), address);
    EXPECT_EQ(onZone(folder), files);
    // Only the new film's own folder is removed.
    for (const auto& line : deletions())
        EXPECT_TRUE(line.starts_with("DELETE /zone/" + folder + "/v-")) << line;
    const auto puts = zone.requests();
    EXPECT_TRUE(std::any_of(puts.begin(), puts.end(), [&](const std::string& line) {
        return line.starts_with("PUT /zone/" + folder + "/v-") && line.ends_with("/film.mp4");
    }));
    EXPECT_FALSE(fs::exists(temporaryFilm));
    EXPECT_TRUE(QDir(QString::fromStdString(temporary.path().string()))
                    .entryList({QStringLiteral("raid-film-*")}, QDir::Files)
                    .isEmpty());
    EXPECT_TRUE(card.republishButton()->isEnabled());
}
