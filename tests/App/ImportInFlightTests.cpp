// A proposal is imported once however often its import is asked for while it
// runs, and dropping the pending list keeps the one being imported.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ImportFlows.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

// The hub works in folders under home, which is declared first, so the hub is destroyed before the
// directory object it depends on.
class ImportInFlightTest : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
};

TEST_F(ImportInFlightTest, ASecondPressWhileImportingImportsNothingMore)
{
    const auto a = test::writeGpx(files / "a.gpx", 1, "Une");
    const auto b = test::writeGpx(files / "b.gpx", 2, "Deux");
    test::await(hub.imports().prepareImport({a, b}));
    // A copy, since the hub's list changes while the import runs and a reference into it could
    // dangle.
    const ImportProposal first = hub.pendingImports()[0];
    QSignalSpy importing(&hub.imports(), &ImportFlows::isImportingChanged);

    // Started but not awaited, so the two requests below arrive while this one is still running.
    auto one = hub.imports().confirmImport(first, ActivityType::hiking, "Une", false);
    EXPECT_TRUE(hub.imports().isImporting());
    auto again = hub.imports().confirmImport(first, ActivityType::hiking, "Une", false);
    // The batch covers a and b, but a is already under way, so it only adds b. The library ends
    // with two activities, not three or four.
    auto all = hub.imports().confirmAllPendingImports(ActivityType::other);
    test::await(std::move(one));
    test::await(std::move(again));
    test::await(std::move(all));

    EXPECT_FALSE(hub.imports().isImporting());
    EXPECT_EQ(hub.importedCount(), 2);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 2u);
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    // One change when importing starts and one when it ends. The batch may add more, hence a lower
    // bound.
    EXPECT_GE(importing.count(), 2);
}

TEST_F(ImportInFlightTest, DroppingThePendingListKeepsTheProposalBeingImported)
{
    const auto a = test::writeGpx(files / "a.gpx", 1);
    const auto b = test::writeGpx(files / "b.gpx", 2);
    test::await(hub.imports().prepareImport({a, b}));
    auto importing = hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Une", false);
    hub.imports().dismissAllPending();
    // Both files were pending. The one being imported, a, stays in the list until its import ends,
    // and b is dropped at once.
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    EXPECT_EQ(hub.pendingImports()[0].sourceURL, a);
    test::await(std::move(importing));
    EXPECT_TRUE(hub.pendingImports().empty());
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1u);
}

} // namespace
} // namespace corvel
