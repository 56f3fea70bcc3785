// The update gate against a version feed served on 127.0.0.1: the request, the
// decision table, the offer once per launch, the silent failures, the
// download address, and a lowered minimum reopening the gate.
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>

#include "Corvel/Shell/UpdateGate.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/Platform/LoopbackServer.h"

namespace corvel::test {
namespace {

/// Serves /version.json with the status and body set by the test.
struct Feed {
    LoopbackServer server;
    // Requests are handled on the server's own threads. The handler and answer() both take this
    // lock, so a response cannot pair the old status with the new body.
    std::mutex mutex;
    int status = 200;
    std::string body;
    // One entry per request received, in order of arrival, so its size also tells how many checks
    // reached the server.
    std::vector<httplib::Params> queries;

    Feed()
    {
        // The handler keeps a pointer to this Feed, which must therefore stay at its address while
        // the server runs. Status and body are read at each request, so one route serves every
        // answer a test sets.
        server.http.Get("/version.json", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            queries.push_back(request.params);
            response.status = status;
            response.set_content(body, "application/json");
        });
        server.start();
    }
    // Takes effect from the next request on and stays until the next call. Call it before starting
    // the check that should see the new answer.
    void answer(int newStatus, std::string newBody)
    {
        std::lock_guard lock(mutex);
        status = newStatus;
        body = std::move(newBody);
    }
};

// dir is declared before defaults because the settings path is built from it. Each test gets its
// own folder, settings and feed, so nothing stored by one test reaches another.
struct UpdateGateTest : ::testing::Test {
    TempDir dir;
    Settings defaults{dir / "Settings.json"};
    Feed feed;

