// The screen factories over a real store, with the library installed as at
// start-up: a stand-in screen registered for a kind of item shows in a main
// window's detail column when such an item is selected, in that item's window
// and in a stage window, built with the context of the place it sits in.
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "tests/App/AppFixture.h"
#include "tests/App/LibraryFixtures.h"

namespace corvel {
namespace {

/// What a stand-in factory was given, one entry per screen built.
struct Built {
    ItemKind kind;
    ScreenPlace place;
    Uuid id;
    std::optional<StageWindowRef> stage;
    WindowModel* window;
    GatedWindow* host;
};

class ScreenFactoryTest : public test::LibraryTest {
protected:
    ScreenFactoryTest()
    {
        for (ItemKind kind : {ItemKind::activity, ItemKind::route, ItemKind::raid, ItemKind::stage})
            windows().setScreenFactory(kind, standIn());
    }
    WindowRegistry& windows() { return shell.windows(); }

    /// A label naming the item; `inPlace`: it takes another item of its kind in place.
    ScreenFactory standIn(bool inPlace = false)
    {
        return [this, inPlace](const ScreenContext& c) {
            built.push_back({c.kind, c.place, c.id, c.stage, &c.window, &c.host});
            EXPECT_EQ(&c.navigation, &c.window.navigation());
            EXPECT_EQ(&c.services, &hub);
            auto* label = new QLabel(QString::fromStdString(c.id.toString()), c.parent);
            label->setObjectName(QStringLiteral("standIn"));
            ItemScreen screen{label, {}};
            if (inPlace)
                screen.showItem = [label](const Uuid& id) { label->setText(QString::fromStdString(id.toString())); };
            return screen;
        };
    }

    /// The first main window, its list loaded with `count` entries.
    MainWindow* openMain(std::size_t count)
    {
        MainWindow* window = windows().openMainWindow();
        auto* content = window->findChild<ContentView*>();
        EXPECT_NE(content, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return content->listVM().snapshot().allActivities().size() == count; }, 10000));
        return window;
    }
    static QStackedWidget& detail(MainWindow& window)
    {
        return *window.findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
    }
    /// The stand-in the detail column shows, if any.
    static QLabel* shownStandIn(MainWindow& window)
    {
        return qobject_cast<QLabel*>(detail(window).currentWidget());
    }

    test::AppShell shell{hub};
    std::vector<Built> built;
};

TEST_F(ScreenFactoryTest, EachKindShowsItsScreenInTheDetailColumnItsItemWindowAndAStageWindow)
{
    const Uuid activity = add({.title = "Sortie"});
    const Uuid route = add({.title = "Boucle", .isCourse = true});
    const Uuid raid = *test::run(model.groups().createRaid("Traversée", {activity}));
    MainWindow* main = openMain(2);
    AppNavigationModel& navigation = main->model().navigation();

    struct Case {
        const char* what;
        ItemKind kind;
        Uuid id;
    };
    for (const Case& c : {Case{"activity", ItemKind::activity, activity}, Case{"route", ItemKind::route, route},
                          Case{"raid", ItemKind::raid, raid}}) {
        SCOPED_TRACE(c.what);
        built.clear();
        if (c.kind == ItemKind::raid) {
            navigation.setListSelection({});
            navigation.setSelectedRaidInListId(raid);
        } else {
            navigation.setSelectedRaidInListId(std::nullopt);
            navigation.setListSelection({c.id});
        }
        // The detail column follows the selection once the navigation model has settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownStandIn(*main) != nullptr && !built.empty(); }, 10000));
        QLabel* inMain = shownStandIn(*main);
        ASSERT_NE(inMain, nullptr);
        EXPECT_EQ(inMain->text(), QString::fromStdString(c.id.toString()));
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].kind, c.kind);
        EXPECT_EQ(built[0].place, ScreenPlace::mainWindow);
        EXPECT_EQ(built[0].window, &main->model());
        EXPECT_EQ(built[0].host, main);

        ItemWindow* item = windows().openItemWindow(c.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return item->content() != nullptr && built.size() == 2; }, 10000));
        auto* inItem = qobject_cast<QLabel*>(item->content());
        ASSERT_NE(inItem, nullptr);
        EXPECT_EQ(inItem->objectName(), QStringLiteral("standIn"));
        EXPECT_EQ(built[1].kind, c.kind);
        EXPECT_EQ(built[1].place, ScreenPlace::itemWindow);
        EXPECT_EQ(built[1].id, c.id);
        EXPECT_EQ(built[1].window, &item->model());
        EXPECT_EQ(built[1].host, item);
    }

    built.clear();
    const StageWindowRef ref{route, Uuid::random()};
    StageWindow* stage = windows().openStageWindow(ref);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage->shownContent() == ItemContent::route; }, 10000));
    auto* inStage = qobject_cast<QLabel*>(stage->content());
    ASSERT_NE(inStage, nullptr);
    EXPECT_EQ(inStage->objectName(), QStringLiteral("standIn"));
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0].kind, ItemKind::stage);
    EXPECT_EQ(built[0].place, ScreenPlace::stageWindow);
    EXPECT_EQ(built[0].id, route);
    EXPECT_EQ(built[0].stage, ref);
    EXPECT_EQ(built[0].window, &stage->model());
}

