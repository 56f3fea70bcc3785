// The window model: the twelve counters and their conditions, the derived
// values, the operations on the selection and the shared web-export record.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/Shell/WindowModel.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"

namespace corvel::test {
namespace {

// Builds the window model over a fixed list and keeps a raw pointer to that list, so a test can
// change what it shows and read what reached it. The model owns the list, so `list` is usable only
// while that `model` lives. Members are destroyed in reverse order, which lets the model go before
// the `home` whose repository it was given.
struct WindowModelTest : ::testing::Test {
    ShellHome home;
    FixedListModel* list = nullptr;
    std::unique_ptr<WindowModel> model;

    void make(std::vector<ActivitySummary> activities)
    {
        auto fixed = std::make_unique<FixedListModel>(std::move(activities));
        // The pointer is taken before the move, which leaves `fixed` empty.
        list = fixed.get();
        model = std::make_unique<WindowModel>(home.services.repository(), std::move(fixed));
    }
};

using Request = void (WindowModel::*)();
using Counter = qint64 (WindowModel::*)() const;

// Each request beside the counter it raises, as member pointers, so that one loop can send them
// all and another can read them all. A pair set wrongly would fail the counts below.
const std::pair<Request, Counter> selectionCounters[] = {
    {&WindowModel::requestRepair, &WindowModel::repairToken},
    {&WindowModel::requestElevation, &WindowModel::elevationToken},
    {&WindowModel::requestWebExport, &WindowModel::webExportToken},
    {&WindowModel::requestVideo, &WindowModel::videoToken},
    {&WindowModel::requestShare, &WindowModel::shareToken},
    {&WindowModel::requestDuplicate, &WindowModel::duplicateToken},
    {&WindowModel::requestSplit, &WindowModel::splitToken},
    {&WindowModel::requestSimplify, &WindowModel::simplifyToken},
    {&WindowModel::requestClean, &WindowModel::cleanToken},
    {&WindowModel::requestReverse, &WindowModel::reverseToken},
};

// Sends the whole table once without a selection, then twice with one. Two per counter also shows
// that no two requests share one: a shared counter would read 4 and the other 0.
TEST_F(WindowModelTest, EachRequestCountsOnlyWithASelection)
{
    const ActivitySummary a = summary("A");
    make({a});
    for (const auto& [request, counter] : selectionCounters)
        (model.get()->*request)();
    // New raid is requested on the model but counted by its navigation, hence its separate checks.
    model->requestNewRaid();
    for (const auto& [request, counter] : selectionCounters)
        EXPECT_EQ((model.get()->*counter)(), 0);
    EXPECT_EQ(model->navigation().newRaidToken(), 0);

    model->navigation().setListSelection({a.id});
    for (const auto& [request, counter] : selectionCounters) {
        (model.get()->*request)();
        (model.get()->*request)();
    }
    model->requestNewRaid();
    for (const auto& [request, counter] : selectionCounters)
        EXPECT_EQ((model.get()->*counter)(), 2);
    // The request made earlier without a selection left no trace, so this one is the first
    // counted.
    EXPECT_EQ(model->navigation().newRaidToken(), 1);
    // Each counter moves alone: none of the requests touched merge or map export.
    EXPECT_EQ(model->mergeToken(), 0);
    EXPECT_EQ(model->mapExportToken(), 0);
}

// Lifts one obstacle at a time: a single selected activity, then two under the routes, then two
// with one filtered out. Only the last request meets every condition.
TEST_F(WindowModelTest, MergeNeedsTwoListedActivitiesOutsideRoutesAndRaids)
{
    const ActivitySummary a = summary("A"), b = summary("B");
    make({a, b});
    model->navigation().setListSelection({a.id});
    model->requestMerge();
    EXPECT_EQ(model->mergeToken(), 0);

    model->navigation().setListSelection({a.id, b.id});
    model->navigation().setSidebarSelection(SidebarDestination::allCourses());
    model->requestMerge();
    EXPECT_EQ(model->mergeToken(), 0);

    // The selection is not set again after this: it survives the change of destination, and the
    // final merge relies on it.
    model->navigation().setSidebarSelection(SidebarDestination::allActivities());
    list->shown = std::vector<Uuid>{a.id};
    model->requestMerge();
    EXPECT_EQ(model->mergeToken(), 0) << "one of the two is hidden by the list's filters";

    list->shown.reset();
    // Watching starts after the refused requests, so the single signal belongs to the accepted
    // one.
    QSignalSpy spy(model.get(), &WindowModel::mergeTokenChanged);
    model->requestMerge();
    EXPECT_EQ(model->mergeToken(), 1);
    EXPECT_EQ(spy.count(), 1);
}

// Works with an empty list and no selection, unlike the other requests. The second call overwrites
// the extent of the first, while the counter keeps both: true then false leaves false and 2.
TEST_F(WindowModelTest, MapExportRecordsTheExtentThenCounts)
{
    make({});
    model->requestMapExport(true);
    model->requestMapExport(false);
    EXPECT_FALSE(model->mapExportFullRoute());
    EXPECT_EQ(model->mapExportToken(), 2);
}

// The selection stays the same throughout, so the destination alone decides. Raids allow neither
// edit, routes allow the track edit only, and activities allow both.
TEST_F(WindowModelTest, DuplicateTitleAndEditRulesFollowTheDestination)
{
    const ActivitySummary a = summary("A");
    make({a});
    model->navigation().setListSelection({a.id});
    const struct {
        SidebarDestination destination;
        const char* title;
        bool canEditTrack;
        bool canEditActivityTrack;
    } cases[] = {
        {SidebarDestination::raidType(ActivityType::hiking), "Dupliquer le raid", false, false},
        {SidebarDestination::allRaids(), "Dupliquer le raid", false, false},
        {SidebarDestination::allCourses(), "Dupliquer le parcours", true, false},
        {SidebarDestination::courseType(ActivityType::hiking), "Dupliquer le parcours", true, false},
        {SidebarDestination::forYear(2024), "Dupliquer l'activité", true, true},
        {SidebarDestination::allActivities(), "Dupliquer l'activité", true, true},
    };
    for (const auto& c : cases) {
        model->navigation().setSidebarSelection(c.destination);
        EXPECT_EQ(model->duplicateTitle().toStdString(), c.title);
        EXPECT_EQ(model->canEditTrack(), c.canEditTrack) << c.title;
        EXPECT_EQ(model->canEditActivityTrack(), c.canEditActivityTrack) << c.title;
    }
    // The last destination of the table, all activities, allowed editing; emptying the selection
    // is enough to withdraw it.
    model->navigation().setListSelection({});
    EXPECT_FALSE(model->canEditTrack());
}

// The identifiers go in as C, A, B and come back as B, A, C, the order in which the list was
// filled.
TEST_F(WindowModelTest, SelectedActivitiesFollowTheListOrderAndItsFilters)
{
    const ActivitySummary b = summary("B"), a = summary("A"), c = summary("C");
    make({b, a, c});
    model->navigation().setListSelection({c.id, a.id, b.id});
    const auto selected = model->selectedActivities();
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0].title, "B");
    EXPECT_EQ(selected[1].title, "A");
    EXPECT_EQ(selected[2].title, "C");

