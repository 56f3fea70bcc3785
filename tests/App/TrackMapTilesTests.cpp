#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <map>
#include <mutex>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Shell/AppNotifications.h"
#include "tests/App/MapFixtures.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

struct Tiles {
    test::TileServer server;
    TileSession session{TileSessionConfiguration{}};
    test::DrainRequests drain{session};
    TrackMapView view;

    explicit Tiles(test::TileServer::Options options = {}) : server(options)
    {
        view.setTileSource({&session, TileServers::allAt(server.baseUrl())});
        view.resize(600, 400);
        view.show();
    }

    void showAt(double lat, double lon, double zoom)
    {
        view.setCamera(MapCamera(MapProjection::mapPoint({lat, lon}), zoom, 600, 400));
    }

    std::vector<std::tuple<int, int, int>> tilesRequested(std::string_view layerQuery = {}) const
    {
        std::vector<std::tuple<int, int, int>> out;
        for (const auto& r : server.requests())
            if (layerQuery.empty() || r.query.find(layerQuery) != std::string::npos)
                if (auto t = test::TileServer::tileOf(r.path, r.query))
                    out.push_back(*t);
        return out;
    }

    QImage picture()
    {
        QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        view.render(p, 1);
        return image;
    }
};

TrackMapView::Inputs onLayer(MapLayer layer, double slope = 0)
{
    TrackMapView::Inputs in;
    in.layer = layer;
    in.slopeOverlayOpacity = slope;
    return in;
}

} // namespace

TEST(TrackMapTiles, TheVisibleTilesAreAskedCentreFirstAndStaleOnesCancelled)
{
    // Unanswered until the view moved on: what is in flight then is known.
    Tiles t;
    t.server.hold(true);
    t.showAt(45.19, 5.72, 12.3);
    t.view.apply(onLayer(MapLayer::osm));
    const auto visible = MapTileLayer::visibleTiles(t.view.camera(), 12);
    ASSERT_GE(visible.size(), 6u);
    const auto* base = t.view.baseTiles();
    EXPECT_EQ(base->inFlight().size(), visible.size());
    // Four go out at once to a host: the four nearest the centre, the centre's among them.
    QTRY_COMPARE_WITH_TIMEOUT(t.server.requestCount(), 4u, 10000);
    std::set<std::tuple<int, int, int>> nearest, sent;
    for (std::size_t i = 0; i < 4; ++i)
        nearest.insert({visible[i].z, visible[i].x, visible[i].y});
    for (const auto& r : t.tilesRequested())
        sent.insert(r);
    EXPECT_EQ(sent, nearest);

    // Far away: every earlier request is dropped, only the new view's are in flight.
    t.showAt(48.85, 2.35, 12.3);
    const auto now = MapTileLayer::visibleTiles(t.view.camera(), 12);
    std::set<MapTileLayer::Key> expected(now.begin(), now.end());
    EXPECT_EQ(base->inFlight(), expected);
    t.server.hold(false);
    QTRY_VERIFY_WITH_TIMEOUT(base->inFlight().empty(), 10000);
    for (const auto& k : now)
        EXPECT_TRUE(base->hasTile(k));
    for (const auto& k : visible)
        EXPECT_FALSE(base->hasTile(k)); // cancelled, never stored
}

