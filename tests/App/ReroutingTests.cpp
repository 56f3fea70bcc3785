// Saving an edited route, the waypoints the editor opens with, and the routed
// path between two points, over a real hub and store and a loopback routing
// service that answers like OSRM, BRouter and OpenRouteService.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelCore/Import/ElevationEnricher.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/Pause.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/RouteFixtures.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/CoordinatePrint.h"
#include "tests/support/TempDir.h"

namespace corvel {

namespace {

using Role = RouteWaypoint::Role;
using namespace std::chrono_literals;

// In degrees of latitude, small against the 0.01 between the waypoints of `walk`. Served ends
// therefore never fall on a waypoint, and a test can tell a routed path from one drawn through the
// waypoints.
constexpr double nudge = 0.0001;
constexpr double kServedAltitude = 1234;

/// The path the loopback service gives for a leg: it starts a little after
/// the leg's start, bends east half-way and stops a little short of its end.
std::vector<Coordinate> servedLeg(Coordinate from, Coordinate to)
{
    // From (45.0, 6.0) to (45.01, 6.002) this gives (45.0001, 6.0), (45.005, 6.002) and (45.0099,
    // 6.002). The handlers and the expectations share this function, so a change here moves both
    // sides together.
    return {{from.latitude + nudge, from.longitude},
            {(from.latitude + to.latitude) / 2, (from.longitude + to.longitude) / 2 + 0.001},
            {to.latitude - nudge, to.longitude}};
}

// Reads the leading number and ignores what follows it; text that does not start with a number
// gives 0. `from_chars` takes no account of the locale, so the decimal point is always a dot.
double jsonNumber(std::string_view text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

/// "lon,lat" → coordinate.
Coordinate lonLat(std::string_view text)
{
    const auto comma = text.find(',');
    // The services put longitude first while `Coordinate` takes latitude first, hence the swap:
    // "6.002,45.01" becomes {45.01, 6.002}.
    return {jsonNumber(text.substr(comma + 1)), jsonNumber(text.substr(0, comma))};
}

// Stands in for the three routing services and the altitude service on one port, told apart by
// path. httplib runs handlers on its own threads while the test thread reads the log, so the
// request list and the one-point set are touched only under `mutex_`.
class RoutingService {
public:
    struct Request {
        std::string service;
        std::string profile;
        std::chrono::steady_clock::time_point at;
    };

    // All handlers are registered before the server starts, so no request can arrive at a
    // half-built set of routes. Each routing handler logs the request first and builds its answer
    // after; `record` and `geometry` each lock the non-recursive mutex themselves, so neither may
    // be called with it held.
    RoutingService()
    {
        // The groups are the profile, the start and the end of one leg. A start cannot contain a
        // semicolon, so the split falls at the first one.
        server.http.Get(R"(/route/v1/([\w-]+)/([^;]+);(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto from = lonLat(req.matches[2].str());
            const auto to = lonLat(req.matches[3].str());
            record("osrm", req.matches[1]);
            // The extra pair of braces makes "routes" a list holding one object. Distance and
            // duration are fixed fillers; only the geometry depends on the request.
            const nlohmann::json body{{"code", "Ok"},
                                      {"routes", {{{"geometry", geometry(from, to)}, {"distance", 1.0}, {"duration", 1.0}}}},
                                      {"waypoints", nlohmann::json::array()}};
            res.set_content(body.dump(), "application/json");
        });
        server.http.Get("/brouter", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string lonlats = req.get_param_value("lonlats");
            // Both ends come in one parameter: "6.0,45.0|6.002,45.01" is cut at the bar into a
            // start and an end, each still longitude first.
            const auto bar = lonlats.find('|');
            record("brouter", req.get_param_value("profile"));
            res.set_content(features(lonLat(lonlats.substr(0, bar)), lonLat(lonlats.substr(bar + 1))).dump(),
                            "application/json");
        });
        server.http.Post(R"(/v2/directions/([\w-]+)/geojson)", [this](const httplib::Request& req, httplib::Response& res) {
            // The ends are in the posted JSON as [longitude, latitude] pairs, so index 1 is read
            // before index 0 to build a `Coordinate`.
            const auto positions = nlohmann::json::parse(req.body)["coordinates"];
            record("ors", req.matches[1]);
            res.set_content(features({positions[0][1].get<double>(), positions[0][0].get<double>()},
                                     {positions[1][1].get<double>(), positions[1][0].get<double>()})
                                .dump(),
                            "application/json");
        });
        server.http.Get("/altimetrie/1.0/calcul/alti/rest/elevation.json", [this](const httplib::Request& req, httplib::Response& res) {
            // Off unless a test asks for it, so by default the altitude lookup fails and points
            // gain no altitude from this service.
            if (!altitudes) {
                res.status = 404;
                return;
            }
            const std::string lats = req.get_param_value("lat");
            nlohmann::json elevations = nlohmann::json::array();
            // One altitude is returned per requested point, counted from the separators:
            // "45.0|45.005|45.01" has two bars, so n is 3.
            for (std::size_t i = 0, n = static_cast<std::size_t>(std::count(lats.begin(), lats.end(), '|')) + 1; i < n; ++i)
                elevations.push_back({{"z", kServedAltitude}});
            res.set_content(nlohmann::json{{"elevations", elevations}}.dump(), "application/json");
        });
        server.start();
    }

