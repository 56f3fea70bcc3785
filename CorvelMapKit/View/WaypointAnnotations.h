#pragma once
// The map's waypoint annotations kept in step with the screen's markers: the
// same markers with a new selection, label or stage number are updated in place
// (a selection does not rebuild the markers); any other change rebuilds them all.
// Main thread of the map that owns it.

#include <span>
#include <string>
#include <vector>

#include "CorvelMapKit/View/WaypointMarker.h"

namespace corvel {

class WaypointAnnotations {
public:
    struct Change {
        bool rebuilt = false;
        std::vector<std::size_t> updated; ///< positions changed in place (when not rebuilt)
        bool any() const noexcept { return rebuilt || !updated.empty(); }
    };

    /// Identifier, index, role, position and preview flag, and also the name and
    /// the arrival and departure flags, which an annotation does not change in
    /// place: a change of any of them must rebuild, or it would never be shown.
    static std::string markerSignature(const WaypointMarker& marker);
    static std::string signature(std::span<const WaypointMarker> markers);

    Change sync(std::span<const WaypointMarker> markers);

    const std::vector<WaypointAnnotation>& annotations() const noexcept { return annotations_; }
    std::vector<WaypointAnnotation>& annotations() noexcept { return annotations_; }
    const std::string& currentSignature() const noexcept { return signature_; }

private:
    std::vector<WaypointAnnotation> annotations_;
    std::string signature_;
};

} // namespace corvel
