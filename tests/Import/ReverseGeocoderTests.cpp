/*
 * Runs the reverse geocoder, its throttle and the route naming against an HTTP server on the
 * loopback interface, so that no test reaches the real service. A place name is asked for, the
 * cache is tried, the throttle grants a slot, and the request goes to the test server, which
 * answers by latitude and records what came in and when. Tests then judge caching by the number of
 * recorded requests and pacing by their times. The rules that choose a name and compose a title
 * are also checked directly, without requests, and the throttle's long default window is checked
 * on a fake clock.
 */
#include "CorvelCore/Import/ReverseGeocoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/RouteNamer.h"
#include "CorvelCore/Track/WaypointSelector.h"
#include "CorvelCore/Platform/Numbers.h"
#include "tests/Platform/LoopbackServer.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Nominatim "jsonv2" answers, keyed by the latitude text of the request.
class GeocoderServer {
public:
    // The route is registered before the server starts, so no request can arrive ahead of its
    // handler. The handler runs outside the test's thread, which is why it takes the mutex.
    GeocoderServer()
    {
        server.http.Get("/reverse", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // Recorded before the answer is looked up, so requests that end in an error count as
            // well.
            targets.push_back(req.target);
            times.push_back(std::chrono::steady_clock::now());
            const auto it = answers.find(req.get_param_value("lat"));
            // A latitude without an answer still gets status 200, with an error body. The geocoder
            // takes this as "no name here", not as a failure, and caches it.
            if (it == answers.end()) {
                res.set_content("{\"error\":\"Unable to geocode\"}", "application/json");
                return;
            }
            res.status = it->second.first;
            res.set_content(it->second.second, "application/json");
        });
        server.start();
    }

    // Sets or replaces the answer for a latitude. The key must be the very text the geocoder puts
    // in its request, hence the shared number formatting. Longitude plays no part, so two places
    // on one latitude get the same answer.
    void answer(double latitude, std::string body, int status = 200)
    {
        std::lock_guard lock(mutex);
        answers[Numbers::format(latitude)] = {status, std::move(body)};
    }
    // Counts the requests that reached the server; a name served from the cache leaves it
    // unchanged.
    std::size_t requestCount()
    {
        std::lock_guard lock(mutex);
        return targets.size();
    }

    // The name is pasted into the JSON unescaped, so it must hold no quote or backslash.
    static std::string town(const std::string& name)
    {
        return "{\"category\":\"place\",\"type\":\"town\",\"name\":\"" + name + "\",\"address\":{\"town\":\"" + name
            + "\",\"county\":\"Haute-Savoie\",\"country\":\"France\"}}";
    }

    test::LoopbackServer server;
    std::mutex mutex;
    // Latitude text to status and body.
    std::map<std::string, std::pair<int, std::string>> answers;
    std::vector<std::string> targets;
    // Arrival times, one for each entry of targets and in the same order.
    std::vector<std::chrono::steady_clock::time_point> times;
};

// A throttle short enough for real waiting in a test. The clock and sleep functions keep their
// defaults.
GeocodeThrottler::Configuration fastWindow(int maxRequests, std::chrono::milliseconds window)
{
    GeocodeThrottler::Configuration configuration;
    configuration.maxRequests = maxRequests;
    configuration.window = window;
    configuration.margin = 20ms;
    return configuration;
}

// The order of the members matters: the server must be running before its base address is read for
// the geocoder's configuration. A thousand requests a second is far more than these tests make, so
// the throttle never delays them.
class ReverseGeocoderTest : public ::testing::Test {
protected:
    GeocoderServer service;
    NominatimGeocoder nominatim{NominatimGeocoder::Configuration{service.server.base(), "fr"}};
    GeocodeThrottler throttler{fastWindow(1000, 1000ms)};
    ReverseGeocoder geocoder{nominatim, throttler};
};

