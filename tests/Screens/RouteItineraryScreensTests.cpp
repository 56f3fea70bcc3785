// The itinerary lists of the route screen, standalone in a host widget: the
// outline of a real staged route with points of interest, and the waypoint
// list of an editable route, as pictures at device pixel ratio 1 and 2; and
// what a person does with the mouse and the keyboard there: selecting and
// opening a stage, naming a stop, dragging and deleting waypoints (routed by
// a loopback server), each read back from the store.
#include <QApplication>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "Corvel/Route/RouteOutline.h"
#include "Corvel/Route/RouteOutlineModel.h"
#include "Corvel/Route/RouteOutlineView.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/WaypointListModel.h"
#include "Corvel/Route/WaypointListView.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/GeoMath.h"
#include "tests/App/RouteItineraryFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using Role = RouteWaypoint::Role;

/// A white panel holding one list, as the itinerary section holds it.
struct Host {
    QWidget widget;
    explicit Host(QWidget* content, int width = 720)
    {
        widget.setObjectName(QStringLiteral("itineraryHost"));
        widget.setAutoFillBackground(true);
        QPalette p = widget.palette();
        p.setColor(QPalette::Window, p.color(QPalette::Base));
        widget.setPalette(p);
        auto* column = new QVBoxLayout(&widget);
        column->setContentsMargins(16, 12, 16, 12);
        column->addWidget(content);
        column->addStretch(1);
        widget.resize(width, 200);
    }
    QSize fitted() const { return {widget.width(), widget.layout()->sizeHint().height()}; }
};

/// Types `text` as a keyboard would, accents included (QTest's key clicks take ASCII only).
void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

/// A real route: the Strava route out and back by the col du Sabot, or a one-way hike.
Uuid importRealRoute(AppServices& hub, bool editable, bool hike = false)
{
    const auto file = std::filesystem::path(CORVEL_REALDATA_DIR)
        / (hike ? "gpxpy/korita-zbevnica.gpx" : "strava-export-2024/routes/1.gpx");
    const Uuid id = hub.importer().commitImport(hub.importer().proposeImport(file),
                                                hike ? ActivityType::hiking : ActivityType::cyclingRoad,
                                                hike ? "De Korita à Zbevnica" : "Route des Combes et col du Sabot", true);
    hub.repository().updateIsEditableRoute(id, editable);
    return id;
}

/// A stored point of interest on track point `index`, a little beside it.
RouteWaypoint poiOn(const Track& track, std::size_t index, std::string name)
{
    const auto& p = track.at(index);
    return RouteWaypoint{Uuid::random(), p.latitude + 0.0002, p.longitude - 0.0002, std::move(name), Role::poi};
}

class RouteItineraryScreens : public test::EditableItineraryTest {
protected:
    /// The waypoint list of `rows` with its caption, shown in a host window.
    static std::unique_ptr<Host> showList(WaypointListModel& rows)
    {
        auto host = std::make_unique<Host>(new WaypointListSection(rows));
        host->widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host->widget));
        return host;
    }
    static WaypointListView& listIn(Host& host) { return *host.widget.findChild<WaypointListView*>(); }
};

