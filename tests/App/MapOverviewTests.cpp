#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "Corvel/MapWidget/MapControls.h"
#include "Corvel/Map/MapOverviewView.h"
#include "tests/App/OverviewMapFixtures.h"
#include "tests/support/Quiesce.h"

using namespace corvel;
using namespace corvel::test;

namespace {

struct Overview : OverviewWorld {
    std::vector<Uuid> selected;
    std::unique_ptr<MapOverviewView> view;

    void open(std::vector<ActivitySummary> activities, bool forceFullscreen = false)
    {
        auto model = std::make_unique<MapOverviewModel>(window.trackReader(), window, hub.defaults(), forceFullscreen);
        view = std::make_unique<MapOverviewView>(std::move(model), std::move(activities),
                                                 [this](Uuid id) { selected.push_back(id); });
        view->setTileSource(tiles());
        view->resize(800, 500);
        view->show();
    }
    MapOverviewModel& model() { return view->model(); }
    void waitLoaded() { QTRY_VERIFY_WITH_TIMEOUT(!model().isLoading(), 10000); }
};

QString setting(Settings& s, const char* key) { return QString::fromStdString(s.string(key).value_or("")); }

} // namespace

TEST(MapOverview, ThreeTracksWithTheSecondUndecodable)
{
    Overview o;
    const auto first = o.add(walk(45.0, 6.0, 20));
    const auto broken = o.addBlob(std::vector<std::uint8_t>{0x43, 0x56, 0x09, 0x01, 0x02});
    const auto third = o.add(walk(45.1, 6.1, 20), ActivityType::running);
    testing::internal::CaptureStderr();
    o.open({first, broken, third});
    // Before the first load ends: the loading view with its counter. (An
    // optimised build may have read these two small tracks while the view
    // was shown; the map must then be there.)
    EXPECT_EQ(o.view->currentArea()->objectName(),
              o.model().isLoading() ? "mapOverviewLoading" : "mapOverviewMap");
    o.waitLoaded();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(o.model().loadedCount(), 3);
    EXPECT_EQ(o.model().totalCount(), 3);
    EXPECT_EQ(o.view->loadingLabel()->text(), "3 / 3 traces chargées");
    ASSERT_EQ(o.model().tracks().size(), 2u);
    EXPECT_EQ(o.model().tracks()[0].activityId, first.id);
    EXPECT_EQ(o.model().tracks()[1].activityId, third.id);
    EXPECT_EQ(o.view->countLabel()->text(), "2 trace(s)");
    EXPECT_TRUE(o.view->header()->isVisible());
    EXPECT_EQ(o.view->currentArea(), o.view->map());
    EXPECT_EQ(o.view->map()->trackState().polylines().size(), 2u);
    const std::string line = "MapOverview: failed to load track for " + broken.id.toString() + ": ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("MapOverview: failed to load track for " + first.id.toString()), std::string::npos);

    // A click on a track hands its identifier to the caller.
    TrackMapView* map = o.view->map();
    const TrackPoint middle = walk(45.0, 6.0, 20)[10];
    const QPoint on = map->pointFor({middle.latitude, middle.longitude}).toPoint();
    QTest::mouseClick(map, Qt::LeftButton, {}, on);
    ASSERT_EQ(o.selected.size(), 1u);
    EXPECT_EQ(o.selected[0], first.id);
}

