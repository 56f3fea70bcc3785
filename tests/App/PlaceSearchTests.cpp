// Place search: completions from a loopback Photon server (the wait after
// the last keystroke, the superseded request cancelled, the cache per text
// and region), text search, the paced reverse lookups, and the search model
// over a fake service.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/RouteEditing/PlaceSearchModel.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/FakePlaceSearch.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct PhotonRequest {
    std::string path;
    std::string q;
    std::string query;
    std::string userAgent;
    Clock::time_point at;
};

std::string photonAnswer(const std::string& name, double latitude)
{
    return R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[6.87,)"
        + std::to_string(latitude) + R"(]},"properties":{"name":")" + name + R"(","country":"France"}}]})";
}

class PhotonTest : public ::testing::Test {
protected:
    PhotonTest()
    {
        server.http.Get("/api", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string q = req.get_param_value("q");
            record(req, q);
            if (q == "Cham") {
                // Its answer waits until the test lets it go, then counts as sent.
                std::unique_lock lock(mutex);
                chamHeld.wait(lock, [this] { return chamReleased; });
            }
            if (q == "Panne") {
                res.status = 503;
                return;
            }
            res.set_content(photonAnswer(q + "-ville", 45.9), "application/json");
        });
        server.http.Get("/reverse", [this](const httplib::Request& req, httplib::Response& res) {
            record(req, "");
            res.set_content(R"({"lat":"45.9","lon":"6.87","name":"Argentière","address":{"county":"Haute-Savoie"}})",
                            "application/json");
        });
        server.start();
        PhotonPlaceSearch::Configuration c;
        c.photon = server.base();
        c.nominatim = server.base();
        search = std::make_unique<PhotonPlaceSearch>(c);
    }

    void record(const httplib::Request& req, std::string q)
    {
        std::lock_guard lock(mutex);
        const auto mark = req.target.find('?');
        requests.push_back({req.path, std::move(q), mark == std::string::npos ? "" : req.target.substr(mark + 1),
                            req.get_header_value("User-Agent"), Clock::now()});
    }
    void releaseCham()
    {
        {
            std::lock_guard lock(mutex);
            chamReleased = true;
        }
        chamHeld.notify_all();
    }
    std::vector<PhotonRequest> seen()
    {
        std::lock_guard lock(mutex);
        return requests;
    }
    /// The titles of the last completions reported.
    static std::vector<std::string> titles(const QSignalSpy& spy) { return titlesAt(spy, spy.count() - 1); }
    static std::vector<std::string> titlesAt(const QSignalSpy& spy, qsizetype report)
    {
        std::vector<std::string> out;
        for (const auto& place : spy.at(report).at(0).value<std::vector<PlaceResult>>())
            out.push_back(place.title);
        return out;
    }

    ~PhotonTest() override { releaseCham(); }

    std::mutex mutex;
    std::condition_variable chamHeld;
    bool chamReleased = false;
    std::vector<PhotonRequest> requests;
    test::LoopbackServer server;
    std::unique_ptr<PhotonPlaceSearch> search;
};

TEST_F(PhotonTest, CompletionsWaitForTheLastKeystroke)
{
    QSignalSpy reported(search.get(), &PlaceSearchService::completionsChanged);
    const PlaceRegion region{{45.9, 6.9}, 20'000, 30'000};
    // Typed faster than the wait after a keystroke.
    for (const char* typed : {"A", "An", "Ann", "Anne", "Annec"})
        search->setQueryFragment(QString::fromUtf8(typed), region);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 1; }, 10000));
    EXPECT_EQ(titles(reported), std::vector<std::string>{"Annec-ville"});
    // A later text is asked and reported after anything the first keystrokes
    // could still set going: the server then saw these two alone, and two reports came.
    search->setQueryFragment("Annecy", region);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 2; }, 10000));
    const auto asked = seen();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].q, "Annec");
    EXPECT_EQ(asked[0].query, "q=Annec&lat=45.900000&lon=6.900000&limit=8&lang=fr&zoom=10&location_bias_scale=0.1");
    EXPECT_EQ(asked[0].userAgent.rfind("Corvel/1.0 (", 0), 0u);
    EXPECT_EQ(asked[1].q, "Annecy");
    EXPECT_EQ(titlesAt(reported, 0), std::vector<std::string>{"Annec-ville"});
    EXPECT_EQ(titles(reported), std::vector<std::string>{"Annecy-ville"});
}

