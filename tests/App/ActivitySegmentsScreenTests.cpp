// The segments section in a real main window over a real store: a real ride
// cut into 1 km pieces from the menu, a name typed into a row and committed by
// clicking elsewhere, found again when the activity is opened anew; the
// section absent for a stationary type; the fullscreen map's button keeping
// a name typed without Enter.
#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTest>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityFullscreenMap.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "Corvel/Activity/ActivitySegmentsSection.h"
#include "Corvel/Activity/ActivitySegmentsTable.h"
#include "Corvel/Activity/ActivityTitleHeader.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using Col = ActivitySegmentsTableModel::Column;

/// Clicks a row's name and gives its open field (an earlier one may still await its deletion).
QLineEdit* openNameField(ActivitySegmentsTable* table, int row)
{
    // A single click on the name cell is what opens the field. The cell's rectangle is in viewport
    // coordinates, so the click goes to the viewport and not to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->cellRect(row, Col::name).center());
    QLineEdit* open = nullptr;
    (void)QTest::qWaitFor([&] {
        for (auto* f : table->viewport()->findChildren<QLineEdit*>(QStringLiteral("segmentNameField")))
            if (f->isVisible() && f->hasFocus())
                open = f;
        return open != nullptr;
    }, 2000);
    // Null when no field has become visible and focused within two seconds, so callers assert on
    // it before typing.
    return open;
}

/// Types a text one key at a time, accents included (QTest::keyClicks takes ASCII only).
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // The key code is 0 and the character travels as the event's text, which is what a line
        // edit inserts. One QChar goes out at a time, so an é written as one unit passes whole,
        // while a character needing two units would be split.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // sendEvent returns only once the widget has handled the key, so the effect of the last
        // keystroke can be checked as soon as this function returns.
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Puts the segments section in a real main window. The work can be followed at two levels: the
// screen's segments model shows what is held in memory, and stored() reads what has reached the
// repository. Between the two a test waits for the save, or polls the store.
class ActivitySegmentsScreenTest : public test::ActivityTest {
protected:
    ActivitySegmentsScreenTest()
    {
        ActivityScreenOptions options;
        options.tiles = TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())};
        // Comes before the first window is opened, since the detail column shows the screen
        // registered here.
        registerActivityScreen(shell.windows(), options);
    }

    // Goes through the importer's two steps, a proposal read from the file and then its commit
    // with the type and title given here. The path is relative to the real data directory set at
    // build time.
    Uuid importReal(const std::string& relative, ActivityType type, const std::string& title)
    {
        const ImportProposal p = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / relative);
        return hub.importer().commitImport(p, type, title);
    }

    // Also sets content, without which shownScreen() and select() would dereference null.
    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = shell.openMain(count, 20000);
        content = test::AppShell::contentOf(*window);
        return window;
    }
    ActivityDetailView* shownScreen() const { return qobject_cast<ActivityDetailView*>(content->itemScreen()); }

    // Selects an activity and returns once its screen can be tested: first the activity itself has
    // loaded, then its segments, but only if the section is visible. Null means that the column
    // holds no activity screen. A timeout is recorded as a failure and the screen is returned all
    // the same.
    ActivityDetailView* select(MainWindow* main, const Uuid& id)
    {
        main->model().navigation().setListSelection({id});
        ActivityDetailView* screen = shownScreen();
        EXPECT_NE(screen, nullptr);
        if (!screen)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->model().isLoading(); }, 20000));
        if (screen->segmentsSection()->isVisible()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return screen->model().segments().isLoaded(); }, 20000));
        }
        return screen;
    }

    // Looks only at the menu's own entries, not into submenus, and needs the exact text. A missing
    // entry is recorded without stopping the test. Triggering only starts the cut, so the caller
    // still has to wait for the save.
    static void triggerMenuItem(ActivitySegmentsSection& section, const QString& label)
    {
        for (QAction* a : section.cutMenu()->actions())
            if (a->text() == label) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu item " << label.toStdString();
    }

    // Decodes the bytes in the repository and never asks the model, which lets a test tell a saved
    // name from one merely typed. An activity with nothing stored gives an empty list, so check
    // its size before indexing if that can happen.
    std::vector<TrackSegment> stored(const Uuid& id)
    {
        const auto data = hub.repository().fetchSegmentsData(id);
        return data ? TrackSegment::decodeList(std::span<const std::uint8_t>(*data)) : std::vector<TrackSegment>{};
    }

    // Destroyed in reverse order, so the windows go before the session they load through, and the
    // session before its server.
    test::TileServer tiles;
    TileSession session{TileSessionConfiguration{}};
    test::AppShell shell{hub};
    ContentView* content = nullptr;
};

