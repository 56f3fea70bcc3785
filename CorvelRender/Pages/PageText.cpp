/*
 * Turns activity data, user text and settings into the pieces of HTML, script and plain text that
 * pages are put together from. Plain text goes through escapeHTML() on its way into markup and
 * through jsString() on its way into a script, and closedDirections() ends the direction marks it
 * leaves open. The finished page then goes through withContentSecurityPolicy(), which hashes the
 * inline scripts, so no script may change after it. The Leaflet tags and that policy share one
 * release path and one script hash and have to stay in step. The functions keep no state between
 * calls.
 */
#include "CorvelRender/Pages/PageText.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include <QCryptographicHash>

#include <algorithm>
#include <iterator>
#include <vector>

#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel::Pages {

namespace {

// `from` must not be empty: an empty one is found at every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues behind the inserted text, so the "&" of a new "&amp;" is not replaced again.
        at += to.size();
    }
}

} // namespace

// Trims ASCII blanks only, byte by byte; a no-break space stays. Text made of blanks alone gives
// an empty string.
std::string trimmedText(std::string_view text)
{
    const char* blanks = " \t\n\r\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

bool isSailing(const ActivitySummary& activity)
{
    return rawValue(activity.activityType) == "sailing";
}

namespace {

// The release's files (npm's leaflet@1.9.4) and the hashes of its
// dist/leaflet.css and dist/leaflet.js.
constexpr std::string_view leafletRelease = "/npm/leaflet@1.9.4/dist/";
// A browser refuses a file whose bytes do not match its hash, so both hashes have to change
// together with the release path above.
constexpr std::string_view leafletStyleHash = "sha256-p4NxAoJBhIIN+hmNHrzRCf9tD/miZyoHS5obTRR9BMY=";
constexpr std::string_view leafletScriptHash = "sha256-20nQCchB9co0qIjJZRGuk2/Z9VM+kNiyxNV1lvTlZBo=";

} // namespace

// The release path opens with a slash, so `base` comes without one at its end. The empty
// crossorigin attribute asks for an anonymous CORS request, without which a browser cannot check
// the integrity of a file from another host and blocks it.
std::string leafletStyleTag(const std::string& base)
{
    return "<link rel=\"stylesheet\" href=\"" + base + std::string(leafletRelease) + "leaflet.css\" integrity=\""
         + std::string(leafletStyleHash) + "\" crossorigin=\"\">\n";
}

std::string leafletScriptTag(const std::string& base)
{
    return "<script src=\"" + base + std::string(leafletRelease) + "leaflet.js\" integrity=\""
         + std::string(leafletScriptHash) + "\" crossorigin=\"\"></script>\n";
}

// Changes the defaults on Leaflet's prototypes, so it has to run after leaflet.js and before a map
// creates its controls. The test of window.L lets a page whose library did not load go on without
// an error.
std::string leafletInFrenchScript()
{
    return "<script>if (window.L) {"
           " L.Control.Zoom.prototype.options.zoomInTitle = 'Zoom avant';"
           " L.Control.Zoom.prototype.options.zoomOutTitle = 'Zoom arrière';"
           " L.Control.Attribution.prototype.options.prefix = '<a href=\"https://leafletjs.com\" "
           "title=\"Une bibliothèque JavaScript de cartes interactives\">Leaflet</a>';"
           " }</script>\n";
}

// "&" goes first, otherwise the "&" of the entities made by the other steps would be escaped too.
// A single quote stays as it is, so an attribute that takes the result needs double quotes.
std::string escapeHTML(std::string_view text)
{
    std::string out(text);
    replaceAll(out, "&", "&amp;");
    replaceAll(out, "<", "&lt;");
    replaceAll(out, ">", "&gt;");
    replaceAll(out, "\"", "&quot;");
    return out;
}

// Appends the closing marks that `text` lacks, so a direction it opens does not run on into what
// follows. `open` is a stack of the marks still open, innermost last; the text itself is copied
// unchanged.
std::string closedDirections(std::string_view text)
{
    // U+202A-U+202E (embeddings and overrides, closed by U+202C) are E2 80 AA-AE;
    // U+2066-U+2069 (isolates, closed by U+2069) are E2 81 A6-A9.
    std::vector<bool> open; // true: an isolate
    // The marks are three bytes long, hence the bound of i + 2; it also ends the loop at once for
    // shorter text.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != 0xE2)
            continue;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (second == 0x80 && third >= 0xAA && third <= 0xAE) {
            if (third == 0xAC) {
                // U+202C closes an embedding or override only when that is the innermost open
                // mark; it cannot reach through an isolate opened after it.
                if (!open.empty() && !open.back())
                    open.pop_back();
            } else {
                open.push_back(false);
            }
        } else if (second == 0x81 && third >= 0xA6 && third <= 0xA9) {
            if (third == 0xA9) {
                const auto isolate = std::find(open.rbegin(), open.rend(), true);
                // U+2069 also ends the embeddings opened inside its isolate: with isolate,
                // embedding, embedding open, all three go. The base() of the next reverse iterator
                // is the forward iterator to the isolate itself, so the erase includes it.
                if (isolate != open.rend())
                    open.erase(std::next(isolate).base(), open.end());
            } else {
                open.push_back(true);
            }
        }
    }
    std::string out(text);
    // Closes from the innermost outwards, each with the mark of its own kind.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        out += *it ? "\u2069" : "\u202C";
    return out;
}

