// Copy-making edits, repair and route from an activity, over a real hub and
// store with activities imported from GPX files.
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <utility>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelCore/Track/Stage.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using Positions = std::vector<std::pair<double, double>>;

// Keeps latitude and longitude only, so that a copy can be compared with its source even where the
// edit gives its points other times. The comparison is exact: coordinates must survive the writing
// and reading of the copy's GPX file without rounding.
Positions positions(const Track& track)
{
    Positions out;
    for (const TrackPoint& p : track)
        out.emplace_back(p.latitude, p.longitude);
    return out;
}

Positions reversed(Positions p)
{
    std::reverse(p.begin(), p.end());
    return p;
}

using Edit = std::function<QCoro::Task<bool>(AppServices&, const ActivitySummary&)>;

// Turns an edit that returns the new activity's id into one that returns success, so that all the
// edits fit the same table of cases. The task is taken by value and so lives in this coroutine's
// frame until it has been awaited.
QCoro::Task<bool> madeCopy(QCoro::Task<std::optional<Uuid>> edit)
{
    const std::optional<Uuid> copy = co_await edit;
    co_return copy.has_value();
}

// The lambda is not a coroutine itself: it only starts the edit and hands its task on. The hub and
// the summary are passed by reference, so both must outlive the run of that task.
const Edit reverseEdit = [](AppServices& hub, const ActivitySummary& s) { return madeCopy(hub.trackEdits().reverseActivity(s)); };
const Edit duplicateEdit = [](AppServices& hub, const ActivitySummary& s) { return hub.trackEdits().duplicateActivity(s); };

// The index is copied into the closure and passed on when the edit is called. As the closure is no
// coroutine, the running task does not read its captures.
Edit splitAt(std::int64_t index)
{
    return [index](AppServices& hub, const ActivitySummary& s) { return hub.trackEdits().splitActivity(s, index); };
}
Edit simplifyWith(double tolerance)
{
    return [tolerance](AppServices& hub, const ActivitySummary& s) {
        return madeCopy(hub.trackEdits().simplifyActivity(s, tolerance));
    };
}
Edit cleanAbove(double maxSpeed)
{
    return [maxSpeed](AppServices& hub, const ActivitySummary& s) { return hub.trackEdits().cleanActivity(s, maxSpeed); };
}

// A hub over its own empty library for each test. Members are destroyed in reverse order, so the
// hub goes first, then the override of the temporary directory, then the folders they use; moving
// the hub above them would break that.
class TrackEditsTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir files;
    test::TempDir temporary;
    test::TemporaryDirectoryOverride tmpdir{temporary.path()};
    AppServices hub{AppServices::Folders::under(home.path())};

    // Writes the points as a GPX file, imports it and reads the summary back from the store, so
    // that a test starts from what was saved, stored file name included. Without a value for
    // isCourse the import decides the flag by itself.
    ActivitySummary imported(const std::string& file, const std::vector<test::FilePoint>& points, ActivityType type,
                             const std::string& title, std::optional<bool> isCourse = std::nullopt,
                             const test::GpxContent& content = {})
    {
        const Uuid id = test::importFile(hub, test::writeTrack(files / file, points, content), type, title, isCourse);
        return *test::summaryOf(hub, id);
    }

    // Returns every match and not the first, so that a test can tell a missing copy from one made
    // twice. The summaries can be moved out because the fetched list is a temporary that nothing
    // else reads.
    std::vector<ActivitySummary> titled(const std::string& title)
    {
        std::vector<ActivitySummary> out;
        for (ActivitySummary& s : hub.repository().fetchSummaries())
            if (s.title == title)
                out.push_back(std::move(s));
        return out;
    }

    std::size_t activityCount() { return hub.repository().fetchSummaries().size(); }

    // The edits write their GPX under the overridden temporary directory before importing it.
    // Anything left there after an edit, successful or not, is a file that was not removed.
    bool temporaryFolderIsEmpty() { return std::filesystem::is_empty(temporary.path()); }
};

// Runs four edits over a timed activity and an untimed route, eight copies in all. Only the
// duplicate has no link to its source; the other three record where they came from.
TEST_F(TrackEditsTest, EachCopyCarriesTypeRouteFlagAndTitleAndIsLinkedUnlessDuplicated)
{
    const ActivitySummary timed = imported("col.gpx", test::northward(5), ActivityType::hiking, "Col");
    const ActivitySummary route =
        imported("boucle.gpx", test::northward(4, false), ActivityType::cyclingGravel, "Boucle", true);
    ASSERT_TRUE(route.isCourse);
    ASSERT_FALSE(timed.isCourse);

    struct Case {
        const char* suffix;
        Edit edit;
        bool linked;
        std::function<Positions(const Positions&)> expected;
    };
    // The two edits that could drop points are given limits that drop none: with a tolerance of 0
    // each turn of the zigzag stays, and the steps of about 236 m are far slower than 50 m/s. Any
    // lost point is therefore a fault of the copying and not of the limit.
    const auto same = [](const Positions& p) { return p; };
    const std::vector<Case> cases = {
        {" (sens inversé)", reverseEdit, true, reversed},
        {" (copie)", duplicateEdit, false, same},
        {" (simplifié)", simplifyWith(0), true, same},
        {" (nettoyé)", cleanAbove(50), true, same},
    };
    // A text set beforehand shows that a successful edit leaves the error alone: it neither clears
    // it nor writes its own.
    hub.setImportError("ancienne erreur");
    for (const Case& c : cases) {
        for (const ActivitySummary& source : {timed, route}) {
            SCOPED_TRACE(source.title + c.suffix);
            const Track before = test::pointsOf(hub, source.id);
            // Read anew for each case, since every successful edit raises the revision by exactly
            // one and the hub is shared by all eight.
            const qint64 revision = hub.libraryRevision();

            ASSERT_TRUE(test::run(c.edit(hub, source)));

            const auto copies = titled(source.title + c.suffix);
            ASSERT_EQ(copies.size(), 1u);
            const ActivitySummary& copy = copies[0];
            EXPECT_NE(copy.id, source.id);
            EXPECT_EQ(copy.activityType, source.activityType);
            EXPECT_EQ(copy.isCourse, source.isCourse);
            EXPECT_EQ(test::editedFrom(hub, copy.id), c.linked ? std::optional(source.id) : std::nullopt);
            EXPECT_EQ(positions(test::pointsOf(hub, copy.id)), c.expected(positions(before)));
            // Its own stored file, written by the application itself.
            EXPECT_EQ(copy.sourceFileFormat, SourceFileFormat::gpx);
            EXPECT_EQ(copy.sourceApp, std::nullopt);
            EXPECT_TRUE(std::filesystem::exists(hub.storage().fileURL(copy.sourceFileName)));
            EXPECT_NE(copy.sourceFileName, source.sourceFileName);

            EXPECT_EQ(test::pointsOf(hub, source.id), before);
            EXPECT_EQ(hub.libraryRevision(), revision + 1);
            EXPECT_EQ(hub.importError(), "ancienne erreur");
            EXPECT_TRUE(temporaryFolderIsEmpty());
        }
    }
}

