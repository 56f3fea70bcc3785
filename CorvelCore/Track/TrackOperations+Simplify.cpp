#include "CorvelCore/Track/TrackOperations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <optional>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackShapeSearch.h"

namespace corvel::TrackOperations {

using namespace TrackShape;

namespace {

// The climb is refilled by stretches of this much ground, each split at a
// finer tolerance, halved at each level, then taken whole.
constexpr double kStretchMetres = 500;
constexpr std::uint8_t kFinerLevels = 4;
// Each round refills the stretches that moved most, a quarter of all the moves:
// fewer stretches a round keep fewer points, more rounds cost more time. After
// as many rounds as the real tracks need at most (41), every stretch that
// moved, so that no track takes more than a few rounds beyond.
constexpr double kRefilledShare = 0.25;
constexpr int kRefilledRounds = 16;

// How far a timed point lies from where its time falls between a range's ends
// (in proportion to the time, linear in degrees): where a photo taken then is
// placed on the copy (MediaTrackResolver::timePlace). Found as the shape's
// farthest point is (FarthestPointSearch): blocks under a tree of boxes in
// latitude, longitude and time, a box skipped when the largest distance from
// it to the stretch of the chord its times fall on cannot beat the best found.
class SynchronizedSearch {
public:
    explicit SynchronizedSearch(const Track& track)
    {
        const std::size_t n = track.size();
        lat_.reserve(n);
        lon_.reserve(n);
        time_.reserve(n);
        const auto firstTimed =
            std::find_if(track.begin(), track.end(), [](const TrackPoint& p) { return p.timestamp.has_value(); });
        for (const TrackPoint& p : track) {
            lat_.push_back(p.latitude);
            lon_.push_back(p.longitude);
            time_.push_back(p.timestamp ? secondsBetween(*firstTimed->timestamp, *p.timestamp) : NAN);
        }
        nextTimed_.assign(n + 1, n);
        for (std::size_t i = n; i-- > 0;)
            nextTimed_[i] = std::isnan(time_[i]) ? nextTimed_[i + 1] : i;
        blocks_ = (n + kBlock - 1) / kBlock;
        boxes_.assign(4 * std::max<std::size_t>(blocks_, 1), Box{});
        build(1, 0, blocks_);
    }

    /// The timed index in (s, e) with the largest offset strictly above
    /// `floor` (the first of equals), or s. When an end has no time or the
    /// times do not move on, no time falls between the ends: the first timed
    /// point, at an infinite offset, is kept at every tolerance.
    std::size_t find(std::size_t s, std::size_t e, double floor)
    {
        s_ = s;
        e_ = e;
        best_ = s;
        largest_ = floor;
        if (e <= s + 1)
            return s;
        if (!(time_[e] > time_[s])) {
            if (nextTimed_[s + 1] < e) {
                largest_ = INFINITY;
                best_ = nextTimed_[s + 1];
            }
            return best_;
        }
        visit(1, 0, blocks_, s + 1, e - 1);
        return best_;
    }
    double offsetFound() const noexcept { return largest_; }

private:
    static constexpr std::size_t kBlock = 32;
    struct Box {
        double minLat = INFINITY, maxLat = -INFINITY, minLon = INFINITY, maxLon = -INFINITY;
        double minTime = INFINITY, maxTime = -INFINITY;
    };

