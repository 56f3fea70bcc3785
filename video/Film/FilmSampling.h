#pragma once
// How a track film walks its track: the decimation and smoothing of the
// series prepared once, and the lookups that turn a distance along the track
// into the two surrounding points, a series value, a moment, the head-up
// display's values and the profile indicator. Pure functions, any thread;
// the lookups allocate nothing.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackPOI.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "video/Film/TrackVideoRecords.h"

namespace corvel::Film {

using Series = std::vector<std::optional<double>>;
using Times = std::vector<std::optional<Date>>;

/// n ≤ max: unchanged; else the points at ⌊i × n / max⌋ for i < max.
Track decimate(const Track& points, std::size_t maximum = 1500);
/// The indexes decimate() keeps of `count` points, ascending.
std::vector<std::size_t> decimatedIndexes(std::size_t count, std::size_t maximum = 1500);
/// Gaps take the last value before them, the leading ones the first value;
/// each part (`partStarts`, ascending) on its own, so no value crosses the step into one.
Series fillGaps(Series values, std::span<const std::size_t> partStarts = {});
/// Mean of the present values within ⌊window / 2⌋ on each side, within the
/// point's own part; window < 2: unchanged.
Series smooth(const Series& values, int window, std::span<const std::size_t> partStarts = {});

/// The parts of a film's track: the kept points that open one (ascending,
/// never 0) and the distance along the film's axis where each opens (the step
/// into it covers none); empty for a track in one part. And where on the axis
/// the recorder stood still (its pauses, from, to), which no speed window spans.
/// And, at each kept point, the metres ridden and the seconds they took from
/// the start, as the figures count the moving time: a timed step faster than
/// walking, in no pause; a shorter stop or a gap the recorder slept through
/// adds neither. Empty: the speed is the window's ground over its time.
struct FilmStop {
    double from = 0, to = 0; ///< metres along the axis
    Date start, end;
};
struct FilmParts {
    std::vector<std::size_t> starts;
    std::vector<double> at;
    std::vector<FilmStop> stops = {};
    std::vector<double> riddenMetres = {};
    std::vector<double> riddenSeconds = {};
    /// The figures' maximum speed, m/s: no speed shown above it; 0: none.
    double topSpeed = 0;
};

struct Located {
    std::size_t lower = 0;
    std::size_t upper = 0;
    double fraction = 0;

    friend bool operator==(const Located&, const Located&) = default;
};

/// The two points around `d` metres (cumulative distances `c`, total D).
Located locate(std::span<const double> c, double d, double total) noexcept;
/// locate() within the part that holds `d`: the pair never spans the step into a part.
Located locate(std::span<const double> c, double d, double total, const FilmParts& parts) noexcept;
/// Linear between the two located values; the one present; none. Within the
/// part that holds `d` (one that opens at `d` holds it): never a blend of two parts.
std::optional<double> seriesValue(std::span<const double> c, std::span<const std::optional<double>> series,
                                  double d, double total, const FilmParts& parts = {}) noexcept;
/// Interpolated time; none where a located point has none (a stretch
/// recorded without times shows no clock).
std::optional<Date> momentAt(std::span<const double> c, std::span<const std::optional<Date>> times, double d,
                             double total) noexcept;

/// The head-up display's values at `d`, slope and speed over ±50 m of the
/// part that holds `d`: the step into a part is neither climbed nor ridden,
/// and the speed's window ends where a stop begins or ends.
Hud hud(std::span<const double> c, std::span<const std::optional<double>> altitudes,
        std::span<const std::optional<Date>> times, std::span<const PauseInterval> pauses, bool showHeartRate,
        std::span<const std::optional<double>> heartRates, double d, double total,
        const FilmParts& parts = {}) noexcept;

/// The profile picture placed in `rect` with its indicator at `d`; none without a picture.
std::optional<ProfileOverlay> profileOverlay(const QImage& image, std::span<const double> c,
                                             std::span<const std::optional<double>> altitudes, double d,
                                             double total, const QRectF& rect, double pad, double minimum,
                                             double maximum, const FilmParts& parts = {});

struct FilmPOI {
    TrackPOI poi;
    int frame = 0; ///< track frame at which the marker reaches it
};

/// The entries with frame ≤ k < frame + duration, in order.
std::vector<FilmPOI> activePOIs(const std::vector<FilmPOI>& pois, int k, int duration = 75);
/// round(posMeters / total × 900), halves away from zero.
int poiFrame(double posMeters, double total) noexcept;
/// Opacity of a label `k − f` frames after its point: fades over the first and last 15 %.
double labelOpacity(int k, int f, int duration) noexcept;

} // namespace corvel::Film