TEST_F(TrackEditsTest, CleanDropsAJumpAndSimplifyKeepsTheEnds)
{
    // Point 2 is far too fast to reach from point 1 and is dropped. Point 3 is kept: from point 1
    // it is about 445 m away, a walking or running pace, while measured from the dropped point it
    // would be another jump of 55 km.
    auto points = test::northward(5);
    points[2].latitude = 45.5; // 55 km away within a minute
    const ActivitySummary jumpy = imported("saut.gpx", points, ActivityType::running, "Saut");
    ASSERT_TRUE(test::run(hub.trackEdits().cleanActivity(jumpy, 50)));
    const auto cleaned = titled("Saut (nettoyé)");
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(positions(test::pointsOf(hub, cleaned[0].id)),
              (Positions{{45.0, 6.0}, {45.002, 6.001}, {45.006, 6.001}, {45.008, 6.0}}));

    // The track sways by 0.001° of longitude, about 79 m at this latitude. A tolerance of 1000
    // swallows every turn, and only the first and last points are left.
    const ActivitySummary straight = imported("droit.gpx", test::northward(5), ActivityType::running, "Droit");
    ASSERT_TRUE(test::run(hub.trackEdits().simplifyActivity(straight, 1000)));
    const auto simplified = titled("Droit (simplifié)");
    ASSERT_EQ(simplified.size(), 1u);
    EXPECT_EQ(positions(test::pointsOf(hub, simplified[0].id)), (Positions{{45.0, 6.0}, {45.008, 6.0}}));
}

// Three different refusals: reversing and duplicating reject a source of one point, simplifying
// and cleaning reject what remains after their work, and splitting rejects the index. In each case
// the library, its revision and the temporary folder stay as they were.
TEST_F(TrackEditsTest, ResultsTooShortCreateNothing)
{
    const ActivitySummary single = imported("point.gpx", test::northward(1), ActivityType::hiking, "Point");
    const ActivitySummary walk = imported("marche.gpx", test::northward(5), ActivityType::walking, "Marche");
    struct Case {
        const char* name;
        const ActivitySummary& source;
        Edit edit;
        QString text;
    };
    const std::vector<Case> cases = {
        {"reverse", single, reverseEdit, "Trace trop courte."},
        {"duplicate", single, duplicateEdit, "Trace trop courte."},
        {"simplify", single, simplifyWith(10), "Résultat trop court."},
        {"clean", single, cleanAbove(50), "Résultat trop court."},
        {"split", single, splitAt(0), "Point de découpe trop proche d'une extrémité."},
        // Every point after the first goes faster than 0.1 m/s.
        {"clean rejecting all", walk, cleanAbove(0.1), "Résultat trop court."},
    };
    const std::size_t count = activityCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, because neighbouring cases expect the same text and one left
        // by the case before would pass for a new one.
        hub.setImportError(QString());
        const qint64 revision = hub.libraryRevision();
        EXPECT_FALSE(test::run(c.edit(hub, c.source)));
        EXPECT_EQ(hub.importError(), c.text);
        EXPECT_EQ(activityCount(), count);
        EXPECT_EQ(hub.libraryRevision(), revision);
        EXPECT_TRUE(temporaryFolderIsEmpty());
    }
}

// An activity that is not in the store gives one common text, while stored data that cannot be
// decoded gives the operation's own prefix followed by the reason.
TEST_F(TrackEditsTest, ATrackThatIsMissingOrUnreadableFailsWithTheOperationsText)
{
    ActivitySummary unknown = imported("a.gpx", test::northward(5), ActivityType::hiking, "A");
    // Only the summary in memory gets another id; the stored row is untouched. The edits look the
    // track up by that id, find nothing, and must not fall back on the rest of the summary.
    unknown.id = Uuid::random();
    const ActivitySummary unreadable = imported("b.gpx", test::northward(5), ActivityType::hiking, "B");
    // A single zero byte is present but cannot be decoded as a track, which separates this case
    // from a missing one.
    test::execute(hub, "UPDATE Activity SET trackData = X'00' WHERE id = '" + unreadable.id.toString() + "'");

    struct Case {
        Edit edit;
        QString prefix;
    };
    // This lambda is a coroutine, so it must not capture: its captures would live in the closure
    // and not in the coroutine's frame. It receives all it needs as parameters, and turns the
    // returned id into success or failure.
    const Edit route = [](AppServices& services, const ActivitySummary& s) -> QCoro::Task<bool> {
        auto creating = services.trackEdits().createRouteFromActivity(s.id);
        co_return (co_await creating).has_value();
    };
    const std::vector<Case> cases = {
        {reverseEdit, "Échec de l'inversion : "},       {duplicateEdit, "Échec de la duplication : "},
        {splitAt(2), "Échec de la découpe : "},         {simplifyWith(5), "Échec de la simplification : "},
        {cleanAbove(50), "Échec du nettoyage : "},      {route, "Échec de la création du parcours : "},
    };
    const std::size_t count = activityCount();
    // The error need not be cleared between runs: each expected text differs from the one before
    // it, so a stale text would fail the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        EXPECT_FALSE(test::run(c.edit(hub, unknown)));
        EXPECT_EQ(hub.importError(), "Trace introuvable.");
        EXPECT_FALSE(test::run(c.edit(hub, unreadable)));
        EXPECT_EQ(hub.importError(), c.prefix + "La trace enregistrée est illisible.");
    }
    EXPECT_EQ(activityCount(), count);
    EXPECT_EQ(hub.libraryRevision(), 0);
    // The last case tried to make a route of this activity. The flag must still be off, so the
    // track has to be read before anything is written.
    EXPECT_FALSE(test::summaryOf(hub, unreadable.id)->isCourse);
}

