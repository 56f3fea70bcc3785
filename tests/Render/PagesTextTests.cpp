// Page options, errors and the building blocks of every page.

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "CorvelCore/Platform/Date.h"
#include "CorvelRender/Pages/PageText.h"
#include "CorvelRender/Pages/WebExportOptions.h"
#include "tests/support/TimeZoneScope.h"

using namespace corvel;
using namespace corvel::Pages;

// Pins, mostly by exact string, the helpers that turn options, user text, measurements, colours
// and addresses into the HTML, CSS, script and policy text of an exported page. Each test builds
// its own inputs and shares no state with the others, so they can run in any order. Many walk a
// table of cases and stream the input into the assertion, so a failure names its row. Because
// whole fragments are compared, a change to wording, attribute order or spacing in a helper has to
// be matched here.
TEST(WebExportOptions, DefaultOptionsRoundTripThroughCompactJson)
{
    WebExportOptions defaults;
    std::string json = defaults.toJson();
    // No option value contains a space, so finding one would mean the writer had started to indent
    // or pad.
    EXPECT_EQ(json.find(' '), std::string::npos);
    // fromJson gives an optional, and an empty one never equals a value, so a failed read fails
    // here as surely as a wrong one.
    EXPECT_EQ(WebExportOptions::fromJson(json), defaults);
    WebExportOptions other{WebExportOptions::MapRendering::staticImage, WebExportOptions::ProfileRendering::staticImage,
                           WebExportOptions::Output::publishBunny, false, false};
    EXPECT_EQ(WebExportOptions::fromJson(other.toJson()), other);
}

