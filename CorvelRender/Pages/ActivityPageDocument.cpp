/*
 * Writes a whole activity page as one string of HTML from values already prepared in the input.
 * activityPageHTML decides once whether the map and the profile are interactive, then uses each
 * decision both for the section's markup and for the scripts at the end, so a container and its
 * script come together. The map, profile, photo and notes functions each return their own piece,
 * or an empty string when they have nothing to show, which leaves no heading without content.
 * Pieces are appended in document order, and the content security policy is applied last, to the
 * complete text.
 */
#include "CorvelRender/Pages/ActivityPageDocument.h"

#include <cmath>

#include <fmt/format.h>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelMapKit/MapTrackPalette.h"
#include "CorvelRender/Pages/PageResources.h"

namespace corvel::Pages {

// Singular or plural follows the missing count alone, in both halves of the sentence: 1 of 12
// gives "1 tuile sur 12 n’a pas pu", 4 of 12 gives "4 tuiles sur 12 n’ont pas pu". Zero would read
// as a plural, so callers test MapGaps::any() first.
std::string incompleteMapNote(const MapGaps& gaps)
{
    const bool one = gaps.missing == 1;
    return "Fond de carte incomplet : " + std::to_string(gaps.missing) + (one ? " tuile sur " : " tuiles sur ")
         + std::to_string(gaps.requested)
         + (one ? " n’a pas pu être téléchargée (serveur lent ou incomplet) ; elle est laissée en blanc."
                : " n’ont pas pu être téléchargées (serveur lent ou incomplet) ; elles sont laissées en blanc.");
}

namespace {

// Changes ASCII letters only, whatever the locale: "gpx" becomes "GPX", while the bytes of a
// multi-byte UTF-8 character fall outside a to z and pass through intact.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// llround rounds halves away from zero and yields an integer, so 12.5 prints as "13 m" and -0.3 as
// "0 m", without a minus sign.
std::string wholeMetres(double metres) { return fmt::format("{} m", std::llround(metres)); }

std::string cards(const PageDocumentInput& in, bool sailing)
{
    const ActivitySummary& a = in.activity;
    std::string out;
    // Distances are in metres; a sailing activity divides them by 1852, the metres in a nautical
    // mile, so 9260 m shows as "5.00 NM".
    out += statCardHTML("📏", "Distance",
                        sailing ? fmt::format("{:.2f} NM", a.distance / 1852.0) : formatDistance(a.distance));
    out += statCardHTML("⬆️", "Dénivelé +", wholeMetres(a.elevationGain));
    out += statCardHTML("⬇️", "Dénivelé −", wholeMetres(a.elevationLoss));
    // A route stops at distance and climb: the durations, speeds and heart rates below belong to a
    // recording.
    if (in.isRoute)
        return out;
    out += statCardHTML("🕐", "Durée totale", formatDuration(a.duration));
    out += statCardHTML("⏱️", "En mouvement", formatDuration(in.movingTime));
    // From here a card appears only when its time is above zero, so a recording without pauses
    // shows no "En pause" card rather than a zero.
    if (in.pauseTime > 0)
        out += statCardHTML("⏸️", "En pause", formatDuration(in.pauseTime));
    if (in.ascentTime > 0)
        out += statCardHTML("↗️", "Temps en montée", formatDuration(in.ascentTime));
    if (in.descentTime > 0)
        out += statCardHTML("↘️", "Temps en descente", formatDuration(in.descentTime));
    if (in.flatTime > 0)
        out += statCardHTML("➡️", "Temps à plat", formatDuration(in.flatTime));
    std::string average = formatSpeed(sailing, a.avgSpeed);
    // An average of the timed stretches only says so beside the whole distance.
    if (const auto timed = ActivityStatsCalculator::timedStretch(a.distance, a.movingDuration, a.avgSpeed))
        average += " (sur " + (sailing ? fmt::format("{:.2f} NM", *timed / 1852.0) : formatDistance(*timed))
            + " chronométrés)";
    out += statCardHTML("💨", "Vitesse moy.", average);
    out += statCardHTML("⚡️", "Vitesse max", formatSpeed(sailing, a.maxSpeed));
    if (a.avgHeartRate)
        out += statCardHTML("❤️", "FC moyenne", fmt::format("{} bpm", std::llround(*a.avgHeartRate)));
    if (a.maxHeartRate)
        out += statCardHTML("❤️", "FC max", fmt::format("{} bpm", std::llround(*a.maxHeartRate)));
    return out;
}

std::string mapSection(const PageDocumentInput& in, bool interactive)
{
    // The interactive map is only an empty container here; activityPageHTML adds mapScript under
    // the same flag. The picture and its notes are not used in this case.
    if (interactive)
        return R"(<section class="section"><h2>Carte</h2><div id="map" class="map interactive"></div></section>)";
    if (!in.assets.mapImage)
        return {};
    std::string out = R"(<section class="section"><h2>Carte</h2><img class="map" src="images/carte.png" alt=")"
                    + escapeHTML("Carte du parcours") + R"(" loading="lazy">)";
    // The three notes depend on what the picture holds: a plain background shows no tiles, so it
    // gets neither the layer's credit nor the count of missing tiles, while a tiled picture can
    // get both.
    if (in.plainMap)
        out += R"(<p class="map-plain-note">)"
             + escapeHTML("Fond de carte indisponible : ses tuiles n’ont pas pu être téléchargées, le tracé est "
                          "dessiné sur un fond uni.")
             + "</p>";
    else {
        if (auto credit = attribution(in.layer))
            out += creditHTML(*credit);
        if (in.mapGaps.any())
            out += R"(<p class="map-plain-note">)" + escapeHTML(incompleteMapNote(in.mapGaps)) + "</p>";
    }
    return out + "</section>";
}

