// The route screen's model over a real hub and store: loading, the first
// load's tool and lock, the reload gate, stage persistence through the one
// writer, dating and removal, cutting, renaming, the title, notes and cover,
// the calendar over an iCalendar file, and the confirmations of the commands.
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteCalendarModel.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteHeaderModel.h"
#include "Corvel/Route/RouteLayoutModel.h"
#include "Corvel/Route/RouteProfileModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/RouteEditing/RouteEditingModel.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/support/NorthTrack.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

/// `n` points going north from 45°N 6°E, `stepDegrees` apart, climbing 1 m each.
using test::northTrack;

class RouteScreenModelTest : public test::LibraryTest {
protected:
    AppNavigationModel navigation;
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};

    Uuid addRoute(const Track& track, bool editable = false, const std::string& title = "Tour du Vercors")
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = title;
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(1.7e9);
        p.endDate = p.startDate;
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        p.isCourse = true;
        p.isEditableRoute = editable;
        hub.repository().createActivity(p);
        reload();
        return p.id;
    }

    std::unique_ptr<RouteDetailModel> open(const Uuid& id, bool start = true)
    {
        auto m = std::make_unique<RouteDetailModel>(
            RouteDetailModel::Inputs{hub, id, &model, navigation, nullptr, true, false,
                                        [this]() -> CalendarExportService& { return calendar; }});
        if (start) {
            m->start();
            waitLoaded(*m);
        }
        return m;
    }
    static void waitLoaded(RouteDetailModel& m)
    {
        // A condition, not a time budget: the limit only ends a test that hangs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.isLoading(); }, 300000));
    }
    static void settle(RouteDetailModel& m)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m.stageWriter().isIdle(); }, 10000));
        QCoreApplication::processEvents();
    }
    /// Runs a fire-and-forget operation of the list model to its end.
    void drain() { ASSERT_TRUE(test::quiesce({&hub.itemEdits().writes()})); }

    /// The stored stages with the index ranges their stop waypoints give.
    std::vector<Stage> stored(const Uuid& id)
    {
        const auto blob = hub.repository().fetchTrackData(id);
        return hub.repository().loadStages(id, blob ? TrackPointCodec::decode(*blob) : Track{});
    }
    /// Waits until the route's stored start and end are these.
    void waitForDates(const Uuid& id, Date start, Date end)
    {
        const bool reached = QTest::qWaitFor([&] {
            const auto s = hub.repository().fetchSummary(id);
            return s && s->startDate == start && s->endDate == end;
        }, 10000);
        const auto s = hub.repository().fetchSummary(id);
        EXPECT_TRUE(reached) << secondsSince1970(s->startDate) << " " << secondsSince1970(s->endDate) << " for "
                             << secondsSince1970(start) << " " << secondsSince1970(end);
    }
};

TEST_F(RouteScreenModelTest, ALoadDerivesTheSeriesAndShowsAnUnstoredFirstStage)
{
    const Uuid id = addRoute(northTrack(50));
    auto m = open(id);
    EXPECT_EQ(m->points().size(), 50u);
    EXPECT_EQ(m->dists().size(), 50u);
    EXPECT_EQ(m->alts().size(), 50u);
    EXPECT_EQ(m->cumGain().size(), 50u);
    EXPECT_NEAR(m->profileModel().totalKm(), 49 * 0.1, 0.01);
    ASSERT_EQ(m->stagesModel().stages().size(), 1u);
    EXPECT_EQ(m->stagesModel().stages()[0].name, "Étape 1");
    EXPECT_EQ(m->stagesModel().stages()[0].endIndex, 49);
    EXPECT_TRUE(stored(id).empty()); // the default stage is not stored
    EXPECT_GT(m->profileModel().slopeData().xDomainHi, 0);
    EXPECT_EQ(m->tool(), ParcoursTool::select);
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("Tour du Vercors"));

    // Reopened before any change: another identifier, since nothing was stored.
    auto again = open(id);
    EXPECT_NE(again->stagesModel().stages()[0].id, m->stagesModel().stages()[0].id);
}

