// The events of a route, its stages, a raid and its activities, built from the
// stored summaries, stages and published addresses. The builders never fail:
// whatever cannot be read gives no event, no start name or no address.

#include "Corvel/Calendar/CalendarExportService.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// The separator goes in once the output holds text, so an empty part at the front leaves no trace
// while a later one does: "", "a", "", "b" with "," gives "a,,b". eventNotes drops its empty lines
// first for this reason.
std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

/// Without leading and trailing spaces and tabs; line breaks stay.
std::string trimmedBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    // Text made only of blanks has no first character to cut from, so it ends here as an empty
    // string.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

/// The text as an event address when it is present, not empty and parses.
std::optional<std::string> address(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    // Strict mode rejects a malformed address, where Qt's default mode would try to repair it.
    if (!QUrl(QString::fromStdString(*text), QUrl::StrictMode).isValid())
        return std::nullopt;
    return text;
}

// Runs the call and turns a standard exception into an empty value of its return type, which must
// therefore be default-constructible. The caller cannot tell a failed read from an absent value;
// exceptions of other types still pass through.
template <typename F>
auto orNothing(F fetch) -> decltype(fetch())
{
    try {
        return fetch();
    } catch (const std::exception&) {
        return {};
    }
}

std::string typedTitle(ActivityType type, const std::string& title)
{
    return std::string(emoji(type)) + " " + title;
}

// The noun brings its own leading space and gets an "s" by one of two rules: with pluralFromTwo, 0
// stays singular; without it, only 1 does, so 0 gives "0 activités".
std::string counted(std::size_t n, std::string_view noun, bool pluralFromTwo)
{
    const bool plural = pluralFromTwo ? n >= 2 : n != 1;
    return std::to_string(n) + std::string(noun) + (plural ? "s" : "");
}

} // namespace

// The values are matched by position, so their order must follow the fields of ActivityStats: two
// swapped numbers would still compile and show up under the wrong label in the notes.
ActivityStats activityStats(const ActivitySummary& s)
{
    return ActivityStats{s.distance,     s.duration, s.movingDuration, s.elevationGain, s.elevationLoss, s.avgSpeed,
                         s.maxSpeed,     s.maxSlope, s.avgHeartRate,   s.maxHeartRate,  BoundingBox::zero()};
}

// Builds the lines in a fixed order, leaves a line empty when none of its figures can be shown,
// and drops the empty ones at the end. Types that are not distance-based skip the distance and
// speed lines.
std::string CalendarExportService::eventNotes(ActivityType type, const ActivityStats& stats,
                                              const std::vector<std::string>& extraLines)
{
    std::vector<std::string> lines{std::string(displayName(type))};
    const bool distanceBased = isDistanceBased(type);

    if (distanceBased) {
        std::vector<std::string> parts;
        // Distances are in metres. A NaN fails this comparison, like zero, and the figure is left
        // out.
        if (stats.distance > 0)
            parts.push_back(Numbers::formatFixed(stats.distance / 1000, 1) + " km");
        if (stats.elevationGain > 0)
            if (const auto gain = Formatters::wholeNumber(stats.elevationGain))
                parts.push_back(fmt::format("↑ {} m", *gain));
        if (stats.elevationLoss > 0)
            if (const auto loss = Formatters::wholeNumber(stats.elevationLoss))
                parts.push_back(fmt::format("↓ {} m", *loss));
        lines.push_back(joined(parts, " · "));
    }

    {
        std::vector<std::string> parts;
        if (const auto total = Formatters::durationText(stats.duration))
            parts.push_back("Durée " + *total);
        // Moving time appears only when it is more than 30 s short of the total, and the pause
        // only above 60 s. Of 3600 s in total, 3580 s moving shows neither, 3550 s shows the
        // moving time alone, and 3500 s shows both.
        if (stats.movingDuration > 0 && stats.movingDuration < stats.duration - 30)
            if (const auto moving = Formatters::durationText(stats.movingDuration))
                parts.push_back("mouvement " + *moving);
        const double pause = stats.duration - stats.movingDuration;
        if (pause > 60)
            if (const auto text = Formatters::durationText(pause))
                parts.push_back("pause " + *text);
        lines.push_back(joined(parts, " · "));
    }

    if (distanceBased) {
        std::vector<std::string> parts;
        // Infinity passes the comparison with zero, hence the second test. Speeds are in metres
        // per second: 5 becomes 18 km/h.
        if (stats.avgSpeed > 0 && std::isfinite(stats.avgSpeed))
            parts.push_back("Moy " + Numbers::formatFixed(stats.avgSpeed * 3.6, 1) + " km/h");
        if (stats.maxSpeed > 0 && std::isfinite(stats.maxSpeed))
            parts.push_back("max " + Numbers::formatFixed(stats.maxSpeed * 3.6, 1) + " km/h");
        if (stats.maxSlope > 0 && std::isfinite(stats.maxSlope))
            parts.push_back("pente max " + Numbers::formatFixed(stats.maxSlope, 0) + " %");
        lines.push_back(joined(parts, " · "));
    }

    {
        std::vector<std::string> parts;
        if (stats.avgHeartRate && *stats.avgHeartRate > 0)
            if (const auto rate = Formatters::wholeNumber(*stats.avgHeartRate))
                parts.push_back(fmt::format("FC moy {}", *rate));
        if (stats.maxHeartRate && *stats.maxHeartRate > 0)
            if (const auto rate = Formatters::wholeNumber(*stats.maxHeartRate))
                parts.push_back(fmt::format("max {}", *rate));
        // The unit is added once for the whole line, so the line must be skipped here when there
        // is no rate: a lone " bpm" is not empty and would survive the filter below.
        if (!parts.empty())
            lines.push_back(joined(parts, " · ") + " bpm");
    }

    for (const auto& extra : extraLines)
        lines.push_back(extra);

    std::vector<std::string> present;
    for (auto& line : lines)
        if (!line.empty())
            present.push_back(std::move(line));
    return joined(present, "\n");
}

