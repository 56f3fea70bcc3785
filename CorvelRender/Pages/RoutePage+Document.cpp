// A route's page as a document: its HTML (the map, the stages' list and
// detail, the profile, the information tab) and the literals its scripts read
// of each stage, marker and profile sample.
#include "CorvelRender/Pages/RoutePage.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "CorvelCore/Track/SlopeCategory.h"
#include "CorvelCore/Track/SlopeScale.h"
#include "CorvelRender/Pages/PageResources.h"

namespace corvel::Pages {

namespace {

// Whole numbers of the page data, toward zero; a non-finite value gives 0.
long long truncated(double v)
{
    // The finite test comes first because casting NaN or infinity to an integer is undefined in
    // C++. 12.9 gives 12 and -0.4 gives 0.
    return std::isfinite(v) ? static_cast<long long>(v) : 0;
}

// Rounds to the nearest whole number, halves away from zero, so 12.5 gives 13 where `truncated`
// gives 12. NaN and infinity give 0, since llround has no useful result for them.
long long rounded(double v)
{
    return std::isfinite(v) ? std::llround(v) : 0;
}

std::string gainText(double gain)
{
    return "+" + std::to_string(rounded(gain)) + " m";
}

std::string coordinateArray(const std::vector<std::pair<double, double>>& coords)
{
    std::string out = "[";
    // A size guess: a point such as [48.123456,2.123456] with its comma takes 21 characters.
    // Longer text costs a reallocation, nothing else.
    out.reserve(coords.size() * 24 + 2);
    for (std::size_t i = 0; i < coords.size(); ++i) {
        if (i > 0)
            out += ',';
        // Six decimals keep about 0.1 m of latitude. This format ignores the global locale, so the
        // decimal mark stays a point and the text stays valid JavaScript.
        fmt::format_to(std::back_inserter(out), "[{:.6f},{:.6f}]", coords[i].first, coords[i].second);
    }
    return out + "]";
}

// Puts the separator between items, with none before the first or after the last; an empty list
// gives an empty string. `write` is called once per item, in list order.
template <class T, class F>
std::string joined(const std::vector<T>& items, F&& write, std::string_view separator = ",")
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += write(items[i]);
    }
    return out;
}


// A stage in several lines also gives them, each a list of its points, for
// the maps to draw: the step between two is never drawn.
std::string linesLiteral(const RouteStageVM& s)
{
    // A stage in one line adds nothing, not even the key. The text built below starts with its own
    // comma for that reason, so callers append it straight after `coords`.
    if (s.lineStarts.empty())
        return {};
    std::string out = ",lines:[";
    std::size_t first = 0;
    // Runs once more than there are starts, the extra pass closing the last line at the end of
    // `coords`. With 10 points and starts 3 and 7 it writes points 0 to 2, 3 to 6 and 7 to 9.
    for (std::size_t k = 0; k <= s.lineStarts.size(); ++k) {
        // A start beyond the end is cut to the size, and the max used below stops `first` from
        // moving backwards if starts are out of order. Without them the iterator range could leave
        // `coords` or be reversed.
        const std::size_t next = k < s.lineStarts.size() ? std::min(s.lineStarts[k], s.coords.size()) : s.coords.size();
        if (k > 0)
            out += ',';
        out += coordinateArray({s.coords.begin() + static_cast<std::ptrdiff_t>(first),
                                s.coords.begin() + static_cast<std::ptrdiff_t>(std::max(first, next))});
        first = std::max(first, next);
    }
    return out + "]";
}

// An HTML parser ends the element at the first closing script tag it meets, even inside a string
// literal, so `body` must not contain one.
std::string script(const std::string& body)
{
    return "<script>" + body + "</script>";
}

} // namespace

std::string dateRangeText(const std::string& fallback, const std::vector<std::string>& dates)
{
    std::vector<std::string> set;
    for (const auto& d : dates)
        if (!d.empty())
            set.push_back(d);
    if (set.empty())
        return fallback;
    if (set.size() == 1)
        return set.front();
    // The dates are not sorted: the range runs from the first to the last non-empty text in the
    // order given. "", "3 mai", "", "5 mai" gives "3 mai → 5 mai".
    return set.front() + " → " + set.back();
}