TEST_F(RouteScreenModelTest, StoredStagesAreShownAsStoredAndSavedOnlyWhenOneIsDropped)
{
    const Track track = northTrack(30);
    const Uuid id = addRoute(track);
    const auto make = [&](std::int64_t order, std::int64_t start, std::int64_t end) {
        Stage s;
        s.id = Uuid::random();
        s.activityId = id;
        s.order = order;
        s.startIndex = start;
        s.endIndex = end;
        s.name = "É" + std::to_string(order);
        return s;
    };
    hub.repository().saveStages(id, {make(0, 0, 10), make(1, 10, 20), make(2, 20, 29)}, track, std::nullopt);
    const auto before = hub.repository().fetchStages(id);
    {
        auto m = open(id);
        ASSERT_EQ(m->stagesModel().stages().size(), 3u);
        EXPECT_EQ(m->stagesModel().stages()[0].startIndex, 0);
        EXPECT_EQ(m->stagesModel().stages()[2].startIndex, 20);
        settle(*m);
        EXPECT_EQ(m->stageWriter().writesRun(), 0);
    }
    EXPECT_EQ(hub.repository().fetchStages(id), before);

    // The track became shorter: the stage left without points is dropped, the
    // rest renumbered and saved.
    const Track shorter = northTrack(15);
    hub.repository().updateTrack(id, TrackPointCodec::encode(shorter), ActivityStats::fromPoints(shorter));
    auto m = open(id);
    settle(*m);
    ASSERT_EQ(m->stagesModel().stages().size(), 2u);
    EXPECT_EQ(m->stageWriter().writesRun(), 1);
    const auto after = stored(id);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].order, 1);
    EXPECT_EQ(after[1].startIndex, 10);
    EXPECT_EQ(after[1].endIndex, 14);
}

TEST_F(RouteScreenModelTest, TheFirstLoadLocksADenseEditableRouteAndPicksTheTool)
{
    // Above 1,500 points without waypoints: locked at the first opening.
    const Uuid dense = addRoute(northTrack(1501, 0.0001), true);
    auto lockedModel = open(dense);
    drain();
    EXPECT_FALSE(hub.repository().fetchSummary(dense)->isEditableRoute);
    EXPECT_EQ(lockedModel->tool(), ParcoursTool::select);

    // 1,500 points stay editable and load the route editor.
    const Uuid edge = addRoute(northTrack(1500, 0.0001), true);
    auto editableModel = open(edge);
    drain();
    EXPECT_TRUE(hub.repository().fetchSummary(edge)->isEditableRoute);
    EXPECT_EQ(editableModel->routeModel().activityId(), edge);
    EXPECT_EQ(editableModel->tool(), ParcoursTool::select);

    // An editable route of one point opens with the route tool.
    const Uuid single = addRoute(northTrack(1), true);
    auto singleModel = open(single);
    EXPECT_EQ(singleModel->tool(), ParcoursTool::route);
}

TEST_F(RouteScreenModelTest, ARouteThatShrinksBelowTwoPointsKeepsNoStaleSeriesOrStages)
{
    const Uuid id = addRoute(northTrack(40));
    auto m = open(id);
    ASSERT_EQ(m->stagesModel().stages().size(), 1u);
    const Track one = northTrack(1);
    hub.repository().updateTrack(id, TrackPointCodec::encode(one), ActivityStats::fromPoints(one));
    QSignalSpy loads(m.get(), &RouteDetailModel::loaded);
    hub.setLibraryRevision(hub.libraryRevision() + 1);
    // The reload's own signal, however long a loaded machine takes to send it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() > 0 && !m->isLoading(); }, 300000));
    EXPECT_EQ(m->points().size(), 1u);
    EXPECT_EQ(m->dists().size(), 1u);
    EXPECT_EQ(m->alts().size(), 1u);
    EXPECT_EQ(m->cumGain().size(), 1u);
    EXPECT_TRUE(m->stagesModel().stages().empty());
    EXPECT_EQ(m->profileModel().plotPoints().size(), 1u);
    EXPECT_EQ(m->profileModel().slopeData().xDomainHi, 0);
}

