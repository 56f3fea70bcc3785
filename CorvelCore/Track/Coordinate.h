#pragma once
// A point on the map in degrees, as the route editor, the routers and the map
// module pass it.

namespace corvel {

struct Coordinate {
    double latitude = 0;  ///< degrees
    double longitude = 0; ///< degrees

    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

} // namespace corvel
