// Every main screen whole on a laptop's and a desktop's screen, at scale 1
// and 2 (1366×768, 1920×1080, 683×384 and 960×540 logical pixels), in a light
// and a dark palette: the activity screen of a 150-character title and file
// name, the library with its sidebar open, its statistics and overview map,
// the import sheet, the export sheets and the route screen. The pictures are <build>/screens/<area>-whole-<screen>-<palette>…png;
// the checks say that no column lies under another and that nothing of a
// screen runs past its window's edge.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/ActivityInfoSection.h"
#include "Corvel/Activity/ActivityNotesSection.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/App/ContentColumns.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Route/RouteDetailView.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Library/ImportSheetView.h"
#include "Corvel/Library/SidebarView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/WrappingLabel.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/AppFixture.h"
#include "tests/App/MapFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;

// Lays the main window and its sheets out at four screen sizes in a light and a dark palette,
// saves a picture of each and checks that nothing is hidden or cut. WholeScreens holds the store,
// the tiles and the shell: a test imports its activities, sets the palette, then calls openMain
// with the number of activities it expects. The checks rest on rectangles in window coordinates,
// with outside() listing controls beyond a given area and expectColumnsApart() comparing the
// columns. The palette belongs to the whole application, so WholeScreens puts the first one back
// at its end.
struct Screen {
    const char* name;
    QSize size; ///< logical pixels
    qreal ratio;
};
// The sizes are logical, so the last two entries fill the same physical pixels as the first two:
// 683×384 at ratio 2 is 1366×768. They leave a layout half the room, which makes them the hardest
// cases.
const Screen screens[] = {{"1366", {1366, 768}, 1.0},
                          {"1920", {1920, 1080}, 1.0},
                          {"1366-x2", {683, 384}, 2.0},
                          {"1920-x2", {960, 540}, 2.0}};

/// A desktop's dark theme: its main roles alone.
QPalette darkPalette()
{
    const QColor fg(239, 240, 241), window(49, 54, 59), base(35, 38, 41);
    // The arguments are, in order, window text, button, light, dark, mid, text, bright text, base
    // and window. The bevel shades are derived from the window colour, so they stay in step with
    // it.
    return QPalette(fg, window, window.lighter(150), window.darker(200), window.darker(150), fg, Qt::white, base,
                    window);
}

/// `w`'s rectangle in its window's coordinates.
QRect inWindow(const QWidget& w) { return QRect(w.mapTo(w.window(), QPoint(0, 0)), w.size()); }

/// Every shown control of `root` that lies, even in part, outside `room`
/// (in `root`'s window's coordinates), but those inside a scrolled area's
/// content, which its scroll bars bring into view.
QStringList outside(const QWidget& root, const QRect& room)
{
    QStringList out;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show along with its window, so a widget hidden
        // by a parent is left out even though it was not hidden itself. A widget without area
        // cannot stick out either.
        if (!w->isVisibleTo(root.window()) || w->width() == 0 || w->height() == 0)
            continue;
        // Plain containers are not looked at; buttons, line edits, combo boxes and labels are what
        // a user would miss. Subclasses such as QToolButton count through the cast.
        if (!qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QLineEdit*>(w) &&
            !qobject_cast<const QComboBox*>(w) && !qobject_cast<const QLabel*>(w))
            continue;
        bool scrolled = false;
        // Climbs from the control to `root`, which is not itself examined. A scroll area above
        // `root` therefore excuses nothing, and a caller that passes a scrolled container as
        // `root` gets its controls checked too.
        for (const QWidget* p = w->parentWidget(); p && p != &root; p = p->parentWidget())
            if (const auto* area = qobject_cast<const QScrollArea*>(p); area && area->widget()->isAncestorOf(w))
                scrolled = true;
        // contains() wants the whole rectangle inside, so a control one pixel over the edge is
        // listed. An empty list means that the check passed.
        if (!scrolled && !room.contains(inWindow(*w)))
            out << QStringLiteral("%1 %2 at %3,%4 %5×%6")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                       .arg(inWindow(*w).x())
                       .arg(inWindow(*w).y())
                       .arg(w->width())
                       .arg(w->height());
    }
    return out;
}

