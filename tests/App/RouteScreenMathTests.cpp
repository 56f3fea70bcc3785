// What the route screen derives from a track and its stages: series, stage
// cleaning, plot points and window, limits and cuts, dating, merging, cards,
// date texts, layers and the height handle.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvel/Route/RouteMath.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel {
namespace {

namespace PM = RouteMath;

// All points share longitude 6, so the distance between two of them depends on latitude alone,
// about 111.2 m for each 0.001°. Without an altitude argument the point has none, which is how the
// tests make gaps.
TrackPoint pointAt(double latitude, std::optional<double> altitude = std::nullopt)
{
    TrackPoint p;
    p.latitude = latitude;
    p.longitude = 6;
    p.altitude = altitude;
    return p;
}

// Each stage gets a fresh random identifier unless one is passed, so stages repeat an identifier
// only where a test asks for it. Neighbouring stages share their boundary point: one ends at the
// index where the next starts.
Stage orderedStage(std::int64_t order, std::int64_t start, std::int64_t end, Uuid id = Uuid::random())
{
    Stage s;
    s.id = id;
    s.order = order;
    s.startIndex = start;
    s.endIndex = end;
    s.name = "S" + std::to_string(order);
    return s;
}

/// Evenly spaced series: point i at i × `stepMetres`, climbing `climbPerPoint`.
std::pair<std::vector<double>, std::vector<double>> evenSeries(std::size_t n, double stepMetres,
                                                               double climbPerPoint = 0)
{
    // The pair is distance first, then cumulative climb, the order in which the stage cutting and
    // plot functions take them.
    std::vector<double> d(n), g(n);
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = static_cast<double>(i) * stepMetres;
        g[i] = static_cast<double>(i) * climbPerPoint;
    }
    return {d, g};
}