    // The point of the chord s_ → e_ at time t.
    std::pair<double, double> at(double t) const noexcept
    {
        const double f = std::clamp((t - time_[s_]) / (time_[e_] - time_[s_]), 0.0, 1.0);
        return {lat_[s_] + (lat_[e_] - lat_[s_]) * f, lon_[s_] + (lon_[e_] - lon_[s_]) * f};
    }
    double offset(std::size_t k) const noexcept
    {
        const auto [lat, lon] = at(time_[k]);
        return GeoMath::haversine(lat_[k], lon_[k], lat, lon);
    }
    // Above every offset in the box: the haversine grows with each of the
    // differences in latitude and longitude, whose largest over the box and
    // the chord's stretch are at their corners, and with the cosines, at most
    // that of the latitude nearest the equator.
    double bound(const Box& b) const noexcept
    {
        const auto [latA, lonA] = at(b.minTime);
        const auto [latB, lonB] = at(b.maxTime);
        const double dLat = std::max(b.maxLat - std::min(latA, latB), std::max(latA, latB) - b.minLat);
        const double dLon = std::max(b.maxLon - std::min(lonA, lonB), std::max(lonA, lonB) - b.minLon);
        const double south = std::min({b.minLat, latA, latB});
        const double north = std::max({b.maxLat, latA, latB});
        const double cosine = south <= 0 && north >= 0 ? 1.0 : std::cos(std::min(std::fabs(south), std::fabs(north)) * kRadians);
        const double half = std::hypot(dLat * kRadians / 2, cosine * dLon * kRadians / 2);
        return 2 * GeoMath::earthRadius * std::asin(std::min(1.0, half)) * (1 + 1e-9) + 1e-9;
    }
    void build(std::size_t node, std::size_t lo, std::size_t hi)
    {
        Box& box = boxes_[node];
        if (hi - lo <= 1) {
            for (std::size_t i = lo * kBlock; i < std::min(lat_.size(), hi * kBlock); ++i) {
                // A point without a time, or a coordinate that is not a number, is left out.
                if (std::isnan(time_[i]) || std::isnan(lat_[i]) || std::isnan(lon_[i]))
                    continue;
                box = {std::min(box.minLat, lat_[i]), std::max(box.maxLat, lat_[i]), std::min(box.minLon, lon_[i]),
                       std::max(box.maxLon, lon_[i]),  std::min(box.minTime, time_[i]), std::max(box.maxTime, time_[i])};
            }
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        build(2 * node, lo, mid);
        build(2 * node + 1, mid, hi);
        const Box& a = boxes_[2 * node];
        const Box& b = boxes_[2 * node + 1];
        box = {std::min(a.minLat, b.minLat), std::max(a.maxLat, b.maxLat), std::min(a.minLon, b.minLon),
               std::max(a.maxLon, b.maxLon), std::min(a.minTime, b.minTime), std::max(a.maxTime, b.maxTime)};
    }
    // The tree is as deep as the logarithm of the block count.
    void visit(std::size_t node, std::size_t lo, std::size_t hi, std::size_t first, std::size_t last)
    {
        const std::size_t from = lo * kBlock;
        const std::size_t to = std::min(lat_.size(), hi * kBlock); // exclusive
        const Box& box = boxes_[node];
        if (to <= first || from > last || box.minTime > box.maxTime || !(bound(box) > largest_))
            return;
        if (hi - lo <= 1) {
            for (std::size_t k = std::max(from, first); k <= std::min(to - 1, last); ++k) {
                if (std::isnan(time_[k]))
                    continue;
                const double d = offset(k);
                if (d > largest_) { // strict: the first of equal offsets wins
                    largest_ = d;
                    best_ = k;
                }
            }
            return;
        }
        const std::size_t mid = lo + (hi - lo) / 2;
        visit(2 * node, lo, mid, first, last);
        visit(2 * node + 1, mid, hi, first, last);
    }

    static constexpr double kRadians = std::numbers::pi / 180;
    std::vector<double> lat_, lon_, time_;
    std::vector<std::size_t> nextTimed_; // the first timed index at or after each
    std::size_t blocks_ = 0;
    std::vector<Box> boxes_;
    std::size_t s_ = 0, e_ = 0, best_ = 0;
    double largest_ = 0;
};

} // namespace

Simplification::Simplification(const Track& track, std::span<const std::size_t> partStarts) : track_(track)
{
    const std::size_t n = track_.size();
    std::vector<char> opens(n, 0);
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = partRanges(n, partStarts, opens);
    for (std::size_t i = 0; i < n; ++i)
        if (opens[i])
            partStarts_.push_back(i);
    if (n <= 2)
        return;

    // The whole tree: the farthest point of a range does not depend on the
    // tolerance, so the splits of every tolerance are one tree, a split made
    // at a tolerance when its offset is above it.
    const std::vector<Projected> plan = planOf(track_);
    const std::optional<std::vector<Projected>> profile = profileOf(track_);
    ShapeSearch search = shapeSearch(plan, profile);
    SynchronizedSearch synchronized(track_);
    splits_.assign(n, Split{});
    struct Range {
        std::size_t s, e;
        std::size_t* slot; // where the range's split is noted
    };
    roots_.assign(ranges.size(), 0);
    std::vector<Range> pending;
    for (std::size_t k = ranges.size(); k-- > 0;)
        pending.push_back({ranges[k].first, ranges[k].second, &roots_[k]});
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        if (r.e <= r.s + 1)
            continue;
        std::size_t best = search.find(r.s, r.e, -1);
        double offset = search.offsetFound();
        // A point farther from where its time falls than from the shape splits in its stead.
        if (const std::size_t inTime = synchronized.find(r.s, r.e, best == r.s ? -1 : offset); inTime != r.s) {
            best = inTime;
            offset = synchronized.offsetFound();
        }
        if (best == r.s)
            continue;
        *r.slot = best;
        Split& split = splits_[best];
        split = {r.s, r.e, offset, 0, 0};
        pending.push_back({best, r.e, &split.above});
        pending.push_back({r.s, best, &split.below});
    }
    std::erase(roots_, std::size_t{0});

