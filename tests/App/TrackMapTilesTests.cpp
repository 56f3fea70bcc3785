#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Shell/AppNotifications.h"
#include "tests/App/MapFixtures.h"
#include "tests/support/TileServer.h"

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
    Tiles t({.delay = 300ms});
    t.showAt(45.19, 5.72, 12.3);
    t.view.apply(onLayer(MapLayer::osm));
    const auto visible = MapTileLayer::visibleTiles(t.view.camera(), 12);
    ASSERT_GE(visible.size(), 6u);
    const auto* base = t.view.baseTiles();
    EXPECT_EQ(base->inFlight().size(), visible.size());
    // Four go out at once to a host: the four nearest the centre, the centre's among them.
    QTRY_COMPARE(t.server.requestCount(), 4u);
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
    QTRY_VERIFY(base->inFlight().empty());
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