TEST_F(RouteScreenModelTest, TheCardsShowNoRouteWhileTheMapHoldsFewerThanTwoPoints)
{
    const Track track = northTrack(40);
    const Uuid id = addRoute(track, true);
    const std::vector<RouteWaypoint> ends{
        {Uuid::random(), track.front().latitude, track.front().longitude, std::string("A"), RouteWaypoint::Role::shaping},
        {Uuid::random(), track.back().latitude, track.back().longitude, std::string("B"), RouteWaypoint::Role::shaping}};
    hub.repository().updateRouteWaypointsData(id, RouteWaypointCodec::encode(ends));
    auto m = open(id);
    RouteEditingModel& editing = m->routeModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editing.waypoints().size() == 2; }, 10000));
    const auto value = [&m](const char* label) {
        for (const RouteMath::InfoCard& card : m->stagesModel().infoCards())
            if (card.label == label)
                return card.value;
        return std::string("(absent)");
    };
    const std::string distance = value("Distance");
    ASSERT_NE(distance, "0.0 km");
    EXPECT_EQ(value("Étapes"), "1");

    // One point left (as after undoing a new route's clicks down to its
    // first): the map shows no route, nor do the cards, though the store keeps
    // the last route it could save (a route needs two points).
    editing.deleteWaypoint(ends.back().id);
    ASSERT_EQ(editing.waypoints().size(), 1u);
    EXPECT_EQ(value("Distance"), "0.0 km");
    EXPECT_EQ(value("Dénivelé +"), "0 m");
    EXPECT_EQ(value("Étapes"), "0");
    EXPECT_EQ(RouteWaypointCodec::decode(*hub.repository().fetchRouteWaypointsData(id)).size(), 2u);
    editing.undoStack().undo();
    ASSERT_EQ(editing.waypoints().size(), 2u);
    EXPECT_EQ(value("Distance"), distance);
    EXPECT_EQ(value("Étapes"), "1");
}

// A route of one stage: the screen's cards give its length and climb as its
// row in the list does, at every moment, also while a saved edit's track is
// read again (the list's rows come first) and when the stored climb is not the
// raw sum of the points' rises (the import smooths it).
TEST_F(RouteScreenModelTest, TheCardsOfAOneStageRouteAgreeWithItsRowAfterAnEdit)
{
    const Uuid id = addRoute(northTrack(40));
    const auto restore = [&](const Track& track, double gain) {
        ActivityStats stats = ActivityStats::fromPoints(track);
        stats.elevationGain = gain;
        hub.repository().updateTrack(id, TrackPointCodec::encode(track), stats);
    };
    restore(northTrack(40), 132);
    reload();
    auto m = open(id);
    ASSERT_EQ(m->stagesModel().stages().size(), 1u);
    const auto card = [&m](const char* label) {
        for (const RouteMath::InfoCard& c : m->stagesModel().infoCards())
            if (c.label == label)
                return QString::fromStdString(c.value);
        return QStringLiteral("(absent)");
    };
    int compared = 0;
    const auto agree = [&] {
        for (const ActivitySummary& s : model.snapshot().allActivities())
            if (s.id == id) {
                ++compared;
                EXPECT_EQ(card("Dénivelé +") + QStringLiteral(" D+"), Formatters::rowElevationGain(s.elevationGain));
                EXPECT_EQ(card("Distance"), Formatters::rowDistance(s.distance));
            }
    };
    agree();
    EXPECT_EQ(card("Dénivelé +"), QStringLiteral("132 m"));

    // A saved edit: a longer track with its own climb, then the library's revision.
    QObject::connect(&model, &WindowListModel::listChanged, m.get(), agree);
    QObject::connect(m.get(), &RouteDetailModel::routeDataChanged, m.get(), agree);
    QSignalSpy loads(m.get(), &RouteDetailModel::loaded);
    restore(northTrack(60), 190);
    hub.setLibraryRevision(hub.libraryRevision() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() > 0 && !m->isLoading() && m->points().size() == 60; }, 300000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return card("Dénivelé +") == QStringLiteral("190 m"); }, 10000));
    agree();
    EXPECT_GE(compared, 3);
}

TEST_F(RouteScreenModelTest, APointOfInterestAddedToARouteOfFewPointsKeepsTheStoredOnes)
{
    const RouteWaypoint stored{Uuid::random(), 45.1, 6.1, std::string("Source"), RouteWaypoint::Role::poi};
    for (std::size_t n : {std::size_t{0}, std::size_t{1}}) {
        const Uuid id = addRoute(northTrack(n));
        hub.repository().updateRouteWaypointsData(id, RouteWaypointCodec::encode(std::vector{stored}));
        auto m = open(id);
        ASSERT_EQ(m->stagesModel().extraWaypoints().size(), 1u) << n;
        EXPECT_EQ(m->stagesModel().extraWaypoints()[0], stored);
        auto extra = m->stagesModel().extraWaypoints();
        extra.push_back({Uuid::random(), 45.2, 6.2, std::nullopt, RouteWaypoint::Role::poi});
        m->stagesModel().applyExtraWaypoints(extra);
        settle(*m);
        const auto data = hub.repository().fetchRouteWaypointsData(id);
        ASSERT_TRUE(data) << n;
        EXPECT_EQ(RouteWaypointCodec::decode(*data), extra) << n;
    }
}

