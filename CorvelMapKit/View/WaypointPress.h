#pragma once
// Presses on route waypoints: which waypoint a press picks, and the press → drag
// → release sequence that tells a tap (8 points of movement or less) from a drag.
// Main thread of the map that owns it.

#include <functional>
#include <optional>
#include <span>

#include "CorvelMapKit/View/MapCamera.h"

namespace corvel {

/// Where a waypoint's marker lies on screen: its centre and its image's half sizes.
struct WaypointHitArea {
    ScreenPoint center;
    double halfWidth = 0;
    double halfHeight = 0;
};

/// The first marker whose frame grown by 6 points on every side holds p; else
/// the nearest centre closer than 30 points (the earliest of equal distances).
std::optional<std::size_t> pickWaypoint(ScreenPoint p, std::span<const WaypointHitArea> markers);

class WaypointPress {
public:
    enum class State { idle, began, changed, ended, failed };
    using Pick = std::function<std::optional<std::size_t>(ScreenPoint)>;

    static constexpr double dragThreshold = 8;

    /// `mapPresent` false (the map went away) fails the gesture.
    State press(ScreenPoint p, const Pick& pick, bool mapPresent = true);
    /// Ignored (state unchanged) when nothing was picked or the map is gone.
    State drag(ScreenPoint p, bool mapPresent = true);
    State release(ScreenPoint p, bool mapPresent = true);

    State state() const noexcept { return state_; }
    std::optional<std::size_t> picked() const noexcept { return picked_; }
    bool moved() const noexcept { return moved_; }
    ScreenPoint current() const noexcept { return current_; }
    ScreenPoint down() const noexcept { return down_; }

private:
    State state_ = State::idle;
    std::optional<std::size_t> picked_;
    bool moved_ = false;
    ScreenPoint current_{};
    ScreenPoint down_{};
};

} // namespace corvel
