// The list model over a real store: loading, the one-time reclassification of
// routes, the composed list (scope, sidebar choices, filter set, search, sort)
// and the derived lists of the sidebar and the filter menu.
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/App/LibraryFixtures.h"

namespace corvel {
namespace {

using test::Entry;

// Exercises the library list from store to screen order: entries written to the store reach the
// snapshot through a reload, the choices narrow and sort that snapshot, and listedTitles() reads
// the result. The two halves behave differently, and the tests depend on it. New or changed rows
// need a reload or a signal from the hub before they show, while a changed choice or time zone
// must show in the very next read, with no reload in between. Error texts stay on the model, apart
// from both. The reclassification cases build their own hub and model, because its done flag
// outlives a single run.
class ListModelTest : public test::LibraryTest {};

TEST_F(ListModelTest, AnEmptyStoreGivesEmptyListsAndNoError)
{
    // The spy is created before the reload so that it sees both changes of the flag, on at the
    // start and off at the end. A count of 2 therefore means exactly one load.
    QSignalSpy loading(&model.snapshot(), &LibrarySnapshot::isLoadingChanged);
    reload();
    EXPECT_TRUE(model.snapshot().allActivities().empty());
    EXPECT_TRUE(model.choices().filteredActivities().empty());
    EXPECT_TRUE(model.snapshot().years().empty());
    EXPECT_TRUE(model.snapshot().sources().empty());
    EXPECT_TRUE(model.snapshot().tags().empty());
    EXPECT_TRUE(model.error().isNull());
    EXPECT_FALSE(model.snapshot().isLoading());
    EXPECT_EQ(loading.count(), 2);
}

// The activities and the raids are applied independently. With the Raid table gone, the activity
// written after the first load must still appear, the raid list must not be touched, and the
// failure must be reported.
TEST_F(ListModelTest, AFailedRaidFetchKeepsTheNewLibraryAndTheOldRaids)
{
    add({.title = "Avant"});
    reload();
    add({.title = "Après", .start = 1.8e9});
    sql("DROP TABLE Raid");
    QSignalSpy raids(&model.snapshot(), &LibrarySnapshot::raidsChanged);
    reload();
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Après", "Avant"}));
    // No raidsChanged at all, not even one carrying an empty list: a failed fetch must not look
    // like a library without raids.
    EXPECT_EQ(raids.count(), 0);
    EXPECT_TRUE(model.error().startsWith("Échec du chargement : ")) << model.error().toStdString();
    // The text has to be longer than its prefix, so the cause of the failure is part of the
    // message.
    EXPECT_GT(model.error().size(), QStringLiteral("Échec du chargement : ").size());
    EXPECT_FALSE(model.snapshot().isLoading());

    // A later successful reload leaves the text for the screen to clear.
    sql("CREATE TABLE Raid (rowid INTEGER PRIMARY KEY, id TEXT, name TEXT, startDate REAL)");
    const QString before = model.error();
    // The table exists again, so this load succeeds, and the earlier message must still be there,
    // neither cleared nor replaced.
    reload();
    EXPECT_EQ(model.error(), before);
}

// Two reloads overlap, and the older one holds a stale result. The size of the list is recorded at
// each allActivitiesChanged, so a stale result applied even briefly would leave a 1 in the record.
TEST_F(ListModelTest, OnlyTheNewestReloadApplies)
{
    add({.title = "Première"});
    std::vector<std::size_t> seen;
    QObject::connect(&model.snapshot(), &LibrarySnapshot::allActivitiesChanged,
                     [&] { seen.push_back(model.snapshot().allActivities().size()); });
    // The first reload's fetch is done (one activity) but not yet delivered
    // when a second activity arrives and a second reload starts. The pool is
    // held while the first reload starts, so that its fetch cannot be done
    // before the reload awaits it (it would then be delivered at once).
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    // The pool is emptied before it is limited to one thread, so that no earlier task can share
    // the pool with the blocker or delay it.
    pool.waitForDone();
    pool.setMaxThreadCount(1);
    QSemaphore held;
    // The blocker occupies the only thread until the semaphore is released, so the first reload's
    // fetch can only queue behind it.
    pool.start([&held] { held.acquire(); });
    auto first = model.snapshot().reload();
    held.release();
    // Once the pool is idle the fetch has read a store with one activity. No event loop has run on
    // this thread since, so its result is still waiting to be delivered.
    pool.waitForDone();
    // The global pool is shared by the whole process, so its former size is put back before the
    // test goes on.
    pool.setMaxThreadCount(threads);
    add({.title = "Seconde", .start = 1.8e9});
    auto second = model.snapshot().reload();
    test::await(std::move(first));
    test::await(std::move(second));
    // One notification with two activities: the first reload completes without publishing its
    // single activity.
    EXPECT_EQ(seen, (std::vector<std::size_t>{2}));
    EXPECT_EQ(model.snapshot().allActivities().size(), 2u);
    EXPECT_FALSE(model.snapshot().isLoading());
}

TEST_F(ListModelTest, TheListFollowsTheHubsChangesByItself)
{
    add({.title = "Première"});
    // An import and any other change of the library: no window relays them.
    hub.setImportedCount(hub.importedCount() + 1);
    // Waiting for the end of the load as well as for the size keeps the second change from
    // arriving while the first load is still running. qWaitFor runs the event loop meanwhile and
    // gives up after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().allActivities().size() == 1 && !model.snapshot().isLoading(); }, 10000));
    add({.title = "Seconde", .start = 1.8e9});
    hub.setLibraryRevision(hub.libraryRevision() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.snapshot().allActivities().size() == 2 && !model.snapshot().isLoading(); }, 10000));
}