struct WholeScreens {
    // The screen is registered with the shell before a test opens a main window, and its maps take
    // their tiles from the local server.
    WholeScreens()
    {
        ActivityScreenOptions options;
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        registerActivityScreen(shell.windows(), options);
    }
    // Without this, tests that run later in the same process would start with the dark palette.
    ~WholeScreens() { QApplication::setPalette(light); }

    /// A real hike in a file named after its 150-character title.
    Uuid importLong()
    {
        QString title;
        // Two rounds of the phrase make 158 characters, of which the first 150 are kept; trimming
        // then drops a space left at the cut.
        for (int i = 1; title.size() < 150; ++i)
            title += QStringLiteral("Traversée des crêtes de Chartreuse, étape %1, par le col de Porte et le Granier ").arg(i);
        title = title.left(150).trimmed();
        longTitle = title.toStdString();
        // Spaces and commas become underscores in the file's name, while the title keeps them. The
        // accents stay in both.
        const fs::path file = home.dir.path() / (QString(title).replace(QLatin1Char(' '), QLatin1Char('_'))
                                                     .replace(QLatin1Char(','), QLatin1Char('_'))
                                                     .toStdString() + ".gpx");
        // copy_file throws if the target exists, so this can be called once for a given home.
        fs::copy_file(fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx", file);
        const ImportProposal p = home.services.importer().proposeImport(file);
        return home.services.importer().commitImport(p, ActivityType::hiking, longTitle);
    }
    void importReal(const std::string& relative, ActivityType type, const std::string& title)
    {
        const ImportProposal p = home.services.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / relative);
        home.services.importer().commitImport(p, type, title);
    }

    // Opens a main window, points `content` at its view and waits until the list holds exactly
    // `count` activities. A number other than what was stored runs into the timeout and records a
    // failure. The tests close and delete the returned window themselves.
    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = shell.windows().openMainWindow();
        content = window->findChild<ContentView*>();
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == count; }, 20000));
        return window;
    }

    // Taken when the object is built, before a test changes the palette, so it is the one to go
    // back to.
    const QPalette light = QApplication::palette();
    ShellHome home;
    TileServer tiles;
    // The registered tile sources hold its address, so it is declared before the shell and
    // destroyed after it.
    TileSession session{TileSessionConfiguration{}};
    AppShell shell{home.services};
    // Belongs to the window opened last. The tests delete that window after each palette, so this
    // must not be used again until openMain has set it anew.
    ContentView* content = nullptr;
    std::string longTitle;
};

/// The three columns side by side, none under another, each inside the window.
void expectColumnsApart(const ContentView& content)
{
    const QWidget* columns[] = {content.sidebar(), content.findChild<QWidget*>(QStringLiteral("listColumn")),
                                content.findChild<QWidget*>(QStringLiteral("detailColumn"))};
    // Starts at -1 so that a first column at x 0 passes. QRect::right() is the last pixel inside,
    // so after a column covering 0–219 the next may begin at 220.
    int right = -1;
    for (const QWidget* c : columns) {
        // A failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_NE(c, nullptr);
        // A column folded away for lack of room takes no part, so a narrow window that shows a
        // single column passes.
        if (!c->isVisible() || c->width() == 0)
            continue;
        const QRect r = inWindow(*c);
        EXPECT_GT(r.left(), right) << c->objectName().toStdString() << " lies under the column before it";
        // The last pixel of a window 683 wide is 682, hence the minus one.
        EXPECT_LE(r.right(), content.window()->width() - 1) << c->objectName().toStdString() << " runs past the window";
        right = r.right();
    }
}

