/*
 * Exercises ConnectorRouter end to end: real HTTP requests go to a loopback server that plays the
 * routing services, and the leg that comes back is compared with a known path. A test fills a
 * queue of replies per service, selects a provider in the settings and routes a leg; the server
 * thread logs the request and answers from the queue. Each fake service returns a recognisable
 * polyline, so the coordinates and the fellBack flag together tell whether the provider, BRouter
 * or the straight segment won. Retry pauses are recorded instead of slept, which makes the timing
 * policy something to compare. Requests and pauses pile up for the whole test, so loops compare
 * against a count taken beforehand.
 */
#include "CorvelCore/Routing/ConnectorRouter.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Filled by position in the server handler, so the order of these fields must match the braces
// there.
struct SeenRequest {
    std::string service;
    std::string method;
    std::string target; ///< path and query as sent
    std::string body;
    httplib::Headers headers;
    // Query as httplib decoded it, with percent escapes resolved; target keeps the raw text, so
    // encoding is checked there and meaning here.
    httplib::Params params;
};

// One scripted answer. Most scripts give a status and a body and leave the delay at zero.
struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
};

// Inserts the positions text untouched, so a test can pass short, null or out-of-range positions
// and still get a well-formed envelope around them.
std::string geoJsonLine(const std::string& positions)
{
    return "{\"type\":\"LineString\",\"coordinates\":" + positions + "}";
}
std::string brouterBody(const std::string& positions)
{
    return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
           "\"properties\":{\"track-length\":\"812\"},\"geometry\":"
        + geoJsonLine(positions) + "}]}";
}
std::string osrmBody(const std::string& positions)
{
    return "{\"code\":\"Ok\",\"routes\":[{\"distance\":812.4,\"geometry\":" + geoJsonLine(positions)
        + "}],\"waypoints\":[]}";
}
std::string ignBody(const std::string& positions)
{
    return "{\"distance\":812.4,\"geometry\":" + geoJsonLine(positions) + "}";
}
std::string orsBody(const std::string& positions)
{
    return "{\"type\":\"FeatureCollection\",\"features\":[{\"geometry\":" + geoJsonLine(positions) + "}]}";
}
std::string graphHopperBody(const std::string& positions)
{
    return "{\"paths\":[{\"distance\":812.4,\"points\":" + geoJsonLine(positions) + "}]}";
}

// Coordinate takes latitude first, while GeoJSON and most of the request addresses put longitude
// first: this point is sent as 6.0,45.5. Mixing the two orders up is the easiest way to break an
// expectation here.
const Coordinate from{45.5, 6.0};
const Coordinate to{45.75, 6.25};
// Each service answers with its own polyline, so a result tells who gave it.
const std::string providerLine = "[[6.01,45.51,1000.0],[6.1,45.6],[6.24,45.74,1200]]";
// The same line as the router must return it: pairs swapped to latitude first and altitude
// dropped. [6.01,45.51,1000.0] becomes {45.51, 6.01}, and the middle position shows that altitude
// may be missing.
const std::vector<Coordinate> providerPath{{45.51, 6.01}, {45.6, 6.1}, {45.74, 6.24}};
const std::string brouterLine = "[[6.0,45.5,1000],[6.2,45.7,1100],[6.25,45.75,1150]]";
// Differs from providerPath at each point, so a leg answered by the fallback cannot pass for the
// provider's.
const std::vector<Coordinate> brouterPath{{45.5, 6.0}, {45.7, 6.2}, {45.75, 6.25}};
// Start of the message written when BRouter takes over. Tests look for this prefix alone when they
// need to show that no such message was written.
const std::string fallbackLine = "⚠️ [ConnectorRouter] ";

// The services share one server address, so the path prefix is what tells them apart. rfind with
// position 0 can match only at the start, which makes it a prefix test.
std::string serviceOf(const std::string& path)
{
    if (path.rfind("/route/v1/", 0) == 0)
        return "osrm";
    if (path.rfind("/navigation/itineraire", 0) == 0)
        return "ign";
    if (path.rfind("/v2/directions/", 0) == 0)
        return "ors";
    if (path.rfind("/api/1/route", 0) == 0)
        return "graphhopper";
    if (path.rfind("/brouter", 0) == 0)
        return "brouter";
    return "other";
}