// Covers the three outcomes of the pass: nothing to change (done flag set, no reload), routes
// found (flag set, one reload), and a failed write (flag left unset, no reload, an error text).
// The unset flag is what lets a later start try again.
TEST_F(ListModelTest, ReclassifiesRoutesOnceAndReloadsOnlyWhenSomethingChanged)
{
    struct Case {
        int untimedActivities;
        bool fails;
        bool keyAfter;
        int reloads;
    };
    for (const Case c : {Case{0, false, true, 0}, Case{3, false, true, 1}, Case{3, true, false, 0}}) {
        SCOPED_TRACE(c.untimedActivities);
        // Each case gets a fresh folder, because the done flag and the activities of one case
        // would change the next. The declaration order matters too: the model is destroyed before
        // its hub, and the hub before the folder.
        test::TempDir ownHome;
        AppServices ownHub{AppServices::Folders::under(ownHome.path())};
        LibraryModel ownModel{ownHub};
        for (int i = 0; i < c.untimedActivities; ++i) {
            ActivityCreationPayload p;
            p.id = Uuid::random();
            p.title = "Tracé " + std::to_string(i);
            p.sourceFileName = "t" + std::to_string(i) + ".gpx";
            // Two identical points with a position but no time. A track without times is what the
            // pass turns into a route.
            p.trackData = TrackPointCodec::encode(Track(2, TrackPoint{45, 6, {}, {}, {}, {}, {}}));
            ownHub.repository().createActivity(p);
        }
        // The trigger is installed after the activities are inserted and refuses updates only, so
        // the pass can read them but fails when it writes the new classification.
        if (c.fails)
            ownHub.persistence().write([](StoreConnection& s) {
                s.execute("CREATE TRIGGER refuse BEFORE UPDATE ON Activity BEGIN SELECT RAISE(ABORT, 'non'); END");
            });
        QSignalSpy loads(&ownModel.snapshot(), &LibrarySnapshot::isLoadingChanged);
        test::await(ownModel.snapshot().reconcileCoursesIfNeeded());
        EXPECT_EQ(ownHub.defaults().boolean(PreferenceKeys::didReconcileCoursesV2.name), c.keyAfter);
        // A load changes the flag twice, on and off, so one reload gives two signals and none
        // gives zero.
        EXPECT_EQ(loads.count(), 2 * c.reloads);
        if (c.fails) {
            EXPECT_TRUE(ownModel.error().startsWith("Échec du reclassement des parcours : "));
        } else {
            EXPECT_TRUE(ownModel.error().isNull());
            // Every untimed activity has become a route, 3 of 3 in the second case. In the first
            // case, 0 shows that an empty library is handled without an error.
            EXPECT_EQ(ownModel.snapshot().courseCount(), static_cast<std::size_t>(c.untimedActivities));
        }
    }
}