TEST(RouteScreenMath, ClimbUsesSmoothedAltitudesWithADeadBand)
{
    // The expected figures fit exponential smoothing with a weight of 0.2: the smoothed rise after
    // each 110 is 2, 3.6, 4.88, 5.904 and 6.7232 m. The first 2 m is too small to count; 3.6 is
    // counted and becomes the new reference. The next two are only 1.28 and 2.304 above it, so the
    // total holds until 6.7232, which is 3.1232 above.
    Track t;
    for (double a : {100.0, 110.0, 110.0, 110.0, 110.0, 110.0})
        t.push_back(pointAt(45, a));
    const auto s = PM::series(t);
    const std::vector<double> expected{0, 0, 3.6, 3.6, 3.6, 6.7232};
    ASSERT_EQ(s.cumGain.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(s.cumGain[i], expected[i], 1e-9) << i;
    // Smoothing serves the climb only: the altitudes in the series stay as recorded.
    EXPECT_EQ(s.alts, (std::vector<double>{100, 110, 110, 110, 110, 110}));
}

TEST(RouteScreenMath, AltitudesAreBackFilledAndZeroWithoutAny)
{
    // Points before the first known altitude take that altitude, and later gaps repeat the last
    // known one. Index 4 lies between 250 and 260 and gets 250, not an interpolated 255.
    Track gaps{pointAt(45), pointAt(45.001), pointAt(45.002), pointAt(45.003, 250), pointAt(45.004), pointAt(45.005, 260)};
    EXPECT_EQ(PM::series(gaps).alts, (std::vector<double>{250, 250, 250, 250, 250, 260}));

    // A track without altitudes still gets series of full length, so distances, altitudes and
    // climb can be indexed together.
    Track none{pointAt(45), pointAt(45.001), pointAt(45.002)};
    const auto s = PM::series(none);
    EXPECT_EQ(s.alts, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(s.cumGain, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(s.dists.front(), 0);
    EXPECT_NEAR(s.dists.back(), 2 * 111.195, 0.5); // 0.001° of latitude on the haversine sphere
    EXPECT_TRUE(PM::series({}).dists.empty());
}

TEST(RouteScreenMath, StagesAreSortedDeduplicatedAndOutOfRangeOnesDropped)
{
    // Orders 2, 0, 1 are only sorted: nothing dropped, nothing renumbered.
    auto sorted = PM::cleanStages({orderedStage(2, 6, 9), orderedStage(0, 0, 3), orderedStage(1, 3, 6)}, 10);
    EXPECT_FALSE(sorted.dropped);
    ASSERT_EQ(sorted.stages.size(), 3u);
    EXPECT_EQ(sorted.stages[0].startIndex, 0);
    EXPECT_EQ(sorted.stages[2].order, 2);

    // The track has 10 points, so the highest valid index is 9 and an end of 10 is already
    // outside. Invalid stages are dropped whole, not clamped: with the negative start gone, the
    // first stage left begins at 4 and nothing covers the points before it.
    const Uuid twice = Uuid::random();
    struct Case {
        const char* what;
        std::vector<Stage> stored;
        std::vector<std::int64_t> keptStarts;
    };
    const std::vector<Case> cases{
        {"a repeated identifier keeps its first stage", {orderedStage(0, 0, 3, twice), orderedStage(1, 3, 9, twice), orderedStage(2, 3, 9)}, {0, 3}},
        {"an end beyond the track", {orderedStage(0, 0, 5), orderedStage(1, 5, 10)}, {0}},
        {"an empty range", {orderedStage(0, 0, 4), orderedStage(1, 4, 4), orderedStage(2, 4, 9)}, {0, 4}},
        {"a negative start", {orderedStage(0, -1, 4), orderedStage(1, 4, 9)}, {4}},
    };
    for (const auto& c : cases) {
        const auto cleaned = PM::cleanStages(c.stored, 10);
        EXPECT_TRUE(cleaned.dropped) << c.what;
        ASSERT_EQ(cleaned.stages.size(), c.keptStarts.size()) << c.what;
        for (std::size_t i = 0; i < cleaned.stages.size(); ++i) {
            EXPECT_EQ(cleaned.stages[i].startIndex, c.keptStarts[i]) << c.what;
            // After a drop the orders run from 0 without holes. With the repeated identifier, the
            // stage stored with order 2 comes out with order 1.
            EXPECT_EQ(cleaned.stages[i].order, static_cast<std::int64_t>(i)) << c.what;
        }
    }
    const auto whole = PM::wholeRouteStage(Uuid::random(), 10);
    EXPECT_EQ(whole.name, "Étape 1");
    EXPECT_EQ(whole.startIndex, 0);
    // The end index is inclusive: 10 points give 9, not 10.
    EXPECT_EQ(whole.endIndex, 9);
}

TEST(RouteScreenMath, PlotPointsTakeEveryStepAndEndAtTheLastPoint)
{
    struct Case {
        std::size_t n;
        std::size_t count;
        std::int64_t secondId;
    };
    // The cases fit a step of n / 700 rounded down, and at least 1. For 1400 points the step is 2:
    // 700 even indices, plus the last point 1399, make 701. For 1401 the last index 1400 already
    // falls on the step and is not added twice, so the count is again 701.
    for (const auto& c : std::vector<Case>{{699, 699, 1}, {700, 700, 1}, {1400, 701, 2}, {1401, 701, 2}}) {
        const auto [d, g] = evenSeries(c.n, 10);
        const auto points = PM::plotPoints(d, g);
        ASSERT_EQ(points.size(), c.count) << c.n;
        EXPECT_EQ(points[1].id, c.secondId) << c.n;
        EXPECT_EQ(points.back().id, static_cast<std::int64_t>(c.n - 1)) << c.n;
    }
    const auto [d, g] = evenSeries(1400, 10);
    const auto points = PM::plotPoints(d, g);
    // A plot point's id is its track index, not its place in the plot. The last two are therefore
    // one index apart, although the step is 2.
    EXPECT_EQ(points[699].id, 1398);
    EXPECT_EQ(points[700].id, 1399);
    EXPECT_DOUBLE_EQ(points[700].km, 13.99);
    EXPECT_TRUE(PM::plotPoints({}, {}).empty());
}

TEST(RouteScreenMath, VisibleRangeFollowsTheZoomWindow)
{
    using R = std::pair<double, double>;
    // The arguments are the total length, the window's width and its centre. A window that would
    // pass an end is shifted, not shortened: centre 1 with width 5 would be -1.5 to 3.5 and
    // becomes 0 to 5, and centre 19 becomes 15 to 20.
    EXPECT_EQ(PM::visibleKmRange(20, 5, 1), R(0, 5));
    EXPECT_EQ(PM::visibleKmRange(20, 5, 19), R(15, 20));
    EXPECT_EQ(PM::visibleKmRange(20, 5, 10), R(7.5, 12.5));
    EXPECT_EQ(PM::visibleKmRange(20, 25, 3), R(0, 20));
    EXPECT_EQ(PM::visibleKmRange(20, std::nullopt, 3), R(0, 20));
    // An empty route still gets a range of non-zero width.
    EXPECT_EQ(PM::visibleKmRange(0, std::nullopt, 0), R(0, 0.001));
}

TEST(RouteScreenMath, LimitsReadADecimalCommaAndNothingElse)
{
    // The distance text is in kilometres and the result in metres, while the climb text is already
    // in metres. A negative number is read as it stands, not refused.
    EXPECT_DOUBLE_EQ(PM::distanceLimitMetres("12,5"), 12500);
    EXPECT_DOUBLE_EQ(PM::distanceLimitMetres("12.5"), 12500);
    EXPECT_DOUBLE_EQ(PM::distanceLimitMetres("-3"), -3000);
    EXPECT_DOUBLE_EQ(PM::climbLimitMetres("500"), 500);
    // Unreadable text gives 0, which the stage cutting takes as no limit on that measure. Even a
    // space around the number makes it unreadable.
    for (const char* unreadable : {" 12", "12 ", "12 km", "km", "", "1,2,3", "nan", "inf"})
        EXPECT_EQ(PM::distanceLimitMetres(unreadable), 0) << unreadable;
}

TEST(RouteScreenMath, RecalculatingCutsAtTheFirstPointAtOrBeyondTheLimit)
{
    const Uuid route = Uuid::random();
    // 25 km in 251 points 100 m apart, cut every 10 km.
    const auto [d, g] = evenSeries(251, 100);
    // The limits come in the order distance, then climb, and 0 turns one off. Cuts fall at 10 km
    // and 20 km, and the remaining 5 km form the third stage.
    const auto stages = PM::recalculateStages(251, d, g, 10000, 0, route).value();
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_EQ(stages[0].name, "Étape 1");
    EXPECT_EQ(stages[2].name, "Étape 3");
    EXPECT_EQ(stages[0].endIndex, 100); // exactly 10 km: the exact hit cuts
    EXPECT_EQ(stages[1].startIndex, 100);
    EXPECT_EQ(stages[1].endIndex, 200);
    EXPECT_EQ(stages[2].endIndex, 250);
    EXPECT_EQ(stages[2].activityId, route);

    // Two points: one stage; a climb limit on a flat route: one stage.
    const auto [d2, g2] = evenSeries(2, 100);
    // The 10 m limit is passed only at the second point, 100 m along, which is also the last, so
    // there is nothing left to cut off.
    EXPECT_EQ(PM::recalculateStages(2, d2, g2, 10, 0, route).value().size(), 1u);
    EXPECT_EQ(PM::recalculateStages(251, d, g, 0, 500, route).value().size(), 1u);
    // A limit reached only at the last point adds no one-point stage.
    EXPECT_EQ(PM::recalculateStages(251, d, g, 25000, 0, route).value().size(), 1u);
    // No limit, or series that do not match: nothing.
    EXPECT_FALSE(PM::recalculateStages(251, d, g, 0, -1, route));
    // The point count must match the series: 252 points against 251 distances gives no result.
    EXPECT_FALSE(PM::recalculateStages(252, d, g, 10000, 0, route));
    // Climb: 5 m per point, 500 m reached at point 100.
    const auto [d3, g3] = evenSeries(251, 100, 5);
    EXPECT_EQ(PM::recalculateStages(251, d3, g3, 0, 500, route).value()[0].endIndex, 100);
}

TEST(RouteScreenMath, CuttingTheLastStageKeepsItsEndsOnTheRightParts)
{
    const Uuid route = Uuid::random();
    const auto [d, g] = evenSeries(251, 100);
    // The stage carries data for its start, its end and the stage as a whole, so that the checks
    // below can tell which part each field goes to.
    Stage last = orderedStage(0, 0, 250);
    last.name = "Grande étape";
    last.notes = "Prévoir de l'eau";
    last.plannedDate = dateFromSeconds(1.75e9);
    last.coverImageData = std::vector<std::uint8_t>{1, 2, 3};
    last.startConnectorData = TrackPointCodec::encode(Track{pointAt(44.9), pointAt(44.95)});
    last.endConnectorData = TrackPointCodec::encode(Track{pointAt(45.3), pointAt(45.31)});
    last.endOffTrackLatitude = 45.31;
    last.endOffTrackLongitude = 6.01;
    last.stopWaypointId = Uuid::random();

    const auto cut = PM::cutLastStage({last}, d, g, 10000, 0, route).value();
    ASSERT_EQ(cut.size(), 2u);
    const Stage& first = cut[0];
    const Stage& second = cut[1];
    // The first part remains the stored stage, with its identifier, name, notes, cover and start
    // connector. What described the old end no longer fits, since this part now ends at index 100.
    EXPECT_EQ(first.id, last.id);
    EXPECT_EQ(first.name, "Grande étape");
    EXPECT_EQ(first.notes, last.notes);
    EXPECT_EQ(first.endIndex, 100);
    EXPECT_EQ(first.coverImageData, last.coverImageData);
    EXPECT_EQ(first.startConnectorData, last.startConnectorData);
    EXPECT_FALSE(first.endConnectorData);
    EXPECT_FALSE(first.endOffTrackLatitude);
    EXPECT_FALSE(first.plannedDate);
    EXPECT_FALSE(first.stopWaypointId);
    // The second part is a new stage with its own identifier. It takes over the old end, so the
    // end connector and the off-track position move here, while the start connector and the cover
    // are not copied.
    EXPECT_NE(second.id, last.id);
    EXPECT_EQ(second.name, "");
    EXPECT_FALSE(second.notes);
    EXPECT_EQ(second.startIndex, 100);
    EXPECT_EQ(second.endIndex, 250);
    EXPECT_EQ(second.endConnectorData, last.endConnectorData);
    EXPECT_EQ(second.endOffTrackLatitude, 45.31);
    EXPECT_EQ(second.endOffTrackLongitude, 6.01);
    EXPECT_FALSE(second.startConnectorData);
    EXPECT_FALSE(second.coverImageData);

    // Again with the same distance: the new last stage is cut 10 km from its start.
    const auto again = PM::cutLastStage(cut, d, g, 10000, 0, route).value();
    ASSERT_EQ(again.size(), 3u);
    // The limit counts from the start of the stage being cut: that one starts at 10 km, so the cut
    // falls at 20 km, index 200.
    EXPECT_EQ(again[1].endIndex, 200);
    // A last stage shorter than the limit, no limit, or no stage: nothing.
    const auto [d8, g8] = evenSeries(81, 100);
    // This stage is 8 km long and never reaches the 10 km limit.
    EXPECT_FALSE(PM::cutLastStage({orderedStage(0, 0, 80)}, d8, g8, 10000, 0, route));
    EXPECT_FALSE(PM::cutLastStage({last}, d, g, 0, 0, route));
    EXPECT_FALSE(PM::cutLastStage({}, d, g, 10000, 0, route));
}

TEST(RouteScreenMath, DatingGivesOneMidnightPerCalendarDay)
{
    const auto utc = [](int y, int m, int d, int h) {
        return UtcCalendar::date(y, m, d, h);
    };
    struct Case {
        const char* zone;
        Date from;
        std::vector<Date> expected;
    };
    // The expected dates are Paris midnights in UTC: 23:00 the day before in winter, 22:00 in
    // summer. The clocks change after midnight on the Sunday, so Sunday keeps the old offset and
    // Monday has the new one. Adding 24 hours per stage would miss Monday's midnight by an hour.
    const std::vector<Case> cases{
        // Wednesday 12 March 2025, 15:00 in Paris.
        {"Europe/Paris", utc(2025, 3, 12, 14), {utc(2025, 3, 11, 23), utc(2025, 3, 12, 23), utc(2025, 3, 13, 23)}},
        // Saturday 29 March 2025, afternoon; summer time starts on the Sunday.
        {"Europe/Paris", utc(2025, 3, 29, 14), {utc(2025, 3, 28, 23), utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)}},
        // Back to winter time on Sunday 26 October 2025.
        {"Europe/Paris", utc(2025, 10, 25, 14), {utc(2025, 10, 24, 22), utc(2025, 10, 25, 22), utc(2025, 10, 26, 23)}},
    };
    for (const auto& c : cases) {
        // The zone has to be set before the calendar is asked for on the next statement, because
        // the expected midnights hold only in that zone.
        test::TimeZoneScope zone(c.zone);
        const auto dated = PM::dateStages({orderedStage(0, 0, 1), orderedStage(1, 1, 2), orderedStage(2, 2, 3)}, c.from,
                                          ZonedCalendar::current());
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(dated[i].plannedDate, c.expected[i]) << c.zone << " " << i;
    }
}

TEST(RouteScreenMath, RemovingAStageGivesItsRangeToANeighbour)
{
    Stage a = orderedStage(0, 0, 10), b = orderedStage(1, 10, 20), c = orderedStage(2, 20, 30);
    b.endConnectorData = std::vector<std::uint8_t>{9};
    b.endOffTrackLatitude = 45.5;
    a.startConnectorData = std::vector<std::uint8_t>{7};
    // Removing stage 1 extends the previous stage from 10 to 20. That stage now ends where the
    // removed one did, so it also takes its end connector and off-track position.
    const auto middle = PM::removeStage({a, b, c}, 1).value();
    ASSERT_EQ(middle.size(), 2u);
    EXPECT_EQ(middle[0].id, a.id);
    EXPECT_EQ(middle[0].endIndex, 20);
    EXPECT_EQ(middle[0].endConnectorData, b.endConnectorData);
    EXPECT_EQ(middle[0].endOffTrackLatitude, 45.5);

    // The first stage has no previous one, so the next stage takes its range, by moving its start
    // back to 0, and its start connector. The name stays that of the stage that survives.
    const auto first = PM::removeStage({a, b, c}, 0).value();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].id, b.id);
    EXPECT_EQ(first[0].startIndex, 0);
    EXPECT_EQ(first[0].startConnectorData, a.startConnectorData);
    EXPECT_EQ(first[0].name, b.name);

    // The only stage cannot be removed, as no neighbour could take its range. An index past the
    // end gives no result either.
    EXPECT_FALSE(PM::removeStage({a}, 0));
    EXPECT_FALSE(PM::removeStage({a, b, c}, 3));
}