// For places that take no markup. The inner marks are closed first, because an isolate left open
// inside would take the final U+2069 for itself.
std::string isolatedPlainText(std::string_view text) { return "\u2068" + closedDirections(text) + "\u2069"; }

// Removes direction marks instead of balancing them, as the result is plain text without a <bdi>
// around it. Other characters are copied byte by byte; a comparison that starts inside one cannot
// match, since each mark begins with a UTF-8 lead byte.
std::string documentTitleText(std::string_view text)
{
    static constexpr std::string_view marks[] = {"\u200E", "\u200F", "\u061C", "\u202A", "\u202B", "\u202C",
                                                 "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069"};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto mark = std::find_if(std::begin(marks), std::end(marks),
                                       [&](std::string_view m) { return text.substr(i, m.size()) == m; });
        if (mark != std::end(marks)) {
            i += mark->size();
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Accepts both kinds of separator, whatever system the path comes from. A path that ends in one
// gives an empty name.
std::string fileNameOnly(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The <bdi> element keeps a right-to-left name from reordering the page's text around it.
std::string userText(std::string_view text) { return "<bdi>" + escapeHTML(closedDirections(text)) + "</bdi>"; }

// Counts code points by passing over UTF-8 continuation bytes, and cuts only where a new one
// starts, so no sequence is split. With a limit of 3, "été" stays whole although it has 5 bytes,
// and "étés" becomes "été…"; the ellipsis comes on top of the limit.
std::string shortenedText(std::string_view text, std::size_t characters)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == characters)
            return std::string(text.substr(0, i)) + "…";
        ++count;
    }
    return std::string(text);
}

// Counts as shortenedText() does but stops at the first character over the limit; a title of
// exactly longTitleCharacters is not long.
bool isLongTitle(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++count > longTitleCharacters)
            return true;
    return false;
}

// Reduces a tile address to scheme and host, the form a policy takes as a source. Text without
// "://" gives an empty string, which the caller leaves out.
std::string originOf(std::string_view address)
{
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return {};
    // Starts behind "://", so that its own slashes do not end the host.
    const auto end = address.find_first_of("/?#", scheme + 3);
    std::string origin(address.substr(0, end));
    const auto sub = origin.find("{s}.");
    // Leaflet's subdomain mark becomes the policy's wildcard. A different mark in braces is left
    // in place here and makes the result empty below.
    if (sub != std::string::npos)
        origin.replace(sub, 4, "*.");
    // Anything else a policy would read as its own syntax makes no origin.
    if (origin.find_first_of(" ;,'\"{}") != std::string::npos)
        return {};
    return origin;
}

