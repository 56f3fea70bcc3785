// The Strava synchronisation over a real hub, store and Drive folder, against
// a fake Strava site on 127.0.0.1, with the tokens in a throw-away collection
// of the test session's keyring and the pause between activities recorded
// instead of waited.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/Uuid.h"
#include "tests/App/HubFixtures.h"
#include "tests/Strava/FakeStrava.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using test::FakeStrava;

QCoro::Task<> noPause() { co_return; }

std::string startOn(int day, int hour = 7) { return fmt::format("2024-05-{:02d}T{:02d}:00:00Z", day, hour); }

struct StravaSync : testing::Test {
    StravaSync()
    {
        auto service = std::make_unique<StravaAuthService>(
            StravaOAuth{"123", "s", strava.base()},
            StravaTokenStore(SecretStore{"com.velmont.Corvel.tests.strava." + Uuid::random().toString(),
                                         SecretStore::sessionCollection}),
            [](const std::string&) {});
        test::await(service->loaded());
        service->setTokens(StravaTokens{"tok", "ref", addSeconds(now(), 3600), 1, std::string("Marie")});
        hub.setStrava(std::move(service));
        hub.setStravaAPI(StravaAPI(strava.base()));
        hub.imports().setStravaPause([this](std::chrono::milliseconds d) {
            pauses.push_back(d);
            return noPause();
        });
    }

    /// An activity with a GPS trace of five points.
    void offer(std::int64_t id, int day, const std::string& name = "Sortie")
    {
        strava.activities.push_back(FakeStrava::activity(id, startOn(day), name));
        strava.streams[std::to_string(id)] = {200, FakeStrava::streamsOf(5, 45.0 + 0.01 * double(day))};
    }
    QString summary() { return hub.imports().stravaSync().summary(); }
    void sync() { test::await(hub.syncStrava()); }

    FakeStrava strava;
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
    std::vector<std::chrono::milliseconds> pauses;
};

TEST_F(StravaSync, NotConnectedSaysSoAndChangesNothingElse)
{
    hub.strava().setTokens(std::nullopt);
    const qint64 revision = hub.libraryRevision();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Non connecté à Strava."));
    EXPECT_FALSE(hub.imports().stravaSync().running());
    EXPECT_EQ(hub.cloudPreferences().stravaLastSyncRun(), 0);
    EXPECT_EQ(hub.libraryRevision(), revision);
    EXPECT_EQ(strava.count("/api"), 0u);
}

TEST_F(StravaSync, CountsImportsPresentAndFailedAndPausesOnlyAfterTheFirstTwo)
{
    for (int i = 1; i <= 4; ++i)
        offer(100 + i, 10 + i, "Sortie " + std::to_string(i));
    offer(105, 2);                                     // already in the library, by its Strava identifier
    offer(106, 3);                                     // fails
    offer(107, 4);                                     // fails
    offer(108, 5);                                     // empty streams: counted nowhere
    strava.activities.push_back(FakeStrava::activity(109, startOn(6), "Sans GPS", false));
    strava.streams["106"] = {500, "oops"};
    strava.streams["107"] = {200, "not json"};
    strava.streams["108"] = {200, R"({"time":{"data":[1,2]}})"};
    {
        // The same activity, imported by hand from its exported file.
        const auto file = test::writeGpx(files / "105.gpx", 2);
        const ImportProposal proposal =
            hub.importer().proposeImportWithHints(file, std::nullopt, std::nullopt, ActivityOrigin::manualImport, "105");
        hub.importer().commitImport(proposal, ActivityType::hiking, "Déjà là");
    }
    test::JobTrace trace(hub.imports().stravaSync());
    sync();
    EXPECT_EQ(summary(), QStringLiteral("4 importée(s) · 1 déjà présente(s) · 2 échec(s)"));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(250)));
    EXPECT_GT(hub.cloudPreferences().stravaLastSyncRun(), 0);
    EXPECT_EQ(strava.count("/api/v3/activities/109"), 0u);
    for (int i = 1; i <= 4; ++i) {
        const auto id = hub.repository().findActivityByStravaId(std::to_string(100 + i));
        ASSERT_TRUE(id);
        EXPECT_EQ(hub.repository().fetchSummary(*id)->title, "Sortie " + std::to_string(i));
    }
    EXPECT_FALSE(hub.repository().findActivityByStravaId("106"));
    // Oldest first: the progress went through the activities by start date.
    const auto& lines = trace.lines;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), QStringLiteral("Récupération de la liste des activités…"));
    EXPECT_EQ(lines[1], QStringLiteral("Import 1/8 : Sortie"));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Import 8/8 : Sortie 4"));

    // The next run takes the failed ones again, though newer activities are in.
    strava.streams["106"] = {200, FakeStrava::streamsOf(5, 46.0)};
    strava.streams["107"] = {200, FakeStrava::streamsOf(5, 46.5)};
    sync();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_TRUE(hub.repository().findActivityByStravaId("106"));
    EXPECT_TRUE(hub.repository().findActivityByStravaId("107"));
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Aucune nouvelle activité avec trace GPS."));
}