TEST(RouteScreenMath, CardsSumStagesAndShowTheStartOnlyWhenTheFirstIsDated)
{
    // Values are summed before rounding: 12.34 + 5.52 = 17.86 shows as 17.9, whereas rounding each
    // first would give 17.8. The labels speak of several stages only when there is more than one.
    const auto cards = PM::infoCards({12.34, 5.52}, {100.5, 200.4}, std::nullopt);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0], (PM::InfoCard{"ruler", "17.9 km", "Distance des étapes"}));
    EXPECT_EQ(PM::infoCards({12.34}, {100.5}, std::nullopt)[0].label, "Distance");
    EXPECT_EQ(cards[1], (PM::InfoCard{"arrow.up.forward", "301 m", "D+ des étapes"}));
    EXPECT_EQ(PM::infoCards({12.34}, {100.5}, std::nullopt)[1].label, "Dénivelé +");
    EXPECT_EQ(cards[2], (PM::InfoCard{"flag.fill", "2", "Étapes"}));

    const auto none = PM::infoCards(std::vector<Stage>{}, Track{});
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[0].value, "0.0 km");
    EXPECT_EQ(none[1].value, "0 m");
    EXPECT_EQ(none[2].value, "0");

    test::TimeZoneScope zone("Europe/Paris");
    // 23:00 UTC on 11 March is midnight on 12 March in Paris. The card shows the local day, so the
    // zone scope above must be in place.
    const auto dated = PM::infoCards({1.0}, {1.0}, UtcCalendar::date(2025, 3, 11, 23));
    ASSERT_EQ(dated.size(), 4u);
    EXPECT_EQ(dated[3], (PM::InfoCard{"calendar", "12 mars 2025", "Départ"}));
}