    /// Legs that start at this latitude get a one-point answer from every service.
    void answerOnePointFrom(double latitude)
    {
        std::lock_guard lock(mutex_);
        // Matched later as an exact double against the latitude parsed from the request, so pass
        // the very value the leg starts with. Entries stay for the rest of the test.
        onePoint_.insert(latitude);
    }
    std::vector<Request> requests() const
    {
        // Returns a copy made under the lock, so a test can walk through it while handlers are
        // still adding requests.
        std::lock_guard lock(mutex_);
        return requests_;
    }

    test::LoopbackServer server;
    // Atomic because the test thread sets it while a server thread may be reading it.
    std::atomic<bool> altitudes{false};

private:
    void record(std::string service, std::string profile)
    {
        std::lock_guard lock(mutex_);
        // The time is taken with the lock held, so the entries are in time order and the gap
        // between neighbours is never negative.
        requests_.push_back({std::move(service), std::move(profile), std::chrono::steady_clock::now()});
    }
    nlohmann::json geometry(Coordinate from, Coordinate to) const
    {
        std::vector<Coordinate> leg;
        {
            // The lock covers only the look-up in `onePoint_`; the JSON is built from the local
            // copy after it is released.
            std::lock_guard lock(mutex_);
            leg = onePoint_.contains(from.latitude) ? std::vector<Coordinate>{from} : servedLeg(from, to);
        }
        nlohmann::json positions = nlohmann::json::array();
        // GeoJSON positions are longitude first. The JSON library writes doubles so that they read
        // back unchanged, which lets the tests compare whole paths with ==.
        for (const auto& c : leg)
            positions.push_back({c.longitude, c.latitude});
        return {{"type", "LineString"}, {"coordinates", positions}};
    }
    nlohmann::json features(Coordinate from, Coordinate to) const
    {
        // The BRouter and OpenRouteService handlers share this envelope: a list of one feature
        // that carries the leg's geometry.
        return {{"type", "FeatureCollection"},
                {"features", {{{"type", "Feature"}, {"properties", nlohmann::json::object()},
                               {"geometry", geometry(from, to)}}}}};
    }