    // Stretches of about the same ground, along the path as drawn.
    stretchOf_.assign(n, 0);
    stretchStarts_.push_back(0);
    const std::vector<double> along = GeoMath::pathDistances(track_);
    double stretchFrom = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (along[i] - stretchFrom >= kStretchMetres && n - i > 1) {
            stretchStarts_.push_back(i);
            stretchFrom = along[i];
        }
        stretchOf_[i] = static_cast<std::uint32_t>(stretchStarts_.size() - 1);
    }
    stretchStarts_.push_back(n);
    // Every altitude the same, or none: no subset of the points climbs.
    const auto firstAltitude = std::find_if(track_.begin(), track_.end(), [](const TrackPoint& p) { return p.altitude.has_value(); });
    level_ = std::all_of(track_.begin(), track_.end(), [&](const TrackPoint& p) {
        return !p.altitude || p.altitude == firstAltitude->altitude;
    });
    ActivityStatsCalculator::ClimbUpTo climb = ActivityStatsCalculator::elevationGainLossUpTo(track_, partStarts_);
    climb_ = climb.total;
    upTo_ = std::move(climb.upTo);
}

TrackPointCodec::PartedTrack Simplification::keptTrack(const std::vector<char>& keep) const
{
    TrackPointCodec::PartedTrack kept;
    auto opening = partStarts_.begin();
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i])
            continue;
        // Every part's first point is kept.
        if (opening != partStarts_.end() && *opening == i) {
            kept.partStarts.push_back(kept.points.size());
            ++opening;
        }
        kept.points.push_back(track_[i]);
    }
    return kept;
}

bool Simplification::climbHolds(std::pair<double, double> kept) const
{
    const auto within = [](double o, double k) { return std::fabs(k - o) <= std::max(climbShare * o, climbSlack); };
    return within(climb_.first, kept.first) && within(climb_.second, kept.second);
}