std::string stageRowHTML(const RouteStageVM& stage)
{
    const auto shortText = [](const std::string& text) { return userText(shortenedText(text, shortTitleCharacters)); };
    // The two ends are used only when both are known; with one missing the stage's name stands in,
    // so a row never shows an arrow with an empty side.
    std::string title = !stage.departure.empty() && !stage.arrival.empty()
                            ? shortText(stage.departure) + " → " + shortText(stage.arrival)
                            : shortText(stage.name);
    std::string meta;
    // Empty parts are dropped before the separator is written, so an undated stage starts with its
    // distance instead of a stray dot.
    for (const std::string& part : {stage.dateText, formatDistance(stage.distance), gainText(stage.gain)}) {
        if (part.empty())
            continue;
        if (!meta.empty())
            meta += " · ";
        meta += part;
    }
    // `meta` is escaped here, once, after joining. `title` already went through `userText` and
    // goes in as it is. Argument 0, the stage number, serves both the data attribute and the
    // badge.
    return fmt::format(R"(<button type="button" class="st-row" data-stage="{0}"><span class="st-badge" style="background:{1};color:{4}">J{0}</span>)"
                       R"(<span class="st-info"><span class="st-title">{2}</span><span class="st-meta">{3}</span></span>)"
                       R"(<span class="st-chev" aria-hidden="true">›</span></button>)",
                       stage.index, stage.color, title, escapeHTML(meta), textColorOn(stage.color));
}

// The scale is built on the first call and kept, because `stageLiteral` calls this for each
// profile sample.
std::string slopeColorText(double slope)
{
    // The map track's slope table, as the activity page's track colours.
    static const SlopeScale scale = SlopeScale::standard();
    return hexColor(colorComponents(scale.category(slope)));
}

std::string stagePOILiteral(const RouteStagePOI& poi)
{
    // Doubled braces are fmt's way of writing a literal brace. The name goes through `jsString`,
    // while the coordinates are bare numbers.
    return fmt::format("{{name:{},lat:{:.6f},lon:{:.6f}}}", jsString(poi.name), poi.lat, poi.lon);
}

std::string profileSampleLiteral(const RouteProfileSample& s)
{
    // An array without keys, to keep many samples short: whoever reads it depends on this order.
    // The slope is left out; it reaches the page as a colour in the stage's `cols`.
    return fmt::format("[{},{},{:.5f},{:.5f}]", truncated(s.d), truncated(s.e), s.lat, s.lon);
}

// Writes a JavaScript object literal, with unquoted keys, not JSON. `routePageHTML` puts these in
// `window.__stages`, so renaming a key here means changing the scripts that read it.
std::string stageLiteral(const RouteStageVM& s)
{
    std::string out = "{i:" + std::to_string(s.index);
    // Names are labels here (the map's, a stage's heading): closed, and shortened.
    const auto label = [](const std::string& text) {
        return jsString(closedDirections(shortenedText(text, shortTitleCharacters)));
    };
    out += ",name:" + label(s.name);
    out += ",dep:" + label(s.departure);
    out += ",arr:" + label(s.arrival);
    out += ",date:" + jsString(s.dateText);
    out += ",dist:" + jsString(formatDistance(s.distance));
    out += ",gain:" + jsString(gainText(s.gain));
    out += ",color:" + jsString(s.color);
    out += ",ink:" + jsString(textColorOn(s.color));
    // Notes are passed whole, unlike the names above, which are shortened for use as labels.
    out += ",notes:" + jsString(s.notes);
    out += ",coords:" + coordinateArray(s.coords) + linesLiteral(s);
    out += ",pois:[" + joined(s.pois, stagePOILiteral) + "]";
    out += ",prof:[" + joined(s.profile, profileSampleLiteral) + "]";
    // Built from the same vector as `prof`, so entry k of `cols` belongs to sample k of `prof`.
    // Filtering one list and not the other would shift the colours.
    out += ",cols:[" + joined(s.profile, [](const RouteProfileSample& p) { return jsString(slopeColorText(p.slope)); }) + "]";
    // A stage without a cover gets a bare null rather than an empty string, so a script can test
    // for it directly.
    out += ",cover:" + (s.coverRef ? jsString(*s.coverRef) : std::string("null"));
    return out + "}";
}

