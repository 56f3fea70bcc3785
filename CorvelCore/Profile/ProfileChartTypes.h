#pragma once
// The point records a profile chart draws, shared by the activity profile and
// the route planner's elevation plot, and the choices of what the profile shows.

#include <cstdint>
#include <optional>
#include <string>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/ColorComponents.h"
#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

/// What the vertical axis shows.
enum class ProfileMetric { altitude, speed };
/// What the horizontal axis shows.
enum class ProfileMode { distance, time };

/// One vertex of a filled run; the points of one `runKey` form one area.
struct SlopeAreaPoint {
    std::int64_t id = 0;
    double x = 0;
    double y = 0;
    std::string runKey;

    friend bool operator==(const SlopeAreaPoint&, const SlopeAreaPoint&) = default;
};

struct SlopeLinePoint {
    std::int64_t id = 0;
    double x = 0;
    double y = 0;

    friend bool operator==(const SlopeLinePoint&, const SlopeLinePoint&) = default;
};

/// A heart-rate vertex already in the vertical units of the main curve.
struct SlopeHRPoint {
    std::int64_t id = 0;
    double x = 0;
    double plotY = 0;

    friend bool operator==(const SlopeHRPoint&, const SlopeHRPoint&) = default;
};

/// One per profile point, ascending in `x`: what hover and drags work on.
struct SlopeHoverSample {
    double x = 0;
    double distanceKm = 0;  ///< kilometres, or nautical miles for sailing
    double altitude = 0;
    double slope = 0;
    double plotY = 0;
    std::optional<Coordinate> coordinate;
    double speed = 0;
    std::optional<double> hr;
    std::optional<double> hrPlotY;
    std::optional<double> elapsed;  ///< seconds since the first timestamp
    std::optional<Date> clock;
    std::optional<bool> moving;

    friend bool operator==(const SlopeHoverSample&, const SlopeHoverSample&) = default;
};

/// A mark of the right-hand heart-rate scale: its place on the main scale and the value shown.
struct HeartRateTick {
    double y = 0;
    int bpm = 0;

    friend bool operator==(const HeartRateTick&, const HeartRateTick&) = default;
};

/// A closed range of doubles.
struct ClosedRange {
    double lo = 0;
    double hi = 0;

    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

/// The named colours of the profile (one light-appearance value each, the same
/// as the maps').
namespace ProfileColors {
inline constexpr ColorComponents green{52 / 255.0, 199 / 255.0, 89 / 255.0};
inline constexpr ColorComponents gray{142 / 255.0, 142 / 255.0, 147 / 255.0};
inline constexpr ColorComponents red{255 / 255.0, 59 / 255.0, 48 / 255.0};
inline constexpr ColorComponents orange{255 / 255.0, 149 / 255.0, 0.0};
inline constexpr ColorComponents teal{48 / 255.0, 176 / 255.0, 199 / 255.0};
} // namespace ProfileColors

} // namespace corvel
