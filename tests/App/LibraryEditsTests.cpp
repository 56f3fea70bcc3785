// The list model's single-field edits over a real store: the store write, the
// snapshot patch, the library revision rule and each failure's prefix.
#include <algorithm>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include "tests/App/LibraryFixtures.h"

namespace corvel {
namespace {

using test::Entry;
using test::run;

class EditsTest : public test::LibraryTest {};

// One edit of the list model with what must follow from it. The same table serves the successful
// run and the refused one, so a new edit added to it is covered by both.
struct EditCase {
    const char* name;
    // Whether the entry is created as a route in the successful run. The refused run ignores it.
    bool onRoute;
    std::function<QCoro::Task<>(LibraryModel&, Uuid)> edit;
    // Tells whether a summary shows the new value. It is asked of the snapshot's entry and of the
    // stored one alike.
    std::function<bool(const ActivitySummary&)> applied;
    // True for the cover, title, type and dates; false for the notes, the route flag and the
    // editable flag, which leave the revision alone.
    bool bumpsRevision;
    const char* prefix;
};

// Lambdas that need the date or the cover capture copies, so the cases stay valid after this
// function returns.
std::vector<EditCase> editCases()
{
    const Date start = dateFromSeconds(1.75e9);
    const std::vector<std::uint8_t> cover{0x89, 'P', 'N', 'G'};
    return {
        // Only a route's row carries its cover, as the store's summaries do.
        {"cover", true, [=](LibraryModel& m, Uuid id) { return m.edits().setCoverImage(id, cover); },
         [=](const ActivitySummary& s) { return s.coverImageData == cover; }, true,
         "Échec de la photo de couverture : "},
        {"title", false, [](LibraryModel& m, Uuid id) { return m.edits().rename(id, "Nouveau titre"); },
         [](const ActivitySummary& s) { return s.title == "Nouveau titre"; }, true, "Échec du renommage : "},
        {"notes", false, [](LibraryModel& m, Uuid id) { return m.edits().updateNotes(id, "Des notes"); },
         [](const ActivitySummary& s) { return s.notes == "Des notes"; }, false, "Échec de la mise à jour : "},
        {"type", false, [](LibraryModel& m, Uuid id) { return m.edits().changeType(id, ActivityType::running); },
         [](const ActivitySummary& s) { return s.activityType == ActivityType::running; }, true,
         "Échec du changement de type : "},
        {"course", false, [](LibraryModel& m, Uuid id) { return m.edits().setIsCourse(id, true); },
         [](const ActivitySummary& s) { return s.isCourse; }, false, "Échec du changement de catégorie : "},
        {"dates", false, [=](LibraryModel& m, Uuid id) { return m.edits().updateDates(id, start, dateFromSeconds(1.75e9 + 60)); },
         [=](const ActivitySummary& s) { return s.startDate == start; }, true,
         "Échec de la mise à jour de la date : "},
        {"editable", false, [](LibraryModel& m, Uuid id) { return m.edits().setEditableRoute(id, true); },
         [](const ActivitySummary& s) { return s.isEditableRoute; }, false, "Échec du changement : "},
    };
}

TEST_F(EditsTest, EachEditWritesPatchesAndBumpsTheRevisionAsItsRuleSays)
{
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        const Uuid id = add({.title = c.name, .isCourse = c.onRoute});
        // The entry must be in the snapshot before the edit, or there would be no row to patch.
        reload();
        const qint64 revision = hub.libraryRevision();
        test::await(c.edit(model, id));
        ASSERT_NE(entry(id), nullptr);
        EXPECT_TRUE(c.applied(*entry(id)));
        EXPECT_EQ(hub.libraryRevision(), revision + (c.bumpsRevision ? 1 : 0));
        // The store holds what the snapshot shows (summaries of activities
        // carry no cover: it is read on its own).
        auto stored = hub.repository().fetchSummary(id);
        ASSERT_TRUE(stored);
        stored->coverImageData = hub.repository().fetchCoverImageData(id);
        EXPECT_TRUE(c.applied(*stored));
        EXPECT_TRUE(model.error().isNull());
    }
}

TEST_F(EditsTest, AFailedEditKeepsTheOldValueAndTheRevisionAndNamesItsPrefix)
{
    // Pairs with the cases by position. The table is built again below in the same order, so index
    // i means the same edit in both.
    std::vector<std::pair<std::string, Uuid>> ids;
    for (const EditCase& c : editCases())
        ids.emplace_back(c.name, add({.title = c.name}));
    reload();
    // Refused only now, after the entries are stored and listed, so that nothing but the edits
    // themselves can fail.
    refuseActivityUpdates();
    const auto cases = editCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const EditCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const Uuid id = ids[i].second;
        // A copy, as the entry itself may be patched. Comparing whole summaries also shows that no
        // other field moved.
        const ActivitySummary before = *entry(id);
        const qint64 revision = hub.libraryRevision();
        // Cleared on each round, or the message of the case before could be taken for this one's.
        model.setError(QString());
        test::await(c.edit(model, id));
        EXPECT_EQ(*entry(id), before);
        EXPECT_EQ(hub.libraryRevision(), revision);
        EXPECT_TRUE(model.error().startsWith(QString::fromUtf8(c.prefix))) << model.error().toStdString();
        // Longer than the prefix alone, so the message must also carry a reason.
        EXPECT_GT(model.error().size(), QString::fromUtf8(c.prefix).size());
    }
}