TEST_F(RouteScreenModelTest, TheLibraryRevisionReloadsOnlyOnceTheFirstLoadReachedTheWaypoints)
{
    const Uuid id = addRoute(northTrack(20));
    auto m = open(id, false);
    QSignalSpy loads(m.get(), &RouteDetailModel::loaded);
    hub.setLibraryRevision(hub.libraryRevision() + 1);
    // Whatever the new revision set going has run its course once the pools are idle.
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(loads.count(), 0);
    EXPECT_FALSE(m->reloadAllowed());
    m->start();
    waitLoaded(*m);
    EXPECT_EQ(loads.count(), 1);
    EXPECT_TRUE(m->reloadAllowed());
    hub.setLibraryRevision(hub.libraryRevision() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 2; }, 10000));
}

TEST_F(RouteScreenModelTest, CuttingDatingAndRemovingReachTheStore)
{
    test::TimeZoneScope zone("Europe/Paris");
    // 25 km, one point every 100 m.
    const Uuid id = addRoute(northTrack(251, 0.000899322));
    auto m = open(id);
    m->stagesModel().setRecalcFields("10", "");
    m->stagesModel().recalculateStages();
    settle(*m);
    ASSERT_EQ(m->stagesModel().stages().size(), 3u);
    auto rows = stored(id);
    ASSERT_EQ(rows.size(), 3u);
    const auto named = hub.repository().fetchStages(id);
    EXPECT_EQ(named[0].name, "Étape 1");
    EXPECT_EQ(named[2].name, "Étape 3");
    // The locked route's stages end at stop waypoints the store made; the
    // screen shows the same ones.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(rows[i].stopWaypointId);
        EXPECT_EQ(m->stagesModel().stages()[i].stopWaypointId, rows[i].stopWaypointId);
    }

    // Wednesday 12 March 2025, 15:00 in Paris.
    const auto midnight = [](int d) { return ZonedCalendar::current().startOfDay(2025, 3, d).value(); };
    m->stagesModel().dateStages(UtcCalendar::date(2025, 3, 12, 14));
    settle(*m);
    rows = stored(id);
    EXPECT_EQ(rows[0].plannedDate, midnight(12));
    EXPECT_EQ(rows[1].plannedDate, midnight(13));
    EXPECT_EQ(rows[2].plannedDate, midnight(14));
    waitForDates(id, midnight(12), midnight(14));

    // Removing the first stage merges it into the next and dates again from Thursday.
    const Uuid second = m->stagesModel().stages()[1].id;
    navigation.setSelectedStageId(m->stagesModel().stages()[0].id);
    m->stagesModel().removeStage(0);
    EXPECT_FALSE(navigation.selectedStageId());
    settle(*m);
    rows = stored(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, second);
    EXPECT_EQ(rows[0].startIndex, 0);
    EXPECT_EQ(rows[0].plannedDate, midnight(13));
    EXPECT_EQ(rows[1].plannedDate, midnight(14));
    waitForDates(id, midnight(13), midnight(14));

    // Removing the only stage left of a one-stage route does nothing.
    m->stagesModel().removeStage(1);
    m->stagesModel().removeStage(5);
    EXPECT_EQ(m->stagesModel().stages().size(), 1u);

    // Clearing the dates: the route's start and end become today's midnight.
    m->stagesModel().clearStageDates();
    settle(*m);
    EXPECT_FALSE(stored(id)[0].plannedDate);
    const Date today = RouteMath::startOfDay(corvel::now(), ZonedCalendar::current()).value();
    waitForDates(id, today, today);

    // Adding a stage cuts the last one 10 km from its start.
    m->stagesModel().setAddFields("10", "");
    m->stagesModel().cutLastStage();
    settle(*m);
    ASSERT_EQ(stored(id).size(), 2u);
    EXPECT_EQ(stored(id)[0].endIndex, 100);
    // Typed values stay in the settings, for every route.
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::parcoursAddKm), "10");
}