// The part of a stage that the overall map needs. The coordinates also appear in `stageLiteral`,
// so each point kept for a stage is written twice in the page.
std::string stageGroupLiteral(const RouteStageVM& s)
{
    return "{color:" + jsString(s.color) + ",ink:" + jsString(textColorOn(s.color)) + ",coords:" + coordinateArray(s.coords)
        + linesLiteral(s) + "}";
}

std::string markerLiteral(const RouteMarkerVM& m)
{
    // `label` is the waypoint's number as text, hence quoted like the name.
    return fmt::format("{{lat:{:.6f},lon:{:.6f},kind:{},label:{},name:{}}}", m.lat, m.lon, jsString(m.kind),
                       jsString(m.label), jsString(m.name));
}

std::string tabIconSVG(std::string_view tab)
{
    std::string shapes;
    // The keys are those of the `tabs` array in `routePageHTML`. An unknown key falls to the last
    // branch, which is also the one that "infos" relies on. The icon is hidden from screen readers
    // because the visible label follows it.
    if (tab == "carte")
        shapes = R"(<path d="M9 4 3.5 6v14L9 18l6 2 5.5-2V4L15 6 9 4Z"/><path d="M9 4v14M15 6v14"/>)";
    else if (tab == "etapes")
        shapes = R"(<path d="M8.5 6h11M8.5 12h11M8.5 18h11" stroke-linecap="round"/>)"
                 R"(<circle cx="4.3" cy="6" r="1.15" fill="currentColor" stroke="none"/>)"
                 R"(<circle cx="4.3" cy="12" r="1.15" fill="currentColor" stroke="none"/>)"
                 R"(<circle cx="4.3" cy="18" r="1.15" fill="currentColor" stroke="none"/>)";
    else if (tab == "profil")
        shapes = R"(<path d="M3.5 4v15a1 1 0 0 0 1 1H20" stroke-linecap="round"/>)"
                 R"(<path d="M7 14.5l3.2-4 3 2 4.3-6.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    else
        shapes = R"(<circle cx="12" cy="12" r="8.4"/><path d="M12 11v5" stroke-linecap="round"/>)"
                 R"(<circle cx="12" cy="7.6" r="1.05" fill="currentColor" stroke="none"/>)";
    return R"(<svg class="ti-ic" aria-hidden="true" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7">)" + shapes +
           "</svg>";
}

std::map<std::string, std::string> tileLayerValues(const LeafletTileLayer& tiles)
{
    // Values are ready to insert as script text: strings are already quoted by `jsString`, the
    // zoom is a bare number and the fullscreen helper is code. The map is returned by value so
    // that `routeMapScript` can add its own entries.
    return {{"TILE_URL", jsString(tiles.urlTemplate)},
            {"TILE_MAXZOOM", std::to_string(tiles.maxZoom)},
            {"TILE_ATTRIBUTION", jsString(tiles.attribution)},
            {"FULLSCREEN", PageResources::text("map-fullscreen.js")}};
}

std::string routeMapScript(const std::vector<RouteStageVM>& stages, const std::vector<RouteMarkerVM>& markers,
                           const LeafletTileLayer& tiles)
{
    auto values = tileLayerValues(tiles);
    // `joined` adds no brackets, so both values are bare comma-separated items, and empty text
    // when there are none.
    values["GROUPS"] = joined(stages, stageGroupLiteral);
    values["MARKERS"] = joined(markers, markerLiteral);
    return script(PageResources::filled(PageResources::text("route-map.js"), values));
}

// Takes no stages: the page sets `window.__stages` before this script, which is how stage data
// reaches it.
std::string stageDetailScript(const LeafletTileLayer& tiles)
{
    return script(PageResources::filled(PageResources::text("route-stage.js"), tileLayerValues(tiles)));
}