TEST_F(PhotonTest, ANewTextCancelsTheRequestItSupersedesAndAnswersAreKept)
{
    QSignalSpy reported(search.get(), &PlaceSearchService::completionsChanged);
    search->setQueryFragment("Cham", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen().size() == 1; }, 10000)); // asked, answer held
    search->setQueryFragment("Chamonix", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 1; }, 10000));
    EXPECT_EQ(titles(reported), std::vector<std::string>{"Chamonix-ville"});
    // The first answer goes out now, before the request of another region below
    // is even sent: were it still awaited, it would be reported before that one.
    releaseCham();
    EXPECT_EQ(reported.count(), 1);

    // The same text again comes from the cache; another region asks again.
    search->setQueryFragment("Chamonix", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 2; }, 5000));
    EXPECT_EQ(titles(reported), std::vector<std::string>{"Chamonix-ville"});
    EXPECT_EQ(seen().size(), 2u);
    search->setQueryFragment("Chamonix", PlaceRegion{{45.9, 6.9}, 1000, 1000});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() >= 3; }, 10000));
    EXPECT_EQ(seen().size(), 3u);
    ASSERT_TRUE(test::drainPostedEvents());
    ASSERT_EQ(reported.count(), 3) << "the superseded answer was reported";
    for (qsizetype report = 0; report < 3; ++report)
        EXPECT_EQ(titlesAt(reported, report), std::vector<std::string>{"Chamonix-ville"}) << report;
}

TEST_F(PhotonTest, FailuresAndBlankTextGiveNoCompletions)
{
    QSignalSpy reported(search.get(), &PlaceSearchService::completionsChanged);
    QSignalSpy failed(search.get(), &PlaceSearchService::completionsFailed);
    search->setQueryFragment("Panne", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 1; }, 5000));
    EXPECT_TRUE(reported.last().at(0).value<std::vector<PlaceResult>>().empty());
    EXPECT_EQ(failed.count(), 1) << "a failure is told apart from an empty answer";
    search->setQueryFragment("   ", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 2; }, 5000));
    EXPECT_TRUE(reported.last().at(0).value<std::vector<PlaceResult>>().empty());
    EXPECT_EQ(seen().size(), 1u);
    search->setQueryFragment("Annecy", std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() == 3; }, 5000));
    EXPECT_EQ(failed.count(), 1);

    // A service out of reach (a closed port): a failure too.
    PhotonPlaceSearch::Configuration closed;
    closed.photon = "http://127.0.0.1:1";
    closed.debounce = 0ms;
    PhotonPlaceSearch unreachable(closed);
    QSignalSpy unreachableFailed(&unreachable, &PlaceSearchService::completionsFailed);
    unreachable.setQueryFragment("Annecy", std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return unreachableFailed.count() == 1; }, 10000));
}

TEST_F(PhotonTest, TextSearchAndPacedReverseLookups)
{
    const auto found = corvel::waitOrThrow(search->searchText("Lac d'Annecy", std::nullopt));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "Lac d'Annecy-ville");
    EXPECT_EQ(seen().back().query, "q=Lac%20d%27Annecy&limit=8&lang=fr");

    const auto first = corvel::waitOrThrow(search->reverse({45.9, 6.87}));
    const auto second = corvel::waitOrThrow(search->reverse({45.91, 6.88}));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].title, "Argentière");
    EXPECT_EQ(second.size(), 1u);
    const auto asked = seen();
    ASSERT_EQ(asked.size(), 3u);
    // One second between the requests as sent; the server sees them arrive,
    // each a few milliseconds late on a loaded machine, not by the same amount.
    EXPECT_GE(asked[2].at - asked[1].at, 950ms);
    EXPECT_EQ(asked[1].query, "format=jsonv2&lat=45.900000&lon=6.870000&addressdetails=1&accept-language=fr");
}

TEST(PlaceSearchModel, QueryGoesToTheServiceAndCompletionsComeBack)
{
    test::FakePlaceSearch service;
    PlaceSearchModel model(service);
    EXPECT_TRUE(model.query().isEmpty());
    EXPECT_TRUE(model.suggestions().empty());
    QSignalSpy queries(&model, &PlaceSearchModel::queryChanged);
    model.setQuery("Col");
    model.setQuery("Col");
    EXPECT_EQ(service.fragments, (std::vector<QString>{"Col", "Col"}));
    EXPECT_EQ(queries.count(), 1);

    const std::vector<PlaceResult> places{{"Col du Galibier", {45.06, 6.41}, "Col du Galibier", "Valloire, France"}};
    service.report(places);
    EXPECT_EQ(model.suggestions(), places);
    // A failure empties them and says nothing else.
    service.report({});
    EXPECT_TRUE(model.suggestions().empty());
    // Emptying the text does not empty them by itself.
    service.report(places);
    model.setQuery("");
    EXPECT_EQ(model.suggestions(), places);
}

TEST(PlaceSearchModel, ResolveGivesTheCompletionsTitleAndTheFirstPlace)
{
    test::FakePlaceSearch service;
    const PlaceResult completion{std::nullopt, {45.0, 6.0}, "Galibier", "Savoie"};
    EXPECT_FALSE(corvel::waitOrThrow(PlaceSearchModel::resolve(service, completion)));
    service.places = {{"Col du Galibier (2642 m)", {45.064, 6.408}, "Col", ""}, {"Autre", {46, 7}, "Autre", ""}};
    const auto resolved = corvel::waitOrThrow(PlaceSearchModel::resolve(service, completion));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->first, "Galibier");
    EXPECT_EQ(resolved->second, (Coordinate{45.064, 6.408}));
}

} // namespace
} // namespace corvel