    mutable std::mutex mutex_;
    std::set<double> onePoint_;
    std::vector<Request> requests_;
};

ConnectorRouter::Configuration loopback(const std::string& base)
{
    ConnectorRouter::Configuration configuration;
    // Every endpoint gets the same base address; the request path alone decides which handler
    // answers.
    configuration.endpoints = {base, base, base, base, base};
    // The router's own retries are not what these tests look at.
    configuration.sleep = [](std::chrono::nanoseconds) {};
    return configuration;
}

Coordinate at(const RouteWaypoint& w) { return {w.latitude, w.longitude}; }

// Drops altitudes and times so that a track can be compared with a plain list of coordinates in
// one check.
std::vector<Coordinate> coordinatesOf(const Track& track)
{
    std::vector<Coordinate> out;
    for (const auto& p : track)
        out.push_back({p.latitude, p.longitude});
    return out;
}

class ReroutingTest : public ::testing::Test {
protected:
    // The members are complete by the time this body runs, so the loopback server is already
    // listening when its address is read. With the provider stored as "mapkit", legs arrive at the
    // OSRM handler, which `LegsAreRoutedWhenTheLineIsTooShort` checks.
    ReroutingTest()
    {
        hub.setRouter(std::make_unique<ConnectorRouter>(hub.defaults(), secrets, loopback(service.server.base())));
        hub.setElevationEnricher(enricher);
        hub.defaults().set(PreferenceKeys::routingProvider.name, std::string("mapkit"));
    }
    void TearDown() override
    {
        // The background altitude refresh must be over before the services go.
        if (auto& refresh = hub.trackEdits().elevationTask())
            corvel::waitOrThrow(*refresh);
    }

    // Can be called in the middle of a test: the router made in the constructor stays in place and
    // the next routing call follows the new name.
    void provider(const std::string& name) { hub.defaults().set(PreferenceKeys::routingProvider.name, name); }

    /// What rerouteRoute stored, read the moment it returns, before the
    /// altitude refresh it starts has had a chance to save anything.
    struct Saved {
        bool ok = false;
        qint64 revision = 0;
        Track track;
        std::chrono::steady_clock::duration elapsed{};
    };
    // Runs the save inside a coroutine so that the results are read in the same step that resumes
    // after it. Reading them after `waitOrThrow` instead would let the event loop run in between,
    // and the altitude refresh with it.
    Saved reroute(const Uuid& id, const std::vector<RouteWaypoint>& waypoints, const std::vector<Coordinate>& line)
    {
        // The lambda needs a name: the coroutine reaches its captures through this object, which
        // must outlive every suspension.
        auto body = [&]() -> QCoro::Task<Saved> {
            // Taken before the call because a QCoro task starts running as soon as it is created,
            // not when it is awaited.
            const auto start = std::chrono::steady_clock::now();
            auto task = hub.trackEdits().rerouteRoute(id, waypoints, line);
            Saved saved;
            saved.ok = co_await std::move(task);
            saved.elapsed = std::chrono::steady_clock::now() - start;
            saved.revision = hub.libraryRevision();
            saved.track = library.track(id);
            co_return saved;
        };
        // Blocks until the save is over, so the waypoints and line that callers pass as
        // temporaries stay alive for as long as the coroutine refers to them.
        return corvel::waitOrThrow(body());
    }

    Uuid newRoute()
    {
        const auto id = corvel::waitOrThrow(hub.trackEdits().newRoute());
        EXPECT_TRUE(id);
        return *id;
    }

    // Gives (45.0, 6.0) shaping, (45.01, 6.002) poi, (45.02, 6.0) stage stop, then the roles start
    // over. Each latitude occurs once, so `answerOnePointFrom` can single out one leg.
    static std::vector<RouteWaypoint> walk(int count)
    {
        const Role roles[] = {Role::shaping, Role::poi, Role::stageStop};
        std::vector<RouteWaypoint> out;
        for (int i = 0; i < count; ++i)
            out.push_back(test::waypoint(45.0 + 0.01 * i, 6.0 + 0.002 * (i % 2), roles[i % 3]));
        return out;
    }