TEST_F(EditsTest, AnIdentifierOutsideTheSnapshotStillBumpsTheRevision)
{
    reload();
    // Added after the reload, so the store knows it and the snapshot does not.
    const Uuid stored = add({.title = "Hors liste"});
    // An id with no row at all. Changing its type is not an error either, and the revision still
    // moves on by one.
    const Uuid unknown = Uuid::random();
    for (const Uuid& id : {stored, unknown}) {
        // Outside the snapshot when changed (the list reloads by itself after each revision).
        const auto& shown = model.snapshot().allActivities();
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [&](const auto& a) { return a.id == id; }));
        const qint64 revision = hub.libraryRevision();
        test::await(model.edits().changeType(id, ActivityType::running));
        EXPECT_EQ(hub.libraryRevision(), revision + 1);
        EXPECT_TRUE(model.error().isNull());
    }
    EXPECT_EQ(hub.repository().fetchSummary(stored)->activityType, ActivityType::running);
}

TEST_F(EditsTest, ClassifyingAsRouteMovesTheEntryAtOnce)
{
    const Uuid id = add({.title = "Sortie"});
    reload();
    test::await(model.edits().setIsCourse(id, true));
    // This edit does not move the revision, and no reload is asked for here, so the new counts
    // must come from patching the snapshot: from one activity and no route to the reverse.
    EXPECT_EQ(model.snapshot().activityCount(), 0u);
    EXPECT_EQ(model.snapshot().courseCount(), 1u);
}

TEST_F(EditsTest, ABatchGoesOnAfterAFailureAndKeepsItsText)
{
    const Uuid a = add({.title = "a"});
    const Uuid b = add({.title = "refusé"});
    const Uuid c = add({.title = "c"});
    reload();
    // Only the second entry is refused, so the third shows whether the batch went on after the
    // failure.
    sql("CREATE TRIGGER refuse BEFORE UPDATE ON Activity WHEN OLD.title = 'refusé' "
        "BEGIN SELECT RAISE(ABORT, 'refusé par le test'); END");
    test::await(model.edits().changeTypeOfSelection({a, b, c}, ActivityType::climbing));
    EXPECT_EQ(entry(a)->activityType, ActivityType::climbing);
    EXPECT_EQ(entry(b)->activityType, ActivityType::hiking);
    EXPECT_EQ(entry(c)->activityType, ActivityType::climbing);
    // The third entry succeeds after the second fails, and its success must not wipe the error.
    EXPECT_TRUE(model.error().startsWith("Échec du changement de type : "));

    model.setError(QString());
    test::await(model.edits().setIsCourseOfSelection({a, b, c}, true));
    EXPECT_TRUE(entry(a)->isCourse);
    EXPECT_FALSE(entry(b)->isCourse);
    EXPECT_TRUE(entry(c)->isCourse);
    EXPECT_TRUE(model.error().startsWith("Échec du changement de catégorie : "));
}

TEST_F(EditsTest, DeletingRemovesTheEntryAndItsStagesThroughOneMoveOfTheRevision)
{
    const Uuid id = add({.title = "Parcours", .isCourse = true});
    const Uuid kept = add({.title = "Autre"});
    // Gives the route a stage, so that the deletion has something to take along.
    sql("INSERT INTO Stage(id, activityId) VALUES ('S1', '" + id.toString() + "')");
    reload();
    const qint64 revision = hub.libraryRevision();
    test::await(model.edits().deleteActivity(id));
    // The list hears of it as every screen does: the revision moves on once, and it reads the store again.
    EXPECT_EQ(hub.libraryRevision(), revision + 1);
    // The deletion itself does not wait for the list, so the reload it sets off has to end before
    // the entries are checked.
    settle();
    EXPECT_EQ(entry(id), nullptr);
    EXPECT_NE(entry(kept), nullptr);
    EXPECT_TRUE(hub.repository().fetchStages(id).empty());
    EXPECT_FALSE(hub.repository().fetchSummary(id));

    sql("CREATE TRIGGER refuse BEFORE DELETE ON Activity BEGIN SELECT RAISE(ABORT, 'non'); END");
    test::await(model.edits().deleteActivity(kept));
    // Still the one step of the first deletion: a refused one moves nothing.
    EXPECT_EQ(hub.libraryRevision(), revision + 1);
    EXPECT_NE(entry(kept), nullptr);
    EXPECT_TRUE(model.error().startsWith("Échec de la suppression : "));
}

