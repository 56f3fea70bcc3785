#pragma once
// The markers of an activity's photos and videos on its track, and the items
// whose time and place disagree with it. Pure: built on the pool from the
// track, the items and each one's position set by hand; the pictures of the
// markers come after, one by one.

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/MapItems.h"
#include "CorvelRender/Photos/PhotoAsset.h"

namespace corvel::ActivityMediaMarkers {

/// Time and GPS further apart than this along the track disagree.
inline constexpr double disagreementMeters = 150;
/// An item without a position taken this long before the track's first time or after its last is not on it.
inline constexpr double outsideTrackSeconds = 1800;

struct Markers {
    std::set<std::string> incoherent; ///< local identifiers of the items that disagree with the track
    std::vector<PhotoMapItem> items;  ///< without pictures
};

/// `manual[i]`: the position set by hand of `assets[i]` along the track, if any,
/// in metres walked: the step into each of `partStarts` covers no ground.
Markers build(const Track& points, std::span<const std::size_t> partStarts, const std::vector<PhotoAsset>& assets,
              const std::vector<std::optional<double>>& manual);

} // namespace corvel::ActivityMediaMarkers