TEST_F(ReverseGeocoderTest, AsksNominatimInFrenchAndCachesPerKeyAndFlag)
{
    service.answer(45.83256, GeocoderServer::town("Chamonix-Mont-Blanc"));
    EXPECT_EQ(geocoder.placeName(45.83256, 6.86512, false), "Chamonix-Mont-Blanc");
    ASSERT_EQ(service.requestCount(), 1u);
    // The coordinates are sent in full; only the cache key is rounded.
    EXPECT_EQ(service.targets[0], "/reverse?format=jsonv2&lat=45.83256&lon=6.86512&accept-language=fr");
    // Same key (three decimals): no request.
    EXPECT_EQ(geocoder.placeName(45.8331, 6.8649, false), "Chamonix-Mont-Blanc");
    EXPECT_EQ(service.requestCount(), 1u);
    // The other flag is another key.
    EXPECT_EQ(geocoder.placeName(45.83256, 6.86512, true), "Chamonix-Mont-Blanc");
    EXPECT_EQ(service.requestCount(), 2u);
    // 45.83256 rounds up to 45.833 and 6.86512 down to 6.865. The nearby 45.8331, 6.8649 gives the
    // same text, which is why it needed no request. The last field is the flag.
    EXPECT_EQ(ReverseGeocoder::cacheKey(45.83256, 6.86512, false), "45.833,6.865,0");
}

TEST_F(ReverseGeocoderTest, AbsentNameIsCachedAndFailureIsNot)
{
    // Nothing known: cached as no name.
    EXPECT_EQ(geocoder.placeName(10.5, 1.0, false), std::nullopt);
    EXPECT_EQ(geocoder.placeName(10.5, 1.0, false), std::nullopt);
    EXPECT_EQ(service.requestCount(), 1u);

    struct Case {
        double latitude;
        int status;
        std::string body;
    };
    // Three kinds of failure: an error status, a body that is no JSON, and valid JSON that is an
    // array where an object is expected. Each must give no name, log one line and stay out of the
    // cache.
    for (const Case& c : {Case{20.5, 500, "{}"}, Case{21.5, 200, "<html>"}, Case{22.5, 200, "[]"}}) {
        service.answer(c.latitude, c.body, c.status);
        const auto before = service.requestCount();
        testing::internal::CaptureStderr();
        EXPECT_EQ(geocoder.placeName(c.latitude, 2.25, false), std::nullopt);
        const std::string log = testing::internal::GetCapturedStderr();
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix and leaves the reason after it free.
        EXPECT_EQ(log.rfind("Corvel: reverse geocode failed (" + Numbers::format(c.latitude) + ",2.25): ", 0), 0u)
            << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
        // Asked again next time.
        service.answer(c.latitude, GeocoderServer::town("Megève"));
        EXPECT_EQ(geocoder.placeName(c.latitude, 2.25, false), "Megève");
        // One request for the failure and one for the retry. A cached failure would leave the
        // count at one more.
        EXPECT_EQ(service.requestCount(), before + 2);
    }
}

TEST_F(ReverseGeocoderTest, ReadsTheFieldsTheNamesAreChosenFrom)
{
    // A hut inside a village: the hut for an end point, the area for a via point.
    service.answer(45.3, R"({"category":"tourism","type":"alpine_hut","name":"Cabane des Bergers",
        "address":{"tourism":"Cabane des Bergers","mountain_pass":"Col de la Croix","village":"Bessans"}})");
    service.answer(45.9, R"({"category":"natural","type":"water","name":"Lac Blanc",
        "address":{"water":"Lac Blanc","county":"Haute-Savoie"}})");
    service.answer(46.1, R"({"category":"highway","type":"path","name":"Sentier","address":{"suburb":"Les Praz"}})");
    EXPECT_EQ(geocoder.placeName(45.3, 7.0, false), "Cabane des Bergers");
    EXPECT_EQ(geocoder.placeName(45.3, 7.0, true), "Cabane des Bergers");
    EXPECT_EQ(geocoder.placeName(45.9, 6.9, false), "Lac Blanc");
    EXPECT_EQ(geocoder.placeName(45.9, 6.9, true), "Lac Blanc");
    // The path's own name, "Sentier", is passed over for the suburb.
    EXPECT_EQ(geocoder.placeName(46.1, 6.9, false), "Les Praz");

    // Parses the stored body directly to show the fields behind the names above: the village
    // becomes the locality, and both the hut and the pass become areas of interest.
    const auto placemarks = NominatimGeocoder::placemarks(service.answers[Numbers::format(45.3)].second);
    ASSERT_EQ(placemarks.size(), 1u);
    EXPECT_EQ(placemarks[0].locality, "Bessans");
    EXPECT_EQ(placemarks[0].areasOfInterest, (std::vector<std::string>{"Cabane des Bergers", "Col de la Croix"}));
}

