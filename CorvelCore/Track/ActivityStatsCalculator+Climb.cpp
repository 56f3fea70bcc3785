#include "CorvelCore/Track/ActivityStatsCalculator+Rules.h"

#include <algorithm>
#include <cmath>

namespace corvel::ActivityStatsCalculator {

namespace {

// The climb: altitudes smoothed over 30 m of ground each side, then every
// change of at least 1 m counted. Measured against what devices' altimeters
// counted of the same recordings (their points read as a GPX or TCX file
// would give them): about their ascent, where 15 m and 3 m counted a fifth
// less and noisy phone altitudes still count little more.
constexpr double climbWindow = 30.0;    // metres each side
constexpr double climbThreshold = 1.0;  // metres
constexpr double altitudeScatter = 5.0; // metres
// Smoothed altitudes are means of a device's rounded readings, so a change of
// exactly the threshold is common, and the sums' rounding, which depends on
// the order they run in, would count it one way and not the other: a change
// within this of the threshold is the threshold.
constexpr double roundingSlack = 1e-9;  // metres

// Gain and loss of one part's smoothed altitudes with hysteresis, in the
// given direction; with `counted`, also what was counted once each altitude
// was passed, by the altitudes' own order.
std::pair<double, double> climbOneWay(std::span<const double> altitudes, bool reversed,
                                      std::vector<std::pair<double, double>>* counted = nullptr)
{
    double gain = 0;
    double loss = 0;
    const std::size_t n = altitudes.size();
    if (n == 0)
        return {0, 0};
    if (counted)
        counted->assign(n, {0, 0});
    double reference = altitudes[reversed ? n - 1 : 0];
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t at = reversed ? n - 1 - k : k;
        const double altitude = altitudes[at];
        const double change = altitude - reference;
        if (change >= climbThreshold - roundingSlack) {
            gain += change;
            reference = altitude;
        } else if (change <= -climbThreshold + roundingSlack) {
            loss += -change;
            reference = altitude;
        }
        if (counted)
            (*counted)[at] = {gain, loss};
    }
    return {gain, loss};
}

} // namespace

std::pair<double, double> elevationGainLoss(const Track& points, std::span<const std::size_t> partStarts)
{
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    return rules::climbAlong(points, breaks, ElevationProfileBuilder::distancesAcross(points, breaks));
}

ClimbUpTo elevationGainLossUpTo(const Track& points, std::span<const std::size_t> partStarts)
{
    const std::vector<std::size_t> breaks = ElevationProfileBuilder::partBreaks(points, partStarts);
    ClimbUpTo climb;
    climb.total = rules::climbAlong(points, breaks, ElevationProfileBuilder::distancesAcross(points, breaks), &climb.upTo);
    return climb;
}

namespace rules {

std::pair<double, double> climbAlong(const Track& points, std::span<const std::size_t> breaks,
                                     const std::vector<double>& d, std::vector<std::pair<double, double>>* upTo)
{
    if (upTo)
        upTo->assign(points.size(), {0, 0});
    double gain = 0;
    double loss = 0;
    std::size_t begin = 0;
    for (std::size_t p = 0; p <= breaks.size(); ++p) {
        const std::size_t end = p < breaks.size() ? breaks[p] : points.size();
        // An altitude further from the last one kept than the ground covered
        // since allows (steeper than 100 %, beyond a sensor's scatter) is a
        // sensor's error: a barometer settling at the start, a GPS altitude
        // thrown off for a few fixes. Judged from both ends, so that a wrong
        // first altitude is no reference either; an altitude kept is kept both ways.
        const auto plausible = [&](bool backwards) {
            std::vector<bool> kept(end - begin, false);
            std::optional<std::size_t> last;
            for (std::size_t k = 0; k < end - begin; ++k) {
                const std::size_t i = backwards ? end - 1 - k : begin + k;
                if (!points[i].altitude)
                    continue;
                if (last && std::fabs(*points[i].altitude - *points[*last].altitude)
                                > std::fabs(d[i] - d[*last]) + altitudeScatter)
                    continue;
                kept[i - begin] = true;
                last = i;
            }
            return kept;
        };
        const std::vector<bool> forwards = plausible(false);
        const std::vector<bool> backwards = plausible(true);
        std::vector<double> altitudes;
        std::vector<double> along;
        std::vector<std::size_t> at;
        for (std::size_t i = begin; i < end; ++i)
            if (forwards[i - begin] && backwards[i - begin]) {
                altitudes.push_back(*points[i].altitude);
                along.push_back(d[i]);
                if (upTo)
                    at.push_back(i);
            }
        const std::size_t partBegin = begin;
        begin = end;
        if (altitudes.size() < 2) {
            if (upTo)
                std::fill(upTo->begin() + static_cast<std::ptrdiff_t>(partBegin),
                          upTo->begin() + static_cast<std::ptrdiff_t>(end), std::pair{gain, loss});
            continue;
        }
        const std::vector<double> smoothed = ElevationProfileBuilder::smoothAltitudes(altitudes, along, climbWindow);
        std::vector<std::pair<double, double>> forwardCounted;
        std::vector<std::pair<double, double>> backwardCounted;
        const auto [forwardGain, forwardLoss] = climbOneWay(smoothed, false, upTo ? &forwardCounted : nullptr);
        const auto [backwardGain, backwardLoss] = climbOneWay(smoothed, true, upTo ? &backwardCounted : nullptr);
        if (upTo) {
            // Up to a point: the forward count there, and the backward count
            // of all that lies before it (its total less what came after).
            std::size_t next = 0;
            std::pair<double, double> counted{gain, loss};
            for (std::size_t i = partBegin; i < end; ++i) {
                if (next < at.size() && at[next] == i) {
                    const auto [fg, fl] = forwardCounted[next];
                    const auto [bg, bl] = backwardCounted[next];
                    counted = {gain + (fg + backwardLoss - bl) / 2, loss + (fl + backwardGain - bg) / 2};
                    ++next;
                }
                (*upTo)[i] = counted;
            }
        }
        // Hysteresis counted from the other end differs by its first and last
        // few metres: the mean of both ways does not depend on the direction.
        gain += (forwardGain + backwardLoss) / 2;
        loss += (forwardLoss + backwardGain) / 2;
    }
    return {gain, loss};
}

} // namespace rules

std::pair<std::optional<double>, std::optional<double>> heartRates(const Track& points)
{
    double sum = 0;
    double count = 0;
    std::optional<double> highest;
    for (const auto& p : points) {
        // A sensor that lost contact writes 0: no reading, not a figure.
        if (!p.heartRate || *p.heartRate == 0)
            continue;
        sum += *p.heartRate;
        count += 1;
        if (!highest || *p.heartRate > *highest)
            highest = *p.heartRate;
    }
    if (count == 0)
        return {std::nullopt, std::nullopt};
    return {sum / count, highest};
}

double maxSlope(const Track& points, std::span<const std::size_t> partStarts)
{
    double steepest = 0;
    for (const auto& p : ElevationProfileBuilder::build(points, partStarts))
        steepest = std::max(steepest, std::fabs(p.slope));
    return steepest;
}

} // namespace corvel::ActivityStatsCalculator
