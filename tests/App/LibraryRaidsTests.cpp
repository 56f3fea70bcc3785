// Raids and smart filters of the list model over a real store: membership,
// dates that follow the stages, counts and dominant types, filter saves.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/Library/LibraryEdits.h"
#include "Corvel/Services/PublicationsLeft.h"
#include "tests/App/LibraryFixtures.h"

namespace corvel {
namespace {

using test::Entry;
using test::run;

// Checks that raids and smart filters stay the same in two places: the snapshot, read through
// raid(), and the database, read through storedRaid(). Changes go through the model's groups or
// edits, which write to the store and bring the snapshot up to date, so the results can be read
// without a manual reload. Rows written directly to the repository do need one. Failures are
// provoked by refusing updates or dropping a table, and show as an error text on the model.
class RaidsTest : public test::LibraryTest {
protected:
    // Returns a pointer into the snapshot's list, or null for an unknown id. It holds only as long
    // as that list does, so the tests look the raid up again after each change and copy it before
    // editing.
    const Raid* raid(const Uuid& id) const
    {
        for (const auto& r : model.snapshot().raids())
            if (r.id == id)
                return &r;
        return nullptr;
    }
    // Reads the database afresh on every call. It returns a copy because the fetched list ends
    // with the function.
    std::optional<Raid> storedRaid(const Uuid& id)
    {
        for (auto& r : hub.repository().fetchRaids())
            if (r.id == id)
                return r;
        return std::nullopt;
    }
};

// 10 June 2024 08:00 UTC, 1 July 2024 08:00 UTC, 20 July 2024 08:00 UTC.
constexpr double june10 = 1718006400;
constexpr double july1 = 1719820800;
constexpr double july20 = 1721462400;

// A route among the stages stretches the dates but is left out of the count. The raid starts with
// b on 10 June, although a is given first, and ends with the route c, 1800 seconds after its start
// on 20 July. The count is 2 for three members.
TEST_F(RaidsTest, ANewRaidSpansItsActivitiesAndCountsTheNonRoutes)
{
    const Uuid a = add({.title = "a", .start = july1, .duration = 3600});
    const Uuid b = add({.title = "b", .start = june10, .duration = 7200});
    const Uuid c = add({.title = "c", .start = july20, .duration = 1800, .isCourse = true});
    reload();
    const auto id = run(model.groups().createRaid("Traversée", {a, b, c}));
    ASSERT_TRUE(id);
    ASSERT_NE(raid(*id), nullptr);
    EXPECT_EQ(raid(*id)->startDate, dateFromSeconds(june10));
    EXPECT_EQ(raid(*id)->endDate, dateFromSeconds(july20 + 1800));
    // The dates are written with the raid, not just worked out for display.
    EXPECT_EQ(storedRaid(*id)->startDate, dateFromSeconds(june10));
    const auto counts = model.groups().raidsWithCounts();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].second, 2);
    EXPECT_EQ(entry(a)->raidId, id);
}

// Creating a raid writes the raid and then its members' link to it. When the second write is
// refused, the first must be undone as well, or an empty raid would remain in the store.
TEST_F(RaidsTest, AFailedMemberWriteLeavesNoRaidBehind)
{
    const Uuid a = add({.title = "a"});
    reload();
    refuseActivityUpdates();
    const auto id = run(model.groups().createRaid("Fantôme", {a}));
    EXPECT_FALSE(id);
    EXPECT_TRUE(model.error().startsWith("Échec de la création du raid : "));
    EXPECT_TRUE(hub.repository().fetchRaids().empty());
}