TEST_F(ScreenFactoryTest, TheDetailColumnKeepsAScreenPerItemOrHandsItTheNextOneInPlace)
{
    windows().setScreenFactory(ItemKind::activity, standIn(true));
    const Uuid first = add({.title = "Première", .start = 1.7e9});
    const Uuid second = add({.title = "Seconde", .start = 1.71e9});
    const Uuid routeA = add({.title = "Boucle A", .isCourse = true});
    const Uuid routeB = add({.title = "Boucle B", .isCourse = true});
    MainWindow* main = openMain(4);
    AppNavigationModel& navigation = main->model().navigation();

    // An activity screen follows the selection in place; a reload keeps it.
    navigation.setListSelection({first});
    QLabel* activityScreen = shownStandIn(*main);
    ASSERT_NE(activityScreen, nullptr);
    navigation.setListSelection({second});
    EXPECT_EQ(shownStandIn(*main), activityScreen);
    EXPECT_EQ(activityScreen->text(), QString::fromStdString(second.toString()));
    test::await(main->findChild<ContentView*>()->listVM().snapshot().reload());
    EXPECT_EQ(shownStandIn(*main), activityScreen);
    EXPECT_EQ(built.size(), 1u);

    // A route screen is the route's own: another route gets a fresh one.
    navigation.setListSelection({routeA});
    QPointer<QLabel> screenA = shownStandIn(*main);
    ASSERT_NE(screenA, nullptr);
    navigation.setListSelection({routeB});
    QLabel* screenB = shownStandIn(*main);
    ASSERT_NE(screenB, nullptr);
    EXPECT_NE(screenB, screenA.data());
    EXPECT_EQ(screenB->text(), QString::fromStdString(routeB.toString()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screenA.isNull()) << "the screen left behind is deleted";

    // Nothing selected: the empty state, the screen gone.
    navigation.setListSelection({});
    EXPECT_NE(dynamic_cast<ContentUnavailableView*>(detail(*main).currentWidget()), nullptr);
    EXPECT_EQ(main->findChild<ContentView*>()->itemScreen(), nullptr);
}

TEST_F(ScreenFactoryTest, AKindWithoutAFactoryLeavesTheColumnAndTheWindowEmpty)
{
    windows().setScreenFactory(ItemKind::route, nullptr);
    const Uuid route = add({.title = "Boucle", .isCourse = true});
    MainWindow* main = openMain(1);
    main->model().navigation().setListSelection({route});
    QWidget* shown = detail(*main).currentWidget();
    EXPECT_EQ(shown, detail(*main).widget(1));
    EXPECT_EQ(qobject_cast<QLabel*>(shown), nullptr);

    ItemWindow* item = windows().openItemWindow(route);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->shownContent() == ItemContent::route; }, 10000));
    EXPECT_EQ(item->content(), nullptr);
    EXPECT_TRUE(built.empty());
}

// The statistics and map modes go through their factories too: a stand-in per
// mode is built on entry with the window's context and fed what the list shows
// at each change; one built anew at each entry goes when its mode is left, the
// other stays; a mode without a factory leaves the column empty.
TEST_F(ScreenFactoryTest, EachModeShowsItsFactorysScreenFedWhatTheListShows)
{
    struct Made {
        VisualizationMode mode;
        QPointer<QLabel> label;
        std::vector<ModeInputs> fed;
    };
    // Shared with the screens' feeds, which the window may call until it closes.
    std::vector<std::shared_ptr<Made>> made;
    const auto standInMode = [&](bool fresh) {
        return [&, fresh](const ModeScreenContext& c) {
            EXPECT_EQ(&c.navigation, &c.window.navigation());
            EXPECT_EQ(&c.services, &hub);
            auto m = std::make_shared<Made>(Made{c.mode, new QLabel(c.parent), {}});
            made.push_back(m);
            return ModeScreen{m->label, [m](const ModeInputs& inputs) { m->fed.push_back(inputs); }, fresh};
        };
    };
    windows().setModeScreenFactory(VisualizationMode::statistics, standInMode(true));
    windows().setModeScreenFactory(VisualizationMode::mapOverview, standInMode(false));
    const Uuid first = add({.title = "Première", .start = 1.7e9});
    add({.title = "Seconde", .start = 1.71e9});
    MainWindow* main = openMain(2);
    AppNavigationModel& navigation = main->model().navigation();

    navigation.setVisualizationMode(VisualizationMode::statistics);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->mode, VisualizationMode::statistics);
    EXPECT_EQ(shownStandIn(*main), made[0]->label.data());
    ASSERT_FALSE(made[0]->fed.empty());
    EXPECT_EQ(made[0]->fed.back().listed.size(), 2u);
    EXPECT_EQ(made[0]->fed.back().shown.size(), 2u);
    EXPECT_FALSE(made[0]->fed.back().selectionActive);
    navigation.setListSelection({first});
    ASSERT_EQ(made[0]->fed.back().shown.size(), 1u);
    EXPECT_EQ(made[0]->fed.back().shown[0].id, first);
    EXPECT_EQ(made[0]->fed.back().listed.size(), 2u);
    EXPECT_TRUE(made[0]->fed.back().selectionActive);
    EXPECT_FALSE(made[0]->fed.back().route.has_value());

    navigation.setVisualizationMode(VisualizationMode::mapOverview);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(shownStandIn(*main), made[1]->label.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made[0]->label.isNull()) << "the statistics start over at the next entry";
    navigation.setVisualizationMode(VisualizationMode::statistics);
    navigation.setVisualizationMode(VisualizationMode::mapOverview);
    EXPECT_EQ(made.size(), 3u) << "a new statistics screen, the same map screen";
    EXPECT_EQ(shownStandIn(*main), made[1]->label.data());

    // Without a factory: an empty column.
    windows().setModeScreenFactory(VisualizationMode::statistics, nullptr);
    navigation.setVisualizationMode(VisualizationMode::statistics);
    EXPECT_EQ(detail(*main).currentWidget(), detail(*main).widget(1));
    EXPECT_EQ(made.size(), 3u);
    windows().setModeScreenFactory(VisualizationMode::mapOverview, nullptr);
}

} // namespace
} // namespace corvel
