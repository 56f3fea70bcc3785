#include "CorvelMapKit/View/MapImageExporter.h"

#include <atomic>
#include <cmath>
#include <optional>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/MapKit/MapKitTestSupport.h"

// The map pictures of pages and reports over servers that do not serve them
// well: each ends within its time, gives up its requests (the host's places
// in the shared session go back to the map views) and says what it lacks.

namespace corvel {
namespace {

using namespace std::chrono_literals;
using test::TileServer;
namespace E = MapImageExporter;

// A region a few tiles wide in the middle of France, drawn 600 pixels wide.
MapRect region()
{
    const QPointF nw = WebMercator::mapPoint({45.80, 3.00});
    const QPointF se = WebMercator::mapPoint({45.74, 3.12});
    return {nw.x(), nw.y(), se.x() - nw.x(), se.y() - nw.y()};
}

TrackOverlayInput track()
{
    return {Uuid::random(), ActivityType::hiking, {{45.79, 3.01}, {45.75, 3.11}}, std::nullopt};
}

enum class Server { trickling, stalled, patchy, absent };

struct Case {
    Server server;
    const char* name;
};

class DocumentPicture : public ::testing::Test {
protected:
    test::TempDir dir;
    TileServer server;
    std::unique_ptr<TileSession> session = std::make_unique<TileSession>(test::testSessionConfiguration(dir));

    E::ExportEnvironment environment(const std::string& base)
    {
        E::ExportEnvironment e = E::documentEnvironment();
        e.servers = TileServers::allAt(base);
        e.downloads.session = session.get();
        // The pages' own time, shortened: what matters is that it ends the picture.
        e.pictureTimeout = 1500ms;
        return e;
    }
    QUrl tileOn(const std::string& base, int x) const
    {
        return QUrl(QString::fromStdString(base + "/15/" + std::to_string(x) + "/11000.png"));
    }
};

TEST_F(DocumentPicture, EachServerEndsWithinThePicturesTimeAndFreesItsPlaces)
{
    const Case cases[] = {{Server::trickling, "trickling"},
                          {Server::stalled, "stalled"},
                          {Server::patchy, "one tile in three refused"},
                          {Server::absent, "absent"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.resetCounts();
        server.setResponder({});
        session = std::make_unique<TileSession>(test::testSessionConfiguration(dir)); // nothing cached yet
        if (c.server == Server::trickling)
            server.setResponder([](const TileServer::Request& r, std::size_t) -> std::optional<TileServer::Reply> {
                const auto tile = TileServer::tileOf(r.path, r.query);
                if (!tile)
                    return std::nullopt;
                // Every piece comes well within the idle time-out: no request ends by it.
                return TileServer::Reply{200, TileServer::tilePng(std::get<0>(*tile), std::get<1>(*tile),
                                                                  std::get<2>(*tile)),
                                         "image/png", {}, 400ms};
            });
        if (c.server == Server::patchy)
            server.setResponder([](const TileServer::Request&, std::size_t index) -> std::optional<TileServer::Reply> {
                if (index % 3 == 2)
                    return TileServer::Reply{404, "", "text/plain", {}};
                return std::nullopt;
            });
        server.hold(c.server == Server::stalled);
        const std::string base = c.server == Server::absent ? TileServer::closedBaseUrl() : server.baseUrl();

        const E::DocumentMap map = E::documentPictureIn(MapLayer::esriTopo, region(), track(), 600, Qt::red,
                                                        environment(base));
        server.hold(false);
        EXPECT_EQ(session->inFlight(QStringLiteral("127.0.0.1")), 0) << "no request left holding a place";
        if (c.server != Server::patchy) {
            EXPECT_FALSE(map.png.has_value()) << "not one tile came: the page draws the track alone and says so";
            continue;
        }
        ASSERT_TRUE(map.png.has_value());
        EXPECT_FALSE(QImage::fromData(*map.png).isNull());
        EXPECT_EQ(map.requestedTiles, server.requestCount());
        EXPECT_EQ(map.missingTiles, server.requestCount() / 3);
        EXPECT_GT(map.missingTiles, 0u);
    }
}

// While a picture's tiles trickle from one server and hold its four places,
// a map view's tiles of another host are served; once the picture's time is
// up, that server's tiles reach the views again.
TEST_F(DocumentPicture, ATricklingServerHoldsNoViewBackAndIsFreedWhenThePictureEnds)
{
    TileServer other;
    // Another host of the same machine: the session's places are counted by host.
    const std::string otherBase = "http://localhost:" + std::to_string(other.port());
    std::atomic<bool> fourAsked{false};
    server.setResponder([&fourAsked](const TileServer::Request& r, std::size_t index) -> std::optional<TileServer::Reply> {
        const auto tile = TileServer::tileOf(r.path, r.query);
        if (!tile)
            return std::nullopt;
        if (index == 3)
            fourAsked = true;
        return TileServer::Reply{200, TileServer::tilePng(std::get<0>(*tile), std::get<1>(*tile), std::get<2>(*tile)),
                                 "image/png", {}, 400ms};
    });
    std::optional<int> otherStatus;
    int heldMeanwhile = -1;
    // Asked from within the picture's wait, once its four requests are in flight.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!fourAsked || heldMeanwhile >= 0)
            return;
        heldMeanwhile = session->inFlight(QStringLiteral("127.0.0.1"));
        [](TileSession& s, QUrl url, std::optional<int>& status) -> QCoro::Task<> {
            const TileResponse response = co_await s.get(url);
            status = response.status;
        }(*session, tileOn(otherBase, 17000), otherStatus);
    });
    poll.start(10);

    const E::DocumentMap map = E::documentPictureIn(MapLayer::esriTopo, region(), track(), 600, Qt::red,
                                                    environment(server.baseUrl()));
    poll.stop();
    EXPECT_FALSE(map.png.has_value());
    EXPECT_EQ(heldMeanwhile, 4) << "the picture held the host's four places";
    ASSERT_TRUE(QTest::qWaitFor([&] { return otherStatus.has_value(); }, 10000));
    EXPECT_EQ(*otherStatus, 200);
    EXPECT_EQ(session->inFlight(QStringLiteral("127.0.0.1")), 0);

    server.setResponder({});
    const TileResponse again = test::waitForOrThrow(session->get(tileOn(server.baseUrl(), 17001)));
    EXPECT_EQ(again.status, 200) << "the host's places are back for the views";
}

} // namespace
} // namespace corvel
