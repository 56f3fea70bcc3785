#pragma once
// The small pieces every page builder writes: escaping into HTML and into
// script strings, the texts of distances, durations, speeds, shares and French
// dates, the markup of a statistics card, a legend entry, a map credit, a
// gallery element, the source line and the link-preview meta tags, the tile
// source of an interactive map, and the colour writer. Pure functions; numbers
// are written with a point whatever the process locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QColor>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ColorComponents.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelRender/Pages/PageConfiguration.h"

namespace corvel {

struct LeafletTileLayer {
    std::string urlTemplate;  ///< with "{z}", "{x}", "{y}"
    int maxZoom = 19;
    std::string attribution;

    friend bool operator==(const LeafletTileLayer&, const LeafletTileLayer&) = default;
};

namespace Pages {

struct LegendItem {
    std::string label;
    std::string color;  ///< CSS colour, "#RRGGBB"

    friend bool operator==(const LegendItem&, const LegendItem&) = default;
};

/// One photo or video of a page, in gallery order.
struct PhotoItem {
    QByteArray data;  ///< JPEG, or MP4 for a video
    bool isVideo = false;
    std::optional<QByteArray> poster;  ///< JPEG still of a video
    std::optional<double> lat;  ///< degrees, WGS 84
    std::optional<double> lon;
};

/// Leaflet 1.9.4's style sheet and script tags from `base` (the CDN), each with
/// the release files' SRI hash: a CDN that serves other bytes runs nothing.
std::string leafletStyleTag(const std::string& base);
std::string leafletScriptTag(const std::string& base);
/// A script, right after Leaflet's, that puts its controls' texts in French
/// ("Zoom avant", "Zoom arrière" and the attribution link's title) before any
/// map is made.
std::string leafletInFrenchScript();
/// `&`, `<`, `>`, `"` as entities, in that order; the apostrophe stays.
std::string escapeHTML(std::string_view text);
/// A user's text escaped inside `<bdi>`, with every embedding, override and
/// isolate it leaves open closed at its end: a name in a right-to-left
/// script, or an override left open in it, never reorders the page's text
/// around it (the element alone does not hold once the text wraps).
std::string userText(std::string_view text);
/// `text` with what it leaves open closed at its end (U+202C, U+2069).
std::string closedDirections(std::string_view text);
/// For text without markup (a document's title, a script's label): `text`
/// closed and between U+2068 and U+2069, its direction its own.
std::string isolatedPlainText(std::string_view text);
/// A document's `<title>`: `text` without any direction mark, embedding,
/// override or isolate (U+200E, U+200F, U+061C, U+202A–U+202E, U+2066–U+2069),
/// which a bookmark or a tab would keep as invisible characters.
std::string documentTitleText(std::string_view text);
/// The last component of a stored file's path: what a published page names,
/// never the folders of the user's disk.
std::string fileNameOnly(std::string_view path);
/// The first `characters` code points of `text` and "…", or all of it.
std::string shortenedText(std::string_view text, std::size_t characters);
/// How much of a title is shown where it is not the subject (a card, a
/// list row, a map label, a window's title).
inline constexpr std::size_t shortTitleCharacters = 160;
/// A page's own heading of more characters (code points) than this is set
/// smaller, in full: a title at the limit (`titleMaxCharacters`) in the large
/// style would fill a phone's first screen on its own.
inline constexpr std::size_t longTitleCharacters = 60;
/// Whether `text` has more code points than longTitleCharacters.
bool isLongTitle(std::string_view text);
/// The page with a Content-Security-Policy meta element right after its
/// charset: only its own inline scripts (by their SHA-256) run; with `tiles`,
/// also Leaflet's one script from the configured CDN (by its address and its
/// hash), its style sheet and pictures, and images from the tile host.
std::string withContentSecurityPolicy(std::string html, const PageConfiguration& config,
                                      const std::optional<LeafletTileLayer>& tiles);
/// "scheme://host[:port]" of an address ("{s}." subdomains as "*."); empty when it has none.
std::string originOf(std::string_view address);
/// A script for the end of a page with maps: when Leaflet could not be loaded
/// (no network, blocked, or refused by its integrity check), each map's box
/// says so in French instead of staying blank.
std::string mapUnavailableScript();
/// A double-quoted script string. Besides backslash, quote and line feed,
/// `<` (so no "</script>" closes the script), CR, U+2028 and U+2029 (line
/// ends to a script) are escaped.
std::string jsString(std::string_view text);
/// "12.34 km" from 1000 m on, else the whole metres toward zero ("999 m").
std::string formatDistance(double metres);
/// "0m 59s" below an hour, else "25h 01m", the seconds toward zero; on the
/// pages and in the PDF report alike.
std::string formatDuration(double seconds);
/// "36.0 km/h", or "19.4 nœuds" for sailing.
std::string formatSpeed(bool sailing, double metresPerSecond);
/// " (33 %)", or empty when the total is not above 0.
std::string percentSuffix(double part, double total);
/// ICU fr_FR date in the process's time zone.
std::string frenchDate(Date date, DateStyle dateStyle, DateStyle timeStyle);

std::string statCardHTML(std::string_view icon, std::string_view label, std::string_view value);
std::string legendItemHTML(const LegendItem& item);
std::string creditHTML(std::string_view attribution);
std::string galleryItemHTML(int position, const PhotoItem& item);
/// "Source : Garmin · Edge 530" (not escaped).
std::string sourceText(const ActivitySummary& activity);
std::string metaTagsHTML(std::string_view title, std::string_view description,
                         const std::optional<std::string>& imagePath, const std::optional<std::string>& pageURL);
/// "speed", "slope" or "uniform".
std::string defaultTrackColorMode(const ActivitySummary& activity, const std::vector<std::string>& speedColors,
                                  const std::vector<std::string>& slopeColors);
LeafletTileLayer leafletTileLayer(MapLayer layer, const PageConfiguration& config = {});

/// "#RRGGBB", each component × 255 rounded half away from zero.
std::string hexColor(const ColorComponents& color);
std::string hexColor(const QColor& color);

/// WCAG's contrast ratio of two "#RRGGBB" colours, 1 to 21.
double contrastRatio(const std::string& first, const std::string& second);
/// The colour moved towards `towards` ("#000000" or "#FFFFFF") by the least
/// twentieths that give text in it, or on it, a contrast of 4.5 with each of
/// `against`: a hue kept where a reader must still read it.
std::string readableColor(const std::string& color, const std::string& towards, const std::vector<std::string>& against);
/// Black or white, whichever reads better on the colour.
std::string textColorOn(const std::string& background);

bool isSailing(const ActivitySummary& activity);
/// The text without white space and line breaks at either end.
std::string trimmedText(std::string_view text);

} // namespace Pages
} // namespace corvel