// The point of the split belongs to both halves. With four points, index 0 would leave one point
// in the first half and index 3 one in the second, so only 1 and 2 are allowed. Indexes outside
// the track, -5 and 99, get the same refusal instead of being moved inside it.
TEST_F(TrackEditsTest, SplitNeedsTwoPointsOnEachSide)
{
    const ActivitySummary source = imported("s.gpx", test::northward(4), ActivityType::hiking, "S");
    for (const std::int64_t index : {std::int64_t{0}, std::int64_t{3}, std::int64_t{-5}, std::int64_t{99}}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(test::run(hub.trackEdits().splitActivity(source, index)));
        EXPECT_EQ(hub.importError(), "Point de découpe trop proche d'une extrémité.");
    }
    EXPECT_EQ(activityCount(), 1u);
    EXPECT_EQ(hub.libraryRevision(), 0);
}

// Three points are the fewest that can be split: index 1 gives points 0 to 1 and points 1 to 2.
// Both halves carry the type, the route flag and the link of the source.
TEST_F(TrackEditsTest, SplitAtOneOfThreePointsMakesTwoLinkedHalvesSharingTheMiddle)
{
    const ActivitySummary source =
        imported("trois.gpx", test::northward(3, false), ActivityType::trailRunning, "Trois", true);
    ASSERT_TRUE(test::run(hub.trackEdits().splitActivity(source, 1)));

    const auto first = titled("Trois (1/2)");
    const auto second = titled("Trois (2/2)");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(positions(test::pointsOf(hub, first[0].id)), (Positions{{45.0, 6.0}, {45.002, 6.001}}));
    EXPECT_EQ(positions(test::pointsOf(hub, second[0].id)), (Positions{{45.002, 6.001}, {45.004, 6.0}}));
    for (const ActivitySummary& half : {first[0], second[0]}) {
        EXPECT_EQ(test::editedFrom(hub, half.id), source.id);
        EXPECT_EQ(half.activityType, ActivityType::trailRunning);
        EXPECT_TRUE(half.isCourse);
    }
    // Two activities were created, but the edit counts as one change, so the lists are refreshed
    // once.
    EXPECT_EQ(hub.libraryRevision(), 1);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

// The two halves are not stored as one transaction. When the second is refused, the first stays,
// with its link, and the edit returns false; the revision still rises by one so that the screens
// show the half that exists.
TEST_F(TrackEditsTest, ASecondHalfThatCannotBeStoredLeavesTheFirstAndShowsIt)
{
    const ActivitySummary source = imported("d.gpx", test::northward(5), ActivityType::hiking, "D");
    // The trigger refuses only titles ending in (2/2), so the first half is stored normally and
    // the failure falls between the two.
    test::execute(hub, "CREATE TRIGGER refuse BEFORE INSERT ON Activity WHEN NEW.title LIKE '% (2/2)' "
                       "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    EXPECT_FALSE(test::run(hub.trackEdits().splitActivity(source, 2)));

    const auto first = titled("D (1/2)");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(test::editedFrom(hub, first[0].id), source.id);
    EXPECT_TRUE(titled("D (2/2)").empty());
    EXPECT_EQ(hub.importError(), "Échec de la découpe : La bibliothèque n’a pas pu être enregistrée.");
    EXPECT_EQ(hub.libraryRevision(), 1);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

// The link is written by an update after the copy has been inserted. If that update fails, the
// copy stays without a link, the edit reports the failure, and the revision rises so that the copy
// is not hidden.
TEST_F(TrackEditsTest, ACopyWhoseLinkCannotBeSavedStaysAndIsShown)
{
    const ActivitySummary source = imported("l.gpx", test::northward(5), ActivityType::hiking, "L");
    test::execute(hub, "CREATE TRIGGER refuse BEFORE UPDATE OF editedFromActivityId ON Activity "
                       "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    std::vector<bool> onMainThread;
    // Connected without a context object, a functor runs directly in the thread that emits the
    // signal. Comparing the current thread with the hub's therefore shows where the edit changes
    // the hub's state, which must be the hub's own thread.
    const auto record = [&] { onMainThread.push_back(QThread::currentThread() == hub.thread()); };
    QObject::connect(&hub, &AppServices::importErrorChanged, record);
    QObject::connect(&hub, &AppServices::libraryRevisionChanged, record);
    EXPECT_FALSE(test::run(hub.trackEdits().reverseActivity(source)));
    // Exactly two signals, one for the error and one for the revision, both on the hub's thread.
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true}));

    const auto copies = titled("L (sens inversé)");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(test::editedFrom(hub, copies[0].id), std::nullopt);
    EXPECT_EQ(hub.importError(), "Échec de l'inversion : La bibliothèque n’a pas pu être enregistrée.");
    EXPECT_EQ(hub.libraryRevision(), 1);
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

// The reference of a merge is the piece that starts first, and with equal starts the one listed
// first. Its summary gives the title, type, route flag and link of the result.
TEST_F(TrackEditsTest, MergeTakesTitleTypeFlagAndLinkFromTheEarliestFirstListed)
{
    // Same day and times: equal starts.
    const ActivitySummary a = imported("a.gpx", test::northward(3), ActivityType::hiking, "Matin");
    const ActivitySummary b = imported("b.gpx", test::northward(3), ActivityType::running, "Midi");
    ASSERT_EQ(a.startDate, b.startDate);
    ActivitySummary earlier = imported("c.gpx", test::northward(3), ActivityType::cyclingRoad, "Aube");
    // Changed only in memory: the stored row keeps its date. The third case, where the piece
    // listed second becomes the reference, thus shows that the merge goes by the summaries it is
    // given. The same holds for the route flag set on routeB below.
    earlier.startDate = a.startDate - std::chrono::hours(1);
    ActivitySummary routeB = b;
    routeB.isCourse = true;

    const Track points = test::pointsOf(hub, a.id);
    // Every piece gets the same three points, which keeps the expected track simple; the order in
    // which the pieces are joined can therefore not be seen in this test.
    const auto piecesOf = [&](const std::vector<ActivitySummary>& sources) {
        std::vector<TrackEdits::MergePiece> pieces;
        for (const ActivitySummary& s : sources)
            pieces.push_back({s, std::make_shared<const Track>(points), {}, false});
        return pieces;
    };
    struct Case {
        std::vector<ActivitySummary> sources;
        const ActivitySummary& reference;
    };
    const std::vector<Case> cases = {
        {{a, b}, a},
        {{routeB, a}, routeB},
        {{a, earlier, b}, earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference.title);
        const qint64 revision = hub.libraryRevision();
        ASSERT_TRUE(test::run(hub.trackEdits().mergeActivities(piecesOf(c.sources))));
        const auto copies = titled(c.reference.title + " (fusion)");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].activityType, c.reference.activityType);
        EXPECT_EQ(copies[0].isCourse, c.reference.isCourse);
        EXPECT_EQ(test::editedFrom(hub, copies[0].id), c.reference.id);
        Positions joined;
        // The tracks are put end to end: two pieces give 6 points and three give 9. No point is
        // dropped at a joint, because one piece ends at 45.004 and the next begins at 45.0.
        for (std::size_t k = 0; k < c.sources.size(); ++k)
            for (const auto& p : positions(points))
                joined.push_back(p);
        EXPECT_EQ(positions(test::pointsOf(hub, copies[0].id)), joined);
        EXPECT_EQ(hub.libraryRevision(), revision + 1);
        // The merged copy is removed so that each case starts from the same three activities.
        test::execute(hub, "DELETE FROM Activity WHERE id = '" + copies[0].id.toString() + "'");
    }
    EXPECT_TRUE(temporaryFolderIsEmpty());
}

