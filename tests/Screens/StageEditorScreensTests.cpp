// The stage editor in a real stage window over a real GPX route cut into
// stages: its end handle dragged on the chart, an off-track arrival found by
// the arrival search (a loopback Photon) and routed by a loopback routing
// server, then the window closed and the stage opened again from the store.
// Pictures: the editor with its chart and handles, and with an off-track
// arrival and its connector; the route window's inspector holding it.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Route/StageEditorChart.h"
#include "Corvel/Route/StageEditorScreen.h"
#include "Corvel/Route/StageEditorSections.h"
#include "Corvel/Route/StageEditorView.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/App/StageEditorFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using test::EditorServices;
using test::PhotonServer;

// Drives the stage editor in a shown stage window with synthetic mouse and key events, then checks
// its model, its widgets and the stored stages. The fixture's constructor points routing, place
// search and map tiles at local test servers before it registers the stage screen. A test calls
// stageRealRoute first, which sets the route that openStage and TearDown use, then openStage to
// get a loaded editor. Edits reach the store in the background, so the drag test waits on
// storesFinished and on the route's writer before it relies on what was stored.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    // sendEvent delivers straight to the widget and returns once it is handled, so the event can
    // live on the stack and no window system takes part. The global position is derived from the
    // local one to keep the two consistent.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

/// Presses at `from`, moves to `to` in a few steps and releases there.
void drag(QWidget* widget, QPointF from, QPointF to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The division by 5.0 keeps the fractions: integer division would give 0 until the last step.
    // The steps land at 0.2, 0.4, 0.6, 0.8 and 1.0 of the way, so the last move is already at the
    // release point.
    for (int k = 1; k <= 5; ++k)
        sendMouse(widget, QEvent::MouseMove, from + (to - from) * (k / 5.0), Qt::LeftButton);
    // Qt reports the buttons still held after the event, so a release of the single pressed button
    // carries none.
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Holds a store in a temporary folder, the shell over it and the local servers. Members are built
// in the order they are declared and destroyed in reverse, so the enricher can read the address of
// `services`, the hub its folder, and the shell goes before the hub it refers to.
class StageEditorScreens : public ::testing::Test {
protected:
    StageEditorScreens()
    {
        ConnectorRouter::Configuration routing;
        const std::string base = services.server.base();
        routing.endpoints = {base, base, base, base, base};
        // Waits asked of the router return at once, so a pause between requests costs the test no
        // time.
        routing.sleep = [](std::chrono::nanoseconds) {};
        hub.setRouter(std::make_unique<ConnectorRouter>(hub.defaults(), secrets, routing));
        hub.setElevationEnricher(enricher);
        hub.defaults().set(PreferenceKeys::routingProvider, std::string("mapkit"));
        setConfiguredTileServers(TileServers::allAt(tiles.baseUrl()));
        PhotonPlaceSearch::Configuration c;
        c.photon = photon.server.base();
        // Both place services get the same local address, so neither of them is asked over the
        // network.
        c.nominatim = photon.server.base();
        search = std::make_unique<PhotonPlaceSearch>(c);
        StageEditorOptions options;
        options.tileSource = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        // The lambda hands out a plain pointer; the fixture keeps ownership of the search.
        options.placeSearch = [this] { return search.get(); };
        // Comes last, once the options are complete, and before a test opens its first stage
        // window.
        registerStageScreen(shell.windows(), options);
    }
    // Runs before the members are destroyed. The windows are closed and pending work is drained
    // first, then the route's writer gets up to 10 seconds to go idle, so that no stage write is
    // still under way when the hub and its temporary folder go.
    void TearDown() override
    {
        services.release();
        QApplication::closeAllWindows();
        EXPECT_TRUE(test::quiesce());
        EXPECT_TRUE(test::drainPostedEvents());
        auto writer = routeStageWriter(hub.repository(), route);
        EXPECT_TRUE(QTest::qWaitFor([&] { return writer->isIdle(); }, 10000));
    }

    /// The real route cut in three stages.
    std::vector<Stage> stageRealRoute()
    {
        const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx";
        route = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking,
                                            "Korita – Zbevnica", true);
        // The track is read back from the store, so the stage indices below count the points as
        // stored, not as they stand in the file.
        track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(route));
        const auto n = static_cast<std::int64_t>(track.size());
        std::vector<Stage> stages;
        const std::vector<std::string> names{"Korita", "Planina Zajamniki", "Zbevnica"};
        for (int i = 0; i < 3; ++i) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = route;
            s.order = i;
            s.name = names[static_cast<std::size_t>(i)];
            // Multiplying before dividing makes the last stage end exactly on the last point, and
            // a stage start on the index where the one before it ends. With 101 points the stages
            // are 0–33, 33–66 and 66–100.
            s.startIndex = i * (n - 1) / 3;
            s.endIndex = (i + 1) * (n - 1) / 3;
            s.plannedDate = UtcCalendar::date(2025, 6, 11 + i, 8);
            stages.push_back(s);
        }
        // Callers get what the store returned, not the local vector, and take the stage ids from
        // there.
        return hub.repository().saveStages(route, stages, track, std::nullopt);
    }

    // Opens the window of a stage of `route` and waits until its editor is on page 2, the one with
    // the loaded stage; a missing stage ends on page 1. A timeout is recorded as a failure but
    // does not stop the test, so callers still check the result for null.
    StageEditorView* openStage(const Uuid& stage)
    {
        StageWindow* window = shell.windows().openStageWindow({route, stage});
        window->resize(900, 1500);
        window->show();
        StageEditorView* editor = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Looked up again at each poll, because the editor may not exist yet when the
                // window first shows.
                editor = window->findChild<StageEditorView*>();
                return editor && editor->page() == 2;
            },
            20000));
        EXPECT_TRUE(test::settleMaps(*window)); // the tiles of the loopback server
        return editor;
    }

    EditorServices services;
    PhotonServer photon;
    test::TileServer tiles;
    // The tile source given to the stage screen holds this object's address, so it is declared
    // before the shell and outlives it.
    TileSession session{TileSessionConfiguration{}};
    SecretStore secrets{"com.velmont.Corvel.tests.stage-editor-screens"};
    ElevationEnricher enricher{ElevationEnricher::Configuration{services.server.base(), services.server.base(),
                                                                std::chrono::nanoseconds(0), std::chrono::milliseconds(5000)}};
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::AppShell shell{hub};
    std::unique_ptr<PhotonPlaceSearch> search;
    // Set by stageRealRoute; openStage and TearDown read it.
    Uuid route;
    Track track;
};