TEST_F(RouteItineraryScreens, TheOutlineOfARealStagedRouteWithPointsOfInterest)
{
    test::TimeZoneScope zone("Europe/Paris");
    // A one-way route: the stored stops find their own places again on reload.
    const Uuid id = importRealRoute(hub, false, true);
    const Track track = library.track(id);
    ASSERT_GT(track.size(), 100u);
    const std::size_t n = track.size();
    library.setWaypoints(id, {poiOn(track, n / 10, "Source de Korita"), poiOn(track, n / 3, "Belvédère"),
                              poiOn(track, n / 2 + 5, ""), poiOn(track, (3 * n) / 4, "Chapelle")});
    reload();
    auto screen = open(id);
    screen->stagesModel().setRecalcFields("3", "");
    screen->stagesModel().recalculateStages();
    screen->stagesModel().dateStages(UtcCalendar::date(2025, 6, 11, 14));
    settle(*screen);
    ASSERT_GE(screen->stagesModel().stages().size(), 3u);
    // The reload that the dates' change of the library brings, then a stop's name.
    ASSERT_TRUE(test::quiesce());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isLoading(); }, 10000));
    settle(*screen);
    screen->stagesModel().setStageName(0, "Gîte des Combes");
    screen->stagesModel().persistStages();
    settle(*screen);

    RouteOutlineModel outline(*screen);
    outline.setOffTrackText([&](const Stage& s) -> std::optional<std::string> {
        if (s.id == screen->stagesModel().stages()[1].id)
            return "↗ détour arrivée +0.4 km·+18 m";
        return std::nullopt;
    });
    auto* view = new RouteOutlineView(outline);
    Host host(view);
    navigation.setSelectedStageId(screen->stagesModel().stages()[1].id);
    screen->setSelectedPoiId(screen->stagesModel().extraWaypoints()[1].id);
    host.widget.show();
    ASSERT_TRUE(test::drainPostedEvents()); // the layout the showing posted
    const QSize size = host.fitted();
    EXPECT_EQ(view->height(), view->contentHeight());
    EXPECT_FALSE(test::isBlank(test::saveScreen(host.widget, QStringLiteral("route"), QStringLiteral("outline"), size)));
    EXPECT_FALSE(
        test::isBlank(test::saveScreen(host.widget, QStringLiteral("route"), QStringLiteral("outline-2x"), size, 2.0)));
}

TEST_F(RouteItineraryScreens, AClickSelectsAStageADoubleClickOpensItAndAStopIsNamedByTyping)
{
    const Uuid id = lockedRoute(30, {test::poiAt(8, "Source")},
                                {test::stageOver({}, 0, 12, "Alpe"), test::stageOver({}, 12, 29, "Col")});
    auto screen = open(id);
    RouteOutlineModel outline(*screen);
    auto* view = new RouteOutlineView(outline);
    Host host(view);
    host.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.widget));

    const int header = outline.rowOf("stage-" + screen->stagesModel().stages()[1].id.toString());
    const QPoint onHeader = view->visualRect(outline.index(header)).center();
    navigation.setShowStageInspector(false);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onHeader);
    EXPECT_EQ(navigation.selectedStageId(), screen->stagesModel().stages()[1].id);
    EXPECT_TRUE(navigation.showStageInspector());
    QSignalSpy window(&outline, &RouteOutlineModel::stageWindowRequested);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onHeader);
    ASSERT_EQ(window.count(), 1);
    EXPECT_EQ(window[0][0].value<StageWindowRef>().stageId, screen->stagesModel().stages()[1].id);

    // The first stop's field: a click opens it, typing renames the stage at once, Return stores it.
    const QModelIndex stop = outline.index(outline.rowOf("stop-" + screen->stagesModel().stages()[0].id.toString()));
    const auto field = RouteOutlineDelegate::layout(view->visualRect(stop), OutlineItem::Kind::stop).field;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, field.center());
    auto* edit = view->viewport()->findChild<QLineEdit*>(QStringLiteral("outlineStopName"));
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    type(edit, QStringLiteral("Gîte d'étape"));
    EXPECT_EQ(screen->stagesModel().stages()[0].name, "Gîte d'étape");
    EXPECT_EQ(edit->text(), QStringLiteral("Gîte d'étape"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle(*screen);
    EXPECT_EQ(library.stages(id)[0].name, "Gîte d'étape");

    // The point's trash button deletes it from the store.
    const QModelIndex poi = outline.index(outline.rowOf("poi-" + screen->stagesModel().extraWaypoints()[0].id.toString()));
    const auto trash = RouteOutlineDelegate::layout(view->visualRect(poi), OutlineItem::Kind::poi).trash;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, trash.center());
    settle(*screen);
    EXPECT_TRUE(screen->stagesModel().extraWaypoints().empty());
    for (const auto& w : library.waypoints(id)) {
        EXPECT_NE(w.role, Role::poi);
    }
}