TEST(TrackMapTiles, AMissingTileIsDrawnFromItsParentAtDevicePixelRatioTwoToo)
{
    Tiles t;
    t.showAt(45.19, 5.72, 11);
    t.view.apply(onLayer(MapLayer::osm));
    QTRY_VERIFY(t.view.baseTiles()->inFlight().empty());
    const QImage coarse = t.picture();
    // Every finer tile now fails: the coarse ones, scaled, stand in for them.
    t.server.setResponder([](const test::TileServer::Request&, std::size_t) {
        return std::optional<test::TileServer::Reply>(test::TileServer::Reply{404, "", "text/plain", {}});
    });
    t.showAt(45.19, 5.72, 12);
    QTRY_VERIFY(t.view.baseTiles()->inFlight().empty());
    const QImage fine = t.picture();
    int background = 0;
    for (int y = 0; y < 400; y += 10)
        for (int x = 0; x < 600; x += 10)
            if (fine.pixelColor(x, y) == QColor(238, 236, 232))
                ++background;
    EXPECT_EQ(background, 0);
    EXPECT_NE(fine, coarse);

    // At ratio 2 the view asks for the next level, whose pixels match the screen's.
    EXPECT_EQ(MapTileLayer::tileZoom(12, 2, 19), 13);
    EXPECT_EQ(MapTileLayer::tileZoom(12.4, 1, 19), 12);
    EXPECT_EQ(MapTileLayer::tileZoom(19.6, 2, 19), 19);
}

TEST(TrackMapTiles, TheSlopeOverlayOnlyOverTheFiveIgnLayersAndBackAfterASwitch)
{
    Tiles t;
    t.showAt(45.19, 5.72, 13);
    struct Step {
        MapLayer layer;
        double slope;
        bool shown;
    };
    const Step steps[] = {
        {MapLayer::ignPlanV2, 0.6, true},   {MapLayer::osm, 0.6, false},      {MapLayer::ignScan25, 0.6, true},
        {MapLayer::ignOrthophotos, 0, false}, {MapLayer::ignTopoModern, -1, false}, {MapLayer::ignTopoModern, 1.7, true},
        {MapLayer::swissTopo, 0.4, false},  {MapLayer::ignSlopes, 0.4, true},
    };
    for (const auto& s : steps) {
        t.view.apply(onLayer(s.layer, s.slope));
        EXPECT_EQ(t.view.slopeTiles() != nullptr, s.shown) << rawValue(s.layer) << " " << s.slope;
        if (s.shown) {
            EXPECT_EQ(t.view.slopeOpacity(), std::clamp(s.slope, 0.0, 1.0));
        }
    }
    QTRY_VERIFY(t.view.slopeTiles()->inFlight().empty());
    EXPECT_FALSE(t.tilesRequested("SLOPES.MOUNTAIN").empty());
}

TEST(TrackMapTiles, TheReloadNotificationReloadsBaseAndSlopeTiles)
{
    // Two open maps, each over its own server: the menu command's notification
    // reloads both, and so does the map's own helper that posts it.
    Tiles t;
    t.showAt(45.19, 5.72, 13);
    t.view.apply(onLayer(MapLayer::ignPlanV2, 0.5));
    Tiles other;
    other.showAt(45.5, 6.2, 12);
    other.view.apply(onLayer(MapLayer::osm));
    auto settled = [&] {
        return t.view.baseTiles()->inFlight().empty() && t.view.slopeTiles()->inFlight().empty()
            && other.view.baseTiles()->inFlight().empty();
    };
    QTRY_VERIFY(settled());
    const std::size_t base = t.tilesRequested("PLANIGNV2").size();
    const std::size_t slope = t.tilesRequested("SLOPES.MOUNTAIN").size();
    const std::size_t osm = other.tilesRequested().size();
    ASSERT_GT(base, 0u);
    ASSERT_GT(slope, 0u);
    ASSERT_GT(osm, 0u);

    AppNotifications::shared().postReloadMapTiles();
    QTRY_VERIFY(settled());
    EXPECT_EQ(t.tilesRequested("PLANIGNV2").size(), 2 * base);
    EXPECT_EQ(t.tilesRequested("SLOPES.MOUNTAIN").size(), 2 * slope);
    EXPECT_EQ(other.tilesRequested().size(), 2 * osm);

    TrackMapView::postReloadMapTiles();
    QTRY_VERIFY(settled());
    EXPECT_EQ(t.tilesRequested("PLANIGNV2").size(), 3 * base);
    EXPECT_EQ(t.tilesRequested("SLOPES.MOUNTAIN").size(), 3 * slope);
    EXPECT_EQ(other.tilesRequested().size(), 3 * osm);
}