// With the flag set beforehand, an untimed track that the pass would otherwise reclassify must
// stay an activity. The store is read directly, so the result does not depend on what the snapshot
// has loaded.
TEST_F(ListModelTest, TheReclassificationRunsOncePerInstallation)
{
    hub.defaults().set(PreferenceKeys::didReconcileCoursesV2.name, SettingValue(true));
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Tracé";
    p.sourceFileName = "t.gpx";
    p.trackData = TrackPointCodec::encode(Track(2, TrackPoint{45, 6, {}, {}, {}, {}, {}}));
    hub.repository().createActivity(p);
    test::await(model.snapshot().reconcileCoursesIfNeeded());
    EXPECT_FALSE(hub.repository().fetchSummaries().at(0).isCourse);
}

// The text is searched as one piece inside a single field, after case and accents are folded on
// both sides. It is neither split into words nor trimmed: "tour évêché" fails because "de l'"
// stands between the two words, and " vélo" fails because no space precedes the title's first
// word.
TEST_F(ListModelTest, SearchFoldsCaseAndDiacriticsAndKeepsTheTextAsTyped)
{
    add({.title = "Tour de l'Évêché"});
    add({.title = "Vélo du dimanche", .start = 1.69e9});
    // The two tags are given out of alphabetical order, and the searches below try them joined in
    // that same order, which is where a match across fields would show.
    add({.title = "Sortie", .start = 1.68e9, .tags = {"Crêtes", "Alpes"}});
    add({.title = "Boucle", .start = 1.67e9, .notes = "Passage au REFUGE"});
    reload();
    struct Case {
        const char* search;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"eveche", {"Tour de l'Évêché"}},
        {"EVECHE", {"Tour de l'Évêché"}},
        {"de l", {"Tour de l'Évêché"}},
        {"tour évêché", {}},
        {" vélo", {}},
        {"velo", {"Vélo du dimanche"}},
        {"cretes", {"Sortie"}},
        {"crêtesalpes", {}},  // never across two tags
        {"bouclepassage", {}}, // nor across the title and the notes
        {"refuge", {"Boucle"}},
        {"", {"Tour de l'Évêché", "Vélo du dimanche", "Sortie", "Boucle"}},
    };
    for (const Case& c : cases) {
        // The search is replaced directly by the next one, without clearing it first, so a text
        // that is wider than or unrelated to the previous one must start again from the whole
        // list. The last case, an empty text, brings back all four.
        model.choices().setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(listedTitles(), c.found) << c.search;
    }
    // A NUL typed between two tags, or between the title and the notes, finds nothing either.
    model.choices().setSearchText(QStringLiteral("cretes") + QChar(0) + QStringLiteral("alpes"));
    EXPECT_EQ(listedTitles(), std::vector<std::string>{});
    // Both halves are found when searched alone, so only the character between them can make this
    // search fail.
    model.choices().setSearchText(QStringLiteral("boucle") + QChar(0) + QStringLiteral("passage"));
    EXPECT_EQ(listedTitles(), std::vector<std::string>{});
}

