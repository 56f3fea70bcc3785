/*
 * Checks the tile downloader and the session under it against a local server that can delay, hold
 * or script its answers. A single fetch decides what is retried and how long to pause; the list
 * download runs several fetches at once, reports progress and collects one result per tile.
 * Beneath them the session limits connections per host, keeps a disk cache and handles
 * cancellation. Pauses go through a sleep function passed in the context, so the tests compare the
 * exact waits. Because of the disk cache, a test that counts requests has to mind which addresses
 * were fetched before.
 */
#include "CorvelMapKit/TileDownload.h"
#include "CorvelQt/WaitFor.h"

#include <set>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "tests/MapKit/MapKitTestSupport.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::TileServer;
using Reply = TileServer::Reply;
namespace E = MapImageExporter;

class TileDownload : public ::testing::Test {
protected:
    test::TempDir dir;
    TileServer server;
    test::RecordedSleeps sleeps;
    // Held by pointer so that a test can replace it with a session configured differently.
    std::unique_ptr<TileSession> session = std::make_unique<TileSession>(test::testSessionConfiguration(dir));

    // The context holds a raw pointer to the current session, so take it after any replacement and
    // keep the session alive until the download ends.
    E::TileDownloadContext context() { return {session.get(), sleeps.sleep()}; }
    QUrl tileUrl(int z = 12, int x = 2100, int y = 1400) const
    {
        return QUrl(QString::fromStdString(server.baseUrl() + "/" + std::to_string(z) + "/" + std::to_string(x) + "/"
                                           + std::to_string(y) + ".png"));
    }
    // The 3 is the number of retries after the first attempt, so a fetch that keeps failing makes
    // four requests.
    std::optional<QImage> download(const QUrl& url) { return corvel::waitOrThrow(E::downloadTile(url, 3, context())); }
    std::vector<std::chrono::milliseconds> waits() const { return *sleeps.waits; }
    void answerAlways(Reply reply)
    {
        server.setResponder([reply](const TileServer::Request&, std::size_t) { return reply; });
    }
};

TEST_F(TileDownload, ServerBusyIsAskedFourTimesWithDoublingWaits)
{
    answerAlways({503, "", "text/plain", {}});
    EXPECT_FALSE(download(tileUrl()).has_value());
    EXPECT_EQ(server.requestCount(), 4u);
    // A pause comes between attempts only: four requests have three gaps, and none follows the
    // last failure.
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{400ms, 800ms, 1600ms}));
}

TEST_F(TileDownload, RetryAfterInSecondsIsObeyedAndADateIsNot)
{
    answerAlways({429, "", "text/plain", {{"Retry-After", "2"}}});
    EXPECT_FALSE(download(tileUrl()).has_value());
    EXPECT_EQ(server.requestCount(), 4u);
    // The server's delay replaces the doubling series altogether: it stays at 2 seconds for each
    // retry instead of growing.
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{2000ms, 2000ms, 2000ms}));

    sleeps.waits->clear();
    server.resetCounts();
    answerAlways({503, "", "text/plain", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}});
    EXPECT_FALSE(download(tileUrl()).has_value());
    EXPECT_EQ(server.requestCount(), 4u);
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{400ms, 800ms, 1600ms}));
}

