#pragma once
// What the files of StillStretches share: the points as its rules read them
// and the still windows' search. Internal to them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvel::StillStretches::steps {

// Marks by point, bytes rather than bits: read at every step of every pass.
using Flags = std::vector<std::uint8_t>;

// A step read one way that departs from the motion before it by more than a
// receiver's scatter: the place of its later point in the order read, and
// that motion's velocity (metres a second east and north, as read).
struct Departure {
    std::uint32_t at;
    double vx, vy;
};

// Steps [from, to) of a track, each the step into its point.
struct Stay {
    std::uint32_t from, to;
};

// The points as the rules read them: each one's stretch of consecutive timed
// points within one part (a stretch without times tells no standing, and none
// runs across a break), its time, its position in metres east and north along
// the stretch (each step on its own latitude's scale), and the metres of the
// step into it on the sphere the figures measure on.
struct Steps {
    Flags opens;
    // Whether the step into point k joins two timed points of one stretch in
    // time's order, taken once for every pass.
    Flags link;
    std::vector<std::uint32_t> stretch;
    std::vector<double> t, x, y, metres;
    // The departures read forwards and backwards: the steps that depart from
    // the motion before them by more than a receiver's scatter, ascending.
    std::vector<Departure> departuresForwards, departuresBackwards;
    // The turns read forwards and backwards: the points (by their place in the
    // order read, ascending) from which the step on departs from the motion
    // after it, or after which no motion is known.
    std::vector<std::uint32_t> turnsForwards, turnsBackwards;
    // The still stretches as the windows find them, ascending, none touching another.
    std::vector<Stay> stays;
    // Working space of the rules.
    Flags maybe, displaced, still;
    std::vector<double> forwards, backwards, buffer;

    bool linked(std::size_t k) const { return link[k] != 0; }
    // The velocity of step k (metres a second east and north), none unless linked.
    double velocityX(std::size_t k) const { return link[k] ? (x[k] - x[k - 1]) / (t[k] - t[k - 1]) : 0.0; }
    double velocityY(std::size_t k) const { return link[k] ? (y[k] - y[k - 1]) / (t[k] - t[k - 1]) : 0.0; }
    double apart(std::size_t a, std::size_t b) const { return std::sqrt(apartSquared(a, b)); }
    double apartSquared(std::size_t a, std::size_t b) const
    {
        const double dx = x[b] - x[a];
        const double dy = y[b] - y[a];
        return dx * dx + dy * dy;
    }
};

/// Marks on `s.maybe` the points that can lie in a still stretch at all.
void standingCandidates(Steps& s);

/// The still windows of every run of candidates on `s.stays`, each run read
/// both ways so that a track and its reversal stand still over the same
/// steps. `along`: the metres along the track at each point, before any step
/// is called still.
void stillWindows(Steps& s, const std::vector<double>& along);

} // namespace corvel::StillStretches::steps