    // The order of these members matters. `enricher` reads the address of `service`, `hub` lives
    // in a folder under `home`, and `library` works on `hub`. Destruction runs backwards, so the
    // hub goes while the services, the secrets and both folders still exist.
    RoutingService service;
    SecretStore secrets{"com.velmont.Corvel.tests.rerouting"};
    ElevationEnricher enricher{ElevationEnricher::Configuration{service.server.base(), service.server.base(), 0ns, 5000ms}};
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::Library library{hub, files.path()};
};

TEST_F(ReroutingTest, EditorLineIsStoredAsItIs)
{
    const Uuid id = newRoute();
    const auto waypoints = walk(3);
    const std::vector<Coordinate> line{{45.0, 6.0}, {45.005, 6.004}, {45.01, 6.002}, {45.02, 6.0}};
    const auto before = hub.libraryRevision();

    const Saved saved = reroute(id, waypoints, line);
    ASSERT_TRUE(saved.ok);
    // The whole save counts as one revision step, although it writes the track and the waypoints.
    EXPECT_EQ(saved.revision, before + 1);
    EXPECT_EQ(coordinatesOf(saved.track), line);
    for (const auto& p : saved.track) {
        EXPECT_FALSE(p.altitude);
        EXPECT_FALSE(p.timestamp);
    }
    // A line of two or more points is taken over without asking the routing service, even though
    // it does not pass through the middle waypoint.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(library.waypoints(id), waypoints);
    const auto route = library.summary(id);
    // The line climbs 0.02 degrees of latitude, about 2.2 km, so the bound holds even without its
    // bends. The points carry no times, hence the zero duration below.
    EXPECT_GT(route->distance, 2000);
    EXPECT_EQ(route->duration, 0);
    EXPECT_TRUE(hub.importError().isNull());
}

TEST_F(ReroutingTest, StoredFileOfAnImportedRouteFollowsTheNewLine)
{
    const Uuid id = library.importRoute(5);
    const std::vector<Coordinate> line{{45.1, 6.1}, {45.11, 6.12}, {45.12, 6.1}};
    ASSERT_TRUE(reroute(id, walk(2), line).ok);
    // The refresh may save the route again, so the stored file is read only once it has finished.
    if (auto& refresh = hub.trackEdits().elevationTask())
        corvel::waitOrThrow(*refresh);
    EXPECT_EQ(coordinatesOf(library.storedFileTrack(id)), line);
}

TEST_F(ReroutingTest, LegsAreRoutedWhenTheLineIsTooShort)
{
    const auto waypoints = walk(3); // shaping, poi, stage stop: all passed through
    // An empty line and a line of one point both count as no line. The single point lies a degree
    // away from the waypoints, so it would show up in the track if it were used.
    for (const auto& line : {std::vector<Coordinate>{}, std::vector<Coordinate>{{46.0, 7.0}}}) {
        SCOPED_TRACE(line.size());
        const Uuid id = newRoute();
        const Saved saved = reroute(id, waypoints, line);
        ASSERT_TRUE(saved.ok);
        const auto first = servedLeg(at(waypoints[0]), at(waypoints[1]));
        const auto second = servedLeg(at(waypoints[1]), at(waypoints[2]));
        // The second leg's own first point is left out: it starts where the first ended.
        EXPECT_EQ(coordinatesOf(saved.track),
                  (std::vector<Coordinate>{first[0], first[1], first[2], second[1], second[2]}));
    }
    const auto requests = service.requests();
    // Two legs for each of the two lines tried.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& r : requests)
        EXPECT_EQ(r.service, "osrm");
}

TEST_F(ReroutingTest, OnePointAnswerBecomesTheStraightSegment)
{
    const Uuid id = newRoute();
    const auto waypoints = walk(3);
    // The second leg starts at 45.01 and gets one point back, too few for a path. It is replaced
    // by the straight segment to the third waypoint, whose start is dropped at the join, so the
    // track has 3 + 1 points.
    service.answerOnePointFrom(waypoints[1].latitude);

    const Saved saved = reroute(id, waypoints, {});
    ASSERT_TRUE(saved.ok);
    const auto first = servedLeg(at(waypoints[0]), at(waypoints[1]));
    EXPECT_EQ(coordinatesOf(saved.track),
              (std::vector<Coordinate>{first[0], first[1], first[2], at(waypoints[2])}));
}

TEST_F(ReroutingTest, ProfileComesFromTheSettings)
{
    // The BRouter handler logs the profile name as the router translated it, which is what the
    // cases below compare.
    provider("brouter");
    struct Case {
        // Empty means that the setting is removed. That case and the unknown value "avion" both
        // end up with the car profile.
        std::optional<std::string> stored;
        const char* brouterProfile;
    };
    const Case cases[] = {{std::nullopt, "car-fast"},
                          {"avion", "car-fast"},
                          {"foot", "hiking-mountain"},
                          {"bike", "trekking"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        // Made first: a new route sets the profile its type is travelled by.
        const Uuid route = newRoute();
        if (c.stored)
            hub.defaults().set("routeProfile", *c.stored);
        else
            hub.defaults().remove("routeProfile");
        // The log grows over all the cases, so this case's requests start at index `count`: one
        // for the single leg of `walk(2)`, then one for `routeBetween`.
        const auto count = service.requests().size();
        ASSERT_TRUE(reroute(route, walk(2), {}).ok);
        const Track between = corvel::waitOrThrow(hub.trackEdits().routeBetween({45.0, 6.0}, {45.01, 6.0}));
        EXPECT_EQ(between.size(), 3u);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), count + 2);
        EXPECT_EQ(requests[count].profile, c.brouterProfile);
        EXPECT_EQ(requests[count + 1].profile, c.brouterProfile);
    }
}

