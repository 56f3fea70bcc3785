/*
 * Exercises what the repository does with raids: storing, listing, linking activities, deleting
 * and publishing. The tests write through the repository and look at the outcome through it or
 * with raw SQL counts; raw SQL also sets up incomplete rows, known stamps and a trigger. Writing a
 * raid, linking its activities and publishing it are separate calls, and the tests check that one
 * leaves alone what another has stored.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Track/Raid.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;
using corvel::test::makePayload;

namespace {
// StoreFixture brings the repository and the exec and count helpers; googletest builds a new
// fixture object for each test.
class RaidStoreTest : public ::testing::Test, public test::StoreFixture {};

Raid makeRaid(std::optional<double> start)
{
    Raid r;
    r.id = Uuid::random();
    r.name = "Traversée des Alpes";
    r.subtitle = "Été";
    r.place = "Chamonix";
    r.notes = "à pied";
    if (start) {
        r.startDate = dateFromSeconds(*start);
        r.endDate = dateFromSeconds(*start + 86400 * 5);
    }
    r.coverImageData = std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
    r.participants = {RaidParticipant{Uuid::random(), "Léa", std::nullopt},
                      RaidParticipant{Uuid::random(), "Marc", std::vector<std::uint8_t>{1, 2, 3}}};
    r.createdAt = dateFromSeconds(1.6e9);
    r.updatedAt = dateFromSeconds(1.61e9);
    return r;
}
} // namespace

TEST_F(RaidStoreTest, RaidsRoundTripLatestStartFirstAndUndatedLast)
{
    EXPECT_TRUE(repository.fetchRaids().empty());
    auto undated = makeRaid(std::nullopt);
    undated.subtitle.reset();
    undated.coverImageData.reset();
    undated.participants.clear();
    auto older = makeRaid(1.5e9);
    auto newer = makeRaid(1.7e9);
    for (const auto& r : {undated, older, newer})
        repository.createRaid(r);
    EXPECT_EQ(repository.fetchRaids(), (std::vector<Raid>{newer, older, undated}));

    newer.name = "Renommé";
    // An emptied optional has to overwrite the stored value, not be skipped as nothing to write.
    newer.notes.reset();
    newer.updatedAt = dateFromSeconds(1.75e9);
    repository.updateRaid(newer);
    EXPECT_EQ(repository.fetchRaids().at(0), newer);

    repository.updateRaid(makeRaid(1.8e9)); // never created: not created
    EXPECT_EQ(repository.fetchRaids().size(), 3u);
}

TEST_F(RaidStoreTest, RowsWithoutIdOrNameAreSkippedAndMissingStampsReadAsNow)
{
    exec("INSERT INTO Raid(id, name) VALUES (NULL, 'x'); INSERT INTO Raid(id, name) VALUES "
         "('E621E1F8-C36C-495A-93FC-0C247A3E6E5F', NULL);"
         "INSERT INTO Raid(id, name, participantsData) VALUES ('11111111-2222-4333-8444-555555555555', 'ok', "
         "X'5B7B7D5D')");
    // Taken after the insert and before the fetch: the stamps are made while reading, not when the
    // row was stored.
    const Date before = now();
    auto raids = repository.fetchRaids();
    ASSERT_EQ(raids.size(), 1u);
    EXPECT_TRUE(raids[0].participants.empty()); // undecodable participants
    EXPECT_GE(raids[0].createdAt, before);
    EXPECT_GE(raids[0].updatedAt, before);
}

TEST_F(RaidStoreTest, MembershipAndDeletion)
{
    auto raid = makeRaid(1.7e9);
    repository.createRaid(raid);
    auto a = makePayload(1), b = makePayload(2), c = makePayload(3);
    for (const auto& p : {a, b, c})
        repository.createActivity(p);
    // 1000 serves as a marker: a row that a later call touches gets another stamp, so counting
    // 1000 counts the untouched rows.
    exec("UPDATE Activity SET updatedAt = 1000");
    repository.updateRaidId({}, raid.id); // nothing
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE updatedAt = 1000"), 3);

    // The third id matches no activity and is passed over. One distinct stamp for both members
    // means that they are stamped with the same time, not row by row.
    repository.updateRaidId({a.id, b.id, Uuid::random()}, raid.id);
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE raidId = '" + raid.id.toString() + "'"), 2);
    EXPECT_EQ(count("SELECT count(DISTINCT updatedAt) FROM Activity WHERE raidId IS NOT NULL"), 1);
    repository.updateRaidId({b.id}, std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE raidId IS NOT NULL"), 1);
    repository.updateRaidId({b.id}, raid.id);
    EXPECT_EQ(repository.fetchRaids().at(0).updatedAt, raid.updatedAt); // the raid's own stamp stays

    exec("UPDATE Activity SET updatedAt = 1000");
    repository.deleteRaid(raid.id);
    EXPECT_TRUE(repository.fetchRaids().empty());
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE raidId IS NULL"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE updatedAt = 1000"), 1); // c was no member
    EXPECT_EQ(count("SELECT count(DISTINCT updatedAt) FROM Activity WHERE updatedAt <> 1000"), 1);
    EXPECT_EQ(repository.fetchSummaries().size(), 3u);

    // No raid row, yet members: they are unlinked all the same.
    const auto ghost = Uuid::random();
    // Linking does not ask whether the raid exists, which is how such members can come about.
    repository.updateRaidId({c.id}, ghost);
    repository.deleteRaid(ghost);
    EXPECT_EQ(count("SELECT count(*) FROM Activity WHERE raidId IS NULL"), 3);
}

TEST_F(RaidStoreTest, AFailedDeletionLeavesTheMembersLinked)
{
    auto raid = makeRaid(1.7e9);
    repository.createRaid(raid);
    auto a = makePayload();
    repository.createActivity(a);
    repository.updateRaidId({a.id}, raid.id);
    // The trigger makes the deletion of the raid row itself fail. The link has to survive that, so
    // unlinking and deleting must succeed or fail together.
    exec("CREATE TRIGGER refuse BEFORE DELETE ON Raid BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    EXPECT_THROW(repository.deleteRaid(raid.id), StoreError);
    EXPECT_EQ(repository.fetchSummaries().at(0).raidId, raid.id);
    EXPECT_EQ(repository.fetchRaids().size(), 1u);
}

TEST_F(RaidStoreTest, Publication)
{
    auto raid = makeRaid(1.7e9);
    repository.createRaid(raid);
    EXPECT_FALSE(repository.fetchRaids().at(0).isPublished);
    // The address decides whether a raid counts as published; a config alone does not.
    repository.updateRaidWebPublication(raid.id, "", "{}");
    EXPECT_FALSE(repository.fetchRaids().at(0).isPublished); // empty address
    repository.updateRaidWebPublication(raid.id, "https://raid.example", "{\"a\":1}");
    auto listed = repository.fetchRaids().at(0);
    EXPECT_TRUE(listed.isPublished);
    EXPECT_GT(listed.updatedAt, raid.updatedAt);
    EXPECT_EQ(repository.fetchRaidWebPublishedURL(raid.id), "https://raid.example");
    EXPECT_EQ(repository.fetchRaidWebPublishConfig(raid.id), "{\"a\":1}");
    // Passing no config removes the stored one instead of keeping it.
    repository.updateRaidWebPublication(raid.id, "https://raid.example/2", std::nullopt);
    EXPECT_EQ(repository.fetchRaidWebPublishConfig(raid.id), std::nullopt);
    repository.updateRaidFilmPublishedURL(raid.id, "https://film.example");
    EXPECT_EQ(repository.fetchRaidFilmPublishedURL(raid.id), "https://film.example");

    // Writing the raid leaves the publication as it is.
    repository.updateRaid(raid);
    // raid was made before the publication and knows neither address, so both would be lost if
    // updateRaid wrote them.
    EXPECT_EQ(repository.fetchRaidWebPublishedURL(raid.id), "https://raid.example/2");
    EXPECT_EQ(repository.fetchRaidFilmPublishedURL(raid.id), "https://film.example");

    const auto unknown = Uuid::random();
    // An unknown id is neither an error nor a reason to create a row.
    repository.updateRaidWebPublication(unknown, "x", std::nullopt);
    repository.updateRaidFilmPublishedURL(unknown, "x");
    EXPECT_EQ(repository.fetchRaidWebPublishedURL(unknown), std::nullopt);
    EXPECT_EQ(repository.fetchRaids().size(), 1u);
}