// Tags that differ only in case are distinct tags for the filter set, but the same text for the
// search.
TEST_F(ListModelTest, TheTagFilterIsCaseSensitiveWhileTheSearchIsNot)
{
    add({.title = "Majuscule", .tags = {"Alpes"}});
    add({.title = "Minuscule", .start = 1.6e9, .tags = {"alpes"}});
    reload();
    model.choices().setFilters({.tags = {"Alpes"}});
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Majuscule"}));
    // The filter set is emptied first, since the search is applied on top of it and would
    // otherwise still list one title.
    model.choices().setFilters({});
    model.choices().setSearchText("alpes");
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Majuscule", "Minuscule"}));
}

// Values within one set are alternatives, while the sets restrict each other. Running or hiking
// keeps two entries, and adding the year 2023 leaves only the hike, because the run dates from
// 2024.
TEST_F(ListModelTest, FilterSetsRestrictByEveryNonEmptySet)
{
    add({.title = "Rando 2023", .type = ActivityType::hiking, .start = 1.69e9});                       // 2023
    add({.title = "Course 2024", .type = ActivityType::running, .start = 1.72e9, .sourceApp = "Garmin Edge"}); // 2024
    add({.title = "Vélo 2024", .type = ActivityType::cyclingRoad, .start = 1.71e9});                    // 2024
    reload();
    ActivityFilters f;
    EXPECT_TRUE(f.isEmpty());
    f.activityTypes = {ActivityType::running, ActivityType::hiking};
    model.choices().setFilters(f);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Course 2024", "Rando 2023"}));
    f.years = {2023};
    model.choices().setFilters(f);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Rando 2023"}));
    // This filter set replaces the previous one entirely, so the types and the year no longer
    // apply. The source is compared by kind: the text "Garmin Edge" counts as garmin.
    model.choices().setFilters({.sources = {ActivitySource(ActivitySource::Kind::garmin)}});
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Course 2024"}));
}

// The year of an activity is worked out from its start in the current zone when it is asked for,
// not stored at load time. One reload serves both zones here, and the sidebar year, the filter set
// and the smart filter must agree on the result.
TEST_F(ListModelTest, YearsFollowTheUserTimeZoneAtTheNewYear)
{
    // 31 December 2023, 23:30 UTC: already 2024 in Paris.
    const double lateEvening = 1704065400;
    add({.title = "Réveillon", .start = lateEvening});
    add({.title = "Été", .start = 1.69e9});
    add({.title = "Parcours", .start = lateEvening, .isCourse = true});
    reload();
    {
        test::TimeZoneScope utc("UTC");
        // In UTC both activities belong to 2023. The route has the same late start but is not
        // counted, hence 2 and not 3.
        EXPECT_EQ(model.snapshot().years(), (std::vector<std::pair<int, int>>{{2023, 2}}));
    }
    test::TimeZoneScope paris("Europe/Paris");
    // In Paris the late start is 00:30 on 1 January, so it moves to 2024 without a reload. The
    // years are listed newest first.
    EXPECT_EQ(model.snapshot().years(), (std::vector<std::pair<int, int>>{{2024, 1}, {2023, 1}}));
    model.choices().setActiveYear(2024);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Réveillon"}));
    // The sidebar year is removed before the filter set is tried, so that the second result comes
    // from the filter set alone.
    model.choices().setActiveYear(std::nullopt);
    model.choices().setFilters({.years = {2024}});
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Réveillon"}));
    // The sidebar's badge of a smart filter on the year counts the same way.
    model.snapshot().setSmartFilters({{Uuid::random(), "2024", true,
                            {{Uuid::random(), SmartFilterField::date, SmartFilterOperator::isEqual, "", 2024, 0}},
                            now(), now()}});
    EXPECT_EQ(model.groups().smartFilterCounts(), (std::vector<int>{1}));
}