TEST(RetryAfter, ClampedAndOnlyFiniteNonNegativeNumbers)
{
    // No value means the header is ignored and the caller uses its own waits, whereas "0" is a
    // real answer: retry at once. Surrounding spaces are accepted, trailing letters are not, and
    // anything above 30 seconds is cut to 30000 ms.
    const std::vector<std::pair<const char*, std::optional<std::chrono::milliseconds>>> cases{
        {"2", 2000ms},     {" 0.5 ", 500ms}, {"0", 0ms},           {"30", 30000ms},
        {"31", 30000ms},   {"1e9", 30000ms}, {"-1", std::nullopt}, {"-0.1", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"", std::nullopt}, {"2s", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(E::retryAfterDelay(QByteArray(text)), expected) << "\"" << text << "\"";
}

TEST_F(TileDownload, AnswersThatAreNotWorthRepeatingAreAskedOnce)
{
    // Among the server errors, 501 is treated as final, unlike 502 and 503. A 200 is final as well
    // when its body cannot be decoded or exceeds 256 pixels a side; 257 tests the limit by one
    // pixel.
    const std::vector<Reply> replies{
        {404, "", "text/plain", {}},
        {501, "", "text/plain", {}},
        {403, "", "text/plain", {}},
        {200, "not an image", "image/png", {}},
        {200, TileServer::tilePng(1, 2, 3, 512), "image/png", {}}, // larger than a tile
        {200, TileServer::solidPng(0, 0, 0, 255, 257), "image/png", {}},
    };
    for (const Reply& reply : replies) {
        server.resetCounts();
        answerAlways(reply);
        EXPECT_FALSE(download(tileUrl()).has_value()) << reply.status << " " << reply.body.size();
        // The address is the same for each reply, so a count of 1 also shows that an earlier
        // unusable 200 did not stand in for a new request.
        EXPECT_EQ(server.requestCount(), 1u) << reply.status;
    }
    EXPECT_TRUE(waits().empty());
}

TEST_F(TileDownload, ATileAfterTwoFailuresArrivesAndCarriesTheUserAgent)
{
    server.setResponder([](const TileServer::Request&, std::size_t index) -> std::optional<Reply> {
        if (index < 2)
            return Reply{502, "", "text/plain", {}};
        // No reply from the responder leaves the server to send its ordinary tile, so the third
        // attempt succeeds.
        return std::nullopt;
    });
    const auto image = download(tileUrl());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(256, 256));
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{400ms, 800ms}));
    // The header is checked on the retries as well as on the first request; at() throws if it is
    // absent.
    for (const auto& r : server.requests())
        EXPECT_EQ(r.headers.at("User-Agent"), "Corvel/1.0 (Linux; com.velmont.Corvel)");
}

TEST_F(TileDownload, TransportErrorsAreRetriedWithTheirOwnWaits)
{
    int closedPort = 0;
    {
        TileServer gone;
        closedPort = gone.port();
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/1/2/3.png").arg(closedPort));
    EXPECT_FALSE(download(url).has_value());
    // Transport errors start from 300 ms and double, apart from the 400 ms series used for HTTP
    // errors.
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{300ms, 600ms, 1200ms}));

    // A server slower than the time-out is a transport error too.
    sleeps.waits->clear();
    auto configuration = test::testSessionConfiguration(dir);
    configuration.cacheFolder.clear();
    // The server waits 400 ms before answering, four times this limit, so each attempt times out.
    configuration.timeout = 100ms;
    session = std::make_unique<TileSession>(configuration);
    server.setDelay(400ms);
    EXPECT_FALSE(download(tileUrl()).has_value());
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{300ms, 600ms, 1200ms}));
}

// The exports' idle time-out ends a request only when nothing has come for
// that long: a tile sent slowly, in pieces, for far longer arrives whole; a
// server silent for longer gives none.
TEST_F(TileDownload, AnIdleTimeOutCutsASilentServerAndNeverOneStillSending)
{
    auto withIdle = context();
    withIdle.idleTimeout = 250ms;
    const std::string tile = TileServer::tilePng(12, 2100, 1400);
    // The body must be long enough for its sending to outlast the idle limit, or the slow case
    // would prove nothing: eight pauses of 60 ms already make 480 ms against 250 ms.
    ASSERT_GT(tile.size(), 256u * 8);
    answerAlways(Reply{200, tile, "image/png", {}, 60ms});
    // With 0 retries the tile has to arrive on the one attempt, so a success cannot come from a
    // second try.
    const auto slow = corvel::waitOrThrow(E::downloadTile(tileUrl(), 0, withIdle));
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->size(), QSize(256, 256));

    server.setResponder({});
    server.setDelay(800ms);
    // Asks for a different tile, since the first one may now be answered from the disk cache
    // without reaching the silent server.
    EXPECT_FALSE(corvel::waitOrThrow(E::downloadTile(tileUrl(13, 4200, 2800), 0, withIdle)).has_value());
}