// Allows the page's inline scripts by their hashes and outside files by address. Call it last: a
// single byte changed in a script afterwards no longer matches its hash, and the browser will not
// run that script.
std::string withContentSecurityPolicy(std::string html, const PageConfiguration& config,
                                      const std::optional<LeafletTileLayer>& tiles)
{
    // Every "<script>" of a page is one of its own: user text has its "<" escaped.
    std::string hashes;
    // Matches only the tag without attributes. Scripts with a src are not hashed here; the library
    // is allowed by its address and known hash further down.
    for (std::size_t at = html.find("<script>"); at != std::string::npos; at = html.find("<script>", at)) {
        const std::size_t start = at + 8;
        const std::size_t end = html.find("</script>", start);
        if (end == std::string::npos)
            break;
        // Points into `html` without copying, so `html` must stay unchanged while `body` is in
        // use; the insertion comes after the loop.
        const QByteArray body = QByteArray::fromRawData(html.data() + start, static_cast<qsizetype>(end - start));
        const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64();
        hashes += " 'sha256-" + digest.toStdString() + "'";
        at = end;
    }
    // Of the CDN, only the release's own files: its script (also by its
    // hash), its style sheet and the pictures that style sheet names.
    std::string script, style, images;
    // Without tiles the policy names no outside host at all. When baseAddress() gives nothing, the
    // library's sources are left out but the tile server's origin is still added.
    if (tiles) {
        // The release's own address, below the base's path where it has one.
        if (const auto base = baseAddress(config.leafletBase, true)) {
            const std::string release = *base + std::string(leafletRelease);
            script = " " + release + "leaflet.js '" + std::string(leafletScriptHash) + "'";
            style = " " + release + "leaflet.css";
            images = " " + release + "images/";
        }
        if (std::string o = originOf(tiles->urlTemplate); !o.empty())
            images += " " + o;
    }
    // 'none' has an effect only when it is alone in its list, so it is written just when there is
    // neither a hash nor a library script.
    const std::string policy = "default-src 'none'; script-src"
                             + (hashes.empty() && script.empty() ? std::string(" 'none'") : hashes + script)
                             + "; style-src 'unsafe-inline'" + style + "; img-src 'self' data: blob:" + images
                             + "; media-src 'self'; frame-src 'self'; base-uri 'none'; form-action 'none'";
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">\n";
    const std::string charset = "<meta charset=\"utf-8\">\n";
    // A policy in a meta element governs only what the parser meets after it, so it has to stand
    // ahead of the scripts. The charset line must match exactly; a page without it is returned as
    // it came.
    const auto head = html.find(charset);
    if (head != std::string::npos)
        html.insert(head + charset.size(), meta);
    return html;
}

// Has to come after the Leaflet tag and the map elements, since it looks for both when it runs. It
// does nothing once L exists. A browser that reports no responseStatus gets the message about the
// connection.
std::string mapUnavailableScript()
{
    // A refused copy was fetched (its timing entry says 200) and did not run;
    // otherwise it never arrived.
    return "<script>(function () {\n"
           "  if (typeof L !== 'undefined') return;\n"
           "  var tag = document.querySelector('script[src*=\"leaflet\"]');\n"
           "  var entry = tag && window.performance && performance.getEntriesByName ? performance.getEntriesByName(tag.src)[0] : null;\n"
           "  var refused = !!entry && entry.responseStatus === 200;\n"
           "  var text = refused\n"
           "    ? \"La carte ne peut pas s’afficher : sa bibliothèque (Leaflet) a été refusée, le fichier reçu n’étant pas celui attendu.\"\n"
           "    : \"La carte a besoin d’une connexion à Internet : sa bibliothèque (Leaflet) n’a pas pu être chargée.\";\n"
           "  document.querySelectorAll('#map, #stage-map, #profil-map').forEach(function (el) {\n"
           "    var p = document.createElement('p');\n"
           "    p.className = 'map-unavailable';\n"
           "    p.textContent = text;\n"
           "    el.textContent = '';\n"
           "    el.appendChild(p);\n"
           "    el.classList.add('map-off');\n"
           "  });\n"
           "})();</script>\n";
}

// Gives a double-quoted literal, quotes included, which is why single quotes need no escape.
std::string jsString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // Keeps a "</script>" inside the data from ending the inline script that holds it.
        case '<': out += "\\u003C"; break;
        default:
            // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
            if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size()
                && static_cast<unsigned char>(text[i + 1]) == 0x80
                && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                    || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                // JavaScript before ES2019 took these two characters as line ends, which broke a
                // string literal. The extra step of 2 passes the rest of the sequence; other
                // characters that start with E2, such as "…", are copied as they are.
                out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// Metres are cut, not rounded, so 999.9 reads "999 m" and not "1000 m"; 1000 is the first value