TEST(RouteScreenMath, StageDatesAreFrenchShortTexts)
{
    test::TimeZoneScope zone("Europe/Paris");
    const auto day = [](int y, int m, int d) { return ZonedCalendar::current().startOfDay(y, m, d).value(); };
    struct Case {
        Date date;
        const char* stage;
        const char* medium;
    };
    // The stage text has the weekday and no year, the medium text the year and no weekday. Both
    // shorten long month names, as in févr., and leave short ones such as mars and juin whole.
    for (const auto& c : std::vector<Case>{{day(2025, 3, 12), "mer. 12 mars", "12 mars 2025"},
                                           {day(2025, 6, 1), "dim. 1 juin", "1 juin 2025"},
                                           {day(2026, 2, 16), "lun. 16 févr.", "16 févr. 2026"}}) {
        EXPECT_EQ(PM::stageDateText(c.date), c.stage);
        EXPECT_EQ(PM::mediumDateText(c.date), c.medium);
    }
}

TEST(RouteScreenMath, LayersHandleAndTexts)
{
    // This identifier gets the same fallback as an unknown one, while a usable base layer comes
    // back unchanged.
    EXPECT_EQ(PM::baseLayerRaw("ign_slopes"), "ign_scan25");
    EXPECT_EQ(PM::baseLayerRaw("no_such_layer"), "ign_scan25");
    EXPECT_EQ(PM::baseLayerRaw("opentopomap"), "opentopomap");

    PM::HeightDrag drag;
    // The arguments are the current height, the drag's offset, the minimum and the maximum. 150 -
    // 200 would be -50 and is held at 90.
    EXPECT_EQ(drag.changed(150, -200, 90, 500), 90);
    drag.ended();
    EXPECT_EQ(drag.changed(150, 500, 90, 500), 500);
    drag.ended();
    // Offsets count from the start of the drag, not from the previous call. 30 gives 180, then 20
    // gives 150 + 20 = 170, not 200.
    double h = drag.changed(150, 30, 90, 500);
    h = drag.changed(h, 20, 90, 500);
    EXPECT_EQ(h, 170);
    // The handle keeps state between calls, so each drag must be closed. Without this call the
    // next offset of 5 would still count from the old start and give 155 instead of 175.
    drag.ended();
    EXPECT_EQ(drag.changed(h, 5, 90, 500), 175); // a new drag starts from 0

    EXPECT_EQ(PM::reverseMessage(3), "Le parcours sera retourné et ses 3 étape(s) supprimées.");
    EXPECT_EQ(PM::splitMessage(1),
              "Scinder crée deux parcours et supprime les 1 étape(s) (les points de passage ne sont pas conservés).");
    // Only spaces and tabs go, and the trimming stops at the first other character, so the newline
    // stays although blanks followed it.
    EXPECT_EQ(PM::trimSpacesAndTabs(" \t Col\n \t"), "Col\n");
    EXPECT_EQ(PM::trimSpacesAndTabs(" \t "), "");
}