namespace {

// A view whose retries wait no time and record what they were asked to wait.
struct RetriedTiles {
    test::TileServer server;
    TileSession session;
    test::DrainRequests drain{session};
    std::vector<std::chrono::milliseconds> waits;
    TrackMapView view;

    explicit RetriedTiles(TileSessionConfiguration configuration = {}) : session(std::move(configuration))
    {
        view.setTileSource({&session, TileServers::allAt(server.baseUrl()),
                            [this](std::chrono::milliseconds wait) -> QCoro::Task<> {
                                waits.push_back(wait);
                                co_return;
                            }});
        view.resize(600, 400);
        view.show();
        view.setCamera(MapCamera(MapProjection::mapPoint({45.19, 5.72}), 12, 600, 400));
    }

    std::map<std::string, int> requestsPerTile() const
    {
        std::map<std::string, int> out;
        for (const auto& r : server.requests())
            ++out[r.path];
        return out;
    }

    const QWidget* status() const { return view.findChild<QWidget*>(QStringLiteral("mapTileStatus")); }
    QString statusText() const
    {
        const auto* label = view.findChild<QLabel*>(QStringLiteral("mapTileStatusText"));
        return label && status()->isVisible() ? label->text() : QString();
    }
};

using Reply = test::TileServer::Reply;

} // namespace

// A tile answered 503, 500 and 429 is asked again with the exports' waits
// ("Retry-After" first, else the back-off) until it comes.
TEST(TrackMapTiles, ServerErrorsAreRetriedWithTheExportsWaits)
{
    RetriedTiles t;
    std::mutex lock;
    std::map<std::string, int> asked;
    t.server.setResponder([&](const test::TileServer::Request& r, std::size_t) -> std::optional<Reply> {
        std::lock_guard guard(lock);
        switch (asked[r.path]++) {
        case 0: return Reply{503, "", "text/plain", {{"Retry-After", "2"}}};
        case 1: return Reply{500, "", "text/plain", {}};
        case 2: return Reply{429, "", "text/plain", {}};
        default: return std::nullopt;
        }
    });
    t.view.apply(onLayer(MapLayer::osm));
    EXPECT_EQ(t.view.baseTiles()->state(), MapTileLayer::State::loading);
    QTRY_VERIFY_WITH_TIMEOUT(t.view.baseTiles()->inFlight().empty(), 20000);

    const auto visible = MapTileLayer::visibleTiles(t.view.camera(), 12);
    for (const auto& k : visible)
        EXPECT_TRUE(t.view.baseTiles()->hasTile(k));
    for (const auto& [path, count] : t.requestsPerTile())
        EXPECT_EQ(count, 4) << path;
    std::map<std::chrono::milliseconds, std::size_t> waits;
    for (const auto w : t.waits)
        ++waits[w];
    EXPECT_EQ(waits, (std::map<std::chrono::milliseconds, std::size_t>{
                         {800ms, visible.size()}, {1600ms, visible.size()}, {2000ms, visible.size()}}));
    EXPECT_EQ(t.view.baseTiles()->state(), MapTileLayer::State::ready);
    EXPECT_TRUE(t.statusText().isEmpty());
}

