// The calendar button of the activity screen in a real main window, against
// the Evolution Data Server that scripts/with-eds.sh starts: a click adds the
// activity's event (read back through the calendar service, with the start
// place from a geocoder on 127.0.0.1), a second click removes it.
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Import/GeocodeThrottler.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/App/CalendarFixtures.h"
#include "tests/Platform/LoopbackServer.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// Fixture that gives the test a live calendar session, a loopback geocoder and an application
// shell whose activity screens use both. SetUp connects to the server first, then builds the
// geocoding chain, and opens the shell last, once the hub already holds the geocoder. The test
// clicks the real button and reads the outcome back through the same calendar service the screen
// uses. TearDown closes the windows before it deletes the calendars that appeared during the test.
class ActivityCalendarTest : public test::ActivityTest {
protected:
    void SetUp() override
    {
        // Skipping or failing here ends SetUp early, but GoogleTest still calls TearDown, so
        // TearDown has to cope with members that were never filled.
        if (!test::edsExpected())
            GTEST_SKIP() << "no Evolution Data Server started for the tests (scripts/with-eds.sh)";
        auto connected = EdsCalendarDatabase::connect();
        ASSERT_TRUE(connected) << "the Evolution Data Server of the test session does not answer";
        registry = std::make_unique<test::EdsRegistry>();
        // Taken before the service exists, so that TearDown can tell calendars created by the test
        // from those already there.
        before = registry->calendarIds();
        calendar = std::make_unique<CalendarExportService>(hub.defaults(), std::move(connected));
        // The route is registered before the server starts, and gives the same town whatever
        // coordinates are asked for.
        places.http.Get("/reverse", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"category":"place","type":"town","name":"Chamonix","address":{"town":"Chamonix","country":"France"}})",
                            "application/json");
        });
        places.start();
        GeocodeThrottler::Configuration quick;
        // A wide quota, 1000 requests in a one-second window, so that throttling does not eat into
        // the waits of the test.
        quick.maxRequests = 1000;
        quick.window = 1s;
        quick.margin = 10ms;
        throttler = std::make_unique<GeocodeThrottler>(quick);
        nominatim = std::make_unique<NominatimGeocoder>(NominatimGeocoder::Configuration{places.base(), "fr"});
        geocoder = std::make_unique<ReverseGeocoder>(*nominatim, *throttler);
        hub.setReverseGeocoder(*geocoder);
        shell.emplace(hub);
        ActivityScreenOptions options;
        // The screen gets a plain pointer; the fixture keeps ownership, so the service has to
        // outlive the windows.
        options.calendar = [this] { return calendar.get(); };
        registerActivityScreen(shell->windows(), options);
    }
    void TearDown() override
    {
        // The maps' tile requests end (aborted or answered) before the session and the server go.
        test::AppShell::closeAll();
        // Null when SetUp stopped before the registry was created; there is then nothing to
        // remove.
        if (registry)
            for (const std::string& id : registry->calendarIds())
                if (!before.contains(id))
                    registry->removeCalendar(id);
    }

    // Members are destroyed in reverse order: the shell goes first, then the geocoder before the
    // two objects it was built from, and the calendar service after them.
    std::unique_ptr<test::EdsRegistry> registry;
    std::set<std::string> before;
    std::unique_ptr<CalendarExportService> calendar;
    test::LoopbackServer places;
    std::unique_ptr<GeocodeThrottler> throttler;
    std::unique_ptr<NominatimGeocoder> nominatim;
    std::unique_ptr<ReverseGeocoder> geocoder;
    std::optional<test::AppShell> shell;
};

TEST_F(ActivityCalendarTest, TheButtonAddsThenRemovesTheActivitysEvent)
{
    const Uuid hike = addActivity({.title = "Lac Blanc"});
    MainWindow* main = shell->windows().openMainWindow();
    auto* content = main->findChild<ContentView*>();
    // The list loads asynchronously; selecting before the activity is in it would leave the test
    // depending on timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == 1; }, 10000));
    main->show();
    main->model().navigation().setListSelection({hike});
    // The cast gives null if the selection opened another kind of screen, which the next assertion
    // catches before it is used.
    auto* screen = qobject_cast<ActivityDetailView*>(content->itemScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 20000));
    QToolButton* button = screen->actionsBar()->button(ActivityAction::calendar);
    EXPECT_EQ(button->text(), QStringLiteral("Ajouter au Calendrier"));
    const std::string key = "corvel:activity/" + hike.toString();

    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model().actionsModel().calendarSaved(); }, 20000))
        << screen->model().actionsModel().exportError().toStdString();
    // Asks the calendar itself, since the model's flag alone would not prove that an event was
    // written.
    EXPECT_TRUE(test::run(calendar->hasEvent(key)));
    EXPECT_EQ(button->text(), QStringLiteral("Retirer du Calendrier"));
    EXPECT_TRUE(button->isEnabled());

    button->click();
    // Waits for the busy state to end as well as for the flag to clear, so that the checks below
    // see a finished removal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().actionsModel().calendarSaved() && !screen->model().actionsModel().isCalendarBusy(); },
                                20000))
        << screen->model().actionsModel().exportError().toStdString();
    EXPECT_FALSE(test::run(calendar->hasEvent(key)));
    EXPECT_EQ(button->text(), QStringLiteral("Ajouter au Calendrier"));
    EXPECT_TRUE(screen->model().actionsModel().exportError().isEmpty());
}

} // namespace
} // namespace corvel
