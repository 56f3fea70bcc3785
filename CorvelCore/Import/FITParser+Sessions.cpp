// The FIT reader's messages besides the records: what the device says of the
// outing (the file's type, its sport, each session's totals, its timer events
// and clock correlation), and the track made of the records with them at the
// end (its legs by sport, its clock breaks, the device's count).
#include "CorvelCore/Import/FITTrackBuilder.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "CorvelCore/Import/FITParseError.h"

namespace corvel::fitparser {

namespace {

// File types (file identity, field 0) whose records are a track.
constexpr std::uint8_t fileTypeActivity = 4;
constexpr std::uint8_t fileTypeCourse = 6;

// The FIT sports that name no activity: a session of none in particular, and
// the change between two legs of a triathlon.
constexpr std::uint8_t sportGeneric = 0;
constexpr std::uint8_t sportTransition = 3;

constexpr std::uint64_t below8Bits = 256;
constexpr std::uint64_t sessionBelow32Bits = std::uint64_t(1) << 32;

} // namespace

template <typename T>
void TrackBuilder::keep(std::optional<T>& into, std::optional<T> value)
{
    if (value)
        into = std::move(value);
}

std::optional<std::uint8_t> TrackBuilder::byteField(const FITValues& values, std::uint8_t field)
{
    const FITValue* v = values.find(field);
    if (v == nullptr)
        return std::nullopt;
    if (const auto u = fitUnsignedBelow(*v, below8Bits))
        return static_cast<std::uint8_t>(*u);
    return std::nullopt;
}

std::optional<double> TrackBuilder::scaled(const FITValues& values, std::uint8_t field, double divisor)
{
    const FITValue* v = values.find(field);
    if (v == nullptr)
        return std::nullopt;
    // The value as its declared base type reads; a total is never below
    // zero, so a negative one (a field declared signed that overflowed, a
    // writer's -1 for none) is no value, and the points' own figure stands.
    if (const auto n = fitNumber(*v); n && *n >= 0)
        return *n / divisor;
    return std::nullopt;
}

void TrackBuilder::fileId(const FITValues& values)
{
    if (const auto type = byteField(values, 0)) {
        if (*type == fileTypeActivity || *type == fileTypeCourse)
            trackFile = true;
        else if (!otherFileType)
            otherFileType = type;
    }
    if (const FITValue* v = values.find(4))
        if (const auto u = fitUnsignedBelow(*v, sessionBelow32Bits))
            timeCreated = *u;
    if (const FITValue* v = values.find(1))
        if (const auto u = fitUnsignedBelow(*v, sessionBelow32Bits))
            manufacturer = static_cast<std::uint32_t>(*u);
    if (const FITValue* v = values.find(8))
        if (const auto* s = std::get_if<std::string>(v))
            productName = *s;
}

void TrackBuilder::sportMessage(const FITValues& values, std::uint8_t sportField, std::uint8_t subSportField)
{
    keep(sport, byteField(values, sportField));
    keep(subSport, byteField(values, subSportField));
}

void TrackBuilder::sessionMessage(const FITValues& values)
{
    sportMessage(values, 5, 6);
    SessionSpan span;
    if (const FITValue* v = values.find(2))
        if (const auto u = fitUnsignedBelow(*v, sessionBelow32Bits)) {
            session.startDate = fitDate(*u);
            span.start = *u;
        }
    span.elapsed = scaled(values, 7, 1000);
    span.timer = scaled(values, 8, 1000);
    span.distance = scaled(values, 9, 100);
    span.ascent = scaled(values, 22, 1);
    span.descent = scaled(values, 23, 1);
    span.maxSpeed = scaled(values, 15, 1000);
    // The enhanced maximum (a 32-bit field) holds where the 16-bit one overflows.
    if (const auto enhanced = scaled(values, 125, 1000))
        span.maxSpeed = enhanced;
    span.sport = byteField(values, 5);
    span.subSport = byteField(values, 6);
    sessions.push_back(span);
    keep(session.timerTime, span.timer);
    keep(session.duration, scaled(values, 7, 1000));
    keep(session.distance, scaled(values, 9, 100));
    keep(session.avgSpeed, scaled(values, 14, 1000));
    keep(session.maxSpeed, scaled(values, 15, 1000));
    keep(session.avgHeartRate, scaled(values, 16, 1));
    keep(session.maxHeartRate, scaled(values, 17, 1));
    keep(session.elevationGain, scaled(values, 22, 1));
    keep(session.elevationLoss, scaled(values, 23, 1));
}

void TrackBuilder::timestampCorrelation(const FITValues& values)
{
    // 253 the UTC time, 1 the system time of the same instant.
    const FITValue* utc = values.find(253);
    const FITValue* system = values.find(1);
    if (utc == nullptr || system == nullptr)
        return;
    const auto u = fitUnsignedBelow(*utc, sessionBelow32Bits);
    const auto s = fitUnsignedBelow(*system, sessionBelow32Bits);
    if (u && s && *u >= fitSystemTimeLimit && *s < fitSystemTimeLimit)
        systemTimeOffset = static_cast<std::int64_t>(*u) - static_cast<std::int64_t>(*s);
}

void TrackBuilder::eventMessage(const FITValues& values)
{
    // Event 0 is the timer; its types 1 and 4 are "stop" and "stop all".
    const auto type = byteField(values, 1);
    if (byteField(values, 0) == std::uint8_t{0} && (type == std::uint8_t{1} || type == std::uint8_t{4}))
        stopped = true;
}

// Times below the system-time limit count from the device's power-on: the
// correlation message ties them to UTC, else the file's creation, which
// devices stamp at power-on. Without either they stay as they are.
void TrackBuilder::readSystemTimes()
{
    std::optional<std::int64_t> offset = systemTimeOffset;
    if (!offset && timeCreated && *timeCreated >= fitSystemTimeLimit)
        offset = static_cast<std::int64_t>(*timeCreated);
    if (!offset)
        return;
    const Date limit = fitDate(fitSystemTimeLimit);
    const auto shifted = [&](Date time) {
        return time < limit ? addSeconds(time, static_cast<double>(*offset)) : time;
    };
    // Every point and sample time is a record's: a long track whose records
    // all have full times is not gone over again.
    if (earliestRecordTime < fitSystemTimeLimit) {
        for (TrackPoint& p : points)
            if (p.timestamp)
                p.timestamp = shifted(*p.timestamp);
        for (SensorSample& s : samples)
            s.time = shifted(s.time);
    }
    if (session.startDate)
        session.startDate = shifted(*session.startDate);
    for (SessionSpan& span : sessions)
        if (span.start && *span.start < fitSystemTimeLimit)
            span.start = static_cast<std::uint64_t>(static_cast<std::int64_t>(*span.start) + *offset);
}

// A sum over the sessions, when every one gives its value.
template <typename F>
std::optional<double> TrackBuilder::sessionTotal(F&& value) const
{
    if (sessions.empty())
        return std::nullopt;
    double total = 0;
    for (const SessionSpan& span : sessions) {
        const auto v = value(span);
        if (!v)
            return std::nullopt;
        total += *v;
    }
    return total;
}

// A file of sessions of different sports (a triathlon) is typed after
// its longest one, and each session's points after their own sport:
// `legs` opens at each session's first point.
void TrackBuilder::settleLegs(ParsedTrack& track) const
{
    if (sessions.size() < 2)
        return;
    // The longest by distance (by time where none is given), of the
    // sessions of a sport: a triathlon is its ride, not its transitions.
    const SessionSpan* longest = nullptr;
    bool mixed = false;
    const auto length = [](const SessionSpan& span) {
        return std::pair(span.distance.value_or(0), span.timer.value_or(0));
    };
    for (const SessionSpan& span : sessions) {
        if (span.sport != sessions.front().sport)
            mixed = true;
        const bool aSport = span.sport && *span.sport != sportGeneric && *span.sport != sportTransition;
        // Among equals, the latest, as a single session's sport is its last message's.
        if (aSport && (!longest || length(span) >= length(*longest)))
            longest = &span;
    }
    if (!mixed)
        return;
    if (longest)
        track.activityHint = FITDecoder::sportName(*longest->sport, longest->subSport);
    std::size_t first = 0;
    for (const SessionSpan& span : sessions) {
        if (!span.start)
            return;
        const Date start = fitDate(*span.start);
        while (first < track.points.size()
               && (!track.points[first].timestamp || *track.points[first].timestamp < start))
            ++first;
        if (first >= track.points.size())
            break;
        const std::string name = span.sport ? FITDecoder::sportName(*span.sport, span.subSport) : std::string();
        if (!track.legs.empty() && track.legs.back().firstPoint == first)
            track.legs.back().sport = name;
        else
            track.legs.push_back({first, name});
    }
}

// A clock that jumps (a watch reset mid-run) makes one step between two
// points last longer than the whole recording did by the device's own
// count: that step is a break in the recording, not elapsed time, and the
// sessions' times hold for the duration and the end.
void TrackBuilder::settleClockBreaks(ParsedTrack& track) const
{
    const auto recorded = sessionTotal([](const SessionSpan& span) { return span.length(); });
    if (!recorded || !(*recorded > 0))
        return;
    const double longestStep = *recorded + std::max(0.5 * *recorded, 600.0);
    std::vector<std::size_t> breaks;
    std::optional<Date> previous;
    for (std::size_t i = 0; i < track.points.size(); ++i) {
        const auto& time = track.points[i].timestamp;
        if (!time)
            continue;
        if (previous && secondsBetween(*previous, *time) > longestStep)
            breaks.push_back(i);
        previous = time;
    }
    if (breaks.empty())
        return;
    track.recordedDuration = *recorded;
    std::optional<Date> end;
    for (const SessionSpan& span : sessions)
        if (span.start) {
            const Date spanEnd = addSeconds(fitDate(*span.start), span.length().value_or(0));
            if (!end || spanEnd > *end)
                end = spanEnd;
        }
    if (!end && track.startDate)
        end = addSeconds(*track.startDate, *recorded);
    if (end && (!track.startDate || *end >= *track.startDate))
        track.endDate = end;
    std::vector<std::size_t> starts;
    std::merge(track.partStarts.begin(), track.partStarts.end(), breaks.begin(), breaks.end(),
               std::back_inserter(starts));
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    track.partStarts = std::move(starts);
}

ParsedTrack TrackBuilder::finish() &&
{
    if (!trackFile && otherFileType)
        throw FITParseError::notAnActivity(*otherFileType);
    readSystemTimes();
    ParsedTrack track;
    if (sport)
        track.activityHint = FITDecoder::sportName(*sport, subSport);
    if (manufacturer)
        track.creator = FITDecoder::manufacturerName(*manufacturer);
    if (!track.creator)
        track.creator = productName;
    if (points.empty() && !samples.empty()) {
        track.startDate = samples.front().time;
        track.endDate = samples.back().time;
        track.sensorSamples = std::move(samples);
    }
    track.points = std::move(points);
    track.partStarts = std::move(partStarts);
    settleTimesAndAltitudes(track);
    if (session.startDate || session.duration || session.distance)
        track.summary = session;
    track.deviceDistance = sessionTotal([](const SessionSpan& span) { return span.distance; });
    track.deviceTimerTime = sessionTotal([](const SessionSpan& span) { return span.timer; });
    track.deviceElapsed = sessionTotal([](const SessionSpan& span) { return span.length(); });
    track.deviceAscent = sessionTotal([](const SessionSpan& span) { return span.ascent; });
    track.deviceDescent = sessionTotal([](const SessionSpan& span) { return span.descent; });
    for (const SessionSpan& span : sessions)
        if (span.maxSpeed && (!track.deviceMaxSpeed || *span.maxSpeed > *track.deviceMaxSpeed))
            track.deviceMaxSpeed = span.maxSpeed;
    settleLegs(track);
    settleClockBreaks(track);
    track.endCut = endCut;
    return track;
}

} // namespace corvel::fitparser