TEST_F(RouteScreenModelTest, StageNamesAndDatesSurviveARecalculationAndAReopening)
{
    test::TimeZoneScope zone("Europe/Paris");
    const auto midnight = [](int d) { return ZonedCalendar::current().startOfDay(2025, 3, d).value(); };
    const Uuid id = addRoute(northTrack(251, 0.000899322));
    {
        auto m = open(id);
        m->stagesModel().setRecalcFields("10", "");
        m->stagesModel().recalculateStages();
        m->stagesModel().dateStages(UtcCalendar::date(2025, 3, 12, 14));
        settle(*m);
        // Every 5 km: five stages, dated day after day from the same first day.
        m->stagesModel().setRecalcFields("5", "");
        m->stagesModel().recalculateStages();
        settle(*m);
        ASSERT_EQ(m->stagesModel().stages().size(), 5u);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(m->stagesModel().stages()[i].plannedDate, midnight(12 + static_cast<int>(i))) << i;
        waitForDates(id, midnight(12), midnight(16));
    }
    // Opened again, as after a restart: the names and dates are those shown.
    auto m = open(id);
    ASSERT_EQ(m->stagesModel().stages().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m->stagesModel().stages()[i].name, "Étape " + std::to_string(i + 1));
        EXPECT_EQ(m->stagesModel().stages()[i].plannedDate, midnight(12 + static_cast<int>(i))) << i;
    }
}

TEST_F(RouteScreenModelTest, WritesRunInOrderAndCoalesceAndStopsFollowTheStageIdentifiers)
{
    const Uuid id = addRoute(northTrack(251, 0.000899322));
    auto m = open(id);
    // What stop each stage was ever shown with.
    std::map<Uuid, std::set<Uuid>> shownStops;
    QObject::connect(&m.get()->stagesModel(), &RouteStagesModel::stagesChanged, [&] {
        for (const auto& s : m->stagesModel().stages())
            if (s.stopWaypointId)
                shownStops[s.id].insert(*s.stopWaypointId);
    });
    // Three lists in a row with the same count of stages: the first runs, the
    // second is replaced by the third before it starts.
    m->stagesModel().setRecalcFields("10", "");
    m->stagesModel().recalculateStages();
    m->stagesModel().setRecalcFields("10,1", "");
    m->stagesModel().recalculateStages();
    m->stagesModel().setRecalcFields("10,2", "");
    m->stagesModel().recalculateStages();
    settle(*m);
    EXPECT_EQ(m->stageWriter().writesRun(), 2);
    const auto rows = stored(id);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i].id, m->stagesModel().stages()[i].id); // the newest list landed last, once
    for (const auto& row : rows)
        if (row.stopWaypointId) {
            EXPECT_EQ(shownStops[row.id], (std::set<Uuid>{*row.stopWaypointId}));
        }
    // No stage was ever given the stop of another stage's identifier.
    for (const auto& [stageId, stops] : shownStops)
        EXPECT_EQ(stops.size(), 1u);
}

TEST_F(RouteScreenModelTest, RenameTrimsAndStoresEvenAnEmptyName)
{
    const Uuid id = addRoute(northTrack(20));
    auto m = open(id);
    const Uuid stage = m->stagesModel().stages()[0].id;
    m->stagesModel().beginRename(stage);
    m->stagesModel().applyStageRename(QStringLiteral(" \tLac de la Muzelle \t"));
    EXPECT_FALSE(m->stagesModel().renamingStageId());
    settle(*m);
    EXPECT_EQ(stored(id)[0].name, "Lac de la Muzelle");
    m->stagesModel().beginRename(stage);
    m->stagesModel().applyStageRename(QStringLiteral("   "));
    settle(*m);
    EXPECT_EQ(stored(id)[0].name, "");
    // A stage gone meanwhile keeps its name and closes the alert.
    m->stagesModel().beginRename(Uuid::random());
    m->stagesModel().applyStageRename(QStringLiteral("Autre"));
    EXPECT_FALSE(m->stagesModel().renamingStageId());
}

TEST_F(RouteScreenModelTest, TheTitleIsSavedTrimmedAndNeverWhenEmptyOrUnchanged)
{
    const Uuid id = addRoute(northTrack(20));
    auto m = open(id);
    m->headerModel().setTitleDraft(QStringLiteral(" \t Traversée des Écrins\t "));
    m->headerModel().commitTitle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTitle(id) == "Traversée des Écrins"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->headerModel().titleDraft() == QStringLiteral("Traversée des Écrins"); }, 10000));

    // From now on every write of the row fails, so a write would show an error.
    refuseActivityUpdates();
    for (const char* draft : {"Traversée des Écrins", " Traversée des Écrins ", " \t ", ""}) {
        m->headerModel().setTitleDraft(QString::fromUtf8(draft));
        m->headerModel().commitTitle();
        drain();
        EXPECT_TRUE(model.error().isNull()) << draft;
    }
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("")); // an erased title keeps its empty draft
}

