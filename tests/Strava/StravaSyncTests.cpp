// The Strava synchronisation over a real hub, store and Drive folder, against
// a fake Strava site on 127.0.0.1, with the tokens in a throw-away collection
// of the test session's keyring, the pause between activities recorded
// instead of waited, and one clock of the test's own for the fake site's
// request windows and the synchronisation, whose resume timer the test fires.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/Uuid.h"
#include "tests/App/HubFixtures.h"
#include "tests/Strava/FakeStrava.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"
#include "strava/StravaRateLimit.h"

namespace corvel {
namespace {

using test::FakeStrava;

QCoro::Task<> noPause() { co_return; }

std::string startOn(int day, int hour = 7) { return fmt::format("2024-05-{:02d}T{:02d}:00:00Z", day, hour); }

struct StravaSync : testing::Test {
    StravaSync() { connect(hub); }

    /// The hub signed in to the fake site, on the test's pause, clock and timer.
    void connect(AppServices& target)
    {
        auto service = std::make_unique<StravaAuthService>(
            StravaOAuth{"123", "s", strava.base()},
            StravaTokenStore(SecretStore{"com.velmont.Corvel.tests.strava." + Uuid::random().toString(),
                                         SecretStore::sessionCollection}),
            [](const std::string&) { return true; });
        test::await(service->loaded());
        service->setTokens(StravaTokens{"tok", "ref", addSeconds(now(), 3600), 1, std::string("Marie")});
        target.setStrava(std::move(service));
        target.setStravaAPI(StravaAPI(strava.base()));
        target.imports().setStravaPause([this](std::chrono::milliseconds d) {
            pauses.push_back(d);
            return noPause();
        });
        strava.clock = [this] { return clock.load(); };
        target.imports().setStravaClock([this] { return dateFromSeconds(clock.load()); });
        target.imports().setStravaResumeTimer([this](std::chrono::milliseconds delay, std::function<QCoro::Task<>()> fire) {
            resumeDelays.push_back(delay);
            resume = std::move(fire);
        });
    }

    /// Moves the clock to the time the resume timer was set for and awaits
    /// the run it starts.
    void resumeWhenDue()
    {
        ASSERT_TRUE(resume);
        auto fire = std::exchange(resume, nullptr);
        clock = clock.load() + double(resumeDelays.back().count()) / 1000.0;
        test::await(fire());
    }
    /// The list requests' queries, in order.
    std::vector<std::string> listQueries()
    {
        std::vector<std::string> queries;
        for (const auto& r : strava.requestsTo("/api/v3/athlete/activities"))
            queries.push_back(r.target.substr(r.target.find('?') + 1));
        return queries;
    }

    /// An activity with a GPS trace of five points.
    void offer(std::int64_t id, int day, const std::string& name = "Sortie")
    {
        strava.activities.push_back(FakeStrava::activity(id, startOn(day), name));
        strava.streams[std::to_string(id)] = {200, FakeStrava::streamsOf(5, 45.0 + 0.01 * double(day))};
    }
    QString summary() { return hub.imports().stravaSync().summary(); }
    void sync() { test::await(hub.imports().syncStrava()); }

    // 14:31:20 UTC, 15:31:20 in Paris: the next quarter begins at 15:45.
    test::TimeZoneScope zone{"Europe/Paris"};
    std::atomic<double> clock{1'797'517'880.0}; // 2026-12-17T14:31:20Z
    FakeStrava strava;
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::chrono::milliseconds> resumeDelays;
    std::function<QCoro::Task<>()> resume;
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
    // After each import; the activity already present by its Strava
    // identifier asked for nothing, and waits for nothing.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(250)));
    EXPECT_GT(hub.cloudPreferences().stravaLastSyncRun(), 0);
    EXPECT_EQ(strava.count("/api/v3/activities/109"), 0u);
    EXPECT_EQ(strava.count("/api/v3/activities/105"), 0u);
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

// An activity named in 300 characters on Strava is stored under its first
// 150, as every other import stores a title.
TEST_F(StravaSync, ANameOf300CharactersIsStoredWithinTheTitleLimit)
{
    std::string name;
    while (name.size() < 300)
        name += "Col de l'Iseran, ";
    name.resize(300);
    offer(201, 10, name);
    sync();
    const auto id = hub.repository().findActivityByStravaId("201");
    ASSERT_TRUE(id) << summary().toStdString();
    const auto stored = hub.repository().fetchTitle(*id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, limitedTitle(name));
    EXPECT_LT(stored->size(), name.size());
    EXPECT_TRUE(stored->ends_with("…"));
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

TEST_F(StravaSync, ARefusalStopsTheRunWithWhatCameInAndItGoesOnByItselfAtTheNextQuarter)
{
    for (int i = 1; i <= 5; ++i)
        offer(i, i);
    strava.streams["4"] = {429, "{}"};
    const qint64 before = hub.libraryRevision();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45. 3 importée(s) · 0 déjà "
                                        "présente(s)."));
    EXPECT_EQ(hub.libraryRevision(), before + 1);
    EXPECT_FALSE(hub.imports().stravaSync().running());
    EXPECT_EQ(strava.count("/api/v3/activities/5"), 0u);
    // 14:31:20 to the quarter's end and a few seconds more.
    ASSERT_EQ(resumeDelays.size(), 1u);
    EXPECT_EQ(resumeDelays.back(), std::chrono::seconds(13 * 60 + 40 + 5));
    EXPECT_EQ(hub.imports().stravaBacklogText(), QStringLiteral("Reste à importer : 2 activités."));

    // Started by hand before then, a run tries now: refused again, it says
    // when it goes on, and nothing else changes.
    const std::size_t asked = strava.count("/api");
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45."));
    EXPECT_EQ(strava.count("/api"), asked + 1);
    EXPECT_EQ(hub.imports().stravaBacklogText(), QStringLiteral("Reste à importer : 2 activités."));

    // At its time, the run goes on from there without listing again.
    strava.streams["4"] = {200, FakeStrava::streamsOf(5, 47.0)};
    resumeWhenDue();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.count("/api"), asked + 3);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 5u);
    EXPECT_TRUE(hub.imports().stravaBacklogText().isNull());
    EXPECT_FALSE(hub.imports().stravaResumeTime());