// Goes through the calendar rather than adding 86,400 seconds, because a day with a clock change
// lasts 23 or 25 hours. When the calendar gives no result, the date comes back unchanged.
Date CalendarExportService::startOfNextDay(Date date)
{
    return ZonedCalendar::current().startOfNextDay(date).value_or(date);
}

// With an end equal to the start, a duration of 5400 s gives an event of 90 minutes and one of 600
// s an event of one hour. A NaN duration also gives an hour, because std::max keeps its first
// argument when the comparison is false.
Date CalendarExportService::activityEventEnd(const ActivitySummary& activity)
{
    if (activity.endDate > activity.startDate)
        return activity.endDate;
    return addSeconds(activity.startDate, std::max(3600.0, activity.duration));
}

// Reads the track, then the stages, which need its points, then the start name and the address. A
// missing track or stage list ends with no events, while a missing name or address only leaves
// that detail out.
std::vector<CalendarEvent> CalendarExportService::routeEventsNow(const ActivitySummary& route,
                                                                 SqliteActivityRepository& repository)
{
    const auto blob = orNothing([&] { return repository.fetchTrackData(route.id); });
    if (!blob)
        return {};
    const auto parted = orNothing([&] { return TrackPointCodec::decodeParted(*blob); });
    const Track& points = parted.points;
    // A track that failed to decode arrives here with no points and stops too.
    if (points.size() < 2)
        return {};
    auto stages = orNothing([&] { return repository.loadStages(route.id, points); });
    if (stages.empty())
        return {};
    // From here on a stage's number is its position in this list, not its stored order value;
    // stages with equal order values keep the sequence they were loaded in.
    std::stable_sort(stages.begin(), stages.end(),
                     [](const Stage& a, const Stage& b) { return a.order < b.order; });

    const auto waypointData = orNothing([&] { return repository.fetchRouteWaypointsData(route.id); });
    const auto waypoints = waypointData ? RouteWaypointCodec::decode(*waypointData) : std::vector<RouteWaypoint>{};
    const std::string startName =
        waypoints.empty() ? std::string() : trimmedBlanks(waypoints.front().name.value_or(""));
    const auto url = address(orNothing([&] { return repository.fetchWebPublishedURL(route.id); }));
    // The one-stage and the many-stage form share this key, so a route that gains or loses stages
    // keeps updating the same event.
    const std::string routeKey = "corvel:route/" + route.id.toString();
    // A planned route's line has no times: no pause rule changes its figures.
    const ActivityStatsCalculator::FigureRule routeRule{PauseRule{}, route.activityType};
    const std::string routeTitle = typedTitle(route.activityType, route.title);

    // A single stage gets no event of its own: the route's event takes its planned date, with the
    // route's title and the figures of the whole track.
    if (stages.size() == 1) {
        const auto& date = stages.front().plannedDate;
        if (!date)
            return {};
        return {CalendarEvent{routeKey, routeTitle, *date, *date, true, std::nullopt,
                              eventNotes(route.activityType, ActivityStatsCalculator::compute(points, parted.partStarts, routeRule), {}), url}};
    }

    std::vector<CalendarEvent> events;
    std::optional<Date> earliest, latest;
    std::string previousName = startName;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto& stage = stages[i];
        const std::string name = trimmedBlanks(stage.name);
        const std::string before = previousName;
        // Updated before undated stages are skipped, so the next label still starts from the right
        // place. With start A, an undated stage B and a dated stage C, the only stage event is
        // titled "J2 · B → C".
        previousName = name;
        if (!stage.plannedDate)
            continue;
        const std::size_t number = i + 1;
        std::string label;
        // An unnamed stage is labelled by its number. It also leaves no departure name for the
        // stage after it, which then shows its own name alone.
        if (name.empty())
            label = "Étape " + std::to_string(number);
        else if (!before.empty())
            label = before + " → " + name;
        else
            label = name;
        std::vector<std::string> extra;
        if (stage.notes)
            if (auto notes = Text::trimmed(*stage.notes); !notes.empty())
                extra.push_back(std::move(notes));
        const Date date = *stage.plannedDate;
        events.push_back(CalendarEvent{"corvel:stage/" + stage.id.toString(),
                                       "J" + std::to_string(number) + " · " + label, date, date, true,
                                       name.empty() ? std::nullopt : std::optional(name),
                                       eventNotes(route.activityType, stage.stats(points, parted.partStarts, routeRule), extra), url});
        // Stage order need not be date order, so both ends of the range are tracked separately.
        earliest = earliest ? std::min(*earliest, date) : date;
        latest = latest ? std::max(*latest, date) : date;
    }
    if (events.empty())
        return {};
    // Counts the dated stages only, before the route's own event joins the list: three stages with
    // two dated give "2 étapes".
    const std::size_t count = events.size();
    // Both dates are set by the first dated stage, so they hold values here. Stages planned on 3
    // and 5 July give an event from 3 July to midnight starting 6 July.
    events.push_back(CalendarEvent{routeKey, routeTitle, *earliest, startOfNextDay(*latest), true, std::nullopt,
                                   eventNotes(route.activityType, ActivityStatsCalculator::compute(points, parted.partStarts, routeRule),
                                              {counted(count, " étape", true)}),
                                   url});
    return events;
}

