#pragma once
// What a recording device counted itself over a recording (a FIT file's
// sessions, a TCX file's laps): kept beside the activity's track, so that its
// figures, computed again under any rule, still take the device's count where
// it describes the same recording. Stored as a small JSON column. It comes
// from a device's own record or from the store, never from a file's claim;
// wherever it enters (a file read, a row decoded, the figures computed) it is
// `sane()`: no count, however made, crashes or forges the figures.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

struct DeviceTotals {
    std::optional<double> elapsed;   ///< seconds, pauses included
    std::optional<double> timer;     ///< seconds the timer ran, its pauses left out
    std::optional<double> distance;  ///< metres
    std::optional<double> ascent;    ///< metres
    std::optional<double> descent;   ///< metres
    std::optional<double> maxSpeed;  ///< metres per second
    /// The figures' reason to take the device's distance over the points':
    /// a swim, whose positions zigzag in the water.
    bool swim = false;
    /// The points' first and last times do not tell the recording's length
    /// (a watch reset mid-run, a file of several workouts days apart):
    /// `elapsed`, not their times, is the duration.
    bool clockFault = false;
    /// A recording of several sports: the point each leg opens at and its type.
    struct Leg {
        std::size_t firstPoint = 0;
        ActivityType type = ActivityType::other;

        friend bool operator==(const Leg&, const Leg&) = default;
    };
    std::vector<Leg> legs;
    /// A piece cut from a recording (a split's half, or a piece of one): where
    /// it begins in the recording first cut, how many points that one has and
    /// its own totals (DeviceTotalsCodec text without a `pieceOf`, empty for
    /// none), so that pieces joined back in order make it again, with its
    /// count. Always the first recording's, whatever the number of cuts: the
    /// record stays the size of one cut's.
    struct Whole {
        std::size_t first = 0;
        std::size_t pointCount = 0;
        std::string totals;

        friend bool operator==(const Whole&, const Whole&) = default;
    };
    std::optional<Whole> pieceOf;
    /// A simplification's: the metres of the path of the points the count was
    /// made over (its source's), which the line kept cuts short; the count is
    /// held to it rather than to the fewer points' own path. None otherwise.
    std::optional<double> path;

    bool empty() const noexcept
    {
        return !elapsed && !timer && !distance && !ascent && !descent && !maxSpeed && legs.empty() && !pieceOf;
    }
    /// The same totals for a track whose altitudes were made again: the
    /// device's climb was measured on the ones it replaced.
    DeviceTotals withoutClimb() const
    {
        DeviceTotals copy = *this;
        copy.ascent.reset();
        copy.descent.reset();
        return copy;
    }

    /// These totals as a recording can hold them: every figure finite, not
    /// negative and within `DeviceTotalsLimits`, a time none or a second at
    /// least (else none); the timer not above the elapsed time; the legs in
    /// the order of their points, one per point, each opening within
    /// `pointCount` points when given; a piece within its whole. Whatever a file or a row held, the figures can take the result.
    DeviceTotals sane(std::optional<std::size_t> pointCount = std::nullopt) const;

    friend bool operator==(const DeviceTotals&, const DeviceTotals&) = default;
};

/// What no device's count of one recording exceeds: far beyond any outing
/// (a hundred days, ten thousand kilometres, two hundred kilometres of
/// climb, the speed of sound), so that only an absurd figure is refused.
namespace DeviceTotalsLimits {
inline constexpr double seconds = 100.0 * 86'400;
inline constexpr double distance = 1.0e7;
inline constexpr double climb = 2.0e5;
inline constexpr double speed = 343;
} // namespace DeviceTotalsLimits

namespace DeviceTotalsCodec {

/// JSON text; nothing for empty totals.
std::optional<std::string> encode(const DeviceTotals& totals);
/// Empty totals for no text or text that does not read; otherwise `sane()`,
/// a piece's whole flattened to the first recording's (as an older build
/// nested each cut's whole in the next).
DeviceTotals decode(const std::optional<std::string>& text);

} // namespace DeviceTotalsCodec
} // namespace corvel