    // A later run lists only what started after the newest one listed.
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Aucune nouvelle activité avec trace GPS."));
    EXPECT_EQ(listQueries().back(), "page=1&per_page=50&after=" + std::to_string(1714892400));
}

TEST_F(StravaSync, AListingFailureEndsTheRunWithItsSentence)
{
    offer(1, 1);
    // Refused while listing, with the time to wait: nothing is imported.
    strava.listAnswer = {429, ""};
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45."));
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_GT(hub.cloudPreferences().stravaLastSyncRun(), 0);
    clock = clock.load() + 15 * 60;

    // A front's error page is waited out as a pause, then the next run is
    // set; Strava's own error and an answer far over the limit each end the
    // run on one sentence of ours.
    const struct {
        FakeStrava::Answer answer;
        QString text;
    } cases[] = {
        {{500, "<!DOCTYPE html><html><head><title>500</title></head><body><h1>Internal Server Error</h1>"
               "<p>Something went wrong.</p></body></html>"},
         QStringLiteral("Strava est momentanément indisponible. Les activités restantes seront importées lors de "
                        "votre prochaine synchronisation, prévue à 16:01.")},
        {{500, R"({"message":"Error"})"}, QStringLiteral("Strava a répondu par une erreur (HTTP 500). Réessayez plus tard.")},
        {{200, "[" + std::string(50u << 20, ' ') + "]"},
         QStringLiteral("Échec de la récupération : La réponse du service dépasse la taille admise.")},
    };
    for (const auto& c : cases) {
        strava.listAnswer = c.answer;
        sync();
        EXPECT_EQ(summary(), c.text);
        EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    }
    strava.listAnswer = {};

    hub.setStravaAPI(StravaAPI("http://127.0.0.1:1"));
    sync();
    EXPECT_TRUE(summary().startsWith(QStringLiteral("Échec de la récupération : "))) << summary().toStdString();
}

// Under a limit of 20 calls a quarter, 45 activities (two list pages and 45
// streams) take three runs: each stops before the limit, none is refused,
// the next goes on by itself at the quarter's end, and no page is listed twice.
TEST_F(StravaSync, UnderTheLimitTheRunStopsBeforeItAndGoesOnByItself)
{
    for (int i = 1; i <= 45; ++i) {
        strava.activities.push_back(
            FakeStrava::activity(i, fmt::format("2024-{:02d}-{:02d}T07:00:00Z", 1 + i / 28, 1 + i % 28)));
        strava.streams[std::to_string(i)] = {200, FakeStrava::streamsOf(3, 44.0 + 0.01 * i)};
    }
    strava.quarterLimit = 20;
    strava.dayLimit = 1000;
    test::JobTrace trace(hub.imports().stravaSync());
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45. 18 importée(s) · 0 "
                                        "déjà présente(s)."));
    EXPECT_EQ(hub.imports().stravaBacklogText(), QStringLiteral("Reste à importer : 27 activités."));
    ASSERT_TRUE(hub.imports().stravaResumeTime());
    EXPECT_EQ(UtcCalendar::formatRfc3339(*hub.imports().stravaResumeTime()), "2026-12-17T14:45:05Z");

    resumeWhenDue();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 16:00. 20 importée(s) · 0 "
                                        "déjà présente(s)."));
    EXPECT_EQ(hub.imports().stravaBacklogText(), QStringLiteral("Reste à importer : 7 activités."));
    resumeWhenDue();
    EXPECT_EQ(summary(), QStringLiteral("7 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.refusedForLimit, 0u);
    EXPECT_EQ(strava.refusedTokens, 0u);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 45u);
    EXPECT_EQ(listQueries(), (std::vector<std::string>{"page=1&per_page=50",
                                                        "page=1&per_page=50&before=1704178801"}));
    EXPECT_EQ(strava.count("/api/v3/activities/"), 45u);
    EXPECT_TRUE(hub.imports().stravaBacklogText().isNull());
    // Each run showed its own progress, then its outcome.
    EXPECT_EQ(std::count(trace.flags.begin(), trace.flags.end(), true), 3);
}

