// Pictures of the activity screen over real tracks imported into a real store:
// a hike with altitudes, a ride with heart rate, a track without altitudes, an
// activity without a track, a track beyond its type, and the fullscreen map; in the main window's detail
// column and in the activity's own window, at device pixel ratio 1 and 2.
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityInfoSection.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityMapSection.h"
#include "Corvel/Activity/ActivityPoiEditor.h"
#include "Corvel/Activity/ActivityPoiSection.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "Corvel/Activity/ActivitySegmentsSection.h"
#include "Corvel/Activity/ActivitySegmentsTable.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/ElidedLineEdit.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/POICodec.h"
#include "CorvelCore/Track/SensorSeriesCodec.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;

// Puts real and made-up activities into a store, shows them in the application's windows and saves
// pictures. The tests put their activities in first, then call openMain, which fills content,
// select an activity by id and take its ActivityDetailView from content. Settling comes next,
// because pictures, scroll positions and sizes mean little while the activity or its map tiles are
// still arriving. Saved pictures are checked just for not being blank, so a wrong look shows to
// someone who opens them, while the models and widgets carry the exact expectations.
struct ActivityScreens {
    ActivityScreens()
    {
        ActivityScreenOptions options;
        // The source takes the address of the session member, and allAt points the tile servers at
        // the local server's address, so the pictures don't depend on what a public tile server
        // sends.
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        // Registering in the constructor puts it ahead of any window a test opens. The tests cast
        // the shown screen to ActivityDetailView and stop where that cast gives null.
        registerActivityScreen(shell.windows(), options);
    }
    // Imports in two steps: the importer makes a proposal from the file, then commits it under the
    // type and title the test gives. The returned id is what the tests select in the list. The
    // path is relative to CORVEL_REALDATA_DIR, which the build has to define.
    Uuid importReal(const std::string& relative, ActivityType type, const std::string& title)
    {
        const ImportProposal p = home.services.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / relative);
        return home.services.importer().commitImport(p, type, title);
    }

    // Writes an activity straight into the repository instead of importing a file. No track is set
    // on the payload, so the screen has figures and a heart rate series to show but no map. The
    // figures in stats are set by hand, not worked out from the series; changing one leaves the
    // other as it was.
    Uuid addIndoor()
    {
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Yoga du matin";
        p.activityType = ActivityType::yoga;
        p.sourceFileName = "Documents/yoga.fit";
        p.sourceFileFormat = SourceFileFormat::fit;
        p.sourceApp = "Garmin Forerunner 255";
        p.startDate = dateFromSeconds(1.7e9);
        // 2700 s is 45 minutes, the same length as stats.duration below; the two have to be
        // changed together.
        p.endDate = dateFromSeconds(1.7e9 + 2700);
        p.stats.duration = 2700;
        p.stats.avgHeartRate = 96;
        p.stats.maxHeartRate = 131;
        SensorSeries series;
        // The series starts without a heart rate column, so an empty one has to be put in place
        // before the loop can push through hr.
        series.hr = SensorSeries::Column{};
        // 540 samples 5 s apart cover the 2700 s: the last one, i = 539, falls at 2695 s, just
        // before the end date. One time and one heart rate are pushed per pass, which keeps the
        // two columns the same length.
        for (int i = 0; i < 540; ++i) {
            series.t.push_back(1.7e9 + 5.0 * i);
            // A slow wave with a small ripple: the sine moves the rate by up to 25 around 90 and i
            // % 7 adds 0 to 6, so the values stay between 65 and 121. One wave takes about 251
            // samples, or 21 minutes.
            series.hr->push_back(90 + 25 * std::sin(i / 40.0) + (i % 7));
        }
        p.sensorData = *SensorSeriesCodec::encode(series);
        home.services.repository().createActivity(p);
        return p.id;
    }

    // Opens the main window and waits up to 20 s until the list holds exactly count activities.
    // Pass the number put in beforehand: a smaller or larger one runs into the timeout. The wait
    // is an EXPECT because a fatal ASSERT can't be used in a function that returns a value.
    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = shell.windows().openMainWindow();
        // Set before the wait, whose condition reads the list through it.
        content = window->findChild<ContentView*>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == count; }, 20000));
        return window;
    }

    // Waits for the activity's load, then for the maps of whichever window holds the screen, so it
    // serves the main window and an item window alike. The screen must already be in its window. A
    // timeout is recorded as a failure, but the test goes on.
    static void settle(ActivityDetailView& screen)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.model().isLoading(); }, 20000));
        // Tiles from the loopback server and the profile's own load.
        EXPECT_TRUE(settleMaps(*screen.window()));
    }

    // The order of these members matters. They are built from top to bottom, so home exists before
    // shell takes its services, and destroyed from bottom to top, so shell goes while the session,
    // the tile server and the home it works with are still there.
    ShellHome home;
    TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    AppShell shell{home.services};
    // Null until openMain has run. It points at a child of the main window, which this struct
    // doesn't own.
    ContentView* content = nullptr;
};

