/*
 * Runs the smart filter store against a real SQLite file in a temporary directory. The fixture's
 * store and its raw SQL helpers share one controller, so a test can plant rows the store would not
 * write itself, or count rows without going through the store's own reading. Filters are compared
 * as whole values, so a field lost or altered on the way to the table and back fails the test.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SmartFilterStore.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

// Identifiers are random, so two calls give different filters even for the same arguments. The
// update date is 60 seconds after the creation date, so swapping the two columns would show up in
// a comparison.
SmartFilter makeFilter(std::string name, double created)
{
    return SmartFilter{Uuid::random(), std::move(name), false,
                       {{Uuid::random(), SmartFilterField::tag, SmartFilterOperator::contains, "alpes", 0, 0},
                        {Uuid::random(), SmartFilterField::distance, SmartFilterOperator::between, "", 10, 5}},
                       dateFromSeconds(created), dateFromSeconds(created + 60)};
}

class SmartFilterStoreTest : public ::testing::Test {
protected:
    // Declaration order matters: the directory must exist before the controller opens its file,
    // and the store needs the controller. Destruction runs in reverse.
    test::TempDir dir;
    PersistenceController controller{dir.path() / "Corvel.sqlite"};
    SmartFilterStore store{controller};

    void exec(const std::string& sql)
    {
        auto lease = controller.connection();
        lease->execute(sql);
    }
    // Counts table rows directly, including those a fetch would skip.
    std::int64_t rowCount()
    {
        return controller.read([](StoreConnection& c) {
            auto st = c.prepare("SELECT COUNT(*) FROM SmartFilter");
            st.step();
            return st.integer(0).value_or(-1);
        });
    }
};

TEST_F(SmartFilterStoreTest, createdFiltersComeBackOldestFirstAndWhole)
{
    // The later filter is inserted first, so insertion order alone cannot give the expected
    // result.
    const auto late = makeFilter("Récents", 2'000'000);
    const auto early = makeFilter("Anciens", 1'000'000);
    store.createSmartFilter(late);
    store.createSmartFilter(early);
    EXPECT_EQ(store.fetchSmartFilters(), (std::vector<SmartFilter>{early, late}));

    // Reopened from the file, the same values.
    PersistenceController reopened(dir.path() / "Corvel.sqlite");
    EXPECT_EQ(SmartFilterStore(reopened).fetchSmartFilters(), (std::vector<SmartFilter>{early, late}));
}

TEST_F(SmartFilterStoreTest, updateWritesTheValueAsItIsAndIgnoresUnknownIdentifiers)
{
    auto filter = makeFilter("Cols", 1'000'000);
    store.createSmartFilter(filter);
    filter.name = "Cols des Alpes";
    filter.matchAll = true;
    filter.rules.pop_back();
    filter.updatedAt = dateFromSeconds(5'000'000);
    store.updateSmartFilter(filter);
    EXPECT_EQ(store.fetchSmartFilters(), (std::vector<SmartFilter>{filter}));

    // Rules that cannot be encoded leave the stored rules in place.
    auto broken = filter;
    // JSON has no NaN. The check below compares with the earlier rules, since NaN never equals
    // itself.
    broken.rules[0].number1 = std::numeric_limits<double>::quiet_NaN();
    store.updateSmartFilter(broken);
    EXPECT_EQ(store.fetchSmartFilters().at(0).rules, filter.rules);

    // Never created: a count still at 1 shows that the update inserted nothing and the deletion
    // spared the other row.
    const auto stranger = makeFilter("Inconnu", 3'000'000);
    store.updateSmartFilter(stranger);
    store.deleteSmartFilter(stranger.id);
    EXPECT_EQ(rowCount(), 1);

    store.deleteSmartFilter(filter.id);
    EXPECT_TRUE(store.fetchSmartFilters().empty());
}

TEST_F(SmartFilterStoreTest, rowsReadWithTheirDefaults)
{
    // Taken before the fetch, so a missing date filled in while reading cannot be earlier.
    const auto before = now();
    exec("INSERT INTO SmartFilter (id, name, matchAll, rulesData, createdAt, updatedAt) VALUES "
         "('E621E1F8-C36C-495A-93FC-0C247A3E6E5F', NULL, 0, NULL, 1, 1),"          // no name: skipped
         "('not a uuid', 'Sans id', 0, NULL, 2, 2),"                                // no UUID: skipped
         "('0B9E6F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B', 'Défauts', NULL, X'5B7B7D5D', NULL, NULL),"
         "('1B9E6F4A-1C2D-4E5F-8A9B-0C1D2E3F4A5B', 'Champ inconnu', 1, CAST('[{\"id\":\"E621E1F8-C36C-495A-93FC-"
         "0C247A3E6E5F\",\"field\":\"weather\",\"op\":\"isEqual\",\"stringValue\":\"\",\"number1\":0,\"number2\":0}]' "
         "AS BLOB), 3, 3)");
    const auto filters = store.fetchSmartFilters();
    ASSERT_EQ(filters.size(), 2u);
    // NULL dates sort first and read as the current time.
    EXPECT_EQ(filters[0].name, "Défauts");
    EXPECT_TRUE(filters[0].matchAll);
    // The unknown field "weather" costs the second filter its rule, not its row.
    EXPECT_TRUE(filters[0].rules.empty());
    EXPECT_GE(filters[0].createdAt, before);
    EXPECT_EQ(filters[1].name, "Champ inconnu");
    EXPECT_TRUE(filters[1].rules.empty());
}

TEST_F(SmartFilterStoreTest, namesWithQuotesAreStoredAsData)
{
    // Spliced into the SQL text, this quote would end the literal and let the DROP run.
    auto filter = makeFilter("x'); DROP TABLE SmartFilter; --", 1);
    store.createSmartFilter(filter);
    EXPECT_EQ(store.fetchSmartFilters().at(0).name, filter.name);
}

} // namespace
} // namespace corvel