// 3,200 activities (67 listings, more than one run lists before importing), 17
// of them with a GPS trace, under a limit of 70 calls a quarter: the first
// run lists 60 pages, imports what they hold until the limit; the next lists
// the rest of the history and ends with every activity, no page listed twice.
TEST_F(StravaSync, AHistoryLongerThanAListingBatchIsFetchedWholeOverSeveralRuns)
{
    const double first = 1'600'000'000;
    for (int i = 1; i <= 3200; ++i) {
        strava.activities.push_back(FakeStrava::activity(
            i, UtcCalendar::formatRfc3339(dateFromSeconds(first + 3600.0 * i)), "Sortie", i % 200 == 0 || i == 1));
        if (i % 200 == 0 || i == 1)
            strava.streams[std::to_string(i)] = {200, FakeStrava::streamsOf(3, 44.0 + 0.001 * i)};
    }
    strava.quarterLimit = 70;
    strava.dayLimit = 1000;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45. 10 importée(s) · 0 "
                                        "déjà présente(s)."));
    // The 2,941 newest are listed (each page after the first lists again the
    // last one of the page before), 15 of them with a trace; the oldest 259 are not.
    EXPECT_EQ(hub.imports().stravaBacklogText(),
              QStringLiteral("Reste à importer : 5 activités, puis l’historique avant le 24 septembre 2020 à parcourir."));
    resumeWhenDue();
    EXPECT_EQ(summary(), QStringLiteral("7 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.refusedForLimit, 0u);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 17u);
    const auto queries = listQueries();
    EXPECT_EQ(queries.size(), 67u);
    EXPECT_EQ(std::set<std::string>(queries.begin(), queries.end()).size(), queries.size());
    EXPECT_TRUE(hub.imports().stravaBacklogText().isNull());
    for (const char* id : {"1", "200", "1600", "3200"})
        EXPECT_TRUE(hub.repository().findActivityByStravaId(id)) << id;
}

// The walk through the history always ends and loses nothing: against
// Strava's strict `before` and against a server whose `before` takes its own
// second too, 188 activities in four pages, the 150th and 151st starting in
// the same second across the third page's end, are all listed in at most
// one listing more than the pages, none asked twice, each imported once.
TEST_F(StravaSync, TheHistoryWalkEndsWithEveryActivityWhateverItsBound)
{
    const double first = 1'600'000'000;
    for (const bool inclusive : {false, true}) {
        FakeStrava site;
        site.inclusiveBefore = inclusive;
        std::set<std::string> traced;
        for (int i = 1; i <= 188; ++i) {
            // Newest first: the 150th and the 151st start in the same second.
            const double start = first + 3600.0 * (200 - (i == 151 ? 150 : i));
            const bool gps = i == 1 || i == 100 || i == 150 || i == 151 || i == 188;
            site.activities.push_back(FakeStrava::activity(
                (inclusive ? 1000 : 0) + i, UtcCalendar::formatRfc3339(dateFromSeconds(start)), "Sortie", gps));
            if (gps) {
                traced.insert(std::to_string((inclusive ? 1000 : 0) + i));
                // Two outings of one second, told apart by their lengths as the import tells them.
                site.streams[std::to_string((inclusive ? 1000 : 0) + i)] = {
                    200, FakeStrava::streamsOf(i == 151 ? 6 : 3, 44.0 + 0.01 * i)};
            }
        }
        test::TempDir place;
        AppServices other{AppServices::Folders::under(place.path())};
        connect(other);
        other.setStravaAPI(StravaAPI(site.base()));
        site.clock = [this] { return clock.load(); };
        test::await(other.imports().syncStrava());
        EXPECT_EQ(other.imports().stravaSync().summary(), QStringLiteral("5 importée(s) · 0 déjà présente(s)"))
            << inclusive;
        std::vector<std::string> queries;
        for (const auto& r : site.requestsTo("/api/v3/athlete/activities"))
            queries.push_back(r.target.substr(r.target.find('?') + 1));
        EXPECT_LE(queries.size(), 5u) << inclusive;
        EXPECT_EQ(std::set<std::string>(queries.begin(), queries.end()).size(), queries.size()) << inclusive;
        EXPECT_EQ(site.count("/api/v3/activities/"), 5u) << inclusive;
        for (const std::string& id : traced)
            EXPECT_TRUE(other.repository().findActivityByStravaId(id)) << id;
        EXPECT_TRUE(other.imports().stravaBacklogText().isNull()) << inclusive;
    }
}

// A library synchronised before the history was walked (an earlier version
// listed only the newest pages): the walk lists every page again but asks
// for no activity the library holds, so the oldest come in for their own
// requests only.
TEST_F(StravaSync, AHistoryWalkedAgainAsksOnlyForWhatTheLibraryLacks)
{
    for (int i = 1; i <= 60; ++i) {
        strava.activities.push_back(
            FakeStrava::activity(i, UtcCalendar::formatRfc3339(dateFromSeconds(1'600'000'000 + 3600.0 * i))));
        strava.streams[std::to_string(i)] = {200, FakeStrava::streamsOf(3, 44.0 + 0.01 * i)};
    }
    sync();
    ASSERT_EQ(summary(), QStringLiteral("60 importée(s) · 0 déjà présente(s)"));
    // The older history the earlier version never reached, and its place forgotten.
    for (int i = -9; i <= 0; ++i) {
        strava.activities.push_back(
            FakeStrava::activity(100 + i, UtcCalendar::formatRfc3339(dateFromSeconds(1'600'000'000 + 3600.0 * i))));
        strava.streams[std::to_string(100 + i)] = {200, FakeStrava::streamsOf(3, 43.0 + 0.01 * i)};
    }
    hub.defaults().remove(PreferenceKeys::stravaSyncListing);
    const std::size_t streamsBefore = strava.count("/api/v3/activities/");
    sync();
    EXPECT_EQ(summary(), QStringLiteral("10 importée(s) · 60 déjà présente(s)"));
    EXPECT_EQ(strava.count("/api/v3/activities/") - streamsBefore, 10u);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 70u);
}

// The day's limit spent after two pages: the run goes on after midnight UTC,
// which the pane tells in the user's zone. The listing's place outlives the
// program: the next start lists only the pages not listed yet.
TEST_F(StravaSync, WhereTheListingGotToOutlivesTheProgram)
{
    for (int i = 1; i <= 120; ++i)
        strava.activities.push_back(FakeStrava::activity(
            i, UtcCalendar::formatRfc3339(dateFromSeconds(1'600'000'000 + 3600.0 * i)), "Sortie", i == 1 || i == 120));
    for (const char* id : {"1", "120"})
        strava.streams[id] = {200, FakeStrava::streamsOf(3)};
    strava.quarterLimit = 100;
    strava.dayLimit = 2;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Limite de requêtes Strava atteinte : reprise le 18 décembre à 01:00."));
    EXPECT_EQ(hub.imports().stravaBacklogText(),
              QStringLiteral("Reste à importer : 1 activité, puis l’historique avant le 14 septembre 2020 à parcourir."));
    hub.defaults().flush();

    clock = clock.load() + 86400;
    strava.dayLimit = 1000;
    AppServices again{AppServices::Folders::under(home.path())};
    connect(again);
    test::await(again.imports().syncStrava());
    EXPECT_EQ(again.imports().stravaSync().summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(listQueries(), (std::vector<std::string>{"page=1&per_page=50", "page=1&per_page=50&before=1600255601",
                                                        "page=1&per_page=50&before=1600079201",
                                                        "page=1&per_page=50&before=1600003601"}));
    EXPECT_EQ(strava.refusedForLimit, 0u);
}

// Disconnecting forgets the walk: another athlete signing in next lists
// their own history from its newest page.
TEST_F(StravaSync, ADisconnectedAccountLeavesNoListingForTheNextOne)
{
    for (int i = 1; i <= 120; ++i)
        strava.activities.push_back(FakeStrava::activity(
            i, UtcCalendar::formatRfc3339(dateFromSeconds(1'600'000'000 + 3600.0 * i)), "Sortie", i == 1 || i == 120));
    for (const char* id : {"1", "120"})
        strava.streams[id] = {200, FakeStrava::streamsOf(3)};
    strava.dayLimit = 2;
    sync();
    ASSERT_TRUE(hub.imports().stravaResumeTime());
    ASSERT_FALSE(hub.imports().stravaBacklogText().isEmpty());

    hub.imports().forgetStravaAccount();
    EXPECT_FALSE(hub.imports().stravaResumeTime());
    EXPECT_TRUE(hub.imports().stravaBacklogText().isEmpty());
    EXPECT_FALSE(hub.defaults().value(PreferenceKeys::stravaSyncListing));
    EXPECT_FALSE(hub.defaults().value(PreferenceKeys::stravaSyncRetries));
    strava.dayLimit = 1000;
    const std::size_t listed = listQueries().size();
    sync();
    ASSERT_GT(listQueries().size(), listed);
    EXPECT_EQ(listQueries()[listed], "page=1&per_page=50");
}

// A program started while a stopped run waits sets its own timer for it.
TEST(StravaSyncResume, AStartedProgramGoesOnWithTheWaitingRunAtItsTime)
{
    // A time stored past Strava's longest window (year 9999, by an earlier
    // version) is armed for that window's end, as a timer can wait.
    const struct {
        double fromNow;
        bool armed;
    } cases[] = {{3600, true}, {-60, false}, {253'402'300'799.0 - secondsSince1970(now()), true}};
    for (const auto& c : cases) {
        test::TempDir home;
        const auto folders = AppServices::Folders::under(home.path());
        {
            Settings settings(folders.settingsFile);
            settings.set(PreferenceKeys::stravaSyncListing,
                         fmt::format(R"({{"historyListed":false,"resumeAt":{}}})", secondsSince1970(now()) + c.fromNow));
            settings.flush();
        }
        AppServices hub{folders};
        auto* timer = hub.imports().findChild<QTimer*>(QStringLiteral("stravaResume"));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->isActive(), c.armed) << c.fromNow;
        if (c.armed) {
            // No wait past the day's window: an hour asked at 23:30 UTC is armed for midnight.
            const Date started = now();
            const double untilDayEnds =
                secondsSince1970(StravaRateLimit::latestResume(started)) - secondsSince1970(started);
            const double armedFor = std::min(c.fromNow, untilDayEnds);
            EXPECT_GT(timer->remainingTime(), c.fromNow < 86400 ? (armedFor - 600) * 1000 : 0);
            EXPECT_LE(timer->remainingTime(), (86400 + 5) * 1000);
        }
    }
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
    auto first = hub.imports().syncStrava();
    auto second = hub.imports().syncStrava();
    test::await(std::move(second));
    test::await(std::move(first));
    EXPECT_EQ(summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.count("/api/v3/athlete/activities"), 2u); // one page with it, one empty
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 1u);
}

// Every call of the API carries the token the service holds: one read of it
// must not leave it empty for the next (250 activities, seven listings).
TEST_F(StravaSync, EveryRequestOfALongSyncCarriesTheBearerToken)
{
    for (int i = 0; i < 250; ++i) {
        const std::int64_t id = 1000 + i;
        strava.activities.push_back(FakeStrava::activity(
            id, fmt::format("2024-{:02d}-{:02d}T{:02d}:00:00Z", 1 + i / 28 % 12, 1 + i % 28, 6 + i / 336), "Sortie"));
        strava.streams[std::to_string(id)] = {200, FakeStrava::streamsOf(3, 44.0 + 0.001 * i)};
    }
    sync();
    EXPECT_EQ(summary(), QStringLiteral("250 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.refusedTokens, 0u);
    // Five pages, each after the first one activity short of full, and the one that ends the walk.
    const auto pages = strava.requestsTo("/api/v3/athlete/activities");
    EXPECT_EQ(pages.size(), 7u);
    std::size_t calls = 0;
    std::set<int> ports;
    for (const auto& r : strava.requests)
        if (r.target.rfind("/api/", 0) == 0) {
            ++calls;
            ports.insert(r.remotePort);
            EXPECT_EQ(r.authorization, "Bearer tok") << r.target;
        }
    EXPECT_EQ(calls, 257u);
    EXPECT_EQ(ports.size(), 1u) << "every call of the run over one kept connection";
    EXPECT_EQ(hub.strava().tokens()->accessToken, "tok");
}

// An expired token is refreshed once; every call after it carries the new one.
TEST_F(StravaSync, AfterARefreshEveryRequestCarriesTheNewToken)
{
    for (int i = 1; i <= 3; ++i)
        offer(i, i);
    strava.acceptedTokens = {};
    strava.tokenAnswer = {200, FakeStrava::tokenBody("neuf", "ref-2", 4'000'000'000)};
    hub.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), -10), 1, std::string("Marie")});
    sync();
    EXPECT_EQ(summary(), QStringLiteral("3 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.tokenForms.size(), 1u);
    EXPECT_EQ(strava.refusedTokens, 0u);
    for (const auto& r : strava.requests)
        if (r.target.rfind("/api/", 0) == 0)
            EXPECT_EQ(r.authorization, "Bearer neuf") << r.target;
    EXPECT_EQ(hub.strava().tokens()->accessToken, "neuf");
}

// A token Strava does not take, whose refresh it refuses too, ends the run
// with nothing fetched: the connection is marked for renewal (the account's line says
// so, alone), kept, and nothing more is asked of Strava until a new sign-in.
TEST_F(StravaSync, AWrongTokenEndsTheRunAndAsksForANewSignIn)
{
    offer(1, 1);
    hub.strava().setTokens(StravaTokens{"faux", "ref", addSeconds(now(), 3600), 1, std::string("Marie")});
    // The refresh tried on the refusal is refused too, as Strava refuses a voided refresh token.
    strava.tokenAnswer = {400, R"({"message":"Bad Request"})"};
    sync();
    EXPECT_TRUE(summary().isNull()) << summary().toStdString();
    EXPECT_EQ(strava.refusedTokens, 1u);
    EXPECT_EQ(strava.count("/api/v3/activities/"), 0u);
    EXPECT_TRUE(hub.repository().fetchSummaries().empty());
    EXPECT_FALSE(hub.imports().stravaSync().running());
    EXPECT_TRUE(hub.strava().needsRenewal());
    EXPECT_EQ(hub.strava().tokens()->accessToken, "faux");
    EXPECT_EQ(hub.strava().store().load(), hub.strava().tokens());
    EXPECT_FALSE(hub.strava().error());

    sync();
    EXPECT_TRUE(summary().isNull());
    EXPECT_EQ(strava.count("/api"), 1u);
}

// A token refused while the activities are fetched stops there.
TEST_F(StravaSync, ATokenRefusedMidRunStopsWithWhatCameIn)
{
    for (int i = 1; i <= 4; ++i)
        offer(i, i);
    sync();
    ASSERT_EQ(summary(), QStringLiteral("4 importée(s) · 0 déjà présente(s)"));
    for (int i = 5; i <= 8; ++i)
        offer(i, i);
    // Withdrawn once the list is read: the first stream is refused, and so is the refresh.
    strava.streams["5"] = {401, R"({"message":"Authorization Error"})"};
    strava.tokenAnswer = {400, R"({"message":"Bad Request"})"};
    sync();
    EXPECT_TRUE(summary().isNull());
    EXPECT_TRUE(hub.strava().needsRenewal());
    EXPECT_EQ(strava.count("/api/v3/activities/6"), 0u);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 4u);
}

// A 401 on a token that is not expired yet: one refresh, then the same call
// again with the new token, and the run goes on to its end; the refresh
// token Strava rotates is kept.
TEST_F(StravaSync, ARefusedTokenIsRefreshedOnceAndTheRunGoesOn)
{
    for (int i = 1; i <= 3; ++i)
        offer(i, i);
    strava.acceptedTokens = {};
    strava.tokenAnswer = {200, FakeStrava::tokenBody("neuf", "ref-2", 4'000'000'000)};
    sync();
    EXPECT_EQ(summary(), QStringLiteral("3 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.tokenForms.size(), 1u);
    EXPECT_EQ(strava.refusedTokens, 1u);
    EXPECT_FALSE(hub.strava().needsRenewal());
    EXPECT_EQ(hub.strava().tokens()->accessToken, "neuf");
    EXPECT_EQ(hub.strava().tokens()->refreshToken, "ref-2");
    EXPECT_EQ(hub.strava().store().load(), hub.strava().tokens());
    const auto pages = strava.requestsTo("/api/v3/athlete/activities");
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(pages[0].target, pages[1].target) << "the refused call is made again";
    EXPECT_EQ(pages[1].authorization, "Bearer neuf");
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 3u);
}

// A service that says "not now" (503) is waited for, as its Retry-After says
// or a few growing pauses up to a minute, and the run goes on; one that
// stays unavailable ends the run with nothing counted as failed: what is
// left waits for the next run, which imports it.
TEST_F(StravaSync, AnUnavailableServiceIsWaitedOutAndNothingFails)
{
    using std::chrono::milliseconds;
    for (int i = 1; i <= 12; ++i)
        offer(i, i);
    // Ten stream calls and the first listing answer 503, saying when to come back.
    for (int i = 1; i <= 10; ++i)
        strava.streamsUnavailable[std::to_string(i)] = 1;
    strava.listUnavailable = 1;
    strava.unavailableRetryAfter = 7;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("12 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.unavailableAnswers, 11u);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), milliseconds(7000)), 11);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 12u);
    EXPECT_TRUE(hub.imports().stravaBacklogText().isNull());

    // Unavailable without a word, for longer than the run waits.
    for (int i = 13; i <= 14; ++i)
        offer(i, 12 + i);
    strava.streamsUnavailable["13"] = 100;
    strava.unavailableRetryAfter.reset();
    pauses.clear();
    sync();
    // The next run is set for a quarter of an hour later, and said.
    EXPECT_EQ(summary(), QStringLiteral("Strava est momentanément indisponible. Les activités restantes seront "
                                        "importées lors de votre prochaine synchronisation, prévue à 15:46."));
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(5000), milliseconds(10000), milliseconds(20000),
                                                 milliseconds(40000)}));
    EXPECT_EQ(hub.imports().stravaBacklogText(), QStringLiteral("Reste à importer : 2 activités."));
    EXPECT_EQ(strava.count("/api/v3/activities/14"), 0u);
    ASSERT_EQ(resumeDelays.size(), 1u);
    EXPECT_EQ(resumeDelays.back(), std::chrono::minutes(15));

    strava.streamsUnavailable.clear();
    resumeWhenDue();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 14u);
}

// Retry-After given as an HTTP date, on the site's own clock (which is not
// this computer's): the API and the token endpoint are each waited as long
// as it says, once, and the run goes on; a moment further out than a
// minute (150 s) is waited as it says too.
TEST_F(StravaSync, ARetryAfterGivenAsADateIsWaitedAsLongAsItSays)
{
    using std::chrono::milliseconds;
    strava.retryAfterAsDate = true;
    strava.unavailableRetryAfter = 20;
    for (int i = 1; i <= 2; ++i)
        offer(i, i);
    strava.listUnavailable = 1;
    strava.streamsUnavailable["2"] = 1;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.unavailableAnswers, 2u);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), milliseconds(20000)), 2);

    offer(3, 3);
    strava.acceptedTokens = {};
    strava.tokenAnswer = {200, FakeStrava::tokenBody("neuf", "ref-2", 4'000'000'000)};
    strava.tokenUnavailable = 1;
    hub.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), -10), 1, std::string("Marie")});
    pauses.clear();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), milliseconds(20000)), 1);
    EXPECT_EQ(strava.unavailableAnswers, 3u);
    EXPECT_EQ(hub.strava().tokens()->accessToken, "neuf");

    offer(4, 4);
    strava.unavailableRetryAfter = 150;
    strava.streamsUnavailable["4"] = 2;
    pauses.clear();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), milliseconds(150000)), 2);
}

// An activity deleted on Strava between its listing and its download (its
// streams answer 404) is gone: the run skips it and says so once; no later
// run asks for it or counts it, whatever a listing says of it.
TEST_F(StravaSync, AnActivityDeletedAfterItsListingIsSkippedAndSaidOnce)
{
    for (int i = 1; i <= 3; ++i)
        offer(i, i);
    strava.streams.erase("2");
    sync();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s) · 1 supprimée(s) sur Strava depuis la "
                                        "liste, ignorée(s)"));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 2u);
    EXPECT_TRUE(hub.imports().stravaBacklogText().isNull());

    // Listed again from the start (a walk begun anew keeps what is gone).
    auto place = hub.defaults().value(PreferenceKeys::stravaSyncListing);
    ASSERT_TRUE(place);
    EXPECT_NE(place->find("\"gone\":[2]"), std::string::npos) << *place;
    hub.defaults().set(PreferenceKeys::stravaSyncListing, std::string(R"({"historyListed":false,"gone":[2]})"));
    sync();
    EXPECT_EQ(summary(), QStringLiteral("0 importée(s) · 2 déjà présente(s)"));
    EXPECT_EQ(strava.count("/api/v3/activities/2/"), 1u);
}

// An activity imported from Strava and deleted here stays deleted: neither
// the next run nor one after "Déconnecter" and "Se connecter", which walks
// the whole history again, fetches it, nor one after a restart.
TEST_F(StravaSync, AnActivityDeletedHereIsNotFetchedAgainAfterASignOutAndIn)
{
    for (int i = 1; i <= 3; ++i)
        offer(i, i);
    sync();
    ASSERT_EQ(summary(), QStringLiteral("3 importée(s) · 0 déjà présente(s)"));
    const auto deleted = hub.repository().findActivityByStravaId("2");
    ASSERT_TRUE(deleted);
    const ItemEdits::Trashed trashed = waitOrThrow(hub.itemEdits().moveToTrash({*deleted}));
    ASSERT_FALSE(trashed.failure);
    hub.itemEdits().finalizeDeletion(trashed.ids);
    hub.itemEdits().writes().waitForDone();

    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "signed out and in");
        std::optional<AppServices> again;
        if (restart) {
            hub.defaults().flush();
            again.emplace(AppServices::Folders::under(home.path()));
            connect(*again);
        }
        AppServices& target = again ? *again : hub;
        target.imports().forgetStravaAccount();
        test::await(target.strava().disconnect());
        target.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), 3600), 1, std::string("Marie")});
        test::await(target.imports().syncStrava());
        EXPECT_EQ(target.imports().stravaSync().summary(), QStringLiteral("0 importée(s) · 2 déjà présente(s)"));
        EXPECT_FALSE(target.repository().findActivityByStravaId("2"));
        EXPECT_EQ(target.repository().fetchSummaries().size(), 2u);
        EXPECT_EQ(strava.count("/api/v3/activities/2/"), 1u) << "fetched once, when first imported";
    }
}