TEST_F(RouteScreenModelTest, NotesFollowTheStoredTextAndTheCoverIsDownscaled)
{
    const Uuid id = addRoute(northTrack(20));
    auto m = open(id);
    EXPECT_FALSE(m->headerModel().notesChanged()); // no notes count as ""
    m->headerModel().setNotesDraft(QStringLiteral("Gîte à Gresse"));
    EXPECT_TRUE(m->headerModel().notesChanged());
    m->headerModel().setNotesDraft(QString());
    EXPECT_FALSE(m->headerModel().notesChanged());
    m->headerModel().setNotesDraft(QStringLiteral("Gîte à Gresse"));
    m->headerModel().saveNotes();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->headerModel().notesChanged(); }, 10000));
    EXPECT_EQ(hub.repository().fetchSummary(id)->notes, "Gîte à Gresse");

    // A 4,000 × 3,000 photo becomes a 1,400 × 1,050 JPEG.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    const QString path = QString::fromStdString((home.path() / "photo.png").string());
    ASSERT_TRUE(photo.save(path));
    test::await(m->headerModel().applyCoverFile(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchCoverImageData(id).has_value(); }, 10000));
    const auto data = *hub.repository().fetchCoverImageData(id);
    const QImage cover = QImage::fromData(data.data(), static_cast<int>(data.size()), "JPEG");
    EXPECT_EQ(cover.size(), QSize(1400, 1050));

    // A file that is not an image leaves the cover as it was.
    const auto text = home.path() / "notes.txt";
    std::ofstream(text) << "pas une image";
    test::await(m->headerModel().applyCoverFile(QString::fromStdString(text.string())));
    EXPECT_EQ(m->headerModel().coverData(), data);
    // Removing shows no cover at once.
    m->headerModel().applyCoverData(std::nullopt);
    EXPECT_FALSE(m->headerModel().coverData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.repository().fetchCoverImageData(id).has_value(); }, 10000));
}

TEST_F(RouteScreenModelTest, CalendarRemovalTakesEveryEventOfTheRouteEvenUndatedOnes)
{
    test::TimeZoneScope zone("Europe/Paris");
    const Uuid id = addRoute(northTrack(251, 0.000899322));
    auto m = open(id);
    // No dated stage: an alert, nothing written.
    test::await(m->calendarModel().toggleCalendarEvents());
    ASSERT_TRUE(m->calendarModel().calendarError());
    EXPECT_EQ(*m->calendarModel().calendarError(),
              QStringLiteral("Aucune étape datée : renseignez les dates des étapes pour les ajouter au calendrier."));
    EXPECT_FALSE(m->calendarModel().calendarSaved());
    m->calendarModel().clearCalendarError();

    m->stagesModel().setRecalcFields("10", "");
    m->stagesModel().recalculateStages();
    m->stagesModel().dateStages(UtcCalendar::date(2025, 3, 12, 14));
    test::await(m->calendarModel().toggleCalendarEvents());
    EXPECT_FALSE(m->calendarModel().calendarError());
    EXPECT_TRUE(m->calendarModel().calendarSaved());
    const std::string routeKey = "corvel:route/" + id.toString();
    EXPECT_TRUE(calendar.hasEventNow(routeKey));
    for (const auto& s : m->stagesModel().stages())
        EXPECT_TRUE(calendar.hasEventNow("corvel:stage/" + s.id.toString()));

    // All dates cleared: the removal still takes every event away.
    m->stagesModel().clearStageDates();
    test::await(m->calendarModel().toggleCalendarEvents());
    EXPECT_FALSE(m->calendarModel().calendarError());
    EXPECT_FALSE(m->calendarModel().calendarSaved());
    EXPECT_FALSE(calendar.hasEventNow(routeKey));
    for (const auto& s : m->stagesModel().stages())
        EXPECT_FALSE(calendar.hasEventNow("corvel:stage/" + s.id.toString()));
    test::await(m->calendarModel().refreshCalendarState());
    EXPECT_FALSE(m->calendarModel().calendarSaved());
}