    // C stays selected but the list now shows only A, so no activity is both selected and shown.
    list->shown = std::vector<Uuid>{a.id};
    model->navigation().setListSelection({c.id});
    EXPECT_TRUE(model->selectedActivities().empty());
}

// The failure is placed in the middle: three recorded deletions prove that the walk goes on after
// B, and the selection is emptied even though B failed. The error is still there once the later
// deletion of C is done.
TEST_F(WindowModelTest, DeletionWalksEveryIdentifierThenEmptiesTheSelection)
{
    const ActivitySummary a = summary("A"), b = summary("B"), c = summary("C");
    make({a, b, c});
    list->failingDeletion = b.id;
    model->navigation().setListSelection({a.id, b.id, c.id});
    await(model->deleteActivities({a.id, b.id, c.id}));
    EXPECT_EQ(list->deleted.size(), 3u);
    EXPECT_TRUE(model->navigation().listSelection().empty());
    EXPECT_EQ(list->error(), QStringLiteral("Échec de la suppression : test"));
}

// Renaming reaches the list once per activity, while a change of type arrives as one call holding
// the whole set.
TEST_F(WindowModelTest, RenameAndRetypeGoToTheList)
{
    const ActivitySummary a = summary("A"), b = summary("B");
    make({a, b});
    await(model->renameFromRoute({a.id, b.id}));
    EXPECT_EQ(list->renamed.size(), 2u);
    await(model->changeType({a.id, b.id}, ActivityType::running));
    ASSERT_EQ(list->retyped.size(), 1u);
    EXPECT_EQ(list->retyped[0].first, (std::set<Uuid>{a.id, b.id}));
    EXPECT_EQ(list->retyped[0].second, ActivityType::running);
}

// Uses the constructor that takes no list. Deleting still empties the selection, although there is
// no list to delete from.
TEST_F(WindowModelTest, WithoutAListModelNothingIsSelectedAndNothingBreaks)
{
    model = std::make_unique<WindowModel>(home.services.repository());
    model->navigation().setListSelection({Uuid::random()});
    EXPECT_TRUE(model->selectedActivities().empty());
    model->requestMerge();
    model->exportSelectedAsGPX();
    await(model->deleteActivities({Uuid::random()}));
    EXPECT_TRUE(model->navigation().listSelection().empty());
}

// Resets halfway through a first run, so that the second start must show its own text and a
// fraction of 0, not the 0.5 left before.
TEST(WebExportProgressTest, StartAndReset)
{
    JobProgress progress;
    progress.start(QStringLiteral("Envoi…"));
    progress.setFraction(0.5);
    progress.reset();
    progress.start(QStringLiteral("Envoi de la page…"));
    EXPECT_TRUE(progress.running());
    EXPECT_EQ(progress.fraction(), 0.0);
    EXPECT_EQ(progress.summary(), QStringLiteral("Envoi de la page…"));
    // Attached after the start, so it counts the reset alone: three values are cleared with a
    // single signal.
    QSignalSpy changed(&progress, &JobProgress::changed);
    progress.reset();
    EXPECT_FALSE(progress.running());
    EXPECT_EQ(progress.fraction(), 0.0);
    EXPECT_TRUE(progress.summary().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    // Both calls must return the same object, since the record is shared.
    EXPECT_EQ(&webExportProgress(), &webExportProgress());
}

} // namespace
} // namespace corvel::test
