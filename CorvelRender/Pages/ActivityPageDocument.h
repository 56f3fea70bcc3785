#pragma once
// The HTML text of one activity page: header, statistics cards, map, profile,
// gallery, notes and footer, with its inline style sheet and its three
// scripts (interactive map, interactive profile, lightbox). Built in one pass
// from values the page pipeline prepared; never fails.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelRender/Pages/PageConfiguration.h"
#include "CorvelRender/Pages/PageText.h"
#include "CorvelRender/Pages/WebExportOptions.h"

namespace corvel::Pages {

/// The tiles a map picture lacks (left white) out of those it asked.
struct MapGaps {
    std::size_t missing = 0;
    std::size_t requested = 0;

    bool any() const noexcept { return missing > 0 && requested > 0; }
    friend bool operator==(const MapGaps&, const MapGaps&) = default;
};
/// What a page or a report says under a map picture that lacks tiles:
/// "Fond de carte incomplet : 4 tuiles sur 12 n’ont pas pu être téléchargées…".
std::string incompleteMapNote(const MapGaps& gaps);

struct PageAssets {
    std::optional<QByteArray> mapImage;            ///< images/carte.png
    std::optional<QByteArray> distanceChartImage;  ///< images/profil-distance.png
    std::optional<QByteArray> timeChartImage;      ///< images/profil-temps.png
    /// The same charts drawn for a phone's width: images/profil-distance-etroit.png, images/profil-temps-etroit.png.
    std::optional<QByteArray> narrowDistanceChartImage;
    std::optional<QByteArray> narrowTimeChartImage;
    /// The four again for a dark page, "-sombre" before ".png".
    std::optional<QByteArray> darkDistanceChartImage, darkNarrowDistanceChartImage;
    std::optional<QByteArray> darkTimeChartImage, darkNarrowTimeChartImage;
    std::vector<PhotoItem> photos;
};

struct PageDocumentInput {
    ActivitySummary activity;
    PageAssets assets;
    WebExportOptions options;
    std::vector<LegendItem> slopeLegend;
    bool hasHeartRate = false;
    MapLayer layer = MapLayer::ignScan25;
    double movingTime = 0;   ///< seconds
    double pauseTime = 0;
    double ascentTime = 0;
    double descentTime = 0;
    double flatTime = 0;
    /// The map picture's tiles could not be had: it is the track on a plain background, and says so.
    bool plainMap = false;
    /// The tiles the map picture lacks, left white: said under it.
    MapGaps mapGaps;
    std::vector<std::pair<double, double>> mapCoordinates;  ///< latitude, longitude
    /// The map coordinates that open a part of the recording: each part is its own line.
    std::vector<std::size_t> mapPartStarts;
    std::vector<std::string> speedColors;
    std::vector<std::string> slopeColors;
    std::string profileData;
    std::optional<std::string> previewPicture;  ///< relative path
    std::optional<std::string> publicURL;       ///< ends with "/"
    bool isRoute = false;
    std::string pointsOfInterest = "[]";        ///< JSON array
};

std::string activityPageHTML(const PageDocumentInput& input, const PageConfiguration& config = {});

/// The three scripts, each empty when its part of the page is absent.
std::string mapScript(const PageDocumentInput& input, const std::string& accent, const PageConfiguration& config);
std::string profileScript(const std::string& profileData);
std::string photoScript(const PageDocumentInput& input, bool interactiveMap);
/// The style sheet between the style tags.
std::string pageStyleSheet(const std::string& accent);

} // namespace corvel::Pages
