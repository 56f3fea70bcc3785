#pragma once
// Turns a rectangle of a map layer and a set of tracks into a PNG image: the
// layer's tiles are downloaded (the stand-in sources for the platform maps),
// drawn on a canvas of the size asked (the chosen zoom's tiles scaled to it; a
// region too small for the layer's top zoom is widened about its centre so
// that those tiles are enlarged at most twice), the
// tracks and the layer's attribution drawn over them at the canvas's own
// pixels, and encoded. The canvas is drawn through `MapRenderer`, as
// the map view is: `renderView` gives the picture of a scene (a view's own, a
// film's frame), `exportView` its PNG.
//
// `exportImage` is a coroutine on the thread of the tile session (the main
// thread); the canvas is made, drawn on and encoded on the thread pool, each
// tile drawn as it arrives so that no tile is held once drawn. The progress
// callback is called from the coroutine, one call at a time, in order.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TileDownload.h"
#include "CorvelMapKit/TrackOverlayInput.h"
#include "CorvelMapKit/View/MapRenderer.h"
#include "CorvelMapKit/View/MapScene.h"
#include "CorvelMapKit/View/MarkerImages.h"
#include "CorvelMapKit/WebMercator.h"

namespace corvel {

enum class MapImageExportErrorKind {
    emptyRegion,     ///< the rectangle or the canvas has no area
    contextFailure,  ///< a drawing surface or its image could not be made
    encodingFailure, ///< the PNG encoding gave nothing
    noTiles,         ///< not one tile of the map arrived: a blank image is no export
};
std::string_view errorKindName(MapImageExportErrorKind kind) noexcept;
using MapImageExportError = ComponentError<MapImageExportErrorKind>;

namespace MapImageExporter {

inline constexpr std::size_t maxTiles = 1200;
/// Without full detail, the drawn region may be at most this much larger than asked.
inline constexpr double maxOversize = 1.4;
/// Without full detail, the layer's top zoom tiles are enlarged at most this much.
inline constexpr double maxMagnification = 2;

/// Where the tiles come from and how they are fetched.
struct ExportEnvironment {
    TileServers servers = configuredTileServers();
    TileDownloadContext downloads;
    /// `exportImage` ends with `noTiles` as soon as this many tiles have failed
    /// before any arrived, instead of waiting for the rest (zero: never), so
    /// that a server out of reach is known at once.
    std::size_t giveUpAfterFailures = 0;
    /// When above zero, the picture's downloads share a `TileReach` of this
    /// limit: a server that refuses or never answers is given up within one
    /// idle time-out (`downloads.idleTimeout`) instead of after every retry.
    std::size_t giveUpAfterUnanswered = 0;
    /// Told by `exportImage`, once its picture is made, how many of its tiles
    /// could not be had (blank squares) out of how many were asked.
    std::function<void(std::size_t missing, std::size_t requested)> missingTiles = {};
    /// When above zero, the time the picture's tiles have, however they keep
    /// coming: then those still asked are given up (their requests cancelled,
    /// their places in the session freed) and `exportImage` draws the picture
    /// with the tiles that came (`noTiles` when none did). Unlike one
    /// download's idle time-out, it is for a picture someone waits for.
    std::chrono::milliseconds pictureTimeout{0};
};

/// The PNG bytes of the layer's `rect` (map points) with the tracks drawn
/// over it (without `fullDetail`, its `framedRegion`); the image's longer side
/// is `pixelSize`, or as detailed as 1,200 tiles allow with `fullDetail`.
/// Throws `MapImageExportError`.
QCoro::Task<QByteArray> exportImage(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks, int pixelSize,
                                    bool fullDetail, std::optional<QColor> trackColor = {},
                                    ProgressCallback progress = {}, ExportEnvironment environment = {});

/// The same picture with no tile at all: the tracks over a plain background,
/// without a credit, for a page or a report whose tiles could not be had.
/// Synchronous, on any thread; none when the region or canvas has no area.
std::optional<QByteArray> plainImage(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks,
                                     int pixelSize, std::optional<QColor> trackColor = {});

/// How the pictures of pages and reports fetch their tiles: a request ends
/// after `documentIdleTimeout` without a byte, the server is given up once
/// four requests have had no answer before any came, so that a server that
/// refuses or never answers is known within seconds, and the picture has
/// `documentPictureTimeout` in all, so that a server that sends slowly
/// (a trickle that no idle time-out ends) costs no page more than that.
inline constexpr std::chrono::milliseconds documentIdleTimeout{4000};
inline constexpr std::chrono::milliseconds documentPictureTimeout{20000};
ExportEnvironment documentEnvironment();

/// A page's or a report's map picture and the tiles it lacks (left white),
/// which the page, the report and the sheet say.
struct DocumentMap {
    std::optional<QByteArray> png; ///< none when it could not be drawn
    std::size_t missingTiles = 0;
    std::size_t requestedTiles = 0;

