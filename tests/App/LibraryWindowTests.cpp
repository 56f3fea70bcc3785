// The library window's content in a real main window over a real hub, driven
// with QTest: drops, the context menu, the delete command, the sidebar and the
// smart-filter sheet.
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>

#include "Corvel/App/ContentView.h"
#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Library/SidebarView.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Library/SmartFilterEditing.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using test::Entry;

// Puts a ContentView in a real MainWindow over the fixture's hub and checks that list, sidebar,
// sheets and navigation model stay in step. A test usually stores its activities with add(), then
// calls show(), which waits for the content to be on display; what is added later appears only
// after a reload of the snapshot. Input comes as clicks, keys, sent events or changes to the
// navigation model, and the outcome is read from the widgets, the snapshot and the navigation
// model. Jobs outlast the call that starts them, so their results are awaited, while
// processEvents() lets queued updates through.
class LibraryWindowTest : public test::LibraryTest {
protected:
    LibraryWindowTest()
        : gate(hub.defaults(), test::gateEnvironment(212)),
          window(std::make_unique<WindowModel>(hub.repository(), std::make_unique<LibraryModel>(hub)), gate)
    {
        // Made in the body, once the window exists. The callback notes the ids the content asks to
        // open instead of opening anything.
        content = new ContentView(window, hub, [this](const Uuid& id) { opened.push_back(id); });
        // Wide enough for three columns, as the test of the narrow window relies on.
        window.resize(1280, 800);
    }

    LibraryModel& listVM() { return content->listVM(); }
    AppNavigationModel& navigation() { return window.model().navigation(); }
    // Called by each test rather than by the constructor, so that activities can be stored before
    // the first display.
    void show()
    {
        window.show();
        test::await(content->onDisplay());
    }

    // Lists a menu's entries in order. A separator has no text of its own, so a dash takes its
    // place and its position is compared too.
    static QStringList entries(const QMenu& menu)
    {
        QStringList out;
        for (QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }

    test::TempDir files;
    // Members are built in the order of their declaration and destroyed in reverse: the window
    // takes the gate in its constructor, so the gate has to come first and go last.
    UpdateGate gate;
    MainWindow window;
    ContentView* content = nullptr;
    std::vector<Uuid> opened;
};

TEST_F(LibraryWindowTest, ADropOfThreeFilesPreparesThemOnceInOrderAndAWebLinkIsRefused)
{
    show();
    EXPECT_EQ(content->list()->title(), "Toutes les activités");
    EXPECT_EQ(content->list()->subtitle(), "0 activité(s)");
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    const auto c = test::writeGpx(files / "c.gpx", 3);
    // Traces the job from before the first drop, so that the refused link can be shown to have
    // started nothing.
    test::JobTrace preparing(hub.imports().preparing());
    // Does what a real drag does: the drop is sent only if the list accepted the drag on entering.
    // The result tells whether it was accepted.
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(content->list(), &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(QPointF(20, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        if (accepted)
            QApplication::sendEvent(content->list(), &dropped);
        return accepted;
    };
    // A web address is turned away on entering, so no drop follows and the trace stays empty.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/trace.gpx"))}));
    EXPECT_TRUE(preparing.flags.empty());
    ASSERT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                      QUrl::fromLocalFile(QString::fromStdString(b.string())),
                      QUrl::fromLocalFile(QString::fromStdString(c.string()))}));
    // Waits for the job to end as well as for the proposals, since the trace is complete only
    // then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.pendingImports().size() == 3 && !hub.imports().preparing().running(); }, 10000));
    // One run leaves two flags; a run for each file would have left six.
    EXPECT_EQ(preparing.flags.size(), 2U); // one analysis for the three
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, a);
    EXPECT_EQ(hub.pendingImports()[1].sourceURL, b);
    EXPECT_EQ(hub.pendingImports()[2].sourceURL, c);
    ASSERT_TRUE(content->importSheet());
    // The sheet lives on the pending proposals: with none left it has to go by itself. The check
    // below accepts a sheet that is gone as well as one that is hidden.
    hub.imports().dismissAllPending();
    QApplication::processEvents();
    EXPECT_FALSE(content->importSheet() && content->importSheet()->isVisible());
}