// A server that takes the requests and never answers: once the reach's limit
// of requests have had no answer, every tile still asked or waiting to retry
// is given up together, with no further request.
TEST_F(TileDownload, AServerOutOfReachIsGivenUpTogether)
{
    server.hold(true);
    auto giveUp = context();
    giveUp.idleTimeout = 150ms;
    // Shared by pointer, so copies of the context count unanswered requests together and the test
    // can read the outcome afterwards.
    giveUp.reach = std::make_shared<E::TileReach>(3);
    std::vector<TilePos> tiles;
    for (int x = 0; x < 8; ++x)
        tiles.push_back({2100 + x, 1400});
    const auto results = corvel::waitOrThrow(
        E::downloadTiles(tiles, 12, tileAddresses(MapLayer::osm, TileServers::allAt(server.baseUrl())), 3, {}, giveUp));
    server.hold(false);
    EXPECT_TRUE(giveUp.reach->gaveUp());
    // Giving up still yields one entry per tile, with an empty image, rather than a shorter list.
    ASSERT_EQ(results.size(), tiles.size());
    for (const auto& r : results)
        EXPECT_FALSE(r.image.has_value());
    // The three first asked, and at most a retry of each begun before the last of them was told; never the rest.
    EXPECT_GE(server.requestCount(), 3u);
    // Three first requests plus retries of the two told before the third make 5. Without the
    // shared limit, 8 tiles with 4 attempts each would make 32.
    EXPECT_LE(server.requestCount(), 5u);
}

TEST_F(TileDownload, AListKeepsAtMostKInFlightAndReportsEachTile)
{
    // The delay keeps requests open long enough to overlap; with instant answers the count in
    // flight might never reach 3.
    server.setDelay(60ms);
    std::vector<TilePos> tiles;
    for (int i = 0; i < 10; ++i)
        tiles.push_back({100 + i, 200});
    std::vector<E::Progress> reports;
    const auto results = corvel::waitOrThrow(E::downloadTiles(tiles, 9, tileAddresses(MapLayer::osm, TileServers::allAt(server.baseUrl())), 3,
                                                         [&](const E::Progress& p) { reports.push_back(p); }, context()));
    EXPECT_EQ(server.maxInFlight(), 3);
    EXPECT_EQ(server.requestCount(), 10u);
    ASSERT_EQ(results.size(), 10u);
    // Collected in a set because the results are not assumed to come in the order of the list; ten
    // distinct columns mean that no tile is lost or repeated.
    std::set<int> columns;
    for (const auto& r : results) {
        EXPECT_TRUE(r.image.has_value());
        columns.insert(r.pos.x);
    }
    EXPECT_EQ(columns.size(), 10u);
    // One report at 0 before any tile, then one per finished tile.
    ASSERT_EQ(reports.size(), 11u);
    EXPECT_EQ(reports.front(), (E::Progress{0.0, QStringLiteral("Téléchargement des tuiles 0/10…"), 0, 10}));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        // The download fills only the first 0.9 of the progress: after 4 of 10 tiles the fraction
        // is 0.36.
        EXPECT_DOUBLE_EQ(reports[i].fraction, 0.9 * static_cast<double>(i) / 10.0);
        EXPECT_EQ(reports[i].label, QStringLiteral("Téléchargement des tuiles %1/10…").arg(i));
        EXPECT_EQ(reports[i].tilesDone, i);
        EXPECT_EQ(reports[i].tilesTotal, 10u);
    }
    // The requests named the tiles of the template, column then row.
    std::set<std::string> paths;
    for (const auto& r : server.requests())
        paths.insert(r.path);
    EXPECT_TRUE(paths.count("/9/104/200.png"));
}

TEST_F(TileDownload, OneTileStartsOneTaskAndATileWithoutAddressAsksNothing)
{
    std::vector<E::Progress> reports;
    auto progress = [&](const E::Progress& p) { reports.push_back(p); };
    auto address = [this](int z, int x, int y) -> TileAddress {
        // An empty address means that the tile has no source at this position.
        if (x == 1)
            return {};
        return {tileUrl(z, x, y)};
    };
    const auto one = corvel::waitOrThrow(E::downloadTiles({{0, 0}}, 3, address, 5, progress, context()));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(reports.back().label, QStringLiteral("Téléchargement des tuiles 1/1…"));

    reports.clear();
    server.resetCounts();
    // Zoom 4 instead of 3 gives tile {0, 0} a new address, so the first run's cached copy cannot
    // hide its request.
    const auto three = corvel::waitOrThrow(E::downloadTiles({{0, 0}, {1, 0}, {2, 0}}, 4, address, 2, progress, context()));
    EXPECT_EQ(server.requestCount(), 2u);
    ASSERT_EQ(three.size(), 3u);
    for (const auto& r : three)
        EXPECT_EQ(r.image.has_value(), r.pos.x != 1);
    // The tile without an address is still counted as done: the opening report plus three tiles
    // make 4, and the fraction ends at the full 0.9.
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_DOUBLE_EQ(reports.back().fraction, 0.9);

    // A template that reads as no address gives no tile and no request.
    EXPECT_FALSE(templateTileURL("not a url {z}/{x}/{y}", 1, 2, 3).has_value());
    // A path alone, with no scheme or host, is refused as well.
    EXPECT_FALSE(templateTileURL("/{z}/{x}/{y}.png", 1, 2, 3).has_value());
    EXPECT_EQ(templateTileURL("https://a.b/{z}/{x}/{y}.png", 1, 2, 3), QUrl("https://a.b/1/2/3.png"));
}