TEST_F(ActivitySegmentsScreenTest, ARealRideCutByKilometreKeepsANameTypedAndCommittedByClickingElsewhere)
{
    const Uuid ride = importReal("sports-lib/3939576645.gpx", ActivityType::cyclingRoad, "Sortie vélo");
    const Uuid other = addActivity({.title = "Autre", .start = 1.5e9});
    MainWindow* main = openMain(2);
    main->show();
    ActivityDetailView* screen = select(main, ride);
    ASSERT_NE(screen, nullptr);
    ActivitySegmentsSection* section = screen->segmentsSection();
    ASSERT_TRUE(section->isVisible());
    EXPECT_TRUE(section->hint()->isVisible());
    EXPECT_FALSE(section->clearButton()->isVisible()) << "nothing to clear";
    EXPECT_TRUE(section->cutButton()->isVisible());

    triggerMenuItem(*section, QStringLiteral("Tous les 1 km"));
    ActivitySegmentsModel& segments = screen->model().segments();
    // The store is written after the menu action has returned; reading it before this wait could
    // find no pieces yet.
    test::run(segments.whenSaved());
    const double km = summaryOf(ride).distance / 1000;
    ASSERT_GT(km, 3);
    // The last piece takes the remainder, hence the rounding up: 10.4 km make ten full pieces and
    // one short one, so 11. The tolerance allows one more or one less.
    EXPECT_NEAR(static_cast<double>(segments.segments().size()), std::ceil(km), 1.0);
    EXPECT_EQ(stored(ride).size(), segments.segments().size());
    EXPECT_TRUE(section->clearButton()->isVisible());
    EXPECT_FALSE(section->hint()->isVisible());
    ActivitySegmentsTable* table = section->table();
    ASSERT_TRUE(table->isVisible());
    EXPECT_EQ(table->tableModel().rowCount(), static_cast<int>(segments.segments().size()));
    EXPECT_EQ(table->tableModel().headerData(Col::loss, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("D\u2212"));
    // Each row's speed is its distance over its time, the two figures beside it.
    for (int row = 0; row < table->tableModel().rowCount(); ++row) {
        const TrackSegment& segment = segments.segments()[static_cast<std::size_t>(row)];
        // Pauses are left out: the rule checked here, distance over time, is asked only of the
        // moving pieces.
        if (segment.phase == TrackPhase::pause)
            continue;
        const ActivityStats stats = segments.statsOf(segment.id);
        // Stops before the division below if a piece has no duration.
        ASSERT_GT(stats.duration, 0);
        // Worked out anew from the piece's own figures: 1000 over 250 hands 4 to the formatter,
        // and the cell must read the same as that result.
        EXPECT_EQ(table->tableModel().data(table->tableModel().index(row, Col::speed), Qt::DisplayRole).toString(),
                  ActivityFormatters::formattedSpeed(summaryOf(ride), stats.distance / stats.duration));
    }

    // Type a name into row 2 and click on another row's distance cell.
    QLineEdit* field = openNameField(table, 2);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    typeText(field, QStringLiteral("Montée de Vence"));
    EXPECT_EQ(segments.segments()[2].name, "Montée de Vence") << "every keystroke renames in memory";
    EXPECT_NE(stored(ride)[2].name, "Montée de Vence") << "nothing stored before the commit";
    // The click does two things at once: it takes the focus from the name field, which commits the
    // name, and it selects row 4. The row differs from the edited one so that the two effects can
    // be told apart.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->cellRect(4, Col::distance).center());
    test::run(segments.whenSaved());
    EXPECT_EQ(stored(ride)[2].name, "Montée de Vence");
    EXPECT_EQ(segments.selectedSegmentId(), segments.segments()[4].id) << "the click also selected its row";
    // The tooltip offers to unselect, which makes sense only on the selected row, so it shows that
    // the table follows the model's selection.
    EXPECT_EQ(table->tableModel().data(table->tableModel().index(4, Col::gain), Qt::ToolTipRole).toString(),
              QStringLiteral("Cliquer pour désélectionner"));
    EXPECT_FALSE(segments.selectedSegmentCoords().empty());

    // Another activity, then back: the name is read from the store.
    select(main, other);
    // This still reads through the reference taken at the start. It relies on the column keeping
    // its screen and model when another activity is selected.
    EXPECT_EQ(segments.selectedSegmentId(), std::nullopt);
    screen = select(main, ride);
    ASSERT_NE(screen, nullptr);
    ASSERT_GT(screen->model().segments().segments().size(), 2u);
    EXPECT_EQ(screen->model().segments().segments()[2].name, "Montée de Vence");
}

TEST_F(ActivitySegmentsScreenTest, TheMapButtonKeepsANameTypedWithoutEnterAcrossTheFullscreenMap)
{
    const Uuid hike = addActivity({.title = "Boucle"});
    MainWindow* main = openMain(1);
    main->show();
    ActivityDetailView* screen = select(main, hike);
    ASSERT_NE(screen, nullptr);
    ActivitySegmentsModel& segments = screen->model().segments();
    // Cuts through the model directly, since the menu is not what is tested here, and waits until
    // the cut is done before the table is used.
    test::run(segments.splitByDistance(1000));
    ActivitySegmentsTable* table = screen->segmentsSection()->table();
    QLineEdit* field = openNameField(table, 1);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    typeText(field, QStringLiteral("Le lac"));
    // The map cell of the very row being edited: the one click must end the edit with the name
    // kept, open the fullscreen map and highlight this row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->cellRect(1, Col::map).center());
    EXPECT_TRUE(screen->model().mapModel().fullscreenMap());
    EXPECT_EQ(segments.selectedSegmentId(), segments.segments()[1].id);
    screen->model().mapModel().setFullscreenMap(false);
    // The list is read again when the fullscreen map closes, so its second entry may be indexed
    // only once it is loaded and long enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return segments.isLoaded() && segments.segments().size() > 1; }, 10000));
    EXPECT_EQ(segments.segments()[1].name, "Le lac") << "the list read back after the fullscreen map has the name";
    EXPECT_EQ(segments.selectedSegmentId(), segments.segments()[1].id) << "a reload keeps the highlight";

    // Enter commits too; the delete symbol removes the row.
    field = openNameField(table, 0);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    typeText(field, QStringLiteral("Départ"));
    QTest::keyClick(field, Qt::Key_Return);
    // The field commits once the key's event is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(hike)[0].name == "Départ"; }, 5000));
    const std::size_t before = segments.segments().size();
    // Row 1 is the highlighted one since the click on its map cell, so its removal must also clear
    // the selection.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->cellRect(1, Col::remove).center());
    test::run(segments.whenSaved());
    EXPECT_EQ(segments.segments().size(), before - 1);
    EXPECT_EQ(segments.selectedSegmentId(), std::nullopt) << "deleting the highlighted row clears the highlight";
    // The store is counted as well as the model, to show that the removal was saved and not only
    // made on the screen.
    EXPECT_EQ(stored(hike).size(), before - 1);
}

TEST_F(ActivitySegmentsScreenTest, ANameBeingTypedStaysWhenTheWindowIsRestored)
{
    const Uuid hike = addActivity({.title = "Boucle"});
    MainWindow* main = openMain(1);
    main->show();
    ActivityDetailView* screen = select(main, hike);
    ASSERT_NE(screen, nullptr);
    ActivitySegmentsModel& segments = screen->model().segments();
    test::run(segments.splitByDistance(1000));
    ActivitySegmentsTable* table = screen->segmentsSection()->table();
    QLineEdit* field = openNameField(table, 1);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    typeText(field, QStringLiteral("Le lac"));
    // A QPointer turns null when the field is deleted, so the test can ask whether it is still
    // there without touching a destroyed object.
    QPointer<QLineEdit> kept(field);
    ASSERT_TRUE(test::drainPostedEvents()); // a deferred close would have gone by now
    // Settles that the field outlived the typing. If it is gone after the restore, the show event
    // is what closed it.
    ASSERT_TRUE(kept) << "the field is open before the restore";
    // The window system shows a restored window's widgets again, spontaneously.
    QShowEvent restored;
    // The spontaneous mark is what sets a show by the window system apart from one the program
    // asked for, and the section must not reload on the former.
    QSpontaneKeyEvent::setSpontaneous(&restored);
    // Delivered as the window system's (sendEvent would clear the mark).
    QApplication::instance()->notify(screen->segmentsSection(), &restored);
    // There is no save or load to wait for when nothing should happen, so everything is left to
    // settle before the state is read.
    ASSERT_TRUE(test::quiesce()); // a reload it set going would have read and landed
    EXPECT_FALSE(segments.isLoading());
    ASSERT_GT(segments.segments().size(), 1u);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->text(), QStringLiteral("Le lac"));
    // Surviving on the screen is not enough: the field must still be wired to its row, so Enter
    // has to bring the name into the store.
    QTest::keyClick(kept, Qt::Key_Return);
    // The size is tested inside the condition because it is polled, and the second entry may be
    // read only if it exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored(hike).size() > 1 && stored(hike)[1].name == "Le lac"; }, 5000));
}

