/*
 * Checks the pixels a map view paints, with tiles served by a test tile server. One test paints a
 * full scene twice, through the widget and through the PNG exporter, and compares the results
 * channel by channel. The other keeps a plain picture as its reference, then changes the track
 * focus step by step and looks at single pixels or compares whole images. Both drive the same
 * fixture and synthetic tracks, and apply the inputs before attaching a focus.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "tests/App/MapFixtures.h"
#include "tests/MapKit/MapKitTestSupport.h"
#include "tests/support/TileServer.h"

using namespace corvel;

namespace {

// Every third point jumps back west, so the line is a zigzag rather than straight. With step
// 0.0001 the longitude offsets run 0, 0.00053, 0.00106, then 0.00039 at i = 3.
TrackLine northEast(double lat, double lon, int n, double step)
{
    TrackLine t{Uuid::random(), ActivityType::hiking, {}, std::nullopt};
    for (int i = 0; i < n; ++i)
        t.coordinates.push_back({lat + step * i, lon + step * 1.3 * i + 0.0004 * (i % 3)});
    return t;
}

// Member order matters: destruction runs in reverse, so the view goes first, then the drain, which
// was built on the session, then the session and the server.
struct PictureMap {
    test::TileServer server;
    TileSession session{TileSessionConfiguration{}};
    test::DrainRequests drain{session};
    TrackMapView view;

    PictureMap()
    {
        view.setTileSource({&session, TileServers::allAt(server.baseUrl())});
        view.setGlyphSource({});
        view.resize(640, 420);
        view.show();
    }

    QImage picture()
    {
        // A new QImage holds uninitialised pixels, so exact comparisons between pictures rely on
        // render covering the whole canvas.
        QImage image(640, 420, QImage::Format_RGB32);
        QPainter p(&image);
        view.render(p, 1);
        return image;
    }
};

// Loops over the size of a and ignores alpha, so b must be at least as large; the caller asserts
// equal sizes first.
int worstChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(TrackMapPicture, TheScreenAndTheExportOfTheSameViewAreOnePicture)
{
    PictureMap map;
    TrackMapView::Inputs in;
    in.layer = MapLayer::osm;
    const TrackLine first = northEast(45.18, 5.70, 400, 0.0001);
    in.tracks = {first, northEast(45.17, 5.74, 300, 0.00012)};
    in.pin = first.coordinates[120];
    in.poiItems = {{Uuid::random(), first.coordinates[250], QStringLiteral("Refuge"), QStringLiteral("house"),
                    QColor(Qt::darkGreen)}};
    QImage thumbnail(60, 60, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    in.photos = {{QStringLiteral("photo"), first.coordinates[330], thumbnail, false}};
    map.view.apply(in);
    // Declared after map, so it is destroyed while the view still exists.
    TrackFocus focus;
    map.view.setTrackFocus(&focus, first.coordinates);
    focus.setSelectedRange(TrackFocus::Range{20, 90});
    // A fractional zoom: the tiles of the nearest level, scaled, on both paths.
    map.view.setCamera(MapCamera(MapProjection::mapPoint({45.19, 5.73}), 13.4, 640, 420));
    // Runs the event loop until no base tile is pending; grabbing earlier could catch a picture
    // with tiles missing.
    QTRY_VERIFY(map.view.baseTiles()->inFlight().empty());

    const QImage screen = map.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Sizes are in device pixels: a display scale of 2 would give 1280x840 and stop the test here.
    ASSERT_EQ(screen.size(), QSize(640, 420));
    MapImageExporter::ExportEnvironment environment{TileServers::allAt(map.server.baseUrl()), {&map.session, {}}};
    const QByteArray png = test::waitForOrThrow(
        MapImageExporter::exportView({map.view.scene(), map.view.size(), 1, MapRenderer::Frames::kept, {}, {}, environment}));
    const QImage exported = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(exported.size(), screen.size());
    // One renderer, one picture: the same tiles, lines, markers and attribution.
    // The two differ only where the antialiased edges of the kept track image
    // are composed over a canvas of another pixel format (the widget's backing
    // store against the export's opaque RGB): a level or two per channel.
    EXPECT_LE(worstChannelDifference(screen, exported), 2);
    // Two images of one flat colour would pass the check above with a difference of 0, so opposite
    // corners must differ.
    EXPECT_NE(screen.pixel(5, 5), exported.pixel(639, 419)); // not two blank images
}

TEST(TrackMapPicture, TheMapDrawsTheHoveredPointAndTheSelectedStretchOfItsFocus)
{
    PictureMap map;
    TrackMapView::Inputs in;
    in.layer = MapLayer::osm;
    const TrackLine track = northEast(45.18, 5.70, 400, 0.0001);
    in.tracks = {track};
    map.view.apply(in);
    map.view.setCamera(MapCamera(MapProjection::mapPoint(track.coordinates[200]), 14, 640, 420));
    const QImage plain = map.picture();

    auto focus = std::make_unique<TrackFocus>();
    map.view.setTrackFocus(focus.get(), track.coordinates);
    EXPECT_EQ(map.picture(), plain); // nothing hovered or selected yet

    focus->setHovered(TrackFocus::Point{300, track.coordinates[300]});
    const QPointF dot = map.view.pointFor(track.coordinates[300]);
    const QColor red(map.picture().pixel(dot.toPoint()));
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 80);

    // The stretch is the focused track's points 50 to 150, drawn wide in yellow.
    focus->setSelectedRange(TrackFocus::Range{150, 50});
    const QImage selected = map.picture();
    auto yellowish = [](QColor c) { return c.red() > 200 && c.green() > 180 && c.blue() < 90; };
    EXPECT_TRUE(yellowish(selected.pixel(map.view.pointFor(track.coordinates[100]).toPoint())));
    EXPECT_FALSE(yellowish(selected.pixel(map.view.pointFor(track.coordinates[250]).toPoint())));

    focus->clear();
    EXPECT_EQ(map.picture(), plain);
    // Hovering again gives the focus something to draw; otherwise the last comparison would pass
    // even if the view kept stale state.
    focus->setHovered(TrackFocus::Point{300, track.coordinates[300]});
    focus.reset(); // a focus that goes away is forgotten
    EXPECT_EQ(map.view.trackFocus(), nullptr);
    EXPECT_EQ(map.picture(), plain);
}