// Without the flag, a hut, refuge or gîte wins over the other fields, wherever it stands among the
// areas. With it, the first area wins, then the locality, ahead of the placemark's own name.
// Inland water and the plain name are what remains when those are absent.
TEST(ReverseGeocoderNames, PicksInTheOrderOfTheFields)
{
    Placemark croix;
    // The pass comes first, so a choice that merely took the first area would fail the case
    // without the flag.
    croix.areasOfInterest = std::vector<std::string>{"Col de la Croix", "Cabane des Bergers"};
    croix.locality = "Bessans";
    Placemark gouter;
    gouter.name = "Refuge du Goûter";
    gouter.locality = "Saint-Gervais-les-Bains";
    Placemark gite;
    // The accented capitals check that the word is recognised whatever its case.
    gite.areasOfInterest = std::vector<std::string>{"GÎTE d’Alpage"};
    gite.subLocality = "Le Tour";
    Placemark water;
    water.inlandWater = "Lac Blanc";
    Placemark onlyName;
    onlyName.name = "Pointe Percée";
    // An empty list, unlike an absent one, must still fall through to the name.
    onlyName.areasOfInterest = std::vector<std::string>{};
    Placemark district;
    district.subLocality = "Les Praz";
    district.inlandWater = "Arve";
    const Placemark nothing;
    struct Case {
        // A reference, so the placemarks above must outlive the table.
        const Placemark& placemark;
        bool preferArea;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {croix, false, "Cabane des Bergers"}, {croix, true, "Col de la Croix"},
        {gouter, false, "Refuge du Goûter"},  {gouter, true, "Saint-Gervais-les-Bains"},
        {gite, false, "GÎTE d’Alpage"},       {gite, true, "GÎTE d’Alpage"},
        {water, false, "Lac Blanc"},          {water, true, "Lac Blanc"},
        {onlyName, true, "Pointe Percée"},    {district, false, "Les Praz"},
        {nothing, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReverseGeocoder::pickName(c.placemark, c.preferArea), c.expected)
            << c.expected.value_or("-") << " " << c.preferArea;
}

// Uses the default limits on a fake clock that only moves when the test or the throttle's sleep
// moves it, so a minute's wait takes no real time.
TEST(GeocodeThrottlerTest, FortySixthRequestWaitsUntilTheFirstIsSixtyAndAHalfSecondsOld)
{
    using Clock = GeocodeThrottler::Clock;
    Clock::time_point fakeNow{};
    std::vector<Clock::duration> sleeps;
    GeocodeThrottler::Configuration configuration;
    configuration.now = [&] { return fakeNow; };
    configuration.sleep = [&](Clock::duration pause) {
        sleeps.push_back(pause);
        fakeNow += pause;
    };
    GeocodeThrottler throttler(configuration);
    const Clock::time_point start = fakeNow;
    // Requests start at 0, 0.1 and so on up to 4.4 s, and the clock ends at 4.5 s. The next one
    // must therefore sleep 56 s to reach 60.5 s.
    for (int i = 0; i < 45; ++i) {
        throttler.waitForSlot();
        fakeNow += 100ms;
    }
    EXPECT_TRUE(sleeps.empty());
    throttler.waitForSlot();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(fakeNow - start, std::chrono::milliseconds(60500));
    // The second request is now the oldest, 60.4 s old: the next one starts at once.
    throttler.waitForSlot();
    // 60.4 s is less than the 60.5 s waited for above, yet no sleep follows: the margin lengthens
    // a wait but is not asked of a slot that is already free.
    EXPECT_EQ(sleeps.size(), 1u);
}

// Fourteen threads compete for four slots per window, so they pass in at least four groups and
// some must wait on the real clock.
TEST(GeocodeThrottlerTest, ConcurrentCallersNeverExceedTheWindow)
{
    constexpr int maxRequests = 4;
    constexpr auto window = 400ms;
    GeocodeThrottler throttler(fastWindow(maxRequests, window));
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::vector<std::thread> threads;
    for (int i = 0; i < 14; ++i)
        threads.emplace_back([&] {
            throttler.waitForSlot();
            std::lock_guard lock(mutex);
            starts.push_back(std::chrono::steady_clock::now());
        });
    for (auto& t : threads)
        t.join();
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), 14u);
    // With four allowed, a start and the fourth one before it must lie a full window apart;
    // otherwise five would fall within one window.
    for (std::size_t i = maxRequests; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - maxRequests], window) << i;
}