// An empty library names every format it reads and offers the import
// command under its text; the first activity takes both away.
TEST_F(LibraryWindowTest, TheEmptyLibraryNamesItsFormatsAndOffersTheImport)
{
    // The import command as the window would hold it: a child of the window under the object name
    // importFiles. The empty list's button has to trigger this action rather than import by
    // itself.
    QAction import(QStringLiteral("Importer des fichiers GPX/FIT…"), &window);
    import.setObjectName(QStringLiteral("importFiles"));
    QSignalSpy triggered(&import, &QAction::triggered);
    show();
    auto* empty = content->list()->findChild<ContentUnavailableView*>(QStringLiteral("activityListEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->descriptionLabel().text(), QStringLiteral("Glissez ici un fichier GPX, FIT ou TCX pour démarrer."));
    auto* button = content->list()->findChild<QPushButton*>(QStringLiteral("emptyLibraryImport"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Importer…"));
    const QLabel& text = empty->descriptionLabel();
    // The label's own coordinates start at its corner, so its rectangle is mapped into the list
    // before being compared with the button's.
    const QRect below = QRect(text.mapTo(content->list(), QPoint(0, 0)), text.size());
    EXPECT_GT(button->geometry().top(), below.bottom()) << "under the text, not over it";
    EXPECT_TRUE(content->list()->rect().contains(button->geometry()));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), 1);

    const auto a = test::writeGpx(files / "a.gpx", 1);
    // Imports through the importer directly, with no sheet. The list learns of the new activity
    // through the reload that follows.
    hub.importer().commitImport(hub.importer().proposeImport(a), ActivityType::hiking, "A");
    test::await(listVM().snapshot().reload());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_FALSE(button->isVisible());
}

// The list's title never runs under the buttons beside it: as wide as the
// window lets it be it is whole, narrower it ends in an ellipsis and says
// the whole of it in its tooltip.
TEST_F(LibraryWindowTest, TheListsTitleEndsInAnEllipsisRatherThanUnderItsButtons)
{
    show();
    auto* title = content->list()->findChild<QLabel*>(QStringLiteral("activityListTitle"));
    auto* sort = content->list()->findChild<QToolButton*>(QStringLiteral("sortMenu"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(sort, nullptr);
    // The right end of the text itself, not of the label, whose width may be larger than what is
    // written in it.
    const auto textRight = [&] {
        return title->mapTo(content->list(), QPoint(title->fontMetrics().horizontalAdvance(title->text()), 0)).x();
    };
    // Narrower, then wider than at first: a title once shortened has to grow back when there is
    // room again.
    for (const int width : {1280, 900, 1600}) {
        SCOPED_TRACE(width);
        window.resize(width, 800);
        // The window system may apply a new size later than the call, so the width is awaited
        // before anything is measured.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == width; }, 5000));
        QCoreApplication::processEvents();
        EXPECT_LE(textRight(), sort->geometry().left());
        // Whether the title fits depends on the fonts of the machine, so both outcomes are
        // accepted, each with its own rule: whole, it needs no tooltip; shortened, it has to end
        // in an ellipsis and give the full text there.
        if (title->text() == QStringLiteral("Toutes les activités")) {
            EXPECT_TRUE(title->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
            EXPECT_EQ(title->toolTip(), QStringLiteral("Toutes les activités"));
        }
        // A screen reader gets the full title even when the visible one is cut.
        EXPECT_EQ(title->accessibleName(), QStringLiteral("Toutes les activités"));
    }
}

// The files read again (after an upgrade of the library, or asked for in the
// maintenance pane) change the figures the list shows: the header says so
// while it lasts, and says nothing once it is over.
TEST_F(LibraryWindowTest, TheHeaderShowsTheFilesReadAgainWhileTheyAreRead)
{
    show();
    // The job's progress is driven by hand; no file is read, and the header only follows what is
    // reported here.
    JobProgress& reread = hub.libraryJobs().reprocessing();
    EXPECT_EQ(content->list()->statusText(), std::nullopt);
    reread.start();
    // While the third file is read, two are done: 2 / 160 is 0.0125.
    reread.report(QStringLiteral("Mise à jour : relecture des fichiers 3/160…"), 2.0 / 160.0);
    EXPECT_EQ(content->list()->statusText(), QStringLiteral("Mise à jour : relecture des fichiers 3/160…"));
    const auto labels = content->list()->findChildren<QLabel*>();
    // statusText() gives only the value, so the labels are searched for one that really shows it.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
        return l->isVisible() && l->text().startsWith(QStringLiteral("Mise à jour : relecture"));
    })) << "the line is shown in the header";
    const QImage picture = window.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // The picture is written only when the environment names a folder; otherwise the grab just
    // proves that the window can be drawn.
    if (const char* folder = std::getenv("CORVEL_PICTURES_DIR"))
        picture.save(QString::fromUtf8(folder) + QStringLiteral("/library-header-reread.png"));
    // The closing message belongs to the job: the header has to go back to nothing, not show it.
    reread.finish(QStringLiteral("160 activité(s) relue(s) depuis leurs fichiers pour la mise à jour de la bibliothèque"));
    EXPECT_EQ(content->list()->statusText(), std::nullopt);
}

TEST_F(LibraryWindowTest, TheContextMenuFollowsTheSelection)
{
    const Uuid route = add({.title = "Route", .isCourse = true});
    const Uuid activity = add({.title = "Sortie", .start = 1.6e9});
    show();
    ActivityListView& list = *content->list();
    struct Case {
        IdSet ids;
        QStringList entries;
    };
    // Opening a route or making one from a track needs a single entry, so the mixed selection has
    // neither but offers both ways of classifying. With nothing selected the middle group is
    // empty, which leaves two separators side by side.
    const Case cases[] = {
        {{route},
         {"Changer le type", "Raid", "Ouvrir le parcours", "—", "Classer comme activité", "—", "Supprimer"}},
        {{activity},
         {"Changer le type", "Raid", "Faire un parcours de cette trace", "—", "Classer comme parcours", "—",
          "Supprimer"}},
        {{route, activity},
         {"Changer le type", "Raid", "—", "Classer comme parcours", "Classer comme activité", "—", "Supprimer"}},
        {{}, {"Changer le type", "Raid", "—", "—", "Supprimer"}},
    };
    for (const Case& c : cases) {
        // Made without a parent, so the test owns the menu and deletes it at the end of each turn.
        std::unique_ptr<QMenu> menu(list.contextMenu(c.ids, nullptr));
        // Joined into one string, a difference prints the whole of both menus.
        EXPECT_EQ(entries(*menu).join(u'|').toStdString(), c.entries.join(u'|').toStdString());
        // "Raid" is the second entry in all four cases, so its position can be relied on.
        QMenu* raid = menu->actions()[1]->menu();
        ASSERT_NE(raid, nullptr);
        // No raid is stored, so the submenu holds nothing but the command that makes one.
        EXPECT_EQ(entries(*raid), QStringList{"Nouveau raid…"});
    }
}

// "Nouveau raid…" offers a name made from the dates, selected: what the
// user types replaces it.
TEST_F(LibraryWindowTest, TheNewRaidPromptsNameIsReplacedByWhatIsTyped)
{
    // 1.6e9 seconds after the start of 1970 fall on 13 September 2020, hence the name proposed
    // below.
    const Uuid activity = add({.title = "Sortie", .start = 1.6e9});
    show();
    std::unique_ptr<QMenu> menu(content->list()->contextMenu({activity}, nullptr));
    menu->actions()[1]->menu()->actions()[0]->trigger();
    QLineEdit* name = nullptr;
    // The prompt may open after the trigger returns, so the field is looked up anew at each turn
    // until it is there and visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (name = window.findChild<QLineEdit*>("newRaidName")) != nullptr && name->isVisible(); }, 5000));
    EXPECT_EQ(name->text(), QStringLiteral("Raid septembre 2020"));
    EXPECT_EQ(name->selectedText(), name->text());
    // Typed without clearing the field first: only the selection checked above makes the text
    // replace the proposal.
    QTest::keyClicks(name, QStringLiteral("Tour des Alpes"));
    EXPECT_EQ(name->text(), QStringLiteral("Tour des Alpes"));
    name->window()->close();
}

TEST_F(LibraryWindowTest, DeletingLeavesTheSelectionAndIgnoresRowsPastTheEnd)
{
    const Uuid a = add({.title = "a"});
    const Uuid b = add({.title = "b", .start = 1.6e9});
    // The oldest of the dated two, so it comes below b; with a, b fills the first two rows, and
    // this one is left.
    const Uuid kept = add({.title = "c", .start = 1.5e9});
    show();
    navigation().setListSelection({a, b, kept});
    // There are three rows, 0 to 2, so 42 names nothing and must neither fail nor stop the
    // deletion of the other two.
    content->list()->deleteRows({0, 1, 42});
    ASSERT_TRUE(QTest::qWaitFor([&] { return listVM().snapshot().allActivities().size() == 1; }, 10000));
    // The snapshot may shrink before all the work that follows a deletion is done; the selection
    // is read only once things are at rest.
    ASSERT_TRUE(test::quiesce());
    EXPECT_EQ(navigation().listSelection(), (AppNavigationModel::Selection{kept}));
    EXPECT_EQ(listVM().snapshot().allActivities()[0].id, kept);
}

// The context menu's "Supprimer" and the Delete key go through one path: the
// same error, the entry kept and still selected.
TEST_F(LibraryWindowTest, BothDeleteCommandsShowTheSameFailure)
{
    const Uuid a = add({.title = "a"});
    show();
    // RAISE(ABORT) makes SQLite refuse the DELETE and undo what the statement had changed, so the
    // activity survives a deletion that really was attempted.
    sql("CREATE TRIGGER refuseDeletion BEFORE DELETE ON Activity BEGIN SELECT RAISE(ABORT, 'refusé par le test'); END");
    ActivityListView& list = *content->list();
    const auto failureOf = [&](const std::function<void()>& command) {
        // Cleared before each command, so that the second cannot pass on the message left by the
        // first. The selection is set again for the same reason.
        listVM().setError(QString());
        navigation().setListSelection({a});
        QApplication::processEvents();
        command();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listVM().error().isEmpty(); }, 10000));
        EXPECT_TRUE(test::quiesce());
        EXPECT_EQ(navigation().listSelection(), (AppNavigationModel::Selection{a}));
        EXPECT_EQ(listVM().snapshot().allActivities().size(), 1u);
        return listVM().error();
    };
    const QString fromMenu = failureOf([&] {
        std::unique_ptr<QMenu> menu(list.contextMenu({a}, nullptr));
        ASSERT_EQ(menu->actions().last()->text(), QStringLiteral("Supprimer"));
        menu->actions().last()->trigger();
    });
    const QString fromKey = failureOf([&] {
        QListView* rows = list.list();
        rows->setFocus();
        // The key acts on the rows selected in the view, so the view must have followed the
        // navigation model first.
        ASSERT_EQ(rows->selectionModel()->selectedIndexes().size(), 1);
        QTest::keyClick(rows, Qt::Key_Delete);
    });
    EXPECT_TRUE(fromMenu.startsWith(QStringLiteral("Échec de la suppression : "))) << fromMenu.toStdString();
    EXPECT_EQ(fromKey.toStdString(), fromMenu.toStdString());
}