TEST(WholeScreens, TheActivityScreenOfALongTitleAndFileNameHidesNothing)
{
    WholeScreens s;
    const Uuid id = s.importLong();
    s.importReal("gpxpy/Mojstrovka.gpx", ActivityType::hiking, "Mojstrovka");
    for (const bool dark : {false, true}) {
        // Set before the window is built, so its widgets start out with these colours. There is a
        // new window for each palette and the same one for the four sizes.
        QApplication::setPalette(dark ? darkPalette() : s.light);
        MainWindow* main = s.openMain(2);
        main->model().navigation().setListSelection({id});
        for (const Screen& screen : screens) {
            const QString state = QStringLiteral("whole-%1-%2").arg(QString::fromLatin1(screen.name),
                                                                    dark ? QStringLiteral("dark") : QStringLiteral("light"));
            SCOPED_TRACE(state.toStdString());
            main->resize(screen.size);
            main->show();
            QApplication::processEvents();
            // Fetched again for each size rather than kept from the round before, in case the
            // window has replaced its item screen.
            auto* detail = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
            ASSERT_NE(detail, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->model().isLoading(); }, 20000));
            ASSERT_TRUE(settleMaps(*main));
            EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), state, screen.size, screen.ratio)));
            // A window cannot become smaller than its layout's minimum, so content that needs more
            // room would show here as a larger size.
            EXPECT_EQ(main->size(), screen.size);
            expectColumnsApart(*s.content);
            // The detail never grows wider than its pane: nothing past its right edge.
            QScrollArea* scroll = detail->scrollArea();
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
            const QRect pane(detail->mapTo(main, QPoint(0, 0)), detail->size());
            for (const MetricCard* card : detail->infoSection()->tiles())
                EXPECT_LE(card->mapTo(main, QPoint(card->width(), 0)).x(), pane.right() + 1)
                    << card->label().toStdString();
            for (QToolButton* b : detail->actionsBar()->findChildren<QToolButton*>())
                if (b->isVisible())
                    EXPECT_LE(b->mapTo(main, QPoint(b->width(), 0)).x(), pane.right() + 1)
                        << b->text().toStdString();
            // The file's line, whole over as many lines as it takes.
            WrappingLabel* file = detail->notesSection()->sourceFileLine();
            // The stored file's name is in lower case with dashes and without accents, unlike the
            // name the file was imported under, so the expected part is spelled that way.
            EXPECT_TRUE(file->wholeText().contains(QStringLiteral("traversee-des-cretes"))) << file->wholeText().toStdString();
            // text() holds the line breaks put in by the wrapping and wholeText() does not. With
            // breaks and spaces removed the two must match, which shows that no character was lost
            // or replaced by an ellipsis.
            EXPECT_EQ(QString(file->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                      QString(file->wholeText()).remove(QLatin1Char(' ')));
            // As tall as the label's own layout of its lines.
            EXPECT_GE(file->height(), file->QLabel::sizeHint().height());
            for (const QString& line : file->text().split(QLatin1Char('\n')))
                EXPECT_LE(file->fontMetrics().horizontalAdvance(line), file->contentsRect().width());
            scroll->ensureWidgetVisible(file, 0, 0);
            EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("activity"), state + QStringLiteral("-notes"),
                                            screen.size, screen.ratio)));
            // Back to the top, so that the next size starts from the same position.
            scroll->verticalScrollBar()->setValue(0);
        }
        main->close();
        // The window goes before the palette changes, and its content view with it; the next
        // openMain finds the new one.
        delete main;
    }
}