TEST_F(TileDownload, OpenStreetMapServersGetTwoConnections)
{
    auto configuration = test::testSessionConfiguration(dir);
    // Replaces the default list, so the local server becomes a restricted host and the
    // OpenStreetMap ones lose their limit in this session.
    configuration.restrictedHosts = {QStringLiteral("127.0.0.1")};
    session = std::make_unique<TileSession>(configuration);
    EXPECT_EQ(session->connectionLimit(QStringLiteral("tile.openstreetmap.org")), 4); // not restricted here
    EXPECT_EQ(TileSession(TileSessionConfiguration{}).connectionLimit(QStringLiteral("tile.openstreetmap.org")), 2);
    EXPECT_EQ(TileSession(TileSessionConfiguration{}).connectionLimit(QStringLiteral("a.tile-cyclosm.openstreetmap.fr")), 2);
    // Host matching respects the dot: a subdomain of a listed domain is restricted, but a name
    // that merely ends in the same letters is not.
    EXPECT_EQ(TileSession(TileSessionConfiguration{}).connectionLimit(QStringLiteral("notopenstreetmap.org")), 4);
    EXPECT_EQ(TileSession(TileSessionConfiguration{}).connectionLimit(QStringLiteral("server.arcgisonline.com")), 4);

    server.setDelay(50ms);
    std::vector<TilePos> tiles;
    for (int i = 0; i < 8; ++i)
        tiles.push_back({i, 0});
    const auto results = corvel::waitOrThrow(
        E::downloadTiles(tiles, 5, [this](int z, int x, int y) { return TileAddress{tileUrl(z, x, y)}; }, 6, {}, context()));
    EXPECT_EQ(results.size(), 8u);
    // The download asked for 6 at once, but the session's limit for the host holds it to 2; the
    // rest wait in the session.
    EXPECT_EQ(server.maxInFlight(), 2);
}

// A tile whose fetch throws (here its pause before a retry) ends the whole
// download with that error once the fetches in flight are done, rather than
// leaving the download waiting for a tile that never comes.
TEST_F(TileDownload, AFetchThatThrowsEndsTheDownloadWithItsError)
{
    server.setResponder([](const TileServer::Request& r, std::size_t) -> std::optional<Reply> {
        // With zoom 5 and row 0, only the tile in column 3 has "/3/" in its path, so it alone
        // needs a retry and reaches the failing pause.
        if (r.path.find("/3/") != std::string::npos)
            return Reply{503, "", "text/plain", {}};
        return std::nullopt;
    });
    E::TileDownloadContext failing{session.get(), [](std::chrono::milliseconds) -> QCoro::Task<> {
                                       throw std::runtime_error("pause interrompue");
                                       // Never reached, but its presence makes the lambda a
                                       // coroutine, so the exception is kept in the task and
                                       // rethrown where the task is awaited.
                                       co_return;
                                   }};
    std::vector<TilePos> tiles;
    for (int i = 0; i < 8; ++i)
        tiles.push_back({i, 0});
    std::size_t sunk = 0;
    try {
        corvel::waitOrThrow(E::downloadTilesInto(
            tiles, 5, [this](int z, int x, int y) { return TileAddress{tileUrl(z, x, y)}; }, 2, {}, failing,
            [&sunk](TileResult) -> QCoro::Task<> {
                ++sunk;
                co_return;
            }));
        ADD_FAILURE() << "the download ended without its error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "pause interrompue");
    }
    // The tile in column 3 cannot reach the sink, so at most 7 of the 8 do. How many exactly
    // depends on timing.
    EXPECT_LT(sunk, tiles.size());
}