// The list takes the keyboard by Tab with nothing selected: Down selects the
// first row, then the next; after "Tout désélectionner", the first again. The
// list shows that it has the keyboard.
TEST_F(LibraryWindowTest, DownFromAListWithNothingSelectedSelectsTheFirstRow)
{
    // The dates go down from one activity to the next, and the list puts the latest first: these
    // are rows 0, 1 and 2.
    const Uuid first = add({.title = "Lac A", .start = 1.75e9});
    const Uuid second = add({.title = "Col B", .start = 1.74e9});
    add({.title = "Lac C", .start = 1.73e9});
    show();
    window.activateWindow();
    // A widget has the keyboard focus only in an active window, so without this wait hasFocus()
    // could be false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QListView* rows = content->list()->list();
    // Taken before the focus arrives, as the picture to compare with.
    const QImage unfocused = rows->grab().toImage();
    rows->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(rows->hasFocus());
    ASSERT_TRUE(navigation().listSelection().empty());
    // The ring inside the column: its left edge, half-way down, takes the tint.
    const QImage focused = rows->grab().toImage();
    const QPoint edge(1, rows->height() / 2);
    EXPECT_NE(focused.pixel(edge), unfocused.pixel(edge));

    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_EQ(navigation().listSelection(), (AppNavigationModel::Selection{first}));
    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_EQ(navigation().listSelection(), (AppNavigationModel::Selection{second}));
    // The view was last on the second row. Down has to start again from the first, not go on to
    // the third.
    navigation().setListSelection({});
    QApplication::processEvents();
    QTest::keyClick(rows, Qt::Key_Down);
    EXPECT_EQ(navigation().listSelection(), (AppNavigationModel::Selection{first}));
}