TEST_F(ActivitySegmentsScreenTest, StationaryTypesShowNoSectionAndACustomCutTakesACommaValue)
{
    const Uuid tennis = addActivity({.title = "Tennis", .type = ActivityType::tennis});
    // Golf and tennis are added with the same default points, so it is the type that decides
    // whether the section shows.
    const Uuid golf = addActivity({.title = "Golf", .type = ActivityType::golf, .start = 1.6e9});
    MainWindow* main = openMain(2);
    main->show();
    ActivityDetailView* screen = select(main, tennis);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->segmentsSection()->isVisible()) << "no section at all, not even its header";
    screen = select(main, golf);
    ASSERT_NE(screen, nullptr);
    ActivitySegmentsSection* section = screen->segmentsSection();
    EXPECT_TRUE(section->isVisible());

    // Returns with the dialog open and does not wait for an answer, so the test can go on to fill
    // in the field and press the button.
    SegmentCutDialog* dialog = section->openCustomCut(SegmentCutItem::Kind::customDistance);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Découper par distance"));
    EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("Kilomètres"));
    // The comma is the decimal mark: 2,5 km is 2500 m, which cuts the 4975 m track into 0 to 2500
    // and 2500 to 4975.
    QTest::keyClicks(dialog->field(), QStringLiteral("2,5"));
    dialog->confirmButton()->click();
    test::run(screen->model().segments().whenSaved());
    const auto& list = screen->model().segments().segments();
    ASSERT_EQ(list.size(), 2u) << "4,975 m in pieces of 2,500 m";
    // The name shows its bounds in kilometres, with an en dash between them and the comma again as
    // the decimal mark.
    EXPECT_EQ(list[0].name, "Km 0 – 2,5");

    dialog = section->openCustomCut(SegmentCutItem::Kind::customDistance);
    // Were the earlier 2,5 still there, the next keys would be added to it and the input tested
    // would not be the one meant.
    EXPECT_TRUE(dialog->field()->text().isEmpty()) << "opening empties the text";
    QTest::keyClicks(dialog->field(), QStringLiteral(" 2"));
    dialog->confirmButton()->click();
    ASSERT_TRUE(test::quiesce()); // a cut would be saved through the pool
    // The count can tell the two outcomes apart: had the text been taken as 2 km, the 4975 m would
    // have made three pieces, of 2000, 2000 and 975 m.
    EXPECT_EQ(screen->model().segments().segments().size(), 2u) << "a leading space does nothing";

    // Folded, only the chevron and the title remain.
    screen->model().setExpanded(DetailSection::segments, false);
    EXPECT_FALSE(section->cutButton()->isVisible());
    // The two pieces still exist, so this button is hidden by the fold and not for want of
    // something to clear.
    EXPECT_FALSE(section->clearButton()->isVisible());
    EXPECT_FALSE(section->table()->isVisible());
    screen->model().setExpanded(DetailSection::segments, true);
}

} // namespace
} // namespace corvel
