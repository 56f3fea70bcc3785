#pragma once
// What the track map keeps from one update of its inputs to the next for its
// tracks: the drawn lines and their signature, and the fit decision (fit once,
// fit trigger, set of track identifiers). Main thread of the map that owns it.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "CorvelMapKit/View/TrackPolylines.h"

namespace corvel {

/// A value whose change asks the map for a fit; none is a value of its own.
using FitTrigger = std::optional<std::string>;

class TrackMapState {
public:
    struct TracksUpdate {
        bool redrawn = false;
        /// The rectangle to show with 40-point insets, without animation (none: no fit).
        std::optional<MapBounds> fit;
    };

    static bool triggerChanged(const FitTrigger& last, const FitTrigger& current) { return last != current; }

    /// The fit decision, the tracks step and the bookkeeping that follows them.
    /// The lines are rebuilt only when the tracks signature changed; a fit that
    /// the decision asks for is made even when the lines stay (a new trigger over
    /// the same tracks must still bring them back into view).
    TracksUpdate update(std::span<const TrackLine> tracks, bool fitsOnce, const FitTrigger& fitTrigger,
                        const TrackColoring& coloring);

    const std::vector<TrackPolyline>& polylines() const noexcept { return lines_; }
    const std::string& tracksSignature() const noexcept { return lastTracksSig_; }
    bool hasFitted() const noexcept { return hasFitted_; }
    const std::set<Uuid>& lastTrackIds() const noexcept { return lastTrackIds_; }
    /// The union of the drawn lines' bounds (null without lines).
    MapBounds linesBounds() const noexcept;

private:
    std::set<Uuid> lastTrackIds_;
    bool hasFitted_ = false;
    FitTrigger lastFitTrigger_;
    std::string lastTracksSig_;
    std::vector<TrackPolyline> lines_;
    MapBounds fitRect_ = MapBounds::null();
};

} // namespace corvel