TEST(ActivityScreens, TheScreenInTheDetailColumnAndInItsOwnWindow)
{
    ActivityScreens s;
    const Uuid hike = s.importReal("gpxpy/korita-zbevnica.gpx", ActivityType::hiking, "Korita – Zbevnica");
    const Uuid ride = s.importReal("sports-lib/3939576645.gpx", ActivityType::cyclingRoad, "Sortie vélo");
    const Uuid flat = s.importReal("gpxpy/cerknicko-jezero-without-elevations.gpx", ActivityType::walking,
                                   "Cerkniško jezero");
    const Uuid indoor = s.addIndoor();
    // Three imports and the indoor activity make the 4 the list has to reach.
    MainWindow* main = s.openMain(4);
    struct Case {
        Uuid id;
        const char* state;
    };
    // One window serves the four cases in turn. The screen is fetched again after each selection
    // instead of being kept from the pass before.
    for (const Case& c : {Case{hike, "hike"}, Case{ride, "ride-hr"}, Case{flat, "no-altitude"}, Case{indoor, "no-track"}}) {
        SCOPED_TRACE(c.state);
        main->model().navigation().setListSelection({c.id});
        main->resize(1280, 800);
        main->show();
        auto* screen = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
        ASSERT_NE(screen, nullptr);
        ActivityScreens::settle(*screen);
        for (const qreal ratio : {1.0, 2.0}) {
            // The ratio goes into the name, so the pictures don't overwrite each other: the hike
            // gives main-hike and main-hike-dpr2.
            const QString state = QString::fromLatin1(c.state) + (ratio > 1 ? QStringLiteral("-dpr2") : QString());
            EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), QStringLiteral("main-") + state,
                                            QSize(1280, 800), ratio)));
        }
        // Further down: the map and the profile, or the heart rate.
        QWidget* below = screen->model().hasTrack() ? static_cast<QWidget*>(screen->mapSection())
                                                    : screen->noTrackNotice();
        // Scrolls until the widget's top is 10 px below the top of the visible part. A value past
        // the end is clamped by the scroll bar, so a widget near the bottom may sit lower than
        // that.
        screen->scrollArea()->verticalScrollBar()->setValue(below->y() - 10);
        ASSERT_TRUE(settleMaps(*main));
        EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"),
                                        QStringLiteral("main-") + QString::fromLatin1(c.state) + QStringLiteral("-below"))));
        // Back to the top, so the next case doesn't start from this one's scroll position.
        screen->scrollArea()->verticalScrollBar()->setValue(0);
        // Narrower and wider, the information cards take other columns and rows at once, never squeezed.
        for (const int width : {1000, 1440, 1280}) {
            // 1280 comes last in the list, which gives the window back the width the pictures use.
            main->resize(width, 800);
            // Lets the pending layout work run, so the heights read below belong to the new width.
            QApplication::processEvents();
            const auto& cards = screen->findChild<ActivityInfoSection*>()->tiles();
            // Without this, a section with no cards would pass, as the loop below would check
            // nothing.
            ASSERT_FALSE(cards.empty());
            // A card whose caption wraps needs the height of its own width.
            for (const MetricCard* card : cards)
                EXPECT_GE(card->height(), card->hasHeightForWidth() ? card->heightForWidth(card->width())
                                                                    : card->sizeHint().height())
                    << width;
        }
    }

    // The same hike in its own window, then with its map filling the window.
    ItemWindow* window = s.shell.windows().openItemWindow(hike);
    // The window can be there before its content is the activity screen, so the cast is retried
    // until it succeeds. The ASSERT keeps the next lines from using a null screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ActivityDetailView*>(window->content()) != nullptr; }, 20000));
    auto* screen = qobject_cast<ActivityDetailView*>(window->content());
    window->resize(1100, 800);
    window->show();
    ActivityScreens::settle(*screen);
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(*window, QStringLiteral("activity"),
                                        ratio > 1 ? QStringLiteral("window-hike-dpr2") : QStringLiteral("window-hike"),
                                        QSize(1100, 800), ratio)));
    // The same window and screen are kept and just the map model's flag changes. The map takes
    // another size, hence the second settle before the pictures.
    screen->model().mapModel().setFullscreenMap(true);
    ActivityScreens::settle(*screen);
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(*window, QStringLiteral("activity"),
                                        ratio > 1 ? QStringLiteral("fullscreen-dpr2") : QStringLiteral("fullscreen"),
                                        QSize(1100, 800), ratio)));
}

