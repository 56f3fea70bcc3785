// The menu commands: the enable matrix over the key window's model, the
// duplicate title, what the commands do to the focused window, and the parts
// not built yet shown disabled.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/AppNotifications.h"
#include "Corvel/Shell/SoftwareUpdater.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"

namespace corvel::test {
namespace {

// The commands wired to a real registry and updater over a test home, with a list model the tests
// can inspect. Members are built in the order written and each uses those above it, so the order
// must stay.
struct MenuTest : ::testing::Test {
    ShellHome home;
    UpdateGate gate{home.services.defaults(), gateEnvironment(212)};
    WindowRegistry registry{home.services, gate};
    SoftwareUpdater updater{gate};
    QMenuBar bar;
    AppMenuCommands commands{registry, updater, bar, nullptr};
    // Not owned: it points into the window model, which owns the list, and is valid as long as
    // that model is.
    FixedListModel* list = nullptr;
    std::unique_ptr<WindowModel> model;

    // Makes a new window model over the given activities and gives it to the commands as the key
    // window's. The list's address is taken before ownership moves into the model, as the tests
    // read it later.
    void focus(std::vector<ActivitySummary> activities)
    {
        auto fixed = std::make_unique<FixedListModel>(std::move(activities));
        list = fixed.get();
        model = std::make_unique<WindowModel>(home.services.repository(), std::move(fixed));
        commands.setWindowModel(model.get());
    }
    // The action is used unchecked, so a misspelt name crashes the test instead of reading as
    // disabled.
    bool enabled(const char* name) { return commands.action(QString::fromLatin1(name))->isEnabled(); }
};

// Built here: these follow their own rules.
const char* const selectionItems[] = {"newRaid", "exportGPX", "renameFromRoute", "changeType", "repair",
                                      "elevation", "share", "delete", "duplicate"};
// Checked both without a window and with one that has nothing selected: neither may disable them.
const char* const alwaysItems[] = {"importFiles", "importWatchedFolder", "importHealth", "importStrava",
                                   "modeActivities", "reloadMaps", "newWindow", "quit"};
// Until their parts declare themselves (none does here): shown and disabled whatever the selection.
const char* const waitingItems[] = {"exportPDF", "exportPNG", "webExport", "video", "modeStatistics",
                                    "modeMapOverview", "newRoute"};

TEST_F(MenuTest, WithoutAWindowModelOnlyTheCommandsThatNeedNoneAreEnabled)
{
    // A null model stands for no key window.
    commands.setWindowModel(nullptr);
    for (const char* name : selectionItems)
        EXPECT_FALSE(enabled(name)) << name;
    // Kept apart from the selection items because a selection is not enough for them: the
    // sidebar's destination decides too.
    for (const char* name : {"split", "reverse", "simplify", "clean", "merge"})
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : alwaysItems)
        EXPECT_TRUE(enabled(name)) << name;
    // Without a window there is no destination to name, so the title has no object.
    EXPECT_EQ(commands.action("duplicate")->text(), QStringLiteral("Dupliquer"));
    // The mode items need a window: without one they do nothing.
    commands.action("modeActivities")->trigger();
}

// "Annuler" and "Rétablir" follow the steps of the stack the key window's
// screen made active, by name; they show the keys, which the screens hold.
TEST_F(MenuTest, UndoAndRedoFollowTheActiveStackOfTheKeyWindow)
{
    // No activity is needed: undo depends on the stacks alone.
    focus({});
    QAction* undo = commands.action("undo");
    QAction* redo = commands.action("redo");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    // With this context a shortcut fires only while a widget carrying the action has the focus, so
    // the menu does not compete with the screen for the same keys.
    EXPECT_EQ(undo->shortcutContext(), Qt::WidgetShortcut);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    int value = 0;
    // A step that writes to the test's variable, so that a trigger's effect can be read back. The
    // old value is taken when the step is made, before it is first applied.
    struct Step final : QUndoCommand {
        Step(int& v, int to) : QUndoCommand(QStringLiteral("Renommer")), value(v), before(v), after(to) {}
        void undo() override { value = before; }
        void redo() override { value = after; }
        int& value;
        int before, after;
    };
    // Declared after the variable its steps write to, and owner of the steps pushed on it. When it
    // is destroyed at the end of the test it leaves the model's group by itself.
    QUndoStack screen;
    // Pushing applies the step at once: the value goes from 0 to 1 here.
    screen.push(new Step(value, 1));
    EXPECT_FALSE(undo->isEnabled()) << "a stack no screen made active";
    // Adding a stack to the group is not enough for the menu to follow it; it must also be made
    // the active one.
    model->undoGroup().addStack(&screen);
    model->undoGroup().setActiveStack(&screen);
    EXPECT_TRUE(undo->isEnabled());
    // The title names the step to be undone. Nothing has been undone yet, so the redo title stays
    // bare; after the undo the two change places.
    EXPECT_EQ(undo->text(), QStringLiteral("Annuler « Renommer »"));
    EXPECT_EQ(redo->text(), QStringLiteral("Rétablir"));
    undo->trigger();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(redo->text(), QStringLiteral("Rétablir « Renommer »"));
    redo->trigger();
    EXPECT_EQ(value, 1);

    // The screen hidden: nothing to undo from the menu.
    model->undoGroup().setActiveStack(nullptr);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Annuler"));
    // Triggering a disabled action does nothing, so the value stays 1 although the stack still
    // holds a step.
    undo->trigger();
    EXPECT_EQ(value, 1);
}

// The help and the update check open pages of the product site: without a
// site they are disabled and say why, whatever the window.
TEST_F(MenuTest, TheSitesPagesAreOfferedOnlyWithASite)
{
    // The site is given when the gate is made, so each pass builds its own gate, registry, updater
    // and commands instead of using the fixture's.
    for (const std::optional<std::string>& site :
         {std::optional<std::string>(), std::optional<std::string>("https://corvel.example")}) {
        UpdateGate siteGate{home.services.defaults(), gateEnvironment(212, site)};
        WindowRegistry siteRegistry{home.services, siteGate};
        SoftwareUpdater siteUpdater{siteGate};
        QMenuBar siteBar;
        AppMenuCommands siteCommands{siteRegistry, siteUpdater, siteBar, nullptr};
        // First without a window, then with one: the answer must be the same, as it depends on the
        // site alone.
        for (const bool withWindow : {false, true}) {
            if (withWindow) {
                focus({summary("A")});
                siteCommands.setWindowModel(model.get());
            }
            for (const char* name : {"help", "checkForUpdates"}) {
                QAction* action = siteCommands.action(QString::fromLatin1(name));
                EXPECT_EQ(action->isEnabled(), site.has_value()) << name;
                // The reason is shown exactly when there is no site, so an enabled item does not
                // keep the text of a disabled one.
                EXPECT_EQ(action->toolTip().contains(QStringLiteral("Aucun site web")), !site) << name;
            }
        }
        // The commands let go of the model here, because the next pass replaces it in focus().
        siteCommands.setWindowModel(nullptr);
    }
}

TEST_F(MenuTest, WithoutASelectionTheSelectionCommandsAreDisabledAndDuplicateKeepsItsTitle)
{
    // The activity is in the list but not selected, which is what separates this case from an
    // empty library.
    const ActivitySummary a = summary("A");
    focus({a});
    for (const char* name : selectionItems)
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"split", "reverse", "simplify", "clean", "merge"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_EQ(commands.action("duplicate")->text(), QStringLiteral("Dupliquer l'activité"));
    for (const char* name : alwaysItems)
        EXPECT_TRUE(enabled(name)) << name;
    // Greyed, "Nouveau raid…" says what it waits for; with a selection, what it does.
    EXPECT_EQ(commands.action("newRaid")->toolTip(),
              QStringLiteral("Sélectionnez d'abord dans la liste les activités du raid."));
    // Just the selection changes: the commands must notice it by themselves, without being given
    // the model again.
    model->navigation().setListSelection({a.id});
    EXPECT_TRUE(enabled("newRaid"));
    EXPECT_EQ(commands.action("newRaid")->toolTip(), QStringLiteral("Crée un raid des activités sélectionnées."));
}

TEST_F(MenuTest, TheEditGroupFollowsTheSidebarDestinationLive)
{
    const ActivitySummary a = summary("A"), b = summary("B");
    focus({a, b});
    // One row per kind of destination. Raids allow none of the five edits, routes allow split and
    // reverse, and activities allow simplify and clean as well. Merge needs two selected
    // activities: two selected routes do not enable it.
    const struct {
        SidebarDestination destination;
        std::set<Uuid> selection;
        const char* duplicate;
        bool split, reverse, simplify, clean, merge;
    } cases[] = {
        {SidebarDestination::allRaids(), {a.id}, "Dupliquer le raid", false, false, false, false, false},
        {SidebarDestination::courseType(ActivityType::hiking), {a.id}, "Dupliquer le parcours", true, true, false, false, false},
        {SidebarDestination::allCourses(), {a.id, b.id}, "Dupliquer le parcours", true, true, false, false, false},
        {SidebarDestination::allActivities(), {a.id}, "Dupliquer l'activité", true, true, true, true, false},
        {SidebarDestination::forYear(2024), {a.id, b.id}, "Dupliquer l'activité", true, true, true, true, true},
    };
    // The same model goes through all the rows, so each one also checks that nothing of the row
    // before is left over.
    for (const auto& c : cases) {
        model->navigation().setSidebarSelection(c.destination);
        model->navigation().setListSelection(c.selection);
        SCOPED_TRACE(c.duplicate);
        EXPECT_EQ(commands.action("duplicate")->text().toStdString(), c.duplicate);
        EXPECT_TRUE(enabled("duplicate"));
        EXPECT_EQ(enabled("split"), c.split);
        EXPECT_EQ(enabled("reverse"), c.reverse);
        EXPECT_EQ(enabled("simplify"), c.simplify);
        EXPECT_EQ(enabled("clean"), c.clean);
        EXPECT_EQ(enabled("merge"), c.merge);
    }
    // Two selected, one of them hidden by the list's filters: no merge.
    list->shown = std::vector<Uuid>{a.id};
    // The last row left two activities selected and merge enabled. The signal makes the commands
    // look again: one of the two is still shown, and one is too few to merge.
    emit list->listChanged();
    EXPECT_FALSE(enabled("merge"));
}

TEST_F(MenuTest, PartsNotBuiltStayDisabledUntilTheyDeclareThemselves)
{
    const ActivitySummary a = summary("A");
    focus({a});
    model->navigation().setListSelection({a.id});
    // A selection and the overview mode are both set first, so that what keeps the items disabled
    // can only be the parts not declared.
    model->navigation().setVisualizationMode(VisualizationMode::mapOverview);
    for (const char* name : waitingItems)
        EXPECT_FALSE(enabled(name)) << name;

    // Declaring a part enables its item at once, with no change of window or selection.
    registry.setFeatureAvailable(ShellFeature::mapImageExport, true);
    registry.setFeatureAvailable(ShellFeature::pdfReport, true);
    EXPECT_TRUE(enabled("exportPNG"));
    EXPECT_TRUE(enabled("exportPDF"));
    // The PNG export follows the overview mode, even without a selection.
    model->navigation().setListSelection({});
    // The two exports part ways here: with the selection emptied the PNG stays enabled, since it
    // needs the overview mode, while the PDF needs a selection.
    EXPECT_TRUE(enabled("exportPNG"));
    EXPECT_FALSE(enabled("exportPDF"));
    model->navigation().setVisualizationMode(VisualizationMode::activities);
    EXPECT_FALSE(enabled("exportPNG"));
}

TEST_F(MenuTest, PreferencesWaitForASettingsWindow)
{
    EXPECT_FALSE(enabled("preferences"));
    // The factory alone enables the item; the window is made when the command is first chosen.
    registry.setSettingsWindowFactory([] { return new QWidget(); });
    EXPECT_TRUE(enabled("preferences"));
    commands.action("preferences")->trigger();
    ASSERT_NE(registry.settingsWindow(), nullptr);
    QWidget* first = registry.settingsWindow();
    // Chosen again, the command must find the window already open rather than call the factory a
    // second time.
    commands.action("preferences")->trigger();
    EXPECT_EQ(registry.settingsWindow(), first) << "one settings window";
    // The factory gave the window no parent, so the test deletes it.
    delete first;
}

TEST_F(MenuTest, CommandsActOnTheFocusedWindowModel)
{
    const ActivitySummary a = summary("A"), b = summary("B");
    focus({a, b});
    // Two are selected because merge is triggered below, and a disabled action would ignore the
    // trigger.
    model->navigation().setListSelection({a.id, b.id});
    commands.action("modeActivities")->trigger();
    // Leaving the mode first makes the second trigger's effect visible.
    model->navigation().setVisualizationMode(VisualizationMode::statistics);
    commands.action("modeActivities")->trigger();
    EXPECT_EQ(model->navigation().visualizationMode(), VisualizationMode::activities);

    // These commands do not do the work themselves: each raises a counter on the window's model
    // for others to react to. The model is new in each test, so one trigger reads 1; the raid's
    // counter sits on the navigation model.
    commands.action("share")->trigger();
    commands.action("repair")->trigger();
    commands.action("merge")->trigger();
    commands.action("newRaid")->trigger();
    EXPECT_EQ(model->shareToken(), 1);
    EXPECT_EQ(model->repairToken(), 1);
    EXPECT_EQ(model->mergeToken(), 1);
    EXPECT_EQ(model->navigation().newRaidToken(), 1);

    // The notifications object is shared by the whole process, so the spy is made just before the
    // trigger and counts that one alone.
    QSignalSpy reload(&AppNotifications::shared(), &AppNotifications::reloadMapTiles);
    commands.action("reloadMaps")->trigger();
    EXPECT_EQ(reload.count(), 1);

    // Deleting takes the selection as it is when chosen, then empties it.
    commands.action("delete")->trigger();
    // Lets the deletion finish, as it is not done when the trigger returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->deleted.size(), 2u);
    EXPECT_TRUE(model->navigation().listSelection().empty());

    // A type chosen in "Changer le type" retypes the selection.
    model->navigation().setListSelection({a.id});
    // The search goes down into the submenus, so the type is found whatever category it is listed
    // under.
    QAction* running = commands.menu("changeType")->findChild<QAction*>(QStringLiteral("type:running"));
    ASSERT_NE(running, nullptr);
    running->trigger();
    ASSERT_EQ(list->retyped.size(), 1u);
    // Each entry pairs what was retyped with its new type; the second half is the type.
    EXPECT_EQ(list->retyped[0].second, ActivityType::running);
}

TEST_F(MenuTest, ChangeTypeListsEveryTypeOnceGroupedByCategory)
{
    // Types are told apart by object name, and inserting a name already there reports failure,
    // which is how a type listed twice is caught.
    std::set<QString> seen;
    int submenus = 0;
    for (QAction* item : commands.menu("changeType")->actions()) {
        // An entry with a menu is a category; one without is a type placed directly in the menu.
        if (QMenu* sub = item->menu()) {
            ++submenus;
            QStringList titles;
            for (QAction* typeItem : sub->actions()) {
                EXPECT_TRUE(seen.insert(typeItem->objectName()).second);
                EXPECT_FALSE(typeItem->icon().isNull()) << typeItem->text().toStdString();
                titles << typeItem->text();
            }
            // A submenu must offer a choice: a category with one type has to appear as a direct
            // entry instead.
            EXPECT_GE(titles.size(), 2);
        } else {
            EXPECT_TRUE(seen.insert(item->objectName()).second);
        }
    }
    // No name was seen twice, so equal counts mean that no type is missing.
    EXPECT_EQ(seen.size(), allCases<ActivityType>().size());
    EXPECT_GT(submenus, 0);
}

// An "&" in a category's or a type's name is shown as it is, never as the
// mark of a shortcut ("Marche & course", not "Marche _course").
TEST_F(MenuTest, TypeNamesShowTheirAmpersandsAndMarkNoShortcut)
{
    // Qt reads a single "&" as the mark of a shortcut and a doubled one as the character itself.
    // The text "Marche && course" therefore has no mnemonic, and is folded back to "Marche &
    // course" to compare it as shown.
    std::set<QString> shown;
    for (QAction* item : commands.menu("changeType")->actions()) {
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
        shown.insert(QString(item->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
        if (QMenu* sub = item->menu()) {
            for (QAction* typeItem : sub->actions())
                EXPECT_TRUE(QKeySequence::mnemonic(typeItem->text()).isEmpty()) << typeItem->text().toStdString();
        }
    }
    // Only the entries of the first level were collected, so the categories must be found there
    // and not deeper.
    for (const char* category : {"Marche & course", "Ski & neige", "Glisse & roule", "Salle & fitness",
                                 "Sports & raquettes"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(category))) << category;
}

TEST_F(MenuTest, NewRouteSelectsTheCreatedRouteUnderAllRoutes)
{
    focus({});
    // There is no list screen in this test, so the test hands over the pending selection itself
    // when the sidebar changes. The model is the connection's context, which ends the connection
    // with it.
    QObject::connect(&model->navigation(), &AppNavigationModel::sidebarSelectionChanged, model.get(),
                     [this] { model->navigation().handOverPendingSelections(); });
    // Called directly rather than through the menu so that the test can wait for the route to be
    // created before looking at the results.
    await(commands.newRoute(model.get()));
    EXPECT_EQ(model->navigation().sidebarSelection(), SidebarDestination::allCourses());
    // Fatal, because the first id is read from this selection just below and an empty one has
    // none.
    ASSERT_EQ(model->navigation().listSelection().size(), 1u);
    EXPECT_EQ(list->reloads, 1);
    const Uuid created = *model->navigation().listSelection().begin();
    // Read from the repository and not from the list, which proves that the route was stored.
    const auto stored = home.services.repository().fetchSummary(created);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "Nouveau parcours");
    // The home is new for each test, so a revision of 1 means that the creation was announced
    // once.
    EXPECT_EQ(home.services.libraryRevision(), 1);
}

} // namespace
} // namespace corvel::test