// Entries that tie on the sort key keep the fetch order, newest first. By distance, A and C both
// have 5000 and A comes first because it is newer. Ascending dates are not a plain reversal
// either: C moves to the front, but A and B keep their order.
TEST_F(ListModelTest, SortsAreStableAndDateOrdersReverseEachOther)
{
    add({.title = "A", .start = 1.7e9, .distance = 5000, .duration = 100, .elevationGain = 10});
    add({.title = "B", .start = 1.7e9, .distance = 9000, .duration = 300, .elevationGain = 10});
    add({.title = "C", .start = 1.6e9, .distance = 5000, .duration = 200, .elevationGain = 30});
    reload();
    // Fetched newest first; A and B share a start date and keep the fetch order.
    const std::vector<std::string> fetched = listedTitles();
    ASSERT_EQ(fetched.size(), 3u);
    EXPECT_EQ(fetched[2], "C");
    // Nothing in the entries says which of A and B the store returns first, so the order is taken
    // from the first listing and then required of the other sorts.
    const std::string firstOfTie = fetched[0];
    const std::string secondOfTie = fetched[1];
    struct Case {
        ActivitySortOrder order;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {ActivitySortOrder::dateDescending, {firstOfTie, secondOfTie, "C"}},
        {ActivitySortOrder::dateAscending, {"C", firstOfTie, secondOfTie}},
        {ActivitySortOrder::distance, {"B", "A", "C"}},
        {ActivitySortOrder::duration, {"B", "C", "A"}},
        {ActivitySortOrder::elevationGain, {"C", firstOfTie, secondOfTie}},
    };
    for (const Case& c : cases) {
        model.choices().setSortOrder(c.order);
        EXPECT_EQ(listedTitles(), c.titles) << rawValue(c.order);
    }
    QSignalSpy sorted(&model.choices(), &LibraryChoices::sortOrderChanged);
    // The last case left this same order in place, so setting it again must not notify anyone.
    model.choices().setSortOrder(ActivitySortOrder::elevationGain);
    EXPECT_EQ(sorted.count(), 0);
}

// Guards against an order kept from an earlier snapshot. The list is compared after the snapshot
// grows, after a figure changes with the size unchanged, and after the sort order changes, each
// time with a search active.
TEST_F(ListModelTest, TheKeptSortOrderFollowsEveryNewSnapshotAndOrderWhileTheSearchNarrows)
{
    using Titles = std::vector<std::string>;
    add({.title = "Lac court", .start = 1.70e9, .distance = 3000});
    add({.title = "Col long", .start = 1.69e9, .distance = 20000});
    add({.title = "Lac moyen", .start = 1.68e9, .distance = 9000});
    reload();
    model.choices().setSortOrder(ActivitySortOrder::distance);
    EXPECT_EQ(listedTitles(), (Titles{"Col long", "Lac moyen", "Lac court"}));
    model.choices().setSearchText(QStringLiteral("lac"));
    EXPECT_EQ(listedTitles(), (Titles{"Lac moyen", "Lac court"}));
    // A new snapshot of another size, then one of the same size with other figures.
    const Uuid giant = add({.title = "Lac géant", .start = 1.67e9, .distance = 50000});
    reload();
    EXPECT_EQ(listedTitles(), (Titles{"Lac géant", "Lac moyen", "Lac court"}));
    // The row is changed behind the model's back, so the number of activities stays at four and
    // only a distance differs. An order reused because the size matches would leave "Lac géant"
    // first with its old 50000 instead of last with 1000.
    hub.persistence().write([&](StoreConnection& c) {
        c.execute("UPDATE Activity SET distance = 1000 WHERE id = '" + giant.toString() + "'");
    });
    reload();
    EXPECT_EQ(listedTitles(), (Titles{"Lac moyen", "Lac court", "Lac géant"}));
    model.choices().setSortOrder(ActivitySortOrder::dateAscending);
    EXPECT_EQ(listedTitles(), (Titles{"Lac géant", "Lac moyen", "Lac court"}));
    // Clearing the search brings back "Col long" in its place by date, between the starts 1.68e9
    // and 1.70e9, so the order kept during the search covered the unmatched entries too.
    model.choices().setSearchText(QString());
    EXPECT_EQ(listedTitles(), (Titles{"Lac géant", "Lac moyen", "Col long", "Lac court"}));
}