// Each keystroke recomputes the rows: the selected ones still listed stay
// selected, in runs or alone, and the selection itself keeps the hidden ones.
TEST_F(LibraryWindowTest, ASearchKeepsTheSelectedRowsThatStayListed)
{
    const Uuid a = add({.title = "Lac A", .start = 1.75e9});
    // "Lac C" below is left out of the selection, so the selected rows form two runs, 0 to 1 and 3
    // to 4.
    const Uuid b = add({.title = "Col B", .start = 1.74e9});
    add({.title = "Lac C", .start = 1.73e9});
    const Uuid d = add({.title = "Lac D", .start = 1.72e9});
    const Uuid e = add({.title = "Lac E", .start = 1.71e9});
    show();
    const AppNavigationModel::Selection chosen{a, b, d, e};
    navigation().setListSelection(chosen);
    QApplication::processEvents();
    ActivityListView& list = *content->list();
    // Reads the selection from the view, not from the navigation model, and sorts the rows because
    // selectedIndexes() promises no order.
    const auto selectedTitles = [&] {
        std::vector<int> rows;
        for (const QModelIndex& index : list.list()->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> titles;
        for (int row : rows)
            titles.push_back(list.rows()->summaryAt(row)->title);
        return titles;
    };
    ASSERT_EQ(selectedTitles(), (std::vector<std::string>{"Lac A", "Col B", "Lac D", "Lac E"}));

    // Hides "Col B" and moves the rest up: the selected rows go from 0, 1, 3, 4 to 0, 2, 3, with
    // the unselected "Lac C" at 1.
    listVM().choices().setSearchText(QStringLiteral("lac"));
    EXPECT_EQ(list.rows()->rowCount(), 4);
    EXPECT_EQ(selectedTitles(), (std::vector<std::string>{"Lac A", "Lac D", "Lac E"}));
    // The navigation model still holds the hidden activity; without that, clearing the search
    // could not bring it back selected.
    EXPECT_EQ(navigation().listSelection(), chosen);

    listVM().choices().setSearchText(QStringLiteral("col"));
    EXPECT_EQ(selectedTitles(), (std::vector<std::string>{"Col B"}));
    // Only the unselected "Lac C" is listed, so the view has nothing selected, and this must not
    // be taken for the user emptying the selection.
    listVM().choices().setSearchText(QStringLiteral("lac c"));
    EXPECT_EQ(selectedTitles(), std::vector<std::string>{});
    listVM().choices().setSearchText(QString());
    EXPECT_EQ(selectedTitles(), (std::vector<std::string>{"Lac A", "Col B", "Lac D", "Lac E"}));
    EXPECT_EQ(navigation().listSelection(), chosen);

    // A reload that moves every entry down one place: the same activities
    // stay selected, not the same positions.
    add({.title = "Lac Z", .start = 1.76e9});
    // "Lac Z" is the latest and takes row 0. Under the search the list is then Z, A, C, D, E, and
    // the selected rows are 1, 3 and 4.
    test::await(listVM().snapshot().reload());
    listVM().choices().setSearchText(QStringLiteral("lac"));
    EXPECT_EQ(selectedTitles(), (std::vector<std::string>{"Lac A", "Lac D", "Lac E"}));
}

// A search that matches nothing says so under its field, in the list's
// words; « Tout supprimer » leaves no selection over an empty list.
TEST_F(LibraryWindowTest, ASearchOfNothingSaysSoAndDeletingEverythingLeavesNoSelection)
{
    const Uuid a = add({.title = "Lac A", .start = 1.75e9});
    add({.title = "Col B", .start = 1.74e9});
    show();
    ActivityListView& list = *content->list();
    auto* none = list.findChild<QLabel*>(QStringLiteral("activityListNoMatch"));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isVisible());
    listVM().choices().setSearchText(QStringLiteral("refuge"));
    // Awaited, as the message may come later than the change of the rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return none->isVisible(); }, 5000));
    EXPECT_EQ(list.rows()->rowCount(), 0);
    EXPECT_EQ(none->text(), QStringLiteral("Aucune activité ne correspond à « refuge »"));
    listVM().choices().setSearchText(QStringLiteral("lac"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !none->isVisible(); }, 5000));
    listVM().choices().setSearchText(QString());

    // Selects an activity about to vanish, so that the deletion has a selection to clean up.
    navigation().setListSelection({a});
    test::await(hub.libraryJobs().deleteAll());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listVM().snapshot().allActivities().empty(); }, 10000));
    EXPECT_TRUE(navigation().listSelection().empty());
    auto* bar = list.findChild<QLabel*>(QStringLiteral("selectionCount"));
    ASSERT_NE(bar, nullptr);
    // isVisibleTo() asks whether the bar would show within this window, whatever the state of the
    // window itself on the screen.
    EXPECT_FALSE(bar->isVisibleTo(&window));
}

