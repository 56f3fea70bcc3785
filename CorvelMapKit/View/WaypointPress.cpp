/*
 * A press hit-tests once and stores the index it found; drags and the release only advance the
 * state around that pick. After failed or ended, only a new press leads back to began.
 */
#include "CorvelMapKit/View/WaypointPress.h"

#include <cmath>

namespace corvel {

std::optional<std::size_t> pickWaypoint(ScreenPoint p, std::span<const WaypointHitArea> markers)
{
    // Frames are tried before distances: a press inside a wide marker's frame, 20 points from its
    // centre, takes it even when a small marker's centre is 10 points away.
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const auto& m = markers[i];
        if (std::abs(p.x - m.center.x) <= m.halfWidth + 6 && std::abs(p.y - m.center.y) <= m.halfHeight + 6)
            return i;
    }
    std::optional<std::size_t> best;
    double bestDistance = 30;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double d = std::hypot(p.x - markers[i].center.x, p.y - markers[i].center.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

WaypointPress::State WaypointPress::press(ScreenPoint p, const Pick& pick, bool mapPresent)
{
    if (!mapPresent) {
        state_ = State::failed;
        return state_;
    }
    down_ = current_ = p;
    moved_ = false;
    picked_ = pick ? pick(p) : std::nullopt;
    state_ = picked_ ? State::began : State::failed;
    return state_;
}

WaypointPress::State WaypointPress::drag(ScreenPoint p, bool mapPresent)
{
    if (!picked_ || !mapPresent || state_ == State::failed || state_ == State::ended)
        return state_;
    current_ = p;
    // Measured from the press, so slow steps add up, and never reset by a drag: returning to the
    // start stays a drag.
    if (!moved_ && std::hypot(p.x - down_.x, p.y - down_.y) > dragThreshold)
        moved_ = true;
    state_ = State::changed;
    return state_;
}

WaypointPress::State WaypointPress::release(ScreenPoint p, bool mapPresent)
{
    if (picked_ && mapPresent && (state_ == State::began || state_ == State::changed)) {
        current_ = p;
        state_ = State::ended;
    } else {
        state_ = State::failed;
    }
    return state_;
}

} // namespace corvel