// A deletion undone gives the activity back whole, its Strava identifier
// with it: once « Tout supprimer » has emptied the library, a walk of the
// whole history fetches it again with the others. Deleted anew (the step
// redone), it stays deleted.
TEST_F(StravaSync, AnUndoneDeletionIsFetchedAgainAfterTheLibraryIsEmptied)
{
    for (int i = 1; i <= 3; ++i)
        offer(i, i);
    sync();
    ASSERT_EQ(summary(), QStringLiteral("3 importée(s) · 0 déjà présente(s)"));
    for (const bool redone : {false, true}) {
        SCOPED_TRACE(redone ? "undone, then redone" : "undone");
        const auto deleted = hub.repository().findActivityByStravaId("2");
        ASSERT_TRUE(deleted);
        ASSERT_FALSE(waitOrThrow(hub.itemEdits().moveToTrash({*deleted})).failure);
        ASSERT_FALSE(waitOrThrow(hub.itemEdits().restoreFromTrash({*deleted})));
        if (redone)
            ASSERT_FALSE(waitOrThrow(hub.itemEdits().moveToTrash({*deleted})).failure);
        test::await(hub.libraryJobs().deleteAll());
        ASSERT_TRUE(hub.repository().fetchSummaries().empty());
        // Signed out and in: the whole history is walked again.
        hub.imports().forgetStravaAccount();
        test::await(hub.strava().disconnect());
        hub.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), 3600), 1, std::string("Marie")});
        sync();
        EXPECT_EQ(summary(), redone ? QStringLiteral("2 importée(s) · 0 déjà présente(s)")
                                    : QStringLiteral("3 importée(s) · 0 déjà présente(s)"));
        EXPECT_EQ(hub.repository().fetchSummaries().size(), redone ? 2u : 3u);
        EXPECT_EQ(hub.repository().findActivityByStravaId("2").has_value(), !redone);
    }
}