TEST(ReverseGeocoderConcurrency, ConcurrentCallersShareTheThrottleAndTheCache)
{
    GeocoderServer service;
    NominatimGeocoder nominatim(NominatimGeocoder::Configuration{service.server.base(), "fr"});
    // The margin covers the delay between a slot and the request's arrival,
    // which a loaded machine stretches to a few hundred milliseconds.
    auto configuration = fastWindow(3, 300ms);
    // The server's arrival times are compared with the 300 ms window alone, so the margin is slack
    // for late arrivals.
    configuration.margin = 400ms;
    GeocodeThrottler throttler(configuration);
    ReverseGeocoder geocoder(nominatim, throttler);
    constexpr int places = 9;
    for (int p = 0; p < places; ++p)
        service.answer(44.0 + p, GeocoderServer::town("Lieu " + std::to_string(p)));
    // Counts right answers across both rounds, from several threads at once.
    std::atomic<int> right{0};
    auto ask = [&](int p) {
        if (geocoder.placeName(44.0 + p, 5.5, false) == "Lieu " + std::to_string(p))
            ++right;
    };
    std::vector<std::thread> threads;
    for (int p = 0; p < places; ++p)
        threads.emplace_back(ask, p);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(right.load(), places);
    // Nine distinct latitudes make nine cache keys, so each place costs exactly one request.
    ASSERT_EQ(service.requestCount(), static_cast<std::size_t>(places));
    auto times = service.times;
    std::sort(times.begin(), times.end());
    for (std::size_t i = 3; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 3], 300ms) << i;
    // A second round is answered from the cache.
    threads.clear();
    // The counter is not reset: nine more right answers bring it to eighteen while the request
    // count stays at nine.
    for (int p = 0; p < places; ++p)
        threads.emplace_back(ask, p);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(right.load(), 2 * places);
    EXPECT_EQ(service.requestCount(), static_cast<std::size_t>(places));
}