// A reversed copy's long title, at 1366×768, 1920×1080 and 1920×1080 at scale
// 2: its field shows its beginning, not its end, and the whole of it up to
// the length a title may be typed; its copy's mark stays in view.
TEST(ActivityScreens, ALongTitleShowsItsBeginningAtEverySize)
{
    ActivityScreens s;
    const Uuid run = s.importReal("gpxpy/korita-zbevnica.gpx", ActivityType::running,
                                  "Course du samedi matin à Bercy avec le club, boucle des quais (sens inversé)");
    MainWindow* main = s.openMain(1);
    main->model().navigation().setListSelection({run});
    struct Size {
        const char* state;
        QSize size;
        qreal ratio;
    };
    // The same logical size is used twice for 1920 × 1080, at ratio 1 and 2, so those two passes
    // differ in the pixels of the picture and not in the space the layout has.
    for (const Size& size : {Size{"long-title-1366", {1366, 768}, 1.0}, Size{"long-title-1920", {1920, 1080}, 1.0},
                             Size{"long-title-1920-dpr2", {1920, 1080}, 2.0}}) {
        SCOPED_TRACE(size.state);
        main->resize(size.size);
        main->show();
        auto* screen = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
        ASSERT_NE(screen, nullptr);
        ActivityScreens::settle(*screen);
        auto* title = screen->findChild<QLineEdit*>(QStringLiteral("titleField"));
        ASSERT_NE(title, nullptr);
        // A line edit scrolls to keep its cursor visible, so with a text wider than the field, a
        // cursor at the end would show the end of the title.
        EXPECT_EQ(title->cursorPosition(), 0);
        // The whole title, which the field's limit (in whole characters) holds.
        EXPECT_EQ(title->text(), QStringLiteral("Course du samedi matin à Bercy avec le club, boucle des quais"
                                                " (sens inversé)"));
        // Not being edited, a title wider than its field is cut with "…".
        auto* elided = dynamic_cast<ElidedLineEdit*>(title);
        // shownText() belongs to ElidedLineEdit, not to QLineEdit. text() holds the full title
        // whatever is drawn, so the cut can't be tested through it.
        ASSERT_NE(elided, nullptr);
        // The copy's mark stays whole after the title it cuts.
        const QString mark = QStringLiteral(" (sens inversé)");
        const QString shown = elided->shownText();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…") + mark)) << shown.toStdString();
        // Takes off the mark's 15 characters and one more for "…"; what is left has to be the
        // start of the real title. "Course du sam… (sens inversé)" would leave "Course du sam".
        EXPECT_TRUE(title->text().startsWith(shown.chopped(mark.size() + 1)));
        EXPECT_LE(title->fontMetrics().horizontalAdvance(elided->shownText()), title->width());
        // Every figure whole, and what an average is of under it.
        bool timed = false;
        for (const MetricCard* card : screen->findChild<ActivityInfoSection*>()->tiles()) {
            // A card that cuts its figure fails here, and the value is printed to tell which one
            // it was.
            EXPECT_TRUE(card->showsWholeValue()) << card->value().toStdString();
            EXPECT_GE(card->height(), card->heightForWidth(card->width())) << card->value().toStdString();
            // Cards are found by their French label, so a changed wording makes this branch match
            // nothing. The timed flag turns that into a failure after the loop instead of a silent
            // pass.
            if (card->label() == QStringLiteral("Vitesse moy.") && !card->detail().isEmpty()) {
                timed = true;
                EXPECT_TRUE(card->detail().endsWith(QStringLiteral("chronométrés"))) << card->detail().toStdString();
                // The words on what the average is of belong in the detail line; the value has to
                // stay free of them.
                EXPECT_FALSE(card->value().contains(QStringLiteral("sur")));
            }
        }
        EXPECT_TRUE(timed) << "the run's average is of its timed stretches";
        if (size.ratio == 1.0) {
            // From the list on, each Tab stop up to the title shows that it has the focus.
            main->activateWindow();
            // Qt reports no focus widget while none of the application's windows is active, and
            // the key clicks below are sent to that widget.
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
            auto* rows = main->findChild<QAbstractItemView*>(QStringLiteral("activityRows"));
            ASSERT_NE(rows, nullptr);
            // Widgets and styles may draw focus differently by its reason, so the walk starts with
            // the Tab reason, like the stops that follow.
            rows->setFocus(Qt::TabFocusReason);
            QImage before = main->grab().toImage();
            // At most 29 key presses, which ends the walk even if Tab goes round without reaching
            // the title. The check after the loop tells the two endings apart.
            for (int stop = 1; stop < 30 && QApplication::focusWidget() != title; ++stop) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* focused = QApplication::focusWidget();
                ASSERT_NE(focused, nullptr);
                const QImage after = main->grab().toImage();
                // The focused widget's rectangle in window coordinates, grown by 3 px on each side
                // to take in a ring drawn just outside it. Cutting it to the image keeps pixel()
                // from being called out of range for widgets at the window's edge.
                const QRect box = QRect(focused->mapTo(main, QPoint(0, 0)), focused->size()).adjusted(-3, -3, 3, 3)
                                      .intersected(after.rect());
                int changed = 0;
                // QRect's bottom() and right() are the last row and column inside the rectangle,
                // so both loops run up to and including them.
                for (int y = box.top(); y <= box.bottom(); ++y)
                    for (int x = box.left(); x <= box.right(); ++x)
                        changed += after.pixel(x, y) != before.pixel(x, y);
                // Counts the pixels that differ from the picture taken at the previous stop. More
                // than 20 must differ, so a few stray pixels don't pass for a focus mark.
                EXPECT_GT(changed, 20) << "no focus shown on stop " << stop << ", "
                                       << focused->metaObject()->className() << " " << focused->objectName().toStdString();
                if (stop <= 2)
                    after.save(QString::fromStdString((std::filesystem::path(CORVEL_SCREENS_DIR) /
                                                       ("activity-" + std::string(size.state) + "-tab-" + std::to_string(stop) + ".png")).string()));
                // Each stop is compared with the one before it, not with the first picture, so
                // earlier changes don't count for a later stop.
                before = after;
            }
            EXPECT_EQ(QApplication::focusWidget(), title);
            // Takes the focus out of the title, which is cut with "…" just while it isn't being
            // edited; the picture below and the next size rely on that.
            rows->setFocus(Qt::OtherFocusReason);
        }
        EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), QString::fromLatin1(size.state), size.size,
                                        size.ratio)));
    }
}

