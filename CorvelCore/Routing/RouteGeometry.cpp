/*
 * Derives what the route editor draws and numbers from waypoints, legs and a stored track, where
 * leg i joins waypoint i to waypoint i + 1. A tree of bounding boxes matches waypoints to track
 * points, and the track is then cut at those matches into legs that share their junction point;
 * joining the legs back into one line relies on that. Stage numbers are computed once per call and
 * feed both the marker facts and the outline labels. A click is projected on the route's segments
 * to find where a new waypoint goes. Nothing is kept between calls.
 */
#include "CorvelCore/Routing/RouteGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "CorvelCore/Routing/GeodesicDistance.h"

namespace corvel::RouteGeometry {

namespace {

using Role = RouteWaypoint::Role;

// Nearest track point, in plain degrees, among the points from a given index
// on. A route of hundreds of waypoints over a track of hundreds of thousands
// of points would cost a scan of the rest of the track per waypoint; this
// index answers each one from a tree of bounding boxes over blocks of points
// and gives exactly the scan's answer (lowest index among equal distances).
class ForwardNearest {
public:
    // Keeps a view of the track, not a copy, so the track must outlive the index.
    explicit ForwardNearest(std::span<const Coordinate> track) : track_(track)
    {
        // Rounded up so a partial last block gets its box: 70 points make 3 blocks, padded to 4
        // leaves.
        const std::size_t blocks = (track.size() + blockSize - 1) / blockSize;
        leaves_ = 1;
        while (leaves_ < blocks)
            leaves_ *= 2;
        // Heap layout: the root is node 1, the children of node i are 2i and 2i + 1, and block b
        // sits at leaves_ + b. Slot 0 is unused, and padding leaves keep empty boxes.
        boxes_.assign(2 * leaves_, Box{});
        for (std::size_t b = 0; b < blocks; ++b) {
            Box& box = boxes_[leaves_ + b];
            const std::size_t end = std::min(track.size(), (b + 1) * blockSize);
            for (std::size_t j = b * blockSize; j < end; ++j)
                box.add(track[j]);
        }
        // Goes downwards so that both children are final before their parent joins them. With a
        // single leaf the loop does not run and the root is that leaf.
        for (std::size_t node = leaves_ - 1; node >= 1; --node)
            boxes_[node] = Box::join(boxes_[2 * node], boxes_[2 * node + 1]);
    }

    /// The index j ≥ from nearest to `target`; `from` itself when no distance compares.
    std::size_t nearest(Coordinate target, std::size_t from) const
    {
        // An infinite start lets the first finite distance win. With a NaN target no comparison
        // succeeds and `from` comes back unchanged.
        Best best{std::numeric_limits<double>::infinity(), from};
        visit(1, 0, leaves_, target, from, best);
        return best.index;
    }

private:
    static constexpr std::size_t blockSize = 32;

    struct Box {
        // Limits start inverted, so the first point sets both sides and joining an empty box
        // leaves the other one as it was.
        double minLat = std::numeric_limits<double>::infinity();
        double maxLat = -std::numeric_limits<double>::infinity();
        double minLon = std::numeric_limits<double>::infinity();
        double maxLon = -std::numeric_limits<double>::infinity();

        void add(Coordinate c)
        {
            // The current limit must stay the first argument: std::min and std::max return it when
            // the other is NaN, so a NaN coordinate cannot spoil the box.
            minLat = std::min(minLat, c.latitude);
            maxLat = std::max(maxLat, c.latitude);
            minLon = std::min(minLon, c.longitude);
            maxLon = std::max(maxLon, c.longitude);
        }
        static Box join(const Box& a, const Box& b)
        {
            return {std::min(a.minLat, b.minLat), std::max(a.maxLat, b.maxLat), std::min(a.minLon, b.minLon),
                    std::max(a.maxLon, b.maxLon)};
        }
        bool empty() const { return !(minLat <= maxLat) || !(minLon <= maxLon); }
        // Never above the distance of a point inside: subtraction and squaring round monotonically.
        double lowerBound(Coordinate t) const
        {
            // An axis on which the target lies within the box adds nothing. For latitudes 45 to
            // 46, a target at 47 with its longitude inside gives a bound of 1.
            const double dLat = t.latitude < minLat ? minLat - t.latitude
                                : t.latitude > maxLat ? t.latitude - maxLat
                                                      : 0.0;
            const double dLon = t.longitude < minLon ? minLon - t.longitude
                                : t.longitude > maxLon ? t.longitude - maxLon
                                                       : 0.0;
            return dLat * dLat + dLon * dLon;
        }
    };
    struct Best {
        double distance;
        std::size_t index;
    };

