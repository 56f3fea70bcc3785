// The navigation model: its start, the hand-over of a route or a raid across a
// change of sidebar destination, the notifications of real changes only.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/Shell/AppNavigationModel.h"

namespace corvel {
namespace {

// Drives a navigation model directly, with no window around it, and checks what its getters return
// and which change signals it emits. Selecting a route or raid takes effect at once when its list
// is already the sidebar destination. Otherwise the model changes destination first, and a
// listener on sidebarSelectionChanged must call handOverPendingSelections to turn the pending item
// into the selection. The tests play that listener with a lambda. The remaining tests cover the
// values the model and its destinations rest on: equality, hashing, the activity type and the raw
// names of the modes.
TEST(NavigationModel, StartsEmptyOnAllActivities)
{
    AppNavigationModel model;
    EXPECT_TRUE(model.listSelection().empty());
    EXPECT_EQ(model.visualizationMode(), VisualizationMode::activities);
    EXPECT_EQ(model.sidebarSelection(), SidebarDestination::allActivities());
    EXPECT_EQ(model.newRaidToken(), 0);
    EXPECT_EQ(model.newStagedRouteToken(), 0);
    EXPECT_TRUE(model.showStageInspector());
    // One value set among these is enough to fail the check, and the failure does not say which
    // one.
    EXPECT_FALSE(model.editingSmartFilter() || model.selectedStageId() || model.pendingCourseSelection() ||
                 model.selectedRaidInListId() || model.pendingRaidSelection());
}

TEST(NavigationModel, SelectCourseUnderAllRoutesSelectsAtOnce)
{
    AppNavigationModel model;
    model.setSidebarSelection(SidebarDestination::allCourses());
    // Two routes and a stage are set beforehand, so the checks below show that the old selection
    // is replaced rather than added to, and that the stage is dropped.
    model.setListSelection({Uuid::random(), Uuid::random()});
    model.setSelectedStageId(Uuid::random());
    // Created after the destination is set, so that the setup's own change is not counted.
    QSignalSpy sidebar(&model, &AppNavigationModel::sidebarSelectionChanged);
    const Uuid route = Uuid::random();
    model.selectCourse(route);
    EXPECT_EQ(model.listSelection(), AppNavigationModel::Selection{route});
    EXPECT_FALSE(model.selectedStageId());
    EXPECT_EQ(sidebar.count(), 0);
    EXPECT_FALSE(model.pendingCourseSelection());
}

TEST(NavigationModel, SelectCourseElsewhereHandsTheRouteOverThroughTheSidebarChange)
{
    AppNavigationModel model;
    model.setSidebarSelection(SidebarDestination::courseType(ActivityType::hiking));
    model.setListSelection({Uuid::random()});
    // The main window's reaction to every change of destination.
    QObject::connect(&model, &AppNavigationModel::sidebarSelectionChanged, &model,
                     [&model] { model.handOverPendingSelections(); });
    const Uuid route = Uuid::random();
    // Sender and receiver live in the same thread, so the lambda runs inside this call and the
    // hand-over is finished when it returns; no event loop is needed.
    model.selectCourse(route);
    EXPECT_EQ(model.sidebarSelection(), SidebarDestination::allCourses());
    EXPECT_EQ(model.listSelection(), AppNavigationModel::Selection{route});
    EXPECT_FALSE(model.pendingCourseSelection());
}

TEST(NavigationModel, SelectRaidHighlightsItWithOrWithoutASwitch)
{
    const Uuid raid = Uuid::random();
    {
        AppNavigationModel model;
        model.setSidebarSelection(SidebarDestination::allRaids());
        model.setListSelection({Uuid::random()});
        model.setSelectedStageId(Uuid::random());
        model.selectRaid(raid);
        // A raid is held apart from the list selection, which must end up empty rather than hold
        // the raid's id.
        EXPECT_TRUE(model.listSelection().empty());
        EXPECT_FALSE(model.selectedStageId());
        EXPECT_EQ(model.selectedRaidInListId(), raid);
    }
    {
        // A new model stands on all activities, so selecting the raid here has to change the
        // destination, unlike in the block above.
        AppNavigationModel model;
        QObject::connect(&model, &AppNavigationModel::sidebarSelectionChanged, &model,
                         [&model] { model.handOverPendingSelections(); });
        model.setListSelection({Uuid::random()});
        model.selectRaid(raid);
        EXPECT_EQ(model.sidebarSelection(), SidebarDestination::allRaids());
        EXPECT_EQ(model.selectedRaidInListId(), raid);
        EXPECT_FALSE(model.pendingRaidSelection());
        EXPECT_TRUE(model.listSelection().empty());
    }
}

TEST(NavigationModel, AssigningTheSameValueNotifiesNobody)
{
    AppNavigationModel model;
    const Uuid id = Uuid::random();
    model.setListSelection({id});
    QSignalSpy sidebar(&model, &AppNavigationModel::sidebarSelectionChanged);
    QSignalSpy selection(&model, &AppNavigationModel::listSelectionChanged);
    QSignalSpy mode(&model, &AppNavigationModel::visualizationModeChanged);
    // All activities and the activities mode are the starting values, so these calls change
    // nothing.
    model.setSidebarSelection(SidebarDestination::allActivities());
    model.setListSelection({id});
    model.setVisualizationMode(VisualizationMode::activities);
    EXPECT_EQ(sidebar.count() + selection.count() + mode.count(), 0);
    model.setSidebarSelection(SidebarDestination::forYear(2024));
    // Still 2024, but narrowed to hiking: a different destination, hence the second notification.
    model.setSidebarSelection(SidebarDestination::yearType(2024, ActivityType::hiking));
    EXPECT_EQ(sidebar.count(), 2);
}

TEST(NavigationModel, DestinationsCompareAndHashByCaseAndPayload)
{
    const Uuid filter = Uuid::random();
    EXPECT_EQ(SidebarDestination::yearType(2024, ActivityType::hiking), SidebarDestination::yearType(2024, ActivityType::hiking));
    // Same payload, different case; the next line keeps the case and varies the payload.
    EXPECT_NE(SidebarDestination::activityType(ActivityType::hiking), SidebarDestination::courseType(ActivityType::hiking));
    EXPECT_NE(SidebarDestination::forYear(2024), SidebarDestination::forYear(2023));
    EXPECT_EQ(hashValue(SidebarDestination::smartFilter(filter)), hashValue(SidebarDestination::smartFilter(filter)));
    // Unequal values may share a hash in general; this expects these two not to collide.
    EXPECT_NE(hashValue(SidebarDestination::allActivities()), hashValue(SidebarDestination::allCourses()));

    AppNavigationModel model;
    const std::pair<SidebarDestination, std::optional<ActivityType>> cases[] = {
        {SidebarDestination::yearType(2024, ActivityType::running), ActivityType::running},
        {SidebarDestination::raidType(ActivityType::cyclingRoad), ActivityType::cyclingRoad},
        {SidebarDestination::forYear(2024), std::nullopt},
        {SidebarDestination::smartFilter(filter), std::nullopt},
        {SidebarDestination::allCourses(), std::nullopt},
    };
    // One model goes through all the cases, so a type must not linger: after cyclingRoad, the year
    // alone has to give nullopt.
    for (const auto& [destination, type] : cases) {
        model.setSidebarSelection(destination);
        EXPECT_EQ(model.selectedActivityType(), type);
    }
}

TEST(NavigationModel, VisualizationModeFromItsRawValue)
{
    EXPECT_EQ(fromRawValue<VisualizationMode>("mapOverview"), VisualizationMode::mapOverview);
    EXPECT_EQ(fromRawValue<VisualizationMode>("statistics"), VisualizationMode::statistics);
    // A prefix of "mapOverview" is not enough; the whole name has to match.
    EXPECT_FALSE(fromRawValue<VisualizationMode>("map"));
    EXPECT_FALSE(fromRawValue<VisualizationMode>(""));
    // Adding a mode makes this fail, a prompt to extend the checks above.
    EXPECT_EQ(allCases<VisualizationMode>().size(), 3u);
}

} // namespace
} // namespace corvel