// A planned run after an outage (here a stream answered by a web page under
// 200, a portal's, which is a pause and no failure) outlives the program: a
// start before its time sets it again and says it, as the run had said, and
// at its time the run imports what waited.
TEST_F(StravaSync, ARunPlannedAfterAnOutageOutlivesAQuit)
{
    using std::chrono::minutes;
    // The start's timer runs on this computer's clock.
    clock = std::floor(secondsSince1970(now()));
    offer(1, 1);
    offer(2, 2);
    strava.streams["2"] = {200, "<!DOCTYPE html><html><body><h1>Portail</h1></body></html>"};
    sync();
    const QString planned = summary();
    EXPECT_TRUE(planned.startsWith(QStringLiteral("Strava est momentanément indisponible. Les activités restantes "
                                                  "seront importées lors de votre prochaine synchronisation, prévue ")))
        << planned.toStdString();
    EXPECT_TRUE(planned.endsWith(QStringLiteral(". 1 importée(s) · 0 déjà présente(s)."))) << planned.toStdString();
    EXPECT_FALSE(planned.contains(QStringLiteral("échec")));
    ASSERT_EQ(resumeDelays.size(), 1u);
    // No wait reaches past the day's window: 15 minutes asked at 23:50 UTC are armed for midnight.
    const double untilDayEnds =
        secondsSince1970(StravaRateLimit::latestResume(dateFromSeconds(clock.load()))) - clock.load();
    if (untilDayEnds >= 15 * 60)
        EXPECT_EQ(resumeDelays.back(), minutes(15));
    else
        EXPECT_NEAR(static_cast<double>(resumeDelays.back().count()), untilDayEnds * 1000, 1000);
    const double plannedMs = std::min(untilDayEnds, 15.0 * 60) * 1000;
    hub.defaults().flush();

    // Quit, and started again before the planned time.
    strava.streams["2"] = {200, FakeStrava::streamsOf(5, 45.02)};
    AppServices again{AppServices::Folders::under(home.path())};
    auto* timer = again.imports().findChild<QTimer*>(QStringLiteral("stravaResume"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_GT(timer->remainingTime(), plannedMs - 60 * 1000);
    EXPECT_LE(timer->remainingTime(), plannedMs);
    connect(again);
    EXPECT_EQ(again.imports().stravaResumeText() + QStringLiteral(" 1 importée(s) · 0 déjà présente(s)."), planned);
    EXPECT_EQ(again.imports().stravaBacklogText(), QStringLiteral("Reste à importer : 1 activité."));

    // Its time come, the run it makes (as the timer's) imports what waited.
    clock = clock.load() + 15 * 60;
    test::await(again.imports().syncStrava());
    EXPECT_EQ(again.imports().stravaSync().summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(again.repository().fetchSummaries().size(), 2u);
    EXPECT_TRUE(again.imports().stravaResumeText().isEmpty());
}

// A token endpoint that answers 503 is waited out as the API is (its
// Retry-After), and the run goes on with the new token; one that stays away
// ends the run saying Strava could not be reached, never with counts that
// read as a success.
TEST_F(StravaSync, ATokenEndpointThatSaysNotNowIsWaitedOut)
{
    using std::chrono::milliseconds;
    for (int i = 1; i <= 2; ++i)
        offer(i, i);
    strava.acceptedTokens = {};
    strava.tokenAnswer = {200, FakeStrava::tokenBody("neuf", "ref-2", 4'000'000'000)};
    strava.tokenUnavailable = 2;
    strava.unavailableRetryAfter = 9;
    hub.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), -10), 1, std::string("Marie")});
    sync();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), milliseconds(9000)), 2);
    EXPECT_EQ(strava.tokenForms.size(), 3u);
    EXPECT_EQ(hub.strava().tokens()->accessToken, "neuf");
    EXPECT_FALSE(hub.strava().error()) << hub.strava().error().value_or("");

    offer(3, 3);
    strava.tokenUnavailable = 100;
    strava.unavailableRetryAfter.reset();
    hub.strava().setTokens(StravaTokens{"ancien", "ref-2", addSeconds(now(), -10), 1, std::string("Marie")});
    pauses.clear();
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Strava n’a pas pu être joint (service momentanément indisponible). Les "
                                        "activités restantes seront importées lors de votre prochaine "
                                        "synchronisation, prévue à 15:46."));
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(5000), milliseconds(10000), milliseconds(20000),
                                                 milliseconds(40000)}));
    EXPECT_FALSE(hub.strava().error()) << "said once, in the run's line";
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 2u);

    strava.tokenUnavailable = 0;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_FALSE(hub.strava().error());
}