// A raid's dates are worked out again each time its stages change, whichever way they change: a
// move, a date edit, a deletion or a removal. Each part starts from the raid the previous one
// left.
TEST_F(RaidsTest, ActivitiesLeavingARaidRefreshItsDates)
{
    const Uuid a = add({.title = "a", .start = june10, .duration = 3600});
    const Uuid b = add({.title = "b", .start = july1, .duration = 3600});
    const Uuid c = add({.title = "c", .start = july20, .duration = 3600});
    reload();
    const Uuid raidA = *run(model.groups().createRaid("A", {a, b, c}));
    const Uuid raidB = *run(model.groups().createRaid("B", {}));

    // A move to another raid.
    test::await(model.groups().addToRaid(raidB, {c}));
    // The move refreshes both raids. A loses its last stage and now ends with b, and B, empty
    // until now, takes its start from c.
    EXPECT_EQ(raid(raidA)->endDate, dateFromSeconds(july1 + 3600));
    EXPECT_EQ(raid(raidB)->startDate, dateFromSeconds(july20));

    // A date edit of a stage.
    test::await(model.edits().updateDates(b, dateFromSeconds(july20 + 86400), dateFromSeconds(july20 + 90000)));
    EXPECT_EQ(raid(raidA)->endDate, dateFromSeconds(july20 + 90000));
    EXPECT_EQ(storedRaid(raidA)->endDate, dateFromSeconds(july20 + 90000));

    // A deletion of a stage.
    test::await(model.edits().deleteActivity(b));
    settle();
    EXPECT_EQ(raid(raidA)->endDate, dateFromSeconds(june10 + 3600));

    // The last stage taken out.
    test::await(model.groups().removeFromRaid({a}));
    // A raid without stages stays but has no dates. Keeping the old ones would show a span that no
    // activity supports.
    EXPECT_FALSE(raid(raidA)->startDate);
    EXPECT_FALSE(raid(raidA)->endDate);
    EXPECT_FALSE(storedRaid(raidA)->startDate);
    EXPECT_TRUE(model.error().isNull()) << model.error().toStdString();
}

// Raids are listed by start date, newest first, with undated ones last. The route's raid starts on
// 20 July and comes before the mixed one of 10 June.
TEST_F(RaidsTest, CountsTypesAndOrderOfRaids)
{
    const Uuid run1 = add({.title = "r1", .type = ActivityType::running, .start = june10});
    const Uuid hike = add({.title = "h", .type = ActivityType::hiking, .start = july1});
    const Uuid route = add({.title = "p", .type = ActivityType::cyclingRoad, .start = july20, .isCourse = true});
    // Stored directly and without members, so the model learns of this raid from the reload.
    Raid undated{Uuid::random(), "Sans date", {}, {}, {}, {}, {}, {}, {}, now(), now(), false};
    hub.repository().createRaid(undated);
    reload();
    const Uuid mixed = *run(model.groups().createRaid("Mixte", {run1, hike}));
    const Uuid routeOnly = *run(model.groups().createRaid("Route", {route}));

    const auto counts = model.groups().raidsWithCounts();
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].first.id, routeOnly);
    EXPECT_EQ(counts[0].second, 0);
    EXPECT_EQ(counts[1].first.id, mixed);
    EXPECT_EQ(counts[1].second, 2);
    EXPECT_EQ(counts[2].first.id, undated.id);

    // A tie goes to the type declared first (hiking before running).
    EXPECT_EQ(model.groups().raidActivityType(mixed), ActivityType::hiking);
    // A route does not add to a raid's count, which is 0 here, but it does decide the raid's type.
    EXPECT_EQ(model.groups().raidActivityType(routeOnly), ActivityType::cyclingRoad);
    EXPECT_EQ(model.groups().raidActivityType(undated.id), std::nullopt);
    // Each raid counts once, under its dominant type: the mixed raid adds to hiking and nothing to
    // running. The raid without stages has no type and does not appear.
    EXPECT_EQ(model.groups().raidTypeCounts(), (std::vector<std::pair<ActivityType, int>>{{ActivityType::cyclingRoad, 1},
                                                                                 {ActivityType::hiking, 1}}));
}