TEST(MapOverview, EmptyStates)
{
    struct Case {
        const char* name;
        int activities; ///< 0: none; else that many without a usable track
        const char* description;
    };
    for (const Case& c : {Case{"none shown", 0, "Choisissez une ou plusieurs activités."},
                          Case{"none with a track", 3, "Aucune trace GPS dans la sélection."}}) {
        SCOPED_TRACE(c.name);
        Overview o;
        std::vector<ActivitySummary> shown;
        if (c.activities) {
            shown.push_back(o.addBlob(std::nullopt));                       // no blob
            shown.push_back(o.addBlob(std::vector<std::uint8_t>{}));        // an empty one
            shown.push_back(o.add(Track{}));                                // no coordinates
        }
        o.open(shown);
        // An optimised build may have read these while the view was shown.
        EXPECT_EQ(o.view->currentArea()->objectName(),
                  o.model().isLoading() ? "mapOverviewLoading" : "mapOverviewEmpty");
        // The loads run on the pool: by now some may have ended, but the total is the set's.
        EXPECT_TRUE(o.view->loadingLabel()->text().endsWith(QStringLiteral(" / %1 traces chargées").arg(c.activities)))
            << o.view->loadingLabel()->text().toStdString();
        o.waitLoaded();
        EXPECT_EQ(o.view->loadingLabel()->text(), QStringLiteral("%1 / %1 traces chargées").arg(c.activities));
        EXPECT_EQ(o.view->currentArea(), o.view->emptyState());
        EXPECT_EQ(o.view->emptyDescription()->text(), QString::fromUtf8(c.description));
        EXPECT_EQ(o.model().loadedCount(), c.activities);
        EXPECT_FALSE(o.view->header()->isVisible());
        // Nothing to export.
        o.window.requestMapExport(false);
        EXPECT_EQ(o.model().exportError(), "Aucune trace chargée à exporter.");
        EXPECT_FALSE(o.window.mapExport().running());
    }
}

TEST(MapOverview, TheLoadKeyFollowsTheSetAndTheColourModeOnly)
{
    Overview o;
    const auto a = o.add(walk(45.0, 6.0, 20));
    const auto b = o.add(walk(45.2, 6.2, 20));
    o.open({a, b});
    o.waitLoaded();
    ASSERT_EQ(o.model().publishedLoads(), 1);
    const QString ids = [&] {
        QStringList l{QString::fromStdString(a.id.toString()), QString::fromStdString(b.id.toString())};
        l.sort();
        return l.join(',');
    }();
    EXPECT_EQ(o.model().loadKey(), ids + "|uniform");

    // Reordering, the layer and the slope settings load nothing.
    o.view->setActivities({b, a});
    o.model().setLayer(MapLayer::osm);
    o.model().setSlopeOverlayEnabled(true);
    o.model().setSlopeOverlayOpacity(0.3);
    // A load would read on the pool and land on the main thread: both are drained.
    ASSERT_TRUE(test::quiesce());
    EXPECT_FALSE(o.model().isLoading());
    EXPECT_EQ(o.model().publishedLoads(), 1);
    EXPECT_EQ(o.model().loadKey(), ids + "|uniform");

    // The colour mode reloads every track (a load of small tracks may be
    // over before the call returns: its start is what shows it began).
    QSignalSpy loading(&o.model(), &MapOverviewModel::loadingChanged);
    o.view->headerCluster()->colorControl()->actionFor(TrackColorMode::speed)->trigger();
    EXPECT_EQ(setting(o.hub.defaults(), "trackColorMode"), "speed");
    EXPECT_GE(loading.count(), 1);
    EXPECT_EQ(o.model().loadKey(), ids + "|speed");
    o.waitLoaded();
    EXPECT_EQ(o.model().publishedLoads(), 2);
    EXPECT_EQ(o.model().tracks().size(), 2u);
    // Now in the order given last.
    EXPECT_EQ(o.model().tracks()[0].activityId, b.id);
}

TEST(MapOverview, AnOlderLoadPublishesNothing)
{
    Overview o;
    std::vector<ActivitySummary> older, newer;
    for (int i = 0; i < 6; ++i)
        older.push_back(o.add(walk(44.0 + 0.1 * i, 5.0, 200)));
    for (int i = 0; i < 2; ++i)
        newer.push_back(o.add(walk(46.0 + 0.1 * i, 7.0, 50)));
    o.open(older);
    std::vector<std::pair<int, int>> counters;
    QObject::connect(&o.model(), &MapOverviewModel::countersChanged, [&] {
        counters.emplace_back(o.model().loadedCount(), o.model().totalCount());
    });
    // Another selection while the first fetch runs. (A loaded machine may run
    // every fetch of the first before `open` returns, each awaited once done:
    // that load is over then, and only what comes after it is counted.)
    const int before = o.model().publishedLoads();
    o.view->setActivities(newer);
    o.waitLoaded();
    ASSERT_TRUE(test::quiesce()); // the older load's fetch has come back and been dropped
    EXPECT_EQ(o.model().publishedLoads(), before + 1);
    ASSERT_EQ(o.model().tracks().size(), 2u);
    EXPECT_EQ(o.model().tracks()[0].activityId, newer[0].id);
    EXPECT_EQ(o.model().tracks()[1].activityId, newer[1].id);
    for (const auto& [loaded, total] : counters)
        EXPECT_EQ(total, 2) << loaded;
}