// shown in kilometres, as "1.00 km".
std::string formatDistance(double metres)
{
    if (metres >= 1000)
        return fmt::format("{:.2f} km", metres / 1000.0);
    return fmt::format("{} m", static_cast<std::int64_t>(std::trunc(metres)));
}

// Seconds are shown only below one hour: 3599.9 gives "59m 59s" and 3725 gives "1h 02m". An
// infinite or NaN duration reads "0m 00s".
std::string formatDuration(double seconds)
{
    const auto s = std::isfinite(seconds) ? static_cast<std::int64_t>(std::trunc(seconds)) : 0;
    if (s < 3600)
        return fmt::format("{}m {:02}s", (s % 3600) / 60, s % 60);
    return fmt::format("{}h {:02}m", s / 3600, (s % 3600) / 60);
}

std::string formatSpeed(bool sailing, double metresPerSecond)
{
    // A knot is 1.852 km/h, so 5 m/s is 18.0 km/h or 9.7 knots.
    double kmh = metresPerSecond * 3.6;
    if (sailing)
        return fmt::format("{:.1f} nœuds", kmh / 1.852);
    return fmt::format("{:.1f} km/h", kmh);
}

std::string percentSuffix(double part, double total)
{
    // Written as a negation so that a NaN total also ends here, as zero and negative totals do.
    // Otherwise 45 of 60 gives " (75 %)", with the leading space ready to follow a value.
    if (!(total > 0))
        return {};
    return fmt::format(" ({} %)", std::llround(part / total * 100.0));
}

std::string frenchDate(Date date, DateStyle dateStyle, DateStyle timeStyle)
{
    return DateFormatting::format(date, dateStyle, timeStyle, "fr_FR");
}

// `icon` goes in as markup and has to be HTML already; label and value are plain text and are
// escaped here.
std::string statCardHTML(std::string_view icon, std::string_view label, std::string_view value)
{
    return fmt::format(R"(<div class="card"><span class="ic">{}</span><div class="mc"><span class="v">{})"
                       R"(</span><span class="l">{}</span></div></div>)",
                       icon, escapeHTML(value), escapeHTML(label));
}

std::string legendItemHTML(const LegendItem& item)
{
    return fmt::format(R"(<span class="li"><i style="background:{}"></i>{}</span>)", item.color,
                       escapeHTML(item.label));
}

std::string creditHTML(std::string_view attribution)
{
    return fmt::format(R"(<p class="credit">{}</p>)", escapeHTML(attribution));
}

// `position` counts from 0 and the file names from 1, with one numbering for photos and videos: a
// video at position 2 uses video-3.mp4 and poster-3.jpg. The files beside the page have to carry
// the same numbers.
std::string galleryItemHTML(int position, const PhotoItem& item)
{
    int n = position + 1;
    std::string location;
    std::string locatable;
    // A place needs both coordinates; with only one, the item gets neither the data attributes nor
    // the "locatable" class.
    if (item.lat && item.lon) {
        location = fmt::format(R"( data-lat="{:.6f}" data-lon="{:.6f}")", *item.lat, *item.lon);
        locatable = " locatable";
    }
    if (!item.isVideo) {
        std::string src = fmt::format("images/photo-{}.jpg", n);
        return fmt::format(R"(<button type="button" class="media{}" data-type="image" data-src="{}"{} title="Agrandir">)"
                           R"(<img class="photo" src="{}" alt="Photo {}" loading="lazy"></button>)",
                           locatable, src, location, src, n);
    }
    std::string src = fmt::format("images/video-{}.mp4", n);
    std::string still = item.poster ? fmt::format("images/poster-{}.jpg", n) : std::string();
    return fmt::format(R"(<button type="button" class="media video{}" data-type="video" data-src="{}"{} title="Lire la vidéo">)"
                       R"(<img class="photo" src="{}" alt="Vidéo {}" loading="lazy">)"
                       R"(<span class="playbadge" aria-hidden="true">▶</span></button>)",
                       locatable, src, location, still, n);
}

std::string sourceText(const ActivitySummary& activity)
{
    std::string name = ActivitySource::fromSourceApp(activity.sourceApp).displayName();
    if (activity.sourceApp) {
        std::string app = trimmedText(*activity.sourceApp);
        // The app's own text is added only where it says more than the display name, so the same
        // name does not appear twice.
        if (!app.empty() && app != name)
            return "Source : " + name + " · " + app;
    }
    return "Source : " + name;
}

