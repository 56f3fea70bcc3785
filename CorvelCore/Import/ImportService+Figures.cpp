// The figures of a file read: its points' under the activity's rule with
// what the device counted, or a position-less recording's own summary.
#include "CorvelCore/Import/ImportService.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivityTypeDetector.h"
#include "CorvelCore/Track/PlausibleSpeeds.h"
#include "CorvelCore/Track/SensorSeries.h"
#include "CorvelCore/Track/SensorSeriesCodec.h"

namespace corvel {

using ActivityStatsCalculator::FigureRule;

namespace {

// A figure a file states of itself: never negative nor other than a number;
// such a value is none, and the points' own figure stands.
std::optional<double> figure(std::optional<double> value)
{
    return value && std::isfinite(*value) && *value >= 0 ? value : std::nullopt;
}

bool isSwim(const ParsedTrack& parsed)
{
    return parsed.activityHint && Text::lowercased(*parsed.activityHint).find("swim") != std::string::npos;
}

} // namespace

ActivityStats ImportService::computeStats(const ParsedTrack& parsed, const FigureRule& rule)
{
    return figures(parsed, rule).stats;
}

DeviceTotals ImportService::deviceTotals(const ParsedTrack& parsed)
{
    // A copy, or a file read again that is no device's own record: the
    // count the library kept of the recording.
    if (parsed.keptTotals)
        return parsed.keptTotals->sane(parsed.points.size());
    DeviceTotals totals;
    totals.elapsed = figure(parsed.deviceElapsed);
    if (figure(parsed.recordedDuration)) {
        totals.elapsed = parsed.recordedDuration;
        totals.clockFault = true;
    }
    totals.timer = figure(parsed.deviceTimerTime);
    totals.distance = figure(parsed.deviceDistance);
    totals.ascent = figure(parsed.deviceAscent);
    totals.descent = figure(parsed.deviceDescent);
    totals.maxSpeed = figure(parsed.deviceMaxSpeed);
    totals.swim = isSwim(parsed);
    for (const ParsedTrack::Leg& leg : parsed.legs)
        totals.legs.push_back({leg.firstPoint, ActivityTypeDetector::detect(leg.sport, SourceFileFormat::fit)
                                                   .value_or(ActivityType::other)});
    return totals.sane(parsed.points.size());
}

ImportService::Figures ImportService::figures(const ParsedTrack& parsed, const FigureRule& rule)
{
    if (!parsed.points.empty())
        return {ActivityStatsCalculator::compute(parsed.points, parsed.partStarts, rule, deviceTotals(parsed)),
                ActivityStatsCalculator::stamp(rule)};
    // Position-less recordings: what the file says about itself.
    ParsedTrack::Summary summary = parsed.summary.value_or(ParsedTrack::Summary{});
    for (std::optional<double>* value : {&summary.avgSpeed, &summary.avgHeartRate, &summary.maxHeartRate})
        *value = figure(*value);
    // Its times, distance, climb and speed as sane as any device's count.
    DeviceTotals stated;
    stated.elapsed = summary.duration;
    stated.timer = summary.timerTime;
    stated.distance = summary.distance;
    stated.ascent = summary.elevationGain;
    stated.descent = summary.elevationLoss;
    stated.maxSpeed = summary.maxSpeed;
    stated = stated.sane();
    summary.duration = stated.elapsed;
    summary.timerTime = stated.timer;
    summary.distance = stated.distance;
    summary.elevationGain = stated.ascent;
    summary.elevationLoss = stated.descent;
    summary.maxSpeed = stated.maxSpeed;
    if (summary.avgSpeed && *summary.avgSpeed > DeviceTotalsLimits::speed)
        summary.avgSpeed.reset();
    ActivityStats stats = ActivityStats::zero();
    stats.distance = summary.distance.value_or(0);
    stats.duration = summary.duration.value_or(0);
    // The device's timer leaves its pauses out: the time spent moving.
    stats.movingDuration = summary.timerTime ? std::min(*summary.timerTime, stats.duration) : stats.duration;
    if (!summary.duration && summary.timerTime)
        stats.duration = stats.movingDuration = *summary.timerTime;
    stats.elevationGain = summary.elevationGain.value_or(0);
    stats.elevationLoss = summary.elevationLoss.value_or(0);
    stats.maxSpeed = summary.maxSpeed.value_or(0);
    stats.maxSlope = 0;
    if (summary.avgSpeed)
        stats.avgSpeed = *summary.avgSpeed;
    else
        stats.avgSpeed = stats.movingDuration > 0 ? stats.distance / stats.movingDuration : 0;
    SensorSeries::AverageAndMax fromSamples;
    if (!parsed.sensorSamples.empty())
        fromSamples = SensorSeries(parsed.sensorSamples).heartRateStats();
    stats.avgHeartRate = summary.avgHeartRate;
    if (!stats.avgHeartRate && !fromSamples.isEmpty)
        stats.avgHeartRate = fromSamples.average;
    stats.maxHeartRate = summary.maxHeartRate;
    if (!stats.maxHeartRate && !fromSamples.isEmpty)
        stats.maxHeartRate = fromSamples.maximum;
    stats.boundingBox = BoundingBox::zero();
    // A speed the activity cannot reach is no reading.
    if (!PlausibleSpeeds::isPlausible(stats, rule.type))
        stats.avgSpeed = stats.maxSpeed = 0;
    return {stats, std::string(ActivityStatsCalculator::deviceStamp)};
}

std::optional<ActivityType> ImportService::suggestedType(const ParsedTrack& parsed, SourceFileFormat format)
{
    if (parsed.activityHint && !parsed.activityHint->empty())
        if (auto type = ActivityTypeDetector::detect(*parsed.activityHint, format))
            return type;
    const auto source = parsed.creator ? ActivitySource::detect(std::string_view(*parsed.creator))
                                       : ActivitySource::detect(std::nullopt);
    return ActivityTypeDetector::typeForSource(source);
}

std::vector<std::uint8_t> ImportService::sensorData(const ParsedTrack& parsed)
{
    if (parsed.sensorSamples.empty())
        return {};
    const SensorSeries series(parsed.sensorSamples);
    if (series.t.empty())
        return {};
    return SensorSeriesCodec::encode(series).value_or(std::vector<std::uint8_t>{});
}

} // namespace corvel