// The name comes from the start dates of the chosen activities, read in the current zone. An empty
// choice or an unknown id leaves no date to use and gives the default name.
TEST_F(RaidsTest, SuggestedNamesFollowTheLocalMonth)
{
    // 30 June 2024 22:30 UTC is already July in Paris.
    const Uuid late = add({.title = "soir", .start = 1719786600});
    add({.title = "autre", .start = july20});
    reload();
    EXPECT_EQ(model.groups().suggestedRaidName({}), "Nouveau raid");
    EXPECT_EQ(model.groups().suggestedRaidName({Uuid::random()}), "Nouveau raid");
    test::TimeZoneScope paris("Europe/Paris");
    EXPECT_EQ(model.groups().suggestedRaidName({late}), "Raid juillet 2024");
    // This scope starts while the Paris one still exists, and the test goes on in UTC. They end in
    // reverse order when the test returns.
    test::TimeZoneScope utc("UTC");
    EXPECT_EQ(model.groups().suggestedRaidName({late}), "Raid juin 2024");
    // Activities over several months: the first and the last month.
    const Uuid july = add({.title = "juillet", .start = july20});
    const Uuid february = add({.title = "février", .start = 1739000000});  // 8 February 2025
    // Thirty days after 20 July is 19 August, a month strictly between June and February. It must
    // not appear in the name.
    const Uuid august = add({.title = "août", .start = july20 + 30 * 86400});
    reload();
    // The year is written once when both months share it, and after each month when they differ,
    // as in the next case. Two activities of the same month give a single month.
    EXPECT_EQ(model.groups().suggestedRaidName({late, july}), "Raid juin – juillet 2024");
    EXPECT_EQ(model.groups().suggestedRaidName({late, august, february}), "Raid juin 2024 – février 2025");
    EXPECT_EQ(model.groups().suggestedRaidName({july, july}), "Raid juillet 2024");
}

// The name is kept exactly as typed, with its spaces. Deleting the raid does not delete its
// activity, which remains with no raid.
TEST_F(RaidsTest, RenameSaveAndDeleteOfARaid)
{
    const Uuid a = add({});
    reload();
    const Uuid id = *run(model.groups().createRaid("Avant", {a}));
    test::await(model.groups().renameRaid(id, " Après "));
    EXPECT_EQ(raid(id)->name, " Après ");
    EXPECT_EQ(storedRaid(id)->name, " Après ");
    // A copy, since saving and deleting replace the raid it was read from. It is also what the
    // last save uses after the raid and its table are gone.
    Raid edited = *raid(id);
    edited.place = "Chamonix";
    test::await(model.groups().saveRaid(edited));
    EXPECT_EQ(storedRaid(id)->place, "Chamonix");
    test::await(model.groups().deleteRaid(id));
    EXPECT_EQ(raid(id), nullptr);
    EXPECT_FALSE(entry(a)->raidId);

    sql("DROP TABLE Raid");
    test::await(model.groups().saveRaid(edited));
    EXPECT_TRUE(model.error().startsWith("Échec de l'enregistrement du raid : "));
}

// The limit is in kilometres while the entries give metres: longOnes(20) accepts 30000 but not
// 5000, and longOnes(1) accepts both.
SmartFilter longOnes(double km)
{
    return {Uuid::random(), "Longues", true,
            {{Uuid::random(), SmartFilterField::distance, SmartFilterOperator::greater, "", km, 0}}, now(), now()};
}

// A raid whose site and film are online: "Annuler" keeps it; "Laisser en
// ligne" deletes it and lists both addresses, named after it, for the
// settings to take them down later.
TEST_F(RaidsTest, ADeletedPublishedRaidLeavesItsSiteAndFilmListed)
{
    const Uuid id = *run(model.groups().createRaid("Tour du Mont-Blanc", {add({})}));
    const std::string site = "https://site.example/raids/tour-du-mont-blanc/";
    const std::string film = "https://site.example/films/tour-du-mont-blanc/";
    hub.repository().updateRaidWebPublication(id, site, std::nullopt);
    hub.repository().updateRaidFilmPublishedURL(id, film);
    // The two addresses were written straight to the repository, so the snapshot must be loaded
    // again before the model can know that the raid is online.
    test::await(model.snapshot().reload());
    std::vector<QStringList> asked;
    PublishedDeletion answer = PublishedDeletion::cancel;
    // The answer is captured by reference, so the test can change it between the two deletions
    // without installing the question again.
    model.edits().setPublishedQuestion([&](const QStringList& titles) {
        asked.push_back(titles);
        return answer;
    });
    test::await(model.groups().deleteRaid(id));
    EXPECT_TRUE(storedRaid(id));
    // A cancelled deletion leaves no trace: the raid is still stored and nothing is listed as left
    // online.
    EXPECT_TRUE(publicationsLeft(hub.defaults()).empty());

    answer = PublishedDeletion::keepOnline;
    test::await(model.groups().deleteRaid(id));
    EXPECT_FALSE(storedRaid(id));
    // The question was asked at both deletions, each time with the raid's name alone, so the first
    // answer was not remembered.
    EXPECT_EQ(asked, (std::vector<QStringList>(2, QStringList{QStringLiteral("Tour du Mont-Blanc")})));
    EXPECT_EQ(publicationsLeft(hub.defaults()),
              (std::vector<PublicationLeft>{{site, "Tour du Mont-Blanc", "raids/"},
                                            {film, "Tour du Mont-Blanc", "films/"}}));
}