TEST(WebExportOptions, ReadingNeedsEveryMemberOfItsTypeAndIgnoresOthers)
{
    struct Case {
        const char* json;
        bool reads;
    };
    // In turn: includeNotes absent, an enum name in the wrong case, a number where a boolean is
    // due, an unknown extra member, the other set of values, text that does not parse, and an
    // array instead of an object. Reading is all or nothing: one bad member yields no options
    // rather than defaults for the rest.
    const Case cases[] = {
        {R"({"map":"interactive","profile":"interactive","output":"folder","includePhotos":true})", false},
        {R"({"map":"Interactive","profile":"interactive","output":"folder","includePhotos":true,"includeNotes":true})", false},
        {R"({"map":"interactive","profile":"interactive","output":"folder","includePhotos":1,"includeNotes":true})", false},
        {R"({"map":"interactive","profile":"interactive","output":"folder","includePhotos":true,"includeNotes":true,"theme":3})", true},
        {R"({"map":"staticImage","profile":"staticImage","output":"publishBunny","includePhotos":false,"includeNotes":false})", true},
        {"not json", false},
        {"[]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebExportOptions::fromJson(c.json).has_value(), c.reads) << c.json;
}

TEST(WebExportOptions, LabelsAndErrorsAreTheFrenchTexts)
{
    EXPECT_EQ(label(WebExportOptions::MapRendering::staticImage), "Image statique");
    EXPECT_EQ(label(WebExportOptions::ProfileRendering::staticImage), "Image statique");
    EXPECT_EQ(label(WebExportOptions::MapRendering::interactive), "Carte interactive");
    EXPECT_EQ(label(WebExportOptions::ProfileRendering::interactive), "Graphique interactif");
    // The second argument is the name shown for publishing. A folder export ignores it, and
    // publishBunny returns it as it is.
    EXPECT_EQ(label(WebExportOptions::Output::folder, "Corvel Web"), "Dossier");
    EXPECT_EQ(label(WebExportOptions::Output::publishBunny, "Corvel Web"), "Corvel Web");
    EXPECT_EQ(HTMLReportError(HTMLReportErrorKind::noTrackData).errorDescription(),
              "Cette activité ne contient pas de trace.");
    // what() is a C string, and EXPECT_EQ on two char pointers would compare addresses, so it is
    // wrapped in a std::string first.
    EXPECT_EQ(std::string(HTMLReportError(HTMLReportErrorKind::renderFailed).what()),
              "Échec de la génération de la page web.");
}

TEST(PageText, EscapingForHtmlAndScripts)
{
    // The ampersands brought in by the other replacements must not be escaped again: "<" gives
    // "&lt;", not "&amp;lt;".
    EXPECT_EQ(escapeHTML("&<>\""), "&amp;&lt;&gt;&quot;");
    // Input that looks escaped is still taken as plain text, so escaping twice shows the entity to
    // the reader. Apply it once, where the text enters the markup.
    EXPECT_EQ(escapeHTML("&lt;"), "&amp;lt;");
    // The apostrophe stays as it is, so an attribute filled with this result needs double quotes
    // around it.
    EXPECT_EQ(escapeHTML("l'été"), "l'été");
    // The surrounding quotes belong to the result; a caller that added its own would break the
    // script.
    EXPECT_EQ(jsString(""), "\"\"");
    // The expected text is a raw string: the line break has become a backslash and an n, two
    // characters, since a quoted script string cannot span lines.
    EXPECT_EQ(jsString("a\\b\"c\nd"), R"("a\\b\"c\nd")");
    // A name that would end the script, a CR and the two line separators.
    EXPECT_EQ(jsString("</script>\r\xE2\x80\xA8\xE2\x80\xA9"), R"("\u003C/script>\r\u2028\u2029")");
}

// What a user's text leaves open is closed at its end, in order; closers
// without an opener change nothing; a text for a title is shortened whole
// characters at a time.
TEST(PageText, UserTextsCloseTheDirectionsTheyLeaveOpen)
{
    // Overrides and embeddings (rlo, lre) are closed by pdf, isolates (rli) by pdi; neither closer
    // can replace the other.
    const std::string rlo = "\u202E", lre = "\u202A", pdf = "\u202C", rli = "\u2067", pdi = "\u2069";
    // Closers are added innermost first, so lre then rli ends with pdi then pdf. A pdi also ends
    // an override opened inside its isolate, which is why the fifth row gains nothing, while a pdf
    // leaves an isolate open and the last row still needs its pdi.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {rlo + "gpj.exe41", rlo + "gpj.exe41" + pdf},
        {rlo + "a" + pdf + "b", rlo + "a" + pdf + "b"},
        {lre + rli + "x", lre + rli + "x" + pdi + pdf},
        {rli + rlo + "x" + pdi + "y", rli + rlo + "x" + pdi + "y"},
        {pdf + pdi + "z", pdf + pdi + "z"},
        {rli + "x" + pdf, rli + "x" + pdf + pdi},
    };
    for (const auto& [text, closed] : cases)
        EXPECT_EQ(closedDirections(text), closed) << text;
    // The missing closer goes inside the bdi element, and the user's tags are escaped while the
    // element's own are not.
    EXPECT_EQ(userText(rlo + "<b>"), "<bdi>" + rlo + "&lt;b&gt;" + pdf + "</bdi>");
    // Plain text has no bdi, so U+2068 and pdi isolate it instead. The user's override is closed
    // before the outer pdi.
    EXPECT_EQ(isolatedPlainText(rlo + "x"), "\u2068" + rlo + "x" + pdf + pdi);
    // A document's title carries no mark at all: a bookmark keeps them as invisible characters.
    EXPECT_EQ(documentTitleText(rlo + "x" + pdf + "\u200Fy\u061C" + rli + "z" + pdi + "\u200E"), "xyz");
    // Only the direction marks are removed; accents and the dash, also outside ASCII, stay.
    EXPECT_EQ(documentTitleText("Crête — été"), "Crête — été");
    // A published footer names the file, never the folders of the user's disk.
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"Randonnée/2025/07/korita.gpx", "korita.gpx"}, {"korita.gpx", "korita.gpx"},
             {"/home/anne/Corvel/Drive/a.fit", "a.fit"}, {"C:\\Users\\anne\\b.tcx", "b.tcx"}, {"", ""}})
        EXPECT_EQ(fileNameOnly(path), name) << path;

    // The limit counts characters, not bytes: this word has 5 characters in 6 bytes of UTF-8 and
    // is kept whole at exactly the limit.
    EXPECT_EQ(shortenedText("Crête", 5), "Crête");
    // The ellipsis comes on top of the limit: 4 characters are kept and the result has 5.
    EXPECT_EQ(shortenedText("Crêtes", 4), "Crêt…");
    // Each é takes two bytes, so a cut after 2 bytes would leave only one of them.
    EXPECT_EQ(shortenedText("ééé", 2), "éé…");
}

