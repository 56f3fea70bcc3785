#include "CorvelCore/Import/ParsedTrack.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "CorvelCore/Track/ElevationProfileBuilder.h"

namespace corvel {

namespace {

// Below the shore of the Dead Sea and above the summit of Everest: no place on
// Earth, so a value out there is a device's filler, not an altitude.
constexpr double lowestAltitude = -500.0;
constexpr double highestAltitude = 9000.0;

bool possibleAltitude(double metres) noexcept
{
    return metres >= lowestAltitude && metres <= highestAltitude;
}

// A time before one already passed cannot be the point's: the point is
// untimed, as one in a gap of the recording. Returns how many times it
// keeps; `apply` untimes the others.
std::size_t timesKeptInOrder(std::vector<TrackPoint>& points, bool apply)
{
    std::optional<Date> latest;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& time = points[i].timestamp;
        if (!time)
            continue;
        if (latest && *time < *latest) {
            if (apply)
                points[i].timestamp = std::nullopt;
            continue;
        }
        latest = time;
        ++kept;
    }
    return kept;
}

// The timed points of the longest run of times that never goes backwards
// (patience sorting, O(n log n)): a single time far ahead, a clock that
// jumped and came back, then costs that time alone, where the rule above
// would untime every point after it.
std::vector<bool> longestTimesInOrder(const std::vector<TrackPoint>& points)
{
    std::vector<double> tailTimes;      // by length − 1: the smallest last time of a run that long
    std::vector<std::size_t> tailIndex; // the point holding it
    std::vector<std::size_t> before(points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].timestamp)
            continue;
        const double t = secondsSince1970(*points[i].timestamp);
        const auto at = static_cast<std::size_t>(std::upper_bound(tailTimes.begin(), tailTimes.end(), t)
                                                 - tailTimes.begin());
        if (at > 0)
            before[i] = tailIndex[at - 1];
        if (at == tailTimes.size()) {
            tailTimes.push_back(t);
            tailIndex.push_back(i);
        } else {
            tailTimes[at] = t;
            tailIndex[at] = i;
        }
    }
    std::vector<bool> kept(points.size(), false);
    if (tailIndex.empty())
        return kept;
    for (std::size_t i = tailIndex.back(); i < points.size(); i = before[i])
        kept[i] = true;
    return kept;
}

// A clock more than a year off dates no outing: with such jumps between the
// times, the dates are those of the run between them that holds the most.
void dateByTheLongestRun(ParsedTrack& track)
{
    std::optional<Date> previous;
    std::optional<Date> runFirst;
    std::size_t runCount = 0;
    std::size_t runs = 0;
    std::size_t mostCount = 0;
    std::optional<std::pair<Date, Date>> most;
    const auto close = [&] {
        if (runFirst && runCount > mostCount) {
            mostCount = runCount;
            most = std::pair{*runFirst, *previous};
        }
    };
    for (const TrackPoint& p : track.points) {
        if (!p.timestamp)
            continue;
        if (!previous || secondsBetween(*previous, *p.timestamp) > ElevationProfileBuilder::clockJumpSeconds) {
            close();
            runFirst = p.timestamp;
            runCount = 0;
            ++runs;
        }
        ++runCount;
        previous = p.timestamp;
    }
    close();
    if (runs > 1 && most) {
        track.startDate = most->first;
        track.endDate = most->second;
    }
}

} // namespace

void settleTimesAndAltitudes(ParsedTrack& track)
{
    // One pass over the points settles nearly every file, which runs forward:
    // the altitudes, the count of times, of those the first rule keeps, and
    // the first and last times. A long track's points are read from memory
    // once instead of four times. Only a file whose times go back pays for
    // the longest run, and keeps the first rule wherever that one keeps as
    // many times.
    std::size_t timedCount = 0;
    std::size_t inOrder = 0;
    std::optional<Date> latest;
    std::optional<Date> first;
    for (TrackPoint& p : track.points) {
        if (p.altitude && !possibleAltitude(*p.altitude))
            p.altitude = std::nullopt;
        if (!p.timestamp)
            continue;
        const Date time = *p.timestamp;
        if (!first)
            first = time;
        ++timedCount;
        if (latest && time < *latest)
            continue;
        latest = time;
        ++inOrder;
    }
    if (inOrder == timedCount) {
        if (first) {
            // Every time kept: the last timed point holds the latest.
            track.startDate = first;
            track.endDate = latest;
        }
    } else {
        const std::vector<bool> longest = longestTimesInOrder(track.points);
        if (static_cast<std::size_t>(std::count(longest.begin(), longest.end(), true)) > inOrder) {
            for (std::size_t i = 0; i < track.points.size(); ++i)
                if (!longest[i])
                    track.points[i].timestamp = std::nullopt;
        } else {
            timesKeptInOrder(track.points, true);
        }
        bool timed = false;
        for (const TrackPoint& p : track.points) {
            if (!p.timestamp)
                continue;
            if (!timed)
                track.startDate = p.timestamp;
            timed = true;
            track.endDate = p.timestamp;
        }
    }
    dateByTheLongestRun(track);
    for (SensorSample& s : track.sensorSamples)
        if (s.altitude && !possibleAltitude(*s.altitude))
            s.altitude = std::nullopt;
}

} // namespace corvel