// A token this run received is good until Strava refuses it, whatever this
// computer's clock says: with a clock hours ahead of Strava's, thirty calls
// cost one refresh, not one each.
TEST_F(StravaSync, ATokenJustReceivedIsGoodForTheRunWhateverTheClock)
{
    for (int i = 1; i <= 30; ++i)
        offer(i, i);
    strava.acceptedTokens = {};
    const double past = secondsSince1970(now()) - 3600;
    strava.tokenAnswer = {200, FakeStrava::tokenBody("neuf", "ref-2", past)};
    hub.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), -10), 1, std::string("Marie")});
    sync();
    EXPECT_EQ(summary(), QStringLiteral("30 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.tokenForms.size(), 1u);
    EXPECT_EQ(strava.refusedTokens, 0u);
}

// A listing page whose answer is cut partway through its body is asked again
// in the run, as a 503 is, and the run ends whole.
TEST_F(StravaSync, AListingPageCutMidBodyIsAskedAgainInTheRun)
{
    for (int i = 1; i <= 3; ++i)
        offer(i, i);
    strava.listCut = 1;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("3 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(strava.cutAnswers, 1u);
    const auto queries = listQueries();
    ASSERT_GE(queries.size(), 2u);
    EXPECT_EQ(queries[0], queries[1]);
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), std::chrono::milliseconds(5000)), 1);
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 3u);
}