/// Stage summaries as the itinerary section gives them: the length of the legs
/// between two stops, and for a stored stage its climb and date.
WaypointListModel::StageInfoSource summaries(RouteDetailModel& screen)
{
    return [&screen] {
        std::map<Uuid, WaypointStageInfo> out;
        const auto& w = screen.routeModel().waypoints();
        const auto& legs = screen.routeModel().segments();
        std::size_t stage = 0;
        double metres = 0;
        for (std::size_t i = 1; i < w.size(); ++i) {
            const auto& leg = i - 1 < legs.size() ? legs[i - 1] : std::nullopt;
            if (leg && leg->size() >= 2) {
                for (std::size_t k = 1; k < leg->size(); ++k)
                    metres += GeoMath::haversine((*leg)[k - 1].latitude, (*leg)[k - 1].longitude, (*leg)[k].latitude,
                                                 (*leg)[k].longitude);
            } else {
                metres += GeoMath::haversine(w[i - 1].latitude, w[i - 1].longitude, w[i].latitude, w[i].longitude);
            }
            if (w[i].role != Role::stageStop && i + 1 != w.size())
                continue;
            WaypointStageInfo info;
            info.stats = Numbers::formatFixed(metres / 1000, 0) + " km";
            metres = 0;
            if (stage < screen.stagesModel().stages().size()) {
                const Stage& s = screen.stagesModel().stages()[stage];
                const auto full = RouteOutline::statsText(s, screen.points());
                info.stats += full.substr(full.find(" · "));
                info.stageId = s.id;
                if (s.plannedDate)
                    info.date = RouteMath::stageDateText(*s.plannedDate);
            }
            out[w[i].id] = info;
            ++stage;
        }
        return out;
    };
}

TEST_F(RouteItineraryScreens, TheWaypointListOfAnEditableRoute)
{
    test::TimeZoneScope zone("Europe/Paris");
    const Uuid id = importRealRoute(hub, true);
    const Track track = library.track(id);
    const std::size_t n = track.size();
    const auto at = [&](std::size_t i, Role role, std::string name) {
        return RouteWaypoint{Uuid::random(), track[i].latitude, track[i].longitude, std::move(name), role};
    };
    std::vector<RouteWaypoint> w{at(0, Role::shaping, "Bourg-d'Oisans"), at(n / 8, Role::shaping, ""),
                                 at(n / 5, Role::poi, "Cascade de la Sarenne"), at(n / 3, Role::stageStop, "Gîte des Combes"),
                                 at(n / 2, Role::shaping, ""), at((2 * n) / 3, Role::poi, "Col du Sabot"),
                                 at((3 * n) / 4, Role::stageStop, "Refuge"), at(n - 1, Role::shaping, "Vaujany")};
    library.setWaypoints(id, w);
    reload();
    auto screen = open(id);
    ASSERT_EQ(screen->routeModel().waypoints().size(), w.size());
    ASSERT_TRUE(idle(*screen));
    WaypointListModel rows(*screen);
    rows.setStageInfoSource(summaries(*screen));
    auto* section = new WaypointListSection(rows);
    Host host(section);
    screen->routeModel().setSelectedWaypointId(w[3].id);
    screen->setHighlightedWaypointId(w[5].id);
    host.widget.show();
    ASSERT_TRUE(test::drainPostedEvents()); // the layout the showing posted
    EXPECT_EQ(section->list().height(), WaypointListModel::listHeight(w.size()));
    // The stage-detail control of a stop's row has its help; the row's name has none.
    WaypointListView& list = section->list();
    const QModelIndex stop = list.model()->index(3, 0);
    const auto parts = WaypointListDelegate::layout(list.visualRect(stop), stop);
    ASSERT_FALSE(parts.stage.isEmpty());
    EXPECT_EQ(list.helpAt(parts.stage.center()), QStringLiteral("Détails de l'étape"));
    EXPECT_TRUE(list.helpAt(parts.name.center()).isEmpty());
    const QSize size = host.fitted();
    EXPECT_FALSE(test::isBlank(test::saveScreen(host.widget, QStringLiteral("route"), QStringLiteral("waypoints"), size)));
    EXPECT_FALSE(
        test::isBlank(test::saveScreen(host.widget, QStringLiteral("route"), QStringLiteral("waypoints-2x"), size, 2.0)));
}

