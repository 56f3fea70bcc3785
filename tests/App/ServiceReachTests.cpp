// Every web service of the program reaches only the hosts of its
// configuration: with every service host and tile server pointed at a closed
// loopback port, each service is asked once and every name lookup and every
// connection the process makes is recorded (this executable's own
// `getaddrinfo` and `connect` stand in front of the C library's for every
// library it loads, curl's and Qt's included).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityPoiModel.h"
#include "Corvel/RouteEditing/PhotonPlaceSearch.h"
#include "CorvelCore/Import/ElevationEnricher.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/ServiceHosts.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Routing/OSMNaming.h"
#include "CorvelMapKit/TileDownload.h"
#include "CorvelMapKit/TileSources.h"
#include "CorvelQt/WaitFor.h"
#include "tests/support/TempDir.h"

namespace {

// Both lists are guarded by `lock`, because a library may look up names or connect from a thread
// of its own while the test thread waits.
struct Reach {
    std::mutex lock;
    std::vector<std::string> lookups;  ///< every name asked of the resolver
    std::vector<std::string> contacts; ///< every IP address and port connected to
};

// Built on first use, so a call made before `main` finds it ready, and left allocated, so a
// connection made while the process exits still has somewhere to be recorded.
Reach& reach()
{
    static Reach* const recorded = new Reach;
    return *recorded;
}

std::string addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    }
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
}

} // namespace

// C linkage and global scope give this the very name the libraries link to. RTLD_NEXT then finds
// the definition that comes after this one; a plain call by name would come back here. The lock is
// released before the real lookup, which may block for long, and a null node is recorded as an
// empty name.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    {
        std::lock_guard guard(reach().lock);
        reach().lookups.emplace_back(node ? node : "");
    }
    return real(node, service, hints, result);
}

// Records the attempt before making it, so a refused connection counts as a contact too. A null
// address or another family goes straight to the real call, unrecorded.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length)
{
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "connect"));
    // Local sockets (the session bus, the display) are not the network.
    if (address && (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
        std::lock_guard guard(reach().lock);
        reach().contacts.push_back(addressText(address));
    }
    return real(socket, address, length);
}

