/*
 * Checks how slope tiles become slope bands: a coordinate picks a tile and a pixel, and the
 * pixel's colour picks the nearest band. The fixture runs a real sampler against a local tile
 * server, so the request counts show which tiles were fetched and which came from the sampler's
 * memory. Each sampler keeps its own tiles, including refused ones. A point for which no tile can
 * be read reports the lowest band rather than an error.
 */
#include "CorvelMapKit/IGNSlopeSampler.h"
#include "CorvelQt/WaitFor.h"

#include <limits>
#include <set>

#include <QBuffer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "tests/MapKit/MapKitTestSupport.h"

namespace corvel {
namespace {

using test::TileServer;
using B = SlopeBand;

TEST(SlopeBand, LabelsAndLegendColours)
{
    // The lowest band has no legend colour, which matches transparent pixels being read as that
    // band.
    const std::vector<std::tuple<B, QString, std::optional<QColor>>> rows{
        {B::below30, QStringLiteral("< 30°"), std::nullopt},
        {B::d30_35, QStringLiteral("30–35°"), QColor(245, 231, 0)},
        {B::d35_40, QStringLiteral("35–40°"), QColor(247, 165, 30)},
        {B::d40_45, QStringLiteral("40–45°"), QColor(240, 35, 0)},
        {B::above45, QStringLiteral("> 45°"), QColor(200, 110, 200)}};
    ASSERT_EQ(allSlopeBands().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [band, text, colour] = rows[i];
        EXPECT_EQ(allSlopeBands()[i], band);
        EXPECT_EQ(label(band), text);
        EXPECT_EQ(color(band), colour);
    }
}

TEST(SlopeBand, PixelsGoToTheNearestReference)
{
    struct Case {
        // Held as int so that a failing case prints numbers; std::uint8_t would be streamed as
        // characters.
        int r, g, b, a;
        B band;
    };
    // Alpha is tested before colour: 63 is below 30° whatever the colour, 64 is matched. Opaque
    // black has no band of its own and goes to the closest: by squared differences it is 58825
    // from (240, 35, 0) but 89134 from (247, 165, 30).
    const std::vector<Case> cases{
        {245, 231, 0, 255, B::d30_35}, {247, 165, 30, 255, B::d35_40}, {240, 35, 0, 255, B::d40_45},
        {211, 158, 199, 255, B::above45}, {200, 110, 200, 255, B::above45}, // the legend colour too
        {0, 0, 0, 255, B::d40_45},       {245, 231, 0, 63, B::below30},      {245, 231, 0, 64, B::d30_35},
        {0, 0, 0, 0, B::below30},
        // Halfway between the first two references (distance 2 × 33² each way along g): the earlier wins.
        {246, 198, 15, 255, B::d30_35},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b),
                           static_cast<std::uint8_t>(c.a)),
                  c.band)
            << c.r << "," << c.g << "," << c.b << "," << c.a;
}

class SlopeSampler : public ::testing::Test {
protected:
    test::TempDir dir;
    TileServer server;
    std::shared_ptr<TileSession> session = std::make_shared<TileSession>(test::testSessionConfiguration(dir));
    // Built from the server's address and the session, so it has to stay declared after both.
    IGNSlopeSampler sampler{TileServers::allAt(server.baseUrl()), session};

    std::vector<B> sample(std::vector<Coordinate> cs, int zoom = 16) { return corvel::waitOrThrow(sampler.sample(std::move(cs), zoom)); }
    void answerAlways(TileServer::Reply reply)
    {
        server.setResponder([reply](const TileServer::Request&, std::size_t) { return reply; });
    }
};