// Fewer than two points in all, empty pieces and an empty list are refused without a text: the
// merge returns false, keeps the error that was there and leaves the library and its revision
// alone.
TEST_F(TrackEditsTest, MergeOfTooFewPointsOrNoSourceSaysNothing)
{
    const ActivitySummary a = imported("a.gpx", test::northward(3), ActivityType::hiking, "A");
    const Track points = test::pointsOf(hub, a.id);
    hub.setImportError("ancienne erreur");
    const auto piece = [&](Track track) {
        return TrackEdits::MergePiece{a, std::make_shared<const Track>(std::move(track)), {}, false};
    };
    EXPECT_FALSE(test::run(hub.trackEdits().mergeActivities({piece(Track{points[0]})})));
    EXPECT_FALSE(test::run(hub.trackEdits().mergeActivities({piece(Track{})})));
    EXPECT_FALSE(test::run(hub.trackEdits().mergeActivities({})));
    EXPECT_EQ(hub.importError(), "ancienne erreur");
    EXPECT_EQ(activityCount(), 1u);
    EXPECT_EQ(hub.libraryRevision(), 0);
}

TEST_F(TrackEditsTest, ATemporaryFileThatCannotBeWrittenFailsWithThePrefix)
{
    const ActivitySummary a = imported("a.gpx", test::northward(3), ActivityType::hiking, "A");
    // From here the temporary directory is a folder that does not exist. The merge itself is
    // valid, one piece of three points, so it passes the check on the number of points and fails
    // only when it writes its file.
    const test::TemporaryDirectoryOverride nowhere(temporary / "absent");
    EXPECT_FALSE(test::run(hub.trackEdits().mergeActivities(
        {TrackEdits::MergePiece{a, std::make_shared<const Track>(test::pointsOf(hub, a.id)), {}, false}})));
    EXPECT_TRUE(hub.importError().startsWith("Échec de la fusion : ")) << hub.importError().toStdString();
    // The reason after the prefix depends on the system, so the test only asks that there is one.
    EXPECT_GT(hub.importError().size(), QString("Échec de la fusion : ").size());
    EXPECT_EQ(activityCount(), 1u);
    EXPECT_EQ(hub.libraryRevision(), 0);
}

// ---- Repair

TEST_F(TrackEditsTest, RepairRebuildsTheTrackAndTakesTheFilesTypeOnlyOverOther)
{
    test::GpxContent hike;
    hike.type = "hike";
    struct Case {
        ActivityType stored;
        ActivityType afterwards;
    };
    // The file says "hike". An activity stored as "other" takes the type from it, while one stored
    // as road cycling keeps its own, since a type already chosen outweighs the file's.
    for (const Case& c : {Case{ActivityType::other, ActivityType::hiking},
                          Case{ActivityType::cyclingRoad, ActivityType::cyclingRoad}}) {
        SCOPED_TRACE(rawValue(c.stored));
        const ActivitySummary s =
            imported(std::string(rawValue(c.stored)) + ".gpx", test::northward(5), c.stored, "R", false, hike);
        const Track original = test::pointsOf(hub, s.id);
        // Wipes the points and the distance, so that finding them again afterwards proves that
        // they were rebuilt from the stored file. The summary read before this line still holds
        // the distance to compare with.
        test::execute(hub, "UPDATE Activity SET trackData = NULL, distance = 0 WHERE id = '" + s.id.toString() + "'");
        const qint64 revision = hub.libraryRevision();

        ASSERT_TRUE(test::run(hub.trackEdits().repairSource(s.id))) << hub.importError().toStdString();

        EXPECT_EQ(test::pointsOf(hub, s.id), original);
        const ActivitySummary repaired = *test::summaryOf(hub, s.id);
        EXPECT_EQ(repaired.activityType, c.afterwards);
        EXPECT_DOUBLE_EQ(repaired.distance, s.distance);
        EXPECT_EQ(repaired.title, "R");
        EXPECT_EQ(hub.libraryRevision(), revision + 1);
    }
    EXPECT_TRUE(hub.importError().isNull());
}

// The file has no times, so a repair finds no dates in it. The dates given to the route later,
// 6:00 to 18:00 on 1 June, exist only in the store and must not be overwritten by that absence.
TEST_F(TrackEditsTest, RepairOfAnUntimedRouteKeepsItsDates)
{
    const ActivitySummary route =
        imported("route.gpx", test::northward(4, false), ActivityType::hiking, "Parcours daté", true);
    const Date start = UtcCalendar::date(2025, 6, 1, 6, 0, 0);
    const Date end = UtcCalendar::date(2025, 6, 1, 18, 0, 0);
    hub.repository().updateDates(route.id, start, end);
    ASSERT_TRUE(test::run(hub.trackEdits().repairSource(route.id))) << hub.importError().toStdString();
    const ActivitySummary repaired = *test::summaryOf(hub, route.id);
    EXPECT_EQ(repaired.startDate, start);
    EXPECT_EQ(repaired.endDate, end);
}