TEST(RouteScreenMath, StagePointsAreClampedToTheTrack)
{
    Track t{pointAt(45), pointAt(45.001), pointAt(45.002)};
    // The end index 9 is past the last point, 2. The result is track points 1 and 2 followed by
    // the end connector's single point. With an empty track the connector is left out too.
    Stage s = orderedStage(0, 1, 9);
    s.endConnectorData = TrackPointCodec::encode(Track{pointAt(46)});
    const auto points = PM::stagePoints(s, t);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].latitude, 45.001);
    EXPECT_EQ(points[2].latitude, 46);
    EXPECT_TRUE(PM::stagePoints(s, {}).empty());
}

// A track in two parts 11 km apart, a stage over both with a connector
// before it: the stage's figures count the connector and the ground of each
// part, not the line into the second.
TEST(RouteScreenMath, AStageOverTwoPartsCountsTheGroundCovered)
{
    Track t;
    for (int i = 0; i < 10; ++i)
        t.push_back(pointAt(45 + 0.001 * i + (i >= 5 ? 0.1 : 0.0), 100 + i));
    const std::vector<std::size_t> parts{5};
    Stage s = orderedStage(0, 0, 9);
    s.startConnectorData = TrackPointCodec::encode(Track{pointAt(44.999, 99)});
    // The connector's step to the first point counts, then each track step except the one into
    // index 5. That makes nine steps of about 111.2 m, or 1.0 km on the card.
    double expected = GeoMath::haversineDistance(pointAt(44.999), t[0]);
    for (std::size_t i = 1; i < t.size(); ++i)
        if (i != 5)
            expected += GeoMath::haversineDistance(t[i - 1], t[i]);
    EXPECT_NEAR(PM::stageStats(s, t, parts).distance, expected, 1e-6);
    EXPECT_EQ(PM::infoCards({s}, t, parts)[0].value, Numbers::formatFixed(expected / 1000, 1) + " km");
    // A stage that starts at the part's first point has no step into it.
    const Stage second = orderedStage(1, 5, 9);
    // The step into the part ends at this stage's first point and so lies outside the stage. Its
    // figures therefore equal those of the plain joined points.
    EXPECT_EQ(PM::stageStats(second, t, parts), ActivityStats::fromPoints(PM::stagePoints(second, t)));
    // Without parts: the figures of the joined points, as before.
    EXPECT_EQ(PM::stageStats(s, t, {}), ActivityStats::fromPoints(PM::stagePoints(s, t)));
    EXPECT_GT(PM::stageStats(s, t, {}).distance, expected + 10000);
}