TEST_F(RouteScreenModelTest, CalendarRemovalTakesTheEventsOfStagesRemovedSinceButNoOtherRoutes)
{
    test::TimeZoneScope zone("Europe/Paris");
    const auto addDated = [&](const Uuid& id) {
        auto m = open(id);
        m->stagesModel().setRecalcFields("10", "");
        m->stagesModel().recalculateStages();
        m->stagesModel().dateStages(UtcCalendar::date(2025, 3, 12, 14));
        test::await(m->calendarModel().toggleCalendarEvents());
        EXPECT_TRUE(m->calendarModel().calendarSaved());
        return m;
    };
    const Uuid other = addRoute(northTrack(251, 0.000899322), false, "Tour du Diois");
    auto otherScreen = addDated(other);
    const Uuid id = addRoute(northTrack(251, 0.000899322));
    auto m = addDated(id);
    ASSERT_EQ(m->stagesModel().stages().size(), 3u);
    const std::string removedKey = "corvel:stage/" + m->stagesModel().stages()[2].id.toString();
    ASSERT_TRUE(calendar.hasEventNow(removedKey));
    m->stagesModel().removeStage(2);
    settle(*m);

    test::await(m->calendarModel().toggleCalendarEvents());
    EXPECT_FALSE(m->calendarModel().calendarError());
    EXPECT_FALSE(calendar.hasEventNow(removedKey));
    for (const auto& s : m->stagesModel().stages())
        EXPECT_FALSE(calendar.hasEventNow("corvel:stage/" + s.id.toString()));
    // The other route's events stay.
    EXPECT_TRUE(calendar.hasEventNow("corvel:route/" + other.toString()));
    for (const auto& s : otherScreen->stagesModel().stages())
        EXPECT_TRUE(calendar.hasEventNow("corvel:stage/" + s.id.toString()));
}

TEST_F(RouteScreenModelTest, CommandsAskBeforeDroppingStages)
{
    const Uuid id = addRoute(northTrack(251, 0.000899322));
    auto m = open(id);
    m->stagesModel().setRecalcFields("10", "");
    m->stagesModel().recalculateStages();
    settle(*m);
    m->commandsModel().reverseRequested();
    EXPECT_TRUE(m->commandsModel().showReverseConfirm());
    m->commandsModel().confirmReverse(false);
    EXPECT_FALSE(m->commandsModel().showReverseConfirm());
    m->commandsModel().splitRequested();
    EXPECT_TRUE(m->commandsModel().showSplitConfirm());
    EXPECT_FALSE(m->commandsModel().showSplitSheet());
    m->commandsModel().confirmSplit(true);
    EXPECT_TRUE(m->commandsModel().showSplitSheet());
    m->commandsModel().closeSplitSheet();

    // Reversing after the confirmation: points reversed, stages gone, reloaded.
    const double firstLatitude = m->points().front().latitude;
    QSignalSpy loads(m.get(), &RouteDetailModel::loaded);
    m->commandsModel().reverseRequested();
    m->commandsModel().confirmReverse(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() > 0 && m->points().back().latitude == firstLatitude; }, 10000));
    EXPECT_TRUE(stored(id).empty());
    ASSERT_EQ(m->stagesModel().stages().size(), 1u);
    EXPECT_EQ(m->stagesModel().stages()[0].name, "Étape 1");
}

TEST_F(RouteScreenModelTest, LayerChoicesArePerRouteWithAGlobalDefault)
{
    const Uuid a = addRoute(northTrack(5), false, "A");
    const Uuid b = addRoute(northTrack(5), false, "B");
    hub.defaults().set(PreferenceKeys::mapLayerParcoursRoute(b), "ign_slopes");
    auto ma = open(a);
    EXPECT_EQ(ma->layoutModel().selectedLayerRaw(), "ign_scan25");
    ma->layoutModel().setSelectedLayerRaw("opentopomap");
    auto mb = open(b);
    EXPECT_EQ(mb->layoutModel().selectedLayerRaw(), "ign_scan25"); // its own value, shown as the first layer
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::mapLayerParcoursRoute(b)), "ign_slopes");
    const Uuid c = addRoute(northTrack(5), false, "C");
    EXPECT_EQ(open(c)->layoutModel().selectedLayerRaw(), "opentopomap");
}

} // namespace
} // namespace corvel
