#pragma once
// The ground a receiver's positions cover, read from an estimate of where the
// recorder was rather than from the fixes themselves. Each stretch of
// consecutive timed points (one part, times rising) is estimated with a
// switching model and the noise the track shows (PositionEstimate+Modes.cpp):
// - two modes of motion, as an interacting-multiple-model filter (Blom and
//   Bar-Shalom's) mixes them at each fix: held still (no velocity, the
//   position kept) or going at a nearly constant velocity (white
//   acceleration), switching at random (either lasting five minutes on the
//   average, neither favoured), so that a stop is a mode of its own, not a
//   slow motion;
// - the receiver's wandering error in the state, a first-order Gauss–Markov
//   process on each axis (the augmented state of a coloured measurement
//   noise) with a little white scatter beside it, so that a wander at a stop
//   is error, not way;
// - the noise: the scatter of each fix about the cubic through its
//   neighbours, read robustly (a median) over the stretch, next to it and
//   over 10 s and 30 s; the models tried (the motion's liveliness, the
//   error's correlation time and size) and the likeliest taken (maximum
//   likelihood of both filters' innovations);
// - jumps and bursts: each filter's validation gate (a fix beyond the
//   chi-square bound of its innovation under either mode, and further off
//   than a receiver's scatter or than the way since the last fix, updates
//   nothing; a filter refusing more than a burst's fixes in a row starts
//   again), a fix refused either way being in the estimate as no
//   measurement at all; a step faster than any body over more than a
//   receiver's error opens a new place (a broken start);
// - the estimate: the filter run each way and the two mixed predictions
//   combined at each point with the point's own fix (the two-filter form of
//   the Rauch–Tung–Striebel smoother, Fraser and Potter's, as Helmick, Blair
//   and Hoffman carry it to switching models), each way's chance of moving
//   combined alike; each stretch laid on one plane and one time origin,
//   its middle, for both ways, and every sum taken in mirrored pairs, so
//   that a track and its reversal are estimated the same to the last bit.
// A step moves when the estimate is likelier moving than held at its ends
// and goes faster than walking's slowest between its points and over the
// time the error could carry it as far, and is no burst's excursion (a few
// fixes' motion between stops, out further than three errors and back
// within six); a step into or out of a stop moves for the share of its time
// its pace is of the step beyond it. A moving step covers ground, the
// estimate's own; a still one none (a stop's wander, a browse's slow
// creep alike). A speed holds over fifteen errors' ground. A stretch of
// fewer than 16 fixes, too few to show their noise, is taken as it stands,
// unless breaks cut it off (a jump's few fixes: no way known). A step
// without times (a line drawn) counts its length as it stands, and a
// break none. Measured against
// outings of a known truth (bench/OutingsBench.cpp) and the devices' own
// counts (bench/estimatecheck.cpp) beside the figures' own rule
// (StillStretches), which it is meant to take over once it holds on the
// real files as well. Pure.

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