TEST_F(EditsTest, AnActivitysCoverIsStoredButNotCarriedByItsRow)
{
    const Uuid id = add({});
    reload();
    test::await(model.edits().setCoverImage(id, std::vector<std::uint8_t>{1, 2, 3}));
    // The edit patches the row by the rule the store's summaries follow, so the row has no cover
    // both right after the edit and after a reload.
    EXPECT_FALSE(entry(id)->coverImageData);
    EXPECT_EQ(hub.repository().fetchCoverImageData(id), (std::vector<std::uint8_t>{1, 2, 3}));
    reload();
    EXPECT_FALSE(entry(id)->coverImageData);
}

TEST_F(EditsTest, AReloadInFlightNeverLandsOverAnEdit)
{
    const Uuid id = add({.title = "Sortie"});
    reload();
    // Whether the reload reads before or after the write changes from run to run, so the race is
    // tried twenty times.
    for (int i = 0; i < 20; ++i) {
        const std::string notes = "Notes " + std::to_string(i);
        auto inFlight = model.snapshot().reload(); // reads the store, perhaps before the write below
        test::await(model.edits().updateNotes(id, notes));
        test::await(std::move(inFlight));
        // Waits until no load is left, so that an old result would have had its chance to land.
        // Editing notes does not move the revision, so no later reload would hide the mistake.
        while (model.snapshot().isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_EQ(entry(id)->notes, notes) << i;
    }
}

TEST_F(EditsTest, EditsOfOneEntryAskedTogetherLandInTheOrderTheyWereAsked)
{
    // Dating then clearing, typed fast: every write is started before the
    // first finishes, and the last one asked must be what stays.
    const Uuid id = add({.title = "Sortie"});
    reload();
    for (int round = 0; round < 5; ++round) {
        // The tasks are kept rather than awaited one by one, which lets all twelve edits be under
        // way together.
        std::vector<QCoro::Task<>> edits;
        for (int i = 0; i < 12; ++i)
            edits.push_back(model.edits().updateNotes(id, "Notes " + std::to_string(round) + "." + std::to_string(i)));
        for (auto& edit : edits)
            test::await(std::move(edit));
        // Twelve edits are numbered 0 to 11. The round is part of the text, so a value left by an
        // earlier round cannot pass for this one.
        const std::string last = "Notes " + std::to_string(round) + ".11";
        ASSERT_EQ(entry(id)->notes, last) << round;
        ASSERT_EQ(hub.repository().fetchSummary(id)->notes, last) << round;
    }
}

TEST_F(EditsTest, ACoverOfNoneRemovesTheStoredCover)
{
    // A route, because only a route's row carries its cover: the removal can then be seen in the
    // row as well as in the store.
    const Uuid id = add({.isCourse = true});
    reload();
    test::await(model.edits().setCoverImage(id, std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_TRUE(entry(id)->coverImageData);
    test::await(model.edits().setCoverImage(id, std::nullopt));
    EXPECT_FALSE(entry(id)->coverImageData);
    EXPECT_FALSE(hub.repository().fetchCoverImageData(id));
}

TEST_F(EditsTest, ATitleFromATrackWithoutBlobSaysSoAndLeavesTheRenamingSet)
{
    const Uuid id = add({.title = "Sans trace"});
    // Has no condition, which is enough here as the test adds a single activity.
    sql("UPDATE Activity SET trackData = NULL");
    reload();
    std::vector<bool> renaming;
    // Notes at each signal whether the id is in the set. The expected true then false means it
    // entered once and left once, even though the renaming failed.
    QObject::connect(&model.edits(), &LibraryEdits::renamingIdsChanged,
                     [&] { renaming.push_back(model.edits().renamingIds().contains(id)); });
    test::await(model.edits().renameFromRoute(id));
    EXPECT_EQ(model.error(),
              QStringLiteral("Impossible de déterminer un nom depuis le parcours (pas de réseau ou pas de GPS ?)."));
    EXPECT_EQ(renaming, (std::vector<bool>{true, false}));
    EXPECT_EQ(entry(id)->title, "Sans trace");
}

} // namespace
} // namespace corvel
