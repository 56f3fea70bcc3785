#pragma once
// The film of one track: an optional title card (90 frames), the track
// animation (901 frames in which a marker travels the track at a constant
// speed along the distance, over a fixed map with the whole track, with the
// head-up display, the profile and the point-of-interest labels), the photo
// and video inserts at their places, an optional end card (150 frames), and
// the inserts' sound. 30 frames per second, H.264 in MP4.
//
// `exportFilm` is a coroutine on the main thread (the map's tiles are fetched
// there); the preparation, the frames and the encoding run on the thread
// pool. The progress function is called on the main thread while the map's
// tiles come, then on the pool (the caller moves the values to its own thread). The film is written in a private folder and renamed to
// the output only once whole; a failed film leaves nothing behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <QImage>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelQt/Pause.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::Film {

/// The picture of a view of a map scene (the film's base picture).
using MapSceneSource = std::function<QCoro::Task<QImage>(MapImageExporter::ViewRequest view)>;
using ProgressFunction = std::function<void(double fraction)>;

struct ExportEnvironment {
    /// None: the map engine's drawing of the view with its tiles over `map`.
    MapSceneSource mapImage;
    MapImageExporter::ExportEnvironment map;
    /// The wait between map attempts; none: a timer.
    Pause pause;
    /// From the user defaults ("pauseThresholdMinutes", "pauseRadiusMeters").
    PauseRule pauseRule;
    /// Where the film is made before it is renamed; empty: "Films" in the cache folder.
    std::filesystem::path temporaryFolder;
    /// Told, on the drawing thread, of each photo or video left out of the film
    /// because it could not be read (the caller names them when the film is done).
    std::function<void(const std::filesystem::path&)> unusableMedia;
    /// Told, on the main thread, when the map was made with some of its tiles
    /// missing (white squares), so that the caller says so when the film is done.
    std::function<void()> incompleteMap;
    /// Told, on the main thread, how many of the map's tiles have come out of how
    /// many, as they come (each attempt counts again), so that the caller says so.
    std::function<void(std::size_t done, std::size_t total)> mapTiles;
    /// The product web site's display name in the end card's footer.
    std::string siteName = "Corvel";
};

inline constexpr int trackFrames = 901;
inline constexpr int titleFrames = 90;
inline constexpr int endFrames = 150;
inline constexpr int labelFrames = 75;
inline constexpr auto mapRetryPause = std::chrono::milliseconds(2000);
/// The share of a film's progress its map's tiles take when they are downloaded
/// (then the frames take the rest); the frames take it all with a given map.
inline constexpr double mapProgressShare = 0.3;
/// Without a time-out of their own, the map's tiles each get this long, every attempt included…
inline constexpr auto mapTileTimeout = std::chrono::milliseconds(10'000);
/// …and a map whose first tiles all failed, this many, is given up at once
/// (a server out of reach), rather than after every tile has been tried.
inline constexpr std::size_t mapGiveUpAfterFailures = 4;

/// Removes a film's temporary files however the render ends.
struct TemporaryFiles {
    std::vector<std::filesystem::path> paths;
    ~TemporaryFiles()
    {
        for (const std::filesystem::path& p : paths) {
            std::error_code ignored;
            std::filesystem::remove(p, ignored);
        }
    }
};

/// The folder films are made in (0700), created when missing, rid of the
/// temporary films whose process has ended (a killed run's). Throws
/// `std::filesystem::filesystem_error`.
std::filesystem::path privateFolder(const ExportEnvironment& environment);
/// A temporary film's name in the private folder: "<prefix><UUID>.<process id>.mp4",
/// so that the films a running process owns are known.
std::string temporaryName(std::string_view prefix);
/// At program start, before any film: removes from the private folder every
/// temporary film no running film owns, whatever its age (those of ended
/// processes, of this process's id, and older names without one), and the
/// ".part" copies that killed copies left beside their destinations.
void sweepLeftovers(const ExportEnvironment& environment) noexcept;
/// Puts the finished film at `output`: a rename, or across file systems a
/// copy beside the output renamed over it, so the output is never half written.
void moveInto(const std::filesystem::path& film, const std::filesystem::path& output);

/// Writes the film to `output` (replacing it). The map is the environment's
/// source, else the map engine's export with the time-out and early end above.
/// Throws `TrackVideoError`.
QCoro::Task<> exportFilm(Track points, std::vector<TrackVideoMedia> media, VideoConfig config,
                         std::filesystem::path output, ProgressFunction progress, ExportEnvironment environment = {});

/// The base picture of `view` with up to three attempts, 2 s apart, each
/// failure logged: an opaque frame-sized image of the viewport's pixels.
/// Throws `TrackVideoError(snapshotFailed)` after the third.
QCoro::Task<QImage> fetchMap(MapImageExporter::ViewRequest view, MapLayer layer, MapSceneSource source, Pause pause);

} // namespace corvel::Film