// The screen's own profile of a track in two parts 11 km apart runs on the
// ground covered, as its stage cards count it: it ends at the whole route's
// card, and stages cut by distance on it are cut by the ground walked.
TEST(RouteScreenMath, TheProfileOfATrackInPartsRunsOnTheGroundCovered)
{
    Track t;
    for (int i = 0; i < 10; ++i)
        t.push_back(pointAt(45 + 0.001 * i + (i >= 5 ? 0.1 : 0.0), 100 + i));
    const std::vector<std::size_t> parts{5};
    const PM::Series s = PM::series(t, parts);
    // The first point of a part repeats the distance of the point before it. The series keeps one
    // entry per track point and never goes back.
    EXPECT_EQ(s.dists[5], s.dists[4]);
    EXPECT_NEAR(s.dists.back(), PM::stageStats(orderedStage(0, 0, 9), t, parts).distance, 1e-6);
    // The parts affect distances only: altitudes and climb are the same with or without them.
    EXPECT_EQ(s.alts, PM::series(t).alts);
    EXPECT_EQ(s.cumGain, PM::series(t).cumGain);
    const auto ends = [&t](const PM::Series& on) {
        std::vector<std::int64_t> out;
        const std::vector<Stage> cuts = PM::recalculateStages(t.size(), on.dists, on.cumGain, 300, 0, Uuid::random()).value();
        for (const Stage& cut : cuts)
            out.push_back(cut.endIndex);
        return out;
    };
    // The distances reach 334 m at index 3 and, the step into the part adding nothing, 667 m at
    // index 7. Each is the first point at least 300 m from the previous cut, and the last 222 m
    // form the final stage.
    EXPECT_EQ(ends(s), (std::vector<std::int64_t>{3, 7, 9}));
    // Here the step into index 5 is more than 11 km long and forces a cut by itself. Counting
    // starts again there, so the next cut is three points later, at 8.
    EXPECT_EQ(ends(PM::series(t)), (std::vector<std::int64_t>{3, 5, 8, 9})) << "one line: the step into the part is a stage";
}

} // namespace
} // namespace corvel