TEST(MapOverview, LayerAndSlopeSettings)
{
    struct Case {
        std::optional<std::string> stored;
        MapLayer shown;
    };
    for (const Case& c : {Case{std::nullopt, MapLayer::ignScan25}, Case{"ign_slopes", MapLayer::ignScan25},
                          Case{"no_such_layer", MapLayer::ignScan25}, Case{"osm", MapLayer::osm}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        Overview o;
        if (c.stored)
            o.hub.defaults().set("defaultMapLayer", *c.stored);
        o.hub.defaults().set("slopeOverlayOpacity", 0.35);
        const auto a = o.add(walk(45.0, 6.0, 20));
        o.open({a});
        o.waitLoaded();
        EXPECT_EQ(o.model().layer(), c.shown);
        EXPECT_EQ(o.view->map()->currentLayer(), c.shown);
        // What was read is written back.
        EXPECT_EQ(setting(o.hub.defaults(), "defaultMapLayer"), QString::fromLatin1(rawValue(c.shown)));
        // Off: the map gets no overlay whatever the opacity holds.
        EXPECT_EQ(o.view->map()->slopeOpacity(), 0);
        o.model().setSlopeOverlayEnabled(true);
        EXPECT_DOUBLE_EQ(o.view->map()->slopeOpacity(), 0.35);
    }
    // A layer picked in the menu is the next screens' default.
    Overview o;
    o.open({o.add(walk(45.0, 6.0, 20))});
    o.waitLoaded();
    o.view->headerCluster()->layerPicker()->actionFor(MapLayer::openTopoMap)->trigger();
    EXPECT_EQ(setting(o.hub.defaults(), "defaultMapLayer"), "opentopomap");
    EXPECT_EQ(o.view->map()->currentLayer(), MapLayer::openTopoMap);
}

TEST(MapOverview, FullScreenPresentation)
{
    Overview o;
    o.open({o.add(walk(45.0, 6.0, 20))});
    o.waitLoaded();
    EXPECT_FALSE(o.view->topShade()->isVisible());
    EXPECT_FALSE(o.view->bottomCluster()->isVisible());
    // The header's button only asks the window.
    auto* button = o.view->header()->findChild<MapFullscreenButton*>();
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(o.window.mapFullscreen());
    EXPECT_FALSE(o.view->header()->isVisible());
    EXPECT_TRUE(o.view->topShade()->isVisible());
    EXPECT_TRUE(o.view->bottomCluster()->isVisible());
    EXPECT_EQ(o.view->topShade()->height(), 96);
    EXPECT_EQ(o.view->bottomCluster()->geometry().bottom() + 1, o.view->height() - 12);
    o.window.setMapFullscreen(false);
    EXPECT_TRUE(o.view->header()->isVisible());

    Overview forced;
    forced.open({forced.add(walk(45.0, 6.0, 20))}, true);
    forced.waitLoaded();
    EXPECT_TRUE(forced.view->topShade()->isVisible());
    EXPECT_FALSE(forced.view->header()->isVisible());
}

// A track filling the map to its corners: fitted, it stays clear of the header
// over the map's top and, full screen, of the controls over its bottom; a resize keeps it so.
TEST(MapOverview, AFittedTrackStaysClearOfTheControlsOverTheMap)
{
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "full screen" : "in the window");
        Overview o;
        Track points(21);
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].latitude = 45.0 + 0.004 * static_cast<double>(i);
            points[i].longitude = 6.0 + 0.009 * static_cast<double>(i);
        }
        o.open({o.add(points)}, forced);
        o.waitLoaded();
        QWidget* over = forced ? static_cast<QWidget*>(o.view->bottomCluster()) : o.view->header();
        ASSERT_TRUE(over->isVisible());
        for (const QSize size : {QSize(800, 500), QSize(700, 620)}) {
            o.view->resize(size);
            QApplication::processEvents();
            const QRect band = forced ? QRect(0, over->geometry().top(), size.width(), size.height())
                                      : QRect(0, 0, size.width(), over->geometry().bottom() + 1);
            for (const TrackPoint& p : {points.front(), points.back()}) {
                const QPointF at = o.view->map()->pointFor({p.latitude, p.longitude});
                const QPoint inView = o.view->map()->mapTo(o.view.get(), at.toPoint());
                EXPECT_TRUE(o.view->rect().contains(inView)) << inView.x() << "," << inView.y();
                EXPECT_FALSE(band.contains(inView)) << inView.x() << "," << inView.y() << " under the controls";
            }
        }
    }
}

