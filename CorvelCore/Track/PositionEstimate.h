#pragma once
// The ground a receiver's positions cover, read from an estimate of where the
// recorder was rather than from the fixes themselves. Each stretch of
// consecutive timed points (one part, times rising) is estimated with a
// nearly-constant-velocity motion model (white acceleration, east and north
// alike) and the noise the track shows:
// - the noise: the scatter of each fix about the cubic through its
//   neighbours, read robustly (a median) over the stretch, next to it and
//   over 10 s and 30 s, since a receiver's error wanders (the largest at
//   30 s is the filter's, the largest within 10 s tells a stop);
// - the motion's liveliness (the acceleration's spectral density): the one of
//   a few, from a train's to a car's, under which the positions are likeliest
//   (maximum likelihood of the Kalman filter's innovations, read both ways);
// - jumps and bursts (a reflected signal among buildings, a phone indoors):
//   each filter's validation gate (a fix beyond the chi-square bound of its
//   innovation, and off by more than a receiver's scatter or than a brisk
//   change of pace could take it, updates nothing; a filter refusing more
//   than a burst's fixes in a row starts again), a fix refused either way
//   being in the estimate as no measurement at all;
// - the estimate: a Kalman filter run each way and the two combined at each
//   point with the point's own fix (the two-filter form of the
//   Rauch–Tung–Striebel smoother, Fraser and Potter's), so that a track and
//   its reversal are estimated the same to the last bit.
// A step moves when the estimate goes faster than walking's slowest between
// its points and over the time the error could carry it as far (a stop's
// wandering error is no way on); a step covers ground, the estimate's own,
// when it moves or its way over that time goes beyond six errors (a slow
// climb); a speed holds over fifteen errors' ground. A stretch of fewer than 16
// fixes, too few to show their noise, is taken as it stands. A step
// without times (a line drawn) counts its length as it stands, and a break
// none. Measured against outings of a known truth (bench/OutingsBench.cpp)
// beside the figures' own rule (StillStretches), which it is meant to take
// over once it holds on the real files as well. Pure.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"

namespace corvel::PositionEstimate {

/// The slowest pace that is motion, in m/s: walking's slowest.
inline constexpr double slowestMotion = 0.5;

/// What the estimate reads of a track's steps.
struct Ground {
    /// Metres along the track at each point: the estimate's moving steps, the
    /// steps without times as they stand, no step into one of `breaks`.
    std::vector<double> along;
    /// Metres along the track at each point, every step of the estimate
    /// counted, moving or not: what a step's speed is judged on.
    std::vector<double> path;
    /// Non-zero for a point i (i ≥ 1) when the step into it is estimated, and
    /// no motion (bytes rather than bits: read at every step); a step of no
    /// estimate moves as fast as it goes.
    std::vector<std::uint8_t> still;
    /// The share of each step's seconds the estimate moves: a moving step
    /// into or out of a stop moves for part of it, a step of no estimate
    /// for all of it.
    std::vector<float> moved;
    /// Non-zero for a point whose fix the estimate refused (a jump, a burst).
    std::vector<std::uint8_t> displaced;
    /// The least ground a speed of the estimate is told over, metres: enough
    /// that the receiver's error it keeps is a small part of it.
    double heldMetres = 0;
};

/// The estimate over consecutive timed points, none across one of `breaks`
/// (ascending point indexes that open a part).
Ground ground(std::span<const TrackPoint> track, std::span<const std::size_t> breaks);

} // namespace corvel::PositionEstimate