std::vector<CalendarEvent> CalendarExportService::raidEventsNow(const Raid& raid,
                                                                const std::vector<ActivitySummary>& activities,
                                                                SqliteActivityRepository& repository)
{
    // The range below starts from the first activity, so the list must not be empty.
    if (activities.empty())
        return {};
    const auto raidText = orNothing([&] { return repository.fetchRaidWebPublishedURL(raid.id); });
    const std::string raidKey = "corvel:raid/" + raid.id.toString();

    std::vector<CalendarEvent> events;
    Date earliestStart = activities.front().startDate;
    Date latestEnd = activities.front().endDate;
    for (const auto& activity : activities) {
        auto text = orNothing([&] { return repository.fetchWebPublishedURL(activity.id); });
        // The raid's address stands in only for a missing or empty one. An activity address that
        // is present but does not parse gives no address at all.
        if (!text || text->empty())
            text = raidText;
        // The key nests the activity under its raid, so an activity in two raids has a separate
        // event for each.
        events.push_back(CalendarEvent{raidKey + "/member/" + activity.id.toString(),
                                       typedTitle(activity.activityType, activity.title), activity.startDate,
                                       activityEventEnd(activity), false, std::nullopt,
                                       eventNotes(activity.activityType, activityStats(activity), {}),
                                       address(text)});
        earliestStart = std::min(earliestStart, activity.startDate);
        latestEnd = std::max(latestEnd, activity.endDate);
    }
    // The raid's own dates win, each on its own: with a start date but no end date, the event runs
    // from that start to the midnight after the latest activity end.
    events.push_back(CalendarEvent{raidKey, "\U0001F3D5\uFE0F " + raid.name, raid.startDate.value_or(earliestStart),
                                   startOfNextDay(raid.endDate.value_or(latestEnd)), true, raid.place,
                                   counted(activities.size(), " activité", false), address(raidText)});
    return events;
}

// The route is taken by value and moved into the worker, so the caller's copy may go away
// meanwhile. The repository is only referenced and must outlive the awaited work.
QCoro::Task<std::vector<CalendarEvent>> CalendarExportService::routeEvents(ActivitySummary route,
                                                                           SqliteActivityRepository& repository)
{
    auto future = offMainThread([route = std::move(route), &repository] { return routeEventsNow(route, repository); });
    auto outcome = co_await future;
    // A worker that ended without a value gives an empty list, the same answer as a route with
    // nothing to write.
    co_return outcome.value.value_or(std::vector<CalendarEvent>{});
}

// Same hand-over as routeEvents: the raid and its activities move to the worker, the repository
// stays a reference, and a failure there reads as no events.
QCoro::Task<std::vector<CalendarEvent>> CalendarExportService::raidEvents(Raid raid,
                                                                          std::vector<ActivitySummary> activities,
                                                                          SqliteActivityRepository& repository)
{
    auto future = offMainThread([raid = std::move(raid), activities = std::move(activities), &repository] {
        return raidEventsNow(raid, activities, repository);
    });
    auto outcome = co_await future;
    co_return outcome.value.value_or(std::vector<CalendarEvent>{});
}

} // namespace corvel
