// The stage information of the route screen: connector and detour texts,
// the routed length between waypoints, the information per stop of an
// editable route (the stages found by their stop waypoint, the arrival's
// stage), the per-stage climbs kept for one revision of the stages, and the
// dating row's actions read back from a real store.
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageInfo.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/RouteSectionFixtures.h"

namespace corvel {
namespace {

namespace R = StageInfoRules;

/// Two points `metres` apart going north, the second `climb` m higher. The
/// statistics' climb smooths the altitudes over 15 m each side (points 30 m
/// apart and more keep theirs) and counts rises of 3 m and more: a 20 m step
/// climbs 20 m, a 2 m step nothing.
Track connector(double metres, double climb)
{
    Track t(2);
    t[0].latitude = 45;
    t[0].longitude = 6;
    t[0].altitude = 1000;
    t[1].latitude = 45 + metres / 111132.0;
    t[1].longitude = 6;
    t[1].altitude = 1000 + climb;
    return t;
}

TEST(StageInfoRules, ConnectorsOfAFewMetresAreLeftOut)
{
    // Under 50 m a connector is told only when it climbs at least 1 m.
    EXPECT_EQ(R::connectorText("départ", connector(30, 20)), "départ +0.0 km·+20 m");
    EXPECT_EQ(R::connectorText("départ", connector(40, 0.5)), std::nullopt);
    EXPECT_EQ(R::connectorText("départ", connector(30, 2)), "départ +0.0 km·+2 m");
    EXPECT_EQ(R::connectorText("départ", connector(30, 0.8)), std::nullopt);
    EXPECT_EQ(R::connectorText("arrivée", connector(60, 0)), "arrivée +0.1 km·+0 m");
    EXPECT_EQ(R::connectorText("arrivée", connector(1260, 0)), "arrivée +1.3 km·+0 m");
    EXPECT_EQ(R::connectorText("arrivée", {}), std::nullopt);
}

TEST(StageInfoRules, TheDetourTextNamesThePresentConnectorsStartFirst)
{
    Stage s;
    EXPECT_EQ(R::offTrackText(s), std::nullopt);
    s.endConnectorData = TrackPointCodec::encode(connector(800, 20));
    EXPECT_EQ(R::offTrackText(s), "↗ détour arrivée +0.8 km·+20 m");
    s.startConnectorData = TrackPointCodec::encode(connector(300, 0));
    EXPECT_EQ(R::offTrackText(s), "↗ détour départ +0.3 km·+0 m · arrivée +0.8 km·+20 m");
    s.endConnectorData = std::vector<std::uint8_t>{1, 2, 3};  // unreadable: no connector
    EXPECT_EQ(R::offTrackText(s), "↗ détour départ +0.3 km·+0 m");
}

RouteWaypoint wp(double latitude, RouteWaypoint::Role role = RouteWaypoint::Role::shaping)
{
    return RouteWaypoint{Uuid::random(), latitude, 6.0, std::nullopt, role};
}

TEST(StageInfoRules, TheLengthOfALegIsItsRoutedLineOrTheStraightDistance)
{
    const std::vector<RouteWaypoint> w{wp(45.0), wp(45.1), wp(45.2)};
    const double straight = geodesicDistance({45.0, 6.0}, {45.1, 6.0});
    // The first leg goes round by the east; the second is not routed yet.
    const RouteLegs legs{std::vector<Coordinate>{{45.0, 6.0}, {45.05, 6.1}, {45.1, 6.0}}, std::nullopt};
    const double routed = geodesicDistance({45.0, 6.0}, {45.05, 6.1}) + geodesicDistance({45.05, 6.1}, {45.1, 6.0});
    EXPECT_NEAR(R::legDistanceKm(w, legs, 0, 1), routed / 1000, 1e-9);
    EXPECT_NEAR(R::legDistanceKm(w, legs, 1, 2), geodesicDistance({45.1, 6.0}, {45.2, 6.0}) / 1000, 1e-9);
    EXPECT_NEAR(R::legDistanceKm(w, legs, 0, 2), (routed + geodesicDistance({45.1, 6.0}, {45.2, 6.0})) / 1000, 1e-9);
    EXPECT_EQ(R::legDistanceKm(w, legs, 1, 1), 0);
    // A leg of a single point counts as not routed.
    EXPECT_NEAR(R::legDistanceKm(w, {std::vector<Coordinate>{{45.0, 6.0}}}, 0, 1), straight / 1000, 1e-9);
}

Stage storedStage(std::int64_t order, std::optional<Uuid> stop, std::optional<Date> date = std::nullopt)
{
    Stage s;
    s.id = Uuid::random();
    s.order = order;
    s.stopWaypointId = stop;
    s.plannedDate = date;
    return s;
}

TEST(StageInfoRules, EachStopAndTheArrivalDescribeTheirStage)
{
    using Role = RouteWaypoint::Role;
    const auto a = wp(45.0), b = wp(45.1, Role::stageStop), c = wp(45.2);
    const Date tuesday = *ZonedCalendar::current().startOfDay(2025, 3, 11);
    Stage s1 = storedStage(0, b.id, tuesday);
    s1.endConnectorData = TrackPointCodec::encode(connector(800, 20));
    const Stage s2 = storedStage(1, std::nullopt);
    std::map<Uuid, double> gains{{s1.id, 340.5}, {s2.id, 12.4}};
    auto gain = [&](const Stage& s) { return gains.at(s.id); };

    const auto info = R::stageInfoByStop({a, b, c}, {}, {s1, s2}, gain);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_FALSE(info.contains(a.id));  // the departure has none
    const StageInfo& atB = info.at(b.id);
    EXPECT_EQ(atB.stats, "11 km · +341 m");
    EXPECT_EQ(atB.date, "mar. 11 mars");
    EXPECT_EQ(atB.stageId, s1.id);
    EXPECT_EQ(atB.offTrack, "↗ détour arrivée +0.8 km·+20 m");
    const StageInfo& atC = info.at(c.id);
    EXPECT_EQ(atC.stats, "11 km · +12 m");
    EXPECT_EQ(atC.date, std::nullopt);
    EXPECT_EQ(atC.stageId, s2.id);
    EXPECT_EQ(atC.offTrack, std::nullopt);

    // A stop that no stored stage names: the length alone.
    const auto orphan = R::stageInfoByStop({a, b, c}, {}, {s2}, gain);
    EXPECT_EQ(orphan.at(b.id), (StageInfo{"11 km", std::nullopt, std::nullopt, std::nullopt}));
    // Every stage with a stop: the arrival takes the highest order.
    const Stage s3 = storedStage(5, Uuid::random());
    gains[s3.id] = 99;
    EXPECT_EQ(R::stageInfoByStop({a, b, c}, {}, {s1, s3}, gain).at(c.id).stageId, s3.id);

    EXPECT_TRUE(R::stageInfoByStop({a}, {}, {s1, s2}, gain).empty());
    const auto two = R::stageInfoByStop({a, c}, {}, {s1, s2}, gain);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two.at(c.id).stageId, s2.id);
    EXPECT_EQ(two.at(c.id).stats, "22 km · +12 m");
    // Without any stored stage the arrival has the length only.
    EXPECT_EQ(R::stageInfoByStop({a, c}, {}, {}, gain).at(c.id).stageId, std::nullopt);
}

class StageInfoModelTest : public test::RouteSectionTest {
protected:
    Uuid addRoute(std::size_t n)
    {
        Track t(n);
        for (std::size_t i = 0; i < n; ++i) {
            t[i].latitude = 45 + 0.0009 * static_cast<double>(i);
            t[i].longitude = 6;
            t[i].altitude = 1000 + 5.0 * static_cast<double>(i);
        }
        return RouteSectionTest::addRoute(t, "Tour des Écrins");
    }
    static Stage range(std::int64_t start, std::int64_t end)
    {
        Stage s;
        s.id = Uuid::random();
        s.startIndex = start;
        s.endIndex = end;
        return s;
    }
};

TEST_F(StageInfoModelTest, StageClimbsAreKeptForOneRevisionOfTheStages)
{
    auto screen = open(addRoute(60));
    StageInfoModel info(*screen);
    screen->stagesModel().setStagesWithoutSaving({range(0, 30), range(30, 59)});
    const Stage first = screen->stagesModel().stages()[0];
    const double gain = info.stageGain(first);
    EXPECT_GT(gain, 100);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(info.stageGain(screen->stagesModel().stages()[0]), gain);
        info.stageGain(screen->stagesModel().stages()[1]);
    }
    EXPECT_EQ(info.gainComputations(), 2u);

