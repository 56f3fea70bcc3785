// New, duplicated and reversed routes over a real hub and store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QtGlobal>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/RouteFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using Role = RouteWaypoint::Role;

// Runs route creation, duplication and reversal through hub.trackEdits() and checks what they
// leave behind: repository rows, stored files, the library revision and the import error. Each
// test owns a hub under a fresh home folder, so nothing carries over from one test to the next.
// shapedRoute() stores the fully furnished original and keeps its waypoints in a member, which
// later assertions compare with. Failures are provoked with library.refuse(), set after the data
// is prepared because preparing it uses the same store. The revision is read just before an
// operation, so the checks measure steps and not absolute values.
class RouteOperationsTest : public ::testing::Test {
protected:
    // The members, hub included, are already constructed when this runs, so only what reads TMPDIR
    // from here on sees the new folder.
    void SetUp() override
    {
        // Temporary GPX files of the copies land in a folder of the test's own.
        // Set through Qt, whose threads read the environment under the same lock.
        if (const char* old = std::getenv("TMPDIR"))
            oldTmp = old;
        qputenv("TMPDIR", QByteArray(tmp.path().c_str()));
    }
    // Runs before the members are destroyed, so TMPDIR has stopped naming the tmp folder by the
    // time that object goes away.
    void TearDown() override
    {
        // An empty optional means the variable did not exist, and then it must be removed again;
        // one that existed with an empty value still has an engaged optional and is put back.
        if (oldTmp)
            qputenv("TMPDIR", QByteArray(oldTmp->c_str()));
        else
            qunsetenv("TMPDIR");
    }

    // Waits for the task to finish and hands back its result, so the assertions after a call see
    // the finished state and a test body can stay an ordinary function.
    template <typename T>
    static T run(QCoro::Task<T>&& task)
    {
        return corvel::waitOrThrow(std::move(task));
    }