// Tags whose value is missing are left out, and an empty description drops both of its tags. The
// lines are joined without a newline after the last.
std::string metaTagsHTML(std::string_view title, std::string_view description,
                         const std::optional<std::string>& imagePath, const std::optional<std::string>& pageURL)
{
    std::vector<std::string> lines{
        R"(<meta property="og:type" content="website">)",
        R"(<meta property="og:site_name" content="Corvel">)",
        fmt::format(R"(<meta property="og:title" content="{}">)", escapeHTML(title)),
    };
    if (!description.empty()) {
        lines.push_back(fmt::format(R"(<meta name="description" content="{}">)", escapeHTML(description)));
        lines.push_back(fmt::format(R"(<meta property="og:description" content="{}">)", escapeHTML(description)));
    }
    if (pageURL)
        lines.push_back(fmt::format(R"(<meta property="og:url" content="{}">)", escapeHTML(*pageURL)));
    if (imagePath) {
        // The two parts are joined without a separator, so the page address has to end where the
        // image path can follow. Without a page address the image path stays relative.
        std::string image = escapeHTML(pageURL.value_or(std::string()) + *imagePath);
        lines.push_back(fmt::format(R"(<meta property="og:image" content="{}">)", image));
        lines.push_back(R"(<meta name="twitter:card" content="summary_large_image">)");
        lines.push_back(fmt::format(R"(<meta name="twitter:image" content="{}">)", image));
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// An empty colour list means that mode has nothing to draw. Slope comes before speed except for
// sailing, where slope colours are ignored even if present.
std::string defaultTrackColorMode(const ActivitySummary& activity, const std::vector<std::string>& speedColors,
                                  const std::vector<std::string>& slopeColors)
{
    if (isSailing(activity))
        return speedColors.empty() ? "uniform" : "speed";
    if (!slopeColors.empty())
        return "slope";
    return speedColors.empty() ? "uniform" : "speed";
}

LeafletTileLayer leafletTileLayer(MapLayer layer, const PageConfiguration& config)
{
    struct Ign {
        const char* name;
        const char* format;
        const char* matrixSet;
        int maxZoom;
    };
    // Builds a WMTS address around the layer's own values. `attributed` is passed separately
    // because the credit has to name the map that is really shown, which can differ from the layer
    // asked for.
    auto ign = [&](const Ign& v, std::optional<std::string> key, MapLayer attributed) {
        std::string url = config.ignBase + (key ? "/private/wmts?apikey=" + *key + "&" : std::string("/wmts?"));
        // The doubled braces come out of fmt as {z}, {y} and {x}, which Leaflet fills in for each
        // tile. Base and key are joined outside the format string, so braces in them are not read
        // as fields.
        url += fmt::format("SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER={}&STYLE=normal&FORMAT={}"
                           "&TILEMATRIXSET={}&TILEMATRIX={{z}}&TILEROW={{y}}&TILECOL={{x}}",
                           v.name, v.format, v.matrixSet);
        return LeafletTileLayer{url, v.maxZoom, std::string(attribution(attributed).value_or(""))};
    };
    const Ign planV2{"GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2", "image/png", "PM", 18};
    switch (layer) {
    case MapLayer::ignScan25:
        // Only a key issued for browsers goes into a page; without one the
        // reader gets the public Plan IGN.
        if (config.ignBrowserKey && isUsableIgnBrowserKey(*config.ignBrowserKey))
            return ign({"GEOGRAPHICALGRIDSYSTEMS.MAPS.SCAN25TOUR", "image/jpeg", "PM_6_16", 16},
                       config.ignBrowserKey, MapLayer::ignScan25);
        return ign(planV2, std::nullopt, MapLayer::ignPlanV2);
    case MapLayer::ignPlanV2: return ign(planV2, std::nullopt, layer);
    case MapLayer::ignTopoModern:
        return ign({"GEOGRAPHICALGRIDSYSTEMS.MAPS.BDUNI.J1", "image/png", "PM", 18}, std::nullopt, layer);
    case MapLayer::ignSlopes:
        return ign({"GEOGRAPHICALGRIDSYSTEMS.SLOPES.MOUNTAIN", "image/png", "PM", 17}, std::nullopt, layer);
    case MapLayer::ignOrthophotos:
        return ign({"ORTHOIMAGERY.ORTHOPHOTOS", "image/jpeg", "PM", 19}, std::nullopt, layer);
    default: break;
    }
    // These two layers are replaced by another one in the page. Address, zoom limit and credit
    // below are all taken from `source`, so they agree with the tiles drawn.
    MapLayer source = layer == MapLayer::esriImageryWithLabels  ? MapLayer::esriImagery
                      : layer == MapLayer::cartoVoyager ? MapLayer::osm
                                                          : layer;
    int maxZoom = 19;
    switch (source) {
    case MapLayer::openTopoMap:
    case MapLayer::ignEsTopo:
    case MapLayer::ngiTopo: maxZoom = 17; break;
    case MapLayer::cyclOSM:
    case MapLayer::swissTopo: maxZoom = 18; break;
    default: maxZoom = 19;
    }
    // A source without a template gives an empty address, for which originOf() adds nothing to the
    // policy.
    return LeafletTileLayer{urlTemplate(source).value_or(""), maxZoom,
                            std::string(attribution(source).value_or(""))};
}

std::string hexColor(const ColorComponents& color)
{
    // Components run from 0 to 1 and are clamped first, so a value outside still gives two digits;
    // 0.5 becomes 127.5, rounds to 128 and is written 80.
    auto byte = [](double c) { return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(color.red), byte(color.green), byte(color.blue));
}

std::string hexColor(const QColor& color)
{
    // Converts first, since a QColor may be held in another model such as HSV. Its alpha is
    // dropped.
    QColor rgb = color.toRgb();
    return fmt::format("#{:02X}{:02X}{:02X}", rgb.red(), rgb.green(), rgb.blue());
}

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;  ///< 0 to 255
};
// Reads "#RRGGBB" only; a text of another length or without the "#" gives black. The six
// characters must be hex digits, because std::stoi throws on a pair it cannot read.
Rgb rgbOf(const std::string& hex)
{
    Rgb c;
    if (hex.size() == 7 && hex[0] == '#') {
        const auto part = [&](std::size_t at) { return static_cast<double>(std::stoi(hex.substr(at, 2), nullptr, 16)); };
        c = {part(1), part(3), part(5)};
    }
    return c;
}
// Relative luminance as WCAG uses it, from 0 for black to 1 for white. Each channel is turned from
// its sRGB value into linear light before the weights are applied.
double luminance(Rgb c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
std::string hexOf(Rgb c)
{
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return fmt::format("#{:02X}{:02X}{:02X}", byte(c.r), byte(c.g), byte(c.b));
}

} // namespace

// The order of the colours does not matter. The result runs from 1 for equal colours to 21 for
// black on white, 1.05 / 0.05.
double contrastRatio(const std::string& first, const std::string& second)
{
    const double a = luminance(rgbOf(first)), b = luminance(rgbOf(second));
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Moves `color` towards `towards` in steps of 5 % and returns the first mix that reads well on
// every colour in `against`. For "#808080" towards black on white, the contrast is 3.95, then
// 4.29, then 4.74, so the third try, "#737373", is returned. An empty `against` returns the colour
// itself.
std::string readableColor(const std::string& color, const std::string& towards, const std::vector<std::string>& against)
{
    const Rgb from = rgbOf(color), to = rgbOf(towards);
    // A little above 4.5, so that rounding in a browser never falls below it.
    constexpr double wanted = 4.6;
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        // The contrast is measured on the rounded hex text, the very colour the page will carry,
        // not on the exact mix.
        const std::string mixed = hexOf({from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
                                         from.b + (to.b - from.b) * t});
        if (std::all_of(against.begin(), against.end(),
                        [&](const std::string& other) { return contrastRatio(mixed, other) >= wanted; }))
            return mixed;
    }
    // No mix was enough, so the end colour is returned even though it misses the wanted contrast
    // too.
    return hexOf(to);
}

// Picks the better of the two by contrast, white on a tie. On "#808080" white reaches 3.95 and
// black 5.32, so the text is black.
std::string textColorOn(const std::string& background)
{
    return contrastRatio(background, "#FFFFFF") >= contrastRatio(background, "#000000") ? "#FFFFFF" : "#000000";
}

} // namespace corvel::Pages
