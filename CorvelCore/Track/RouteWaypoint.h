#pragma once
// The ordered control points of a planned route: shaping points the route
// passes through, points of interest placed on it, and the stage stops at which
// it is cut into stages (a stage carries its stop's id as `stopWaypointId`).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/EnumTraits.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

struct RouteWaypoint {
    enum class Role { shaping, poi, stageStop };

    /// A stage-stop waypoint and the index of the track point nearest to it.
    struct StageStopIndex {
        Uuid id;
        std::int64_t index = 0;
        friend bool operator==(const StageStopIndex&, const StageStopIndex&) = default;
    };

    Uuid id;
    double latitude = 0;  ///< degrees
    double longitude = 0; ///< degrees
    std::optional<std::string> name;
    Role role = Role::shaping;

    friend bool operator==(const RouteWaypoint&, const RouteWaypoint&) = default;

    /// Shaping waypoints following the track: the track simplified at 50 m,
    /// thinned to about 40 points, start and end always kept. Empty for fewer
    /// than 2 points.
    static std::vector<RouteWaypoint> waypointsFromTrack(const Track& track);
    static std::vector<RouteWaypoint> shapingWaypoints(const Track& track) { return waypointsFromTrack(track); }

    /// Index of the track point nearest to the coordinate (the first among
    /// equals); 0 for an empty track.
    static std::int64_t nearestTrackIndex(std::span<const TrackPoint> track, double latitude,
                                          double longitude) noexcept;
    static std::int64_t snapToTrack(std::span<const TrackPoint> track, double latitude, double longitude) noexcept
    {
        return nearestTrackIndex(track, latitude, longitude);
    }

    /// Index of the track point nearest to the coordinate among the points
    /// from `from` on (clamped to the track), the first among equals; 0 for
    /// an empty track.
    static std::int64_t nearestTrackIndexFrom(std::span<const TrackPoint> track, std::int64_t from, double latitude,
                                              double longitude) noexcept;

    /// Two distances to a stop closer than this (metres) are the same place:
    /// a route that passes a place twice gives each pass an equal claim.
    static constexpr double samePlaceTolerance = 0.5;

    /// Every stage-stop waypoint in list order with its track index (may
    /// repeat). The stops are matched along the track: each is searched from
    /// the previous stop's index on, so a route that passes a place several
    /// times keeps its stops on the passes that follow one another; a stop
    /// that lies nowhere after the previous one as near as its nearest point
    /// (a list out of track order) takes its nearest point. Empty for an empty
    /// track.
    static std::vector<StageStopIndex> stageStopIndices(std::span<const RouteWaypoint> waypoints,
                                                        std::span<const TrackPoint> track);
};

std::string_view rawValue(RouteWaypoint::Role role) noexcept;
template <> std::optional<RouteWaypoint::Role> fromRawValue<RouteWaypoint::Role>(std::string_view text);
template <> std::span<const RouteWaypoint::Role> allCases<RouteWaypoint::Role>();

} // namespace corvel

template <>
struct std::hash<corvel::RouteWaypoint> {
    std::size_t operator()(const corvel::RouteWaypoint& w) const noexcept;
};
