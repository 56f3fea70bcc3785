// The activity screen in real windows over a real store, installed as at
// start-up: the detail column of the main window, the window of one activity,
// the title and type edits reaching the list, the fullscreen map, the GPX
// export read back.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityHeartRateSection.h"
#include "Corvel/Activity/ActivityInfoSection.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "Corvel/Activity/ActivityMapSection.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Activity/ActivityCoverView.h"
#include "Corvel/Activity/ActivityTitleHeader.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelMapKit/SlopeBand.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/Quiesce.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

// Stands in for the save dialog: whatever it is asked, it gives back at once the path it was built
// with. The GPX test sets one on the main window's model, so the export runs to its end with
// nobody there to choose a file.
class FixedPanel final : public SavePanel {
public:
    explicit FixedPanel(std::filesystem::path answer) : answer_(std::move(answer)) {}
    std::optional<std::filesystem::path> choose(const QString&, const QString&, const QStringList&) override
    {
        // The result holds a path on each call, so the empty optional that the return type allows
        // does not occur with this panel.
        return answer_;
    }

private:
    std::filesystem::path answer_;
};

// Sets up what each screen test shares: a local tile server, the session that loads from it, and
// the shell that opens windows over the base fixture's hub. The tests keep one order: add
// activities, open the main window with their count, show it, select through the navigation, then
// wait on the screen's model, because loading goes on after the selection call has returned.
class ActivityScreenTest : public test::ActivityTest {
protected:
    ActivityScreenTest()
    {
        ActivityScreenOptions options;
        // The map takes its tiles from the fixture's own server. The session goes in by address,
        // so it has to outlive the windows that use these options.
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        // Done in the constructor, before a test can open a window: the detail column and the
        // one-activity windows both show the screen registered here.
        registerActivityScreen(shell.windows(), options);
    }

    // Besides opening the window, this sets content, which shownScreen() dereferences without a
    // check. A test must therefore call it before it asks for the screen.
    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = shell.openMain(count);
        content = test::AppShell::contentOf(*window);
        return window;
    }
    // Null when the detail column holds no screen or one of another class, which is why the tests
    // assert on the result before they use it.
    ActivityDetailView* shownScreen() const { return qobject_cast<ActivityDetailView*>(content->itemScreen()); }
    /// The screen of a new hike selected in a shown main window, once its map card has loaded.
    ActivityDetailView* hikeWithLoadedMap()
    {
        const Uuid hike = addActivity({.title = "Lac Blanc", .start = 1.70e9});
        MainWindow* main = openMain(1);
        main->show();
        main->model().navigation().setListSelection({hike});
        ActivityDetailView* screen = shownScreen();
        if (screen) {
            // EXPECT and not ASSERT, because the ASSERT macros return void and cannot stand in a
            // function that returns a value. A map that never loads is thus recorded as a failure,
            // but the screen is still returned.
            EXPECT_TRUE(QTest::qWaitFor([&] { return screen->mapSection()->card()->isLoaded(); }, 10000));
        }
        return screen;
    }

    // Members are destroyed in reverse order: first the shell with its windows, then the session
    // those windows use, and last the server the session asks. Moving these lines changes that
    // order.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub};
    // Null until openMain() sets it; the fixture only borrows the view and never deletes it.
    ContentView* content = nullptr;
};