TEST(ActivityScreens, TheSegmentsOfARealRideByKilometreAndByPhase)
{
    ActivityScreens s;
    const Uuid ride = s.importReal("sports-lib/3939576645.gpx", ActivityType::cyclingRoad, "Sortie vélo");
    MainWindow* main = s.openMain(1);
    main->model().navigation().setListSelection({ride});
    main->resize(1280, 800);
    main->show();
    auto* screen = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
    ASSERT_NE(screen, nullptr);
    ActivityScreens::settle(*screen);
    ActivitySegmentsModel& segments = screen->model().segments();
    // The segments have a loaded state of their own, apart from the one settle waits for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return segments.isLoaded(); }, 20000));
    ActivitySegmentsSection* section = screen->segmentsSection();
    // Settles before reading the section's y, which can move while the content above it is still
    // taking shape, then again for what the scroll brought into view. An ASSERT that fails in here
    // leaves this lambda, not the test.
    const auto showSection = [&] {
        ASSERT_TRUE(settleMaps(*main));
        screen->scrollArea()->verticalScrollBar()->setValue(section->y() - 10);
        ASSERT_TRUE(settleMaps(*main));
    };
    showSection();
    EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), QStringLiteral("segments-empty"))));

    // The cut is chosen by its place in the menu, so a reordered menu changes what the picture
    // named segments-km shows. waitOrThrow holds the test until the cut is done.
    corvel::waitOrThrow(segments.cut(ActivitySegmentsModel::cutMenu()[0]));
    showSection();
    EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), QStringLiteral("segments-km"))));

    corvel::waitOrThrow(segments.cut(ActivitySegmentsModel::cutMenu()[11]));
    // Guards the index 1 below. With at least three segments, the highlighted one also has a
    // neighbour on either side.
    ASSERT_GT(segments.segments().size(), 2u);
    segments.toggleRow(segments.segments()[1].id);
    // The table's content has changed since the last scroll, so the position is worked out afresh.
    showSection();
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"),
                                        ratio > 1 ? QStringLiteral("segments-phase-dpr2")
                                                  : QStringLiteral("segments-phase"),
                                        QSize(1280, 800), ratio)));
    // The highlighted segment on the map and the profile.
    screen->scrollArea()->verticalScrollBar()->setValue(screen->mapSection()->y() - 10);
    // The toggled segment stays selected during the scroll; the picture shows it on the map and
    // profile.
    ASSERT_TRUE(settleMaps(*main));
    EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), QStringLiteral("segments-highlight"))));
}

