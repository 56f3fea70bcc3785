/*
 * Checks the tile addresses built for the French IGN layers: host, path, order of the query
 * parameters, highest zoom, and the API key that only the SCAN 25 layer carries. An overlay is
 * made for one layer, optionally with a set of servers, and tileURL turns column, row and zoom
 * into an address without any request being sent. Making one for another layer ends the process.
 */
#include "CorvelMapKit/IGNTileOverlay.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvel {
namespace {

// Keeps the parameters in the order of the address, so comparing lists also checks that the key
// comes first.
QList<QPair<QString, QString>> items(const QUrl& url) { return QUrlQuery(url).queryItems(QUrl::FullyDecoded); }

TEST(IGNTileOverlay, Scan25GoesToTheKeyedEndpointWithTheKeyFirst)
{
    const IGNTileOverlay overlay(MapLayer::ignScan25);
    // The arguments are column, row, zoom, while the address names the row first; unequal values
    // reveal a swap.
    const QUrl url = overlay.tileURL(33000, 23000, 16);
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "data.geopf.fr");
    EXPECT_EQ(url.path(), "/private/wmts");
    const QList<QPair<QString, QString>> expected{
        {"apikey", "tpo_vrel_qz"}, {"SERVICE", "WMTS"}, {"REQUEST", "GetTile"}, {"VERSION", "1.0.0"},
        {"LAYER", "GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN25TOUR"}, {"STYLE", "normal"}, {"FORMAT", "image/jpeg"},
        {"TILEMATRIXSET", "PM_6_16"}, {"TILEMATRIX", "16"}, {"TILEROW", "23000"}, {"TILECOL", "33000"}};
    EXPECT_EQ(items(url), expected);
    EXPECT_EQ(overlay.maximumZ(), 16);
}

TEST(IGNTileOverlay, PublicLayersHaveNoKeyAndKeepTheFormatSlash)
{
    const IGNTileOverlay slopes(MapLayer::ignSlopes);
    const QUrl url = slopes.tileURL(1, 2, 3);
    EXPECT_EQ(url.path(), "/wmts");
    EXPECT_FALSE(slopes.apiKey().has_value());
    EXPECT_EQ(slopes.maximumZ(), 17);
    EXPECT_EQ(IGNTileOverlay::minimumZ, 0);
    // The encoded text is searched because it must hold image/png with a plain slash, which the
    // decoded parameters could not show.
    const QString text = url.toString(QUrl::FullyEncoded);
    EXPECT_FALSE(text.contains("apikey"));
    EXPECT_TRUE(text.contains("FORMAT=image/png&TILEMATRIXSET=PM&TILEMATRIX=3&TILEROW=2&TILECOL=1")) << text.toStdString();
    // Below the first level of a matrix set the request goes out as it is.
    EXPECT_TRUE(slopes.tileURL(0, 0, 2).toString().contains("TILEMATRIX=2&"));
    const std::vector<std::pair<MapLayer, int>> zooms{
        {MapLayer::ignPlanV2, 18}, {MapLayer::ignTopoModern, 18}, {MapLayer::ignOrthophotos, 19}};
    for (const auto& [layer, z] : zooms)
        EXPECT_EQ(IGNTileOverlay(layer).maximumZ(), z);
}

TEST(IGNTileOverlay, ConfiguredHostAndKey)
{
    // Moves every server to one address. The path /private/wmts is still added, so the configured
    // address is only the part before it.
    TileServers servers = TileServers::allAt("http://127.0.0.1:9");
    servers.ignScan25ApiKey = "a_b";
    const QUrl url = IGNTileOverlay(MapLayer::ignScan25, servers).tileURL(5, 6, 7);
    EXPECT_EQ(url.toString(), "http://127.0.0.1:9/private/wmts?apikey=a_b&SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0"
                              "&LAYER=GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN25TOUR&STYLE=normal&FORMAT=image/jpeg"
                              "&TILEMATRIXSET=PM_6_16&TILEMATRIX=7&TILEROW=6&TILECOL=5");
}

TEST(IGNTileOverlayDeathTest, OnlyIGNLayers)
{
    // This style runs the test program afresh for the dying statement instead of only forking,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(IGNTileOverlay{MapLayer::osm}, "IGNTileOverlay can only be created for IGN layers; got osm");
}

} // namespace
} // namespace corvel