    // Each call stands for one launch: a new gate with no memory of earlier offers, over the
    // settings that earlier gates of the same test wrote.
    std::unique_ptr<UpdateGate> gate(std::int64_t build)
    {
        return std::make_unique<UpdateGate>(defaults, gateEnvironment(build, feed.server.base()));
    }
};

TEST_F(UpdateGateTest, TheRequestCarriesBuildInstallationSystemAndVersion)
{
    feed.answer(200, R"({"latestBuild": 212, "minimumBuild": 1})");
    auto first = gate(212);
    // The identifier is in the settings before any check has run, which is how the second gate
    // below can find it.
    const std::string id = first->installID();
    EXPECT_TRUE(Uuid::parse(id));
    EXPECT_EQ(defaults.string("updateInstallID"), id);
    await(first->check());
    auto later = gate(212); // a later launch sends the same identifier
    await(later->check());
    ASSERT_EQ(feed.queries.size(), 2u);
    for (const auto& query : feed.queries) {
        EXPECT_EQ(query.find("build")->second, "212");
        EXPECT_EQ(query.find("id")->second, id);
        EXPECT_EQ(query.find("os")->second, "Debian GNU/Linux 12 (bookworm)");
        EXPECT_EQ(query.find("v")->second, "1.4");
    }
}

TEST_F(UpdateGateTest, DecisionTableOfAGoodRead)
{
    // The gate closes when build < minimum. Otherwise the sheet is offered when latest > build. In
    // the first row 212 < 213 closes the gate, and that suppresses the offer although 215 is
    // newer.
    const struct {
        std::int64_t build, latest, minimum;
        bool mustUpdate, offered;
    } cases[] = {
        {212, 215, 213, true, false},  // below the minimum: closed, no offer
        {212, 215, 200, false, true},  // newer build: offered
        {212, 212, 200, false, false}, // latest equals the running build
        {212, 210, 212, false, false}, // at least both
        {0, 1, 0, false, true},        // an unreadable build number (0) is offered any positive latest
        {0, 5, 1, true, false},        // and closed by any positive minimum
    };
    for (const auto& c : cases) {
        feed.answer(200, "{\"latestBuild\": " + std::to_string(c.latest) + ", \"minimumBuild\": " +
                             std::to_string(c.minimum) + "}");
        // The settings carry over from row to row, so a gate starts from the previous row's
        // minimum. The second row starts closed by the stored 213 and has to be reopened by the
        // 200 it reads.
        auto g = gate(c.build);
        await(g->check());
        // Packs the row into one readable number: 212, 215 and 213 give 212215213. This works
        // while latest and minimum stay below 1000.
        SCOPED_TRACE(c.build * 1000000 + c.latest * 1000 + c.minimum);
        EXPECT_EQ(g->mustUpdate(), c.mustUpdate);
        EXPECT_EQ(g->showUpdateSheet(), c.offered);
        EXPECT_EQ(g->didOfferThisLaunch(), c.offered);
        EXPECT_EQ(g->latestBuild(), c.latest);
        EXPECT_EQ(defaults.integer("updateLastKnownMinimumBuild"), c.minimum);
    }
}

TEST_F(UpdateGateTest, TheSheetIsOfferedOncePerLaunchAndAStoredMinimumClosesTheNextStart)
{
    feed.answer(200, R"({"latestBuild": 215, "minimumBuild": 200, "notes": "Corrections"})");
    auto g = gate(212);
    await(g->check());
    EXPECT_TRUE(g->showUpdateSheet());
    EXPECT_EQ(g->notes(), QStringLiteral("Corrections"));
    // Dismisses the sheet. The next answer names a still newer build, 216, so a gate that only
    // compared builds would show it again.
    g->setShowUpdateSheet(false);
    feed.answer(200, R"({"latestBuild": 216, "minimumBuild": 200})");
    await(g->check());
    EXPECT_FALSE(g->showUpdateSheet());
    EXPECT_EQ(g->latestBuild(), 216);
    EXPECT_TRUE(g->notes().isEmpty()) << "a read without notes clears them";

    // Attached after two reads that left the gate open, so it counts only the change made by the
    // third.
    QSignalSpy closing(g.get(), &UpdateGate::mustUpdateChanged);
    feed.answer(200, R"({"latestBuild": 216, "minimumBuild": 213})");
    await(g->check());
    EXPECT_TRUE(g->mustUpdate());
    EXPECT_EQ(closing.count(), 1);
    // Neither of these gates runs a check, so the answer comes from the stored 213 alone: 212 is
    // below it, 213 is not.
    EXPECT_TRUE(gate(212)->mustUpdate()) << "the stored minimum closes the next start";
    EXPECT_FALSE(gate(213)->mustUpdate());
}

TEST_F(UpdateGateTest, FailuresChangeNothing)
{
    // A good read first, so that each later failure has known values it could wrongly overwrite.
    feed.answer(200, R"({"latestBuild": 215, "minimumBuild": 200, "downloadURL": "https://corvel.example/v215", "notes": "N"})");
    auto g = gate(212);
    await(g->check());
    g->setShowUpdateSheet(false);
    const QUrl url = g->downloadURL();
    ASSERT_EQ(url, QUrl(QStringLiteral("https://corvel.example/v215")));

    // The bodies that can be read carry 300, above the running build 212, so accepting one would
    // close the gate and alter the stored minimum. The first three are well formed and must be
    // refused for their status alone. A field of the wrong type, even the optional notes, rejects
    // the whole answer.
    const std::pair<int, std::string> failures[] = {
        {304, R"({"latestBuild": 300, "minimumBuild": 300})"},
        {404, R"({"latestBuild": 300, "minimumBuild": 300})"},
        {500, R"({"latestBuild": 300, "minimumBuild": 300})"},
        {200, R"({"latestBuild": "300", "minimumBuild": 300})"},
        {200, R"({"latestBuild": 300})"},
        {200, R"({"latestBuild": 300, "minimumBuild": 3.5})"},
        {200, R"({"latestBuild": 300, "minimumBuild": 300, "notes": 12})"},
        {200, R"([300, 300])"},
        {200, "<html>pas du JSON</html>"},
        {200, ""},
    };
    // The same gate takes every failure in turn, so a value changed by one would still show in the
    // later rounds.
    for (const auto& [status, body] : failures) {
        feed.answer(status, body);
        await(g->check());
        SCOPED_TRACE(std::to_string(status) + " " + body);
        EXPECT_EQ(g->latestBuild(), 215);
        EXPECT_FALSE(g->mustUpdate());
        EXPECT_EQ(g->notes(), QStringLiteral("N"));
        EXPECT_EQ(g->downloadURL(), url);
        EXPECT_EQ(defaults.integer("updateLastKnownMinimumBuild"), 200);
    }

    // No server at all.
    auto offline = std::make_unique<UpdateGate>(defaults, gateEnvironment(212, "http://127.0.0.1:1"));
    await(offline->check());
    // The latest build is optional and stays empty until a read succeeds, even though an earlier
    // gate stored a minimum in these same settings.
    EXPECT_FALSE(offline->latestBuild());
    // No site configured: no request at all.
    const auto asked = feed.queries.size();
    auto siteless = std::make_unique<UpdateGate>(defaults, gateEnvironment(212));
    await(siteless->check());
    EXPECT_EQ(feed.queries.size(), asked);
    // The default address is derived from the site, so without a site there is none. The address
    // the first gate took is not passed on through the settings either.
    EXPECT_TRUE(siteless->downloadURL().isEmpty());
}

TEST_F(UpdateGateTest, OnlyAnHttpsDownloadAddressReplacesTheCurrentOne)
{
    auto g = gate(212);
    // Before any read the address is the site's own download page.
    EXPECT_EQ(g->downloadURL(), QUrl(QString::fromStdString(feed.server.base() + "/download/")));
    // The order matters, as each row starts from the address the previous one left. The first sets
    // /a, the refused, null and absent ones must keep it, and the last shows that a valid address
    // is still accepted afterwards.
    const std::pair<const char*, const char*> cases[] = {
        {R"("downloadURL": "https://corvel.example/a")", "https://corvel.example/a"},
        {R"("downloadURL": "http://corvel.example/b")", "https://corvel.example/a"},
        {R"("downloadURL": "file:///etc/passwd")", "https://corvel.example/a"},
        {R"("downloadURL": "ftp://corvel.example/d")", "https://corvel.example/a"},
        {R"("downloadURL": "https://")", "https://corvel.example/a"},
        {R"("downloadURL": "pas une adresse")", "https://corvel.example/a"},
        {R"("downloadURL": null)", "https://corvel.example/a"},
        {R"("notes": "sans adresse")", "https://corvel.example/a"},
        {R"("downloadURL": "https://corvel.example/c")", "https://corvel.example/c"},
    };
    for (const auto& [field, expected] : cases) {
        feed.answer(200, std::string(R"({"latestBuild": 212, "minimumBuild": 1, )") + field + "}");
        await(g->check());
        EXPECT_EQ(g->downloadURL().toString().toStdString(), expected) << field;
        EXPECT_EQ(g->latestBuild(), 212) << "an invalid address alone is no failure: " << field;
    }
}

TEST_F(UpdateGateTest, AFeedThatLowersTheMinimumReopensTheGate)
{
    // Stored before the gate is made, because the minimum is taken up at construction: 212 < 300
    // closes it without a check.
    defaults.set("updateLastKnownMinimumBuild", std::int64_t{300});
    auto g = gate(212);
    ASSERT_TRUE(g->mustUpdate());
    feed.answer(200, R"({"latestBuild": 212, "minimumBuild": 0})");
    await(g->check());
    EXPECT_FALSE(g->mustUpdate());
    EXPECT_EQ(defaults.integer("updateLastKnownMinimumBuild"), 0);
    EXPECT_FALSE(gate(212)->mustUpdate()) << "a stored 0 reads like no minimum";
}

TEST_F(UpdateGateTest, AnAnswerForAWindowThatClosedIsDropped)
{
    // If applied, this answer would both close the gate (212 < 213) and set the latest build, so
    // either expectation below would reveal it.
    feed.answer(200, R"({"latestBuild": 215, "minimumBuild": 213})");
    auto g = gate(212);
    auto window = std::make_unique<QObject>();
    auto checking = g->check(window.get());
    // The context object is destroyed before the check is awaited, so the result has no live
    // window to be delivered for.
    window.reset();
    await(std::move(checking));
    EXPECT_FALSE(g->mustUpdate());
    EXPECT_FALSE(g->latestBuild());
}

TEST(UpdateGateFeed, DecodingTable)
{
    // Unknown keys are ignored, and a null notes field counts as absent. Negative numbers decode
    // too: the range is left to the gate's comparison, where -1 is not newer than any running
    // build from 0 up.
    EXPECT_TRUE(VersionFeed::decode(R"({"latestBuild": 1, "minimumBuild": 0, "extra": [1]})"));
    EXPECT_TRUE(VersionFeed::decode(R"({"latestBuild": -1, "minimumBuild": 0, "notes": null})"));
    // This is 2^64 - 1, too large for a signed 64-bit integer. A plain conversion would wrap it to
    // -1, so it has to be refused.
    EXPECT_FALSE(VersionFeed::decode(R"({"latestBuild": 18446744073709551615, "minimumBuild": 0})"));
    EXPECT_FALSE(VersionFeed::decode(R"({"latestBuild": true, "minimumBuild": 0})"));
    EXPECT_FALSE(VersionFeed::decode(R"({"latestBuild": 1, "minimumBuild": 0, "downloadURL": 5})"));
    const auto full = VersionFeed::decode(R"({"latestBuild": 9, "minimumBuild": 4, "downloadURL": "https://x.example/", "notes": "é"})");
    // Stops here on failure, since the lines below dereference the result.
    ASSERT_TRUE(full);
    EXPECT_EQ(full->latestBuild, 9);
    EXPECT_EQ(full->minimumBuild, 4);
    EXPECT_EQ(full->downloadURL, "https://x.example/");
    EXPECT_EQ(full->notes, "é");
}

TEST(UpdateGateSystem, TheSystemNameIsNeverEmpty)
{
    // The name depends on the machine running the test, so only its presence can be checked.
    EXPECT_FALSE(UpdateGate::operatingSystemName().empty());
}

} // namespace
} // namespace corvel::test