// Typing one more letter may narrow the previous result, but only while nothing else has changed.
// Each step changes one thing and checks that the list is not narrowed from an outdated result.
// The steps build on one another, so their order matters.
TEST_F(ListModelTest, WhileASearchIsTypedTheListFollowsEveryOtherChoiceAndTheZone)
{
    using Titles = std::vector<std::string>;
    // 31 December 2023, 23:30 UTC: already 2024 in Paris.
    add({.title = "Lac du réveillon", .type = ActivityType::running, .start = 1704065400});
    add({.title = "Lac d'été", .start = 1.69e9});
    add({.title = "Col d'été", .start = 1.689e9});
    add({.title = "Lac en parcours", .start = 1.688e9, .isCourse = true});
    reload();
    // Held in an optional so that a later step can end this zone and start another in the middle
    // of the test.
    std::optional<test::TimeZoneScope> zone(std::in_place, "UTC");
    model.choices().setSearchText(QStringLiteral("l"));
    EXPECT_EQ(listedTitles(), (Titles{"Lac du réveillon", "Lac d'été", "Col d'été"}));
    // Each step changes one choice with the search kept, then a keystroke narrows it.
    struct Step {
        const char* what;
        std::function<void()> change;
        // The expected list after this step, with all the choices still in force from the steps
        // before it.
        Titles listed;
    };
    const Step steps[] = {
        {"keystroke", [&] { model.choices().setSearchText(QStringLiteral("la")); }, {"Lac du réveillon", "Lac d'été"}},
        {"type", [&] { model.choices().setActiveType(ActivityType::hiking); }, {"Lac d'été"}},
        {"no type", [&] { model.choices().setActiveType(std::nullopt); }, {"Lac du réveillon", "Lac d'été"}},
        {"filter set", [&] { model.choices().setFilters({.years = {2023}}); }, {"Lac du réveillon", "Lac d'été"}},
        {"zone",
         [&] {
             // The year filter of the previous step is still set. In UTC both entries are of 2023,
             // while in Paris "Lac du réveillon" falls in 2024 and must leave the list, though
             // neither the choices nor the snapshot changed.
             zone.reset();
             zone.emplace("Europe/Paris");
         },
         {"Lac d'été"}},
        {"keystroke", [&] { model.choices().setSearchText(QStringLiteral("lac")); }, {"Lac d'été"}},
        {"no filter set", [&] { model.choices().setFilters({}); }, {"Lac du réveillon", "Lac d'été"}},
        {"year", [&] { model.choices().setActiveYear(2024); }, {"Lac du réveillon"}},
        {"no year", [&] { model.choices().setActiveYear(std::nullopt); }, {"Lac du réveillon", "Lac d'été"}},
        {"smart filter",
         [&] {
             // Only "Lac du réveillon" is a run, so it alone passes the rule, with the search
             // "lac" still applied.
             model.choices().setActiveSmartFilter(SmartFilter{
                 Uuid::random(), "Courses", false,
                 {{Uuid::random(), SmartFilterField::activityType, SmartFilterOperator::isEqual, "running", 0, 0}},
                 now(), now()});
         },
         {"Lac du réveillon"}},
        {"no smart filter", [&] { model.choices().setActiveSmartFilter(std::nullopt); }, {"Lac du réveillon", "Lac d'été"}},
        {"scope", [&] { model.choices().setScope(LibraryScope::courses); }, {"Lac en parcours"}},
        {"keystroke", [&] { model.choices().setSearchText(QStringLiteral("lac e")); }, {"Lac en parcours"}},
        {"scope back", [&] { model.choices().setScope(LibraryScope::activities); }, {}},
        {"text cleared", [&] { model.choices().setSearchText(QString()); }, {"Lac du réveillon", "Lac d'été", "Col d'été"}},
    };
    for (const Step& step : steps) {
        step.change();
        // When the scope returns to activities, the text "lac e" matches only the route, so the
        // list is empty. Clearing the text must then recover all three activities from that empty
        // result.
        EXPECT_EQ(listedTitles(), step.listed) << step.what;
    }
}