TEST(WholeScreens, TheLibraryWithItsSidebarTheImportSheetAndTheExportSheets)
{
    WholeScreens s;
    s.importLong();
    s.importReal("gpxpy/Mojstrovka.gpx", ActivityType::hiking, "Mojstrovka");
    s.importReal("sports-lib/3939576645.gpx", ActivityType::cyclingRoad, "Sortie vélo");
    // A fourth file that is offered for import and then refused in each round. It must stay out of
    // the store, as the second palette's openMain again waits for exactly three activities.
    const fs::path pending = fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "cerknicko-jezero.gpx";
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : s.light);
        MainWindow* main = s.openMain(3);
        // Set on the content view, which is new for each palette, so it has to be repeated for
        // each window.
        s.content->setMapTileSource(TrackMapView::TileSource{&s.session, TileServers::allAt(s.tiles.baseUrl())});
        // A copy, so it stays valid when the list takes a new snapshot.
        const ActivitySummary first = s.content->listVM().snapshot().allActivities().front();
        for (const Screen& screen : screens) {
            const QString state = QStringLiteral("whole-%1-%2").arg(QString::fromLatin1(screen.name),
                                                                    dark ? QStringLiteral("dark") : QStringLiteral("light"));
            SCOPED_TRACE(state.toStdString());
            // The round before ended with an activity selected; clearing it makes each size start
            // from the same library view.
            main->model().navigation().setListSelection({});
            main->resize(screen.size);
            main->show();
            QApplication::processEvents();
            // The sidebar open, as a new user opens it.
            s.content->columns().setSidebarShown(true);
            QApplication::processEvents();
            EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("library"), state, screen.size, screen.ratio)));
            EXPECT_EQ(main->size(), screen.size);
            EXPECT_TRUE(s.content->sidebar()->isVisible());
            expectColumnsApart(*s.content);
            // The sidebar is checked against its own rectangle, so a control cut at its edge is
            // found even where the window still has room.
            EXPECT_EQ(outside(*s.content->sidebar(), inWindow(*s.content->sidebar())), QStringList());
            EXPECT_EQ(outside(*s.content->list(), inWindow(*s.content->list())), QStringList());
            // Closed again, so that the statistics and the map are laid out with the room the
            // sidebar took.
            s.content->columns().setSidebarShown(false);
            // The statistics and the overview map beside the list, whole.
            for (const auto& [mode, name] : {std::pair{VisualizationMode::statistics, "statistics"},
                                             std::pair{VisualizationMode::mapOverview, "map"}}) {
                main->model().navigation().setVisualizationMode(mode);
                QApplication::processEvents();
                ASSERT_TRUE(settleMaps(*main));
                EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("library"),
                                                QString::fromLatin1(name) + QLatin1Char('-') + state, screen.size,
                                                screen.ratio)));
                EXPECT_EQ(main->size(), screen.size) << name;
                expectColumnsApart(*s.content);
                QWidget* detail = s.content->findChild<QWidget*>(QStringLiteral("detailColumn"));
                EXPECT_EQ(outside(*detail, inWindow(*detail)), QStringList()) << name;
            }
            // Back to the activities before the sheets: the activity selected below has to appear
            // as the item screen.
            main->model().navigation().setVisualizationMode(VisualizationMode::activities);

            // The import sheet over it, at the size it opens with on that screen.
            await(s.home.services.imports().prepareImport({pending}));
            // The sheet opens on its own once the import has been prepared, so its creation is
            // awaited first and its showing after that.
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.content->importSheet() != nullptr; }, 20000));
            ImportSheetView* sheet = s.content->importSheet();
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 5000));
            EXPECT_LE(sheet->minimumSizeHint().width(), screen.size.width());
            // Forty pixels of the height are held back, so on the 384-high screen the sheet must
            // be able to shrink to 344. The size it is drawn at has the same bound.
            EXPECT_LE(sheet->minimumSizeHint().height(), screen.size.height() - 40);
            const QSize sheetSize = sheet->size().boundedTo(screen.size - QSize(0, 40));
            EXPECT_FALSE(isBlank(saveScreen(*sheet, QStringLiteral("library"), QStringLiteral("import-") + state,
                                            sheetSize, screen.ratio)));
            // The sheet is a window of its own, so its rect() is already in the coordinates
            // outside() uses.
            EXPECT_EQ(outside(*sheet, sheet->rect()), QStringList());
            // Called through QDialog, where reject() is a public slot.
            static_cast<QDialog*>(sheet)->reject();
            // The old sheet must be gone, or the next round's wait would take it for the new one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.content->importSheet() == nullptr; }, 5000));

            // The export sheets of the activity: its web page and its film.
            main->model().navigation().setListSelection({first.id});
            auto* detail = qobject_cast<ActivityDetailView*>(s.content->itemScreen());
            ASSERT_NE(detail, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->model().isLoading(); }, 20000));
            QToolButton* web = detail->actionsBar()->button(ActivityAction::exportWeb);
            // Clicking a disabled button does nothing, and the wait would then fail after five
            // seconds without saying why. The other branch names the reason and lets the test go
            // on to the film.
            if (web->isEnabled()) {
                web->click();
                QDialog* page = nullptr;
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    // The sheet is looked up by object name at each poll and must be visible,
                    // since it may exist shortly before it is shown.
                    return (page = main->findChild<QDialog*>(QStringLiteral("webExportSheet"))) && page->isVisible();
                }, 5000));
                EXPECT_LE(page->minimumSizeHint().height(), screen.size.height() - 40);
                EXPECT_FALSE(isBlank(saveScreen(*page, QStringLiteral("activity"), QStringLiteral("web-export-") + state,
                                                page->size().boundedTo(screen.size - QSize(0, 40)), screen.ratio)));
                EXPECT_EQ(outside(*page, page->rect()), QStringList());
                page->reject();
            } else {
                ADD_FAILURE() << "the web page's button is disabled";
            }
            QToolButton* film = detail->actionsBar()->button(ActivityAction::video);
            if (film->isEnabled()) {
                film->click();
                ActivityFilmSheet* filmSheet = nullptr;
                ASSERT_TRUE(QTest::qWaitFor([&] { return (filmSheet = openFilmSheet(*detail)) != nullptr; }, 5000));
                // The film sheet has a map of its own, so its tiles are awaited before the picture
                // is taken.
                ASSERT_TRUE(settleMaps(*filmSheet));
                EXPECT_LE(filmSheet->minimumSizeHint().height(), screen.size.height() - 40);
                EXPECT_FALSE(isBlank(saveScreen(*filmSheet, QStringLiteral("activity"), QStringLiteral("film-export-") + state,
                                                filmSheet->size().boundedTo(screen.size - QSize(0, 40)), screen.ratio)));
                EXPECT_EQ(outside(*filmSheet, filmSheet->rect()), QStringList());
                filmSheet->reject();
            } else {
                ADD_FAILURE() << "the film's button is disabled";
            }
        }
        main->close();
        delete main;
    }
}