TEST(PageText, DistancesDurationsSpeedsAndShares)
{
    // Below 1000 the metres are cut, not rounded, so 999.9 does not show as "1000 m". From 1000 on
    // the unit is kilometres with two decimals.
    const std::pair<double, const char*> distances[] = {{999.9, "999 m"}, {1000, "1.00 km"}, {12340, "12.34 km"}, {0, "0 m"}};
    for (auto [m, text] : distances)
        EXPECT_EQ(formatDistance(m), text) << m;
    // Fractions of a second are dropped. From 3600 s on, hours and two-digit minutes replace
    // minutes and seconds, and hours do not roll over into days: 90061 s is 25 h, 1 min and 1 s,
    // shown as "25h 01m".
    const std::pair<double, const char*> durations[] = {
        {59.9, "0m 59s"}, {3599, "59m 59s"}, {3600, "1h 00m"}, {90061, "25h 01m"}};
    for (auto [s, text] : durations)
        EXPECT_EQ(formatDuration(s), text) << s;
    // Speeds come in metres per second: 10 × 3.6 = 36.0 km/h.
    EXPECT_EQ(formatSpeed(false, 10), "36.0 km/h");
    // True selects knots: 10 × 3600 / 1852 = 19.44, shown with one decimal.
    EXPECT_EQ(formatSpeed(true, 10), "19.4 nœuds");
    EXPECT_EQ(percentSuffix(1, 3), " (33 %)");
    // 12.5 goes up to 13; rounding halves to even would give 12.
    EXPECT_EQ(percentSuffix(1, 8), " (13 %)");
    // A total of zero gives an empty suffix instead of a division. The leading space is part of
    // the other results, so callers can append the suffix directly in either case.
    EXPECT_EQ(percentSuffix(5, 0), "");
}

TEST(PageText, FrenchDatesFollowTheLocalePatterns)
{
    // The zone has to be set before the date is formatted: the expected 14:05 holds only at Paris
    // summer time, two hours ahead of UTC.
    test::TimeZoneScope zone("Europe/Paris");
    Date d = dateFromSeconds(1752321900);  // 2025-07-12 12:05 UTC, 14:05 in Paris
    EXPECT_EQ(frenchDate(d, DateStyle::medium, DateStyle::none), "12 juil. 2025");
    EXPECT_EQ(frenchDate(d, DateStyle::longStyle, DateStyle::shortStyle), "12 juillet 2025 à 14:05");
}