    static double squared(Coordinate a, Coordinate b)
    {
        const double dLat = a.latitude - b.latitude;
        const double dLon = a.longitude - b.longitude;
        return dLat * dLat + dLon * dLon;
    }

    // `node` covers the blocks [lo, hi).
    void visit(std::size_t node, std::size_t lo, std::size_t hi, Coordinate target, std::size_t from, Best& best) const
    {
        // Drops subtrees wholly before `from` or past the track's end. With `from` at 40, block 0
        // (points 0 to 31) is skipped and block 1 is scanned from 40.
        if (hi * blockSize <= from || lo * blockSize >= track_.size())
            return;
        const Box& box = boxes_[node];
        // The comparison is strict because a box whose bound equals the best distance may still
        // hold an equal point with a lower index.
        if (box.empty() || box.lowerBound(target) > best.distance)
            return;
        if (hi - lo == 1) {
            const std::size_t end = std::min(track_.size(), hi * blockSize);
            for (std::size_t j = std::max(from, lo * blockSize); j < end; ++j) {
                const double d = squared(track_[j], target);
                // Blocks are not visited in index order, so a tie has to be settled by index here
                // to give the same answer as a forward scan.
                if (d < best.distance || (d == best.distance && j < best.index)) {
                    best.distance = d;
                    best.index = j;
                }
            }
            return;
        }
        const std::size_t mid = (lo + hi) / 2;
        // Visiting the nearer child first shrinks the best distance early and prunes more of the
        // other one. The order affects speed, not the result.
        const double left = boxes_[2 * node].lowerBound(target);
        const double right = boxes_[2 * node + 1].lowerBound(target);
        if (right < left) {
            visit(2 * node + 1, mid, hi, target, from, best);
            visit(2 * node, lo, mid, target, from, best);
        } else {
            visit(2 * node, lo, mid, target, from, best);
            visit(2 * node + 1, mid, hi, target, from, best);
        }
    }

    std::span<const Coordinate> track_;
    std::size_t leaves_ = 1;
    std::vector<Box> boxes_;
};

} // namespace

RouteLegs legsFromTrack(std::span<const Coordinate> track, std::span<const RouteWaypoint> waypoints)
{
    const std::size_t n = waypoints.size();
    const std::size_t m = track.size();
    if (n < 2)
        return {};
    if (m < 2)
        return RouteLegs(n - 1);

    const ForwardNearest index(track);
    std::vector<std::size_t> k(n);
    std::size_t from = 0;
    // Searching from the previous match keeps the indices from going back. Two waypoints may still
    // get the same index, which the later pass spreads out.
    for (std::size_t i = 0; i < n; ++i) {
        k[i] = index.nearest(coordinateOf(waypoints[i]), from);
        from = k[i];
    }
    // Done after the matching, so the first waypoint's own match still bounds the search of the
    // next ones even though its leg starts at point 0.
    k.front() = 0;
    k.back() = m - 1;
    // Matches 0, 7, 7, 7, 20 become 0, 7, 8, 9, 20. The cap at the last point can leave equal
    // indices at the end of the track.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (k[i] >= k[i + 1])
            k[i + 1] = std::min(m - 1, k[i] + 1);

    RouteLegs legs;
    legs.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // Takes at least one step forward where the track allows it. On a 3-point track, indices
        // 0, 2, 2, 2 give one leg of points 0 to 2, then two absent legs, since nothing follows
        // point 2.
        const std::size_t e = std::min(m - 1, std::max(k[i + 1], k[i] + 1));
        if (e <= k[i]) {
            legs.emplace_back();
            continue;
        }
        legs.emplace_back(std::vector<Coordinate>(track.begin() + static_cast<std::ptrdiff_t>(k[i]),
                                                  track.begin() + static_cast<std::ptrdiff_t>(e) + 1));
    }
    return legs;
}