TEST(ActivityScreens, ThePointsOfInterestAndTheirEditor)
{
    ActivityScreens s;
    const Uuid hike = s.importReal("gpxpy/korita-zbevnica.gpx", ActivityType::hiking, "Korita – Zbevnica");
    const std::vector<TrackPOI> pois = {TrackPOI{Uuid::random(), "Korita", TrackPOI::Kind::city, 0},
                                        TrackPOI{Uuid::random(), "Sedlo Zbevnica", TrackPOI::Kind::pass, 4200},
                                        TrackPOI{Uuid::random(), "Zbevnica", TrackPOI::Kind::summit, 5600}};
    // Stored before the window opens, so the screen's first load already finds the points and no
    // refresh is needed.
    s.home.services.repository().updatePOIData(hike, POICodec::encode(pois));
    MainWindow* main = s.openMain(1);
    main->model().navigation().setListSelection({hike});
    main->resize(1280, 800);
    main->show();
    auto* screen = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
    ASSERT_NE(screen, nullptr);
    ActivityScreens::settle(*screen);
    ActivityPoiSection* section = screen->poiSection();
    // Leaves 300 px above the section in view, against 10 px in the other tests.
    screen->scrollArea()->verticalScrollBar()->setValue(section->y() - 300);
    ASSERT_TRUE(settleMaps(*main));
    EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), QStringLiteral("pois"))));

    ActivityPoiEditor* editor = section->openEditor(1);
    ASSERT_NE(editor, nullptr);
    // The editor loads through its own model and has its own maps, so settling the screen doesn't
    // cover it; both waits are repeated for the second editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->model().isLoaded(); }, 20000));
    ASSERT_TRUE(settleMaps(*editor));
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(*editor, QStringLiteral("activity"),
                                        ratio > 1 ? QStringLiteral("poi-editor-dpr2") : QStringLiteral("poi-editor"),
                                        QSize(560, editor->sizeHint().height()), ratio)));
    // The first editor is dismissed before the next one is opened, and its pointer is replaced
    // right away.
    editor->onCancel();
    // No index this time: the editor opens without an existing point, for the picture named
    // poi-editor-new.
    editor = section->openEditor(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->model().isLoaded(); }, 20000));
    ASSERT_TRUE(settleMaps(*editor));
    EXPECT_FALSE(isBlank(saveScreen(*editor, QStringLiteral("activity"), QStringLiteral("poi-editor-new"),
                                    QSize(560, editor->sizeHint().height()))));
    editor->onCancel();
}

} // namespace
} // namespace corvel::test