// ---- Export

TEST(MapOverview, ExportRefusedOrSilent)
{
    // During the load: the alert and nothing started. Enough long tracks
    // that the load cannot be over before the first check.
    {
        Overview o;
        std::vector<ActivitySummary> long_;
        for (int i = 0; i < 12; ++i)
            long_.push_back(o.add(walk(45.0 + 0.01 * i, 6.0, 3000)));
        o.open(long_);
        ASSERT_TRUE(o.model().isLoading());
        o.window.requestMapExport(true);
        EXPECT_EQ(o.model().exportError(),
                  "Les traces sont encore en cours de chargement — réessayez dans un instant.");
        QMessageBox* alert = o.view->exportAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->windowTitle(), "Export PNG");
        ASSERT_EQ(alert->buttons().size(), 1);
        EXPECT_EQ(alert->buttons()[0]->text(), "OK");
        EXPECT_FALSE(o.window.mapExport().running());
        alert->buttons()[0]->click();
        EXPECT_TRUE(o.model().exportError().isNull());
        o.waitLoaded();
    }
    // Every track on one point: no whole-route rectangle, nothing at all.
    {
        Overview o;
        auto panel = std::make_shared<ScriptedSavePanel>(o.home.path() / "x.png");
        o.open({o.add(walk(45.0, 6.0, 5, 0)), o.add(walk(45.0, 6.0, 3, 0))});
        o.model().setSavePanel(panel);
        o.waitLoaded();
        EXPECT_FALSE(o.model().fullRouteRect().has_value());
        QSignalSpy exporting(&o.window.mapExport(), &JobProgress::changed);
        o.window.requestMapExport(true);
        ASSERT_TRUE(test::quiesce());
        EXPECT_EQ(exporting.count(), 0);
        EXPECT_EQ(panel->asked, 0);
        EXPECT_TRUE(o.model().exportError().isNull());
        EXPECT_TRUE(o.window.mapExport().summary().isEmpty());
    }
    // The visible area before any map view exists: nothing either.
    {
        OverviewWorld w;
        MapOverviewModel model(w.window.trackReader(), w.window, w.hub.defaults(), false);
        model.setActivities({w.add(walk(45.0, 6.0, 20))});
        QTRY_VERIFY(!model.isLoading());
        ASSERT_EQ(model.tracks().size(), 1u);
        w.window.requestMapExport(false);
        EXPECT_FALSE(model.isExporting());
        EXPECT_FALSE(w.window.mapExport().running());
        EXPECT_TRUE(model.exportError().isNull());
    }
}

TEST(MapOverview, TheWholeRouteRectangleGrowsBySixPercentAndOnePoint)
{
    Overview o;
    o.open({o.add({walk(45.0, 6.0, 1)[0]}), o.add({walk(45.01, 6.02, 1)[0]})});
    o.waitLoaded();
    const MapPoint p = MapProjection::mapPoint({45.0, 6.0});
    const MapPoint q = MapProjection::mapPoint({45.01, 6.02});
    const double w = q.x - p.x, h = p.y - q.y;
    const auto rect = o.model().fullRouteRect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(rect->width, 1.12 * w + 2, 1e-6);
    EXPECT_NEAR(rect->height, 1.12 * h + 2, 1e-6);
    EXPECT_NEAR(rect->x, p.x - 0.06 * w - 1, 1e-6);
    EXPECT_NEAR(rect->y, q.y - 0.06 * h - 1, 1e-6);
}