// The route badge carries the route's symbol beside its word, and the cover's
// invitation reads in the callout size (a point under the body text).
TEST_F(ActivityScreenTest, TheRouteBadgeHasItsSymbolAndTheCoverInvitationTheCalloutSize)
{
    const Uuid hike = addActivity({.title = "Lac Blanc"});
    MainWindow* main = openMain(1);
    main->show();
    main->model().navigation().setListSelection({hike});
    ActivityDetailView* screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 10000));
    // findChild matches both the class and the object name, so changing either one in the header
    // makes this null and stops the test at the next line.
    auto* symbol = screen->titleHeader()->findChild<QLabel*>(QStringLiteral("routeBadgeSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull());
    auto* add = screen->cover()->findChild<QPushButton*>(QStringLiteral("addCoverButton"));
    ASSERT_NE(add, nullptr);
    // Measured against the cover's own font and not a fixed size, so it holds whatever the
    // platform's body size: a cover at 13 points needs a button at 12.
    EXPECT_DOUBLE_EQ(add->font().pointSizeF(), screen->cover()->font().pointSizeF() - 1);
}

// In the scrolling screen the wheel over the map scrolls the page (a hint says
// how to zoom); with Ctrl held, or once the map was clicked, it zooms; and
// "Recentrer" brings the whole track back.
TEST_F(ActivityScreenTest, TheWheelOverTheMapScrollsThePageUnlessTheMapIsTakenAndRecentrerFitsTheTrack)
{
    const Uuid hike = addActivity({.title = "Lac Blanc"});
    MainWindow* main = openMain(1);
    main->show();
    main->model().navigation().setListSelection({hike});
    ActivityDetailView* screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 10000));
    ActivityMapCard* card = screen->mapSection()->card();
    // Loaded is not enough: the wheel and the click below are aimed at points inside the map, so
    // it must be visible as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isLoaded() && card->map()->isVisible(); }, 10000));
    TrackMapView* map = card->map();
    QScrollBar* page = screen->scrollArea()->verticalScrollBar();
    // The page's layout and the map's fit to the track land before the wheel turns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->maximum() > 0 && !map->isAnimating(); }, 10000));
    // Handles what is still queued, so that no late layout or resize shifts the scroll range or
    // the zoom read just below.
    ASSERT_TRUE(test::drainPostedEvents());
    // Asked again after the drain, which may have changed the range. With a maximum of 0 the page
    // could not move, and the first wheel check would fail for the wrong reason.
    ASSERT_GT(page->maximum(), 0);
    page->setValue(0);
    // The zoom that shows the whole track. The rest of the test leans on it: the plain wheel must
    // leave it alone, the Ctrl wheel must go below it, and the recentre button must come back to
    // it.
    const double fitted = map->camera().zoom();
    // Turns the wheel over the middle of the map. Qt counts 120 per notch, and the minus sign
    // turns it towards the user: 2 notches give -240. That direction scrolls the page down, so its
    // value grows, and zooms the map out, so its zoom falls.
    const auto wheel = [&](Qt::KeyboardModifiers modifiers, int notches) {
        const QPointF at(map->width() / 2.0, map->height() / 2.0);
        QWheelEvent event(at, map->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // As from the window system (sendEvent would clear the mark): Qt hands
        // only those on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(map, &event);
    };

    wheel(Qt::NoModifier, 1);
    EXPECT_GT(page->value(), 0) << "the page scrolled";
    EXPECT_DOUBLE_EQ(map->camera().zoom(), fitted);
    EXPECT_TRUE(card->wheelHint()->isVisible());

    // Back to the top, so that a value of 0 after the Ctrl turn shows that the page kept still.
    page->setValue(0);
    wheel(Qt::ControlModifier, 2);
    EXPECT_LT(map->camera().zoom(), fitted);
    EXPECT_EQ(page->value(), 0);

    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(5, map->height() - 5));
    // Read afresh after the click. The Ctrl turn already left the map below the fitted zoom, so a
    // comparison with that value would pass even if this wheel did nothing.
    const double before = map->camera().zoom();
    wheel(Qt::NoModifier, 2);
    EXPECT_LT(map->camera().zoom(), before) << "a clicked map takes the wheel";
    EXPECT_EQ(page->value(), 0);

    ASSERT_NE(card->recenterButton(), nullptr);
    EXPECT_EQ(card->recenterButton()->toolTip(), QStringLiteral("Recentrer"));
    QTest::mouseClick(card->recenterButton(), Qt::LeftButton);
    // The way back is animated, so both conditions are needed: just after the click the map may
    // not be moving yet while its zoom is still off, and during the movement it may pass close to
    // the target.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !map->isAnimating() && std::abs(map->camera().zoom() - fitted) < 0.01; },
                                5000))
        << map->camera().zoom() << " " << fitted;
}