    // A change of the stages (a junction moved) computes them again.
    QSignalSpy changed(&info, &StageInfoModel::changed);
    auto moved = screen->stagesModel().stages();
    moved[0].endIndex = 20;
    moved[1].startIndex = 20;
    screen->stagesModel().setStagesWithoutSaving(moved);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_LT(info.stageGain(screen->stagesModel().stages()[0]), gain);
    EXPECT_EQ(info.gainComputations(), 3u);
}

TEST_F(StageInfoModelTest, DatingFromTodayAndClearingAreReadBackFromTheStore)
{
    const Uuid id = addRoute(60);
    auto screen = open(id);
    StageInfoModel info(*screen);
    std::vector<Stage> three{range(0, 20), range(20, 40), range(40, 59)};
    for (auto& s : three)
        s.activityId = id;
    screen->stagesModel().setStagesWithoutSaving(three);
    screen->stagesModel().persistStages();
    settle(*screen);
    EXPECT_EQ(info.routeStartDate(), std::nullopt);

    const auto calendar = ZonedCalendar::current();
    const Date today = *RouteMath::startOfDay(corvel::now(), calendar);
    info.dateFromNow();
    settle(*screen);
    ASSERT_TRUE(info.routeStartDate());
    EXPECT_EQ(*info.routeStartDate(), today);
    auto stored = hub.repository().fetchStages(id);
    ASSERT_EQ(stored.size(), 3u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        ASSERT_TRUE(stored[i].plannedDate) << i;
        const auto c = calendar.components(*stored[i].plannedDate);
        EXPECT_EQ(c.hour, 0);
        EXPECT_EQ(c.minute, 0);
    }
    EXPECT_EQ(*stored[0].plannedDate, today);
    EXPECT_GT(*stored[1].plannedDate, today);

    // Another start: every stage one day apart from the new day.
    const Date chosen = *calendar.startOfDay(2026, 7, 14);
    info.dateFrom(chosen + std::chrono::hours(15));
    settle(*screen);
    stored = hub.repository().fetchStages(id);
    EXPECT_EQ(*stored[0].plannedDate, chosen);
    EXPECT_EQ(*stored[2].plannedDate, *calendar.startOfDay(2026, 7, 16));

    info.clearDates();
    settle(*screen);
    for (const auto& s : hub.repository().fetchStages(id))
        EXPECT_EQ(s.plannedDate, std::nullopt);
    EXPECT_EQ(info.routeStartDate(), std::nullopt);
}

TEST_F(StageInfoModelTest, APresetWritesBothRecalculationFields)
{
    auto screen = open(addRoute(20));
    StageInfoModel info(*screen);
    screen->stagesModel().setRecalcFields("33", "700");
    info.applyRecalcPreset("", "500");  // "Tous les 500 m D+"
    EXPECT_EQ(screen->stagesModel().recalcKmRaw(), "");
    EXPECT_EQ(screen->stagesModel().recalcGainRaw(), "500");
    info.applyRecalcPreset("10", "");
    EXPECT_EQ(screen->stagesModel().recalcKmRaw(), "10");
    EXPECT_EQ(screen->stagesModel().recalcGainRaw(), "");
}

} // namespace
} // namespace corvel
