#pragma once
// What the activity film makes of an activity without any state: the film's
// file name, its pixel size, the end card's summary, the small picture of the
// track the layout editor shows, and the page that plays a published film.
// Pure functions, any thread.

#include <QPointF>
#include <QString>

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::ActivityFilm {

/// The screen's breakdown of the activity's time, when it knows it (seconds).
struct TrackTimes {
    std::optional<double> movingTime, pausedTime, ascentTime, descentTime, flatTime;
};

/// The title with every "/" made "-", then ".mp4".
QString fileName(const std::string& title);
/// The film's progress while its map's tiles come: "Chargement de la carte… (12 / 40 tuiles)".
QString mapLoadingText(std::size_t done, std::size_t total);
/// The media a film left out, collected from its drawing thread.
class LeftOutMedia {
public:
    void add(const std::filesystem::path& file)
    {
        const std::lock_guard lock(mutex_);
        files_.push_back(file);
    }
    std::vector<std::filesystem::path> files() const
    {
        const std::lock_guard lock(mutex_);
        return files_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> files_;
};

/// The closing message of a film made without some of its media, which could
/// not be read: each named by its file name; and of one whose map lacks some
/// tiles. Empty when nothing was left out.
QString leftOutNotice(const std::vector<std::filesystem::path>& files, bool incompleteMap = false);
/// The film's pixels: 1280 × 720, 720 × 720, 720 × 1280 in HD, 1080 high in Full HD.
std::pair<int, int> pixelSize(VideoQuality quality, VideoFormat format);

/// The end card's lines: distance, durations (those known), climb and descent,
/// speeds, and the heart rate when the activity has it.
std::vector<VideoSummaryLine> summary(const ActivitySummary& activity, const TrackTimes& times);

/// A track's outline for the layout editor, and where in `points` the
/// recording resumed (each part is drawn as its own line).
struct TracePreview {
    std::vector<QPointF> points;
    std::vector<std::size_t> partStarts;
    bool empty() const noexcept { return points.empty(); }
    bool operator==(const TracePreview&) const = default;
};

/// The track's lines (`TrackGeometry`) in Web Mercator shifted to the origin
/// and scaled so that their larger extent is 1 (north up), one point every
/// n / 400 (at most 799 points); empty under 2 points. A kept step that
/// crosses from one line to the next opens a part there.
TracePreview tracePreview(const Track& points, std::span<const std::size_t> partStarts = {});

/// The stand-alone page of a published film ("film.mp4" beside it); the
/// title and the date are written as text ("&", "<", ">" escaped), the date
/// only with a title.
std::string filmPageHTML(std::string_view title, std::string_view dateText);
/// The same page for a raid's film: its date is written even under an empty name.
std::string raidFilmPageHTML(std::string_view title, std::string_view dateText);

} // namespace corvel::ActivityFilm