TEST(PageText, CardsLegendCreditAndGallery)
{
    // The arguments are icon, label, value, but the markup puts the value before the label. The
    // value is escaped.
    EXPECT_EQ(statCardHTML("📏", "Distance", "<5 km"),
              R"(<div class="card"><span class="ic">📏</span><div class="mc"><span class="v">&lt;5 km</span><span class="l">Distance</span></div></div>)");
    EXPECT_EQ(legendItemHTML({"A&B", "#FF0000"}), R"(<span class="li"><i style="background:#FF0000"></i>A&amp;B</span>)");
    EXPECT_EQ(creditHTML("© IGN"), R"(<p class="credit">© IGN</p>)");

    PhotoItem photo;
    // The index counts from 0 and the names from 1, so index 0 gives photo-1 in both the file name
    // and the alternative text.
    EXPECT_EQ(galleryItemHTML(0, photo),
              R"(<button type="button" class="media" data-type="image" data-src="images/photo-1.jpg" title="Agrandir"><img class="photo" src="images/photo-1.jpg" alt="Photo 1" loading="lazy"></button>)");
    PhotoItem video;
    video.isVideo = true;
    // The number is the item's place in the whole gallery, not among videos: index 1 gives video-2
    // though it is the first video here. Without a preview the image source stays empty.
    EXPECT_EQ(galleryItemHTML(1, video),
              R"(<button type="button" class="media video" data-type="video" data-src="images/video-2.mp4" title="Lire la vidéo"><img class="photo" src="" alt="Vidéo 2" loading="lazy"><span class="playbadge" aria-hidden="true">▶</span></button>)");
    PhotoItem located;
    located.lat = 45.5;
    located.lon = 6.25;
    // Coordinates are written with six decimals, and the locatable class comes with them.
    EXPECT_NE(galleryItemHTML(2, located).find(R"(class="media locatable" data-type="image" data-src="images/photo-3.jpg" data-lat="45.500000" data-lon="6.250000")"),
              std::string::npos);
    // A latitude alone is no position, so the item must not be offered as locatable.
    PhotoItem half;
    half.lat = 45.5;
    EXPECT_EQ(galleryItemHTML(0, half).find("locatable"), std::string::npos);
}

TEST(PageText, SourceTextLeavesOutWhatTheNameAlreadySays)
{
    ActivitySummary a;
    a.sourceApp = "  Garmin Edge 530 \n";
    // The expected name is asked of ActivitySource, so this test does not depend on how that class
    // words it.
    std::string name = ActivitySource::fromSourceApp(a.sourceApp).displayName();
    // The raw text is trimmed at both ends, line break included, and added only because it differs
    // from the display name.
    EXPECT_EQ(sourceText(a), "Source : " + name + " · Garmin Edge 530");
    a.sourceApp = name;
    EXPECT_EQ(sourceText(a), "Source : " + name);
    // Blank text counts as no source at all and gives the same name as nullopt.
    a.sourceApp = "   ";
    EXPECT_EQ(sourceText(a), "Source : " + ActivitySource::fromSourceApp(std::nullopt).displayName());
}

TEST(PageText, MetaLinesAndPreviewImage)
{
    // An empty description leaves its tags out instead of writing empty ones, and no image or
    // address means no lines for them.
    std::string three = metaTagsHTML("Titre", "", std::nullopt, std::nullopt);
    EXPECT_EQ(three, "<meta property=\"og:type\" content=\"website\">\n<meta property=\"og:site_name\" content=\"Corvel\">\n"
                     "<meta property=\"og:title\" content=\"Titre\">");
    // The page address ends with a slash, so the relative image path can be joined to it to give
    // the absolute address expected below.
    std::string published = metaTagsHTML("T", "D", std::string("images/carte.png"), std::string("https://site.example/traces/x/"));
    EXPECT_NE(published.find(R"(<meta property="og:url" content="https://site.example/traces/x/">)"), std::string::npos);
    EXPECT_NE(published.find(R"(<meta property="og:image" content="https://site.example/traces/x/images/carte.png">)"),
              std::string::npos);
    EXPECT_NE(published.find(R"(<meta name="twitter:card" content="summary_large_image">)"), std::string::npos);
    // A page exported to a folder has no address: the image path stays relative and og:url is left
    // out.
    std::string folder = metaTagsHTML("T", "D", std::string("images/carte.png"), std::nullopt);
    EXPECT_NE(folder.find(R"(<meta property="og:image" content="images/carte.png">)"), std::string::npos);
    EXPECT_EQ(folder.find("og:url"), std::string::npos);
}

TEST(PageText, TileSourcesOfTheInteractiveMap)
{
    PageConfiguration keyed;
    keyed.ignBrowserKey = "abc_defghij";
    LeafletTileLayer scan = leafletTileLayer(MapLayer::ignScan25, keyed);
    // The placeholders {z}, {y} and {x} must survive as they are, since Leaflet fills them in for
    // each tile.
    EXPECT_EQ(scan.urlTemplate,
              "https://data.geopf.fr/private/wmts?apikey=abc_defghij&SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0"
              "&LAYER=GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN25TOUR&STYLE=normal&FORMAT=image/jpeg&TILEMATRIXSET=PM_6_16"
              "&TILEMATRIX={z}&TILEROW={y}&TILECOL={x}");
    EXPECT_EQ(scan.maxZoom, 16);
    // Without a key issued for browsers (or with the documented example), the public Plan IGN.
    for (auto key : {std::optional<std::string>(), std::optional<std::string>("tpo_vrel_qz")}) {
        PageConfiguration c;
        c.ignBrowserKey = key;
        LeafletTileLayer fallback = leafletTileLayer(MapLayer::ignScan25, c);
        EXPECT_EQ(fallback.urlTemplate.find("apikey"), std::string::npos);
        EXPECT_NE(fallback.urlTemplate.find("LAYER=GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2"), std::string::npos);
    }
    LeafletTileLayer plan = leafletTileLayer(MapLayer::ignPlanV2);
    // rfind limited to position 0 tests for a prefix: the address must start with the public path,
    // not the private one.
    EXPECT_EQ(plan.urlTemplate.rfind("https://data.geopf.fr/wmts?SERVICE=WMTS", 0), 0u);
    // The closing "&" matters: without it the search would also accept the PM_6_16 set of the
    // keyed layer.
    EXPECT_NE(plan.urlTemplate.find("&TILEMATRIXSET=PM&"), std::string::npos);
    LeafletTileLayer standard = leafletTileLayer(MapLayer::cartoVoyager);
    // This layer is served to the interactive map from the OpenStreetMap template, not from one of
    // its own.
    EXPECT_EQ(standard.urlTemplate, urlTemplate(MapLayer::osm).value());
    EXPECT_EQ(standard.maxZoom, 19);
    // The labelled imagery uses the template of the plain imagery.
    EXPECT_EQ(leafletTileLayer(MapLayer::esriImageryWithLabels).urlTemplate, urlTemplate(MapLayer::esriImagery).value());
    EXPECT_EQ(leafletTileLayer(MapLayer::openTopoMap).maxZoom, 17);
}

TEST(PageText, HexColourAndInitialTrackMode)
{
    // Components are scaled by 255 and rounded: 0.92 gives 234.6, hence 235 or EB, and 0.03 gives
    // 7.65, hence 08. Cutting would give EA and 07.
    EXPECT_EQ(hexColor(ColorComponents{0.92, 0.70, 0.03}), "#EBB308");
    EXPECT_EQ(hexColor(QColor(52, 199, 89)), "#34C759");
    ActivitySummary sail;
    sail.activityType = ActivityType::sailing;
    // The second argument holds the speed colours and the third the slope colours. Sailing does
    // not use slope, so with slope colours alone it falls back to uniform.
    EXPECT_EQ(defaultTrackColorMode(sail, {}, {"#000000"}), "uniform");
    EXPECT_EQ(defaultTrackColorMode(sail, {"#000000"}, {"#000000"}), "speed");
    ActivitySummary hike;
    hike.activityType = ActivityType::hiking;
    // Hiking prefers slope, then speed, then uniform, taking the first whose colours are present.
    EXPECT_EQ(defaultTrackColorMode(hike, {"#000000"}, {"#000000"}), "slope");
    EXPECT_EQ(defaultTrackColorMode(hike, {"#000000"}, {}), "speed");
    EXPECT_EQ(defaultTrackColorMode(hike, {}, {}), "uniform");
}

// The accent and stage colours as text and under text: a hue kept, read at
// WCAG AA's 4.5 against each ground it meets.
TEST(PageText, ColoursThatReadAtAaContrast)
{
    // The largest possible ratio: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(contrastRatio("#FFFFFF", "#000000"), 21, 1e-9);
    EXPECT_NEAR(contrastRatio("#767676", "#FFFFFF"), 4.54, 0.01);
    // The lighter colour is always the numerator, so the order of the arguments does not matter.
    EXPECT_NEAR(contrastRatio("#FFFFFF", "#767676"), contrastRatio("#767676", "#FFFFFF"), 1e-12);
    // The colour to adjust, the end it is moved towards, and the grounds it must be readable on,
    // all with the one result.
    struct Case {
        const char* color;
        const char* towards;
        std::vector<std::string> against;
    };
    const Case cases[] = {
        {"#6D4C41", "#FFFFFF", {"#1C1C1E", "#2C2C2E"}},  // a brown accent on the dark page
        {"#FFE119", "#000000", {"#F5F5F7", "#FFFFFF"}},  // a yellow one on the light page
        {"#1E88E5", "#000000", {"#FFFFFF"}},             // a blue ground under white text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        const std::string ink = readableColor(c.color, c.towards, c.against);
        for (const std::string& ground : c.against)
            EXPECT_GE(contrastRatio(ink, ground), 4.5) << ink;
        EXPECT_NE(ink, c.towards);  // not black or white: the hue is still there
    }
    // A colour that already reads is kept as it is.
    EXPECT_EQ(readableColor("#1D1D1F", "#000000", {"#FFFFFF"}), "#1D1D1F");
    // Stage badges: white on a dark colour, black on a light or bright one.
    EXPECT_EQ(textColorOn("#4363D8"), "#FFFFFF");
    EXPECT_EQ(textColorOn("#FFE119"), "#000000");
    // Bright green has a relative luminance near 0.34: white on it reaches a ratio of about 2.7,
    // black about 7.8.
    EXPECT_EQ(textColorOn("#3CB44B"), "#000000");
}

// The policy's sources: the origin of each configured address, a tile
// template's subdomains as a wildcard, and nothing for an address that would
// add words of its own to the policy.
TEST(PageText, PolicyOriginsOfConfiguredAddresses)
{
    // Path and query are dropped, so an API key does not reach the policy, while a port is kept.
    // An address without a scheme has no origin. A semicolon would end the directive and a quote
    // could start a keyword, so those addresses yield nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"https://cdn.jsdelivr.net", "https://cdn.jsdelivr.net"},
        {"https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png", "https://*.tile.openstreetmap.org"},
        {"http://127.0.0.1:8080/wmts?SERVICE=WMTS&TILEMATRIX={z}", "http://127.0.0.1:8080"},
        {"https://data.geopf.fr/private/wmts?apikey=abc", "https://data.geopf.fr"},
        {"cdn.jsdelivr.net", ""},
        {"https://evil.example; script-src *", ""},
        {"https://evil.example'unsafe-inline'", ""},
    };
    for (const auto& [address, origin] : cases)
        EXPECT_EQ(originOf(address), origin) << address;

    // Each inline script named by its hash, of the CDN only Leaflet's own files (its script by its address
    // and its hash), and the tile host, right after the charset.
    PageConfiguration config;
    config.leafletBase = "https://cdn.example";
    // One script sits in the head and one in the body, to show that both are found and that their
    // hashes follow page order.
    const std::string html = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>t</title>"
                             "<script>var a = 1;</script></head><body><script>var b = 2;</script></body></html>";
    const std::string page =
        withContentSecurityPolicy(html, config, LeafletTileLayer{"https://{s}.tiles.example/{z}/{x}/{y}.png", 19, ""});
    // A browser hashes the exact text between the script tags, so the digest is taken over that
    // text alone, and one added space would block the script. The images entry ends with a slash,
    // which in a policy allows what lies below that path.
    const std::string expected =
        "<meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "script-src 'sha256-" + QCryptographicHash::hash("var a = 1;", QCryptographicHash::Sha256).toBase64().toStdString()
        + "' 'sha256-" + QCryptographicHash::hash("var b = 2;", QCryptographicHash::Sha256).toBase64().toStdString()
        + "' https://cdn.example/npm/leaflet@1.9.4/dist/leaflet.js 'sha256-20nQCchB9co0qIjJZRGuk2/Z9VM+kNiyxNV1lvTlZBo=';"
          " style-src 'unsafe-inline' https://cdn.example/npm/leaflet@1.9.4/dist/leaflet.css; img-src 'self' data: blob: "
          "https://cdn.example/npm/leaflet@1.9.4/dist/images/ https://*.tiles.example; media-src 'self'; frame-src 'self'; "
          "base-uri 'none'; form-action 'none'\">\n<title>";
    // The expected text runs from the charset to the title because place matters: a policy in a
    // meta element governs only what follows it, so it has to precede the scripts.
    EXPECT_NE(page.find(expected), std::string::npos) << page;
    // Without a map: no other origin.
    EXPECT_EQ(withContentSecurityPolicy(html, config, std::nullopt).find("cdn.example"), std::string::npos);

    // A mirror below a path: the page and its policy name the release there.
    config.leafletBase = "https://intranet.example/vendor/js";
    const std::string mirrored =
        withContentSecurityPolicy(html, config, LeafletTileLayer{"https://{s}.tiles.example/{z}/{x}/{y}.png", 19, ""});
    // The leading space and the hash that follows show the mirrored address as a complete source
    // of its own, with the path kept.
    EXPECT_NE(mirrored.find(" https://intranet.example/vendor/js/npm/leaflet@1.9.4/dist/leaflet.js 'sha256-"),
              std::string::npos) << mirrored;
    EXPECT_NE(mirrored.find(" https://intranet.example/vendor/js/npm/leaflet@1.9.4/dist/leaflet.css;"), std::string::npos);
    // The src attribute must come straight after "<script ", at position 8.
    EXPECT_EQ(leafletScriptTag(config.leafletBase).find("src=\"https://intranet.example/vendor/js/npm/leaflet@1.9.4/dist/leaflet.js\""),
              0u + std::string("<script ").size());
}

// The configured bases: an address with a path where one is allowed, its
// trailing slash dropped; anything a page or its policy would misread, none.
TEST(PageConfiguration, BaseAddressesWithAndWithoutAPath)
{
    struct Case {
        const char* text;
        bool withPath;
        std::optional<std::string> base;
    };
    // A lone trailing slash is no path, so the second row passes even where paths are refused,
    // while "/vendor" does not. Where a path is allowed, "..", an empty segment, a query, a space
    // or a semicolon still rejects the whole address instead of being cleaned up, as do another
    // scheme and a missing host.
    const Case cases[] = {
        {"https://cdn.example", true, "https://cdn.example"},
        {"https://cdn.example/", false, "https://cdn.example"},
        {"http://127.0.0.1:8080", false, "http://127.0.0.1:8080"},
        {"https://intranet.example/vendor/js/", true, "https://intranet.example/vendor/js"},
        {"https://intranet.example/vendor", false, std::nullopt},
        {"https://intranet.example/a/../b", true, std::nullopt},
        {"https://intranet.example//b", true, std::nullopt},
        {"https://intranet.example/b?x=1", true, std::nullopt},
        {"https://intranet.example/b c", true, std::nullopt},
        {"https://intranet.example/b;script-src", true, std::nullopt},
        {"ftp://intranet.example", true, std::nullopt},
        {"https://", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(baseAddress(c.text, c.withPath), c.base) << c.text;
}
