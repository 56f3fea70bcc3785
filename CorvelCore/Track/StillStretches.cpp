#include "CorvelCore/Track/StillStretches.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <utility>

#include "CorvelCore/Track/GeoMath.h"

namespace corvel::StillStretches {

namespace {

constexpr double driftShare = 0.5;

// The running minimum or maximum of a sliding window of values, by index.
class Extreme {
public:
    explicit Extreme(bool largest)
        : largest_(largest)
    {
    }
    void push(std::size_t i, double value)
    {
        while (!kept_.empty() && (largest_ ? kept_.back().second <= value : kept_.back().second >= value))
            kept_.pop_back();
        kept_.emplace_back(i, value);
    }
    void dropBefore(std::size_t i)
    {
        while (!kept_.empty() && kept_.front().first < i)
            kept_.pop_front();
    }
    double value() const { return kept_.front().second; }
    bool empty() const noexcept { return kept_.empty(); }
    void clear() { kept_.clear(); }

private:
    bool largest_;
    std::deque<std::pair<std::size_t, double>> kept_;
};

} // namespace

std::vector<bool> stillSteps(std::span<const TrackPoint> track, std::span<const std::size_t> breaks)
{
    const std::size_t n = track.size();
    std::vector<bool> still(n, false);
    if (n < 2)
        return still;
    // Each point's stretch of consecutive timed points within one part: a
    // stretch without times tells no standing, and none runs across a break.
    std::vector<std::size_t> stretch(n, 0);
    {
        std::size_t id = 0;
        auto part = breaks.begin();
        for (std::size_t i = 1; i < n; ++i) {
            while (part != breaks.end() && *part < i)
                ++part;
            const bool opens = part != breaks.end() && *part == i;
            if (opens || !track[i].timestamp || !track[i - 1].timestamp
                || *track[i].timestamp < *track[i - 1].timestamp)
                ++id;
            stretch[i] = id;
        }
    }
    constexpr double radians = std::numbers::pi / 180;
    Extreme lowLat(false), highLat(true), lowLon(false), highLon(true);
    // The diagonal of the window's box were point k added to it.
    const auto diagonalWith = [&](std::size_t k) {
        const double south = std::min(lowLat.value(), track[k].latitude);
        const double north = std::max(highLat.value(), track[k].latitude);
        const double west = std::min(lowLon.value(), track[k].longitude);
        const double east = std::max(highLon.value(), track[k].longitude);
        const double across = (north - south) * radians * GeoMath::earthRadius;
        const double along = (east - west) * radians * GeoMath::earthRadius * std::cos((north + south) / 2 * radians);
        return std::hypot(across, along);
    };
    // The longest step (in seconds) into the window's points after its first.
    Extreme longest(true);
    const auto add = [&](std::size_t k) {
        if (k > 0 && track[k - 1].timestamp && track[k].timestamp)
            longest.push(k, secondsBetween(*track[k - 1].timestamp, *track[k].timestamp));
        lowLat.push(k, track[k].latitude);
        highLat.push(k, track[k].latitude);
        lowLon.push(k, track[k].longitude);
        highLon.push(k, track[k].longitude);
    };
    const auto dropBefore = [&](std::size_t k) {
        lowLat.dropBefore(k);
        highLat.dropBefore(k);
        lowLon.dropBefore(k);
        highLon.dropBefore(k);
    };
    // Drift goes nowhere: its steps add up to at least twice the way from its
    // first position to its last. A slow walk or climb goes on along its way,
    // however slowly.
    std::vector<double> along(n, 0.0);
    for (std::size_t k = 1; k < n; ++k)
        along[k] = along[k - 1] + GeoMath::haversineDistance(track[k - 1], track[k]);
    const auto wanders = [&](std::size_t first, std::size_t last) {
        return GeoMath::haversineDistance(track[first], track[last]) <= driftShare * (along[last] - along[first]);
    };
    // Marks the steps first+1 … last, by a running count (+1 at the first, −1 after the last).
    std::vector<int> marks(n + 1, 0);
    // For each first point, the window runs as far as its positions stay
    // within the scatter; one that lasts long enough is still. The end only
    // moves on, so the walk is linear.
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!track[i].timestamp)
            continue;
        if (j < i || lowLat.empty()) {
            j = i;
            lowLat.clear(); highLat.clear(); lowLon.clear(); highLon.clear(); longest.clear();
            add(i);
        }
        dropBefore(i);
        while (j + 1 < n && stretch[j + 1] == stretch[i] && diagonalWith(j + 1) <= scatterMetres) {
            ++j;
            add(j);
        }
        const double seconds = j > i ? secondsBetween(*track[i].timestamp, *track[j].timestamp) : 0;
        longest.dropBefore(i + 1);
        // Positions all through the stretch: three at least, no step over
        // half its time (a recorder asleep tells nothing of what it did).
        if (seconds >= shortestSeconds && j >= i + 2 && longest.value() <= 0.5 * seconds
            && wanders(i, j)) {
            marks[i + 1] += 1;
            marks[j + 1] -= 1;
        }
    }
    int open = 0;
    for (std::size_t k = 1; k < n; ++k) {
        open += marks[k];
        still[k] = open > 0;
    }
    return still;
}

} // namespace corvel::StillStretches