// A window too narrow for three columns (a laptop at scale 2) shows two:
// the sidebar gives way; opened by its button it takes the list's place
// until a place in it is chosen; wide again, the three come back, and a
// sidebar the user hid stays hidden.
TEST_F(LibraryWindowTest, ANarrowWindowShowsTwoColumnsAndTheSidebarOnRequest)
{
    add({.title = "Lac A", .start = 1.75e9});
    show();
    QWidget* sidebar = content->sidebar();
    QWidget* list = content->findChild<QWidget*>(QStringLiteral("listColumn"));
    auto* toggle = window.findChild<QToolButton*>(QStringLiteral("sidebarToggle"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Barre latérale"));
    const auto columns = [&] { return std::pair{sidebar->isVisible(), list->isVisible()}; };
    EXPECT_EQ(columns(), std::pair(true, true));

    // A screen of 1366 by 768 at scale 2 leaves 683 by 384.
    window.resize(683, 384);
    QApplication::processEvents();
    // A minimum width above 683 would keep the window wide and make the checks below meaningless,
    // so the test stops here in that case.
    ASSERT_LE(window.width(), 683);
    EXPECT_EQ(columns(), std::pair(false, true));
    EXPECT_FALSE(toggle->isChecked());
    // In a narrow window the button swaps the columns: the sidebar comes in place of the list, not
    // beside it.
    toggle->click();
    QApplication::processEvents();
    EXPECT_EQ(columns(), std::pair(true, false));
    // The sidebar's right edge, in the window's coordinates, has to lie within the window.
    EXPECT_LE(sidebar->mapTo(&window, QPoint(sidebar->width(), 0)).x(), window.width());
    // Choosing a place is what ends the sidebar's turn: the list comes back to show it.
    navigation().setSidebarSelection(SidebarDestination::allCourses());
    QApplication::processEvents();
    EXPECT_EQ(columns(), std::pair(false, true));

    window.resize(1280, 800);
    QApplication::processEvents();
    EXPECT_EQ(columns(), std::pair(true, true));
    // Its key, as the button's tip says; hidden, it stays hidden at every width.
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    EXPECT_TRUE(toggle->toolTip().endsWith(QStringLiteral("(Ctrl+Alt+S)")));
    // In a wide window the same button hides the sidebar by the user's choice, which the passage
    // through a narrow width and back must not undo.
    toggle->click();
    QApplication::processEvents();
    EXPECT_EQ(columns(), std::pair(false, true));
    window.resize(683, 384);
    window.resize(1440, 900);
    QApplication::processEvents();
    EXPECT_EQ(columns(), std::pair(false, true));
}

TEST_F(LibraryWindowTest, TheSidebarStartsAsAtFirstLaunch)
{
    {
        show();
        QTreeWidget* tree = content->sidebar()->tree();
        // With an empty library the sections for routes and years are left out, not shown empty.
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), "Activités");
        // The second column holds the count; for none it stays blank instead of showing 0.
        EXPECT_EQ(tree->topLevelItem(0)->text(1), "");
        EXPECT_EQ(tree->topLevelItem(1)->text(0), "Filtres intelligents");
        ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
        EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "Nouveau filtre intelligent…");
    }
    add({.title = "a", .type = ActivityType::running, .start = 1.7e9});
    add({.title = "b", .type = ActivityType::hiking, .start = 1.6e9});
    add({.title = "p", .isCourse = true});
    test::await(listVM().snapshot().reload());
    // Four sections once there is something to fill them: activities, routes, years and filters,
    // in that order.
    QTreeWidget* tree = content->sidebar()->tree();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    QTreeWidgetItem* activities = tree->topLevelItem(0);
    // The route is not counted among the activities, so the figure is 2, not 3.
    EXPECT_EQ(activities->text(1), "2");
    EXPECT_FALSE(activities->isExpanded());
    // Hiking comes first although running was added first and is the more recent.
    EXPECT_EQ(activities->child(0)->text(0), QString::fromUtf8(displayName(ActivityType::hiking).data()));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Parcours");
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    QTreeWidgetItem* years = tree->topLevelItem(2);
    EXPECT_EQ(years->text(0), "Années");
    EXPECT_TRUE(years->isExpanded());
    // 1.7e9 falls in 2023 and 1.6e9 in 2020, which makes two years.
    ASSERT_EQ(years->childCount(), 2);
    EXPECT_FALSE(years->child(0)->isExpanded());
    EXPECT_TRUE(tree->topLevelItem(3)->isExpanded());
}