TEST_F(ReroutingTest, PacedProvidersWaitBetweenLegs)
{
    // Five waypoints: four legs, so three waits for a provider that asks for them.
    const auto waypoints = walk(5);
    // The counter keeps running from test to test, so only the difference is meaningful.
    const int pausesBefore = timerPausesStarted();
    const Saved paced = reroute(newRoute(), waypoints, {});
    ASSERT_TRUE(paced.ok);
    // Four legs of three points make 12, less the first point of each of the three later legs.
    EXPECT_EQ(paced.track.size(), 9u);
    EXPECT_EQ(timerPausesStarted() - pausesBefore, 3);
    // Three waits of 350 ms. The loop below checks each gap on the server's side too, so one long
    // wait cannot make up for a missing one.
    EXPECT_GE(paced.elapsed, 1050ms);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 1].at, 350ms) << "leg " << i;

    // The same four legs must start no timer at all with these providers.
    for (const char* unpaced : {"ors", "line"}) {
        SCOPED_TRACE(unpaced);
        provider(unpaced);
        const int before = timerPausesStarted();
        const Saved saved = reroute(newRoute(), waypoints, {});
        ASSERT_TRUE(saved.ok);
        EXPECT_EQ(timerPausesStarted(), before) << "no wait between legs";
    }
}

TEST_F(ReroutingTest, TwoWaypointsAtLeast)
{
    const Uuid id = newRoute();
    for (int count : {0, 1}) {
        // Cleared in each round, so the message left by the round with no waypoints cannot satisfy
        // the round with one.
        hub.setImportError(QString());
        const auto before = hub.libraryRevision();
        // The line alone would be good enough to store; only the number of waypoints makes the
        // save fail.
        const Saved saved = reroute(id, walk(count), {{45.0, 6.0}, {45.1, 6.0}});
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(hub.importError(), "Au moins 2 points de passage requis.");
        EXPECT_EQ(saved.revision, before);
        EXPECT_TRUE(saved.track.empty());
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ReroutingTest, StagesFollowTheStopsOfTheNewTrack)
{
    const Uuid id = newRoute();
    const std::vector<RouteWaypoint> waypoints{
        test::waypoint(45.00, 6.0), test::waypoint(45.01, 6.0, Role::stageStop, "Refuge"),
        test::waypoint(45.02, 6.0), test::waypoint(45.03, 6.0, Role::stageStop, "Gîte"), test::waypoint(45.04, 6.0)};
    // Tied to the first stop by its waypoint id, while `last` below has no stop. These two links
    // are what the new stages are matched on.
    const Stage day1{Uuid::random(), id, 0, "Jour 1", {}, 0, 0, waypoints[1].id, {}, {}, {}, {}, {}, {},
                     dateFromSeconds(1), dateFromSeconds(1)};
    const Stage last{Uuid::random(), id, 1, "Arrivée", {}, 0, 0, {}, {}, {}, {}, {}, {}, {},
                     dateFromSeconds(1), dateFromSeconds(1)};
    hub.repository().replaceStages(id, {day1, last});
    std::vector<Coordinate> line;
    for (const auto& w : waypoints)
        line.push_back(at(w));

    ASSERT_TRUE(reroute(id, waypoints, line).ok);
    const auto stages = library.stages(id);
    // Two stops cut the route into three stages. The one ending at "Refuge" keeps its id and name,
    // the one ending at "Gîte" is new, and the stage without a stop keeps its id but moves from
    // second to third place.
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages[0].id, day1.id);
    EXPECT_EQ(stages[0].name, "Jour 1");
    EXPECT_EQ(stages[0].stopWaypointId, waypoints[1].id);
    EXPECT_NE(stages[1].id, day1.id);
    EXPECT_NE(stages[1].id, last.id);
    EXPECT_EQ(stages[1].stopWaypointId, waypoints[3].id);
    EXPECT_EQ(stages[2].id, last.id);
    EXPECT_FALSE(stages[2].stopWaypointId);
}

