// Pictures of the statistics screen over real tracks: the selection mode over
// 30 activities and over one, the annual review over several years in each
// metric, and the empty states.
#include <gtest/gtest.h>

#include <QScrollArea>

#include <algorithm>
#include <filesystem>

#include "Corvel/Statistics/StatisticsView.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "ScreensSupport.h"

using namespace corvel;
using namespace corvel::test;

namespace {

/// Up to `count` timed real GPX tracks as the library would list them, the newest first.
std::vector<ActivitySummary> realActivities(std::size_t count)
{
    // Paths are gathered and sorted before parsing, because directory iteration has no defined
    // order and the choice of tracks would otherwise differ between machines.
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(CORVEL_REALDATA_DIR))
        if (e.is_regular_file() && e.path().extension() == ".gpx")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<ActivitySummary> out;
    for (const auto& path : files) {
        // The limit counts tracks that were kept, not files read. Since it applies in path order,
        // the result is the first `count` usable files, and the sort by date at the end merely
        // arranges those.
        if (out.size() == count)
            break;
        Track points;
        try {
            points = GPXParser::parseFile(path).points;
        } catch (...) {
            // A file that cannot be parsed is passed over and does not fail the test.
            continue;
        }
        // The first point that has a time, which need not be the first point; a track without
        // times ends at points.end() and is dropped below, before the iterator is dereferenced.
        const auto first = std::find_if(points.begin(), points.end(), [](const TrackPoint& p) { return p.timestamp; });
        const ActivityStats stats = ActivityStatsCalculator::compute(points, {}, {});
        // Test files of odd cases (a 1901 date, a teleporting point) are no outing anyone keeps.
        if (first == points.end() || stats.distance < 200 || stats.duration <= 0 || stats.avgSpeed > 20
            || UtcCalendar::components(*first->timestamp).year < 2000)
            continue;
        ActivitySummary s;
        s.id = Uuid::random();
        s.title = path.stem().string();
        const double speed = stats.avgSpeed;
        // The type is guessed from the average speed: 6 gives cycling, 3 running and 2 hiking.
        // Exactly 5 is still running and exactly 2.3 still hiking.
        s.activityType = speed > 5 ? ActivityType::cyclingRoad : speed > 2.3 ? ActivityType::running : ActivityType::hiking;
        s.startDate = *first->timestamp;
        s.endDate = s.startDate + std::chrono::duration<double>(stats.duration);
        s.distance = stats.distance;
        s.duration = stats.duration;
        s.movingDuration = stats.movingDuration;
        s.elevationGain = stats.elevationGain;
        s.elevationLoss = stats.elevationLoss;
        s.avgSpeed = stats.avgSpeed;
        s.maxSpeed = stats.maxSpeed;
        s.maxSlope = stats.maxSlope;
        out.push_back(std::move(s));
    }
    // Newest first; a stable sort leaves tracks with the same start in path order, so the pictures
    // do not change between runs.
    std::stable_sort(out.begin(), out.end(),
                     [](const ActivitySummary& a, const ActivitySummary& b) { return a.startDate > b.startDate; });
    return out;
}

/// The whole scrolled column in one picture.
void shootStatistics(StatisticsView& view, const QString& state, qreal ratio = 1.0)
{
    // The width is set first, so that the content's hint is asked for at a view already 1280 wide.
    view.resize(1280, 800);
    // At least the window's 800, otherwise the content plus 4 pixels: a hint of 1500 gives 1504, a
    // hint of 600 gives 800.
    const int height = std::max(800, view.content()->sizeHint().height() + 4);
    // The suffix keeps a double-resolution picture from overwriting the plain one of the same
    // state.
    const QImage image = saveScreen(view, "statistics", state + (ratio == 1 ? "" : "@2x"), QSize(1280, height), ratio);
    EXPECT_FALSE(isBlank(image));
}

} // namespace

TEST(StatisticsScreens, SelectionOverThirtyRealActivitiesAndOverOne)
{
    const auto activities = realActivities(30);
    ASSERT_GE(activities.size(), 20u);
    StatisticsView view;
    view.setInputs(activities, activities, false);
    shootStatistics(view, "selection");
    shootStatistics(view, "selection", 2.0);
    view.setMetric(StatsMetric::elevationGain);
    shootStatistics(view, "selection-elevation");

    StatisticsView one;
    // The list is newest first, so the single selected activity is the most recent one; the full
    // list is still passed beside it.
    one.setInputs({activities.front()}, activities, true);
    shootStatistics(one, "selection-one");
}

TEST(StatisticsScreens, AnnualReviewInEachMetric)
{
    const auto activities = realActivities(30);
    ASSERT_FALSE(activities.empty());
    StatisticsView view;
    // The tracks are years old: the review is seen as on 15 October 2018, over what was kept by then.
    const Date now = UtcCalendar::date(2018, 10, 15);
    std::vector<ActivitySummary> kept;
    for (const auto& a : activities)
        if (a.startDate <= now)
            kept.push_back(a);
    // A fixed clock keeps the review independent of the day the test runs. It matches the filter
    // above, so no activity lies in the view's future: a track from 2019 is left out.
    view.setClock([now] { return now; });
    view.setInputs(kept, kept, false);
    view.setMode(StatisticsMode::annual);
    ASSERT_GE(view.annualFigures()->rows.size(), 3u);
    const std::pair<StatsMetric, const char*> metrics[] = {{StatsMetric::distance, "distance"},
                                                           {StatsMetric::elevationGain, "elevation"},
                                                           {StatsMetric::duration, "duration"},
                                                           {StatsMetric::count, "count"}};
    for (const auto& [metric, name] : metrics) {
        view.setMetric(metric);
        shootStatistics(view, QStringLiteral("annual-") + name);
    }
    // The loop ends on the count metric, so distance is set again before the double-resolution
    // picture.
    view.setMetric(StatsMetric::distance);
    shootStatistics(view, "annual-distance", 2.0);
}

TEST(StatisticsScreens, EmptyStates)
{
    // No inputs are given, so both modes show what the view holds when it is first built.
    StatisticsView view;
    shootStatistics(view, "selection-empty");
    view.setMode(StatisticsMode::annual);
    shootStatistics(view, "annual-empty");
}