std::string routeProfileScript(const LeafletTileLayer& tiles)
{
    return script(PageResources::filled(PageResources::text("route-profile.js"), tileLayerValues(tiles)));
}

std::string routeTabScript()
{
    return script(PageResources::text("route-tabs.js"));
}

std::string routePageHTML(const ActivitySummary& route, const std::vector<RouteStageVM>& stages,
                          const std::vector<RouteMarkerVM>& markers, const LeafletTileLayer& tiles,
                          const std::string& accent, const std::optional<std::string>& previewPicture,
                          const std::optional<std::string>& publicURL, const PageConfiguration& config)
{
    const std::string distance = formatDistance(route.distance);
    const std::string gain = std::to_string(rounded(route.elevationGain)) + " m";
    std::vector<std::string> dateTexts;
    for (const auto& s : stages)
        dateTexts.push_back(s.dateText);
    // The route's start date is the fallback, used when no stage has a planned date.
    const std::string dates =
        dateRangeText(frenchDate(route.startDate, DateStyle::medium, DateStyle::none), dateTexts);
    // The plural starts at two, as French requires: "0 étape", "1 étape", "2 étapes".
    std::string subtitle = distance + " · +" + gain + " · " + std::to_string(stages.size()) + " étape" +
                           (stages.size() >= 2 ? "s" : "");
    if (!dates.empty())
        subtitle += " · " + dates;
    const std::string profileSubtitle = distance + " · +" + gain;
    const std::string title = escapeHTML(documentTitleText(shortenedText(route.title, shortTitleCharacters)));

    std::string rows, chips, legend, gallery;
    // One pass builds the four lists, which therefore share the stage order and the same numbers.
    for (const auto& s : stages) {
        rows += stageRowHTML(s);
        // A chip's name begins with the "J1" it shows.
        chips += fmt::format(R"(<button type="button" class="ed-chip" data-go="{0}" aria-label="J{0} · Étape {0}">J{0}</button>)", s.index);
        legend += fmt::format(R"(<span class="li"><i style="background:{}"></i>J{}</span>)", s.color, s.index);
        // Stages without a cover have no thumbnail, yet `data-go` still carries the stage number,
        // not the picture's position: covers on stages 1 and 3 give 1 and 3.
        if (s.coverRef)
            gallery += fmt::format(R"(<button type="button" class="gthumb" data-go="{0}" aria-label="Étape {0}"><img src="{1}" alt="" loading="lazy"></button>)", s.index,
                                   escapeHTML(*s.coverRef));
    }
    // With no cover at all the string stays empty and the whole section, heading included, is left
    // out.
    if (!gallery.empty())
        gallery = R"(<section class="section gallery-sec"><h2>Photos</h2><div class="gallery">)" + gallery +
                  "</div></section>";
    const std::string cards = statCardHTML("📏", "Distance", distance) + statCardHTML("⬆️", "Dénivelé +", gain) +
                              statCardHTML("📍", "Étapes", std::to_string(stages.size())) +
                              statCardHTML("📅", "Dates", dates.empty() ? std::string("—") : dates);

    std::string out;
    out.reserve(64 * 1024);
    out += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, viewport-fit=cover\">\n";
    out += "<title>" + title + "</title>\n";
    out += metaTagsHTML(shortenedText(route.title, shortTitleCharacters), subtitle, previewPicture, publicURL);
    out += "\n" + leafletStyleTag(config.leafletBase);
    out += leafletScriptTag(config.leafletBase);
    out += leafletInFrenchScript();
    // The order matters: between rules of equal weight the later one wins, so the print rules come
    // last to override the screen ones.
    out += "<style>\n" + pageStyleSheet(accent) + PageResources::text("route-page.css") + PageResources::text("print.css") + "</style>\n";
    out += "</head>\n<body>\n<div class=\"route-app\"><main class=\"tab-views\">";
    out += "<section class=\"tabview active\" id=\"tab-carte\"><div id=\"map\" class=\"route-map\"></div>"
           "<div class=\"map-banner\"><h1 class=\"mb-title\" dir=\"auto\">" + userText(shortenedText(route.title, shortTitleCharacters)) + "</h1><span>" + escapeHTML(subtitle) +
           "</span></div></section>\n";
    out += "<section class=\"tabview\" id=\"tab-etapes\"><div id=\"etapes-list\"><header class=\"tv-head\"><h2>Étapes</h2>"
           "</header><div class=\"st-list\">" + rows + "</div></div>";
    // The detail starts hidden, with its title, figures, profile and notes empty. The ids are the
    // hooks by which scripts can reach these elements, so they must change together.
    out += "<div id=\"etape-detail\" hidden><header class=\"ed-head\"><button type=\"button\" class=\"ed-back\">‹ Étapes</button>"
           "<div class=\"ed-chips\">" + chips + "</div></header><div id=\"stage-map\" class=\"ed-map\"></div>"
           "<div class=\"ed-body\"><h2 id=\"ed-title\" tabindex=\"-1\"></h2><p id=\"ed-meta\"></p><div id=\"ed-profile\" class=\"prof\"></div>"
           "<img id=\"ed-cover\" class=\"ed-cover\" hidden alt=\"\"><div id=\"ed-pois\"></div>"
           "<p id=\"ed-notes\" class=\"notes\"></p></div><div class=\"ed-nav\"><button type=\"button\" id=\"ed-prev\" class=\"ed-navbtn\"></button>"
           "<button type=\"button\" id=\"ed-next\" class=\"ed-navbtn\"></button></div></div></section>\n";
    out += "<section class=\"tabview\" id=\"tab-profil\"><header class=\"tv-head\"><h2>Profil</h2><p class=\"tv-sub\">" +
           escapeHTML(profileSubtitle) + "</p></header><div id=\"profil-map\" class=\"profil-map\"></div>"
           "<div id=\"global-profile\" class=\"prof prof-global\"></div><div class=\"prof-legend\">" + legend +
           "</div></section>\n";
    // The full title appears here, with a class for long ones; the map banner and the document
    // title use the shortened form.
    out += "<section class=\"tabview\" id=\"tab-infos\"><header class=\"tv-head\"><h2 dir=\"auto\"" +
           std::string(isLongTitle(route.title) ? " class=\"long\"" : "") + ">" + userText(route.title) +
           "</h2><p class=\"tv-sub\">" + escapeHTML(subtitle) + "</p></header><section class=\"metrics\">" + cards +
           "</section>" + gallery + "</section>\n";
    out += "</main><nav class=\"tabbar\" aria-label=\"Sections\">";
    // Each key must match the "tab-" id of a section above and a name known to `tabIconSVG`.
    const std::pair<const char*, const char*> tabs[] = {
        {"carte", "Carte"}, {"etapes", "Étapes"}, {"profil", "Profil"}, {"infos", "Infos"}};
    // The string_view makes the comparison one of text; comparing the char pointers would compare
    // addresses. The button marked active must be that of the section already written with the
    // active class.
    for (const auto& [key, label] : tabs)
        out += fmt::format(R"(<button type="button" class="tabitem{}" data-tab="{}"{}>{}<span class="ti-l">{}</span></button>)",
                           std::string_view(key) == "carte" ? " active" : "", key,
                           std::string_view(key) == "carte" ? R"( aria-current="page")" : "", tabIconSVG(key), label);
    out += "</nav></div>\n";
    // Inline scripts run in document order, so the data has to be set before the scripts that
    // follow.
    out += "<script>window.__stages=[" + joined(stages, stageLiteral) + "];</script>\n";
    out += routeMapScript(stages, markers, tiles) + "\n" + stageDetailScript(tiles) + "\n" + routeProfileScript(tiles) +
           "\n" + routeTabScript() + "\n" + script(PageResources::text("route-print.js")) + "\n" +
           script(PageResources::text("print-maps.js")) + "\n" + mapUnavailableScript() + "</body>\n</html>\n";
    // Done last, on the finished document, so that the policy step receives all the scripts and
    // styles. `out` is moved from and must not be used afterwards.
    return withContentSecurityPolicy(std::move(out), config, tiles);
}

} // namespace corvel::Pages