std::vector<Coordinate> routeCoordinates(std::span<const RouteWaypoint> waypoints, const RouteLegs& legs)
{
    const std::size_t n = waypoints.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {coordinateOf(waypoints.front())};
    std::size_t total = 0;
    // Just a capacity estimate: junctions are counted twice, and the line can grow past it.
    for (const auto& leg : legs)
        total += leg ? leg->size() : 2;
    std::vector<Coordinate> line;
    line.reserve(total);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const RouteLeg* leg = i < legs.size() ? &legs[i] : nullptr;
        const bool routed = leg && *leg && (*leg)->size() >= 2;
        // Later legs drop their first point, taken to be the previous leg's end without comparing
        // them: legs of 5 and 4 points give 8 points.
        const std::size_t skip = line.empty() ? 0 : 1;
        if (routed) {
            line.insert(line.end(), (*leg)->begin() + static_cast<std::ptrdiff_t>(skip), (*leg)->end());
        } else {
            if (skip == 0)
                line.push_back(coordinateOf(waypoints[i]));
            line.push_back(coordinateOf(waypoints[i + 1]));
        }
    }
    return line;
}

std::map<Uuid, int> stageStopNumbers(std::span<const RouteWaypoint> waypoints)
{
    const std::size_t n = waypoints.size();
    if (n < 2)
        return {};
    // The early return for fewer than 2 waypoints keeps this range valid; with exactly 2 it is
    // empty.
    const bool innerStop = std::any_of(waypoints.begin() + 1, waypoints.end() - 1,
                                       [](const RouteWaypoint& w) { return w.role == Role::stageStop; });
    if (!innerStop)
        return {};
    std::map<Uuid, int> numbers;
    int next = 0;
    // Starts at 1 because the departure ends no stage, whatever its role. Shaping, stage stop,
    // poi, shaping gives the stop 1 and the arrival 2; an arrival that is a poi gets no number.
    for (std::size_t i = 1; i < n; ++i) {
        const auto role = waypoints[i].role;
        if (role == Role::stageStop || (i == n - 1 && role == Role::shaping))
            numbers.emplace(waypoints[i].id, ++next);
    }
    return numbers;
}

std::vector<WaypointMarkerFacts> markerFacts(std::span<const RouteWaypoint> waypoints)
{
    const std::size_t n = waypoints.size();
    const auto numbers = stageStopNumbers(waypoints);
    std::vector<WaypointMarkerFacts> out;
    out.reserve(n);
    int pois = 0;
    int shaping = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const RouteWaypoint& w = waypoints[i];
        WaypointMarkerFacts facts;
        // A new route's first point is its departure already: as a shaping
        // point it would be hidden with the shaping points, and the map would
        // show nothing where the user clicked.
        facts.isDeparture = i == 0 && w.role == Role::shaping;
        facts.isArrival = i == n - 1 && n >= 2 && w.role == Role::shaping;
        if (const auto it = numbers.find(w.id); it != numbers.end())
            facts.stageIndex = it->second;
        // Numbered stops and shaping ends use up no P or T number. The outline labels count by the
        // same rule, so change both together or the map and the outline will disagree.
        if (!facts.stageIndex && !facts.isDeparture && !facts.isArrival) {
            if (w.role == Role::poi)
                facts.label = "P" + std::to_string(++pois);
            else if (w.role == Role::shaping)
                facts.label = "T" + std::to_string(++shaping);
        }
        out.push_back(std::move(facts));
    }
    return out;
}