TEST_F(RouteItineraryScreens, DraggingAndDeletingWaypointsInTheListReachTheStore)
{
    const std::vector<RouteWaypoint> w{test::onTrack(0, Role::shaping, "A"), test::onTrack(4, Role::shaping, "B"),
                                       test::onTrack(8, Role::poi, "C"), test::onTrack(12, Role::shaping, "D"),
                                       test::onTrack(16, Role::shaping, "E")};
    const Uuid id = editableRoute(18, w);
    auto screen = open(id);
    ASSERT_TRUE(idle(*screen));
    WaypointListModel rows(*screen);
    const auto host = showList(rows);
    WaypointListView& list = listIn(*host);
    QWidget* viewport = list.viewport();
    const auto rowPoint = [&](int row) {
        const QRect r = list.visualRect(rows.index(row));
        return QPoint(r.right() - 80, r.center().y()); // beside the name, clear of the buttons
    };

    // D dragged above B: A, D, B, C, E.
    const QPoint from = rowPoint(3);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from - QPoint(0, 20));
    QTest::mouseMove(viewport, rowPoint(1) - QPoint(0, 10));
    EXPECT_EQ(list.draggedRow(), 3);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint(1) - QPoint(0, 10));
    EXPECT_EQ(test::idsOf(screen->routeModel().waypoints()),
              (std::vector<Uuid>{w[0].id, w[3].id, w[1].id, w[2].id, w[4].id}));
    EXPECT_EQ(screen->routeModel().selectedWaypointId(), w[3].id); // the press focused it
    ASSERT_TRUE(idle(*screen));

    // A row dropped beside itself moves nothing.
    const auto undoSteps = screen->routeModel().undoStack().count();
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowPoint(2));
    QTest::mouseMove(viewport, rowPoint(2) + QPoint(0, 12));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowPoint(2) + QPoint(0, 12));
    EXPECT_EQ(screen->routeModel().undoStack().count(), undoSteps);

    // The trash button of C.
    const QModelIndex c = rows.index(rows.rowOf(w[2].id));
    const auto trash = WaypointListDelegate::layout(list.visualRect(c), c).trash;
    QTest::mouseClick(viewport, Qt::LeftButton, {}, trash.center());
    EXPECT_EQ(rows.rowCount(), 4);
    EXPECT_EQ(list.height(), WaypointListModel::listHeight(4));

    ASSERT_TRUE(saved(*screen));
    EXPECT_EQ(test::idsOf(library.waypoints(id)), (std::vector<Uuid>{w[0].id, w[3].id, w[1].id, w[4].id}));
    EXPECT_FALSE(services.requests("osrm").empty());

    // Hovering a row marks its waypoint; leaving the list clears the mark.
    QTest::mouseMove(viewport, rowPoint(1));
    EXPECT_EQ(screen->highlightedWaypointId(), w[3].id);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&list, &leave);
    EXPECT_FALSE(screen->highlightedWaypointId());
}

TEST_F(RouteItineraryScreens, ALongListScrollsToTheWaypointSelectedOnTheMap)
{
    std::vector<RouteWaypoint> w;
    for (int i = 0; i < 20; ++i)
        w.push_back(test::onTrack(i, Role::shaping, "Point " + std::to_string(i)));
    const Uuid id = editableRoute(22, w);
    auto screen = open(id);
    ASSERT_TRUE(idle(*screen));
    WaypointListModel rows(*screen);
    const auto host = showList(rows);
    WaypointListView& list = listIn(*host);
    EXPECT_EQ(list.height(), 420); // from 14 waypoints on, the rows scroll inside
    EXPECT_EQ(list.verticalScrollBar()->value(), 0); // the first display does not scroll

    // A click on the map selects waypoint 10: its row comes to the middle.
    screen->routeModel().setSelectedWaypointId(w[10].id);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRect r = list.visualRect(rows.index(10));
        return std::abs(r.center().y() - list.viewport()->height() / 2) <= 2;
    }, 10000));
    // No selection: the list stays where it is (once the animation has ended).
    const auto* scrolling = list.findChild<QVariantAnimation*>();
    ASSERT_NE(scrolling, nullptr);
    const auto still = [&] { return scrolling->state() == QAbstractAnimation::Stopped; };
    ASSERT_TRUE(QTest::qWaitFor(still, 10000));
    const int scrolled = list.verticalScrollBar()->value();
    screen->routeModel().setSelectedWaypointId(std::nullopt);
    // A scroll it set going would run to its end first.
    ASSERT_TRUE(test::drainPostedEvents());
    ASSERT_TRUE(QTest::qWaitFor(still, 10000));
    EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
}

} // namespace
} // namespace corvel