    /// A staged, editable route of 5 points with three waypoints (the middle
    /// one a stage stop) and two stages carrying every copied field.
    Uuid shapedRoute()
    {
        const Uuid id = library.importRoute(5);
        // Must be filled before the stages are built: the first stage takes waypoints[1].id as its
        // stop.
        waypoints = {test::waypoint(45.0, 6.0, Role::shaping, "Départ"),
                     test::waypoint(45.004, 6.0, Role::stageStop, "Refuge"),
                     test::waypoint(45.008, 6.0, Role::poi, "Sommet")};
        library.setWaypoints(id, waypoints);
        Track connector(2);
        connector[0].latitude = 45.1;
        connector[1].latitude = 45.2;
        // One encoded two-point track serves twice, as the end connector of the first stage and
        // the start connector of the second.
        const auto blob = TrackPointCodec::encode(connector);
        // The initialisers are positional, so a new field in Stage shifts them. Between them the
        // two stages fill each optional field at least once; the ranges 0 to 2 and 2 to 4 share
        // point 2, and the planned dates lie 86,400 seconds, one day, apart. The very early
        // creation date lets a test see that a copy gets a later one.
        Stage first{Uuid::random(), id, 0, "Jour 1", "Nuit au refuge", 0, 2, waypoints[1].id,
                    std::vector<std::uint8_t>{1, 2, 3}, 45.1, 6.1, blob, std::nullopt,
                    dateFromSeconds(1'720'000'000), dateFromSeconds(1), dateFromSeconds(1)};
        Stage second{Uuid::random(), id, 1, "Jour 2", std::nullopt, 2, 4, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, blob, dateFromSeconds(1'720'086'400),
                     dateFromSeconds(1), dateFromSeconds(1)};
        hub.repository().replaceStages(id, {first, second});
        hub.repository().updateIsStagedRoute(id, true);
        hub.repository().updateIsEditableRoute(id, true);
        return id;
    }

    // Returns the first summary that is not the original, so the answer is only certain while the
    // library holds that route and at most one other. Gives nullopt when there is no copy.
    std::optional<ActivitySummary> copyOf(const Uuid& original)
    {
        for (const auto& s : hub.repository().fetchSummaries())
            if (s.id != original)
                return s;
        return std::nullopt;
    }

    // Declaration order matters: hub is built from home.path(), and library from hub and files.
    // Destruction runs the other way, so the hub is gone before its folder object.
    test::TempDir home;
    test::TempDir files;
    test::TempDir tmp;
    std::optional<std::string> oldTmp;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::Library library{hub, files.path()};
    std::vector<RouteWaypoint> waypoints;
};

TEST_F(RouteOperationsTest, NewRoutesAreEmptyStagedEditableHikes)
{
    const auto before = hub.libraryRevision();
    const auto a = run(hub.trackEdits().newRoute());
    const auto b = run(hub.trackEdits().newRoute());
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // One step for each of the two creations.
    EXPECT_EQ(hub.libraryRevision(), before + 2);
    EXPECT_TRUE(hub.importError().isNull());
    for (const Uuid& id : {*a, *b}) {
        const auto route = library.summary(id);
        ASSERT_TRUE(route);
        EXPECT_EQ(route->title, "Nouveau parcours");
        EXPECT_EQ(route->activityType, ActivityType::hiking);
        EXPECT_TRUE(route->isCourse);
        EXPECT_TRUE(route->isEditableRoute);
        EXPECT_TRUE(route->isStagedRoute);
        EXPECT_EQ(route->startDate, route->endDate);
        EXPECT_EQ(route->distance, 0);
        EXPECT_EQ(route->duration, 0);
        EXPECT_EQ(route->elevationGain, 0);
        EXPECT_EQ(route->maxSpeed, 0);
        EXPECT_FALSE(route->avgHeartRate);
        EXPECT_EQ(route->sourceFileName, "");
        EXPECT_TRUE(library.track(id).empty());
        // Asks for the raw stored value: a new route has no waypoint data at all.
        EXPECT_FALSE(hub.repository().fetchRouteWaypointsData(id));
        EXPECT_TRUE(library.stages(id).empty());
    }
}

TEST_F(RouteOperationsTest, NewRouteFailures)
{
    // What the store refuses, how many routes remain afterwards, and how far the revision moves.
    struct Case {
        const char* refused;
        std::size_t routesLeft;
        qint64 revisionStep;
    };
    // A route whose staged flag cannot be set exists all the same, and is shown.
    for (const Case& c : {Case{"INSERT ON Activity", 0, 0}, Case{"UPDATE OF isStagedRoute ON Activity", 1, 1}}) {
        SCOPED_TRACE(c.refused);
        // Each case gets its own home and hub, so neither the refusal nor a route left by one case
        // can affect the next.
        test::TempDir otherHome;
        AppServices other{AppServices::Folders::under(otherHome.path())};
        test::Library otherLibrary{other, files.path()};
        otherLibrary.refuse(c.refused);
        const auto before = other.libraryRevision();
        // Both cases return nothing, yet they differ in the store: a refused insert leaves 0
        // routes and the revision unchanged, while a refused flag update comes after the insert
        // and leaves 1 route and one step.
        EXPECT_FALSE(run(other.trackEdits().newRoute()));
        EXPECT_EQ(other.importError(), "Échec de la création du parcours : " + test::storeFailure);
        EXPECT_EQ(other.libraryRevision(), before + c.revisionStep);
        const auto routes = other.repository().fetchSummaries();
        ASSERT_EQ(routes.size(), c.routesLeft);
        if (!routes.empty()) {
            EXPECT_FALSE(routes[0].isStagedRoute);
        }
    }
}

TEST_F(RouteOperationsTest, DuplicateCopiesTrackWaypointsStagesAndFlags)
{
    const Uuid id = shapedRoute();
    const auto original = *library.summary(id);
    const auto before = hub.libraryRevision();

    ASSERT_TRUE(run(hub.trackEdits().duplicateRoute(original)));
    // A single step, although track, flags, waypoints and stages are all copied.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_TRUE(hub.importError().isNull());

    const auto copy = copyOf(id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title, "Col du Galibier (copie)");
    EXPECT_EQ(copy->activityType, ActivityType::hiking);
    EXPECT_TRUE(copy->isCourse);
    EXPECT_TRUE(copy->isEditableRoute);
    EXPECT_TRUE(copy->isStagedRoute);
    // The copy went through the import road: a stored file of its own.
    EXPECT_FALSE(copy->sourceFileName.empty());
    EXPECT_NE(copy->sourceFileName, original.sourceFileName);
    EXPECT_TRUE(std::filesystem::exists(hub.storage().fileURL(copy->sourceFileName)));
    EXPECT_EQ(library.track(copy->id), library.track(id));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "temporary GPX file left";

    const auto copiedWaypoints = library.waypoints(copy->id);
    EXPECT_EQ(copiedWaypoints, waypoints);

    const auto originals = library.stages(id);
    const auto copies = library.stages(copy->id);
    // Has to be an ASSERT, since the loop indexes both lists with the same i.
    ASSERT_EQ(copies.size(), originals.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(copies[i].id, originals[i].id);
        EXPECT_EQ(copies[i].activityId, copy->id);
        EXPECT_EQ(copies[i].order, originals[i].order);
        EXPECT_EQ(copies[i].name, originals[i].name);
        EXPECT_EQ(copies[i].notes, originals[i].notes);
        // The stop identifier is carried over unchanged, which works only because the copied
        // waypoints keep their identifiers too; the stage's own identifier is new.
        EXPECT_EQ(copies[i].stopWaypointId, originals[i].stopWaypointId);
        EXPECT_EQ(copies[i].coverImageData, originals[i].coverImageData);
        EXPECT_EQ(copies[i].endOffTrackLatitude, originals[i].endOffTrackLatitude);
        EXPECT_EQ(copies[i].endOffTrackLongitude, originals[i].endOffTrackLongitude);
        EXPECT_EQ(copies[i].endConnectorData, originals[i].endConnectorData);
        EXPECT_EQ(copies[i].startConnectorData, originals[i].startConnectorData);
        EXPECT_EQ(copies[i].plannedDate, originals[i].plannedDate);
        EXPECT_GT(copies[i].createdAt, originals[i].createdAt);
    }
    // The stop identifiers resolve in the copy, so its index ranges are the same.
    const auto originalRanges = hub.repository().loadStages(id, library.track(id));
    const auto copyRanges = hub.repository().loadStages(copy->id, library.track(copy->id));
    ASSERT_EQ(copyRanges.size(), 2u);
    for (std::size_t i = 0; i < copyRanges.size(); ++i) {
        EXPECT_EQ(copyRanges[i].startIndex, originalRanges[i].startIndex);
        EXPECT_EQ(copyRanges[i].endIndex, originalRanges[i].endIndex);
    }
    // Fixes the actual value as well, because the comparison above would also pass if both routes
    // resolved to the same wrong index.
    EXPECT_EQ(copyRanges[0].endIndex, 2);
}

TEST_F(RouteOperationsTest, StagedFlagOfTheCopy)
{
    // The copy is staged when the original has the flag or has stage rows. These are three of the
    // four combinations; the duplicate test above covers the one with both.
    struct Case {
        bool staged;
        bool withStages;
        bool copyStaged;
        std::size_t copyStages;
    };
    for (const Case& c : {Case{true, false, true, 0}, Case{false, true, true, 2}, Case{false, false, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "staged " << c.staged << ", stage rows " << c.withStages);
        const Uuid id = shapedRoute();
        if (!c.withStages)
            hub.repository().replaceStages(id, {});
        // Has to follow shapedRoute(), which sets the flag to true.
        hub.repository().updateIsStagedRoute(id, c.staged);
        const auto route = *library.summary(id);
        // All cases share one library, so copyOf() could pick an earlier route. The snapshot holds
        // 1, 3 and then 5 routes, and the copy is the one whose identifier is not in it.
        const auto known = hub.repository().fetchSummaries();

        ASSERT_TRUE(run(hub.trackEdits().duplicateRoute(route)));
        std::optional<ActivitySummary> copy;
        for (const auto& s : hub.repository().fetchSummaries())
            if (std::none_of(known.begin(), known.end(), [&](const ActivitySummary& k) { return k.id == s.id; }))
                copy = s;
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->isStagedRoute, c.copyStaged);
        EXPECT_EQ(library.stages(copy->id).size(), c.copyStages);
    }
}

TEST_F(RouteOperationsTest, RouteWithoutTrackIsNotDuplicated)
{
    const auto empty = run(hub.trackEdits().newRoute());
    ASSERT_TRUE(empty);
    const Uuid onePoint = library.importRoute(1);
    // No point and a single point are refused alike, with the same message.
    for (const Uuid& id : {*empty, onePoint}) {
        // Cleared on each pass, so the message checked below must come from this call and not from
        // the previous one.
        hub.setImportError(QString());
        const auto before = hub.libraryRevision();
        const auto count = library.count();
        EXPECT_FALSE(run(hub.trackEdits().duplicateRoute(*library.summary(id))));
        EXPECT_EQ(hub.importError(), "Parcours sans tracé à dupliquer.");
        EXPECT_EQ(library.count(), count);
        EXPECT_EQ(hub.libraryRevision(), before);
    }
}

TEST_F(RouteOperationsTest, CopyStaysShownWhenCompletingItFails)
{
    const Uuid id = shapedRoute();
    // Set only now, because shapedRoute() stores waypoints itself.
    library.refuse("UPDATE OF routeWaypointsData ON Activity");
    const auto before = hub.libraryRevision();

    EXPECT_FALSE(run(hub.trackEdits().duplicateRoute(*library.summary(id))));
    EXPECT_EQ(hub.importError(), "Échec de la duplication : " + test::storeFailure);
    // The call reports failure, but the copy already exists, so the revision still moves to make
    // it appear.
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    const auto copy = copyOf(id);
    ASSERT_TRUE(copy);
    // Steps before the failure stay; nothing after it was done.
    EXPECT_TRUE(copy->isEditableRoute);
    // The flag is set and the waypoints are missing, so the editable flag is written before the
    // waypoints; the stages, which were not refused, are missing because they come later.
    EXPECT_TRUE(library.waypoints(copy->id).empty());
    EXPECT_TRUE(library.stages(copy->id).empty());
}

TEST_F(RouteOperationsTest, ReverseTurnsTrackAndWaypointsAndDropsStages)
{
    const Uuid id = shapedRoute();
    const Track track = library.track(id);
    const auto before = hub.libraryRevision();

    ASSERT_TRUE(run(hub.trackEdits().reverseRoute(id)));
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    const Track reversed = library.track(id);
    ASSERT_EQ(reversed.size(), track.size());
    auto expected = test::latitudesOf(track);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(test::latitudesOf(reversed), expected);
    // Re-reading the stored file does not undo the reversal.
    EXPECT_EQ(test::latitudesOf(library.storedFileTrack(id)), expected);
    auto reversedWaypoints = waypoints;
    std::reverse(reversedWaypoints.begin(), reversedWaypoints.end());
    EXPECT_EQ(library.waypoints(id), reversedWaypoints);
    EXPECT_TRUE(library.stages(id).empty());
    // Dropping the stage rows does not clear the flag: the route remains staged, with no stages.
    EXPECT_TRUE(library.summary(id)->isStagedRoute);

    // A second reversal brings back the track and the waypoints, but not the stages dropped by the
    // first.
    ASSERT_TRUE(run(hub.trackEdits().reverseRoute(id)));
    EXPECT_EQ(test::latitudesOf(library.track(id)), test::latitudesOf(track));
    EXPECT_EQ(library.waypoints(id), waypoints);
    EXPECT_TRUE(library.stages(id).empty());
    EXPECT_TRUE(hub.importError().isNull());
}

TEST_F(RouteOperationsTest, ReverseWithoutATrackToTurnReversesTheWaypoints)
{
    const Uuid onePoint = library.importRoute(1);
    const auto empty = run(hub.trackEdits().newRoute());
    ASSERT_TRUE(empty);
    for (const Uuid& id : {onePoint, *empty}) {
        const std::vector<RouteWaypoint> three{test::waypoint(45.0, 6.0), test::waypoint(45.1, 6.1, Role::poi),
                                               test::waypoint(45.2, 6.2, Role::stageStop, "Halte")};
        library.setWaypoints(id, three);
        // A stage is stored so that its removal can be seen even where there is no track to turn.
        hub.repository().replaceStages(id, {Stage{Uuid::random(), id, 0, "Jour 1", {}, 0, 0, {}, {}, {}, {}, {},
                                                  {}, {}, dateFromSeconds(1), dateFromSeconds(1)}});
        // The raw stored data is compared, not the decoded points, so the check also shows that
        // the track was left exactly as it was.
        const auto blob = hub.repository().fetchTrackData(id);

        ASSERT_TRUE(run(hub.trackEdits().reverseRoute(id)));
        EXPECT_EQ(hub.repository().fetchTrackData(id), blob);
        EXPECT_EQ(library.waypoints(id), (std::vector<RouteWaypoint>{three[2], three[1], three[0]}));
        EXPECT_TRUE(library.stages(id).empty());
    }
}

TEST_F(RouteOperationsTest, ReverseRefusesADamagedTrackBeforeWritingAnything)
{
    const Uuid id = shapedRoute();
    const std::vector<std::uint8_t> damaged{0x47, 0x50, 0x58, 0x50, 0xff};
    // Replaces the good track from shapedRoute() with bytes that the operation is expected to find
    // unreadable; waypoints and stages stay intact, so any write to them would show.
    hub.repository().updateTrack(id, damaged, ActivityStats::zero());
    const auto stages = library.stages(id);
    const auto before = hub.libraryRevision();

    EXPECT_FALSE(run(hub.trackEdits().reverseRoute(id)));
    EXPECT_EQ(hub.importError(), QStringLiteral("Échec de l'inversion : La trace enregistrée est illisible."));
    EXPECT_EQ(hub.repository().fetchTrackData(id), damaged);
    EXPECT_EQ(library.waypoints(id), waypoints);
    EXPECT_EQ(library.stages(id), stages);
    EXPECT_EQ(hub.libraryRevision(), before);
}

TEST_F(RouteOperationsTest, ReverseFailureKeepsWhatWasStored)
{
    const Uuid id = shapedRoute();
    const Track track = library.track(id);
    library.refuse("UPDATE OF routeWaypointsData ON Activity");
    const auto before = hub.libraryRevision();

    EXPECT_FALSE(run(hub.trackEdits().reverseRoute(id)));
    EXPECT_EQ(hub.importError(), "Échec de l'inversion : " + test::storeFailure);
    // The track is written before the waypoints, so it is already turned when the refusal comes:
    // its first latitude is the old last one. Waypoints and both stages keep their stored state,
    // and the revision does not move, unlike after a failed duplication.
    EXPECT_EQ(test::latitudesOf(library.track(id)).front(), track.back().latitude);
    EXPECT_EQ(library.waypoints(id), waypoints);
    EXPECT_EQ(library.stages(id).size(), 2u);
    EXPECT_EQ(hub.libraryRevision(), before);
}

} // namespace
} // namespace corvel