TEST_F(TrackEditsTest, RepairWithoutAUsableFileWritesNothing)
{
    // Each file has its own bytes: a missing file is looked for by its digest,
    // and the one gone must not meet a copy of itself under another name.
    const ActivitySummary gone = imported("gone.gpx", test::northward(5), ActivityType::other, "Disparue");
    std::filesystem::remove(hub.storage().fileURL(gone.sourceFileName));
    const ActivitySummary unnamed = imported("unnamed.gpx", test::northward(6), ActivityType::other, "Sans nom");
    test::execute(hub, "UPDATE Activity SET sourceFileName = NULL WHERE id = '" + unnamed.id.toString() + "'");
    const ActivitySummary outside = imported("outside.gpx", test::northward(7), ActivityType::other, "Dehors");
    test::execute(hub, "UPDATE Activity SET sourceFileName = '../../outside.gpx' WHERE id = '" +
                           outside.id.toString() + "'");
    const ActivitySummary broken = imported("broken.gpx", test::northward(8), ActivityType::other, "Abîmée");
    test::writeBroken(hub.storage().fileURL(broken.sourceFileName));

    // Taken after the rows and files have been altered, so that the comparison at the end covers
    // the failed repairs alone.
    const auto before = hub.repository().fetchSummaries();

    struct Case {
        Uuid id;
        QString text;
    };
    for (const Case& c :
         {Case{gone.id, "Fichier source introuvable dans le dossier synchronisé."},
          Case{unnamed.id, "Activité sans fichier source exploitable."},
          Case{Uuid::random(), "Activité sans fichier source exploitable."},
          Case{outside.id, "Échec de la réparation : Le chemin du fichier sort du dossier synchronisé."},
          Case{broken.id, "Échec de la réparation : Le fichier GPX est mal formé : "}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_FALSE(test::run(hub.trackEdits().repairSource(c.id)));
        // Compared by its beginning, because the text for a malformed file goes on with the
        // details of the parsing error.
        EXPECT_TRUE(hub.importError().startsWith(c.text)) << hub.importError().toStdString();
    }
    EXPECT_EQ(hub.repository().fetchSummaries(), before);
    EXPECT_EQ(hub.libraryRevision(), 0);
}

// ---- Route from an activity

TEST_F(TrackEditsTest, AnActivityBecomesAStagedRouteWithOneStageOverItsWholeTrack)
{
    // The activity is turned into a route in place: the id returned is its own and the title
    // stays. Its five points give one stage from index 0 to index 4.
    const ActivitySummary s = imported("r.gpx", test::northward(5), ActivityType::hiking, "Traversée");
    const auto result = test::run(hub.trackEdits().createRouteFromActivity(s.id));
    ASSERT_EQ(result, s.id) << hub.importError().toStdString();

    const ActivitySummary route = *test::summaryOf(hub, s.id);
    EXPECT_TRUE(route.isCourse);
    EXPECT_TRUE(route.isStagedRoute);
    // A staged route and an editable route are told apart: one made from a recording counts as
    // staged but not as editable.
    EXPECT_FALSE(route.isEditableRoute);
    EXPECT_EQ(route.title, "Traversée");
    // Stored rows keep no index range; the screens see the one derived for the track.
    const auto stages = hub.repository().loadStages(s.id, test::pointsOf(hub, s.id));
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_EQ(stages[0].name, "Étape 1");
    EXPECT_EQ(stages[0].activityId, s.id);
    EXPECT_EQ(stages[0].order, 0);
    EXPECT_EQ(stages[0].startIndex, 0);
    EXPECT_EQ(stages[0].endIndex, 4);
    EXPECT_EQ(stages[0].stopWaypointId, std::nullopt);
    EXPECT_EQ(stages[0].plannedDate, std::nullopt);
    EXPECT_EQ(hub.libraryRevision(), 1);
}

TEST_F(TrackEditsTest, ARouteThatHasStagesKeepsThem)
{
    // The stage put here covers points 1 to 3 and not the whole track. A conversion that created
    // its default stage anyway would replace "Jour 1" or add a second one, and the stored rows
    // would no longer match.
    const ActivitySummary s = imported("r.gpx", test::northward(5), ActivityType::hiking, "Étapes");
    Stage mine;
    mine.id = Uuid::random();
    mine.activityId = s.id;
    mine.name = "Jour 1";
    mine.startIndex = 1;
    mine.endIndex = 3;
    hub.repository().replaceStages(s.id, {mine});
    const auto before = hub.repository().fetchStages(s.id);

    EXPECT_EQ(test::run(hub.trackEdits().createRouteFromActivity(s.id)), s.id);
    EXPECT_EQ(hub.repository().fetchStages(s.id), before);
    EXPECT_TRUE(test::summaryOf(hub, s.id)->isStagedRoute);
    EXPECT_EQ(hub.libraryRevision(), 1);
}

TEST_F(TrackEditsTest, AOnePointActivityDoesNotBecomeARoute)
{
    const ActivitySummary s = imported("p.gpx", test::northward(1), ActivityType::hiking, "Point");
    EXPECT_EQ(test::run(hub.trackEdits().createRouteFromActivity(s.id)), std::nullopt);
    EXPECT_EQ(hub.importError(), "Trace trop courte.");
    // The whole summary is compared, so a route flag set before the length check would show up
    // here.
    EXPECT_EQ(test::summaryOf(hub, s.id), s);
    EXPECT_TRUE(hub.repository().fetchStages(s.id).empty());
    EXPECT_EQ(hub.libraryRevision(), 0);
}

} // namespace
} // namespace corvel