// Saving a filter adds it when its id is new and replaces the stored one when the id is known. The
// active filter changes only if it is the one being saved.
TEST_F(RaidsTest, SmartFiltersAreCreatedUpdatedAndDeleted)
{
    add({.title = "court", .distance = 5000});
    add({.title = "long", .start = 1.6e9, .distance = 30000});
    reload();
    SmartFilter other = longOnes(1);
    ASSERT_TRUE(run(model.groups().saveSmartFilter(other)));
    model.choices().setActiveSmartFilter(model.snapshot().smartFilters()[0]);

    // A new filter is appended; the active one stays.
    SmartFilter filter = longOnes(20);
    ASSERT_TRUE(run(model.groups().saveSmartFilter(filter)));
    ASSERT_EQ(model.snapshot().smartFilters().size(), 2u);
    EXPECT_EQ(model.snapshot().smartFilters()[1].id, filter.id);
    EXPECT_EQ(model.choices().activeSmartFilter()->id, other.id);
    EXPECT_EQ(model.groups().smartFilterCount(model.snapshot().smartFilters()[1]), 1);
    // One count per filter, in the order of the list: both activities are over 1 km, and only
    // "long" is over 20 km.
    EXPECT_EQ(model.groups().smartFilterCounts(), (std::vector<int>{2, 1}));

    // Saving the active filter applies its new rules at once.
    model.choices().setActiveSmartFilter(model.snapshot().smartFilters()[1]);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"long"}));
    // Only the operator changes and the id stays. The rule now reads under 20 km, so the list
    // switches from "long" to "court", and the store still holds two filters instead of three.
    filter.rules[0].op = SmartFilterOperator::less;
    ASSERT_TRUE(run(model.groups().saveSmartFilter(filter)));
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"court"}));
    EXPECT_EQ(SmartFilterStore(hub.persistence()).fetchSmartFilters().size(), 2u);

    // Deleting the active filter leaves the selection to the sidebar.
    test::await(model.groups().deleteSmartFilter(filter.id));
    EXPECT_EQ(model.snapshot().smartFilters().size(), 1u);
    // The deleted filter is gone from the list and the store but still active in the choices, so
    // whoever handles the deletion must also change the selection.
    EXPECT_EQ(model.choices().activeSmartFilter()->id, filter.id);
    EXPECT_EQ(SmartFilterStore(hub.persistence()).fetchSmartFilters().size(), 1u);
}

// The filter must not appear in the snapshot unless it was stored. The first load runs before the
// table is dropped, so that the failures come from the save and the deletion themselves, each with
// its own text.
TEST_F(RaidsTest, AFailedFilterSaveChangesNothingAndSaysSo)
{
    reload();
    sql("DROP TABLE SmartFilter");
    EXPECT_FALSE(run(model.groups().saveSmartFilter(longOnes(1))));
    EXPECT_TRUE(model.snapshot().smartFilters().empty());
    EXPECT_TRUE(model.error().startsWith("Échec de l'enregistrement du filtre : "));
    test::await(model.groups().deleteSmartFilter(Uuid::random()));
    EXPECT_TRUE(model.error().startsWith("Échec de la suppression du filtre : "));
}

} // namespace
} // namespace corvel