// The track, the waypoints and the stages are one write: whichever part the
// store refuses, the route stays whole as it was.
TEST_F(ReroutingTest, AStoreFailureLeavesTheRouteAsItWas)
{
    const Uuid id = newRoute();
    const auto oldWaypoints = walk(2);
    library.setWaypoints(id, oldWaypoints);
    const Stage stage{Uuid::random(), id, 0, "Jour 1", {}, 0, 0, {}, {}, {}, {}, {}, {}, {},
                      dateFromSeconds(1), dateFromSeconds(1)};
    hub.repository().replaceStages(id, {stage});
    const auto newWaypoints = walk(3);
    const std::vector<Coordinate> line{{45.0, 6.0}, {45.02, 6.0}};

    // Each text picks one of the writes that make up a save, so the failure strikes at a different
    // part in each round.
    for (const char* refused :
         {"UPDATE OF trackData ON Activity", "UPDATE OF routeWaypointsData ON Activity", "INSERT ON Stage"}) {
        SCOPED_TRACE(refused);
        // Puts the route back to an empty track and the old waypoints. This has to come before
        // `refuse`, which would otherwise block the preparation itself, and before the revision is
        // noted.
        hub.repository().updateTrack(id, TrackPointCodec::encode(Track{}), ActivityStats::zero());
        library.setWaypoints(id, oldWaypoints);
        library.refuse(refused);
        const auto before = hub.libraryRevision();

        const Saved saved = reroute(id, newWaypoints, line);
        // Lifted straight after the save so that the next round can prepare the route again.
        library.allow();
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(hub.importError(), "Échec du routage : " + test::storeFailure);
        EXPECT_EQ(saved.revision, before);
        EXPECT_TRUE(saved.track.empty());
        EXPECT_EQ(library.waypoints(id), oldWaypoints);
        EXPECT_EQ(library.stages(id), std::vector<Stage>{stage});
        EXPECT_FALSE(hub.trackEdits().elevationTask()) << "no refresh after a failed save";
    }
}

TEST_F(ReroutingTest, WaypointsThatCannotBeStoredChangeNothing)
{
    const Uuid id = newRoute();
    auto waypoints = walk(3);
    // JSON has no notation for NaN, so this list cannot be written out as it stands.
    waypoints[1].latitude = std::numeric_limits<double>::quiet_NaN();
    const auto before = hub.libraryRevision();

    // The line is valid and long enough, so no leg needs routing and the failure can only come
    // from the waypoints.
    const Saved saved = reroute(id, waypoints, {{45.0, 6.0}, {45.02, 6.0}});
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(hub.importError(), QStringLiteral("Échec du routage : Une valeur invalide empêche l’enregistrement."));
    EXPECT_TRUE(saved.track.empty());
    EXPECT_EQ(saved.revision, before);
    // The new route had no waypoints, and the refused save must not leave even a partial list
    // behind.
    EXPECT_FALSE(hub.repository().fetchRouteWaypointsData(id));
}