TEST_F(StageEditorScreens, DragTheEndHandlePlaceAnArrivalFromTheSearchAndReadItBack)
{
    const auto stages = stageRealRoute();
    StageEditorView* editor = openStage(stages[1].id);
    ASSERT_NE(editor, nullptr);
    StageEditorModel& model = editor->model();
    // A stage's title runs from the name of the stage before it to its own name.
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("Korita → Planina Zajamniki"));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*editor->window(), QStringLiteral("route"),
                                                QStringLiteral("stage-editor"), QSize(900, 1500))));
    test::saveScreen(*editor->window(), QStringLiteral("route"), QStringLiteral("stage-editor-dpr2"), QSize(900, 1500),
                     2.0);

    // The end handle, dragged a third of the way back towards the start.
    StageEditorChart* chart = editor->chart();
    const auto& d = model.dists();
    const std::int64_t start = model.currentStage()->startIndex;
    const std::int64_t end = model.currentStage()->endIndex;
    const double endX = chart->xForKm(d[static_cast<std::size_t>(end)] / 1000);
    // A point two thirds of the way (the track has a gap: distances, not indices, would land in it).
    const std::int64_t target = start + 2 * (end - start) / 3;
    const double targetKm = d[static_cast<std::size_t>(target)] / 1000;
    const double y = chart->plotRect().center().y();
    drag(chart, {endX, y}, {chart->xForKm(targetKm), y});
    const std::int64_t moved = model.currentStage()->endIndex;
    EXPECT_LT(moved, end);
    EXPECT_GT(moved, start);
    // The chart turns a pixel back into a point, so the handle may settle a neighbour or two away
    // from the target.
    EXPECT_NEAR(static_cast<double>(moved), static_cast<double>(target), 2);
    // The next stage starts where this one ends, so moving the end must move that start as well.
    EXPECT_EQ(model.allStages()[2].startIndex, moved);
    // The first store has to finish here, so that the count of 2 awaited further down can stand
    // for the arrival's own store.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.storesFinished() == 1; }, 10000));

    // The arrival search: a refuge near the new end, chosen from the results.
    const TrackPoint& endPoint = model.fullPoints()[static_cast<std::size_t>(moved)];
    // 0.004 degrees of latitude is about 440 metres, far enough from the track to need a
    // connector.
    const Coordinate refuge{endPoint.latitude + 0.004, endPoint.longitude + 0.006};
    // The second place has no name, to show that its row falls back to a generic text.
    photon.setPlaces({{"Koča na Uskovnici", "Bohinj", refuge.latitude, refuge.longitude},
                      {std::nullopt, "Srednja vas", refuge.latitude + 0.02, refuge.longitude}});
    auto* arrival = editor->arrival();
    QTest::keyClicks(arrival->searchField(), QStringLiteral(" refuge "));
    QTest::mouseClick(arrival->searchButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrival->results()->count() == 2; }, 10000));
    // One trimmed query although eight characters were typed: the search starts from the button,
    // not from the keystrokes.
    EXPECT_EQ(photon.seenQueries(), std::vector<std::string>{"refuge"});
    EXPECT_EQ(arrival->results()->item(1)->text(), QStringLiteral("Lieu"));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*editor->window(), QStringLiteral("route"),
                                                QStringLiteral("stage-editor-search"), QSize(900, 1500))));
    const QRect row = arrival->results()->visualItemRect(arrival->results()->item(0));
    // Item views take mouse events on their viewport, and visualItemRect is in the viewport's
    // coordinates.
    QTest::mouseClick(arrival->results()->viewport(), Qt::LeftButton, {}, row.center());
    // Both conditions count: the stage must be stored and the connector's route must have come
    // back before the labels and overlays are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.storesFinished() == 2 && !model.arrivalModel().isRouting(); }, 10000));
    EXPECT_EQ(model.arrivalModel().offTrackArrival(), refuge);
    EXPECT_TRUE(arrival->searchField()->text().isEmpty());
    EXPECT_EQ(arrival->detourLabels().size(), 3u);
    EXPECT_TRUE(arrival->removeButton()->isVisible());
    ASSERT_EQ(model.arrivalModel().connectorOverlays().size(), 2u);
    ASSERT_TRUE(test::settleMaps(*editor->window()));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*editor->window(), QStringLiteral("route"),
                                                QStringLiteral("stage-editor-offtrack"), QSize(900, 1500))));
    test::saveScreen(*editor->window(), QStringLiteral("route"), QStringLiteral("stage-editor-offtrack-dpr2"),
                     QSize(900, 1500), 2.0);
    // Read again instead of reusing `moved`, so the comparison after reopening is with the stage
    // as the arrival left it.
    const std::int64_t arrivalIndex = model.currentStage()->endIndex;

    // Closed and opened again: the stage and its connector come back from the store. The closed
    // editor is watched until it is gone, so the one found next is new (its address may be reused).
    const QPointer<StageEditorView> closed = editor;
    editor->window()->close();
    // Deferred deletions are delivered explicitly, as plain event processing may leave them
    // queued. The pointers and references taken from the old editor are not used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.isNull(); }, 10000));
    auto writer = routeStageWriter(hub.repository(), route);
    // The reopened editor must read a finished write, so the writer has to be idle first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writer->isIdle(); }, 10000));
    StageEditorView* again = openStage(stages[1].id);
    ASSERT_NE(again, nullptr);
    const Stage* stored = again->model().currentStage();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->endIndex, arrivalIndex);
    EXPECT_EQ(again->model().arrivalModel().offTrackArrival(), refuge);
    EXPECT_EQ(stored->endConnectorPoints().size(), 3u);
    // The connector is kept on both sides: as the end of this stage and as the start of the next,
    // with the same number of points.
    EXPECT_EQ(again->model().allStages()[2].startConnectorPoints().size(), 3u);
    EXPECT_EQ(again->arrival()->detourLabels().size(), 3u);
}