TEST_F(LibraryWindowTest, DeletingTheSelectedFilterGoesToAllActivities)
{
    show();
    // Both filters start with the same content, so only their ids tell them apart when one is
    // deleted.
    SmartFilter shown = SmartFilterEditing::newFilter();
    SmartFilter other = SmartFilterEditing::newFilter();
    ASSERT_TRUE(test::run(listVM().groups().saveSmartFilter(shown)));
    ASSERT_TRUE(test::run(listVM().groups().saveSmartFilter(other)));
    navigation().setSidebarSelection(SidebarDestination::smartFilter(shown.id));
    // Deleting a filter that is not on display must leave the user where they are.
    content->sidebar()->deleteSmartFilter(other);
    EXPECT_EQ(navigation().sidebarSelection(), SidebarDestination::smartFilter(shown.id));
    content->sidebar()->deleteSmartFilter(shown);
    // Checked before the wait below: the selection leaves the filter at once, without waiting for
    // the deletion to be stored, so the list is not left on a filter about to vanish.
    EXPECT_EQ(navigation().sidebarSelection(), SidebarDestination::allActivities());
    ASSERT_TRUE(QTest::qWaitFor([&] { return listVM().snapshot().smartFilters().empty(); }, 10000));
}

TEST_F(LibraryWindowTest, AFailedFilterSaveKeepsTheEditorOpenWithItsError)
{
    show();
    content->sidebar()->newSmartFilter();
    ASSERT_TRUE(content->filterEditor());
    // With its table gone, the save has to fail in the database itself.
    sql("DROP TABLE SmartFilter");
    // Sends what the save button would send, with the editor's current draft.
    emit content->filterEditor()->saveRequested(content->filterEditor()->draft());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listVM().error().isNull(); }, 10000));
    QApplication::processEvents();
    ASSERT_TRUE(content->filterEditor());
    // The navigation model still holds the filter being edited, so the draft is not lost and the
    // user can try again.
    EXPECT_TRUE(navigation().editingSmartFilter().has_value());
    auto* failure = content->filterEditor()->findChild<QLabel*>("smartFilterFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->text().startsWith("Échec de l'enregistrement du filtre : "));
}

TEST_F(LibraryWindowTest, ASavedFilterIsSelectedAndTheEditorCloses)
{
    add({.title = "long", .distance = 30000});
    add({.title = "court", .start = 1.6e9, .distance = 10});
    show();
    content->sidebar()->newSmartFilter();
    ASSERT_TRUE(content->filterEditor());
    SmartFilter draft = content->filterEditor()->draft();
    // Above 5 km keeps the activity of 30000 m and drops the one of 10 m, which gives the "1 sur
    // 2" below.
    draft.rules[0].number1 = 5;
    emit content->filterEditor()->saveRequested(draft);
    // The edited filter is cleared only when the save has gone through, so this also marks the
    // moment when the new selection can be read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !navigation().editingSmartFilter().has_value(); }, 10000));
    EXPECT_EQ(navigation().sidebarSelection(), SidebarDestination::smartFilter(draft.id));
    EXPECT_EQ(content->list()->title(), "Nouveau filtre");
    EXPECT_EQ(content->list()->subtitle(), "1 sur 2");
}

} // namespace
} // namespace corvel
