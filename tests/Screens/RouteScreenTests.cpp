// The route screen in a real main window over a real store, with a real GPX
// route: cut into stages through the recalculation alert, dated, put into the
// calendar of the test session's Evolution Data Server and taken out again;
// reversed, split and duplicated through the window's commands; a stage
// renamed and the route locked through their alerts. Each step is read back
// from the store (and from the calendar).
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteAlerts.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteCalendarModel.h"
#include "Corvel/Route/RouteCommandsModel.h"
#include "Corvel/Route/RouteProfileModel.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/RouteSplitSheet.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/CalendarFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "tests/support/TimeZoneScope.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

const std::filesystem::path realRoute =
    std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";

class RouteScreenTest : public ::testing::Test {
protected:
    // The route map's tiles come from a loopback server.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::AppShell shell{hub};
    std::unique_ptr<test::EdsRegistry> registry;
    std::set<std::string> calendarsBefore;
    std::unique_ptr<CalendarExportService> calendar;
    MainWindow* main = nullptr;
    Uuid route;

    /// `eds`: the test session's calendar server, else a calendar file.
    void open(bool eds)
    {
        if (eds) {
            if (!test::edsExpected())
                GTEST_SKIP() << "no Evolution Data Server started for the tests (scripts/with-eds.sh)";
            auto connected = EdsCalendarDatabase::connect();
            ASSERT_TRUE(connected);
            registry = std::make_unique<test::EdsRegistry>();
            calendarsBefore = registry->calendarIds();
            calendar = std::make_unique<CalendarExportService>(hub.defaults(), std::move(connected));
        } else {
            calendar = std::make_unique<CalendarExportService>(
                hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics"));
        }
        registerRouteScreen(shell.windows(), [this]() -> CalendarExportService& { return *calendar; },
                            RouteMapOptions{nullptr, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())}});
        const auto proposal = hub.importer().proposeImport(realRoute);
        route = hub.importer().commitImport(proposal, ActivityType::cyclingRoad, "Col du Sabot", true);
        main = shell.windows().openMainWindow();
        main->resize(1280, 800);
        main->show();
        auto* content = main->findChild<ContentView*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
        main->model().navigation().setListSelection({route});
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen() && !screen()->model().isLoading(); }, 10000));
    }

    void TearDown() override
    {
        QApplication::closeAllWindows();
        EXPECT_TRUE(test::quiesce());
        EXPECT_TRUE(test::drainPostedEvents());
        calendar.reset();
        if (registry)
            for (const auto& id : registry->calendarIds())
                if (!calendarsBefore.contains(id))
                    registry->removeCalendar(id);
    }

    RouteDetailView* screen() const
    {
        auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        return detail ? qobject_cast<RouteDetailView*>(detail->currentWidget()) : nullptr;
    }
    RouteDetailModel& model() const { return screen()->model(); }
    std::vector<Stage> stored() { return hub.repository().fetchStages(route); }
    /// The stored stages with the index ranges their stop waypoints give.
    std::vector<Stage> storedRanges()
    {
        return hub.repository().loadStages(route, TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(route)));
    }
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().stageWriter().isIdle(); }, 10000));
        ASSERT_TRUE(test::quiesce()); // what the write's end set going lands too
    }

    /// The dialog the screen shows now.
    QDialog* dialog() const { return screen()->alerts().current(); }
    static void press(QDialog* dialog, const QString& button)
    {
        auto* b = dialog->findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QDialog* dialog, const QString& field, const QString& text)
    {
        auto* edit = dialog->findChild<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->selectAll();
        // QTest types ASCII keys only; other characters go in as typed text.
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::KeyAction::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    void cutEvery(const QString& km)
    {
        screen()->alerts().openRecalcDialog();
        ASSERT_NE(dialog(), nullptr);
        type(dialog(), QStringLiteral("Distance max (km)"), km);
        press(dialog(), QStringLiteral("Recalculer"));
        settle();
    }
};

