#include "CorvelCore/Import/ParsedTrack.h"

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

} // namespace

void settleTimesAndAltitudes(ParsedTrack& track)
{
    std::optional<Date> latest;
    bool timed = false;
    for (TrackPoint& p : track.points) {
        if (p.altitude && !possibleAltitude(*p.altitude))
            p.altitude = std::nullopt;
        if (!p.timestamp)
            continue;
        // A time before one already passed cannot be the point's: the point
        // is untimed, as one in a gap of the recording.
        if (latest && *p.timestamp < *latest) {
            p.timestamp = std::nullopt;
            continue;
        }
        latest = p.timestamp;
        if (!timed)
            track.startDate = p.timestamp;
        timed = true;
        track.endDate = p.timestamp;
    }
    for (SensorSample& s : track.sensorSamples)
        if (s.altitude && !possibleAltitude(*s.altitude))
            s.altitude = std::nullopt;
}

} // namespace corvel
