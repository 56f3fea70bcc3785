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
// pool, which also calls the progress function (the caller moves the values
// to its own thread). The film is written in a private folder and renamed to
// the output only once whole; a failed film leaves nothing behind.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelQt/Pause.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::TrackVideoExporter {

/// PNG bytes of the layer's map rectangle, the longer side about `pixelSize`.
using MapImageSource = std::function<QCoro::Task<QByteArray>(MapLayer layer, MapRect rect, int pixelSize)>;
using ProgressFunction = std::function<void(double fraction)>;

struct ExportEnvironment {
    /// None: the map engine's image export over `map`.
    MapImageSource mapImage;
    MapImageExporter::ExportEnvironment map;
    /// The wait between map attempts; none: a timer.
    Pause pause;
    /// From the user defaults ("pauseThresholdMinutes", "pauseRadiusMeters").
    FilmPauseRule pauseRule;
    /// Where the film is made before it is renamed; empty: "Films" in the cache folder.
    std::filesystem::path temporaryFolder;
    /// Told, on the drawing thread, of each photo or video left out of the film
    /// because it could not be read (the caller names them when the film is done).
    std::function<void(const std::filesystem::path&)> unusableMedia;
    /// Told, on the main thread, when the map was made with some of its tiles
    /// missing (white squares), so that the caller says so when the film is done.
    std::function<void()> incompleteMap;
    /// The product web site's display name in the end card's footer.
    std::string siteName = "Corvel";
};

inline constexpr int trackFrames = 901;
inline constexpr int titleFrames = 90;
inline constexpr int endFrames = 150;
inline constexpr int labelFrames = 75;
inline constexpr auto mapRetryPause = std::chrono::milliseconds(2000);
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
/// temporary films older than a day that a killed run left. Throws
/// `std::filesystem::filesystem_error`.
std::filesystem::path privateFolder(const ExportEnvironment& environment);
/// Puts the finished film at `output`: a rename, or across file systems a
/// copy beside the output renamed over it, so the output is never half written.
void moveInto(const std::filesystem::path& film, const std::filesystem::path& output);

/// Writes the film to `output` (replacing it). The map is the environment's
/// source, else the map engine's export with the time-out and early end above.
/// Throws `TrackVideoError`.
QCoro::Task<> exportFilm(Track points, std::vector<TrackVideoMedia> media, VideoConfig config,
                         std::filesystem::path output, ProgressFunction progress, ExportEnvironment environment = {});

/// The background map with up to three attempts, 2 s apart, each failure
/// logged; throws `TrackVideoError(snapshotFailed)` after the third.
QCoro::Task<QImage> fetchMap(MapLayer layer, MapRect rect, int pixelSize, MapImageSource source, Pause pause);

} // namespace corvel::TrackVideoExporter
