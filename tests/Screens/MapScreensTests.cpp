// Pictures of the map view: thirty real tracks together over loopback tiles, and
// a staged route with its stage colours, connectors and waypoints, at device
// pixel ratios 1 and 2.
#include <filesystem>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Map/StageTracks.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "tests/App/MapFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"

namespace corvel::test {
namespace {

// The thirty largest GPX files of the real-data folder that parse with points.
std::vector<std::vector<Coordinate>> realCoordinates(std::size_t count)
{
    std::vector<std::pair<std::uintmax_t, std::filesystem::path>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CORVEL_REALDATA_DIR))
        if (entry.is_regular_file() && entry.path().extension() == ".gpx")
            files.emplace_back(entry.file_size(), entry.path());
    // Pairs compare by size and then by path, so files of equal size also come in a fixed order
    // whatever order the directory gave.
    std::sort(files.begin(), files.end(), std::greater<>());
    std::vector<std::vector<Coordinate>> tracks;
    for (const auto& [size, path] : files) {
        if (tracks.size() == count)
            break;
        // A file that doesn't parse, or has fewer than ten points, is left out and the next
        // largest takes its place. The result can be shorter than `count` if the files run out, so
        // callers check its size.
        try {
            const auto parsed = GPXParser::parseFile(path);
            if (parsed.points.size() < 10)
                continue;
            std::vector<Coordinate> coords;
            for (const auto& p : parsed.points)
                coords.push_back({p.latitude, p.longitude});
            tracks.push_back(std::move(coords));
        } catch (const std::exception&) {
        }
    }
    return tracks;
}

// The view is declared last and so destroyed first, while the session its tile source points to
// still exists. After it go the drain, the session and the server.
struct MapPicture {
    TileServer server;
    TileSession session{TileSessionConfiguration{}};
    DrainRequests drain{session};
    TrackMapView view;

    MapPicture() { view.setTileSource({&session, TileServers::allAt(server.baseUrl())}); }

    // Callers apply their inputs, with a layer, before calling this: the base tiles are used here
    // without a null test. The view gets its size and is shown before tiles are requested, so that
    // the request fits what the picture will show.
    QImage save(const QString& state, double ratio)
    {
        view.resize(1280, 800);
        view.show();
        view.requestTiles(ratio);
        // The macro leaves its function with a plain return on failure, which a function returning
        // an image can't contain, hence the lambda. After a timeout the picture is still taken,
        // with the failure recorded.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(view.baseTiles()->inFlight().empty(), 20000); }();
        return saveScreen(view, QStringLiteral("map"), state, QSize(1280, 800), ratio);
    }
};

} // namespace

TEST(MapScreens, ThirtyRealTracksTogether)
{
    const auto tracks = realCoordinates(30);
    ASSERT_EQ(tracks.size(), 30u);
    MapPicture picture;
    TrackMapView::Inputs in;
    in.layer = MapLayer::osm;
    const ActivityType types[] = {ActivityType::cyclingRoad, ActivityType::running, ActivityType::hiking};
    // The types alternate, so thirty tracks give ten of each. Track 0 gets cyclingRoad, the colour
    // counted in the close-up below.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        in.tracks.push_back({Uuid::random(), types[i % 3], tracks[i], std::nullopt});
    picture.view.apply(in);
    for (double ratio : {1.0, 2.0}) {
        const QImage image = picture.save(ratio == 1 ? QStringLiteral("overview-30-tracks") : QStringLiteral("overview-30-tracks@2x"), ratio);
        EXPECT_FALSE(isBlank(image));
        EXPECT_EQ(image.size(), QSize(1280, 800) * ratio);
    }
    // Closer in, on the first track.
    MapCamera close = picture.view.camera();
    // camera() is copied, changed and handed back. It is fitted to the first track, the one from
    // the largest file, with a margin of 40 on each side.
    close.fit(MapProjection::boundingMapRect(tracks[0]), EdgeInsets::all(40));
    picture.view.setCamera(close);
    for (double ratio : {1.0, 2.0}) {
        const QImage image = picture.save(ratio == 1 ? QStringLiteral("overview-first-track") : QStringLiteral("overview-first-track@2x"), ratio);
        EXPECT_GT(countPixels(image, MapTrackPalette::color(ActivityType::cyclingRoad), 30), 200);
    }
}

