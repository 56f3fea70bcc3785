#pragma once
// The switching estimate behind PositionEstimate::ground: a stretch's fixes
// read under two modes of motion (held still, or at a nearly constant
// velocity) with the receiver's own wandering error in the state. Internal.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvel::PositionEstimate::modes {

/// The models a stretch is read under: the motion's liveliness (m²/s³), the
/// receiver's wandering error (its deviation on each axis, metres, and its
/// correlation time, seconds) and its white scatter (metres).
struct Model {
    double q, sigma, tau, white;
};

/// A stretch's fixes in metres east and north with their times (rising).
struct Fixes {
    std::span<const double> t, x, y;
};

/// A filter's mixed prediction at a fix, before it: position, velocity and
/// error on each axis (velocity as read: a backward filter's points back in
/// time), the covariance both axes share ([p, v, e] upper triangle) and the
/// chance the recorder moves, after the fix.
struct Prediction {
    double px, vx, ex, py, vy, ey;
    double c00, c01, c02, c11, c12, c22;
    double moving;
    bool refused;
};

/// The log-likelihood of the fixes under `model`, read forwards and backwards.
double likelihood(const Fixes& f, const Model& model);

/// The smoothed estimate: true positions (the receiver's error taken out),
/// the chance each point is moving, and the fixes refused (a jump, a burst).
/// `work` holds one prediction per fix.
void smooth(const Fixes& f, const Model& model, std::vector<Prediction>& work, std::span<double> x,
            std::span<double> y, std::span<double> moving, std::span<std::uint8_t> refused);

} // namespace corvel::PositionEstimate::modes