// A refusal whose Retry-After is a month away, or a date in year 9999, holds
// the sync back no longer than Strava's own windows: the quarter when the
// answer says it is spent, else the day. The user may try again at any time,
// and the run goes on by itself at that time.
TEST_F(StravaSync, AFarRetryAfterIsBoundedByStravasWindowsAndTheUserMayTryNow)
{
    using std::chrono::seconds;
    const QString quarter = QStringLiteral("Limite de requêtes Strava atteinte : reprise à 15:45.");
    const QString day = QStringLiteral("Limite de requêtes Strava atteinte : reprise le 18 décembre à 01:00.");
    const struct {
        const char* retryAfter;
        bool quarterSpent; // else a refusal that says nothing of the windows
    } cases[] = {
        {"2592000", true},
        {"Fri, 31 Dec 9999 23:59:59 GMT", true},
        {"2592000", false},
        {"Fri, 31 Dec 9999 23:59:59 GMT", false},
    };
    const double start = clock.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.retryAfter) + (c.quarterSpent ? ", quarter spent" : ", windows unsaid"));
        clock = start;
        test::TempDir caseHome;
        AppServices caseHub{AppServices::Folders::under(caseHome.path())};
        connect(caseHub);
        strava.activities.clear();
        strava.streams.clear();
        strava.quarterUsage.clear();
        strava.dayUsage.clear();
        resumeDelays.clear();
        for (int i = 1; i <= 4; ++i)
            offer(i, i);
        strava.refusalRetryAfter = c.retryAfter;
        if (c.quarterSpent) {
            // Another program of the athlete's spent this quarter: the first call is refused.
            strava.quarterLimit = 100;
            strava.dayLimit = 1000;
            strava.quarterUsage[static_cast<long long>(std::floor(start / 900.0))] = 100;
        } else {
            // Refused at the third activity by a front that says nothing of the windows.
            strava.quarterLimit = 0;
            strava.dayLimit = 0;
            strava.streams["3"] = {429, R"({"message":"Rate Limit Exceeded"})"};
        }
        const QString sentence = c.quarterSpent ? quarter : day;
        test::await(caseHub.imports().syncStrava());
        EXPECT_EQ(caseHub.imports().stravaSync().summary(),
                  c.quarterSpent ? sentence : sentence + QStringLiteral(" 2 importée(s) · 0 déjà présente(s)."));
        ASSERT_EQ(resumeDelays.size(), 1u);
        // To 14:45:05, or to 00:00:05 UTC the next day.
        EXPECT_EQ(resumeDelays.back(), c.quarterSpent ? seconds(13 * 60 + 45) : seconds(9 * 3600 + 28 * 60 + 45));
        EXPECT_EQ(caseHub.imports().stravaResumeText(), sentence);

        // By hand, before then: asked again at once, and said the same way.
        const std::size_t asked = strava.count("/api");
        test::await(caseHub.imports().syncStrava());
        EXPECT_EQ(strava.count("/api"), asked + 1);
        EXPECT_EQ(caseHub.imports().stravaSync().summary(), sentence);

        // At its time, the run goes on by itself and brings the rest.
        strava.streams["3"] = {200, FakeStrava::streamsOf(5, 47.0)};
        strava.refusalRetryAfter.reset();
        resumeWhenDue();
        EXPECT_EQ(caseHub.imports().stravaSync().summary(),
                  c.quarterSpent ? QStringLiteral("4 importée(s) · 0 déjà présente(s)")
                                 : QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
        EXPECT_EQ(caseHub.repository().fetchSummaries().size(), 4u);
        EXPECT_FALSE(caseHub.imports().stravaResumeTime());
    }
}

