/*
 * Drives the map widget with synthetic mouse, wheel and key events and checks the camera, the hit
 * tests and the markers it paints. Most tests build a shown 800 × 600 map, hand it tracks and
 * callbacks through `Inputs`, and let `apply` fit the camera before any position is worked out.
 * Expected places come from the view's own `pointFor`, so they hold only until the camera next
 * moves. Clicks and hovers are sent synchronously and can be checked on the next line, while the
 * zoom to a highlighted stretch is animated and has to be waited for. Marker tests paint the view
 * into an image and look at its pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include "Corvel/MapWidget/MarkerGlyphs.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "tests/App/MapFixtures.h"
#include "tests/support/TileServer.h"

using namespace corvel;

namespace {

// Sends one event straight to the widget, so its handler has run by the time this returns. `held`
// matters for moves: the default makes a move part of a left drag, and passing `Qt::NoButton`
// makes it a plain hover.
void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButtons held = Qt::LeftButton)
{
    // Qt's convention: a move is caused by no button, so `button()` is empty and only `buttons()`
    // tells a drag from a hover. On a release `buttons()` no longer holds the button just let go.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, type == QEvent::MouseButtonRelease ? Qt::NoButton : held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPointF p)
{
    mouse(w, QEvent::MouseButtonPress, p);
    mouse(w, QEvent::MouseButtonRelease, p);
}

// A straight line of `n` points along one latitude, 0.002° apart. The default 50 points run from
// 6.0 to 6.0 + 49 × 0.002 = 6.098, and the tests below pick longitudes inside that span to land on
// the line.
TrackLine eastward(Uuid id, double lat, double lon = 6.0, int n = 50)
{
    TrackLine t{id, ActivityType::hiking, {}, std::nullopt};
    for (int i = 0; i < n; ++i)
        t.coordinates.push_back({lat, lon + 0.002 * i});
    return t;
}

// Tiles from a server on 127.0.0.1, through a session without disk cache.
struct LoopbackTiles {
    test::TileServer server;
    TileSession session{TileSessionConfiguration{}};
    // Declared after the session and the server, so it is destroyed first, while both still exist.
    // Keep this order.
    test::DrainRequests drain{session};

    explicit LoopbackTiles(test::TileServer::Options options = {}) : server(options) {}
    // The source holds a plain pointer to the session, so this object has to outlive any view
    // given it.
    TrackMapView::TileSource source() { return {&session, TileServers::allAt(server.baseUrl())}; }
};

// A shown map of 800 × 600 points.
struct ShownMap {
    LoopbackTiles tiles;
    std::vector<Uuid> selected;
    std::vector<QString> photos;
    // The callbacks write to the two vectors above through `this`. Being the last member, the view
    // is destroyed before those vectors and before the tile session it points to. The captured
    // `this` also means a ShownMap must stay where it was built.
    TrackMapView view{[this](Uuid id) { selected.push_back(id); }, [this](QString id) { photos.push_back(id); }};

    explicit ShownMap(test::TileServer::Options options = {}) : tiles(options)
    {
        view.setTileSource(tiles.source());
        // The numbers in the tests rest on this size: with 40-point insets a fit has 800 − 80 =
        // 720 points of width and 600 − 80 = 520 of height.
        view.resize(800, 600);
        view.show();
    }
};

} // namespace

TEST(TrackMapView, TheFitWaitsForTheFirstNonEmptyLayoutAndKeeps40PointInsets)
{
    LoopbackTiles tiles;
    TrackMapView view;
    view.setTileSource(tiles.source());
    const MapCamera before = view.camera();
    TrackMapView::Inputs in;
    in.tracks = {eastward(Uuid::random(), 45.0), eastward(Uuid::random(), 45.05)};
    // The view has not been given a size or shown yet, so a fit made now would be for the wrong
    // area. The camera must stay exactly as it was, and the tracks must be remembered for the
    // layout that follows.
    view.apply(in);
    EXPECT_EQ(view.camera().zoom(), before.zoom());
    EXPECT_EQ(view.camera().center(), before.center());

    view.resize(800, 600);
    view.show();
    const QPointF west = view.pointFor(in.tracks[0].coordinates.front());
    const QPointF east = view.pointFor(in.tracks[1].coordinates.back());
    const QPointF south = view.pointFor(in.tracks[0].coordinates.front());
    const QPointF north = view.pointFor(in.tracks[1].coordinates.front());
    EXPECT_NEAR(west.x(), 40, 1e-6); // the wider side fills the inset width
    EXPECT_NEAR(east.x(), 760, 1e-6);
    EXPECT_GE(north.y(), 40 - 1e-6);
    EXPECT_LE(south.y(), 560 + 1e-6);
    // The height is not the limiting side here, so the spare room has to be shared equally above
    // and below: the tracks' middle falls on 600 / 2.
    EXPECT_NEAR((north.y() + south.y()) / 2, 300, 1e-6);
}

TEST(TrackMapView, AResizeFitsTheTracksAgainUntilTheMapIsMoved)
{
    // A window settling to its size after it opened shrank the view under a
    // fit made for the first size, and the track ran past the bottom edge.
    ShownMap map;
    TrackMapView::Inputs in;
    // Ten points span only 0.018° of longitude against 0.02° of latitude, so these tracks are
    // taller than wide and the height decides the fit. That makes the shrink in height below
    // matter.
    in.tracks = {eastward(Uuid::random(), 45.0, 6.0, 10), eastward(Uuid::random(), 45.02, 6.0, 10)};
    map.view.apply(in);
    // True when each point of both tracks keeps the 40-point inset in a view of the given size. It
    // asks the view for positions on each call, so it follows the current camera.
    const auto inside = [&](double w, double h) {
        for (const TrackLine& t : in.tracks)
            for (const Coordinate& c : t.coordinates) {
                const QPointF p = map.view.pointFor(c);
                if (p.x() < 40 - 1e-6 || p.x() > w - 40 + 1e-6 || p.y() < 40 - 1e-6 || p.y() > h - 40 + 1e-6)
                    return false;
            }
        return true;
    };
    ASSERT_TRUE(inside(800, 600));
    // The inner height drops from 520 to 250 − 80 = 170 points. A camera kept from the first fit
    // would leave the tracks far too tall for it.
    map.view.resize(800, 250);
    EXPECT_TRUE(inside(800, 250));

    // Once the user has zoomed, a resize keeps their view.
    QWheelEvent wheel(QPointF(400, 125), map.view.mapToGlobal(QPointF(400, 125)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map.view, &wheel);
    // Read after the wheel event, so the exact comparison below fails if the resize fits the
    // tracks again.
    const double zoomed = map.view.camera().zoom();
    map.view.resize(800, 600);
    EXPECT_EQ(map.view.camera().zoom(), zoomed);
}

// A single coordinate has a box without width or height, so a fit with no smallest extent would
// have no limit to its zoom.
TEST(TrackMapView, AFitToOnePointShowsAtLeast300Metres)
{
    ShownMap map;
    TrackMapView::Inputs in;
    in.tracks = {TrackLine{Uuid::random(), ActivityType::running, {{45.2, 5.7}}, std::nullopt}};
    map.view.apply(in);
    // 300 m fill the 520-point inner height of the 600-point view.
    const double pointsPer300m = 300 * MapProjection::mapPointsPerMeter(45.2) * map.view.camera().scale();
    // The shorter inner side decides: 300 m take up 520 points of height and so also fit in the
    // 720 points of width.
    EXPECT_NEAR(pointsPer300m, 520, 1e-6);
    EXPECT_NEAR(map.view.pointFor({45.2, 5.7}).x(), 400, 1e-6);
}

TEST(TrackMapView, AClickSelectsTheNearestTrackWithinTenPoints)
{
    ShownMap map;
    const Uuid south = Uuid::random(), north = Uuid::random();
    TrackMapView::Inputs in;
    in.tracks = {eastward(south, 45.0), eastward(north, 45.003)};
    map.view.apply(in);
    const double ySouth = map.view.pointFor({45.0, 6.05}).y();
    const double yNorth = map.view.pointFor({45.003, 6.05}).y();
    // Screen y grows downwards, so the southern line has the larger value. With more than 25
    // points between the lines their ten-point reaches cannot overlap, and a click 9 points
    // outside one is clearly out of reach of the other.
    ASSERT_GT(ySouth - yNorth, 25); // far enough apart to tell
    const double x = map.view.pointFor({45.0, 6.05}).x();

    struct Case {
        double y;
        std::vector<Uuid> expected;
    };
    const std::vector<Case> cases{
        {ySouth + 9, {south}},
        {yNorth - 9, {north}},
        {yNorth + 2, {north}}, // nearer the later track, although the earlier lies below it
        {ySouth + 11, {}},
        {yNorth - 11, {}},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that a click which selects nothing is seen as an empty list
        // and not as the previous case's track.
        map.selected.clear();
        click(&map.view, {x, c.y});
        EXPECT_EQ(map.selected, c.expected) << c.y;
    }

    // A press that moves more than 8 points pans the map and selects nothing.
    map.selected.clear();
    const MapPoint centre = map.view.camera().center();
    mouse(&map.view, QEvent::MouseButtonPress, {x, ySouth});
    mouse(&map.view, QEvent::MouseMove, {x + 30, ySouth});
    mouse(&map.view, QEvent::MouseButtonRelease, {x + 30, ySouth});
    EXPECT_TRUE(map.selected.empty());
    // The map follows the pointer: dragging 30 points to the right moves the camera's centre west
    // by 30 points, which is 30 / scale in map units. Hence old minus new.
    EXPECT_NEAR((centre.x - map.view.camera().center().x) * map.view.camera().scale(), 30, 1e-6);
}

TEST(TrackMapView, AMapClickActionWinsOverSelection)
{
    ShownMap map;
    std::vector<Coordinate> clicks;
    TrackMapView::Inputs in;
    in.tracks = {eastward(Uuid::random(), 45.0)};
    in.onMapClick = [&](Coordinate c) { clicks.push_back(c); };
    map.view.apply(in);
    // The click falls exactly on the shown track, where it would select that track if no click
    // action were given.
    const QPointF onTrack = map.view.pointFor({45.0, 6.04});
    click(&map.view, onTrack);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_NEAR(clicks[0].latitude, 45.0, 1e-7);
    EXPECT_NEAR(clicks[0].longitude, 6.04, 1e-7);
    EXPECT_TRUE(map.selected.empty());
}

TEST(TrackMapView, WaypointPressIsATapUpToEightPointsAndADragBeyond)
{
    // The limit itself still counts as a tap: 8.0 must not start a drag and 8.01 must. Each
    // distance gets a fresh map, so nothing carries over.
    for (double distance : {8.0, 8.01}) {
        ShownMap map;
        std::vector<Uuid> tapped;
        std::vector<std::pair<Uuid, Coordinate>> moved;
        const Uuid id = Uuid::random();
        TrackMapView::Inputs in;
        in.tracks = {eastward(Uuid::random(), 45.0)};
        in.waypoints = {WaypointMarker{id, {45.0, 6.05}, 0, RouteWaypoint::Role::poi, std::nullopt, std::nullopt,
                                       false, false, false, false, std::nullopt}};
        in.onWaypointTapped = [&](Uuid u) { tapped.push_back(u); };
        in.onWaypointMoved = [&](Uuid u, Coordinate c) { moved.emplace_back(u, c); };
        map.view.apply(in);
        const QPointF at = map.view.pointFor({45.0, 6.05});
        const QPointF grab = at + QPointF(3, 2); // grabbed beside its centre
        const MapPoint centre = map.view.camera().center();
        mouse(&map.view, QEvent::MouseButtonPress, grab);
        // The tap is reported at the press, before it is known whether a drag follows, so both
        // distances expect it.
        EXPECT_EQ(tapped, std::vector<Uuid>{id});
        mouse(&map.view, QEvent::MouseMove, grab + QPointF(distance, 0));
        if (distance > 8) {
            ASSERT_TRUE(map.view.crosshairCenter());
            // The marker keeps its distance from the pointer: grabbed 3 points right of its
            // centre, it moves to `at.x() + distance` and not to the pointer's own x.
            EXPECT_NEAR(map.view.crosshairCenter()->x(), at.x() + distance, 1e-6);
        } else {
            EXPECT_FALSE(map.view.crosshairCenter());
        }
        mouse(&map.view, QEvent::MouseButtonRelease, grab + QPointF(distance, 0));
        EXPECT_EQ(map.view.camera().center(), centre) << "a waypoint press never pans";
        EXPECT_FALSE(map.view.crosshairCenter());
        if (distance > 8) {
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].first, id);
            // Released where the marker was grabbed, keeping the grab offset.
            EXPECT_NEAR(map.view.pointFor(moved[0].second).x(), at.x() + distance, 1e-6);
            // The pointer was 2 points below the centre throughout and moved only sideways, so the
            // waypoint's y must not change.
            EXPECT_NEAR(map.view.pointFor(moved[0].second).y(), at.y(), 1e-6);
        } else {
            EXPECT_TRUE(moved.empty());
        }
        EXPECT_TRUE(map.selected.empty()) << "a press on a waypoint is no click";
    }
}

TEST(TrackMapView, WheelAndKeysZoomAroundThePointerAndPan)
{
    ShownMap map;
    TrackMapView::Inputs in;
    in.tracks = {eastward(Uuid::random(), 45.0)};
    map.view.apply(in);
    const QPointF pointer(220, 180);
    const Coordinate under = map.view.coordinateAt(pointer);
    const double zoom = map.view.camera().zoom();
    QWheelEvent wheel(pointer, map.view.mapToGlobal(pointer), {}, {0, 240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map.view, &wheel);
    // An angle delta of 240 is two usual wheel notches of 120, and the map zooms in by one whole
    // level for it.
    EXPECT_NEAR(map.view.camera().zoom(), zoom + 1, 1e-9);
    EXPECT_NEAR(map.view.pointFor(under).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(map.view.pointFor(under).y(), pointer.y(), 1e-6);

    map.view.setFocus();
    const QPointF before = map.view.pointFor(under);
    QTest::keyClick(&map.view, Qt::Key_Left);
    // Left moves the camera west, so the ground shifts right by 80 points: the coordinate held
    // under the pointer at x = 220 is now at 300.
    EXPECT_NEAR(map.view.pointFor(under).x(), before.x() + 80, 1e-6);
    QTest::keyClick(&map.view, Qt::Key_Minus);
    EXPECT_NEAR(map.view.camera().zoom(), zoom, 1e-9);
    QTest::keyClick(&map.view, Qt::Key_Plus);
    EXPECT_NEAR(map.view.camera().zoom(), zoom + 1, 1e-9);
}

TEST(TrackMapView, ThePlacementCrosshairFollowsThePointerWhileASymbolIsGiven)
{
    ShownMap map;
    TrackMapView::Inputs in;
    in.crosshairSymbol = QStringLiteral("mappin");
    in.onMapClick = [](Coordinate) {};
    map.view.apply(in);
    // A move with no button held is enough to place the crosshair.
    mouse(&map.view, QEvent::MouseMove, {300, 200}, Qt::NoButton);
    ASSERT_TRUE(map.view.crosshairCenter());
    EXPECT_EQ(*map.view.crosshairCenter(), QPointF(300, 200));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&map.view, &leave);
    EXPECT_FALSE(map.view.crosshairCenter());
    mouse(&map.view, QEvent::MouseMove, {310, 210}, Qt::NoButton);
    EXPECT_TRUE(map.view.crosshairCenter());
    // The pointer still rests on the map at (310, 210), so `apply` itself has to take the
    // crosshair away without waiting for a mouse event. The move after it checks that the old
    // symbol is not used again.
    in.crosshairSymbol.reset();
    map.view.apply(in);
    EXPECT_FALSE(map.view.crosshairCenter()); // hidden at once
    mouse(&map.view, QEvent::MouseMove, {320, 220}, Qt::NoButton);
    EXPECT_FALSE(map.view.crosshairCenter());
}

TEST(TrackMapView, AHighlightedStretchZoomsToItAndItsRemovalBackToTheTracks)
{
    ShownMap map;
    TrackMapView::Inputs in;
    in.tracks = {eastward(Uuid::random(), 45.0, 6.0, 200)};
    map.view.apply(in);
    const double allZoom = map.view.camera().zoom();
    TrackFocus focus;
    map.view.setTrackFocus(&focus, in.tracks[0].coordinates, true);
    // The range includes both ends: {10, 19} is points 10 to 19, which as iterators is `begin() +
    // 10` up to but excluding `begin() + 20`.
    const std::vector<Coordinate> stretch(in.tracks[0].coordinates.begin() + 10, in.tracks[0].coordinates.begin() + 20);
    focus.setSelectedRange(TrackFocus::Range{10, 19});
    EXPECT_TRUE(map.view.isAnimating());
    // The positions below are right only once the animation has ended. `QTRY_VERIFY` keeps the
    // event loop running meanwhile, without which the animation could not advance.
    QTRY_VERIFY(!map.view.isAnimating());
    EXPECT_NEAR(map.view.pointFor(stretch.front()).x(), 60, 1e-6); // 60-point insets
    EXPECT_NEAR(map.view.pointFor(stretch.back()).x(), 740, 1e-6);
    // The same stretch again does nothing, nor does another update of the map.
    focus.setSelectedRange(TrackFocus::Range{10, 19});
    map.view.apply(in);
    EXPECT_FALSE(map.view.isAnimating());
    // A range that starts and ends on the same point covers no stretch, and the map treats it as
    // the highlight being removed.
    focus.setSelectedRange(TrackFocus::Range{5, 5});
    QTRY_VERIFY(!map.view.isAnimating());
    EXPECT_NEAR(map.view.camera().zoom(), allZoom, 1e-9);
}

TEST(TrackMapView, PointOfInterestColourChangesAreShownAndPhotoClicksReported)
{
    ShownMap map;
    const Uuid poi = Uuid::random();
    TrackMapView::Inputs in;
    in.tracks = {eastward(Uuid::random(), 45.0)};
    in.poiItems = {MapPOIItem{poi, {45.01, 6.02}, QStringLiteral("Refuge"), QStringLiteral("house"), QColor(Qt::red)}};
    in.photos = {PhotoMapItem{QStringLiteral("photo-1"), {44.995, 6.08}, QImage(), false}};
    map.view.apply(in);
    // Paints at ratio 1, so an image pixel equals a view point, and samples 26 points above the
    // item's coordinate. The coordinate is at the balloon's tip, so the sample lies in its
    // coloured head.
    auto colourAtPoi = [&] {
        QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        map.view.render(p, 1);
        const QPointF tip = map.view.pointFor({45.01, 6.02});
        return image.pixelColor(QPoint(static_cast<int>(tip.x()), static_cast<int>(tip.y() - 26)));
    };
    EXPECT_EQ(colourAtPoi(), QColor(Qt::red));
    // Identifier, place, title and symbol stay the same, so an update that compared only those
    // would leave the old colour on the map.
    in.poiItems[0].color = QColor(Qt::darkMagenta); // the colour alone
    map.view.apply(in);
    EXPECT_EQ(colourAtPoi(), QColor(Qt::darkMagenta));

    // The click lands beside the photo's coordinate, not on it, and the item has a null image: it
    // must be reported all the same.
    click(&map.view, map.view.pointFor({44.995, 6.08}) + QPointF(10, -10));
    EXPECT_EQ(map.photos, std::vector<QString>{QStringLiteral("photo-1")});
    EXPECT_TRUE(map.selected.empty());
}

namespace {

// Pixels of an image within `radius` points of `centre` that are nearly white (or red).
int glyphPixelsNear(const QImage& image, QPointF centre, double radius, double dpr, bool red = false)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Pixel indices are divided by the ratio to compare in points: at ratio 2, pixel 26 is
            // at point 13. Callers can thus give the same centre and radius for both ratios.
            if (std::hypot(x / dpr - centre.x(), y / dpr - centre.y()) > radius)
                continue;
            const QColor c = image.pixelColor(x, y);
            // The alpha limit leaves out faint edge pixels. The conditional picks the test for
            // green and blue: both low for red, both high for white.
            if (c.alpha() > 200 && c.red() > 230 && (red ? c.green() < 90 && c.blue() < 90 : c.green() > 230 && c.blue() > 230))
                ++n;
        }
    return n;
}

} // namespace

TEST(TrackMapView, EverySymbolTheMarkersNameHasAWhiteGlyph)
{
    // The waypoint flags, the points of interest's kinds and the placement tools.
    for (const char* symbol : {"mappin", "flag.fill", "flag.2.crossed.fill", "flag.checkered", "building.2",
                               "road.lanes.curved.right", "mountain.2",
                               "point.topleft.down.to.point.bottomright.curvepath"}) {
        for (double dpr : {1.0, 2.0}) {
            const QImage glyph = markerGlyph(QString::fromLatin1(symbol), 13, dpr);
            ASSERT_FALSE(glyph.isNull()) << symbol;
            EXPECT_EQ(glyph.size(), QSize(13, 13) * dpr) << symbol;
            EXPECT_EQ(glyph.devicePixelRatio(), dpr);
            // The radius takes in the whole glyph, whose farthest corner is about 9.2 points from
            // (6.5, 6.5). The number of pixels grows with the square of the ratio, so the bound is
            // 8 at ratio 1 and 32 at ratio 2.
            EXPECT_GT(glyphPixelsNear(glyph, {6.5, 6.5}, 10, dpr), 8 * dpr * dpr) << symbol;
        }
    }
    // An unknown name gives a null image, which a caller can test for, and not a blank one.
    EXPECT_TRUE(markerGlyph(QStringLiteral("no.such.symbol"), 13, 1).isNull());
}

TEST(TrackMapView, WaypointPointOfInterestAndCrosshairMarkersShowTheirGlyphs)
{
    for (double dpr : {1.0, 2.0}) {
        ShownMap map;
        TrackMapView::Inputs in;
        in.tracks = {eastward(Uuid::random(), 45.0)};
        using Role = RouteWaypoint::Role;
        // The three stops lie on the track's first point, on one in its middle and on its last
        // (6.098), so the fit to the track brings them all into view.
        const Coordinate departure{45.0, 6.0}, stop{45.0, 6.05}, arrival{45.0, 6.098}, poi{45.01, 6.03};
        in.waypoints = {{Uuid::random(), departure, 0, Role::stageStop, "Départ", std::nullopt, false, false, false, true, std::nullopt},
                        {Uuid::random(), stop, 1, Role::stageStop, std::nullopt, std::nullopt, false, false, false, false, std::nullopt},
                        {Uuid::random(), arrival, 2, Role::stageStop, "Arrivée", std::nullopt, false, false, true, false, std::nullopt}};
        in.poiItems = {MapPOIItem{Uuid::random(), poi, QStringLiteral("Col"), QStringLiteral("road.lanes.curved.right"),
                                  QColor(Qt::darkYellow)}};
        in.crosshairSymbol = QStringLiteral("mappin");
        in.onMapClick = [](Coordinate) {};
        map.view.apply(in);
        const QPointF pointer(100, 500);
        // The crosshair is drawn where the pointer was last seen, so a hover has to come before
        // the picture is taken.
        mouse(&map.view, QEvent::MouseMove, pointer, Qt::NoButton);
        auto picture = [&] {
            QImage image(QSize(800, 600) * dpr, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter is opened, so that it draws in points. The image is 1600 ×
            // 1200 pixels at ratio 2, yet the positions from `pointFor` apply unchanged.
            image.setDevicePixelRatio(dpr);
            QPainter p(&image);
            map.view.render(p, dpr);
            return image;
        };
        // White inside each circle's white ring and in the balloon's head, red beside the crosshair's centre.
        auto glyphPixels = [&](const QImage& image) {
            // The counts come in a fixed order, which is the marker index in the failure messages:
            // 0 departure, 1 stop, 2 arrival, 3 point of interest, 4 crosshair.
            std::vector<int> n;
            for (Coordinate c : {departure, stop, arrival})
                n.push_back(glyphPixelsNear(image, map.view.pointFor(c), 5, dpr));
            n.push_back(glyphPixelsNear(image, map.view.pointFor(poi) - QPointF(0, 21), 6, dpr));
            n.push_back(glyphPixelsNear(image, pointer + QPointF(15, -13), 7, dpr, true));
            return n;
        };
        const auto with = glyphPixels(picture());
        // The same picture without glyphs is the control: a count of zero shows that the pixels
        // found before came from the glyphs and not from a ring, a fill or the crosshair's lines.
        map.view.setGlyphSource({});
        const auto without = glyphPixels(picture());
        for (std::size_t i = 0; i < with.size(); ++i) {
            EXPECT_GT(with[i], 4 * dpr * dpr) << dpr << " marker " << i;
            EXPECT_EQ(without[i], 0) << dpr << " marker " << i;
        }
    }
}

TEST(TrackMapView, APointerOverTheFocusedTrackHoversItsNearestPoint)
{
    ShownMap map;
    TrackMapView::Inputs in;
    in.tracks = {eastward(Uuid::random(), 45.0), eastward(Uuid::random(), 45.003)};
    map.view.apply(in);
    TrackFocus focus;
    // Only the second track is focused, although both are shown. Indices in the hover refer to the
    // coordinates given here.
    map.view.setTrackFocus(&focus, in.tracks[1].coordinates);
    int changes = 0;
    QObject::connect(&focus, &TrackFocus::hoveredChanged, [&] { ++changes; });

    const QPointF p10 = map.view.pointFor(in.tracks[1].coordinates[10]);
    const QPointF p11 = map.view.pointFor(in.tracks[1].coordinates[11]);
    ASSERT_GT(p11.x() - p10.x(), 10); // points far enough apart to tell
    // Four tenths of the way from point 10 to point 11 is nearer to 10, and six tenths is nearer
    // to 11. Together they show that the hover goes to the nearest point, not to the one before
    // the pointer.
    const double nearer10 = p10.x() + (p11.x() - p10.x()) * 0.4;
    const double nearer11 = p10.x() + (p11.x() - p10.x()) * 0.6;
    struct Case {
        QPointF at;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases{
        {{nearer10, p10.y() - 9}, 10},
        {{nearer11, p10.y() + 9}, 11},
        {{nearer11, p10.y() - 11}, std::nullopt}, // too far from the line
        {map.view.pointFor(in.tracks[0].coordinates[10]), std::nullopt}, // another shown track
        {p10, 10},
    };
    for (const auto& c : cases) {
        mouse(&map.view, QEvent::MouseMove, c.at, Qt::NoButton);
        ASSERT_EQ(focus.hovered().has_value(), c.expected.has_value()) << c.at.x() << " " << c.at.y();
        if (c.expected) {
            EXPECT_EQ(focus.hovered()->index, *c.expected);
            EXPECT_EQ(focus.hovered()->coordinate, in.tracks[1].coordinates[*c.expected]);
        }
    }
    // A move to the same point does not notify again; leaving the map clears the hover.
    const int before = changes;
    mouse(&map.view, QEvent::MouseMove, p10 + QPointF(1, 1), Qt::NoButton);
    EXPECT_EQ(changes, before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&map.view, &leave);
    EXPECT_FALSE(focus.hovered());

    // A hover another view set is not cleared by the map's leave.
    const TrackFocus::Point fromChart{3, in.tracks[1].coordinates[3]};
    focus.setHovered(fromChart);
    // The map has to set a hover of its own first, replacing the chart's, or its leave would have
    // nothing to clear and the check below would prove little.
    mouse(&map.view, QEvent::MouseMove, p10, Qt::NoButton);
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 10u);
    // The focus now holds point 3 while the map last set point 10. On leaving, the map may clear
    // only a hover that is still its own, so point 3 must survive.
    focus.setHovered(fromChart);
    QApplication::sendEvent(&map.view, &leave);
    EXPECT_EQ(focus.hovered(), fromChart);
}
