#pragma once
// What a recording device counted itself over a recording (a FIT file's
// sessions, a TCX file's laps): kept beside the activity's track, so that its
// figures, computed again under any rule, still take the device's count where
// it describes the same recording. Stored as a small JSON column.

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
    /// A piece cut from a recording (a split's half): where it begins in the
    /// whole, how many points the whole has and the whole's own totals
    /// (DeviceTotalsCodec text, empty for none), so that its pieces joined
    /// back in order make the whole again, with the whole's count.
    struct Whole {
        std::size_t first = 0;
        std::size_t pointCount = 0;
        std::string totals;

        friend bool operator==(const Whole&, const Whole&) = default;
    };
    std::optional<Whole> pieceOf;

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

    friend bool operator==(const DeviceTotals&, const DeviceTotals&) = default;
};

namespace DeviceTotalsCodec {

/// JSON text; nothing for empty totals.
std::optional<std::string> encode(const DeviceTotals& totals);
/// Empty totals for no text or text that does not read.
DeviceTotals decode(const std::optional<std::string>& text);

} // namespace DeviceTotalsCodec
} // namespace corvel