std::vector<char> Simplification::keepAt(const std::vector<double>& stretchTolerance) const
{
    const std::size_t n = track_.size();
    std::vector<char> keep(n, 0);
    keep[0] = keep[n - 1] = 1;
    for (const std::size_t s : partStarts_)
        keep[s] = keep[s - 1] = 1;
    // The finest tolerance over each run of stretches, by a table of minima
    // over spans of 2^j stretches.
    const std::size_t count = stretchTolerance.size();
    std::vector<std::vector<double>> finest(1, stretchTolerance);
    for (std::size_t width = 2; width <= count; width *= 2) {
        const std::vector<double>& below = finest.back();
        std::vector<double> row(count - width + 1);
        for (std::size_t k = 0; k + width <= count; ++k)
            row[k] = std::min(below[k], below[k + width / 2]);
        finest.push_back(std::move(row));
    }
    const auto finestOver = [&](std::size_t a, std::size_t b) { // stretches a … b
        const auto j = static_cast<std::size_t>(std::bit_width(b - a + 1) - 1);
        return std::min(finest[j][a], finest[j][b + 1 - (std::size_t{1} << j)]);
    };
    std::vector<std::size_t> pending(roots_.rbegin(), roots_.rend());
    while (!pending.empty()) {
        const std::size_t m = pending.back();
        pending.pop_back();
        const Split& split = splits_[m];
        if (!(split.offset > finestOver(stretchOf_[split.first + 1], stretchOf_[split.last - 1])))
            continue;
        keep[m] = 1;
        if (split.above)
            pending.push_back(split.above);
        if (split.below)
            pending.push_back(split.below);
    }
    // A stretch taken whole keeps even the points no offset tells apart.
    for (std::size_t k = 0; k < count; ++k)
        if (stretchTolerance[k] == -INFINITY)
            std::fill(keep.begin() + static_cast<std::ptrdiff_t>(stretchStarts_[k]),
                      keep.begin() + static_cast<std::ptrdiff_t>(stretchStarts_[k + 1]), 1);
    return keep;
}

double Simplification::referenceTolerance(std::size_t k)
{
    // Above the sheet's range and below a metre in steps of 2^1/4, every whole metre between.
    const auto metres = static_cast<std::size_t>(largestReference);
    if (k < referencesAbove)
        return largestReference * std::exp2(static_cast<double>(referencesAbove - k) / 4);
    k -= referencesAbove;
    return k < metres ? static_cast<double>(metres - k) : std::exp2(-static_cast<double>(k + 1 - metres) / 4);
}

std::vector<double> Simplification::refilled(double tolerance, std::vector<double> stretches) const
{
    const std::size_t count = stretchStarts_.size() - 1;
    // A stretch is split at half its tolerance, down to an eighth of this
    // one's, then taken whole.
    const double finestSplit = std::ldexp(tolerance, -static_cast<int>(kFinerLevels - 1));
    std::vector<char> keep = keepAt(stretches);
    for (int round = 1;; ++round) {
        const TrackPointCodec::PartedTrack points = keptTrack(keep);
        const ActivityStatsCalculator::ClimbUpTo now =
            ActivityStatsCalculator::elevationGainLossUpTo(points.points, points.partStarts);
        if (climbHolds(now.total))
            break;
        // Each stretch's share of the climb, counted up to its last point
        // kept, in what is kept and in the track: the shares that moved the
        // most, a quarter of all the moves, are split at a finer tolerance.
        const std::vector<std::pair<double, double>>& upTo = now.upTo;
        const double gainAllowed = std::max(climbShare * climb_.first, climbSlack);
        const double lossAllowed = std::max(climbShare * climb_.second, climbSlack);
        std::vector<std::pair<double, std::size_t>> moved;
        double total = 0;
        std::pair<double, double> keptBefore{0, 0};
        std::pair<double, double> trackBefore{0, 0};
        std::size_t position = 0; // of the next point kept, in `points`
        for (std::size_t k = 0; k < count; ++k) {
            std::pair<double, double> keptAt = keptBefore;
            std::pair<double, double> trackAt = trackBefore;
            for (std::size_t i = stretchStarts_[k]; i < stretchStarts_[k + 1]; ++i)
                if (keep[i]) {
                    keptAt = upTo[position++];
                    trackAt = upTo_[i];
                }
            const double gainMoved = (keptAt.first - keptBefore.first) - (trackAt.first - trackBefore.first);
            const double lossMoved = (keptAt.second - keptBefore.second) - (trackAt.second - trackBefore.second);
            const double error = std::fabs(gainMoved) / gainAllowed + std::fabs(lossMoved) / lossAllowed;
            keptBefore = keptAt;
            trackBefore = trackAt;
            if (stretches[k] != -INFINITY && error > 0) {
                moved.emplace_back(error, k);
                total += error;
            }
        }
        if (moved.empty()) {
            // No stretch tells: the whole track.
            std::fill(stretches.begin(), stretches.end(), -INFINITY);
            break;
        }
        std::sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        double refilledShare = 0;
        for (const auto& [error, k] : moved) {
            if (round < kRefilledRounds && refilledShare >= total * kRefilledShare)
                break;
            stretches[k] = stretches[k] / 2 >= finestSplit ? stretches[k] / 2 : -INFINITY;
            refilledShare += error;
        }
        keep = keepAt(stretches);
    }
    return stretches;
}