TEST_F(ActivityScreenTest, SelectingFillsTheDetailColumnAndTheNextSelectionTakesItInPlace)
{
    const Uuid hike = addActivity({.title = "Lac Blanc", .start = 1.70e9});
    // No points but two heart rates: a session without a track that still has something to chart.
    // The second half of the test needs both sides of that.
    const Uuid yoga = addActivity({.title = "Yoga", .type = ActivityType::yoga, .start = 1.69e9, .points = 0,
                                   .heartRates = {100, 120}});
    MainWindow* main = openMain(2);
    main->show();
    main->model().navigation().setListSelection({hike});
    ActivityDetailView* screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 10000));
    EXPECT_EQ(screen->titleHeader()->titleField()->text(), QStringLiteral("Lac Blanc"));
    EXPECT_TRUE(screen->mapSection()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->mapSection()->card()->isLoaded(); }, 10000));
    EXPECT_FALSE(screen->mapSection()->card()->showsEmptyState());
    EXPECT_FALSE(screen->noTrackNotice()->isVisible());
    const auto& cards = screen->infoSection()->tiles();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards[0]->label(), QStringLiteral("Distance"));
    // The expected text comes from the same formatter as the tile's, so this checks which figure
    // the tile shows and not how a distance is written.
    EXPECT_EQ(cards[0]->value(), ActivityFormatters::formattedDistance(summaryOf(hike), summaryOf(hike).distance));

    main->model().navigation().setListSelection({yoga});
    EXPECT_EQ(shownScreen(), screen) << "the column hands its screen the next activity";
    // Not loading could also describe the hike, finished earlier. The track being gone is what
    // shows that the yoga session has taken its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading() && !screen->model().hasTrack(); }, 10000));
    EXPECT_EQ(screen->titleHeader()->titleField()->text(), QStringLiteral("Yoga"));
    EXPECT_FALSE(screen->mapSection()->isVisible());
    EXPECT_TRUE(screen->noTrackNotice()->isVisible());
    // Waited for on its own, since the section may appear only after the model has stopped
    // loading.
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->heartRateSection()->isVisible(); }, 5000));
    // Without a track there is nothing to write as GPX, so that button is off, while repair stays
    // on offer.
    EXPECT_FALSE(screen->actionsBar()->button(ActivityAction::exportGPX)->isEnabled());
    EXPECT_TRUE(screen->actionsBar()->button(ActivityAction::repair)->isEnabled());
}

TEST_F(ActivityScreenTest, TheSlopeOverlaysLegendShowsWithTheOverlayOnly)
{
    ActivityDetailView* screen = hikeWithLoadedMap();
    ASSERT_NE(screen, nullptr);
    // The helper only records a timeout, so the check is made again here, where it can stop the
    // test.
    ASSERT_TRUE(screen->mapSection()->card()->isLoaded());
    QLabel* legend = screen->mapSection()->card()->slopeOverlayLegend();
    EXPECT_FALSE(legend->isVisible());

    screen->model().mapModel().setSlopeOverlay(true, 0.6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return legend->isVisible(); }, 5000));
    const QString text = legend->text();
    EXPECT_TRUE(text.contains(QStringLiteral("Pente du terrain")));
    // The four steep classes, in order; not the gentle one the overlay leaves clear.
    qsizetype at = 0;
    for (SlopeBand band : {SlopeBand::d30_35, SlopeBand::d35_40, SlopeBand::d40_45, SlopeBand::above45}) {
        // Each search starts where the previous label was found, so a label that is missing or out
        // of order gives -1 and fails. The strict comparison also asks for some text, the heading,
        // before the first label. The labels are escaped because the legend is rich text.
        const qsizetype found = text.indexOf(label(band).toHtmlEscaped(), at);
        EXPECT_GT(found, at) << label(band).toStdString();
        // Keeps the position from falling to -1 after a miss. Qt counts a negative start from the
        // end of the string, so the classes that follow would fail too.
        at = std::max(at, found);
    }
    // The escape matters most here: a label with a < in it would never be found in its raw form,
    // and the check would pass whatever the legend held.
    EXPECT_FALSE(text.contains(label(SlopeBand::below30).toHtmlEscaped()));

    // The overlay stays switched on; only the second argument drops from 0.6 to 0, and that alone
    // must hide the legend.
    screen->model().mapModel().setSlopeOverlay(true, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !legend->isVisible(); }, 5000));
}

