#pragma once
// What every track reader (GPX, TCX, FIT) returns: what the file says, nothing
// derived. Built whole by a reader and never changed afterwards.

#include <optional>
#include <string>
#include <vector>

#include "CorvelCore/Import/CopySource.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/SensorSample.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

/// One named point of a file.
struct ParsedWaypoint {
    std::optional<std::string> name;
    double latitude = 0;   ///< degrees
    double longitude = 0;  ///< degrees
    /// "stage-stop" marks a stop between two stages of a route.
    std::optional<std::string> type;
    std::optional<std::string> symbol;

    friend bool operator==(const ParsedWaypoint&, const ParsedWaypoint&) = default;
};

struct ParsedTrack {
    /// Totals a file records about itself; units of ActivityStats.
    struct Summary {
        std::optional<Date> startDate;
        std::optional<double> duration;       ///< seconds
        std::optional<double> distance;       ///< metres
        std::optional<double> avgSpeed;       ///< metres per second
        std::optional<double> maxSpeed;       ///< metres per second
        std::optional<double> avgHeartRate;   ///< beats per minute
        std::optional<double> maxHeartRate;   ///< beats per minute
        std::optional<double> elevationGain;  ///< metres
        std::optional<double> elevationLoss;  ///< metres
        std::optional<double> timerTime;      ///< seconds the device's timer ran, its pauses left out

        friend bool operator==(const Summary&, const Summary&) = default;
    };

    std::optional<std::string> name;          ///< the track's own name in the file
    std::optional<std::string> activityHint;  ///< the file's own word for the activity, as written
    std::optional<Date> startDate;            ///< time of the first timed point
    std::optional<Date> endDate;              ///< time of the last timed point
    std::vector<TrackPoint> points;           ///< in file order, tracks ordered by their times
    /// Indices of the points that open a new track or segment of the file,
    /// after the first: the recording stopped before each of them.
    std::vector<std::size_t> partStarts;
    std::vector<ParsedWaypoint> waypoints;    ///< in file order
    std::vector<SensorSample> sensorSamples;  ///< readings kept apart from the points
    std::optional<Summary> summary;
    std::optional<std::string> creator;       ///< application or device, as the file names it
    bool isCourse = false;                    ///< the file holds a route (a TCX course), not a recording
    /// The distance the device measured itself over the whole recording (the
    /// sum of a FIT file's sessions), in metres; none when the file does not
    /// give it for every part.
    std::optional<double> deviceDistance;
    /// The seconds the device's timer ran over the whole recording, on the same terms.
    std::optional<double> deviceTimerTime;
    /// The device's own elapsed time, climb and descent (sums over its
    /// sessions) and its top speed (their highest), on the same terms.
    std::optional<double> deviceElapsed;
    std::optional<double> deviceAscent;
    std::optional<double> deviceDescent;
    std::optional<double> deviceMaxSpeed;
    /// A recording of several sports (a FIT triathlon): the point each
    /// session opens at and its sport, as the file names it; empty for one sport.
    struct Leg {
        std::size_t firstPoint = 0;
        std::string sport;

        friend bool operator==(const Leg&, const Leg&) = default;
    };
    std::vector<Leg> legs;
    /// Seconds the recording lasted by the device's own count, given only
    /// where the points' clock jumped by more than the whole recording lasted,
    /// or where the file holds several workouts (a TCX file's activities, days
    /// apart or not: the sum of their own spans): then it, not the points'
    /// first and last times, is the duration.
    std::optional<double> recordedDuration;
    /// The file ends before its recording was closed (a watch whose battery
    /// died, a copy cut short) or in bytes that cannot be read: the points are
    /// those recorded before.
    bool endCut = false;
    /// What the library kept of the recording these points are (a copy's
    /// count, or the stored one of a file read again that is no device's own
    /// record): never read from a file, set by the library alone, and then
    /// the device's count instead of the fields above.
    std::optional<DeviceTotals> keptTotals;
    /// A copy's word on where it came from (a GPX file of this program's):
    /// its source's digest and the edit, checked before anything is taken
    /// from the source; a merge names each piece in order.
    std::vector<CopySource> madeFrom;

    friend bool operator==(const ParsedTrack&, const ParsedTrack&) = default;
};

/// What every reader does last: an altitude outside −500…9,000 m is none; the
/// fewest times are made none so that the rest never run backwards (a time
/// earlier than one before it, or a lone time far ahead of those after it);
/// and the start and end dates are those of the first and last timed points
/// (left as they are when no point has a time), or where the times jump by
/// more than a year (ElevationProfileBuilder::clockJumpSeconds), of the run
/// between such jumps that holds the most of them.
void settleTimesAndAltitudes(ParsedTrack& track);

} // namespace corvel
