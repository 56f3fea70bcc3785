/*
 * Builds the website of a raid as a set of relative paths and their bytes. renderRaidSite renders
 * every activity as its own page under a numbered folder, keeps that page's figures and a thinned
 * line for the map, then adds the pictures, the overview page and the shell page that holds the
 * navigation and a frame. The stage number, counted from 1, ties the parts together: folder names,
 * links, badges and colours derive from it. The page builders work on the collected stages, so
 * they run after the loop. Text must be escaped before it is joined into the markup, and the
 * security policy is applied to the finished page.
 */
#include "CorvelRender/Pages/RaidSite.h"

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelRender/Pages/PageProfileData.h"
#include "CorvelRender/Pages/PageResources.h"

namespace corvel::Pages {

namespace {

// The points of a stage's line on the overview map, at most (and its last).
constexpr std::size_t overviewCoordinates = 1500;

// llround has no defined result for NaN or infinity, so those count as 0. Halves go away from
// zero: 2.5 gives 3.
long long siteRounded(double v)
{
    return std::isfinite(v) ? std::llround(v) : 0;
}

// Strips spaces and tabs, not line breaks. Missing and blank texts both come back empty, which
// lets subtitleMarkup drop them together with their separator.
std::string spacesTrimmed(const std::optional<std::string>& text)
{
    if (!text)
        return {};
    auto first = text->find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    auto last = text->find_last_not_of(" \t");
    return text->substr(first, last - first + 1);
}

/// The subtitle and the place, each isolated, then `tail` (markup), " · " between them.
std::string subtitleMarkup(const Raid& raid, const std::string& tail = {})
{
    // The separator is written once something precedes it, so a raid with a place but no subtitle
    // starts directly with the place. `tail` goes in as it is: the caller must have escaped it.
    std::string out;
    for (const std::string& part : {spacesTrimmed(raid.subtitle), spacesTrimmed(raid.place)})
        if (!part.empty())
            out += (out.empty() ? "" : " · ") + userText(part);
    if (!tail.empty())
        out += (out.empty() ? "" : " · ") + tail;
    return out;
}

// The first character of a UTF-8 text, whole (a lead byte and its continuations).
std::string firstCharacter(const std::string& text)
{
    if (text.empty())
        return {};
    // Continuation bytes have 10 as their top two bits. "Élan" starts with the bytes C3 89, so n
    // reaches 2 and the letter is kept whole. Cutting after one byte would leave invalid UTF-8.
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        ++n;
    return text.substr(0, n);
}

QByteArray bytesOf(const std::vector<std::uint8_t>& data)
{
    // This constructor copies the bytes, so the result does not depend on the vector's lifetime.
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

std::string headStart(const std::string& title)
{
    // Leaves the head element open for the caller to add styles and scripts and then close.
    // `title` is inserted unchanged and must already be escaped.
    return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title + "</title>\n";
}

std::string styleElement(const std::string& accent)
{
    // The order matters: where rules weigh the same, a later sheet overrides an earlier one, so
    // the raid's rules win over the common page's and the print rules over both.
    return "<style>\n" + pageStyleSheet(accent) + PageResources::text("raid-site.css") + PageResources::text("print.css") +
           "</style>\n";
}

} // namespace

std::string raidStageColor(int index)
{
    static constexpr const char* palette[] = {"#e6194B", "#3cb44b", "#4363d8", "#f58231", "#911eb4",
                                              "#42d4f4", "#f032e6", "#469990", "#9A6324", "#800000",
                                              "#808000", "#000075", "#a9a9a9"};
    // Stage 1 takes the first colour and stage 14 takes it again, since 13 % 13 is 0. An index
    // below 1 also gives the first colour. The divisor must stay equal to the number of entries,
    // or the lookup runs past the array or skips colours.
    return palette[static_cast<std::size_t>(std::max(index - 1, 0)) % 13];
}

std::string raidAccent(const std::vector<ActivitySummary>& activities)
{
    if (activities.empty())
        return hexColor(ChartColors::blue());
    // The first activity's type sets the accent for the shell and the overview, even when later
    // stages are of other types.
    return hexColor(MapTrackPalette::color(activities.front().activityType));
}

std::string raidDateRange(const Raid& raid)
{
    // Without a start date the result is empty, even when an end date is set, and the shell page
    // then leaves the range out.
    if (!raid.startDate)
        return {};
    std::string start = frenchDate(*raid.startDate, DateStyle::medium, DateStyle::none);
    if (!raid.endDate)
        return start;
    return start + " → " + frenchDate(*raid.endDate, DateStyle::medium, DateStyle::none);
}

RaidPageTotals raidPageTotals(const std::vector<PageFigures>& stagePages)
{
    // The stored figures added up, rounded once: a sum of thirty rounded
    // figures would drift from the raid screen's by their rounding.
    double distance = 0, gain = 0, loss = 0, duration = 0, moving = 0;
    for (const auto& f : stagePages) {
        // Pairs each total's address with the stage's value, so one check serves the five sums. A
        // value that is NaN or infinite is skipped; added, it would spoil the total for the whole
        // raid.
        for (const auto& [sum, value] : {std::pair{&distance, f.distance}, {&gain, f.elevationGain},
                                         {&loss, f.elevationLoss}, {&duration, f.duration}, {&moving, f.movingTime}})
            if (std::isfinite(value))
                *sum += value;
    }
    return {siteRounded(distance), siteRounded(gain), siteRounded(loss), siteRounded(duration), siteRounded(moving)};
}

std::vector<std::string> raidStatCards(const std::vector<PageFigures>& stages)
{
    // The cards show totals already rounded to whole metres and seconds, and the formatting
    // functions work from those.
    const RaidPageTotals t = raidPageTotals(stages);
    return {statCardHTML("📍", "Étapes", std::to_string(stages.size())),
            statCardHTML("📏", "Distance", formatDistance(static_cast<double>(t.distance))),
            statCardHTML("⬆️", "Dénivelé +", std::to_string(t.elevationGain) + " m"),
            statCardHTML("⬇️", "Dénivelé −", std::to_string(t.elevationLoss) + " m"),
            statCardHTML("🕐", "Durée totale", formatDuration(static_cast<double>(t.duration))),
            statCardHTML("⏱️", "En mouvement", formatDuration(static_cast<double>(t.movingTime)))};
}

std::string raidOverviewNavItem(const std::vector<RaidStage>& stages)
{
    // Adds the distances held by the stages, which renderRaidSite takes from the activity
    // summaries; the statistics cards add the page figures instead.
    double distance = 0;
    for (const auto& s : stages)
        if (std::isfinite(s.distance))
            distance += s.distance;
    return fmt::format(R"(<a class="nav" href="apercu/index.html" data-target="apercu/index.html"><span class="sb sb-ov">🗺️</span>)"
                       R"(<div class="si"><span class="st">Carte d'ensemble</span><span class="sm">{} étapes · {}</span></div></a>)",
                       stages.size(), escapeHTML(formatDistance(static_cast<double>(distance))));
}

std::string raidNavItem(const RaidStage& s)
{
    // The address must match the folder prefix renderRaidSite gives the stage's files. The fields
    // are numbered because the stage index is used three times; field 6, the last argument, is the
    // badge's text colour, chosen to read well on the stage colour.
    return fmt::format(R"(<a class="nav" href="etape-{0}/index.html" data-target="etape-{0}/index.html"><span class="sb" style="background:{1};color:{6}">J{0}</span>)"
                       R"(<div class="si"><span class="st" dir="auto">{2}</span><span class="sm">{3} · {4} · {5} m D+</span></div></a>)",
                       s.index, s.color, userText(shortenedText(s.title, shortTitleCharacters)), escapeHTML(s.dateText),
                       escapeHTML(formatDistance(s.distance)),
                       siteRounded(s.gain), textColorOn(s.color));
}

std::string raidLegendItem(const RaidStage& s)
{
    return fmt::format(R"(<span class="li"><i style="background:{}"></i>J{} · {}</span>)", s.color, s.index,
                       userText(shortenedText(s.title, shortTitleCharacters)));
}

std::string raidStageGroup(const RaidStage& s)
{
    // Writes one script object, for example {color:"#e6194B",coords:[[45.123457,6.100000]]}. Six
    // decimals of a degree are about 0.1 m in latitude, and fixed decimals keep exponents out of
    // the script.
    std::string out = "{color:" + jsString(s.color) + ",coords:[";
    for (std::size_t i = 0; i < s.coords.size(); ++i) {
        if (i > 0)
            out += ',';
        fmt::format_to(std::back_inserter(out), "[{:.6f},{:.6f}]", s.coords[i].first, s.coords[i].second);
    }
    out += ']';
    // Lines with no recorded starts carry no `parts` key, so the map script has to cope with its
    // absence.
    if (!s.partStarts.empty())
        out += fmt::format(",parts:[{}]", fmt::join(s.partStarts, ","));
    return out + "}";
}

std::string raidMapScript(const std::vector<RaidStage>& stages, const LeafletTileLayer& tiles)
{
    auto values = tileLayerValues(tiles);
    std::string groups;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        if (i > 0)
            groups += ',';
        groups += raidStageGroup(stages[i]);
    }
    // GROUPS is script source, not a quoted string: raidMapScript supplies the commas and
    // raidStageGroup has quoted the colour. The other values come from the tile layer.
    values["GROUPS"] = std::move(groups);
    return "<script>" + PageResources::filled(PageResources::text("raid-map.js"), values) + "</script>";
}

std::string participantItem(std::size_t position, const RaidParticipant& participant,
                            const std::vector<std::string>& avatarPaths)
{
    std::string picture;
    // `avatarPaths` runs parallel to the participants. An empty entry, or a list that is too
    // short, gives the first character of the name in place of a picture. The path is written
    // unescaped, which suits the ones renderRaidSite builds from a number and an extension.
    if (position < avatarPaths.size() && !avatarPaths[position].empty())
        picture = "<img src=\"" + avatarPaths[position] + "\" alt=\"" + escapeHTML(participant.name) + "\">";
    else
        picture = "<span class=\"pp-ph\">" + escapeHTML(firstCharacter(participant.name)) + "</span>";
    return "<div class=\"pp\">" + picture + "<span>" + userText(participant.name) + "</span></div>";
}

std::string raidShellPage(const Raid& raid, const std::optional<std::string>& coverPath,
                          const std::vector<RaidStage>& stages, const std::string& accent)
{
    // The title loses its direction marks before escaping, while the visible heading below keeps
    // them, closed inside its own isolated element.
    const std::string name = escapeHTML(documentTitleText(shortenedText(raid.name, shortTitleCharacters)));
    const std::string dates = raidDateRange(raid);
    // The dates are escaped and wrapped here because subtitleMarkup takes its tail as finished
    // markup.
    const std::string meta = subtitleMarkup(raid, dates.empty() ? std::string() : "<span>" + escapeHTML(dates) + "</span>");
    std::string out = headStart(name) + styleElement(accent) + "</head>\n<body>\n<div class=\"raid-shell\">";
    out += "<aside class=\"raid-side\">";
    if (coverPath)
        out += "<div class=\"side-cover\" style=\"background-image:url('" + *coverPath + "')\"></div>";
    out += "<h1 class=\"side-title\" dir=\"auto\">" + userText(shortenedText(raid.name, shortTitleCharacters)) + "</h1>";
    if (!meta.empty())
        out += "<p class=\"side-sub\">" + meta + "</p>";
    out += "<nav class=\"raid-nav\">" + raidOverviewNavItem(stages);
    for (const auto& s : stages)
        out += raidNavItem(s);
    out += "</nav><footer class=\"side-foot\"><span class=\"madeby\">Corvel</span></footer></aside>";
    out += "<main class=\"raid-main\"><iframe id=\"stageframe\" title=\"Étape\"></iframe></main></div>\n";
    out += "<script>" + PageResources::text("raid-shell.js") + "</script>\n<script>" + PageResources::text("print-maps.js")
         + "</script>\n</body>\n</html>\n";
    // This must be the last step: the policy lists the hashes of the inline scripts, so a script
    // changed afterwards would be refused by the browser. The shell has no map of its own, hence
    // no tile source.
    return withContentSecurityPolicy(std::move(out), PageConfiguration{}, std::nullopt);
}

std::string raidOverviewPage(const Raid& raid, const std::vector<PageFigures>& stagePages,
                             const LeafletTileLayer& tiles, const std::vector<std::string>& avatarPaths,
                             const std::vector<RaidStage>& stages, const std::string& accent, bool includeNotes,
                             const PageConfiguration& config)
{
    const std::string name = escapeHTML(documentTitleText(shortenedText(raid.name, shortTitleCharacters)));
    std::string out = headStart(name + " — Carte d'ensemble");
    out += leafletStyleTag(config.leafletBase);
    out += leafletScriptTag(config.leafletBase);
    // Has to follow the Leaflet script, whose texts it changes, and precede the map script at the
    // end of the body, which creates the map.
    out += leafletInFrenchScript();
    out += styleElement(accent) + "</head>\n<body>\n<main class=\"page\">";
    // The overview is the raid's own page, so its heading shows the full name, set smaller above
    // 60 characters, where the shell cuts it at 160.
    out += "<header class=\"hero\"><div class=\"hero-text\"><h1 dir=\"auto\""
         + std::string(isLongTitle(raid.name) ? " class=\"long\"" : "") + ">" + userText(raid.name) + "</h1>";
    if (auto sub = subtitleMarkup(raid); !sub.empty())
        out += "<p class=\"subtitle\">" + sub + "</p>";
    out += "</div></header><section class=\"metrics\">";
    for (const auto& card : raidStatCards(stagePages))
        out += card;
    out += "</section><section class=\"section\"><h2>Carte d'ensemble</h2><div id=\"map\" class=\"map interactive\"></div>"
           "<div class=\"legend\">";
    for (const auto& s : stages)
        out += raidLegendItem(s);
    out += "</div></section>";
    if (!raid.participants.empty()) {
        out += "<section class=\"section\"><h2>Participants</h2><div class=\"participants\">";
        for (std::size_t i = 0; i < raid.participants.size(); ++i)
            out += participantItem(i, raid.participants[i], avatarPaths);
        out += "</div></section>";
    }
    // The notes are private unless the export includes notes, as on every other page.
    const std::string notes = includeNotes && raid.notes ? trimmedText(*raid.notes) : std::string();
    if (!notes.empty()) {
        // Escaping comes before the line breaks are turned into elements; the other way round,
        // those elements would be escaped too and show up as text.
        std::string escaped = escapeHTML(notes), html;
        for (char c : escaped) {
            if (c == '\n')
                html += "<br>";
            else
                html += c;
        }
        out += "<section class=\"section\"><h2>Notes</h2><p class=\"notes\" dir=\"auto\">" + html + "</p></section>";
    }
    out += "<footer><p class=\"madeby\">Généré par Corvel</p></footer></main>\n";
    out += raidMapScript(stages, tiles) + "\n" + mapUnavailableScript() + "<script>" + PageResources::text("print-maps.js")
         + "</script>\n</body>\n</html>\n";
    // Passing the tile source lets the policy admit Leaflet and the map images; without it the map
    // would stay blank.
    return withContentSecurityPolicy(std::move(out), config, tiles);
}

Output renderRaidSite(const RaidSiteRequest& request, SqliteActivityRepository& repository,
                      const PageSources& sources, const PageProgress& progress)
{
    const auto& activities = request.activities;
    const std::size_t n = activities.size();
    // Progress is divided into one step per stage and one for the raid page. Three stages report
    // 0, 0.25 and 0.5, and the raid page 0.75. With no activities m is still 1, so the raid page
    // reports 0.5.
    const double m = static_cast<double>(std::max<std::size_t>(n, 1));
    Output out;
    std::vector<RaidStage> stages;
    std::vector<PageFigures> stagePages;
    for (std::size_t i = 0; i < n; ++i) {
        const ActivitySummary& a = activities[i];
        const int number = static_cast<int>(i) + 1;
        if (progress)
            progress("Étape " + std::to_string(number) + "/" + std::to_string(n) + " — " + a.title,
                     static_cast<double>(i) / (m + 1));
        ActivityPageRequest page;
        page.activity = a;
        page.layer = request.layer;
        page.options = request.options;
        // Set on this page's own copy of the options, whatever the request asked for: the stage's
        // result is merged below as separate files under its folder.
        page.options.output = WebExportOptions::Output::folder;
        if (auto it = request.photosByActivity.find(a.id); it != request.photosByActivity.end())
            page.assets = it->second;
        page.pauses = request.pauses;
        page.config = request.config;
        // A failing stage fails the whole site: nothing built so far is returned.
        Output stagePage = renderActivityPage(page, repository, sources);
        stagePages.push_back(stagePage.figures);
        // One stage with a plain map marks the whole site, while missing and requested tiles are
        // added up over the stages.
        out.plainMap = out.plainMap || stagePage.plainMap;
        out.mapGaps.missing += stagePage.mapGaps.missing;
        out.mapGaps.requested += stagePage.mapGaps.requested;
        const std::string prefix = "etape-" + std::to_string(number) + "/";
        // The stage's "index.html" becomes "etape-2/index.html", so equal names from different
        // stages do not collide. The bytes are moved out, so stagePage.files must not be read
        // afterwards.
        for (auto& [path, bytes] : stagePage.files)
            out.files[prefix + path] = std::move(bytes);

        std::vector<std::pair<double, double>> coords;
        std::vector<std::size_t> parts;
        // A track that cannot be read or decoded costs the stage its line on the overview map and
        // nothing more: the catch empties both lists and the stage keeps its number, legend entry
        // and navigation item.
        try {
            if (auto blob = repository.fetchTrackData(a.id); blob && !blob->empty()) {
                TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
                const TrackGeometry geometry(std::move(track.points), std::move(track.partStarts));
                if (!geometry.points().empty()) {
                    // The last index is inclusive, so the check for an empty geometry must come
                    // first: size() − 1 would wrap on zero points.
                    DrawnCoordinates drawn =
                        drawnCoordinates(geometry, 0, geometry.points().size() - 1, overviewCoordinates);
                    coords = std::move(drawn.coords);
                    parts = std::move(drawn.lineStarts);
                }
            }
        } catch (const std::exception&) {
            coords.clear();
            parts.clear();
        }
        // The values are given by position and must follow the order of RaidStage's fields. The
        // two moved lists are declared inside the loop, so the next stage starts with fresh ones.
        stages.push_back({number, a.title, frenchDate(a.startDate, DateStyle::medium, DateStyle::none), a.distance,
                          a.elevationGain, std::move(coords), raidStageColor(number), std::move(parts)});
    }

    std::optional<std::string> coverPath;
    if (request.raid.coverImageData) {
        // The path is relative to the root, where the shell page lies, so that page can use it
        // unchanged.
        coverPath = "assets/cover." + imageExtension(*request.raid.coverImageData);
        out.files[*coverPath] = bytesOf(*request.raid.coverImageData);
    }
    std::vector<std::string> avatarPaths;
    for (std::size_t k = 0; k < request.raid.participants.size(); ++k) {
        const auto& p = request.raid.participants[k];
        std::string path;
        if (p.avatarImageData) {
            // The number is the participant's position, not a count of pictures: if only the
            // second has one, its name starts with "avatar-2".
            path = "assets/avatar-" + std::to_string(k + 1) + "." + imageExtension(*p.avatarImageData);
            out.files[path] = bytesOf(*p.avatarImageData);
        }
        // Added even when empty, to keep the list in step with the participants; participantItem
        // looks paths up by position.
        avatarPaths.push_back(std::move(path));
    }
    if (progress)
        progress("Page du raid…", m / (m + 1));

    std::vector<std::string> overviewPaths;
    // The overview lies one folder down, in "apercu/", so its picture paths must climb first:
    // "assets/avatar-1.png" becomes "../assets/avatar-1.png". An empty path stays empty, or the
    // participant would get a broken picture instead of an initial.
    for (const auto& p : avatarPaths)
        overviewPaths.push_back(p.empty() ? p : "../" + p);
    const std::string accent = raidAccent(activities);
    const LeafletTileLayer tiles = leafletTileLayer(request.layer, request.config);
    // Written after the loop because the page needs the figures and lines of every stage.
    out.files["apercu/index.html"] = QByteArray::fromStdString(raidOverviewPage(
        request.raid, stagePages, tiles, overviewPaths, stages, accent, request.options.includeNotes, request.config));
    out.files["index.html"] = QByteArray::fromStdString(raidShellPage(request.raid, coverPath, stages, accent));
    return out;
}

} // namespace corvel::Pages