    DocumentMap() = default;
    DocumentMap(std::nullopt_t) {}
    DocumentMap(std::optional<QByteArray> picture) : png(std::move(picture)) {}
    DocumentMap(QByteArray picture) : png(std::move(picture)) {}
};
/// A page's or a report's map picture, from any thread: `exportImageWaiting`
/// over `documentEnvironment`.
DocumentMap documentPicture(MapLayer layer, MapRect region, const TrackOverlayInput& track, int pixelSize,
                            QColor color);
/// The same over another environment (its servers, session, time-outs).
DocumentMap documentPictureIn(MapLayer layer, MapRect region, const TrackOverlayInput& track, int pixelSize,
                              QColor color, ExportEnvironment environment);

/// `exportImage` for a caller that blocks until the picture is there (a page
/// or report builder). The export always runs on the application's thread,
/// where the tile session lives: a caller on another thread waits while it
/// runs there; a caller on that thread runs a local event loop meanwhile, so
/// that the tiles it waits for can arrive. None when the export fails, when
/// there is no application, or after `timeout`, when the picture's tiles
/// still asked are given up too (the environment's `pictureTimeout` is at
/// most `timeout`).
std::optional<QByteArray> exportImageWaiting(MapLayer layer, MapRect rect, std::vector<TrackOverlayInput> tracks,
                                             int pixelSize, bool fullDetail, std::optional<QColor> trackColor,
                                             std::chrono::milliseconds timeout, ExportEnvironment environment = {});

/// A scene to draw as a view of `viewport` points shows it at `devicePixelRatio`.
struct ViewRequest {
    MapScene scene;
    QSizeF viewport;
    double devicePixelRatio = 1;
    /// `kept`: the tracks through the kept image, as a view on screen draws them;
    /// `single`: stroked straight on the canvas, as one picture is.
    MapRenderer::Frames frames = MapRenderer::Frames::kept;
    MarkerImages::GlyphSource glyphs = {};
    ProgressCallback progress = {};
    ExportEnvironment environment = {};
};

/// The picture of the request's scene: each tile layer's visible tiles
/// downloaded at the level the view asks at its ratio (the scene's images at
/// hand are not used), drawn as they arrive, then the rest of the scene, on an
/// opaque canvas of the viewport's pixels (its ratio set). Keeps to the
/// environment's early end and tells it of missing tiles. Throws
/// `MapImageExportError` (`emptyRegion`, `contextFailure`, `noTiles` when tiles
/// were asked and not one arrived).
QCoro::Task<QImage> renderView(ViewRequest request);
/// The PNG bytes of `renderView`'s picture; also `encodingFailure`.
QCoro::Task<QByteArray> exportView(ViewRequest request);

/// The region a picture of `pixelSize` shows without full detail: `rect`, or,
/// when it spans less than `pixelSize / maxMagnification` pixels of the
/// layer's top zoom, `rect` widened about its centre, its proportions kept, to
/// that span (a few metres of track framed with their surroundings, not one
/// tile magnified many times).
MapRect framedRegion(MapLayer layer, MapRect rect, int pixelSize);

/// The first zoom from the layer's maximum down that keeps to 1,200 tiles and,
/// without full detail, to 1.4 × the pixel size; it goes below the lowest zoom
/// the layer serves only when the tile cap forces it, and never below 3.
int chooseZoom(MapLayer layer, MapRect rect, int pixelSize, bool fullDetail);
/// The lowest zoom a layer serves tiles at: its minimum, or the first level of its matrix set.
int lowestServedZoom(MapLayer layer) noexcept;
/// Columns × rows of tiles the rectangle spans at z.
std::size_t tileCount(MapRect rect, int z);

/// Colour of each track that has coordinates, in order: the given colour;
/// else palette colours by index when two or more tracks share one type; else type colours.
std::vector<QColor> trackColors(const std::vector<TrackOverlayInput>& tracks, std::optional<QColor> trackColor);
/// The tracks as the canvas draws them: a line per part (`lineRanges`) of
/// each track that has coordinates, in the track's colour (see `trackColors`).
std::vector<TrackPolyline> trackLines(const std::vector<TrackOverlayInput>& tracks, const std::vector<QColor>& colors);

/// round(W × s) × round(H × s), each at least 1, smoothly; the image itself when that fails.
QImage downscale(const QImage& image, double scale);

} // namespace MapImageExporter
} // namespace corvel