// Names are trimmed and blank ones count as absent; a name equal to the one before it is dropped.
// What remains is joined with arrows, or worded as a departure, arrival, passage or loop when too
// little is left. Equal start and end make a loop even without the flag.
TEST(RouteNameBuilderTest, ComposesTitlesFromThePlaces)
{
    using Names = std::vector<std::optional<std::string>>;
    const std::nullopt_t none = std::nullopt;
    struct Case {
        std::optional<std::string> start;
        Names vias;
        std::optional<std::string> end;
        bool isLoop;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"Annecy", {"Thônes"}, "La Clusaz", false, "Annecy → Thônes → La Clusaz"},
        {"Annecy", {"Annecy"}, "Talloires", false, "Annecy → Talloires"},
        {"Annecy", {none}, "Talloires", false, "Annecy → Talloires"},
        {none, {none}, "Megève", false, "Arrivée à Megève"},
        {none, {"Combloux"}, "Megève", false, "Combloux → Megève"},
        {"Sallanches", {none}, none, false, "Départ de Sallanches"},
        {"Sallanches", {"Cordon"}, none, false, "Sallanches → Cordon"},
        {none, {"Cordon"}, none, false, "Par Cordon"},
        {none, {"Cordon", "Combloux"}, none, false, "Cordon → Combloux"},
        {none, {none}, none, false, none},
        {"Chamonix", {}, "Chamonix", false, "Boucle de Chamonix"},
        {"Chamonix", {none}, "Chamonix", true, "Boucle de Chamonix"},
        {none, {}, "Chamonix", true, none},
        {"Chamonix", {"Argentière", none, "Les Houches"}, "Chamonix", true,
         "Chamonix → Argentière → Les Houches → Chamonix"},
        {"Chamonix", {"Chamonix", "Chamonix"}, "Chamonix", true, "Chamonix"},
        {"  Annecy\n", {" Annecy"}, "Talloires \t", false, "Annecy → Talloires"},
        {"   ", {none}, "Megève", false, "Arrivée à Megève"},
        {none, {"Cordon"}, "Cordon", true, "Arrivée à Cordon"},
        {"Chamonix", {"Lac Blanc"}, none, true, "Chamonix → Lac Blanc"},
        {"Chamonix", {none}, none, true, "Boucle de Chamonix"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteNameBuilder::build(c.start, c.vias, c.end, c.isLoop), c.expected)
            << c.start.value_or("-") << " / " << c.end.value_or("-") << " loop " << c.isLoop;
}

TEST_F(ReverseGeocoderTest, SuggestsTitlesFromTheGeocodedPlaces)
{
    // A 400 m two-point track is a loop; the end is not geocoded.
    service.answer(45.92, GeocoderServer::town("Chamonix"));
    // The points differ by 0.0036° of latitude, about 400 m. The second has no answer on the
    // server, and the request count shows it was never asked for.
    const Track loop{TrackPoint{45.92, 6.87, {}, {}, {}, {}, {}}, TrackPoint{45.9236, 6.87, {}, {}, {}, {}, {}}};
    EXPECT_EQ(RouteNamer::suggestTitle(loop, geocoder), "Boucle de Chamonix");
    EXPECT_EQ(service.requestCount(), 1u);

    // Annecy to La Clusaz through Thônes, on a straight line of points.
    service.answer(45.9, GeocoderServer::town("Annecy"));
    service.answer(45.92, GeocoderServer::town("Chamonix"));
    Track line;
    for (int i = 0; i <= 100; ++i)
        line.push_back(TrackPoint{45.9 + i * 0.001, 6.12 + i * 0.003, {}, {}, {}, {}, {}});
    // Answers are keyed by exact latitude, so the via points are selected here the way the namer
    // selects them. If the two selections came apart, the via would have no name and "Thônes"
    // would drop out of the title.
    for (const auto& via :
         WaypointSelector::selectVias(line, line.front(), line.back(), 1, 150, 500))
        service.answer(via.latitude, GeocoderServer::town("Thônes"));
    // Read from the track, since the computed sum need not format as exactly 46.
    service.answer(line.back().latitude, GeocoderServer::town("La Clusaz"));
    EXPECT_EQ(RouteNamer::suggestTitle(line, geocoder), "Annecy → Thônes → La Clusaz");

    // A track of fewer than two points gives no title and must not cost a request.
    const auto before = service.requestCount();
    EXPECT_EQ(RouteNamer::suggestTitle({}, geocoder), std::nullopt);
    EXPECT_EQ(RouteNamer::suggestTitle({loop.front()}, geocoder), std::nullopt);
    EXPECT_EQ(service.requestCount(), before);
}

} // namespace