// A layer whose tiles all fail (errors, or no answer in time) stops after its
// attempts, says "Carte indisponible" over the map, and recovers from its
// retry button once the server does.
TEST(TrackMapTiles, AFailingLayerSaysSoAndItsRetryButtonRecovers)
{
    struct Case {
        const char* name;
        TileSessionConfiguration configuration;
        std::chrono::milliseconds delay;
        std::optional<Reply> reply;
    };
    TileSessionConfiguration quick;
    quick.timeout = 500ms;
    const Case cases[] = {
        {"503", {}, 0ms, Reply{503, "", "text/plain", {}}},
        {"time-out", quick, 2000ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the server, which may still answer while the tiles go.
        std::atomic<bool> failing = true;
        RetriedTiles t(c.configuration);
        t.server.setDelay(c.delay);
        t.server.setResponder([&](const test::TileServer::Request&, std::size_t) -> std::optional<Reply> {
            if (failing && c.reply)
                return c.reply;
            return std::nullopt;
        });
        t.view.apply(onLayer(MapLayer::osm));
        QTRY_COMPARE_WITH_TIMEOUT(t.view.baseTiles()->state(), MapTileLayer::State::unavailable, 30000);
        for (const auto& [path, count] : t.requestsPerTile())
            EXPECT_EQ(count, 1 + MapTileLayer::retries) << path;
        EXPECT_EQ(t.statusText(), QStringLiteral("Carte indisponible"));
        auto* retry = t.view.findChild<QPushButton*>(QStringLiteral("mapTileRetry"));
        ASSERT_NE(retry, nullptr);
        EXPECT_TRUE(retry->isVisible());
        EXPECT_TRUE(t.view.rect().contains(t.status()->geometry()));

        failing = false;
        t.server.setDelay(0ms);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(t.view.baseTiles()->state(), MapTileLayer::State::ready, 20000);
        EXPECT_FALSE(t.status()->isVisible());
        // Tiles are back (on a loaded machine a few may still miss the short time-out).
        std::size_t atHand = 0;
        for (const auto& k : MapTileLayer::visibleTiles(t.view.camera(), 12))
            atHand += t.view.baseTiles()->hasTile(k) ? 1 : 0;
        EXPECT_GT(atHand, 0u);
    }
}

// Tiles awaited long enough are said to be loading, and the line goes once they are in.
TEST(TrackMapTiles, TilesAwaitedAMomentAreSaidToBeLoading)
{
    RetriedTiles t;
    t.server.setDelay(1500ms);
    t.view.apply(onLayer(MapLayer::osm));
    QTRY_COMPARE_WITH_TIMEOUT(t.statusText(), QStringLiteral("Chargement de la carte…"), 5000);
    EXPECT_FALSE(t.view.findChild<QPushButton*>(QStringLiteral("mapTileRetry"))->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!t.status()->isVisible(), 20000);
    EXPECT_EQ(t.view.baseTiles()->state(), MapTileLayer::State::ready);
}

// A tile waiting out a long "Retry-After" is given up with its view: its fetch
// ends then instead of staying suspended on a timer (the leak checker would
// report it at exit), and the server is not asked again.
TEST(TrackMapTiles, ATileWaitingToBeAskedAgainIsGivenUpWithItsView)
{
    test::TileServer server;
    server.setResponder([](const test::TileServer::Request&, std::size_t) -> std::optional<Reply> {
        return Reply{503, "", "text/plain", {{"Retry-After", "120"}}};
    });
    TileSession session{TileSessionConfiguration{}};
    test::DrainRequests drain{session};
    auto view = std::make_unique<TrackMapView>();
    view->setTileSource({&session, TileServers::allAt(server.baseUrl())});
    view->resize(600, 400);
    view->show();
    view->setCamera(MapCamera(MapProjection::mapPoint({45.19, 5.72}), 12, 600, 400));
    view->apply(onLayer(MapLayer::osm));
    const std::size_t visible = MapTileLayer::visibleTiles(view->camera(), 12).size();
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= visible && session.inFlight(QStringLiteral("127.0.0.1")) == 0,
                             10000);
    EXPECT_EQ(view->baseTiles()->state(), MapTileLayer::State::loading) << "every tile waits for its retry";
    const std::size_t asked = server.requests().size();
    view.reset();
    // Its next ask would be 120 s away: once what the view's end set going is
    // delivered (its fetches ending), nothing else may ask.
    ASSERT_TRUE(test::drainPostedEvents());
    EXPECT_EQ(server.requests().size(), asked);
}