// Owns all that a router needs: settings in a temporary directory, a secret store, the fake server
// and an HTTP client. GoogleTest builds a new fixture for each test, so scripts, logs and settings
// start empty.
class ConnectorRouterTest : public ::testing::Test {
protected:
    // Registers one catch-all handler for GET and POST before the server starts; which service was
    // meant is worked out per request.
    void SetUp() override
    {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // Stands when nothing was scripted for the service, so an unexpected call gets a
            // failure instead of a usable route.
            Reply reply{404, "{}"};
            {
                // Logging the request and taking its reply happen under one lock, so the order of
                // seen_ matches the order in which replies were handed out.
                std::lock_guard lock(mutex_);
                const std::string service = serviceOf(req.path);
                seen_.push_back({service, req.method, req.target, req.body, req.headers, req.params});
                auto& queue = replies_[service];
                if (!queue.empty()) {
                    reply = queue.front();
                    // A script of one reply therefore answers any number of attempts, and a script
                    // of three keeps giving its third from then on.
                    if (queue.size() > 1) // the last reply repeats
                        queue.erase(queue.begin());
                }
            }
            // Sleeps after the lock is released; holding it would block the accessors and other
            // requests for the length of the delay.
            std::this_thread::sleep_for(reply.delay);
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        };
        server_.http.Get(".*", handler);
        server_.http.Post(".*", handler);
        server_.start();
    }

    void TearDown() override { forgetKeys(); }

    // Runs after each test, and also between the cases of a loop, where a key stored by the
    // previous case would otherwise still be found.
    void forgetKeys()
    {
        for (const char* account : {ConnectorRouter::orsKeyAccount, ConnectorRouter::graphHopperKeyAccount})
            secrets_.remove(account);
    }

    // Replaces what is left of the service's earlier script. The request log is kept, so a test
    // that scripts twice must count from the size it saw before.
    void script(const std::string& service, std::vector<Reply> replies)
    {
        std::lock_guard lock(mutex_);
        replies_[service] = std::move(replies);
    }

    // With an empty osrmHost OSRM is the loopback server like the others; a test passes another
    // address to make OSRM alone unreachable.
    ConnectorRouter router(std::string osrmHost = {}) { return router(client_, std::move(osrmHost)); }
    ConnectorRouter router(const HttpClient& client, std::string osrmHost = {})
    {
        ConnectorRouter::Configuration configuration;
        // Filled by position, with OSRM's address first.
        configuration.endpoints = {osrmHost.empty() ? server_.base() : osrmHost, server_.base(), server_.base(),
                                   server_.base(), server_.base()};
        // Records the pause and returns at once, so seven OSRM attempts do not cost their 12
        // seconds of waiting. The lambda holds this fixture's address, so a router must not be
        // used after the fixture is gone.
        configuration.sleep = [this](std::chrono::nanoseconds d) {
            std::lock_guard lock(mutex_);
            waits_.push_back(d);
        };
        return ConnectorRouter(defaults_, secrets_, std::move(configuration), client);
    }

    // Stores the provider's raw text under the preference the router reads. A router built earlier
    // follows the change too, since it looks the setting up when asked.
    void choose(RoutingProvider provider)
    {
        defaults_.set(PreferenceKeys::routingProvider.name, std::string(rawValue(provider)));
    }

    // Routes one leg and keeps what it wrote to standard error.
    RoutedLeg routeCapturing(RouteProfile profile, std::string osrmHost = {})
    {
        // Built before the capture starts, so console_ holds only what was written while routing.
        // Each call replaces the text of the previous one, so check it before routing again.
        const auto r = router(std::move(osrmHost));
        testing::internal::CaptureStderr();
        auto leg = r.route(profile, from, to);
        console_ = testing::internal::GetCapturedStderr();
        return leg;
    }

    // Returns copies in order of arrival, taken under the lock, so the caller can go on reading
    // while the server logs more.
    std::vector<SeenRequest> seen(const std::string& service) const
    {
        std::lock_guard lock(mutex_);
        std::vector<SeenRequest> out;
        for (const auto& s : seen_)
            if (s.service == service)
                out.push_back(s);
        return out;
    }
    std::size_t requestCount() const
    {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    std::vector<std::chrono::nanoseconds> waits() const
    {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    // Must stay above defaults_, whose initialiser uses the path; members are built in this order
    // and destroyed in reverse, so the directory also outlives the settings.
    test::TempDir dir_;
    Settings defaults_{dir_ / "Settings.json"};
    // The random part gives each fixture its own service name, so keys left by another test or a
    // parallel run are not found.
    SecretStore secrets_{"com.velmont.Corvel.tests." + Uuid::random().toString(), SecretStore::sessionCollection};
    test::LoopbackServer server_;
    HttpClient client_{HttpClient::Options{1000ms, 5000ms}};
    std::string console_;

private:
    // Guards the three members below, which the server's threads write while the test's thread
    // reads them. It is mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::map<std::string, std::vector<Reply>> replies_;
    std::vector<std::chrono::nanoseconds> waits_;
};

// Converts to nanoseconds, the unit the sleep hook receives, so that expected and recorded pauses
// compare directly.
std::vector<std::chrono::nanoseconds> milliseconds(std::initializer_list<long> values)
{
    std::vector<std::chrono::nanoseconds> out;
    for (long v : values)
        out.push_back(std::chrono::milliseconds(v));
    return out;
}

// The pause grows by 600 ms per failed attempt and stops at 3000: the fifth is 5 × 600 = 3000, and
// the sixth would be 3600 but is held at 3000. Seven attempts have six pauses between them.
const auto osrmWaits = milliseconds({600, 1200, 1800, 2400, 3000, 3000});

// Either the profile or the provider is enough to ask for a straight segment. fellBack is false
// because the segment is what was chosen, not a substitute for a failed route.
TEST_F(ConnectorRouterTest, LineProfileOrLineProviderIsTheStraightSegmentWithoutRequest)
{
    for (auto provider : allCases<RoutingProvider>()) {
        choose(provider);
        EXPECT_EQ(router().route(RouteProfile::line, from, to), (RoutedLeg{{from, to}, false})) << rawValue(provider);
    }
    choose(RoutingProvider::line);
    for (auto profile : allCases<RouteProfile>())
        EXPECT_EQ(router().route(profile, from, to), (RoutedLeg{{from, to}, false})) << rawValue(profile);
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_TRUE(waits().empty());
}

// Compares whole addresses, so a change in parameter order, number format or escaping shows up
// here. The third number of a position must not reach the result.
TEST_F(ConnectorRouterTest, EachProviderIsAskedExactlyAndItsLineComesAsItIs)
{
    secrets_.setPassword(ConnectorRouter::orsKeyAccount, "ors-key");
    secrets_.setPassword(ConnectorRouter::graphHopperKeyAccount, "gh-key");
    script("osrm", {{200, osrmBody(providerLine)}});
    script("ign", {{200, ignBody(providerLine)}});
    script("ors", {{200, orsBody(providerLine)}});
    script("graphhopper", {{200, graphHopperBody(providerLine)}});
    script("brouter", {{200, brouterBody(providerLine)}});

    struct Case {
        RoutingProvider provider;
        std::string service;
        std::string method;
        std::string target;
    };
    // GraphHopper's points are the exception to longitude first: its address carries 45.5,6.0. ORS
    // has no coordinates in its target, because they travel in the POST body checked below.
    const Case cases[] = {
        {RoutingProvider::osrm, "osrm", "GET", "/route/v1/car/6.0,45.5;6.25,45.75?overview=full&geometries=geojson"},
        {RoutingProvider::ign, "ign", "GET",
         "/navigation/itineraire?resource=bdtopo-osrm&start=6.0,45.5&end=6.25,45.75&profile=car"
         "&optimization=fastest&geometryFormat=geojson"},
        {RoutingProvider::ors, "ors", "POST", "/v2/directions/driving-car/geojson"},
        {RoutingProvider::graphhopper, "graphhopper", "GET",
         "/api/1/route?point=45.5,6.0&point=45.75,6.25&profile=car&points_encoded=false&key=gh-key"},
        {RoutingProvider::brouter, "brouter", "GET",
         "/brouter?lonlats=6.0,45.5|6.25,45.75&profile=car-fast&alternativeidx=0&format=geojson"},
    };
    for (const auto& c : cases) {
        choose(c.provider);
        const auto leg = routeCapturing(RouteProfile::car);
        EXPECT_EQ(leg, (RoutedLeg{providerPath, false})) << c.service;
        const auto requests = seen(c.service);
        ASSERT_EQ(requests.size(), 1u) << c.service;
        EXPECT_EQ(requests[0].method, c.method) << c.service;
        EXPECT_EQ(requests[0].target, c.target) << c.service;
        EXPECT_EQ(console_.find(fallbackLine), std::string::npos) << c.service;
    }
    // One request for each of the five providers: a success asks neither the same service again
    // nor BRouter as well.
    EXPECT_EQ(requestCount(), 5u);
    EXPECT_TRUE(waits().empty());

    // ORS takes its key in a header, whereas GraphHopper's is part of the address checked above.
    const auto ors = seen("ors").front();
    EXPECT_EQ(ors.body, R"({"coordinates":[[6.0,45.5],[6.25,45.75]]})");
    EXPECT_EQ(ors.headers.find("Authorization")->second, "ors-key");
    EXPECT_EQ(ors.headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(seen("ign").front().body, "");
}

// Failing replies are enough here, because only the outgoing request matters. One pass then checks
// both the provider's own profile name and the one BRouter gets when it takes over.
TEST_F(ConnectorRouterTest, EachProfileBecomesTheProvidersOwn)
{
    secrets_.setPassword(ConnectorRouter::orsKeyAccount, "k");
    secrets_.setPassword(ConnectorRouter::graphHopperKeyAccount, "k");
    for (const char* service : {"osrm", "ign", "ors", "graphhopper", "brouter"})
        script(service, {{500, "{}"}}); // BRouter fails too: every leg ends straight
    struct Case {
        RoutingProvider provider;
        RouteProfile profile;
        std::string service;
        std::string expected; ///< in the target
    };
    // The ampersands around a profile keep car from matching car-fast. IGN gets pedestrian for
    // both foot and bike.
    const Case cases[] = {
        {RoutingProvider::osrm, RouteProfile::foot, "osrm", "/route/v1/foot/"},
        {RoutingProvider::osrm, RouteProfile::bike, "osrm", "/route/v1/bike/"},
        {RoutingProvider::osrm, RouteProfile::car, "osrm", "/route/v1/car/"},
        {RoutingProvider::ign, RouteProfile::foot, "ign", "&profile=pedestrian&"},
        {RoutingProvider::ign, RouteProfile::bike, "ign", "&profile=pedestrian&"},
        {RoutingProvider::ign, RouteProfile::car, "ign", "&profile=car&"},
        {RoutingProvider::ors, RouteProfile::foot, "ors", "/v2/directions/foot-hiking/geojson"},
        {RoutingProvider::ors, RouteProfile::bike, "ors", "/v2/directions/cycling-mountain/geojson"},
        {RoutingProvider::ors, RouteProfile::car, "ors", "/v2/directions/driving-car/geojson"},
        {RoutingProvider::graphhopper, RouteProfile::foot, "graphhopper", "&profile=hike&"},
        {RoutingProvider::graphhopper, RouteProfile::bike, "graphhopper", "&profile=bike&"},
        {RoutingProvider::graphhopper, RouteProfile::car, "graphhopper", "&profile=car&"},
        {RoutingProvider::brouter, RouteProfile::foot, "brouter", "&profile=hiking-mountain&"},
        {RoutingProvider::brouter, RouteProfile::bike, "brouter", "&profile=trekking&"},
        {RoutingProvider::brouter, RouteProfile::car, "brouter", "&profile=car-fast&"},
    };
    for (const auto& c : cases) {
        // Index of the first request this leg will send, as the log still holds those of the
        // earlier cases.
        const auto before = seen(c.service).size();
        const auto brouterBefore = seen("brouter").size();
        choose(c.provider);
        EXPECT_EQ(router().route(c.profile, from, to), (RoutedLeg{{from, to}, true}));
        const auto requests = seen(c.service);
        // Greater than, not one more, because OSRM and BRouter repeat a failed request while the
        // others ask once.
        ASSERT_GT(requests.size(), before);
        EXPECT_NE(requests[before].target.find(c.expected), std::string::npos)
            << rawValue(c.provider) << " " << rawValue(c.profile) << ": " << requests[before].target;
        // The fallback speaks BRouter's profile of the same leg.
        const auto brouter = seen("brouter");
        // Three attempts also when BRouter is itself the chosen provider: having failed in that
        // role, it is not asked again as the fallback.
        ASSERT_EQ(brouter.size(), brouterBefore + 3);
        const std::string brouterProfile = c.profile == RouteProfile::foot ? "hiking-mountain"
            : c.profile == RouteProfile::bike                              ? "trekking"
                                                                           : "car-fast";
        EXPECT_EQ(brouter.back().params.find("profile")->second, brouterProfile);
    }
}

// Covers the text form of coordinates: -7 is sent as -7.0, 0.1 + 0.2 keeps the 17 digits needed to
// read back the same double, and 1e-7 comes out as 1e-07. Each pair is swapped to longitude first
// on the way.
TEST_F(ConnectorRouterTest, NumbersAreShortestRoundTripTextWithAWholeNumberKeepingItsPoint)
{
    script("brouter", {{200, brouterBody(brouterLine)}});
    choose(RoutingProvider::brouter);
    const Coordinate a{0.1 + 0.2, -7};
    const Coordinate b{-45.0000001, 1e-7};
    EXPECT_FALSE(router().route(RouteProfile::car, a, b).fellBack);
    EXPECT_EQ(seen("brouter").front().params.find("lonlats")->second, "-7.0,0.30000000000000004|1e-07,-45.0000001");
}

// The first reply says Ok in its body but has status 500, so the status counts as well. A body
// with an empty route list and no code is retried, unlike the same list under code Ok, which is
// taken as an answer.
TEST_F(ConnectorRouterTest, OsrmRetriesEveryOtherFailureSevenTimesWithGrowingWaits)
{
    // Failures of every retried kind, then an answer at the seventh attempt.
    script("osrm", {{500, "{\"code\":\"Ok\"}"},
                    {200, "pas du JSON"},
                    {200, "{\"code\":\"InvalidQuery\",\"message\":\"x\"}"},
                    {429, "Too Many Requests"},
                    {400, "{\"code\":\"InvalidValue\"}"},
                    {200, "{\"routes\":[]}"},
                    {200, osrmBody(providerLine)}});
    // No provider is chosen in this test: an unset preference means OSRM.
    const auto leg = routeCapturing(RouteProfile::foot);
    EXPECT_EQ(leg, (RoutedLeg{providerPath, false}));
    EXPECT_EQ(seen("osrm").size(), 7u);
    EXPECT_TRUE(seen("brouter").empty());
    EXPECT_EQ(waits(), osrmWaits);
}

// The single 503 repeats for all seven attempts. The pauses equal OSRM's alone, so none is added
// between its last failure and the first request to BRouter.
TEST_F(ConnectorRouterTest, OsrmFailingSevenTimesFallsBackToBRouterWithTheConsoleLine)
{
    script("osrm", {{503, ""}});
    script("brouter", {{200, brouterBody(brouterLine)}});
    const auto leg = routeCapturing(RouteProfile::car);
    EXPECT_EQ(leg, (RoutedLeg{brouterPath, true}));
    EXPECT_EQ(seen("osrm").size(), 7u);
    EXPECT_EQ(seen("brouter").size(), 1u);
    EXPECT_EQ(waits(), osrmWaits);
    EXPECT_NE(console_.find("⚠️ [ConnectorRouter] OSRM (OpenStreetMap) indisponible → repli BRouter\n"),
              std::string::npos)
        << console_;
}

TEST_F(ConnectorRouterTest, OsrmTransportErrorsAreRetried)
{
    script("brouter", {{200, brouterBody(brouterLine)}});
    // Starting and then stopping a server yields an address with a real port where connections
    // fail, so no HTTP status is ever received.
    test::LoopbackServer closed;
    closed.start();
    const std::string gone = closed.base();
    closed.stop(); // nobody listens on that port any more
    const auto leg = routeCapturing(RouteProfile::car, gone);
    EXPECT_EQ(leg, (RoutedLeg{brouterPath, true}));
    // The failed attempts never reach the fake server's log, so the six pauses are the evidence
    // that there were seven of them.
    EXPECT_EQ(waits(), osrmWaits);
}

// The code in the body decides, not the status: NoRoute with 400 and NoSegment with 200 both stop
// at the first attempt, while another code with 400 is retried. Asking again could not change such
// an answer, so the leg goes straight to BRouter.
TEST_F(ConnectorRouterTest, OsrmNotFoundCodesEndTheAttemptsAtOnce)
{
    for (const Reply& notFound : {Reply{400, "{\"code\":\"NoRoute\",\"message\":\"Impossible route\"}"},
                                  Reply{200, "{\"code\":\"NoSegment\"}"}}) {
        script("osrm", {notFound});
        script("brouter", {{200, brouterBody(brouterLine)}});
        const auto osrmBefore = seen("osrm").size();
        const auto leg = routeCapturing(RouteProfile::car);
        EXPECT_EQ(leg, (RoutedLeg{brouterPath, true})) << notFound.body;
        EXPECT_EQ(seen("osrm").size(), osrmBefore + 1) << notFound.body;
        EXPECT_NE(console_.find("OSRM (OpenStreetMap) indisponible"), std::string::npos);
    }
    EXPECT_TRUE(waits().empty());
}

// Once OSRM says Ok its answer is final, even when too few points remain to draw a leg; BRouter is
// then asked instead.
TEST_F(ConnectorRouterTest, OsrmAnswerIsNeverRetriedAndDropsInvalidPoints)
{
    struct Case {
        std::string body;
        RoutedLeg expected;
    };
    const Case cases[] = {
        // Out-of-range points are dropped, the others kept in order.
        {osrmBody("[[6.01,45.51],[200.0,45.6],[6.1,95.0],[6.1],[6.24,45.74]]"),
         RoutedLeg{{{45.51, 6.01}, {45.74, 6.24}}, false}},
        // A single valid point: the leg fails, without asking OSRM again.
        {osrmBody("[[6.01,45.51],[-181.0,45.6]]"), RoutedLeg{brouterPath, true}},
        // No route at all.
        {"{\"code\":\"Ok\",\"routes\":[]}", RoutedLeg{brouterPath, true}},
        {"{\"code\":\"Ok\",\"routes\":[{\"distance\":0}]}", RoutedLeg{brouterPath, true}},
    };
    script("brouter", {{200, brouterBody(brouterLine)}});
    for (const auto& c : cases) {
        // The second reply is a trap: a retry would receive a good route and return providerPath,
        // so the comparison would fail along with the count.
        script("osrm", {{200, c.body}, {200, osrmBody(providerLine)}});
        const auto before = seen("osrm").size();
        EXPECT_EQ(routeCapturing(RouteProfile::car), c.expected) << c.body;
        EXPECT_EQ(seen("osrm").size(), before + 1) << c.body;
    }
    EXPECT_TRUE(waits().empty());
}

// With BRouter chosen there is no further service to turn to, so its third failure leads to the
// straight segment with fellBack set. The message names a switch to BRouter, which did not happen
// here, so it must be absent.
TEST_F(ConnectorRouterTest, BRouterChosenFailingThreeTimesGivesTheStraightSegmentSilently)
{
    choose(RoutingProvider::brouter);
    // Every failure kind: a status, an empty feature list, a one-point path.
    script("brouter", {{500, brouterBody(brouterLine)},
                       {200, "{\"type\":\"FeatureCollection\",\"features\":[]}"},
                       {200, brouterBody("[[6.0,45.5],[6.1]]")}});
    const auto leg = routeCapturing(RouteProfile::bike);
    EXPECT_EQ(leg, (RoutedLeg{{from, to}, true}));
    EXPECT_EQ(seen("brouter").size(), 3u);
    // 800 ms times the attempt number, between attempts only: three attempts make two pauses, with
    // none after the last.
    EXPECT_EQ(waits(), milliseconds({800, 1600}));
    EXPECT_EQ(console_.find(fallbackLine), std::string::npos);
}

// fellBack stays false however many attempts were needed, because the chosen provider did answer.
// The second reply is JSON cut short, which counts as a failure like the 502.
TEST_F(ConnectorRouterTest, BRouterSucceedingAtItsThirdAttemptIsTheProvidersAnswer)
{
    choose(RoutingProvider::brouter);
    script("brouter", {{502, ""}, {200, "{\"features\":"}, {200, brouterBody(brouterLine)}});
    EXPECT_EQ(routeCapturing(RouteProfile::car), (RoutedLeg{brouterPath, false}));
    EXPECT_EQ(waits(), milliseconds({800, 1600}));
}

// The message belongs to a fallback that worked, so it cannot be written before BRouter has
// answered; here BRouter fails too and the console stays quiet. IGN's body is usable, so its
// status 500 alone rejects it.
TEST_F(ConnectorRouterTest, EverythingFailingGivesTheStraightSegmentWithoutConsoleLine)
{
    choose(RoutingProvider::ign);
    script("ign", {{500, ignBody(providerLine)}});
    script("brouter", {{503, ""}});
    EXPECT_EQ(routeCapturing(RouteProfile::foot), (RoutedLeg{{from, to}, true}));
    EXPECT_EQ(seen("ign").size(), 1u); // no retry
    EXPECT_EQ(seen("brouter").size(), 3u);
    EXPECT_EQ(waits(), milliseconds({800, 1600}));
    EXPECT_EQ(console_.find(fallbackLine), std::string::npos);
}

// Bodies arrive with status 200 and fail only on their content. A leg needs two usable positions,
// a null inside a position spoils the answer, and GraphHopper's line is read from points, so one
// under geometry does not count.
TEST_F(ConnectorRouterTest, AnswersThatDoNotDecodeOrHoldOneUsablePositionFallBack)
{
    secrets_.setPassword(ConnectorRouter::orsKeyAccount, "k");
    secrets_.setPassword(ConnectorRouter::graphHopperKeyAccount, "k");
    script("brouter", {{200, brouterBody(brouterLine)}});
    struct Case {
        RoutingProvider provider;
        std::string service;
        std::string body;
    };
    const Case cases[] = {
        {RoutingProvider::ign, "ign", ignBody("[[6.01,45.51],[6.1]]")}, // one usable position
        {RoutingProvider::ign, "ign", ignBody("[[6.01,45.51],[6.1,null]]")},
        {RoutingProvider::ign, "ign", "{\"geometry\":{\"type\":\"LineString\"}}"},
        {RoutingProvider::ign, "ign", "[]"},
        {RoutingProvider::ors, "ors", "{\"features\":[]}"},
        {RoutingProvider::ors, "ors", orsBody("[[6.01,45.51]]")},
        // Every feature must decode, not only the first.
        {RoutingProvider::ors, "ors",
         "{\"features\":[{\"geometry\":" + geoJsonLine(providerLine) + "},{\"properties\":{}}]}"},
        {RoutingProvider::graphhopper, "graphhopper", "{\"paths\":[{\"geometry\":" + geoJsonLine(providerLine) + "}]}"},
        {RoutingProvider::graphhopper, "graphhopper", "{\"paths\":[{\"points\":{\"coordinates\":\"x\"}}]}"},
        {RoutingProvider::graphhopper, "graphhopper", "{\"hints\":{}}"},
    };
    for (const auto& c : cases) {
        choose(c.provider);
        script(c.service, {{200, c.body}});
        const auto leg = routeCapturing(RouteProfile::car);
        EXPECT_EQ(leg, (RoutedLeg{brouterPath, true})) << c.body;
        const std::string line = fallbackLine + std::string(displayName(c.provider)) + " indisponible → repli BRouter";
        EXPECT_NE(console_.find(line), std::string::npos) << c.body;
    }
    // One request per case: these three services are not retried, unlike OSRM and BRouter.
    EXPECT_EQ(seen("ign").size() + seen("ors").size() + seen("graphhopper").size(), std::size(cases));
}

// A key that is absent, empty or made of spaces and tabs counts as no key. The leg alone would
// look the same if the service had been asked and had refused, so the empty request logs at the
// end are what settle it.
TEST_F(ConnectorRouterTest, MissingOrBlankKeyGoesToBRouterWithoutAskingTheService)
{
    script("brouter", {{200, brouterBody(brouterLine)}});
    struct Case {
        RoutingProvider provider;
        // Without a value nothing is stored at all, which differs from storing an empty string.
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {RoutingProvider::ors, std::nullopt},
        {RoutingProvider::ors, "   "},
        {RoutingProvider::ors, " \t "},
        {RoutingProvider::graphhopper, std::nullopt},
        {RoutingProvider::graphhopper, ""},
    };
    for (const auto& c : cases) {
        // Clears the previous case's key, or the cases without one would find it.
        forgetKeys();
        if (c.key)
            secrets_.setPassword(c.provider == RoutingProvider::ors ? ConnectorRouter::orsKeyAccount
                                                                    : ConnectorRouter::graphHopperKeyAccount,
                                 *c.key);
        choose(c.provider);
        EXPECT_EQ(router().apiKey(c.provider), std::nullopt);
        const auto leg = routeCapturing(RouteProfile::foot);
        EXPECT_EQ(leg, (RoutedLeg{brouterPath, true}));
        EXPECT_NE(console_.find("⚠️ [ConnectorRouter] " + std::string(displayName(c.provider))
                                + " indisponible → repli BRouter"),
                  std::string::npos);
    }
    EXPECT_TRUE(seen("ors").empty());
    EXPECT_TRUE(seen("graphhopper").empty());
}

// The ORS key goes into a request header, where a line break would end the line and start another.
// Such a key is refused whole, not cleaned: a newline at either end is not trimmed away as a space
// would be.
TEST_F(ConnectorRouterTest, KeyWithAControlCharacterIsRefused)
{
    script("brouter", {{200, brouterBody(brouterLine)}});
    choose(RoutingProvider::ors);
    // The literal is split after \x7F because a hex escape takes as many hex digits as follow, and
    // the c would become part of it.
    for (const std::string key : {"abc\r\nX-Injected: 1", "abc\n", "\nabc", "ab\x7F" "c", "a\x01"}) {
        secrets_.setPassword(ConnectorRouter::orsKeyAccount, key);
        EXPECT_EQ(router().apiKey(RoutingProvider::ors), std::nullopt);
        EXPECT_EQ(routeCapturing(RouteProfile::car), (RoutedLeg{brouterPath, true}));
    }
    EXPECT_TRUE(seen("ors").empty());
    EXPECT_EQ(console_.find("abc"), std::string::npos);
}

// Replies come after 600 ms, past the client's 300 ms but well inside a minute. ORS's route is
// still accepted, while IGN's request is given up and BRouter, which answers without delay,
// supplies the leg.
TEST_F(ConnectorRouterTest, OpenRouteServiceHasAMinuteWhereTheOthersHaveTheClientsTimeLimit)
{
    const HttpClient impatient{HttpClient::Options{1000ms, 300ms}};
    secrets_.setPassword(ConnectorRouter::orsKeyAccount, "k");
    script("ors", {{200, orsBody(providerLine), 600ms}});
    script("ign", {{200, ignBody(providerLine), 600ms}});
    script("brouter", {{200, brouterBody(brouterLine)}});
    choose(RoutingProvider::ors);
    EXPECT_EQ(router(impatient).route(RouteProfile::car, from, to), (RoutedLeg{providerPath, false}));
    choose(RoutingProvider::ign);
    EXPECT_EQ(router(impatient).route(RouteProfile::car, from, to), (RoutedLeg{brouterPath, true}));
}

// Only the ends are trimmed, so the space inside "ors key" stays. Providers that take no key
// report none even while the store holds keys for others.
TEST_F(ConnectorRouterTest, KeysAreTrimmedOfSpacesAndTabsAndOnlyForTheirProvider)
{
    secrets_.setPassword(ConnectorRouter::orsKeyAccount, " \tors key\t ");
    secrets_.setPassword(ConnectorRouter::graphHopperKeyAccount, "gh");
    const auto r = router();
    EXPECT_EQ(r.apiKey(RoutingProvider::ors), "ors key");
    EXPECT_EQ(r.apiKey(RoutingProvider::graphhopper), "gh");
    for (auto p : {RoutingProvider::osrm, RoutingProvider::ign, RoutingProvider::brouter, RoutingProvider::line})
        EXPECT_EQ(r.apiKey(p), std::nullopt);
}

// The key contains characters with a meaning in a query. Left plain, its & would begin a third
// point parameter and its # would cut the address short. The é becomes its two UTF-8 bytes,
// %C3%A9.
TEST_F(ConnectorRouterTest, GraphHopperKeyIsPercentEncodedInTheAddress)
{
    const std::string key = "a b&point=0,0#é/+";
    secrets_.setPassword(ConnectorRouter::graphHopperKeyAccount, key);
    script("graphhopper", {{200, graphHopperBody(providerLine)}});
    choose(RoutingProvider::graphhopper);
    EXPECT_EQ(router().route(RouteProfile::bike, from, to), (RoutedLeg{providerPath, false}));
    const auto request = seen("graphhopper").at(0);
    EXPECT_EQ(request.target,
              "/api/1/route?point=45.5,6.0&point=45.75,6.25&profile=bike&points_encoded=false"
              "&key=a%20b%26point%3D0%2C0%23%C3%A9%2F%2B");
    // Only the leg's two ends; the text "&point=" inside the key was not read as a parameter.
    EXPECT_EQ(request.params.count("point"), 2u);
    EXPECT_EQ(request.params.find("key")->second, key);
}

// The settings entry has the same name as the account in the secret store. The first read uses the
// key and moves it across, so it ends up in one place only.
TEST_F(ConnectorRouterTest, KeyInTheSettingsIsMovedIntoTheSecretStoreWhenFirstRead)
{
    defaults_.set(ConnectorRouter::orsKeyAccount, std::string(" ors-legacy "));
    script("ors", {{200, orsBody(providerLine)}});
    choose(RoutingProvider::ors);
    EXPECT_EQ(router().route(RouteProfile::car, from, to), (RoutedLeg{providerPath, false}));
    EXPECT_EQ(seen("ors").at(0).headers.find("Authorization")->second, "ors-legacy");

    // Moved with its spaces: trimming is applied when the key is read, not when it is stored.
    EXPECT_EQ(secrets_.password(ConnectorRouter::orsKeyAccount), " ors-legacy ");
    EXPECT_FALSE(defaults_.contains(ConnectorRouter::orsKeyAccount));
    // Gone from the file too, not only from memory.
    defaults_.flush();
    // A second Settings object on the same file sees what was really written. The provider
    // preference must still be there, so removing the key does not disturb its neighbours.
    Settings reread(defaults_.file());
    EXPECT_FALSE(reread.contains(ConnectorRouter::orsKeyAccount));
    EXPECT_EQ(reread.string(PreferenceKeys::routingProvider.name), "ors");
    EXPECT_EQ(router().apiKey(RoutingProvider::ors), "ors-legacy");
}

// The counterpart of the move: the settings entry may be removed only once the secret store has
// taken the key, otherwise the sole copy would be lost. Routing goes on with the key from the
// settings.
TEST_F(ConnectorRouterTest, KeyTheSecretStoreRefusesStaysInTheSettingsAndIsStillUsed)
{
    SecretStore refusing{"com.velmont.Corvel.tests." + Uuid::random().toString(),
                               "/org/freedesktop/secrets/collection/nowhere"};
    defaults_.set(ConnectorRouter::graphHopperKeyAccount, std::string("gh-legacy"));
    script("graphhopper", {{200, graphHopperBody(providerLine)}});
    choose(RoutingProvider::graphhopper);
    // Built by hand because the fixture's helper always passes its own working store. No sleep
    // hook is needed, as the first attempt succeeds.
    ConnectorRouter::Configuration configuration;
    configuration.endpoints = {server_.base(), server_.base(), server_.base(), server_.base(), server_.base()};
    const ConnectorRouter r(defaults_, refusing, configuration, client_);
    EXPECT_EQ(r.route(RouteProfile::car, from, to), (RoutedLeg{providerPath, false}));
    EXPECT_EQ(seen("graphhopper").at(0).params.find("key")->second, "gh-legacy");
    EXPECT_EQ(defaults_.string(ConnectorRouter::graphHopperKeyAccount), "gh-legacy");
    defaults_.flush();
    EXPECT_EQ(Settings(defaults_.file()).string(ConnectorRouter::graphHopperKeyAccount), "gh-legacy");
}

// NaN has no form an address or a JSON number could carry, so the leg ends as the straight segment
// with fellBack set before any request, and BRouter is skipped as well.
TEST_F(ConnectorRouterTest, CoordinatesNoAddressCanCarryAskNobody)
{
    secrets_.setPassword(ConnectorRouter::orsKeyAccount, "k");
    secrets_.setPassword(ConnectorRouter::graphHopperKeyAccount, "k");
    const Coordinate nowhere{std::numeric_limits<double>::quiet_NaN(), 6.0};
    for (auto provider : {RoutingProvider::osrm, RoutingProvider::ign, RoutingProvider::ors,
                          RoutingProvider::graphhopper, RoutingProvider::brouter}) {
        choose(provider);
        const auto leg = router().route(RouteProfile::car, from, nowhere);
        // Checked field by field because NaN is not equal to itself, so comparing whole legs would
        // fail even for the right result.
        ASSERT_EQ(leg.coordinates.size(), 2u);
        EXPECT_EQ(leg.coordinates[0], from);
        EXPECT_TRUE(std::isnan(leg.coordinates[1].latitude));
        EXPECT_TRUE(leg.fellBack);
    }
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_TRUE(waits().empty());
}

// Text that names no provider, an empty string, a value of another type and no value at all each
// lead to OSRM. Pacing is off for the two services that need a key and for the straight segment,
// which sends nothing.
TEST_F(ConnectorRouterTest, ProviderAndPacingFollowTheSettings)
{
    struct Case {
        std::optional<SettingValue> stored;
        RoutingProvider provider;
        bool paced;
    };
    const Case cases[] = {
        {std::nullopt, RoutingProvider::osrm, true},
        {std::string("MapKit"), RoutingProvider::osrm, true},
        {std::string(""), RoutingProvider::osrm, true},
        {std::int64_t{2}, RoutingProvider::osrm, true},
        {std::string("ign"), RoutingProvider::ign, true},
        {std::string("ors"), RoutingProvider::ors, false},
        {std::string("graphhopper"), RoutingProvider::graphhopper, false},
        {std::string("brouter"), RoutingProvider::brouter, true},
        {std::string("line"), RoutingProvider::line, false},
    };
    // One router for all cases, so the preference has to be read at each call and not kept from
    // construction.
    const auto r = router();
    for (const auto& c : cases) {
        defaults_.set(PreferenceKeys::routingProvider.name, c.stored);
        EXPECT_EQ(r.currentProvider(), c.provider) << rawValue(c.provider);
        EXPECT_EQ(r.needsPacing(), c.paced) << rawValue(c.provider);
    }
}

// Names match by exact case: "Line" is not the straight segment, or no request would be sent.
// Equal start and end points are still routed like any other leg.
TEST_F(ConnectorRouterTest, UnknownProviderTextRoutesThroughOsrm)
{
    defaults_.set(PreferenceKeys::routingProvider.name, std::string("Line"));
    script("osrm", {{200, osrmBody(providerLine)}});
    EXPECT_EQ(router().route(RouteProfile::car, from, from), (RoutedLeg{providerPath, false}));
    EXPECT_EQ(seen("osrm").size(), 1u);
    EXPECT_EQ(seen("osrm").at(0).target, "/route/v1/car/6.0,45.5;6.0,45.5?overview=full&geometries=geojson");
}

// Calls the conversion directly, without a fixture or server. Positions with fewer than two
// numbers are skipped and anything after the second is ignored. Ranges are not checked at this
// level: latitude 95.0 passes here, though an OSRM answer drops it. Fewer than two remaining
// coordinates give no value instead of a short path.
TEST(ConnectorRouterPositions, SkipsShortPositionsAndNeedsTwoCoordinates)
{
    using Positions = std::vector<std::vector<double>>;
    EXPECT_EQ(ConnectorRouter::coordinatesFromLonLat(Positions{{6.1, 45.9, 1200}, {}, {7}, {6.2, 95.0}}),
              (std::vector<Coordinate>{{45.9, 6.1}, {95.0, 6.2}}));
    EXPECT_EQ(ConnectorRouter::coordinatesFromLonLat(Positions{{6.1, 45.9}, {6.2}}), std::nullopt);
    EXPECT_EQ(ConnectorRouter::coordinatesFromLonLat(Positions{}), std::nullopt);
}

} // namespace