TEST_F(SlopeSampler, PointsOnOneTileShareOneDownloadForTheSamplersLife)
{
    // The left half of the tile is 30–35°, the right half transparent.
    QImage tile(256, 256, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the right half must be cleared explicitly.
    tile.fill(Qt::transparent);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x)
            tile.setPixel(x, y, qRgba(245, 231, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    answerAlways({200, png.toStdString(), "image/png", {}});

    // Chamonix at zoom 16 is tile 34 017 / 23 335; these two points lie in its west and east halves.
    const Coordinate west{45.9230, 6.8623}, east{45.9230, 6.8651};
    EXPECT_EQ(sample({west, east}), (std::vector<B>{B::d30_35, B::below30}));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto r = server.requests().front();
    EXPECT_EQ(r.path, "/wmts");
    EXPECT_EQ(r.query, "SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=GEOGRAPHICALGRIDSYSTEMS.SLOPES.MOUNTAIN"
                       "&STYLE=normal&FORMAT=image/png&TILEMATRIXSET=PM&TILEMATRIX=16&TILEROW=23335&TILECOL=34017");
    EXPECT_EQ(sample({east}), std::vector<B>{B::below30});
    EXPECT_EQ(sample({west}), std::vector<B>{B::d30_35});
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(sample({}).empty());
}

TEST_F(SlopeSampler, RefusedTilesAreRememberedAndPassingFailuresAreNot)
{
    const Coordinate point{45.9230, 6.8650};
    answerAlways({404, "", "text/plain", {}});
    EXPECT_EQ(sample({point, point}), (std::vector<B>{B::below30, B::below30}));
    EXPECT_EQ(sample({point}), std::vector<B>{B::below30});
    EXPECT_EQ(server.requestCount(), 1u);

    // A server error at zoom 15 is asked again on the next call, and then the tile is read.
    server.resetCounts();
    answerAlways({503, "", "text/plain", {}});
    // Zoom 15 needs a different tile, so the refusal remembered at zoom 16 plays no part. The
    // total of two requests below also shows that the sampler does not retry within a call.
    EXPECT_EQ(sample({point}, 15), std::vector<B>{B::below30});
    answerAlways({200, TileServer::solidPng(240, 35, 0, 255), "image/png", {}});
    EXPECT_EQ(sample({point}, 15), std::vector<B>{B::d40_45});
    EXPECT_EQ(server.requestCount(), 2u);

    // So is a tile that could not be reached at all.
    int closedPort = 0;
    {
        // The inner scope destroys this server, which leaves a port number with nobody listening.
        TileServer gone;
        closedPort = gone.port();
    }
    IGNSlopeSampler unreachable(TileServers::allAt("http://127.0.0.1:" + std::to_string(closedPort)), session);
    EXPECT_EQ(corvel::waitOrThrow(unreachable.sample({point}, 14)), std::vector<B>{B::below30});
    EXPECT_EQ(unreachable.cachedTileCount(), 0u);
    // The two entries are the refused zoom 16 tile and the decoded zoom 15 one: a refusal takes a
    // place in the cache, a failed connection does not.
    EXPECT_EQ(sampler.cachedTileCount(), 2u);
}

TEST_F(SlopeSampler, EdgesOfTheWorld)
{
    answerAlways({200, TileServer::solidPng(245, 231, 0, 255), "image/png", {}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Longitude 180 is one column past the last; the pole and NaN are clamped into row 0.
    const auto bands = sample({{10, 180}, {90, 0}, {nan, 0}, {0, nan}}, 3);
    EXPECT_EQ(bands, (std::vector<B>{B::d30_35, B::d30_35, B::d30_35, B::below30}));
    std::set<std::string> asked;
    for (const auto& r : server.requests()) {
        const QUrlQuery q(QString::fromStdString(r.query));
        asked.insert(q.queryItemValue("TILEMATRIX").toStdString() + "/" + q.queryItemValue("TILECOL").toStdString() + "/"
                     + q.queryItemValue("TILEROW").toStdString());
    }
    EXPECT_EQ(asked, (std::set<std::string>{"3/8/3", "3/4/0"}));
}

TEST(SlopeSamplerDecoding, AnyTileIsScaledToTheFullBuffer)
{
    QImage small(64, 64, QImage::Format_ARGB32);
    small.fill(qRgba(247, 165, 30, 255));
    const auto bytes = IGNSlopeSampler::decodeTile(small);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_EQ(bytes->size(), IGNSlopeSampler::tileBytes);
    const std::size_t last = IGNSlopeSampler::tileBytes - 4;
    // The last pixel proves the channel order, red, green, blue, alpha, and that the scaled
    // picture reaches the end of the buffer.
    EXPECT_EQ((std::vector<int>{(*bytes)[last], (*bytes)[last + 1], (*bytes)[last + 2], (*bytes)[last + 3]}),
              (std::vector<int>{247, 165, 30, 255}));
}

} // namespace
} // namespace corvel
