/*
 * Edits lists of points by value, formats distances and altitudes, and checks names. The list
 * functions return the changed list for the caller to keep, and canCommit relies on trimmedName,
 * so both agree on what is blank.
 */
#include "CorvelCore/Track/POIRules.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace corvel::POIRules {

std::vector<TrackPOI> upsert(std::vector<TrackPOI> points, TrackPOI saved)
{
    // Removing the old entry first makes one call serve both adding and editing, and lets an
    // edited point move to its new place.
    std::erase_if(points, [&](const TrackPOI& p) { return p.id == saved.id; });
    points.push_back(std::move(saved));
    std::stable_sort(points.begin(), points.end(),
                     [](const TrackPOI& a, const TrackPOI& b) { return a.posMeters < b.posMeters; });
    return points;
}

std::vector<TrackPOI> remove(std::vector<TrackPOI> points, const Uuid& id)
{
    std::erase_if(points, [&](const TrackPOI& p) { return p.id == id; });
    return points;
}

std::string rowPosition(double metres) { return fmt::format("km {:.1f}", metres / 1000.0); }

std::string readout(double metres) { return fmt::format("{:.1f} km", metres / 1000.0); }

std::string altitudeText(double metres) { return fmt::format("{:.0f} m", std::round(metres)); }

double positionFromChart(double kilometres, double totalMetres)
{
    const double metres = std::isnan(kilometres) ? 0.0 : kilometres * 1000.0;
    // On a 6000 m track, 7.5 km gives 6000 and -1 km gives 0.
    return std::min(totalMetres, std::max(0.0, metres));
}

std::optional<double> altitudeAt(const ElevationProfile& profile, double metres)
{
    if (profile.empty())
        return std::nullopt;
    const ElevationProfilePoint* previous = &profile.front();
    for (const ElevationProfilePoint& p : profile) {
        if (p.distanceFromStart >= metres) {
            // At the first point, previous is that same point, so the span is 0 and its own
            // altitude results. Between 100 m altitude at distance 0 and 120 m at distance 200,
            // distance 50 gives 105 m. The profile must ascend by distance.
            const double span = p.distanceFromStart - previous->distanceFromStart;
            const double t = span > 0 ? (metres - previous->distanceFromStart) / span : 0.0;
            return previous->altitude + (p.altitude - previous->altitude) * t;
        }
        previous = &p;
    }
    return profile.back().altitude;
}

std::string trimmedName(std::string_view name)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = name.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = name.find_last_not_of(blanks);
    return std::string(name.substr(first, last - first + 1));
}

bool canCommit(std::string_view name) { return !trimmedName(name).empty(); }

} // namespace corvel::POIRules