std::map<Uuid, std::string> waypointLabels(std::span<const RouteWaypoint> waypoints)
{
    const std::size_t n = waypoints.size();
    const auto numbers = stageStopNumbers(waypoints);
    std::map<Uuid, std::string> labels;
    int pois = 0;
    int shaping = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const RouteWaypoint& w = waypoints[i];
        // Tested before the ends, so the arrival of a staged route gets its J label, while without
        // stages a shaping arrival stays unlabelled.
        if (const auto it = numbers.find(w.id); it != numbers.end()) {
            labels.emplace(w.id, "J" + std::to_string(it->second));
        } else if ((i == 0 || i == n - 1) && w.role == Role::shaping) {
            continue;
        } else if (w.role == Role::poi) {
            labels.emplace(w.id, "P" + std::to_string(++pois));
        } else if (w.role == Role::shaping) {
            labels.emplace(w.id, "T" + std::to_string(++shaping));
        }
    }
    return labels;
}

bool isLoopClosed(std::span<const RouteWaypoint> waypoints)
{
    return waypoints.size() >= 2
        && geodesicDistance(coordinateOf(waypoints.front()), coordinateOf(waypoints.back())) < loopClosedMetres;
}

std::optional<RouteInsertion> insertionPoint(std::span<const RouteWaypoint> waypoints, const RouteLegs& legs,
                                             Coordinate click)
{
    const std::size_t n = waypoints.size();
    if (n < 2)
        return std::nullopt;
    // Shrinks longitudes to the scale of latitudes at the click: at 60° a degree of longitude
    // counts half. Distances are just compared, so degrees are enough.
    const double scale = std::cos(click.latitude * std::numbers::pi / 180.0);
    struct Planar {
        double x, y;
    };
    const auto plane = [scale](Coordinate c) { return Planar{c.longitude * scale, c.latitude}; };
    const Planar m = plane(click);

    double best = std::numeric_limits<double>::max();
    Planar bestPoint = plane(coordinateOf(waypoints.front()));
    std::size_t bestLeg = 0;
    bool atStart = false;
    bool atEnd = false;
    bool found = false;
    const std::size_t legCount = n - 1;
    for (std::size_t i = 0; i < legCount; ++i) {
        std::vector<Coordinate> straight;
        const std::vector<Coordinate>* points = nullptr;
        if (i < legs.size() && legs[i]) {
            if (legs[i]->size() < 2)
                continue;
            points = &*legs[i];
        } else {
            straight = {coordinateOf(waypoints[i]), coordinateOf(waypoints[i + 1])};
            points = &straight;
        }
        for (std::size_t j = 0; j + 1 < points->size(); ++j) {
            const Planar a = plane((*points)[j]);
            const Planar b = plane((*points)[j + 1]);
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double length2 = dx * dx + dy * dy;
            // Position of the click's projection along the segment. From (0, 0) to (4, 0), a click
            // at (1, 2) gives 4 / 16 = 0.25, the point (1, 0). A segment of zero length uses its
            // start and avoids a division by zero.
            double t = length2 > 0 ? ((m.x - a.x) * dx + (m.y - a.y) * dy) / length2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const Planar p{a.x + t * dx, a.y + t * dy};
            const double d = (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
            // Strict, so the earliest of equally near segments wins: a click nearest to a junction
            // belongs to the leg that ends there.
            if (d < best) {
                best = d;
                bestPoint = p;
                bestLeg = i;
                found = true;
                // Both flags are rewritten at each improvement, so they describe the best point
                // found so far and not an earlier candidate.
                atStart = i == 0 && j == 0 && t == 0.0;
                atEnd = i == legCount - 1 && j + 2 == points->size() && t == 1.0;
            }
        }
    }
    if (!found)
        return std::nullopt;
    RouteInsertion insertion;
    insertion.coordinate = {bestPoint.y, bestPoint.x / scale};
    // With 4 waypoints, a best point inside leg 1 gives position 2, between waypoints 1 and 2; the
    // route's very end gives 4.
    insertion.position = atStart ? 0 : atEnd ? n : bestLeg + 1;
    return insertion;
}

} // namespace corvel::RouteGeometry
