/*
 * Pins the catalogue of map layers: stored keys, names, zoom ranges, address templates, credits
 * and regions. One table of expected rows is walked in step with the layer enumeration, and
 * further tests cover what the table cannot hold: the fallback for stored keys, the IGN request
 * parameters, the grouping by region, the filling of templates and the replacement of servers.
 * Templates come from two functions: urlTemplate gives at most one address per layer, while
 * tileTemplates gives a list and takes the servers to use. Nothing here contacts a server.
 */
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TileServers.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvel {
namespace {

// One expected layer. `raw` is the key that must convert back to the layer, while `name` is only
// for display, so the two can differ widely: mapkit_standard is the key of CARTO Voyager.
struct Row {
    MapLayer layer;
    std::string raw, name, region;
    int minZoom, maxZoom;
    std::optional<std::string> urlTemplate, attribution;
};

// Marks a layer without a single address template: the five French IGN layers, and the two layers
// whose addresses come only from tileTemplates.
const std::optional<std::string> none;

// The whole catalogue with the default servers.
const std::vector<Row> catalogue{
    {MapLayer::ignScan25, "ign_scan25", "IGN — SCAN 25 (Top 25)", "France", 5, 16, none, "© IGN-F / Géoportail"},
    {MapLayer::ignPlanV2, "ign_planv2", "IGN — Plan v2", "France", 5, 18, none, "© IGN-F / Géoportail"},
    {MapLayer::ignTopoModern, "ign_topo_modern", "IGN — Carte topo", "France", 5, 18, none, "© IGN-F / Géoportail"},
    {MapLayer::ignSlopes, "ign_slopes", "IGN — Pentes ski", "France", 5, 17, none, "© IGN-F / Géoportail"},
    {MapLayer::ignOrthophotos, "ign_orthophotos", "IGN — Orthophotos", "France", 5, 19, none, "© IGN-F / Géoportail"},
    {MapLayer::cartoVoyager, "mapkit_standard", "CARTO — Voyager", "Apple", 6, 20, none,
     "© CARTO · © OpenStreetMap contributors"},
    {MapLayer::esriImageryWithLabels, "mapkit_satellite", "Esri — Satellite avec noms", "Apple", 6, 19, none,
     "© Esri, Maxar, Earthstar Geographics"},
    {MapLayer::osm, "osm", "OpenStreetMap", "Monde", 3, 19, "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
     "© OpenStreetMap contributors"},
    {MapLayer::openTopoMap, "opentopomap", "OpenTopoMap", "Monde", 2, 17, "https://tile.opentopomap.org/{z}/{x}/{y}.png",
     "© OpenTopoMap (CC-BY-SA) · © OpenStreetMap"},
    {MapLayer::cyclOSM, "cyclosm", "CyclOSM (vélo)", "Monde", 3, 18,
     "https://a.tile-cyclosm.openstreetmap.fr/cyclosm/{z}/{x}/{y}.png", "CyclOSM · © OpenStreetMap contributors"},
    {MapLayer::esriTopo, "esri_topo", "Esri — Carte topo (monde)", "Monde", 6, 19,
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/{z}/{y}/{x}",
     "© Esri — World Topo Map · contributeurs"},
    {MapLayer::esriImagery, "esri_imagery", "Esri — Satellite", "Monde", 6, 19,
     "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
     "© Esri, Maxar, Earthstar Geographics"},
    {MapLayer::ignEsTopo, "ign_es_mtn", "IGN España — Topo (MTN)", "Espagne", 4, 17,
     "https://www.ign.es/wmts/mapa-raster?service=WMTS&request=GetTile&version=1.0.0&layer=MTN&style=default"
     "&format=image/jpeg&tilematrixset=GoogleMapsCompatible&TileMatrix={z}&TileRow={y}&TileCol={x}",
     "© Instituto Geográfico Nacional de España"},
    {MapLayer::ignEsOrtho, "ign_es_pnoa", "IGN España — Orthophotos", "Espagne", 4, 19,
     "https://www.ign.es/wmts/pnoa-ma?service=WMTS&request=GetTile&version=1.0.0&layer=OI.OrthoimageCoverage"
     "&style=default&format=image/jpeg&tilematrixset=GoogleMapsCompatible&TileMatrix={z}&TileRow={y}&TileCol={x}",
     "© Instituto Geográfico Nacional de España"},
    {MapLayer::swissTopo, "swisstopo_color", "swisstopo — Carte nationale", "Suisse", 6, 18,
     "https://wmts.geo.admin.ch/1.0.0/ch.swisstopo.pixelkarte-farbe/default/current/3857/{z}/{x}/{y}.jpeg",
     "© swisstopo"},
    {MapLayer::swissImage, "swisstopo_image", "swisstopo — SwissImage", "Suisse", 6, 19,
     "https://wmts.geo.admin.ch/1.0.0/ch.swisstopo.swissimage/default/current/3857/{z}/{x}/{y}.jpeg", "© swisstopo"},
    {MapLayer::ngiTopo, "ngi_topo", "NGI — Topo (Cartoweb)", "Belgique", 4, 17,
     "https://cartoweb.wmts.ngi.be/1.0.0/topo/default/3857/{z}/{x}/{y}.png", "© NGI / IGN Belgique"},
};

// Copies the view into a string so that it can be compared with the optional strings of the
// tables. An absent value stays absent instead of becoming an empty string.
std::optional<std::string> text(std::optional<std::string_view> v)
{
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

TEST(MapLayer, CatalogueInOrderWithEveryColumn)
{
    const auto all = allCases<MapLayer>();
    // Stops the test on a mismatch, since the loop uses the same index for both lists. A new layer
    // needs its row at the same position as in the enumeration.
    ASSERT_EQ(all.size(), catalogue.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& r = catalogue[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(all[i], r.layer);
        EXPECT_EQ(rawValue(r.layer), r.raw);
        // Reading the key back must give the same layer, so a duplicate or renamed key shows up
        // here.
        EXPECT_EQ(fromRawValue<MapLayer>(r.raw), r.layer);
        EXPECT_EQ(displayName(r.layer), r.name);
        EXPECT_EQ(region(r.layer), r.region);
        EXPECT_EQ(minZoom(r.layer), r.minZoom);
        EXPECT_EQ(maxZoom(r.layer), r.maxZoom);
        EXPECT_EQ(urlTemplate(r.layer), r.urlTemplate);
        EXPECT_EQ(text(attribution(r.layer)), r.attribution);
        // From here on the expected answers depend on the position in the catalogue: 0 to 4 are
        // the French IGN layers, 3 is the slope overlay, 5 and 6 are the Apple region. Inserting
        // or moving a row means changing these numbers too.
        EXPECT_EQ(isIGN(r.layer), i <= 4);
        EXPECT_EQ(isAppleMap(r.layer), i == 5 || i == 6);
        EXPECT_EQ(isSlopeOverlay(r.layer), i == 3);
        EXPECT_EQ(ignApiKey(r.layer).has_value(), i == 0);
        EXPECT_EQ(ignLayerIdentifier(r.layer).has_value(), i <= 4);
    }
    EXPECT_EQ(ignApiKey(MapLayer::ignScan25), "tpo_vrel_qz");
}

TEST(MapLayer, StoredKeysAreMatchedExactly)
{
    // Different case, a trailing space, a shortened key and empty text all count as unknown.
    // baseLayer still has to return a layer, and falls back to SCAN 25.
    for (const char* text : {"IGN_SCAN25", "Osm", "", "ign_scan", "osm ", "mapkit"}) {
        EXPECT_FALSE(fromRawValue<MapLayer>(text).has_value()) << text;
        EXPECT_EQ(baseLayer(text), MapLayer::ignScan25) << text;
    }
    // This key is valid, but the slope layer is an overlay and cannot serve as the base map, so
    // the fallback applies here as well.
    EXPECT_EQ(baseLayer("ign_slopes"), MapLayer::ignScan25);
    EXPECT_EQ(baseLayer("cyclosm"), MapLayer::cyclOSM);
    EXPECT_EQ(baseLayer("mapkit_satellite"), MapLayer::esriImageryWithLabels);
}

TEST(MapLayer, IGNParameters)
{
    // The last row is a layer outside IGN: it has no identifier, yet format and matrix set still
    // return PNG and PM. Callers therefore cannot use those two to tell whether a layer is an IGN
    // one.
    const std::vector<std::tuple<MapLayer, std::string, std::string, std::string>> rows{
        {MapLayer::ignScan25, "GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN25TOUR", "image/jpeg", "PM_6_16"},
        {MapLayer::ignPlanV2, "GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2", "image/png", "PM"},
        {MapLayer::ignTopoModern, "GEOGRAPHICALGRIDSYSTEMS.MAPS.BDUNI.J1", "image/png", "PM"},
        {MapLayer::ignSlopes, "GEOGRAPHICALGRIDSYSTEMS.SLOPES.MOUNTAIN", "image/png", "PM"},
        {MapLayer::ignOrthophotos, "ORTHOIMAGERY.ORTHOPHOTOS", "image/jpeg", "PM"},
        {MapLayer::osm, "", "image/png", "PM"},
    };
    for (const auto& [layer, identifier, format, matrixSet] : rows) {
        // An absent identifier is turned into empty text to match the table, so this check does
        // not tell absent from empty.
        EXPECT_EQ(text(ignLayerIdentifier(layer)).value_or(""), identifier);
        EXPECT_EQ(ignFormat(layer), format);
        EXPECT_EQ(ignTileMatrixSet(layer), matrixSet);
    }
}

TEST(MapLayer, RegionsGroupInPickerOrder)
{
    // The picker's order is separate from the catalogue's: Apple comes last here, although its
    // layers follow directly after the French ones in the enumeration.
    std::vector<std::string> order(regionOrder().begin(), regionOrder().end());
    EXPECT_EQ(order, (std::vector<std::string>{"France", "Monde", "Espagne", "Suisse", "Belgique", "Apple"}));
    std::map<std::string, int> counts;
    for (MapLayer l : allCases<MapLayer>())
        ++counts[std::string(region(l))];
    // Comparing the whole map also catches a layer with a misspelt or new region, which would add
    // an entry. The counts add up to 17 layers.
    EXPECT_EQ(counts, (std::map<std::string, int>{
                          {"France", 5}, {"Monde", 5}, {"Espagne", 2}, {"Suisse", 2}, {"Belgique", 1}, {"Apple", 2}}));
    // Only the shown label changes; the region value itself remains Apple, and other regions such
    // as Suisse are shown under their own name.
    EXPECT_EQ(regionDisplayName("Apple"), "Autres");
    EXPECT_EQ(regionDisplayName("Suisse"), "Suisse");
    int bases = 0;
    for (MapLayer l : allCases<MapLayer>())
        bases += isSlopeOverlay(l) ? 0 : 1;
    // All 17 layers except the slope overlay can be a base map.
    EXPECT_EQ(bases, 16);
}

TEST(MapLayer, TemplatesPutRowAndColumnWhereTheServerWantsThem)
{
    // The arguments are zoom, column, row. Esri's template puts the row before the column, giving
    // 12/1400/2100, while the OpenStreetMap one gives 12/2100/1400 from the same call. The tokens
    // decide the places, not the order of the arguments.
    EXPECT_EQ(fillTemplate(*urlTemplate(MapLayer::esriImagery), 12, 2100, 1400),
              "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer/tile/12/1400/2100");
    EXPECT_EQ(fillTemplate(*urlTemplate(MapLayer::osm), 12, 2100, 1400), "https://tile.openstreetmap.org/12/2100/1400.png");
    const std::string spain = fillTemplate(*urlTemplate(MapLayer::ignEsTopo), 9, 250, 190);
    EXPECT_TRUE(spain.ends_with("&TileMatrix=9&TileRow=190&TileCol=250")) << spain;
    // Every occurrence is replaced, and a brace that is not a token stays.
    EXPECT_EQ(fillTemplate("/{z}/{z}{x}/{y}/{q}/{", 3, 4, 5), "/3/34/5/{q}/{");
}

TEST(MapLayer, ServersAreConfiguration)
{
    const TileServers local = TileServers::allAt("http://127.0.0.1:8080");
    for (MapLayer l : allCases<MapLayer>()) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The slash after the port makes sure that the path is joined to the host properly.
        for (const std::string& t : tileTemplates(l, local))
            EXPECT_EQ(t.rfind("http://127.0.0.1:8080/", 0), 0u) << t;
        // With the default servers, an empty list has to mean exactly an IGN layer. The two layers
        // that have no urlTemplate must therefore still get their addresses here.
        EXPECT_EQ(tileTemplates(l).empty(), isIGN(l)) << rawValue(l);
    }
    const auto satellite = tileTemplates(MapLayer::esriImageryWithLabels);
    // Checked first because the next lines index the list. This layer takes two tiles per
    // position, with the imagery before the boundaries and place names.
    ASSERT_EQ(satellite.size(), 2u);
    EXPECT_EQ(satellite[0], *urlTemplate(MapLayer::esriImagery));
    EXPECT_EQ(satellite[1], "https://server.arcgisonline.com/ArcGIS/rest/services/Reference/"
                            "World_Boundaries_and_Places/MapServer/tile/{z}/{y}/{x}");
    EXPECT_EQ(tileTemplates(MapLayer::cartoVoyager),
              std::vector<std::string>{"https://basemaps.cartocdn.com/rastertiles/voyager/{z}/{x}/{y}.png"});
    // The key travels with the server settings, so passing other settings replaces the built-in
    // key.
    TileServers keyed;
    keyed.ignScan25ApiKey = "other_key";
    EXPECT_EQ(ignApiKey(MapLayer::ignScan25, keyed), "other_key");
}


TEST(MapLayer, ATileConfigurationTextChangesAllOrSomeServersAndTheKeyIsNoAddress)
{
    // The starting settings carry a key of their own, which makes it visible whether a
    // configuration text keeps, replaces or loses it.
    TileServers base;
    base.ignScan25ApiKey = "own_key";
    TileServers all = TileServers::allAt("http://127.0.0.1:8080");
    all.ignScan25ApiKey = "own_key"; // one address for every server keeps the key
    // Starts from the base so that only the two named settings differ; the comparison below then
    // also proves that the others were left alone.
    TileServers some = base;
    some.openStreetMap = "https://osm.mirror.lan";
    some.ignScan25ApiKey = "new key, kept as given";
    // Without an expected value the text must be refused as a whole, not applied in part.
    struct Case {
        const char* text;
        std::optional<TileServers> expected;
    };
    // Blank text leaves the settings as they are, a bare address moves all servers, and an object
    // changes the ones it names. Addresses lose their final slash, as the expected values show,
    // but the key keeps its comma and spaces because it is not read as an address. Among the
    // refused texts are a key given as a number, port 65536, one above the highest possible, and a
    // file address.
    const Case cases[] = {
        {" ", base},
        {"http://127.0.0.1:8080/", all},
        {R"({"openStreetMap": "https://osm.mirror.lan/", "ignScan25ApiKey": "new key, kept as given"})", some},
        {R"({"tiles": "http://127.0.0.1"})", std::nullopt},
        {R"({"ignScan25ApiKey": 12})", std::nullopt},
        {R"({"carto": "http://carto.lan/rastertiles"})", std::nullopt},
        {"http://127.0.0.1:65536", std::nullopt},
        {"file:///tiles", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares the complete settings, so a change to a server that the text does not name
        // would fail too.
        EXPECT_EQ(tileServersFrom(c.text, base), c.expected);
    }
}
} // namespace
} // namespace corvel