// A token endpoint down for ten minutes that says "Retry-After: 600" is asked
// again after ten minutes, not every minute; one down for longer than the
// run waits ends the run saying when the next one comes, and that run, set
// by itself, goes on once the endpoint is back. The pauses move the clock.
TEST_F(StravaSync, ATokenEndpointDownForLongIsWaitedAsItAsksAndTheNextRunIsSet)
{
    hub.imports().setStravaPause([this](std::chrono::milliseconds d) {
        pauses.push_back(d);
        clock = clock.load() + double(d.count()) / 1000.0;
        return noPause();
    });
    for (int i = 1; i <= 2; ++i)
        offer(i, i);
    strava.acceptedTokens = {};
    strava.tokenAnswer = {200, FakeStrava::tokenBody("neuf", "ref-2", 4'000'000'000)};
    strava.unavailableRetryAfter = 600;
    strava.tokenDownUntil = clock.load() + 600;
    hub.strava().setTokens(StravaTokens{"tok", "ref", addSeconds(now(), -10), 1, std::string("Marie")});
    test::JobTrace trace(hub.imports().stravaSync());
    sync();
    EXPECT_EQ(summary(), QStringLiteral("2 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), std::chrono::seconds(600)), 1);
    EXPECT_EQ(strava.tokenTimes.size(), 2u);
    EXPECT_EQ(std::count(trace.lines.begin(), trace.lines.end(),
                         QStringLiteral("Strava ne répond pas, nouvel essai dans 10 min")),
              1);
    EXPECT_TRUE(resumeDelays.empty());

    // Down for two hours: five requests ten minutes apart, then the next
    // run is set, as late as the endpoint asked and no sooner than a quarter.
    offer(3, 3);
    strava.tokenDownUntil = clock.load() + 2 * 3600;
    hub.strava().setTokens(StravaTokens{"ancien", "ref-2", addSeconds(now(), -10), 1, std::string("Marie")});
    strava.tokenTimes.clear();
    sync();
    // 14:41:20 UTC and four waits of ten minutes: 15:21:20, then a quarter more.
    EXPECT_EQ(summary(), QStringLiteral("Strava n’a pas pu être joint (service momentanément indisponible). Les "
                                        "activités restantes seront importées lors de votre prochaine "
                                        "synchronisation, prévue à 16:36."));
    EXPECT_EQ(strava.tokenTimes.size(), 5u);
    ASSERT_EQ(resumeDelays.size(), 1u);
    EXPECT_EQ(resumeDelays.back(), std::chrono::minutes(15));
    int runs = 1;
    while (hub.repository().fetchSummaries().size() < 3 && runs < 4) {
        resumeWhenDue();
        ++runs;
    }
    EXPECT_EQ(summary(), QStringLiteral("1 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 3u);
    EXPECT_EQ(runs, 3);
    // Never sooner than the endpoint asked.
    for (std::size_t k = 1; k < strava.tokenTimes.size(); ++k)
        EXPECT_GE(strava.tokenTimes[k] - strava.tokenTimes[k - 1], 600.0) << k;
    EXPECT_FALSE(hub.strava().error());
}

// Connected to an empty account, then the account fills: the next run lists
// what is new page after page, once each, and imports it all, leaving nothing
// said to be left.
TEST_F(StravaSync, AnAccountEmptyThenFilledIsListedPageAfterPageOnce)
{
    strava.quarterLimit = 100;
    strava.dayLimit = 1000;
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Aucune nouvelle activité avec trace GPS."));
    EXPECT_EQ(listQueries(), std::vector<std::string>{"page=1&per_page=50"});

    for (int i = 1; i <= 5; ++i)
        offer(i, i);
    sync();
    EXPECT_EQ(summary(), QStringLiteral("5 importée(s) · 0 déjà présente(s)"));
    EXPECT_EQ(listQueries(), (std::vector<std::string>{"page=1&per_page=50", "page=1&per_page=50",
                                                        "page=2&per_page=50"}));
    EXPECT_TRUE(hub.imports().stravaBacklogText().isNull()) << hub.imports().stravaBacklogText().toStdString();
    EXPECT_EQ(strava.refusedForLimit, 0u);

    // 120 more: three pages, then the empty one; the one after lists from the newest.
    for (int i = 6; i <= 125; ++i)
        strava.activities.push_back(FakeStrava::activity(
            i, UtcCalendar::formatRfc3339(dateFromSeconds(1'720'000'000 + 3600.0 * i)), "Sortie", false));
    sync();
    EXPECT_EQ(summary(), QStringLiteral("Aucune nouvelle activité avec trace GPS."));
    EXPECT_EQ(listQueries().size(), 7u);
    sync();
    EXPECT_EQ(listQueries().back(),
              "page=1&per_page=50&after=" + std::to_string(static_cast<long long>(1'720'000'000 + 3600.0 * 125)));
    EXPECT_EQ(strava.refusedForLimit, 0u);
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