std::string profileSection(const PageDocumentInput& in, bool interactive)
{
    if (interactive) {
        std::string out = "<section class=\"section\"><h2 id=\"profile-title\">Profil</h2>\n  <div class=\"chart-block\">\n    ";
        // A route gets the canvas without the toolbar, hence no buttons for speed or time, just as
        // its cards leave those out.
        if (!in.isRoute)
            out += "    <div class=\"chart-toolbar\">\n"
                   "      <button class=\"segm active\" data-metric=\"altitude\">Altitude</button>\n"
                   "      <button class=\"segm\" data-metric=\"speed\">Vitesse</button>\n"
                   "      <span style=\"width:12px\"></span>\n"
                   "      <button class=\"seg active\" data-mode=\"distance\">Distance</button>\n"
                   "      <button class=\"seg\" data-mode=\"time\">Temps</button>\n"
                   "    </div>";
        out += "\n    <div class=\"chart-wrap\"><canvas id=\"profile\"></canvas><div id=\"profile-tip\" class=\"tip\"></div></div>\n"
               "    <div class=\"legend\" id=\"profile-legend\"></div>\n  </div>\n</section>";
        return out;
    }
    // A phone gets the chart drawn for its width, whose text it can read; a
    // dark screen (not its print) the chart drawn in its colours.
    auto chart = [&](const char* name, bool narrow, const char* alt) {
        const bool dark = in.assets.darkDistanceChartImage || in.assets.darkTimeChartImage;
        const std::string images = std::string("images/") + name;
        std::string out = "<picture>";
        // A browser takes the first source whose media matches, so the order runs from the
        // narrowest condition to the widest: on a dark phone the plain dark source would match
        // too, and would win if it came first. The x delimiter is needed because the media text
        // itself contains a parenthesis followed by a quote, which would end an ordinary raw
        // string.
        if (dark && narrow)
            out += R"x(<source media="screen and (prefers-color-scheme: dark) and (max-width: 600px)" srcset=")x" + images
                 + R"(-etroit-sombre.png">)";
        if (dark)
            out += R"x(<source media="screen and (prefers-color-scheme: dark)" srcset=")x" + images + R"(-sombre.png">)";
        if (narrow)
            out += std::string(R"x(<source media="(max-width: 600px)" srcset="images/)x") + name + R"(-etroit.png">)";
        return out + R"(<img class="chart" src="images/)" + name + R"(.png" alt=")" + escapeHTML(alt)
             + R"(" loading="lazy"></picture>)";
    };
    std::string distance;
    if (in.assets.distanceChartImage) {
        distance = R"(<div class="chart-block"><h3>Distance / pente</h3>)"
                 + chart("profil-distance", in.assets.narrowDistanceChartImage.has_value(), "Profil distance / pente")
                 + R"(<div class="legend">)";
        for (const auto& item : in.slopeLegend)
            distance += legendItemHTML(item);
        distance += "</div></div>";
    }
    std::string time;
    if (in.assets.timeChartImage) {
        // The shares are taken of moving plus paused time, not of the activity's duration, so both
        // refer to the same whole: 2700 s moving and 900 s paused are measured against 3600 s.
        double total = in.movingTime + in.pauseTime;
        time = R"(<div class="chart-block"><h3>Temps / mouvement</h3>)"
             + chart("profil-temps", in.assets.narrowTimeChartImage.has_value(), "Profil temps / mouvement")
             + R"(<div class="legend">)";
        time += R"(<span class="li"><i style="background:#34c759"></i>En mouvement : )"
              + escapeHTML(formatDuration(in.movingTime)) + percentSuffix(in.movingTime, total) + "</span>";
        time += R"(<span class="li"><i style="background:#8e8e93"></i>Pause : )" + escapeHTML(formatDuration(in.pauseTime))
              + percentSuffix(in.pauseTime, total) + "</span>";
        if (in.hasHeartRate)
            time += R"(<span class="li"><i style="background:#ff3b30"></i>Fréquence cardiaque</span>)";
        time += "</div></div>";
    }
    // Either chart may be missing alone; the section and its heading go only when both are.
    if (distance.empty() && time.empty())
        return {};
    return R"(<section class="section"><h2>Profil altimétrique</h2>)" + distance + time + "</section>";
}