namespace corvel {
namespace {

TEST_F(TrackEditsTest, CopiesKeepThePartsOfTheirSourceAndTheirDistanceWithoutTheStepBetween)
{
    // Two segments 111 km apart, three points 111 m apart in each.
    std::string gpx = "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk>";
    // The times are 10 s apart inside a segment, about 11 m/s. The segments start at 8:00:00 and
    // 8:30:00, so the step between them covers 111 km in 29 min 40 s, about 62 m/s.
    for (const char* degree : {"45", "46"}) {
        gpx += "<trkseg>";
        for (int k = 0; k < 3; ++k)
            gpx += fmt::format("<trkpt lat=\"{}.00{}\" lon=\"6\"><time>2024-05-01T08:{}:{}0Z</time></trkpt>", degree, k,
                               degree[1] == '5' ? "00" : "30", k);
        gpx += "</trkseg>";
    }
    gpx += "</trk></gpx>";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before the import reads it.
    std::ofstream(files / "parties.gpx", std::ios::binary) << gpx;
    const Uuid id = test::importFile(hub, files / "parties.gpx", ActivityType::hiking, "Parties", false);
    const ActivitySummary source = *test::summaryOf(hub, id);
    // Two steps of 111.2 m in each segment, four in all. The step from one segment to the next is
    // not counted, or the distance would be over 111 km.
    EXPECT_NEAR(source.distance, 4 * 111.2, 1);

    ASSERT_TRUE(test::run(hub.trackEdits().duplicateActivity(source)));
    ASSERT_TRUE(test::run(hub.trackEdits().reverseActivity(source)));
    // Index 4 is the middle point of the second segment. The first half takes points 0 to 4 and
    // still has two parts, with three counted steps; the second takes points 4 to 5, one step in a
    // single part.
    ASSERT_TRUE(test::run(hub.trackEdits().splitActivity(source, 4)));
    // Simplified, each part keeps its ends (the six points lie on one meridian);
    // cleaned at 30 m/s, the 62 m/s step into the second part is no jump.
    ASSERT_TRUE(test::run(hub.trackEdits().simplifyActivity(source, 1.0)));
    ASSERT_TRUE(test::run(hub.trackEdits().cleanActivity(source, 30.0)));
    struct Case {
        const char* title;
        std::vector<std::size_t> parts;
        double distance;
    };
    // The parts are given by the index of the first point of each part after the first, so a track
    // in one piece has an empty list. Two parts of three points give 3; simplified to their ends,
    // two parts of two points give 2.
    for (const Case& c : std::vector<Case>{{"Parties", {3}, 4 * 111.2},
                                           {"Parties (copie)", {3}, 4 * 111.2},
                                           {"Parties (sens inversé)", {3}, 4 * 111.2},
                                           {"Parties (1/2)", {3}, 3 * 111.2},
                                           {"Parties (2/2)", {}, 111.2},
                                           {"Parties (simplifié)", {2}, 4 * 111.2},
                                           {"Parties (nettoyé)", {3}, 4 * 111.2}}) {
        const auto copies = titled(c.title);
        ASSERT_EQ(copies.size(), 1u) << c.title;
        const auto blob = hub.repository().fetchTrackData(copies[0].id);
        ASSERT_TRUE(blob) << c.title;
        EXPECT_EQ(TrackPointCodec::decodeParted(*blob).partStarts, c.parts) << c.title;
        EXPECT_NEAR(copies[0].distance, c.distance, 1) << c.title;
    }
}

} // namespace
} // namespace corvel

// A copy of a recording is the same recording: real device files imported
// into a real library, then duplicated, reversed, split and merged back,
// copied with their raid, and read again by the library-wide jobs and the
// repair; each copy's figures and the device's count beside them are the
// import's (a reversal's with its climb and descent swapped).
namespace corvel {
namespace {

/// The figures the list shows and the device's count, as printed (0.01 m/s, 1 s, 1 m).
struct CopyFigures {
    // Kept as rounded text, so that small differences in the last digits of a sum do not matter
    // and a failure shows the values as a reader sees them.
    std::string duration, moving, distance, gain, loss, maxSpeed;
    DeviceTotals device;

    friend bool operator==(const CopyFigures&, const CopyFigures&) = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both sides of a
// failed comparison.
std::ostream& operator<<(std::ostream& out, const CopyFigures& f)
{
    return out << f.duration << " s, " << f.moving << " s, " << f.distance << " m, " << f.gain << "/" << f.loss
               << " m, " << f.maxSpeed << " m/s; device " << DeviceTotalsCodec::encode(f.device).value_or("-");
}

class CopiesKeepTheDeviceCountTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir temporary;
    test::TemporaryDirectoryOverride tmpdir{temporary.path()};
    AppServices hub{AppServices::Folders::under(home.path())};

    // Imports a recording with its suggested type, or "other" when there is none, and titles it
    // with the file name without its extension. The tests find the copies by adding the edit's
    // mark to that title, so each file's name has to be unique within a test.
    ActivitySummary importReal(const std::string& relative)
    {
        const ImportProposal proposal = hub.importer().proposeImport(std::filesystem::path(CORVEL_REALDATA_DIR) / relative);
        const ActivityType type = proposal.suggestedActivityType.value_or(ActivityType::other);
        const Uuid id = hub.importer().commitImport(proposal, type, std::filesystem::path(relative).stem().string(), false);
        return *test::summaryOf(hub, id);
    }

    ActivitySummary titled(const std::string& title) { return test::titled(hub, title); }

    // Reads the summary and the device's totals from the store at each call, so it also gives the
    // state after a repair or a new processing of the files.
    CopyFigures figures(const Uuid& id)
    {
        const ActivitySummary s = *test::summaryOf(hub, id);
        return {Numbers::formatFixed(s.duration, 0),      Numbers::formatFixed(s.movingDuration, 0),
                Numbers::formatFixed(s.distance, 0),      Numbers::formatFixed(s.elevationGain, 0),
                Numbers::formatFixed(s.elevationLoss, 0), Numbers::formatFixed(s.maxSpeed, 2),
                DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(id))};
    }

    // Gives the points together with the starts of their parts, both of which a merge needs. The
    // activity must have stored track data: the result of the fetch is used without a check, so it
    // is not for recordings without positions.
    TrackPointCodec::PartedTrack track(const Uuid& id)
    {
        return TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    }