TEST_F(TileDownload, ASecondRunIsServedFromTheDiskCache)
{
    std::vector<TilePos> tiles{{10, 20}, {11, 20}, {10, 21}, {11, 21}};
    auto address = tileAddresses(MapLayer::osm, TileServers::allAt(server.baseUrl()));
    const auto first = corvel::waitOrThrow(E::downloadTiles(tiles, 6, address, 3, {}, context()));
    EXPECT_EQ(server.requestCount(), 4u);
    // A new session over the same folder stands for the next launch.
    session = std::make_unique<TileSession>(test::testSessionConfiguration(dir));
    // The count restarts here, so the zero below covers the second run alone.
    server.resetCounts();
    const auto second = corvel::waitOrThrow(E::downloadTiles(tiles, 6, address, 3, {}, context()));
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_EQ(second.size(), 4u);
    for (const auto& r : second)
        EXPECT_TRUE(r.image.has_value());
    // The list results do not tell where an image came from, so one tile is fetched directly from
    // the session to read its fromCache flag.
    auto pending = session->get(*templateTileURL(*urlTemplate(MapLayer::osm, TileServers::allAt(server.baseUrl())), 6, 10, 20));
    EXPECT_TRUE(corvel::waitOrThrow(pending).fromCache);
}

TEST_F(TileDownload, SatelliteStandInDrawsItsLabelsOverTheImagery)
{
    server.setResponder([](const TileServer::Request& r, std::size_t) -> std::optional<Reply> {
        // The labels are red with zero alpha: if blending ignored alpha, the pixel read below
        // would be red instead of the imagery's blue.
        if (r.path.find("World_Boundaries_and_Places") != std::string::npos)
            return Reply{200, TileServer::solidPng(255, 0, 0, 0, 256), "image/png", {}}; // transparent labels
        if (r.path.find("World_Imagery") != std::string::npos)
            return Reply{200, TileServer::solidPng(0, 0, 200, 255, 256), "image/png", {}};
        return std::nullopt;
    });
    auto address = tileAddresses(MapLayer::esriImageryWithLabels, TileServers::allAt(server.baseUrl()));
    // This layer gives two addresses for one tile, which is why a single tile costs two requests
    // below.
    ASSERT_EQ(address(3, 1, 2).size(), 2u);
    const auto results = corvel::waitOrThrow(E::downloadTiles({{1, 2}}, 3, address, 6, {}, context()));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].image.has_value());
    EXPECT_EQ(QColor(results[0].image->pixel(100, 100)), QColor(0, 0, 200));
    EXPECT_EQ(server.requestCount(), 2u);
}

} // namespace
} // namespace corvel

namespace corvel {
namespace {

TEST(TileSessionCancellation, AQueuedRequestIsDroppedAndAnInFlightOneAborted)
{
    using namespace std::chrono_literals;
    test::TempDir dir;
    test::TileServer server;
    server.setDelay(300ms);
    auto configuration = test::testSessionConfiguration(dir);
    // With one connection, the first request takes it and the other two have to queue. The 300 ms
    // delay keeps it busy while the cancellations are made.
    configuration.maxConnectionsPerHost = 1;
    TileSession session(configuration);
    auto url = [&](int x) { return QUrl(QString::fromStdString(server.baseUrl() + "/5/" + std::to_string(x) + "/1.png")); };

    auto inFlight = std::make_shared<TileCancellation>();
    auto queued = std::make_shared<TileCancellation>();
    auto first = session.get(url(1), inFlight);
    auto second = session.get(url(2), queued);
    auto third = session.get(url(3));
    // Already 1 before anything is awaited: get() starts the request when called, not when its
    // task is awaited.
    EXPECT_EQ(session.inFlight(QStringLiteral("127.0.0.1")), 1);
    // The queued request is cancelled first; aborting the other one frees the only connection,
    // which this one, next in line, could then take.
    queued->cancel();
    inFlight->cancel();
    // A cancelled request still completes, with its own kind of response, so whoever awaits it is
    // neither left hanging nor handed an exception.
    EXPECT_EQ(corvel::waitOrThrow(first).kind, TileResponse::Kind::cancelled);
    EXPECT_EQ(corvel::waitOrThrow(second).kind, TileResponse::Kind::cancelled);
    // The third request had no cancellation and can succeed only if the aborted one gave its
    // connection back.
    const TileResponse last = corvel::waitOrThrow(third);
    EXPECT_EQ(last.kind, TileResponse::Kind::http);
    EXPECT_EQ(last.status, 200);
    // The queued request never reached the server.
    for (const auto& r : server.requests())
        EXPECT_NE(r.path, "/5/2/1.png");
    EXPECT_EQ(session.inFlight(QStringLiteral("127.0.0.1")), 0);
}

} // namespace
} // namespace corvel
