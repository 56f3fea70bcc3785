#pragma once
// Turns one activity into the files of its page folder (relative path →
// bytes): reads the track, makes the pictures the options ask for, takes the
// chosen photos and videos, places the points of interest, and writes the
// document. Synchronous and self-contained, so the export runs it on a worker
// thread; the store is safe from any thread, and the map pictures and media
// come through the functions the caller gives.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/MediaPlacement.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelMapKit/WebMercator.h"
#include "CorvelRender/Pages/ActivityPageDocument.h"
#include "CorvelRender/Pages/PageConfiguration.h"
#include "CorvelRender/Pages/ProfileChartData.h"
#include "CorvelRender/Pages/WebExportOptions.h"

namespace corvel {

/// One photo or video of the photo library to put on a page.
struct PageMediaAsset {
    std::string identifier;
    bool isVideo = false;
    MediaIdentity media;                ///< what names it among the activity's media placements
    std::optional<Date> captureDate;
    std::optional<double> latitude;     ///< the asset's own location
    std::optional<double> longitude;
};

/// Where pictures and media come from; any member left empty gives nothing.
/// `fullImage` and `exportVideo` are called on the pool, several at once.
struct PageSources {
    /// PNG of the region on the layer with the track drawn in `color`, the long side about `pixelSize`,
    /// and the tiles it lacks; none when its tiles could not be had (the page or report then draws the
    /// track on a plain background).
    std::function<MapImageExporter::DocumentMap(MapLayer layer, MapRect region, const TrackOverlayInput& track,
                                                int pixelSize, QColor color)>
        mapPicture;
    /// The picture fitted in 1280 × 1280 (a video's still).
    std::function<std::optional<QImage>(const PageMediaAsset&)> fullImage;
    /// MP4 bytes of a video.
    std::function<std::optional<QByteArray>(const PageMediaAsset&)> exportVideo;
};

/// Everything one page is built from, taken when the export starts.
struct ActivityPageRequest {
    ActivitySummary activity;
    MapLayer layer = MapLayer::ignScan25;
    WebExportOptions options;
    std::vector<PageMediaAsset> assets;
    std::optional<std::string> publicURL;
    bool isRoute = false;
    PauseRule pauses;
    PageConfiguration config;
};

namespace Pages {

/// Relative path ("images/carte.png") → bytes.
using PageFiles = std::map<std::string, QByteArray>;

/// The figures an activity page's cards show, before they are written out.
struct PageFigures {
    double distance = 0;       ///< metres
    double elevationGain = 0;  ///< metres
    double elevationLoss = 0;  ///< metres
    double duration = 0;       ///< seconds, "Durée totale"
    double movingTime = 0;     ///< seconds, "En mouvement": the stored one, of the pause settings
    double pauseTime = 0;      ///< seconds

    friend bool operator==(const PageFigures&, const PageFigures&) = default;
};

/// The profiles a page and a report read off a track in parts (`partStarts`,
/// as stored), as the activity screen does: the distance axis and the phases
/// skip the step into each part. The pauses are found once.
struct PageProfiles {
    ElevationProfile altitudes;  ///< the altitude profile; empty without altitudes
    ElevationProfile everyPoint; ///< every point, only when `altitudes` is empty
    std::vector<bool> pauseMask; ///< of phases()
    std::vector<std::size_t> profileParts; ///< where the parts open in phases()
    PhaseDurations phase;

    /// What a time chart of phases() shades as pause: never the step into a part.
    std::vector<bool> chartMask() const { return ElevationProfileBuilder::chartPauseMask(pauseMask, profileParts); }

    /// What the pauses and phases are found on: `altitudes`, or every point without them.
    const ElevationProfile& phases() const noexcept { return altitudes.empty() ? everyPoint : altitudes; }
};
PageProfiles pageProfiles(const Track& points, std::span<const std::size_t> partStarts, const PauseRule& pauses);
/// The same over the track's geometry, whose breaks and distances it takes.
PageProfiles pageProfiles(const TrackGeometry& geometry, const PauseRule& pauses);

/// The figures of the page of `activity`: its stored ones (computed under the
/// pause settings, ActivityStatsCalculator::compute), whatever the phases.
PageFigures pageFigures(const ActivitySummary& activity, const PhaseDurations& phases);
/// The same, for the raid's screen and film, which hold the track too.
PageFigures pageFigures(const ActivitySummary& activity, const Track& points, const PauseRule& pauses,
                        std::span<const std::size_t> partStarts = {});

struct Output {
    PageFiles files;
    /// What the page's cards say (an activity page's; zero for other pages).
    PageFigures figures;
    /// The map picture's tiles could not be had: the page shows the track on a plain background and says so
    /// (a raid site's: one of its stages' at least).
    bool plainMap = false;
    /// The tiles the map picture lacks (left white, said on the page; a raid site's: its stages' together).
    MapGaps mapGaps;
};

/// Throws HTMLReportError (noTrackData) when the activity has no track, and
/// the store's or the track decoder's own errors unchanged.
Output renderActivityPage(const ActivityPageRequest& request, SqliteActivityRepository& repository,
                          const PageSources& sources = {});

/// The track as the map exporter draws it: the activity's identifier and type,
/// every point in order, drawn as the geometry's lines.
TrackOverlayInput trackOverlay(const TrackGeometry& geometry, const ActivitySummary& activity);
/// The region grown around its centre to a width of `aspect` × its height
/// (widened or made taller, never cut), so a picture of that shape shows it whole.
MapRect widenedRegion(MapRect region, double aspect = 1.6);
std::optional<QByteArray> renderOverviewImage(const std::vector<TrackPoint>& points, std::span<const std::size_t> partStarts,
                                              const ActivitySummary& activity, MapLayer layer, const PageSources& sources);
std::optional<QByteArray> jpegData(const QImage& image, double quality);
std::optional<double> altitudeAtDistance(const ElevationProfile& profile, double distance);
std::vector<LegendItem> slopeLegend(const ChartColorScale& scale, const SlopeScale& slopes);
/// The JSON of the points of interest, `<` written \u003c so that no name ends the script.
std::string pointsOfInterestJson(const std::vector<TrackPOI>& points, const std::vector<TrackPoint>& track,
                                 const ElevationProfile& altitudes, const std::vector<PhotoItem>& items);
/// The same over a resolver of the track that the caller already built.
std::string pointsOfInterestJson(const std::vector<TrackPOI>& points, const MediaTrackResolver& track,
                                 const ElevationProfile& altitudes, const std::vector<PhotoItem>& items);

} // namespace Pages
} // namespace corvel