std::string photoSection(const PageDocumentInput& in)
{
    if (in.assets.photos.empty())
        return {};
    std::string out = R"(<section class="section"><h2>Photos</h2><div class="photos">)";
    // The position in the list is the number handed to galleryItemHTML, so the gallery follows the
    // order of assets.photos. One lightbox, placed after the section, serves all the items.
    for (std::size_t i = 0; i < in.assets.photos.size(); ++i)
        out += galleryItemHTML(static_cast<int>(i), in.assets.photos[i]);
    return out + R"(</div></section><div id="lightbox" class="lightbox" role="dialog" aria-modal="true" aria-label="Photo agrandie"><button type="button" class="lb-close" aria-label="Fermer">✕</button><div class="lb-content"></div></div>)";
}

std::string notesSection(const PageDocumentInput& in)
{
    if (!in.options.includeNotes || !in.activity.notes)
        return {};
    // Trimming comes before the emptiness test, so notes that trim to nothing produce no section.
    std::string notes = trimmedText(*in.activity.notes);
    if (notes.empty())
        return {};
    // Escaping must come before the line breaks are turned into tags; the other way round, the
    // inserted <br> would itself be escaped and shown as text. "a\nb" ends as "a<br>b".
    std::string escaped = escapeHTML(notes);
    std::string out;
    for (char c : escaped) {
        if (c == '\n')
            out += "<br>";
        else
            out += c;
    }
    return R"(<section class="section"><h2>Notes</h2><p class="notes" dir="auto">)" + out + "</p></section>";
}

} // namespace