// Scope, type and smart filter apply together, and changing one leaves the others set. The type
// chosen among the routes is still active after the return to activities, which is why only
// "Course" is listed there.
TEST_F(ListModelTest, ScopeAndSidebarChoicesNarrowTheList)
{
    add({.title = "Rando", .type = ActivityType::hiking, .start = 1.7e9});
    add({.title = "Course", .type = ActivityType::running, .start = 1.69e9});
    add({.title = "Parcours rando", .type = ActivityType::hiking, .start = 1.68e9, .isCourse = true});
    reload();
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Rando", "Course"}));
    model.choices().setScope(LibraryScope::courses);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Parcours rando"}));
    model.choices().setActiveType(ActivityType::running);
    EXPECT_TRUE(listedTitles().empty());
    model.choices().setScope(LibraryScope::activities);
    EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Course"}));

    // A smart filter that matches only routes leaves the activities empty.
    SmartFilter routesOnly{Uuid::random(), "Longs", true,
                           {{Uuid::random(), SmartFilterField::text, SmartFilterOperator::contains, "parcours", 0, 0}},
                           now(), now()};
    // The type is cleared first, so that the empty list below can only come from the smart filter.
    // Its text matches "Parcours rando", which the activities scope leaves out.
    model.choices().setActiveType(std::nullopt);
    model.choices().setActiveSmartFilter(routesOnly);
    EXPECT_TRUE(listedTitles().empty());
}

// The route has a type, a tag and a source that no activity shares, so it would add a visible
// entry to any list that counted it by mistake.
TEST_F(ListModelTest, DerivedListsCountActivitiesOnly)
{
    add({.title = "a", .type = ActivityType::running, .tags = {"col", "col"}, .sourceApp = "Strava"});
    add({.title = "b", .type = ActivityType::hiking, .start = 1.6e9, .tags = {"col", "Col"}, .sourceApp = "Garmin"});
    add({.title = "c", .type = ActivityType::running, .start = 1.5e9});
    add({.title = "r", .type = ActivityType::skiingAlpine, .isCourse = true, .tags = {"route"}, .sourceApp = "komoot"});
    reload();
    // Each occurrence of a tag counts, even twice on one activity: "col" is 3, two from a and one
    // from b. "Col" is a separate tag.
    EXPECT_EQ(model.snapshot().tags(), (std::vector<std::pair<std::string, int>>{{"Col", 1}, {"col", 3}}));
    EXPECT_EQ(LibrarySnapshot::typeCounts(model.snapshot().activities()),
              (std::vector<std::pair<ActivityType, int>>{{ActivityType::hiking, 1}, {ActivityType::running, 2}}));
    EXPECT_EQ(model.snapshot().typeCounts(LibraryScope::activities), LibrarySnapshot::typeCounts(model.snapshot().activities()));
    EXPECT_EQ(model.snapshot().typeCounts(LibraryScope::courses),
              (std::vector<std::pair<ActivityType, int>>{{ActivityType::skiingAlpine, 1}}));
    const auto sources = model.snapshot().sources();
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].first.kind(), ActivitySource::Kind::garmin);
    EXPECT_EQ(sources[1].first.kind(), ActivitySource::Kind::strava);
    // The activity without a source app is listed under unknown instead of being dropped, and the
    // route's komoot is absent.
    EXPECT_EQ(sources[2].first.kind(), ActivitySource::Kind::unknown);
    int yearsTotal = 0;
    for (const auto& [year, count] : model.snapshot().years())
        yearsTotal += count;
    // The sum is checked rather than the years themselves, because entry a uses the fixture's
    // default start. Three activities, without the route.
    EXPECT_EQ(yearsTotal, 3);
}

} // namespace
} // namespace corvel