namespace corvel {
namespace {

/// A loopback port bound but never listening: every connection is refused.
class ClosedPort {
public:
    // The address is bound with port 0, which lets the system choose a free one; `getsockname`
    // then reads back which. The socket stays open for the object's life, so no other program is
    // handed the port meanwhile.
    ClosedPort()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(socket_); }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const noexcept { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

void forget()
{
    std::lock_guard guard(reach().lock);
    reach().lookups.clear();
    reach().contacts.clear();
}

TEST(ServiceReachTest, TheRecorderSeesLookupsAndConnections)
{
    forget();
    addrinfo* found = nullptr;
    // The `.invalid` domain is reserved and resolves nowhere, yet the name must be recorded
    // whatever the answer. The list is freed only on success, when there is one.
    if (::getaddrinfo("corvel-reach.invalid", "80", nullptr, &found) == 0)
        freeaddrinfo(found);
    const ClosedPort port;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    // Taken only after the calls: both recorders lock this same mutex, which is not recursive, so
    // holding it earlier would block them forever.
    std::lock_guard guard(reach().lock);
    EXPECT_EQ(reach().lookups, std::vector<std::string>{"corvel-reach.invalid"});
    EXPECT_EQ(reach().contacts, std::vector<std::string>{"127.0.0.1:" + std::to_string(port.port())});
}

TEST(ServiceReachTest, EveryServiceAsksOnlyTheConfiguredHosts)
{
    const ClosedPort port;
    const std::string base = "http://127.0.0.1:" + std::to_string(port.port());
    const std::string allowed = "127.0.0.1:" + std::to_string(port.port());
    // Both configurations are set before the first service is built, so none starts with its
    // ordinary hosts.
    setConfiguredServiceHosts(ServiceHosts::allAt(base));
    setConfiguredTileServers(TileServers::allAt(base));

    test::TempDir home;
    Settings defaults(home / "Settings.json");
    SecretStore secrets("com.velmont.Corvel.tests.reach", SecretStore::sessionCollection);
    ConnectorRouter::Configuration routing;
    // The router's waits become no-ops, so refused requests do not slow the test.
    routing.sleep = [](std::chrono::nanoseconds) {};
    const ConnectorRouter router(defaults, secrets, routing);
    // The two keyed providers read their keys from the session's keyring
    // (without one they would fall back at once, asking nothing of their own).
    const auto keyAccounts = {ConnectorRouter::orsKeyAccount, ConnectorRouter::graphHopperKeyAccount};
    for (const char* account : keyAccounts)
        secrets.setPassword(account, "reach-test-key");
    ASSERT_TRUE(router.apiKey(RoutingProvider::ors).has_value());
    ASSERT_TRUE(router.apiKey(RoutingProvider::graphhopper).has_value());
    // One router serves all five providers: the preference is changed before each call. The closed
    // port refuses the request, so a leg marked `fellBack` is the expected result.
    const auto routeWith = [&](const char* provider) {
        defaults.set(PreferenceKeys::routingProvider, provider);
        const RoutedLeg leg = router.route(RouteProfile::bike, {45.0, 6.0}, {45.01, 6.01});
        EXPECT_TRUE(leg.fellBack) << provider;
    };
    ElevationEnricher::Configuration elevation;
    elevation.openTopoDataPause = std::chrono::nanoseconds{0};
    const std::vector<Coordinate> line{{45.0, 6.0}, {45.01, 6.01}};
    const auto noPause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };

    // Each entry asks one service and checks the way that service reports failure: a fallback leg,
    // no update, an exception or an empty result. The lambdas that capture do so by reference,
    // which is fine as they run before the test returns.
    const struct {
        const char* service;
        std::function<void()> ask;
    } services[] = {
        {"OSRM", [&] { routeWith("mapkit"); }},
        {"IGN routing", [&] { routeWith("ign"); }},
        {"OpenRouteService", [&] { routeWith("ors"); }},
        {"GraphHopper", [&] { routeWith("graphhopper"); }},
        {"BRouter", [&] { routeWith("brouter"); }},
        {"elevations",
         [&] {
             Track points(2);
             points[0].latitude = 45.0;
             points[0].longitude = 6.0;
             points[1].latitude = 45.01;
             points[1].longitude = 6.01;
             EXPECT_EQ(ElevationEnricher(elevation).fetchElevations(points).updated, 0);
         }},
        {"reverse geocoding", [] { EXPECT_THROW(NominatimGeocoder().reverseGeocode(45.0, 6.0), GeocodingError); }},
        {"place names of the import", [] { EXPECT_FALSE(ReverseGeocoder::shared().placeName(45.0, 6.0, false).has_value()); }},
        {"point of interest suggestion",
         [] { EXPECT_ANY_THROW(PoiLookups::defaults(nullptr).reverseGeocode(45.0, 6.0)); }},
        {"passes and peaks", [&] { EXPECT_TRUE(OSMNaming().namedPoints(line).empty()); }},
        {"place of a route point", [] { EXPECT_FALSE(OSMNaming().reverseName({45.0, 6.0}).has_value()); }},
        {"place search",
         [] {
             PhotonPlaceSearch search;
             EXPECT_TRUE(waitOrThrow(search.searchText(QStringLiteral("Col"), PlaceRegion{{45.0, 6.0}, 5000, 5000}))
                             .empty());
         }},
        {"map tiles",
         [&] {
             for (MapLayer layer : allCases<MapLayer>()) {
                 // A layer that gives no address for this tile is passed over; there would be
                 // nothing to download.
                 const TileAddress address = tileAddresses(layer)(12, 2118, 1468);
                 if (address.empty())
                     continue;
                 MapImageExporter::TileDownloadContext context;
                 context.sleep = noPause;
                 const TileResult tile = waitOrThrow(MapImageExporter::fetchTile({2118, 1468}, address, context));
                 EXPECT_FALSE(tile.image.has_value()) << rawValue(layer);
             }
         }},
    };
    for (const auto& s : services) {
        // Clears the traces of the previous service, so what is found below belongs to this one.
        forget();
        s.ask();
        // Released at the end of the turn, before the next `forget` locks the same mutex.
        std::lock_guard guard(reach().lock);
        // Without this check a service that made no request at all would pass the two loops below,
        // which accept empty lists.
        EXPECT_FALSE(reach().contacts.empty()) << s.service << " asked nothing";
        for (const std::string& contact : reach().contacts)
            EXPECT_EQ(contact, allowed) << s.service;
        // Lookups may be empty, since a numeric address need not go through the resolver. If it
        // does, the address itself is the only name accepted.
        for (const std::string& name : reach().lookups)
            EXPECT_EQ(name, "127.0.0.1") << s.service;
    }
    for (const char* account : keyAccounts)
        secrets.remove(account);
}

} // namespace
} // namespace corvel