TEST(MapOverview, ExportWritesTheChosenFileWithProgressInOrder)
{
    struct Case {
        const char* name;
        bool confirm;
    };
    for (const Case& c : {Case{"confirmed", true}, Case{"cancelled", false}}) {
        SCOPED_TRACE(c.name);
        Overview o;
        const std::filesystem::path target = o.home.path() / "out" / "carte.png";
        std::filesystem::create_directories(target.parent_path());
        auto panel = std::make_shared<ScriptedSavePanel>(c.confirm ? std::optional(target) : std::nullopt);
        // A few metres of track: a handful of tiles even at full detail.
        o.open({o.add(walk(45.0, 6.0, 5, 0.00005)), o.add(walk(45.0001, 6.0, 5, 0.00005))});
        o.model().setSavePanel(panel);
        o.model().setClock([] { return dateFromSeconds(1700000000.75); });
        o.waitLoaded();

        std::vector<std::pair<double, QString>> steps;
        bool ended = false, progressAfterEnd = false;
        const JobProgress& job = o.window.mapExport();
        QObject::connect(&job, &JobProgress::changed, [&] {
            progressAfterEnd |= ended;
            ended = !job.running();
            if (!ended)
                steps.emplace_back(job.fraction(), job.summary());
        });

        o.window.requestMapExport(true);
        EXPECT_TRUE(o.window.mapExport().running());
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.front(), std::pair(0.0, QStringLiteral("Préparation de l'export…")));
        // A second request while this one runs is ignored.
        o.window.requestMapExport(false);
        QTRY_VERIFY_WITH_TIMEOUT(!o.window.mapExport().running(), 20000);
        ASSERT_TRUE(test::quiesce());

        EXPECT_EQ(panel->asked, 1);
        EXPECT_EQ(panel->title, "Exporter la carte en PNG");
        EXPECT_EQ(panel->proposedName, "carte-1700000000.png");
        EXPECT_EQ(panel->nameFilters, QStringList{"PNG (*.png)"});
        EXPECT_TRUE(o.window.mapExport().summary().isEmpty());
        EXPECT_FALSE(progressAfterEnd);
        EXPECT_TRUE(o.model().exportError().isNull()) << o.model().exportError().toStdString();
        ASSERT_GE(steps.size(), 3u);
        for (std::size_t i = 1; i < steps.size(); ++i)
            EXPECT_LE(steps[i - 1].first, steps[i].first) << i;
        EXPECT_EQ(steps.back().first, 1);
        EXPECT_EQ(steps.back().second, "Enregistrement…");

        if (c.confirm) {
            ASSERT_TRUE(std::filesystem::exists(target));
            std::ifstream in(target, std::ios::binary);
            char magic[8] = {};
            in.read(magic, 8);
            EXPECT_EQ(std::string(magic + 1, 3), "PNG");
        }
        // Only the chosen file, and no leftover beside it.
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(target.parent_path()))
            ++files;
        EXPECT_EQ(files, c.confirm ? 1u : 0u);
    }
}

TEST(MapOverview, AWriteFailureIsShownAndTheWindowReset)
{
    Overview o;
    auto panel = std::make_shared<ScriptedSavePanel>(o.home.path() / "missing-folder" / "carte.png");
    o.open({o.add(walk(45.0, 6.0, 5, 0.00005))});
    o.model().setSavePanel(panel);
    o.waitLoaded();
    o.window.requestMapExport(true);
    QTRY_VERIFY_WITH_TIMEOUT(!o.window.mapExport().running(), 20000);
    EXPECT_EQ(o.model().exportError(), "L’image n’a pas pu être enregistrée à cet emplacement.");
    EXPECT_TRUE(o.window.mapExport().summary().isEmpty());
    ASSERT_NE(o.view->exportAlert(), nullptr);
}