// A route of 150 characters in the main window's detail, at every size:
// its columns apart, nothing past the window's edge, its sections as wide as
// their view (no sideways scroll, nothing cut at the right) and its title
// ending in an ellipsis inside its field.
TEST(WholeScreens, TheRouteScreenHidesNothing)
{
    WholeScreens s;
    // Writes to a calendar file in the temporary home. The route screen's factory captures this
    // object by reference, so it has to outlive the windows opened below.
    CalendarExportService calendar{s.home.services.defaults(),
                                   std::make_unique<IcsCalendarDatabase>(s.home.dir.path() / "Corvel.ics")};
    registerRouteScreen(s.shell.windows(), [&]() -> CalendarExportService& { return calendar; },
                        RouteMapOptions{nullptr, TrackMapView::TileSource{&s.session, TileServers::allAt(s.tiles.baseUrl())}});
    QString title;
    // Three rounds of the 64-character phrase make 192, cut to 150 where the title is used.
    for (int i = 1; title.size() < 150; ++i)
        title += QStringLiteral("Route des Combes et du col du Sabot par les balcons, variante %1 ").arg(i);
    const fs::path file = fs::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";
    const Uuid route = s.home.services.importer().commitImport(s.home.services.importer().proposeImport(file),
                                                               ActivityType::cyclingRoad,
                                                               title.left(150).trimmed().toStdString(), true);
    // A new route, editable: the map's bar has all its controls.
    ActivityCreationPayload drawn;
    drawn.id = Uuid::random();
    drawn.title = title.left(150).trimmed().toStdString();
    drawn.activityType = ActivityType::hiking;
    drawn.sourceFileName = "Documents/" + drawn.id.toString() + ".gpx";
    drawn.startDate = dateFromSeconds(1.7e9);
    drawn.endDate = drawn.startDate;
    // An empty track is still encoded, so the stored data can be decoded like that of other
    // routes.
    drawn.trackData = TrackPointCodec::encode(Track{});
    drawn.isCourse = true;
    drawn.isEditableRoute = true;
    // Stored directly, without an importer, since there is no file behind it. With the imported
    // route it makes the two entries that openMain waits for.
    s.home.services.repository().createActivity(drawn);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkPalette() : s.light);
        MainWindow* main = s.openMain(2);
        for (const Screen& screen : screens) {
            // Two routes at each size; the suffix keeps their pictures apart, as in
            // whole-1366-x2-dark and whole-1366-x2-dark-editable.
            for (const auto& [shown, kind] : {std::pair{route, ""}, std::pair{drawn.id, "-editable"}}) {
                const QString state = QStringLiteral("whole-%1-%2%3").arg(QString::fromLatin1(screen.name),
                                                                          dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                                          QString::fromLatin1(kind));
                SCOPED_TRACE(state.toStdString());
                main->model().navigation().setListSelection({shown});
                main->resize(screen.size);
                main->show();
                RouteDetailView* detail = nullptr;
                // The id is copied by an init-capture because lambdas could not capture a
                // structured binding before C++20. Comparing it matters: right after the selection
                // changes, the screen may still be that of the other route.
                ASSERT_TRUE(QTest::qWaitFor([&, id = shown] {
                    detail = qobject_cast<RouteDetailView*>(s.content->itemScreen());
                    return detail && detail->model().route().id == id && !detail->model().isLoading();
                }, 20000));
                ASSERT_TRUE(settleMaps(*main));
                EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("route"), state, screen.size, screen.ratio)));
                EXPECT_EQ(main->size(), screen.size);
                expectColumnsApart(*s.content);
                QWidget* column = s.content->findChild<QWidget*>(QStringLiteral("detailColumn"));
                EXPECT_EQ(outside(*column, inWindow(*column)), QStringList());
                for (const QScrollArea* area : detail->findChildren<QScrollArea*>())
                    if (area->isVisible()) {
                        // Content no wider than its viewport means that nothing is cut at the
                        // right; the next check confirms that no sideways bar has appeared.
                        EXPECT_LE(area->widget()->width(), area->viewport()->width()) << area->objectName().toStdString();
                        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << area->objectName().toStdString();
                    }
                // Every control of the sections inside the column's width, however far down.
                QWidget* sections = detail->header().parentWidget();
                // The rectangle is as wide as the sections and practically endless in height, so
                // the position across is tested and the scroll position plays no part.
                const QRect across(inWindow(*sections).left(), -100000, sections->width(), 200000);
                // The sections lie inside a scroll area, but as they are the root here, that area
                // does not excuse their controls.
                EXPECT_EQ(outside(*sections, across), QStringList());
                const QLineEdit* titleField = detail->header().titleField();
                // The field shows a shortened title, so its text must end in the ellipsis and,
                // measured in its own font, fit between the field's edges.
                EXPECT_TRUE(titleField->text().endsWith(QStringLiteral("…"))) << titleField->text().toStdString();
                EXPECT_LE(titleField->fontMetrics().horizontalAdvance(titleField->text()),
                          titleField->contentsRect().width());
                EXPECT_LE(inWindow(*titleField).right(), inWindow(*column).right());
                // The map's bar and the Profil section's dating row, scrolled to the top of the view.
                auto* scroll = qobject_cast<QScrollArea*>(sections->parentWidget()->parentWidget());
                ASSERT_NE(scroll, nullptr);
                for (const auto& [part, name] : {std::pair<QWidget*, const char*>{detail->mapSection(), "map"},
                                                 std::pair<QWidget*, const char*>{&detail->profileSection(), "profile"}}) {
                    // A section that this route does not show gets no picture.
                    if (!part->isVisible())
                        continue;
                    // The section's offset within the scrolled content is the value that brings it
                    // to the top. The bar limits it to its range, so a section near the end may
                    // stay lower.
                    scroll->verticalScrollBar()->setValue(part->mapTo(sections, QPoint(0, 0)).y());
                    QApplication::processEvents();
                    EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("route"),
                                                    state + QLatin1Char('-') + QString::fromLatin1(name), screen.size,
                                                    screen.ratio)));
                }
                // Back to the top before the other route or the next size is shown.
                scroll->verticalScrollBar()->setValue(0);
            }
        }
        main->close();
        // Deleted before the next palette is set, as openMain builds a fresh window for it.
        delete main;
    }
}

} // namespace
} // namespace corvel::test