TEST_F(StageEditorScreens, PlacingOnTheMapAndTheNotFoundStage)
{
    const auto stages = stageRealRoute();
    StageEditorView* editor = openStage(stages[2].id);
    ASSERT_NE(editor, nullptr);
    // The last stage: only the start handle, and a departure box once the previous stage ends off the track.
    EXPECT_FALSE(editor->departureBox()->isVisible());
    auto* arrival = editor->arrival();
    QTest::mouseClick(arrival->placeOnMapButton(), Qt::LeftButton);
    EXPECT_EQ(arrival->placeOnMapButton()->text(), QStringLiteral("Annuler"));
    EXPECT_TRUE(editor->placingHint()->isVisible());
    EXPECT_FALSE(test::isBlank(test::saveScreen(*editor->window(), QStringLiteral("route"),
                                                QStringLiteral("stage-editor-placing"), QSize(900, 1500))));
    // The same button leaves the placing mode: its text and the hint go back, and no routing has
    // been started.
    QTest::mouseClick(arrival->placeOnMapButton(), Qt::LeftButton);
    EXPECT_EQ(arrival->placeOnMapButton()->text(), QStringLiteral("Choisir sur la carte"));
    EXPECT_FALSE(editor->placingHint()->isVisible());
    EXPECT_FALSE(editor->model().arrivalModel().isRouting());

    // A stage that no longer exists.
    StageWindow* gone = shell.windows().openStageWindow({route, Uuid::random()});
    gone->resize(600, 400);
    gone->show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* e = gone->findChild<StageEditorView*>();
            return e && e->page() == 1;
        },
        20000));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*gone, QStringLiteral("route"), QStringLiteral("stage-editor-missing"),
                                                QSize(600, 400))));
}

} // namespace
} // namespace corvel
