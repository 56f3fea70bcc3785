#pragma once
// The texts by which the track map tells whether what it draws must be rebuilt:
// one per track (identifier, point count, colouring, and a hash of the points so
// that moved points with the same count are noticed), the waypoints' and the
// highlighted stretch's. Pure; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QColor>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel::TrackSignature {

/// FNV-1a over the bit patterns of every latitude and longitude, in order.
class CoordinateHash {
public:
    void add(double latitude, double longitude) noexcept;
    std::uint64_t value() const noexcept { return h_; }

private:
    std::uint64_t h_ = 1469598103934665603ull;
};

/// "u" without per-point colours; otherwise n, ":b:" and the indexes i (1 … n−1)
/// whose colour differs from the one before, joined by ","; from the 65th such
/// index on, n, ":", the first colour's name and ":" the last colour's name.
std::string colorPart(const std::optional<std::vector<QColor>>& colors);

/// Upper-case identifier, "|", point count, "|", colour part, "|", the hash of the points in hexadecimal.
std::string ofTrack(const Uuid& activityId, std::size_t count, std::uint64_t coordinateHash,
                    const std::optional<std::vector<QColor>>& colors);

/// The tracks signature of any list of track inputs (fields `activityId`,
/// `coordinates` with `latitude`/`longitude`, `segmentColors`): their signatures joined by ";".
template <class Tracks>
std::string ofTracks(const Tracks& tracks)
{
    std::string out;
    bool first = true;
    for (const auto& t : tracks) {
        CoordinateHash hash;
        for (const auto& c : t.coordinates)
            hash.add(c.latitude, c.longitude);
        if (!first)
            out += ';';
        first = false;
        out += ofTrack(t.activityId, t.coordinates.size(), hash.value(), t.segmentColors);
    }
    return out;
}

/// Shortest text that reads back as the same double, a whole number keeping ".0".
std::string degrees(double value);

/// Empty for fewer than 2 coordinates; else the count, "|", first latitude, ",",
/// first longitude, "|", last latitude, ",", last longitude.
std::string ofRange(std::span<const Coordinate> range);

} // namespace corvel::TrackSignature