namespace corvel::test {
namespace {

// A GPX of a steady 40 km/h, 4 min long: a car ride filed as a hike.
std::filesystem::path writeFastHike(const std::filesystem::path& folder)
{
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                      "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Montée au col</name><trkseg>\n";
    // 246 points one second apart, from 0 to 245 s. The steady step leaves no pause, so the test
    // can expect the full 245 s as moving time.
    for (int k = 0; k <= 245; ++k) {
        // 40 km/h is 11.11 m a second, and a degree of latitude is taken as 111195 m. The
        // longitude stays fixed, so latitude alone makes the distance: the last point, k = 245, is
        // about 2722 m north, at 45.02448.
        const double latitude = 45.0 + (40 / 3.6) * k / 111195.0;
        const int minute = k / 60;
        const int second = k % 60;
        // Numbers written without the locale, which may take a comma.
        char time[32];
        // k = 125 gives minute 2 and second 5, written 10:02:05. The text is 20 characters long,
        // which fits the buffer with its closing null.
        std::snprintf(time, sizeof time, "2024-06-01T10:%02d:%02dZ", minute, second);
        // k / 4 is a whole-number division: the altitude rises 1 m every four points, from 900 to
        // 961 m. Seven decimals keep the position to about a centimetre, small beside the 11 m
        // steps.
        gpx += "<trkpt lat=\"" + Numbers::formatFixed(latitude, 7) + "\" lon=\"6.0\"><ele>" + std::to_string(900 + k / 4)
            + "</ele><time>" + time + "</time></trkpt>\n";
    }
    gpx += "</trkseg></trk></gpx>\n";
    const std::filesystem::path path = folder / "montee.gpx";
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before the path is returned for import.
    std::ofstream(path) << gpx;
    return path;
}

} // namespace

// A track beyond its type as a whole shows the motion it made, says why and
// proposes the type its speeds fit; the proposal taken, the notice goes.
TEST(ActivityScreens, ATrackBeyondItsTypeSaysSoAndProposesTheTypeItFits)
{
    ActivityScreens s;
    const std::filesystem::path file = writeFastHike(s.home.dir.path());
    const ImportProposal p = s.home.services.importer().proposeImport(file);
    // Committed as a hike on purpose: 40 km/h on foot is what has to bring up the notice.
    const Uuid id = s.home.services.importer().commitImport(p, ActivityType::hiking, "Montée au col");
    MainWindow* main = s.openMain(1);
    main->model().navigation().setListSelection({id});
    main->resize(1280, 800);
    main->show();
    auto* screen = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
    ASSERT_NE(screen, nullptr);
    ActivityScreens::settle(*screen);
    auto* notice = screen->findChild<QWidget*>(QStringLiteral("typeNotice"));
    ASSERT_NE(notice, nullptr);
    // Finding the widget proves little, since findChild returns hidden ones too; its visibility is
    // what tells that the notice applies.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 20000));
    auto* text = screen->findChild<QLabel*>(QStringLiteral("typeNoticeText"));
    ASSERT_NE(text, nullptr);
    // The text has to name both types: the one the activity was filed under and, on the next line,
    // the one proposed.
    EXPECT_TRUE(text->text().contains(QStringLiteral("« Randonnée »"))) << text->text().toStdString();
    EXPECT_TRUE(text->text().contains(QStringLiteral("« Vélo route »"))) << text->text().toStdString();
    const ActivitySummary& shown = screen->model().activity();
    // Nearly the whole 245 s has to count as moving. A rule that threw out speeds too high for a
    // hike would leave much less.
    EXPECT_NEAR(shown.movingDuration, 245, 1);
    // The average is in metres a second; times 3.6, 11.11 becomes the 40 km/h the file was written
    // with.
    EXPECT_NEAR(shown.avgSpeed * 3.6, 40, 0.5);
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"),
                                        ratio > 1 ? QStringLiteral("beyond-type-dpr2") : QStringLiteral("beyond-type"),
                                        QSize(1280, 800), ratio)));
    auto* change = screen->findChild<QPushButton*>(QStringLiteral("typeNoticeChange"));
    ASSERT_NE(change, nullptr);
    QTest::mouseClick(change, Qt::LeftButton);
    // The click doesn't have to change the type at once, so the model is polled until it holds the
    // proposed one. The notice is waited for separately, as it may go a little later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model().activity().activityType == ActivityType::cyclingRoad; },
                                20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notice->isVisible(); }, 20000));
}

} // namespace corvel::test