TEST_F(ReroutingTest, WaypointsToEdit)
{
    const auto stored = walk(3);
    const std::vector<std::uint8_t> damaged{0x47, 0x50, 0x58, 0x50, 0xff};
    const std::vector<std::uint8_t> notWaypoints{'[', '{', 'x'};
    struct Case {
        const char* what;
        int trackPoints;                 // of the imported route
        std::optional<std::vector<std::uint8_t>> waypointsData;
        bool damageTrack;
        // What the editor should open with: the list that was saved, a list derived from the
        // track, or nothing.
        enum { storedList, fromTrack, none } expected;
    };
    const Case cases[] = {
        {"stored waypoints", 5, RouteWaypointCodec::encode(stored), false, Case::storedList},
        {"none stored", 5, std::nullopt, false, Case::fromTrack},
        {"unreadable stored data", 5, notWaypoints, false, Case::fromTrack},
        {"one track point", 1, std::nullopt, false, Case::none},
        {"damaged track", 5, std::nullopt, true, Case::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case imports its own route, so damage done in one does not carry over to the next.
        const Uuid id = library.importRoute(c.trackPoints);
        if (c.waypointsData)
            hub.repository().updateRouteWaypointsData(id, c.waypointsData);
        // Read before the track may be damaged; the `fromTrack` cases compare their ends with this
        // copy.
        const Track track = library.track(id);
        if (c.damageTrack)
            hub.repository().updateTrack(id, damaged, ActivityStats::zero());

        const auto loaded = corvel::waitOrThrow(hub.trackEdits().loadRouteWaypoints(id));
        switch (c.expected) {
        case Case::storedList: EXPECT_EQ(loaded, stored); break;
        case Case::none: EXPECT_TRUE(loaded.empty()); break;
        case Case::fromTrack:
            // Stops here on a short list, since `front` and `back` on an empty vector are
            // undefined.
            ASSERT_GE(loaded.size(), 2u);
            EXPECT_EQ(loaded.front().latitude, track.front().latitude);
            EXPECT_EQ(loaded.back().latitude, track.back().latitude);
            for (const auto& w : loaded)
                EXPECT_EQ(w.role, Role::shaping);
            break;
        }
    }
    // An id that no route has also gives an empty list. As the next check shows, none of these
    // cases reports an error to the user.
    EXPECT_TRUE(corvel::waitOrThrow(hub.trackEdits().loadRouteWaypoints(Uuid::random())).empty());
    EXPECT_TRUE(hub.importError().isNull());
}

TEST_F(ReroutingTest, RouteBetweenTwoPointsHasAltitudes)
{
    service.altitudes = true;
    const Coordinate start{45.0, 6.0};
    const Coordinate end{45.01, 6.01};

    const Track routed = corvel::waitOrThrow(hub.trackEdits().routeBetween(start, end));
    // The served ends are kept as they are, 0.0001 degrees inside the requested points, and not
    // moved onto them.
    EXPECT_EQ(coordinatesOf(routed), servedLeg(start, end));
    for (const auto& p : routed) {
        // `altitude` is optional and an empty one never equals a number, so this also proves that
        // it is set.
        EXPECT_EQ(p.altitude, kServedAltitude);
        EXPECT_FALSE(p.timestamp);
    }

    // A one-point answer, or the line provider: the two points themselves.
    service.answerOnePointFrom(start.latitude);
    const Track straight = corvel::waitOrThrow(hub.trackEdits().routeBetween(start, end));
    provider("line");
    // Uses points away from `start`, whose latitude still gets one-point answers. The straight
    // result here can therefore only come from the line provider.
    const Track line = corvel::waitOrThrow(hub.trackEdits().routeBetween({46.0, 7.0}, {46.1, 7.1}));
    EXPECT_EQ(coordinatesOf(straight), (std::vector<Coordinate>{start, end}));
    EXPECT_EQ(coordinatesOf(line), (std::vector<Coordinate>{{46.0, 7.0}, {46.1, 7.1}}));
    // The fallback to two points goes through the altitude look-up as well.
    for (const auto& p : straight)
        EXPECT_EQ(p.altitude, kServedAltitude);
}

} // namespace
} // namespace corvel