TEST_F(StravaSync, TheRevisionRisesEveryTenImportsAndAtTheEndOnlyWhenSomethingCameIn)
{
    for (int i = 1; i <= 12; ++i)
        offer(i, i);
    const qint64 before = hub.libraryRevision();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("12 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(hub.libraryRevision(), before + 2);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 12u);

    strava.activities.push_back(FakeStrava::activity(50, startOn(20), "Vide"));
    strava.streams["50"] = {200, "{}"};
    sync();
    EXPECT_EQ(summary(), QStringLiteral("0 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(hub.libraryRevision(), before + 2);
}

TEST_F(StravaSync, ARateLimitStopsTheRunWithWhatCameIn)
{
    for (int i = 1; i <= 5; ++i)
        offer(i, i);
    strava.streams["4"] = {429, "{}"};
    const qint64 before = hub.libraryRevision();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite Strava atteinte — 3 importée(s). Relancez la sync dans quelques "
                                        "minutes (reprise automatique)."));
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_FALSE(hub.imports().stravaSync().running());
    EXPECT_EQ(strava.count("/api/v3/activities/5"), 0u);

    // The next run goes on from there.
    strava.streams["4"] = {200, FakeStrava::streamsOf(5, 47.0)};
    sync();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_NE(strava.requestsTo("/api/v3/athlete/activities").back().target.find("&after="), std::string::npos);
}

TEST_F(StravaSync, AListingFailureEndsTheRunWithItsSentence)
{
    offer(1, 1);
    strava.listAnswer = {429, ""};
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte. Réessayez dans quelques minutes."));
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_GT(hub.cloudPreferences().stravaLastSyncRun(), 0);

    hub.setStravaAPI(StravaAPI("http://127.0.0.1:1"));
    sync();
    EXPECT_TRUE(summary().startsWith(QStringLiteral("Échec de la récupération : "))) << summary().toStdString();
}

TEST_F(StravaSync, OnlyActivitiesWithoutGpsSaySo)
{
    strava.activities.push_back(FakeStrava::activity(1, startOn(1), "Tapis", false));
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Aucune nouvelle activité avec trace GPS."));
    EXPECT_GT(hub.cloudPreferences().stravaLastSyncRun(), 0);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(StravaSync, ASecondStartWhileTheFirstWaitsDoesNothing)
{
    offer(1, 1);
    auto first = hub.syncStrava();
    auto second = hub.syncStrava();
    test::await(std::move(second));
    test::await(std::move(first));
    EXPECT_EQ(summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.count("/api/v3/athlete/activities"), 2u); // one page with it, one empty
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1u);
}

TEST(StravaTrack, StreamPointsAreTimedFromTheStart)
{
    const StravaActivitySummary summary{1, "x", "Ride", dateFromSeconds(1000), 0, true};
    const Track track = ImportFlows::stravaTrack(
        summary, {{45, 6, 200.5, 10, 120, 80, 250}, {45.1, 6.1, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                     std::nullopt}});
    ASSERT_EQ(track.size(), 2u);
    EXPECT_EQ(track[0], (TrackPoint{45, 6, 200.5, dateFromSeconds(1010), 120.0, 80.0, 250.0}));
    EXPECT_EQ(track[1], (TrackPoint{45.1, 6.1, {}, {}, {}, {}, {}}));
}

} // namespace
} // namespace corvel