TEST(MapScreens, StagedRouteWithConnectorsAndWaypoints)
{
    auto tracks = realCoordinates(8);
    ASSERT_FALSE(tracks.empty());
    // The longest of them, cut into four stages.
    const auto& route = *std::max_element(tracks.begin(), tracks.end(),
                                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    // Signed, so that the index arithmetic below stays in the type of the stages' indexes.
    const auto n = static_cast<std::int64_t>(route.size());
    std::vector<Stage> stages(4);
    for (std::int64_t i = 0; i < 4; ++i) {
        // The stages cover the route without gaps and share their boundary points: with 10 points
        // they are 0–2, 2–4, 4–6 and 6–9. Dividing last makes the fourth one end exactly on the
        // last point.
        stages[static_cast<std::size_t>(i)].startIndex = i * (n - 1) / 4;
        stages[static_cast<std::size_t>(i)].endIndex = (i + 1) * (n - 1) / 4;
    }
    const Uuid id = Uuid::random();
    MapPicture picture;
    TrackMapView::Inputs in;
    in.layer = MapLayer::openTopoMap;
    in.fitsOnce = true;
    in.tracks.push_back(StageTracks::stageTrack(id, ActivityType::hiking, route, stages));
    // Two short detours off the route at the first two stage ends.
    std::vector<std::vector<Coordinate>> connectors;
    for (std::size_t s = 0; s < 2; ++s) {
        // Each detour starts on the stage's own end point, so it touches the route. Its later
        // points lie 0.004 and 0.006 degrees further north, about 440 and 670 metres.
        const Coordinate end = route[static_cast<std::size_t>(stages[s].endIndex)];
        connectors.push_back({end, {end.latitude + 0.004, end.longitude + 0.003}, {end.latitude + 0.006, end.longitude + 0.008}});
    }
    for (auto& c : StageTracks::connectorTracks(ActivityType::hiking, connectors))
        in.tracks.push_back(std::move(c));
    using Role = RouteWaypoint::Role;
    // The waypoints are numbered 0 to 5 in the order they are added. The loop makes stops of the
    // first three stage ends only, because the fourth is the last point of the route, where the
    // arrival goes.
    in.waypoints.push_back({Uuid::random(), route.front(), 0, Role::stageStop, "Départ", std::nullopt, false, false, false, true, std::nullopt});
    for (int s = 0; s < 3; ++s)
        in.waypoints.push_back({Uuid::random(), route[static_cast<std::size_t>(stages[static_cast<std::size_t>(s)].endIndex)], s + 1,
                                Role::stageStop, std::nullopt, std::nullopt, false, s == 1, false, false, s + 1});
    // An eighth of the way along the points is about the middle of the first of four stages, away
    // from the stops at its two ends.
    in.waypoints.push_back({Uuid::random(), route[static_cast<std::size_t>(n / 8)], 4, Role::shaping, std::nullopt, "A", false, false, false, false, std::nullopt});
    in.waypoints.push_back({Uuid::random(), route.back(), 5, Role::stageStop, "Arrivée", std::nullopt, false, false, true, false, std::nullopt});
    picture.view.apply(in);
    for (double ratio : {1.0, 2.0}) {
        const QImage image = picture.save(ratio == 1 ? QStringLiteral("staged-route") : QStringLiteral("staged-route@2x"), ratio);
        EXPECT_FALSE(isBlank(image));
        // Stage c is looked for in palette colour c: each of the four must be found in more than
        // 50 pixels, so a stage drawn in its neighbour's colour fails.
        for (int c = 0; c < 4; ++c)
            EXPECT_GT(countPixels(image, MapTrackPalette::paletteColor(c), 20), 50) << c;
    }
}

TEST(MapScreens, MarkersWithTheirGlyphs)
{
    // A stretch of a real track with its departure, a stage stop, its arrival, a
    // shaping point and a point of interest on route, the four kinds of points of
    // interest of an activity, and the placement crosshair of the stage-stop tool.
    auto tracks = realCoordinates(1);
    ASSERT_FALSE(tracks.empty());
    const auto& route = tracks[0];
    // The markers are placed at fractions of the number of points. realCoordinates() returns no
    // track of fewer than ten, so these indexes stay inside it.
    const std::size_t n = route.size();
    MapPicture picture;
    TrackMapView::Inputs in;
    in.layer = MapLayer::osm;
    in.tracks.push_back({Uuid::random(), ActivityType::hiking, route, std::nullopt});
    using Role = RouteWaypoint::Role;
    in.waypoints.push_back({Uuid::random(), route.front(), 0, Role::stageStop, "Départ", std::nullopt, false, false, false, true, std::nullopt});
    in.waypoints.push_back({Uuid::random(), route[n / 2], 1, Role::stageStop, std::nullopt, std::nullopt, false, false, false, false, std::nullopt});
    in.waypoints.push_back({Uuid::random(), route[n / 3], 2, Role::poi, std::nullopt, std::nullopt, false, false, false, false, std::nullopt});
    in.waypoints.push_back({Uuid::random(), route[n / 6], 3, Role::shaping, std::nullopt, std::nullopt, false, true, false, false, std::nullopt});
    in.waypoints.push_back({Uuid::random(), route.back(), 4, Role::stageStop, "Arrivée", std::nullopt, false, false, true, false, std::nullopt});
    // Each colour is used twice: it is given to a point of interest here and counted in the
    // picture at the end, where the symbol's name tells which one is lacking.
    const std::pair<const char*, QColor> kinds[] = {{"building.2", QColor(50, 173, 230)},
                                                    {"road.lanes.curved.right", QColor(255, 149, 0)},
                                                    {"mountain.2", QColor(88, 86, 214)},
                                                    {"mappin", QColor(142, 142, 147)}};
    const QString names[] = {QStringLiteral("Ville"), QStringLiteral("Col"), QStringLiteral("Sommet"), QStringLiteral("Autre")};
    // The four points lie at 3, 5, 7 and 9 twelfths of the track. With 1200 points that is 300,
    // 500, 700 and 900, between the waypoints at 200, 400 and 600.
    for (std::size_t k = 0; k < 4; ++k)
        in.poiItems.push_back({Uuid::random(), route[(2 * k + 3) * n / 12], names[k], QString::fromLatin1(kinds[k].first), kinds[k].second});
    in.crosshairSymbol = QStringLiteral("flag.fill");
    // The handler does nothing, as the test moves the pointer but doesn't click.
    in.onMapClick = [](Coordinate) {};
    picture.view.apply(in);
    for (double ratio : {1.0, 2.0}) {
        // The size is set before the pointer moves, since (640, 400) is the centre only of a view
        // of 1280×800.
        picture.view.resize(1280, 800);
        picture.view.show();
        QCoreApplication::processEvents(); // the pointer's entry first, then its move to the centre
        QMouseEvent move(QEvent::MouseMove, QPointF(640, 400), picture.view.mapToGlobal(QPointF(640, 400)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent() delivers the move before it returns, so the view has handled it when the
        // picture is taken. No button is held, which makes it a hover and not a drag.
        QApplication::sendEvent(&picture.view, &move);
        const QImage image = picture.save(ratio == 1 ? QStringLiteral("markers") : QStringLiteral("markers@2x"), ratio);
        EXPECT_FALSE(isBlank(image));
        for (const auto& [symbol, colour] : kinds)
            EXPECT_GT(countPixels(image, colour, 20), 50) << symbol;
    }
}

TEST(MapScreens, LayerAndColourMenusAndTheSlopePopover)
{
    // Each ratio gets a new cluster, so the colour mode and slope values chosen in the first turn
    // don't show in the second.
    for (double ratio : {1.0, 2.0}) {
        const QString suffix = ratio == 1 ? QString() : QStringLiteral("@2x");
        MapControlCluster cluster(Qt::Horizontal, new MapFullscreenButton);
        cluster.setLayer(MapLayer::ignPlanV2);
        EXPECT_FALSE(isBlank(saveScreen(cluster, QStringLiteral("map"), QStringLiteral("controls") + suffix,
                                        cluster.sizeHint(), ratio)));
        QMenu* layers = cluster.layerPicker()->menu();
        EXPECT_FALSE(isBlank(saveScreen(*layers, QStringLiteral("map"), QStringLiteral("layer-menu") + suffix,
                                        layers->sizeHint(), ratio)));
        // Slope is chosen before the menu is drawn, so the picture is of the menu after that
        // choice.
        cluster.colorControl()->actionFor(TrackColorMode::slope)->trigger();
        QMenu* colors = cluster.colorControl()->menu();
        EXPECT_FALSE(isBlank(saveScreen(*colors, QStringLiteral("map"), QStringLiteral("colour-menu") + suffix,
                                        colors->sizeHint(), ratio)));
        for (bool on : {true, false}) {
            // Only the switch differs between the two pictures, the value stays at 0.6. The
            // popover is hidden after each one, before the values change again.
            cluster.slopeControl()->setValues(on, 0.6);
            QFrame* popover = cluster.slopeControl()->popover();
            EXPECT_FALSE(isBlank(saveScreen(*popover, QStringLiteral("map"),
                                            QStringLiteral("slope-popover-") + (on ? "on" : "off") + suffix,
                                            popover->sizeHint(), ratio)));
            popover->hide();
        }
        layers->hide();
        colors->hide();
    }
}

// A layer whose server fails says so over the map, with its retry button.
TEST(MapScreens, AnUnavailableLayerSaysSoOverTheMap)
{
    MapPicture picture;
    // Every request is answered with 503, so no tile can arrive.
    picture.server.setResponder([](const TileServer::Request&, std::size_t) {
        return std::optional<TileServer::Reply>(TileServer::Reply{503, "", "text/plain", {}});
    });
    // Replaces the source set by the constructor. The added function takes a delay and finishes at
    // once, so waits made through it take no time and the test needn't sit through them.
    picture.view.setTileSource({&picture.session, TileServers::allAt(picture.server.baseUrl()),
                                [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; }});
    const auto tracks = realCoordinates(1);
    ASSERT_EQ(tracks.size(), 1u);
    TrackMapView::Inputs in;
    in.layer = MapLayer::osm;
    in.tracks.push_back({Uuid::random(), ActivityType::hiking, tracks[0], std::nullopt});
    in.fitsOnce = true;
    picture.view.apply(in);
    for (double ratio : {1.0, 2.0}) {
        const QImage image = picture.save(ratio == 1 ? QStringLiteral("unavailable") : QStringLiteral("unavailable@2x"), ratio);
        // save() waits only until no request is in flight, which failed requests satisfy too. The
        // state is therefore read after it, when the failures are in.
        EXPECT_EQ(picture.view.baseTiles()->state(), MapTileLayer::State::unavailable);
        EXPECT_FALSE(isBlank(image));
    }
}

} // namespace corvel::test