    /// A raid of `members`, as the raids list makes it.
    Raid raidOf(const std::string& name, const std::vector<Uuid>& members)
    {
        Raid raid;
        raid.id = Uuid::random();
        raid.name = name;
        raid.createdAt = raid.updatedAt = now();
        // The raid is stored first, then the members are pointed at it by its id. Summaries read
        // before this call do not show the raid, so tests read them again before passing them on.
        hub.repository().createRaid(raid);
        hub.repository().updateRaidId(members, raid.id);
        return raid;
    }
};

TEST_F(CopiesKeepTheDeviceCountTest, EveryCopyOfARecordingHasItsFiguresAndItsCount)
{
    // A ride whose copies lost its device climb (415/430 m), an Edge 500 and
    // an ELEMNT whose halves merged back lost their climb (541 m) and duration
    // (23,595 s), a triathlon whose merged halves lost its legs (18.27 m/s).
    for (const std::string file : {"gpsbabel/garmin-oregon-700.fit", "python-fitparse/garmin-edge-500-activity.fit",
                                   "python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit",
                                   "sports-lib/4623204522.fit"}) {
        SCOPED_TRACE(file);
        const ActivitySummary source = importReal(file);
        const CopyFigures imported = figures(source.id);
        // Without any count from the device the comparisons below would hold for empty values and
        // prove nothing.
        ASSERT_TRUE(imported.device.elapsed || !imported.device.legs.empty());

        ASSERT_TRUE(test::run(hub.trackEdits().duplicateActivity(source)));
        EXPECT_EQ(figures(titled(source.title + " (copie)").id), imported);

        ASSERT_TRUE(test::run(hub.trackEdits().reverseActivity(source)));
        const ActivitySummary reversed = titled(source.title + " (sens inversé)");
        const CopyFigures back = figures(reversed.id);
        // Its figures from the reversed points: the same ground and time, the
        // climb and descent swapped; the device's count kept, swapped alike.
        EXPECT_EQ(back.duration, imported.duration);
        EXPECT_EQ(back.distance, imported.distance);
        // With a climb counted by the device, the two figures are swapped exactly. Without one
        // they are computed from the points, and the smoothing depends on the direction of travel,
        // so 1 % of difference is accepted.
        if (imported.device.ascent) {
            EXPECT_EQ(back.gain, imported.loss);
            EXPECT_EQ(back.loss, imported.gain);
        } else { // the points' climb, smoothed in the other direction
            EXPECT_NEAR(std::stod(back.gain), std::stod(imported.loss), 0.01 * std::stod(imported.loss));
        }
        EXPECT_EQ(back.device.elapsed, imported.device.elapsed);
        EXPECT_EQ(back.device.timer, imported.device.timer);
        EXPECT_EQ(back.device.distance, imported.device.distance);
        EXPECT_EQ(back.device.maxSpeed, imported.device.maxSpeed);
        EXPECT_EQ(back.device.ascent, imported.device.descent);
        EXPECT_EQ(back.device.descent, imported.device.ascent);
        EXPECT_EQ(back.device.legs.size(), imported.device.legs.size());
        // Reversing twice must give back every figure, including the moving time and the top
        // speed, which are not compared after the first reversal.
        ASSERT_TRUE(test::run(hub.trackEdits().reverseActivity(reversed)));
        EXPECT_EQ(figures(titled(source.title + " (sens inversé) (sens inversé)").id), imported);

        // The halves share the middle point: with 100 points, index 50 gives points 0 to 50 and 50
        // to 99, that is 51 and 50 points.
        const std::int64_t middle = static_cast<std::int64_t>(track(source.id).points.size() / 2);
        ASSERT_TRUE(test::run(hub.trackEdits().splitActivity(source, middle)));
        std::vector<TrackEdits::MergePiece> pieces;
        for (const char* half : {" (1/2)", " (2/2)"}) {
            const ActivitySummary piece = titled(source.title + half);
            const TrackPointCodec::PartedTrack t = track(piece.id);
            // A half is no whole: no device total, its own legs.
            const DeviceTotals kept = figures(piece.id).device;
            // The device's totals describe the whole recording and cannot be divided between
            // halves, so each half drops them. Legs can be assigned to a half, so they are kept
            // wherever the source had some.
            EXPECT_FALSE(kept.elapsed || kept.distance || kept.ascent);
            EXPECT_EQ(kept.legs.empty(), imported.device.legs.empty());
            // The starts of the parts go with the points; without them the merged track would lose
            // the breaks of the recording.
            pieces.push_back({piece, std::make_shared<const Track>(t.points), t.partStarts, false});
        }
        ASSERT_TRUE(test::run(hub.trackEdits().mergeActivities(pieces)));
        // The halves merged back are the ride's merge, not a half's.
        const ActivitySummary merged = titled(source.title + " (fusion)");
        // All the figures return, the device's totals among them, although neither half carried
        // them. The points equal the source's, so the point shared by the halves is kept once, and
        // the joint between them does not begin a new part.
        EXPECT_EQ(figures(merged.id), imported);
        EXPECT_EQ(track(merged.id).points, track(source.id).points);
        EXPECT_EQ(track(merged.id).partStarts, track(source.id).partStarts);

        // Read again from its stored file, the merged copy is the same.
        ASSERT_TRUE(test::run(hub.trackEdits().repairSource(merged.id)));
        EXPECT_EQ(figures(merged.id), imported);
    }

    // Every copy read again from its stored file by "Re-traiter les fichiers".
    std::vector<std::pair<Uuid, CopyFigures>> before;
    for (const ActivitySummary& s : hub.repository().fetchSummaries())
        before.emplace_back(s.id, figures(s.id));
    // This runs over everything the loop above created, halves and double reversals included. What
    // a copy's figures rest on must therefore be recoverable from its own stored file or row, not
    // only from the edit that made it.
    test::run(hub.libraryJobs().reprocessAll());
    for (const auto& [id, f] : before)
        EXPECT_EQ(figures(id), f) << test::summaryOf(hub, id)->title;
}

TEST_F(CopiesKeepTheDeviceCountTest, ARaidsCopyKeepsTheCountOfEachMember)
{
    const ActivitySummary ride = importReal("gpsbabel/garmin-oregon-700.fit");
    const ActivitySummary triathlon = importReal("fit-file-parser/triathlon_summary_first.fit");
    const Raid raid = raidOf("Semaine", {ride.id, triathlon.id});
    // Twice: a copy is wanted, never taken for a duplicate of the one before.
    for (int time = 0; time < 2; ++time) {
        bool ok = false;
        // The lambda captures by reference and is a coroutine, so its closure has to live until it
        // ends. It does, as a temporary of the whole statement, because the wait takes place
        // inside that statement; keeping the task for later would break this.
        test::await([&]() -> QCoro::Task<> {
            // The summaries are read again because the two above date from before the raid was
            // created.
            ok = co_await hub.libraryJobs().duplicateRaid(raid, {*test::summaryOf(hub, ride.id),
                                                                 *test::summaryOf(hub, triathlon.id)});
        }());
        ASSERT_TRUE(ok) << hub.importError().toStdString();
    }
    for (const ActivitySummary& source : {ride, triathlon}) {
        std::vector<ActivitySummary> copies;
        // A raid's copy keeps its members' titles without a mark, so the copies are recognised by
        // the same title under another id.
        for (const ActivitySummary& s : hub.repository().fetchSummaries())
            if (s.title == source.title && s.id != source.id)
                copies.push_back(s);
        ASSERT_EQ(copies.size(), 2u) << source.title;
        for (const ActivitySummary& copy : copies)
            EXPECT_EQ(figures(copy.id), figures(source.id)) << source.title;
        // Two copies, two files: never one by their bytes.
        const auto bytesOf = [&](const ActivitySummary& s) {
            std::ifstream in(hub.storage().fileURL(s.sourceFileName), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_NE(bytesOf(copies[0]), bytesOf(copies[1])) << source.title;
        // A file that cannot be opened reads as an empty string, which would also differ from a
        // real one; this rules that out for the first copy.
        EXPECT_FALSE(bytesOf(copies[0]).empty());
    }
}

TEST_F(CopiesKeepTheDeviceCountTest, CleaningAndSimplifyingKeepWhatTheRemovedPointsCouldNotChange)
{
    // A ride whose device counted 6 h 33 and a climb of 541 m the points do not give.
    for (const std::string file : {"python-fitparse/2019-02-17-062644-ELEMNT-297E-195-0.fit",
                                   "python-fitparse/garmin-edge-500-activity.fit"}) {
        SCOPED_TRACE(file);
        const ActivitySummary source = importReal(file);
        ASSERT_TRUE(test::run(hub.trackEdits().simplifyActivity(source, 2)));
        // Cleaned just below its top speed: a few points, far between.
        ASSERT_TRUE(test::run(hub.trackEdits().cleanActivity(source, 0.9 * source.maxSpeed)));
        for (const char* suffix : {" (simplifié)", " (nettoyé)"}) {
            SCOPED_TRACE(suffix);
            const ActivitySummary copy = titled(source.title + suffix);
            const std::size_t kept = track(copy.id).points.size();
            // Makes sure that the edit removed points. A copy left whole would meet all the
            // tolerances below without testing them.
            ASSERT_LT(kept, track(source.id).points.size());
            // The span kept, or an end cut off by a few seconds: the device's time.
            EXPECT_NEAR(copy.duration, source.duration, 60);
            // The moving time cannot exceed what the device's own timer counted for the whole
            // recording.
            EXPECT_LE(copy.movingDuration, *figures(source.id).device.timer);
            // Little ground in the points removed: the device's distance and climb, nearly whole.
            EXPECT_NEAR(copy.distance, source.distance, 0.01 * source.distance);
            // For a climb of 541 m, 3 % allows about 16 m for the points taken out.
            EXPECT_NEAR(copy.elevationGain, source.elevationGain, 0.03 * source.elevationGain);
            EXPECT_NEAR(copy.elevationLoss, source.elevationLoss, 0.03 * source.elevationLoss);
        }
    }
}

TEST_F(CopiesKeepTheDeviceCountTest, ARecordingWithoutPositionsIsDuplicatedAndCopiedWithItsRaid)
{
    // A pool swim and a strength session: figures, no point.
    const ActivitySummary swim = importReal("fitdecode/garmin-fr935-cr.fit");
    const ActivitySummary weights = importReal("fit-file-parser/suunto-weight.fit");
    for (const ActivitySummary& source : {swim, weights}) {
        // The recordings have no track but do have figures; a duration of zero would make the
        // comparisons meaningless.
        ASSERT_GT(source.duration, 0);
        hub.setImportError(QString());
        ASSERT_TRUE(test::run(hub.trackEdits().duplicateActivity(source))) << hub.importError().toStdString();
        // A duplicate is made even without any point, unlike a GPX of one point, which is refused
        // as too short: here the figures are what is copied.
        EXPECT_EQ(figures(titled(source.title + " (copie)").id), figures(source.id));
    }
    const Raid raid = raidOf("Salle", {swim.id, weights.id});
    bool ok = false;
    test::await([&]() -> QCoro::Task<> {
        ok = co_await hub.libraryJobs().duplicateRaid(raid, {*test::summaryOf(hub, swim.id), *test::summaryOf(hub, weights.id)});
    }());
    ASSERT_TRUE(ok) << hub.importError().toStdString();
    for (const ActivitySummary& source : {swim, weights}) {
        int copies = 0;
        for (const ActivitySummary& s : hub.repository().fetchSummaries())
            if (s.title == source.title && s.id != source.id) {
                ++copies;
                EXPECT_EQ(figures(s.id), figures(source.id));
                EXPECT_NE(s.raidId, source.raidId);
            }
        EXPECT_EQ(copies, 1) << source.title << ": no stage left out";
    }
}

TEST_F(CopiesKeepTheDeviceCountTest, APartlyTimedTrackReversedKeepsItsDuration)
{
    // Timed only in places: its reversal had times running backwards, and no duration.
    const ActivitySummary source = importReal("gpxpy/korita-zbevnica.gpx");
    // Fixes the starting value, 3 h 43 min 1 s, so that the check on the reversed copy is not a
    // comparison of two wrong durations.
    ASSERT_EQ(Numbers::formatFixed(source.duration, 0), "13381");
    ASSERT_TRUE(test::run(hub.trackEdits().reverseActivity(source)));
    const ActivitySummary reversed = titled(source.title + " (sens inversé)");
    EXPECT_EQ(Numbers::formatFixed(reversed.duration, 0), "13381");
    // The reversal gives the timed points new times, so the split between moving and standing may
    // shift a little; 1 % is allowed, about two minutes at most here.
    EXPECT_NEAR(reversed.movingDuration, source.movingDuration, 0.01 * source.movingDuration);
    EXPECT_GT(reversed.avgSpeed, 0);
    EXPECT_EQ(Numbers::formatFixed(reversed.distance, 0), Numbers::formatFixed(source.distance, 0));
    // Its times run forward, between the same first and last times.
    const Track points = test::pointsOf(hub, reversed.id);
    // Holds the last time seen, not the time of the point before: untimed points are passed over,
    // so two timed points are compared even with untimed ones between them. Equal times are
    // accepted.
    std::optional<Date> last;
    for (const TrackPoint& p : points)
        if (p.timestamp) {
            if (last)
                EXPECT_GE(*p.timestamp, *last);
            last = p.timestamp;
        }
    EXPECT_EQ(reversed.startDate, source.startDate);
    EXPECT_EQ(reversed.endDate, source.endDate);
}

} // namespace
} // namespace corvel