std::string activityPageHTML(const PageDocumentInput& in, const PageConfiguration& config)
{
    const ActivitySummary& a = in.activity;
    // A title stored before the limit held at every import is shown as the PDF shows it.
    const std::string heading = limitedTitle(a.title);
    // One colour, taken from the activity's type, goes to both the style sheet and the map script,
    // so the two cannot differ.
    const std::string accent = hexColor(MapTrackPalette::color(a.activityType));
    const bool sailing = isSailing(a);
    // Asking for interactive is not enough: without coordinates, or without profile data just
    // below, the flag is false and the section falls back to its pictures, if there are any.
    const bool interactiveMap = in.options.map == WebExportOptions::MapRendering::interactive && !in.mapCoordinates.empty();
    const bool interactiveProfile =
        in.options.profile == WebExportOptions::ProfileRendering::interactive && !in.profileData.empty();
    const std::string typeName(displayName(a.activityType));
    const std::string date = frenchDate(a.startDate, DateStyle::longStyle, DateStyle::shortStyle);
    const std::string description = typeName + " · " + formatDistance(a.distance) + " · +"
                                  + std::to_string(std::llround(a.elevationGain)) + " m · " + date;

    std::string out;
    // A size estimate that spares repeated reallocation, not a limit: 64 KiB of fixed text, the
    // profile data as it is, and 40 bytes per coordinate, so 1000 points add 40,000 bytes.
    out.reserve(64 * 1024 + in.profileData.size() + in.mapCoordinates.size() * 40);
    out += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
         + escapeHTML(documentTitleText(shortenedText(a.title, shortTitleCharacters))) + "</title>\n";
    out += metaTagsHTML(shortenedText(a.title, shortTitleCharacters), description, in.previewPicture, in.publicURL) + "\n";
    // Leaflet's own tags come before the script that puts it in French, and all of them before
    // mapScript at the end of the body. A page with a map picture gets none of them.
    if (interactiveMap) {
        out += leafletStyleTag(config.leafletBase);
        out += leafletScriptTag(config.leafletBase);
        out += leafletInFrenchScript();
    }
    // print.css follows the page's style sheet in the same element, so at equal specificity its
    // rules win over the earlier ones.
    out += "\n<style>" + pageStyleSheet(accent) + PageResources::text("print.css") + "</style>\n</head>\n<body>\n<main class=\"page\">\n";
    // The badge carries the activity's kind, as the calendar's titles do: an empty disc said nothing.
    out += "  <header class=\"hero\">\n    <div class=\"badge\" role=\"img\" aria-label=\"" + escapeHTML(typeName) + "\">"
         + std::string(emoji(a.activityType)) + "</div>\n    <div class=\"hero-text\">\n      <h1 dir=\"auto\""
         + (isLongTitle(heading) ? " class=\"long\"" : "") + ">"
         + userText(heading) + "</h1>\n      <p class=\"subtitle\">" + escapeHTML(typeName) + " · " + escapeHTML(date)
         + "</p>\n      ";
    if (!a.tags.empty()) {
        out += "<div class=\"tags\">";
        for (const auto& tag : a.tags)
            out += "<span class=\"tag\">" + userText(tag) + "</span>";
        out += "</div>";
    }
    out += "\n    </div>\n  </header>\n  <section class=\"metrics\">" + cards(in, sailing) + "</section>\n  ";
    out += mapSection(in, interactiveMap) + "\n  ";
    out += profileSection(in, interactiveProfile) + "\n  ";
    out += photoSection(in) + "\n  ";
    out += notesSection(in);
    out += "\n  <footer><p class=\"source\">" + userText(sourceText(a)) + " · Fichier : "
         + escapeHTML(upper(rawValue(a.sourceFileFormat))) + " " + userText(fileNameOnly(a.sourceFileName))
         + "</p><p class=\"madeby\">Généré par Corvel</p></footer>\n</main>\n";
    // The scripts follow the main element, so the map, the canvas and the gallery are already
    // parsed when they run.
    out += (interactiveMap ? mapScript(in, accent, config) : std::string()) + "\n";
    out += (interactiveProfile ? profileScript(in.profileData) : std::string()) + "\n";
    out += photoScript(in, interactiveMap);
    if (interactiveMap)
        out += "\n" + mapUnavailableScript() + "<script>" + PageResources::text("print-maps.js") + "</script>\n";
    out += "\n</body>\n</html>";
    // This step stays last because it is given the finished text, inline styles and scripts
    // included; anything appended afterwards would escape its notice. The tile layer is passed
    // only when the page holds an interactive map.
    return withContentSecurityPolicy(std::move(out), config,
                                     interactiveMap ? std::optional(leafletTileLayer(in.layer, config)) : std::nullopt);
}

} // namespace corvel::Pages