TEST_F(ActivityScreenTest, TheSlopeColouringsLegendListsTheCoresSlopeClasses)
{
    ActivityDetailView* screen = hikeWithLoadedMap();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->mapSection()->card()->isLoaded());
    auto* legend = screen->mapSection()->card()->findChild<QLabel*>(QStringLiteral("mapLegend"));
    ASSERT_NE(legend, nullptr);

    screen->model().mapModel().setTrackColorMode(TrackColorMode::slope);
    ASSERT_TRUE(QTest::qWaitFor([&] { return legend->isVisible(); }, 5000));
    const QString text = legend->text();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>Pente</b>")));
    // Every class of the scale the track is coloured by, in its order, each in its colour.
    const SlopeScale scale = SlopeScale::standard();
    qsizetype at = 0;
    for (SlopeCategory c : scale.categories()) {
        // Rebuilds the legend's markup to the letter, with the colour as #rrggbb, so a changed
        // quote or space in the legend's row breaks this test. The two-argument arg() fills both
        // places in one pass, so a percent sign in a label is left alone.
        const QString row = QStringLiteral("<span style='color:%1'>■</span> %2")
                                .arg(toQColor(colorComponents(c)).name(),
                                     QString::fromStdString(scale.label(c)).toHtmlEscaped());
        const qsizetype found = text.indexOf(row, at);
        EXPECT_GE(found, at) << scale.label(c);
        at = std::max(at, found);
    }
    // One break before each class and none elsewhere: five classes would mean a heading, five
    // breaks and five rows. A surplus row, which the loop cannot notice, shows up here.
    EXPECT_EQ(text.count(QStringLiteral("<br>")), static_cast<qsizetype>(scale.categories().size()));
}

TEST_F(ActivityScreenTest, ADoubleClickOpensOneWindowPerActivityAndASecondBringsItForward)
{
    const Uuid hike = addActivity({.title = "Lac Blanc"});
    MainWindow* main = openMain(1);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    auto* list = main->findChild<ActivityListView*>();
    ASSERT_NE(list, nullptr);
    auto* view = list->list();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount() == 1; }, 10000));
    // The row is selected first, as the first click of a double-click does; the list settles.
    main->model().navigation().setListSelection({hike});
    // Taken only once the row exists. The clicks below use the point worked out from it and not
    // the index, which a later change of the model could make invalid.
    const QModelIndex first = view->model()->index(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->selectionModel()->isSelected(first); }, 10000));
    ASSERT_TRUE(test::drainPostedEvents());
    const QPoint at = view->visualRect(first).center();
    // A point outside the viewport would hit no row, and the test would then wait ten seconds for
    // a window that nothing had asked for.
    ASSERT_TRUE(view->viewport()->rect().contains(at)) << at.x() << "," << at.y();
    // A double-click as the system delivers it: press, release, then the double-click.
    auto doubleClick = [&] {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick();
    ItemWindow* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The window may be there before its content, so both are tested. The variable lives
            // outside the lambda so that the failure message can tell which of the two was
            // lacking.
            window = shell.windows().itemWindow(hike);
            return window && qobject_cast<ActivityDetailView*>(window->content()) != nullptr;
        },
        10000))
        << (window ? (window->content() ? window->content()->metaObject()->className() : "no content") : "no window");
    auto* screen = qobject_cast<ActivityDetailView*>(window->content());
    EXPECT_TRUE(screen->model().environment().isStandaloneWindow);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lac Blanc"));

    doubleClick();
    // Lets whatever the second double-click has queued run, so that a second window or screen
    // would exist by the time of the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.windows().itemWindow(hike), window) << "the same window, brought forward";
    // Bringing the window forward must not put another screen into it beside the first.
    EXPECT_EQ(window->findChildren<ActivityDetailView*>().size(), 1u);

    // Its own fullscreen flag: the map fills the window and Escape's button leaves it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->mapSection()->card() != nullptr; }, 5000));
    screen->mapSection()->card()->fullscreenButton()->click();
    ASSERT_NE(screen->fullscreenMap(), nullptr);
    EXPECT_TRUE(screen->exitFullscreenButton()->isVisible());
    // The card inside the fullscreen map offers no button to go fullscreen again; the way out is
    // the screen's own exit button.
    EXPECT_EQ(screen->fullscreenMap()->card()->fullscreenButton(), nullptr);
    EXPECT_FALSE(window->model().mapFullscreen()) << "the activity window owns its flag";
    screen->exitFullscreenButton()->click();
    EXPECT_FALSE(screen->model().mapModel().fullscreenMap());
    // The accessor gives null again once the map is left, so a pointer to this button must not be
    // kept across the change.
    EXPECT_EQ(screen->exitFullscreenButton(), nullptr);
}

