#pragma once
// What the parts of a track film share: the settings of one film, the photos
// and videos it inserts, its errors, the sound record of a video insert, the
// head-up display's values, the placing of the profile picture, the film's
// logger and clock text, and the frame measures.
//
// Frame measures: W × H pixels; the scale unit s = min(W, H) / 720 (a
// portrait or square frame is laid out as a landscape one of its width, not
// with letters sized for its height); film drawing
// works in the painter's pixels, origin at the frame's top-left corner and y
// downwards (a `QRectF`'s `y()` is its top edge); layout zones are fractions
// from that corner.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>
#include <QRectF>

#include "CorvelCore/Platform/ComponentError.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Track/Coordinate.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelMapKit/MapLayer.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/VideoLayout.h"

namespace corvel {

struct VideoSummaryLine {
    std::string label;
    std::string value;

    friend bool operator==(const VideoSummaryLine&, const VideoSummaryLine&) = default;
};

/// The settings of one film, built by its caller.
struct VideoConfig {
    int width = 1280;  ///< pixels, even
    int height = 720;  ///< pixels, even
    VideoLayout layout = VideoLayout::defaultLayout(VideoFormat::landscape);
    MediaTransition transition = MediaTransition::fade;
    bool showHeartRate = true;
    bool showIntro = true;
    bool showOutro = true;
    MapLayer mapLayer = MapLayer::ignScan25;
    std::string title;
    std::string dateText;                  ///< subtitle of the title card
    std::vector<VideoSummaryLine> summary; ///< lines of the end card
    QImage coverImage;                     ///< background of both cards; null: the base frame image
    std::vector<TrackPOI> pois;
    /// Where the recording resumed in the track given (ascending): the step
    /// into each covers no ground, as in the activity's statistics.
    std::vector<std::size_t> partStarts;
    /// The activity's stored maximum speed, m/s: the film shows no speed
    /// above it (its window of ±50 m reads positions, the figures the
    /// ground); none: unbounded.
    std::optional<double> topSpeed;
};

/// One photo or video to insert, as the caller's media library hands it.
struct TrackVideoMedia {
    enum class Kind { photo, video };

    Kind kind = Kind::photo;
    /// The photo's or the video's file. A photo whose `image` is set shows
    /// that image instead of reading the file.
    std::filesystem::path file;
    QImage image;
    QImage thumbnail;                   ///< the badge's picture; null: a grey badge
    Coordinate coordinate;              ///< where it was taken (places its badge)
    std::optional<Date> date;           ///< capture time
    /// Metres along the track where its insert plays; none: by its time, else its coordinate.
    std::optional<double> manualMeters;

    bool isVideo() const noexcept { return kind == Kind::video; }
};

enum class TrackVideoErrorKind {
    noTrack,
    stationary,
    snapshotFailed,
    writerFailed,
    diskFull, ///< a write found no room left (the disk or the user's quota is full)
    workFolderGone, ///< the private folder the film was made in was removed while it was made
};
std::string_view errorKindName(TrackVideoErrorKind kind) noexcept;
using TrackVideoError = ComponentError<TrackVideoErrorKind>;
/// The French text shown to the user.
std::string_view errorDescription(TrackVideoErrorKind kind) noexcept;

/// The sound of one video insert.
struct AudioInsert {
    std::filesystem::path file; ///< the video whose sound is laid
    double start = 0;           ///< film seconds of the insert's first frame
    double duration = 0;        ///< seconds of the video's own frames in the insert

    friend bool operator==(const AudioInsert&, const AudioInsert&) = default;
};

/// The head-up display's values at one place; an absent one is not shown.
struct Hud {
    std::optional<Date> time;
    std::optional<double> altitude; ///< metres
    std::optional<double> slope;    ///< percent, uphill positive
    std::optional<double> speed;    ///< metres per second
    std::optional<double> heart;    ///< beats per minute
};

/// The profile picture and its indicator in one frame (frame pixels).
struct ProfileOverlay {
    QImage image;
    QRectF rect;
    double indicatorX = 0;
    double indicatorY = 0;
    double pad = 0;
};

namespace Film {

/// Category "video-export".
const Logger& logger();
/// "HH:mm" of the instant in the system's time zone.
std::string clockText(Date instant);

/// The frame's smaller side / 720.
inline double scaleUnit(int width, int height) noexcept { return (width < height ? width : height) / 720.0; }
/// The zone's rectangle in a W × H frame (pixels from the top-left corner), not rounded.
QRectF zoneRect(const LayoutZone& zone, int width, int height) noexcept;

} // namespace Film
} // namespace corvel