const Simplification::Reference& Simplification::reference(std::size_t k) const
{
    const std::lock_guard lock(references_->lock);
    std::optional<Reference>& made = references_->made[k];
    if (!made) {
        const double tolerance = referenceTolerance(k);
        std::vector<double> stretches = refilled(tolerance, std::vector<double>(stretchStarts_.size() - 1, tolerance));
        std::vector<char> keep = keepAt(stretches);
        const auto kept = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), 1));
        made = Reference{std::move(stretches), kept};
    }
    return *made;
}

std::vector<std::size_t> Simplification::keptIndices(double tolerance) const
{
    const std::size_t n = track_.size();
    if (!(tolerance > 0) || n <= 2)
        return everyIndex(n);
    // The references at or below the tolerance: every point dropped at one
    // lies within it, hence within the tolerance. Of them, the one that keeps
    // the fewest points (the largest of those that tie); none keeps fewer than
    // its shape alone, which grows as the tolerance falls.
    std::size_t k = 0;
    while (k < referenceCount && referenceTolerance(k) > tolerance)
        ++k;
    if (k == referenceCount)
        return everyIndex(n);
    std::vector<char> keep;
    if (level_) {
        // No climb to keep: the shape at the tolerance itself.
        keep = keepAt(std::vector<double>(stretchStarts_.size() - 1, tolerance));
    } else {
        std::size_t best = k;
        for (std::size_t r = k + 1; r < referenceCount; ++r) {
            const std::vector<char> shape =
                keepAt(std::vector<double>(stretchStarts_.size() - 1, referenceTolerance(r)));
            if (static_cast<std::size_t>(std::count(shape.begin(), shape.end(), 1)) >= reference(best).kept)
                break;
            if (reference(r).kept < reference(best).kept)
                best = r;
        }
        keep = keepAt(reference(best).stretches);
    }
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            kept.push_back(i);
    return kept;
}

TrackPointCodec::PartedTrack Simplification::kept(double tolerance) const
{
    const std::vector<std::size_t> indices = keptIndices(tolerance);
    std::vector<char> keep(track_.size(), 0);
    for (const std::size_t i : indices)
        keep[i] = 1;
    return keptTrack(keep);
}

TrackPointCodec::PartedTrack simplifyParts(const Track& track, double tolerance,
                                           std::span<const std::size_t> partStarts)
{
    if (!(tolerance > 0) || track.size() <= 2)
        return {track, std::vector<std::size_t>(partStarts.begin(), partStarts.end())};
    return Simplification(track, partStarts).kept(tolerance);
}

Track simplify(const Track& track, double tolerance)
{
    return simplifyParts(track, tolerance, {}).points;
}

} // namespace corvel::TrackOperations