TEST_F(ActivityScreenTest, RenamingAndRetypingFromTheHeaderUpdateTheListRow)
{
    const Uuid hike = addActivity({.title = "Sortie"});
    MainWindow* main = openMain(1);
    main->show();
    main->model().navigation().setListSelection({hike});
    ActivityDetailView* screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    QLineEdit* field = screen->titleHeader()->titleField();
    field->setFocus();
    field->selectAll();
    // The outer spaces are there to be trimmed: the row and the store must both end up with the
    // title without them. The text replaces the old title because it was all selected first.
    QTest::keyClicks(field, QStringLiteral("  Col de la Croix  "));
    QTest::keyClick(field, Qt::Key_Return);
    auto* rows = main->findChild<ActivityListView*>()->list()->model();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return rows->index(0, 0).data(Qt::DisplayRole).toString() == QStringLiteral("Col de la Croix"); },
        10000))
        << rows->index(0, 0).data(Qt::DisplayRole).toString().toStdString();
    // The row could show the new title from memory alone; reading the repository proves that it
    // was saved.
    EXPECT_EQ(hub.repository().fetchSummary(hike)->title, "Col de la Croix");

    // The type menu: choosing a type changes the row's icon.
    // The row draws the symbol of its summary's type.
    auto* rowModel = qobject_cast<ActivityListItemModel*>(rows);
    // The cast works only while the list shows this model directly; a proxy put between them would
    // give null here.
    ASSERT_NE(rowModel, nullptr);
    // Kept as a string of its own, so that it still holds the old symbol once the type has
    // changed.
    const std::string symbolBefore(symbolName(rowModel->summaryAt(0)->activityType));
    QMenu* menu = screen->titleHeader()->typeMenu();
    // Emitted by hand, so that anything prepared when the menu opens is in place without a popup
    // on the screen.
    emit menu->aboutToShow();
    QAction* running = nullptr;
    // A std::function because the search calls itself: an entry with a submenu is descended into,
    // and the others are compared by their displayed text. The pointer stays null if no entry
    // matches.
    std::function<void(QMenu*)> find = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (a->menu())
                find(a->menu());
            else if (a->text() == QString::fromStdString(std::string(displayName(ActivityType::running))))
                running = a;
        }
    };
    find(menu);
    ASSERT_NE(running, nullptr);
    running->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchSummary(hike)->activityType == ActivityType::running; },
                                10000));
    // The store and the row change at separate moments, hence the second wait. It can only succeed
    // if running has another symbol than the type the activity was added with.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::string(symbolName(rowModel->summaryAt(0)->activityType)) != symbolBefore; }, 10000));
    EXPECT_EQ(std::string(symbolName(rowModel->summaryAt(0)->activityType)), symbolName(ActivityType::running));
    EXPECT_EQ(screen->model().activity().activityType, ActivityType::running);
}

TEST_F(ActivityScreenTest, TheGpxButtonWritesAFileTheReaderReadsBackEqual)
{
    test::TempDir out;
    const Uuid hike = addActivity({.title = "Lac Blanc"});
    MainWindow* main = openMain(1);
    main->show();
    // Must be set before the button is clicked. The path lies in a new temporary directory, so the
    // file's appearance can only come from this export.
    main->model().setSavePanel(std::make_shared<FixedPanel>(out.path() / "lac.gpx"));
    main->model().navigation().setListSelection({hike});
    ActivityDetailView* screen = shownScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 10000));
    QToolButton* gpx = screen->actionsBar()->button(ActivityAction::exportGPX);
    ASSERT_TRUE(gpx->isEnabled());
    gpx->click();
    // Written aside and renamed into place: there, it is whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out.path() / "lac.gpx"); }, 10000));
    const ParsedTrack parsed = GPXParser::parseFile(out.path() / "lac.gpx");
    const Track stored = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(hike));
    // ASSERT and not EXPECT: the loop indexes the parsed points by the stored ones' positions and
    // would run past the end of a shorter list.
    ASSERT_EQ(parsed.points.size(), stored.size());
    // Takes a sample, the points 0, 37, 74 and so on. The tolerance of 1e-7 degree is about one
    // centimetre of latitude on the ground.
    for (std::size_t i = 0; i < stored.size(); i += 37) {
        EXPECT_NEAR(parsed.points[i].latitude, stored[i].latitude, 1e-7);
        EXPECT_NEAR(parsed.points[i].longitude, stored[i].longitude, 1e-7);
        // Both altitudes are optional, so their presence is settled before they are dereferenced.
        ASSERT_TRUE(parsed.points[i].altitude && stored[i].altitude);
        EXPECT_NEAR(*parsed.points[i].altitude, *stored[i].altitude, 0.01);
    }
}

} // namespace
} // namespace corvel
