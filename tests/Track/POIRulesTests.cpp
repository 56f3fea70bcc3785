/*
 * Checks the rules for a track's points of interest on small hand-made lists and a three-point
 * elevation profile. Lists are compared by their names in order, so a wrong position shows up as a
 * wrong sequence. Positions are in metres along the track, while the chart and the texts work in
 * kilometres.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CorvelCore/Track/POIRules.h"

using namespace corvel;
namespace PR = corvel::POIRules;

namespace {

TrackPOI poi(std::string name, double at)
{
    // Each call draws a fresh identifier, so upserting a new poi() inserts; replacing needs a copy
    // that keeps the id.
    return TrackPOI{Uuid::random(), std::move(name), TrackPOI::Kind::city, at};
}

std::vector<std::string> names(const std::vector<TrackPOI>& list)
{
    std::vector<std::string> out;
    for (const auto& p : list)
        out.push_back(p.name);
    return out;
}

} // namespace

TEST(POIRules, UpsertReplacesByIdentifierAndSortsStablyAnEqualPositionGoingAfter)
{
    std::vector<TrackPOI> list = {poi("A", 100), poi("B", 500), poi("C", 900)};
    auto added = PR::upsert(list, poi("N", 500));
    EXPECT_EQ(names(added), (std::vector<std::string>{"A", "B", "N", "C"}));

    TrackPOI moved = list[0];
    // 1000 m lies past C at 900, so the edited entry must move from first to last, not stay in its
    // old slot.
    moved.posMeters = 1000;
    moved.name = "A2";
    auto edited = PR::upsert(list, moved);
    EXPECT_EQ(names(edited), (std::vector<std::string>{"B", "C", "A2"}));
    EXPECT_EQ(edited.back().id, list[0].id);

    EXPECT_EQ(names(PR::remove(list, list[1].id)), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(PR::remove({list[0]}, list[0].id).empty());
}

TEST(POIRules, PositionTextsUseAPointAndOneDecimal)
{
    EXPECT_EQ(PR::rowPosition(500), "km 0.5");
    EXPECT_EQ(PR::rowPosition(12345), "km 12.3");
    EXPECT_EQ(PR::readout(5000), "5.0 km");
    // An exact tie: rounding half to even would give 1234.
    EXPECT_EQ(PR::altitudeText(1234.5), "1235 m");
    EXPECT_EQ(PR::altitudeText(1234.4), "1234 m");
}

TEST(POIRules, ChartPositionIsClampedToTheTrack)
{
    EXPECT_EQ(PR::positionFromChart(-0.4, 10000), 0);
    EXPECT_EQ(PR::positionFromChart(12, 10000), 10000);
    EXPECT_EQ(PR::positionFromChart(2.5, 10000), 2500);
    // NaN fails every comparison, so a plain min/max clamp could let it through.
    EXPECT_EQ(PR::positionFromChart(std::numeric_limits<double>::quiet_NaN(), 10000), 0);
    EXPECT_EQ(PR::positionFromChart(3, 0), 0);
}

TEST(POIRules, AltitudeIsInterpolatedAndHeldPastTheEnds)
{
    ElevationProfile profile(3);
    profile[0].distanceFromStart = 100;
    profile[0].altitude = 1000;
    profile[1].distanceFromStart = 200;
    profile[1].altitude = 1100;
    profile[2].distanceFromStart = 200;
    profile[2].altitude = 1300;
    EXPECT_EQ(PR::altitudeAt(profile, 0), 1000);
    EXPECT_EQ(PR::altitudeAt(profile, 150), 1050);
    // Two points share 200 m; the earlier one's altitude is expected, with no division by the
    // zero-length step.
    EXPECT_EQ(PR::altitudeAt(profile, 200), 1100);
    EXPECT_EQ(PR::altitudeAt(profile, 5000), 1300);
    EXPECT_EQ(PR::altitudeAt({}, 10), std::nullopt);
}

TEST(POIRules, BlankNamesCannotBeCommittedAndNamesAreTrimmed)
{
    EXPECT_FALSE(PR::canCommit(""));
    EXPECT_FALSE(PR::canCommit("  \t\n "));
    EXPECT_TRUE(PR::canCommit(" Col d'Izoard "));
    EXPECT_EQ(PR::trimmedName("\n Col d'Izoard  "), "Col d'Izoard");
}