TEST_F(RouteScreenTest, CutDateAndPutARealRouteIntoTheCalendarAndTakeItOut)
{
    test::TimeZoneScope zone("Europe/Paris");
    open(true);
    if (IsSkipped() || HasFatalFailure())
        return;
    const double totalKm = model().profileModel().totalKm();
    ASSERT_GT(totalKm, 4);
    // Cut by a limit of a third of the route, typed with a decimal comma.
    cutEvery(QString::fromStdString(Numbers::frenchDecimal(totalKm / 3 + 0.05, 1)));
    auto rows = stored();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "Étape 1");
    EXPECT_EQ(storedRanges()[2].endIndex, static_cast<std::int64_t>(model().points().size() - 1));
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::parcoursRecalcKm),
              Numbers::frenchDecimal(totalKm / 3 + 0.05, 1));

    // Dated from Wednesday 12 March 2025.
    model().stagesModel().dateStages(UtcCalendar::date(2025, 3, 12, 14));
    settle();
    rows = stored();
    EXPECT_EQ(rows[2].plannedDate, ZonedCalendar::current().startOfDay(2025, 3, 14));

    // Added: one event per stage and one for the whole route, read back from EDS.
    QTest::mouseClick(screen()->calendarButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().calendarModel().calendarSaved(); }, 20000));
    EXPECT_FALSE(model().calendarModel().calendarError());
    const std::string routeKey = "corvel:route/" + route.toString();
    EXPECT_TRUE(calendar->hasEventNow(routeKey));
    for (const auto& s : rows)
        EXPECT_TRUE(calendar->hasEventNow("corvel:stage/" + s.id.toString()));
    auto reader = EdsCalendarDatabase::connect();
    ASSERT_TRUE(reader);
    const auto dedicated = reader->calendarWithIdentifier(*hub.defaults().value(PreferenceKeys::calendarDedicatedCalendarId));
    ASSERT_TRUE(dedicated);
    const Date from = UtcCalendar::date(2025, 3, 1);
    const Date to = UtcCalendar::date(2025, 4, 1);
    EXPECT_EQ(reader->events(*dedicated, from, to).size(), 4u);

    // The dates cleared, then removed: no event of the route is left.
    model().stagesModel().clearStageDates();
    settle();
    QTest::mouseClick(screen()->calendarButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().calendarModel().calendarSaved() && !model().calendarModel().isCalendarBusy(); }, 20000));
    EXPECT_FALSE(model().calendarModel().calendarError());
    EXPECT_FALSE(calendar->hasEventNow(routeKey));
    EXPECT_TRUE(reader->events(*dedicated, from, to).empty());

    // Pressed again with no date: the "Calendrier" alert.
    QTest::mouseClick(screen()->calendarButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().calendarModel().calendarError().has_value(); }, 20000));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Calendrier"));
    press(dialog(), QStringLiteral("OK"));
    EXPECT_FALSE(model().calendarModel().calendarError());
}

TEST_F(RouteScreenTest, ReverseSplitDuplicateRenameAndLockThroughTheWindowAndItsAlerts)
{
    open(false);
    if (HasFatalFailure())
        return;
    const Track before = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(route));
    cutEvery(QStringLiteral("2"));
    const auto stages = stored();
    ASSERT_GE(stages.size(), 2u);

    // Rename the second stage through its alert; spaces around are dropped.
    model().stagesModel().beginRename(stages[1].id);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Renommer l'étape"));
    type(dialog(), QStringLiteral("Nom"), QStringLiteral("  Montée du Sabot "));
    press(dialog(), QStringLiteral("Renommer"));
    settle();
    EXPECT_EQ(stored()[1].name, "Montée du Sabot");

    // Lock alert of a locked route: make it editable, read back from the store.
    model().commandsModel().setShowEditableRouteDialog(true);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Rendre le tracé modifiable ?"));
    auto* confirm = dialog()->findChild<QAbstractButton*>(QStringLiteral("lockConfirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Rendre modifiable"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().tool() == ParcoursTool::route; }, 10000));
    EXPECT_TRUE(hub.repository().fetchSummary(route)->isEditableRoute);
    // And locked again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().route().isEditableRoute; }, 10000));
    model().commandsModel().setShowEditableRouteDialog(true);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Verrouiller le tracé ?"));
    QTest::mouseClick(dialog()->findChild<QAbstractButton*>(QStringLiteral("lockConfirm")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub.repository().fetchSummary(route)->isEditableRoute; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().tool() == ParcoursTool::select; }, 10000));

    // Duplicate: a second route titled " (copie)", the screen stays on this one.
    main->model().requestDuplicate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchSummaries().size() == 2; }, 10000));
    bool copied = false;
    for (const auto& s : hub.repository().fetchSummaries())
        copied = copied || s.title == "Col du Sabot (copie)";
    EXPECT_TRUE(copied);
    EXPECT_EQ(model().routeId(), route);

    // Reverse asks first, naming the stages; then the points are reversed and the stages gone.
    main->model().requestReverse();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Inverser le sens du parcours"));
    press(dialog(), QStringLiteral("Inverser"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().empty(); }, 10000));
    const Track reversed = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(route));
    ASSERT_EQ(reversed.size(), before.size());
    EXPECT_EQ(reversed.front().latitude, before.back().latitude);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().points().front().latitude == before.back().latitude; }, 10000));

    // Split: the in-memory stage makes it ask first, then the sheet splits in two.
    main->model().requestSplit();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Scinder le parcours"));
    press(dialog(), QStringLiteral("Continuer"));
    auto* sheet = qobject_cast<RouteSplitSheet*>(dialog());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->splitButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchSummaries().size() == 4; }, 10000));
    std::size_t points = 0;
    for (const auto& s : hub.repository().fetchSummaries())
        if (s.title != "Col du Sabot (copie)" && s.id != route)
            points += TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(s.id)).size();
    EXPECT_GE(points, before.size());
}

} // namespace
} // namespace corvel
