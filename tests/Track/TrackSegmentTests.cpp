/*
 * Checks how a track is cut into named segments and how segments are stored, read back and
 * measured. The tests build small synthetic tracks with known spacing, timing and altitude, run a
 * splitter or a segment method on them, and compare names and index ranges. Neighbouring segments
 * share the point at the cut. For a track in several parts, the start indexes of the later parts
 * are passed along so that the jump between parts adds no distance. The final test compares the
 * phase splitter with a plain reference on random tracks.
 */
#include <gtest/gtest.h>

#include <string>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/SegmentRules.h"
#include "CorvelCore/Track/TrackSegment.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"
#include "StatisticsTestSupport.h"

using namespace corvel;
using namespace corvel::testing;
namespace TSB = corvel::TrackSegmentBuilder;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A segment without its id: separately built segments get different ids, so lists are compared by
// name, range and phase. The phase is not printed, so two unequal cuts can look alike in a failure
// message.
struct Cut {
    std::string name;
    std::int64_t start;
    std::int64_t end;
    std::optional<TrackPhase> phase;
    friend bool operator==(const Cut&, const Cut&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Cut& c)
    {
        return os << c.name << " " << c.start << "-" << c.end;
    }
};

std::vector<Cut> cuts(const std::vector<TrackSegment>& segments)
{
    std::vector<Cut> out;
    for (const auto& s : segments)
        out.push_back({s.name, s.startIndex, s.endIndex, s.phase});
    return out;
}

// Points every `spacing` metres for `count` points, `seconds` apart, with the altitude given per index.
template <typename Altitude>
void extend(Track& track, int count, double spacing, double seconds, Altitude altitude)
{
    // Each point continues from the last one, so calls can be chained: its latitude is turned back
    // into metres north of the base and the spacing is added. The last point needs a timestamp and
    // an altitude, since both are dereferenced. On an empty track, spacing and seconds go unused
    // and the altitude function receives 500.
    for (int k = 0; k < count; ++k) {
        const double north = track.empty() ? 0 : (track.back().latitude - baseLatitude) / metresToLatitude(1) + spacing;
        const double time = track.empty() ? 1.7e9 : secondsSince1970(*track.back().timestamp) + seconds;
        const double previous = track.empty() ? 500 : *track.back().altitude;
        track.push_back(pointAt(north, altitude(previous), time));
    }
}

} // namespace

TEST(TrackSegment, InitOrdersIndexesAndSliceClamps)
{
    const TrackSegment s(Uuid::random(), "Col", 40, 10);
    EXPECT_EQ(s.startIndex, 10);
    EXPECT_EQ(s.endIndex, 40);
    EXPECT_FALSE(s.phase);

    Track track;
    for (int k = 0; k < 5; ++k)
        track.push_back(pointAt(100.0 * k, 100.0, 10.0 * k));
    // Both ends are included, so 1 to 3 gives three points. Ends outside the track are pulled to
    // the nearest valid index: 9 to 12 on five points becomes 4 to 4, the last point alone.
    EXPECT_EQ(TrackSegment(Uuid(), "", 1, 3).trackSlice(track), Track(track.begin() + 1, track.begin() + 4));
    EXPECT_EQ(TrackSegment(Uuid(), "", 9, 12).trackSlice(track), Track{track.back()});
    EXPECT_EQ(TrackSegment(Uuid(), "", -5, 1).trackSlice(track), Track(track.begin(), track.begin() + 2));
    EXPECT_EQ(TrackSegment(Uuid(), "", -5, 99).trackSlice(track), track);
    EXPECT_TRUE(TrackSegment(Uuid(), "", 0, 3).trackSlice({}).empty());
    TrackSegment reversed;
    reversed.startIndex = 4;
    reversed.endIndex = 1;
    EXPECT_TRUE(reversed.trackSlice(track).empty()) << "a stored range read back reversed holds no point";
    EXPECT_EQ(reversed.stats(track, {}, {}), ActivityStatsCalculator::compute({}, {}, {}));
    EXPECT_EQ(TrackSegment(Uuid(), "", 1, 3).stats(track, {}, {}),
              ActivityStatsCalculator::compute(Track(track.begin() + 1, track.begin() + 4), {}, {}));
}

TEST(TrackSegment, StoredFormRoundTripsInDeclarationOrder)
{
    const auto id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const std::vector<TrackSegment> list{TrackSegment(id, "Montée 1", 0, 12, TrackPhase::ascent),
                                         TrackSegment(Uuid::random(), "Km 0 \u2013 5", 12, 40)};
    const auto bytes = TrackSegment::encodeList(list);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    // Comparing the text exactly pins the key order and the upper-case id, although the id was
    // parsed from lower case.
    EXPECT_EQ(text.substr(0, text.find('}') + 1),
              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Montée 1","startIndex":0,"endIndex":12,"phase":"ascent"})");
    // The second segment has no phase, and its key is left out rather than written as null.
    EXPECT_EQ(text.find("phase", text.find('}')), std::string::npos);
    EXPECT_EQ(TrackSegment::decodeList(std::span<const std::uint8_t>(*bytes)), list);

    // An empty list encodes to no value instead of an empty array, and the reader takes both a
    // missing value and zero bytes as an empty list.
    EXPECT_FALSE(TrackSegment::encodeList({}));
    EXPECT_TRUE(TrackSegment::decodeList(std::nullopt).empty());
    EXPECT_TRUE(TrackSegment::decodeList(std::span<const std::uint8_t>()).empty());
}

TEST(TrackSegment, ReaderTakesKeysByNameAndRejectsBadDocuments)
{
    const auto good = bytesOf(
        R"([{"phase":"pause","endIndex":3,"extra":[1],"name":"Pause 1","startIndex":9,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}])");
    const auto read = TrackSegment::decodeList(std::span<const std::uint8_t>(good));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].startIndex, 9);  // taken as stored, not reordered
    EXPECT_EQ(read[0].endIndex, 3);
    EXPECT_EQ(read[0].phase, TrackPhase::pause);

    // In order: a phase in the wrong case, a missing endIndex, a malformed id, a fractional index,
    // an object in place of the array, text after the array, and an element that is not an object.
    // Each gives an empty list, not a partly filled segment.
    const char* bad[] = {
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","startIndex":0,"endIndex":1,"phase":"Ascent"}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","startIndex":0}])",
        R"([{"id":"not-a-uuid","name":"a","startIndex":0,"endIndex":1}])",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","startIndex":0.5,"endIndex":1}])",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a","startIndex":0,"endIndex":1}] trailing)",
        "[1]",
    };
    for (const char* text : bad) {
        const auto bytes = bytesOf(text);
        EXPECT_TRUE(TrackSegment::decodeList(std::span<const std::uint8_t>(bytes)).empty()) << text;
    }
}

TEST(TrackPhase, StoredValuesAndLabels)
{
    const std::pair<TrackPhase, const char*> cases[] = {
        {TrackPhase::ascent, "Mont\u00e9e"}, {TrackPhase::descent, "Descente"},
        {TrackPhase::flat, "Plat"},          {TrackPhase::pause, "Pause"}};
    for (const auto& [phase, text] : cases) {
        EXPECT_EQ(fromRawValue<TrackPhase>(rawValue(phase)), phase);
        EXPECT_EQ(label(phase), text);
    }
    EXPECT_EQ(allCases<TrackPhase>().size(), 4u);
    EXPECT_FALSE(fromRawValue<TrackPhase>("Flat"));
}

TEST(SegmentNames, KilometresGainsAndDurations)
{
    // Rounded to a tenth of a kilometre, with a decimal comma and no trailing zero: 950 m rounds
    // to 1.0 and is written 1, and 49 m falls to 0 while 50 m reaches 0,1.
    const std::pair<double, const char*> km[] = {{0, "0"}, {5000, "5"}, {12340, "12,3"}, {12350, "12,4"},
                                                 {950, "1"}, {49, "0"}, {50, "0,1"}};
    for (const auto& [metres, text] : km)
        EXPECT_EQ(TSB::formatKilometres(metres), text) << metres;
    EXPECT_EQ(TSB::distanceRangeName(12300, 15000), "Km 12,3 \u2013 15");
    EXPECT_EQ(TSB::elevationRangeName(0, 499.5), "D+ 0 \u2013 500 m");
    // Seconds are rounded to the nearest minute before being split into hours: 30 s gives 0h01,
    // and 3900 s is 65 minutes, so 1h05.
    const std::pair<double, const char*> hm[] = {{0, "0h00"}, {29.9, "0h00"}, {30, "0h01"}, {3900, "1h05"},
                                                 {3600, "1h00"}, {7260, "2h01"}, {36000, "10h00"}};
    for (const auto& [s, text] : hm)
        EXPECT_EQ(TSB::formatHoursMinutes(s), text) << s;
}

TEST(SplitByDistance, EqualLengthsAndAShorterLastSegment)
{
    Track track;
    // 1235 points 10 m apart make 12340 m, so a 5 km step leaves about 2340 m for the last
    // segment.
    for (int k = 0; k <= 1234; ++k)
        track.push_back(pointAt(10.0 * k));
    const auto segments = TSB::splitByDistance(track, 5000);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].name, "Km 0 \u2013 5");
    EXPECT_EQ(segments[1].name, "Km 5 \u2013 10");
    EXPECT_EQ(segments[2].name, "Km 10 \u2013 12,3");
    EXPECT_EQ(segments[0].startIndex, 0);
    EXPECT_EQ(segments[1].startIndex, segments[0].endIndex);
    EXPECT_EQ(segments[2].endIndex, 1234);
    EXPECT_NE(segments[0].id, segments[1].id);

    const auto whole = TSB::splitByDistance(track, 50000);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].startIndex, 0);
    EXPECT_EQ(whole[0].endIndex, 1234);
    // A step that is zero, negative or not a number gives no segments in any of the three
    // splitters.
    for (double step : {0.0, -10.0, double(NAN)}) {
        EXPECT_TRUE(TSB::splitByDistance(track, step).empty());
        EXPECT_TRUE(TSB::splitByElevationGain(track, step).empty());
        EXPECT_TRUE(TSB::splitByDuration(track, step).empty());
    }
    EXPECT_TRUE(TSB::splitByDistance({pointAt(0)}, 10).empty());
}

TEST(SplitByDistance, TheStepBetweenTwoPartsCoversNoGround)
{
    // Two parts of 2 km each, the second starting 12 km further on, a day later;
    // point 3 of the second part has no altitude.
    Track track;
    for (int k = 0; k <= 20; ++k)
        track.push_back(pointAt(100.0 * k, 300.0 + k, 1.7e9 + 30.0 * k));
    for (int k = 0; k <= 20; ++k)
        track.push_back(pointAt(14000 + 100.0 * k, k == 3 ? std::optional<double>{} : 400.0 + k, 1.7e9 + 86400 + 30.0 * k));
    // Start indexes of the parts after the first. The braces make a list holding the single value
    // 21, not 21 elements.
    const std::vector<std::size_t> parts{21};

    const auto along = ElevationProfileBuilder::trackDistances(track, parts);
    EXPECT_NEAR(along.back(), 4000, 1);
    EXPECT_NEAR(along[21], along[20], 1e-9);
    EXPECT_NEAR(ElevationProfileBuilder::trackDistances(track).back(), 16000, 2);

    // The profile's distance axis, with or without altitudes, ends where the statistics do.
    const double statsDistance = ActivityStatsCalculator::compute(track, parts, {}).distance;
    const ElevationProfile altitudes = ElevationProfileBuilder::build(track, parts);
    // 42 points less the one without altitude, point 24. From there on the profile lags the track
    // by one, so entries 23 and 24 are points 23 and 25, 200 m apart.
    ASSERT_EQ(altitudes.size(), 41u);
    EXPECT_NEAR(altitudes.back().distanceFromStart, statsDistance, 1e-6);
    EXPECT_NEAR(altitudes[21].distanceFromStart, altitudes[20].distanceFromStart, 1e-9);
    EXPECT_NEAR(altitudes[24].distanceFromStart - altitudes[23].distanceFromStart, 200, 0.5);  // over the untimed altitude
    EXPECT_NEAR(ElevationProfileBuilder::buildAllPoints(track, parts).back().distanceFromStart, statsDistance, 1e-6);
    EXPECT_EQ(ElevationProfileBuilder::slopes(track, parts).size(), 41u);
    // A track of one part is read as before.
    EXPECT_EQ(ElevationProfileBuilder::build(track, {}), ElevationProfileBuilder::build(track));

    // Kilometre slices: four of them, none across the gap.
    const auto slices = TSB::splitByDistance(track, 950, parts);
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_EQ(slices[1].name, "Km 1 \u2013 2");
    EXPECT_EQ(slices[2].startIndex, 20);
    EXPECT_EQ(slices[2].endIndex, 31);
    EXPECT_EQ(slices[3].endIndex, 41);
    EXPECT_EQ(slices[3].name, "Km 3 \u2013 4");

    // A slice across the gap counts only what was walked on each side.
    const TrackSegment across(Uuid::random(), "", 15, 26);
    // Points 15 to 20 and 21 to 26 give 500 m each. The part list holds indexes into the whole
    // track, not into the slice.
    EXPECT_NEAR(across.stats(track, parts, {}).distance, 1000, 1);
    EXPECT_GT(across.stats(track, {}, {}).distance, 12000);
    const TrackSegment second(Uuid::random(), "", 21, 41);
    EXPECT_NEAR(second.stats(track, parts, {}).distance, 2000, 1);
}

TEST(SplitByElevationGain, EqualClimbsOnCarriedAltitudes)
{
    Track track;
    // Points 0 to 2 and every fifth point lack an altitude; the rest climb 1 m per point, from 103
    // m at point 3 to 499 m at point 399.
    for (int k = 0; k < 400; ++k)
        track.push_back(pointAt(10.0 * k, k < 3 || k % 5 == 0 ? std::nullopt : std::optional<double>(100.0 + k)));
    const auto segments = TSB::splitByElevationGain(track, 100);
    ASSERT_GE(segments.size(), 3u);
    EXPECT_EQ(segments[0].name.rfind("D+ 0 \u2013 1", 0), 0u);
    EXPECT_EQ(segments.back().endIndex, 399);
    for (std::size_t k = 1; k < segments.size(); ++k)
        EXPECT_EQ(segments[k].startIndex, segments[k - 1].endIndex);

    // No altitude at all: nothing is climbed, one segment.
    Track flat;
    for (int k = 0; k < 10; ++k)
        flat.push_back(pointAt(10.0 * k));
    const auto one = TSB::splitByElevationGain(flat, 10);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "D+ 0 \u2013 0 m");
    EXPECT_FALSE(one[0].phase);
}

TEST(SplitByDuration, ClockStartsAtTheFirstTimedPoint)
{
    Track track;
    // The clock starts at point 5, so point 9, at 4000 s, is the first to reach 3600 s. That is
    // 66.7 minutes, hence 1h07 in the name. The untimed points still belong to the first segment.
    for (int k = 0; k < 20; ++k)
        track.push_back(pointAt(10.0 * k, {}, k < 5 ? std::nullopt : std::optional<double>(1e9 + 1000.0 * (k - 5))));
    const auto segments = TSB::splitByDuration(track, 3600);
    ASSERT_EQ(segments.size(), 4u);  // cuts at 4000, 8000 and 12000 s, then the rest to 14000 s
    EXPECT_EQ(segments[0].startIndex, 0);
    EXPECT_EQ(segments[0].endIndex, 9);
    EXPECT_EQ(segments[0].name, "0h00 \u2013 1h07");
    EXPECT_EQ(segments.back().endIndex, 19);

    // Reaching the step exactly is enough for a cut: point 1, at 3600 s, ends the first segment.
    const Track hours{pointAt(0, {}, 0), pointAt(1, {}, 3600), pointAt(2, {}, 7260)};
    EXPECT_EQ(TSB::splitByDuration(hours, 3600)[1].name, "1h00 \u2013 2h01");
    EXPECT_TRUE(TSB::splitByDuration({pointAt(0), pointAt(10)}, 60).empty());
}

TEST(SplitByPhase, FlatUntimedTrackIsOnePlainSegment)
{
    Track track;
    for (int k = 0; k < 30; ++k)
        track.push_back(pointAt(10.0 * k, 100.0));
    // The arguments after the track are the two pause limits, the slope threshold in percent and
    // the shortest run to keep, in seconds. The only run is kept although it has no measurable
    // duration; 30 points make 29 steps, so it ends at 29.
    EXPECT_EQ(cuts(TSB::splitByPhase(track, 300, 20, 1.0, 90)),
              (std::vector<Cut>{{"Plat 1", 0, 29, TrackPhase::flat}}));
    EXPECT_TRUE(TSB::splitByPhase({pointAt(0)}, 300, 20, 1.0, 90).empty());
}

TEST(SplitByPhase, AShortClimbBetweenDescentsIsAbsorbed)
{
    Track track;
    extend(track, 150, 10, 2, [](double a) { return a - 0.6; });  // 300 s down at 6 %
    extend(track, 30, 10, 2, [](double a) { return a + 0.6; });   // 60 s up
    extend(track, 150, 10, 2, [](double a) { return a - 0.6; });
    // The 60 s climb is under the 90 s minimum and takes on the descent's phase, after which all
    // three runs join into one.
    EXPECT_EQ(cuts(TSB::splitByPhase(track, 300, 20, 1.0, 90)),
              (std::vector<Cut>{{"Descente 1", 0, 329, TrackPhase::descent}}));
    // With a shorter minimum the climb stays.
    const auto kept = cuts(TSB::splitByPhase(track, 300, 20, 1.0, 10));
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[1].name, "Mont\u00e9e 1");
    EXPECT_EQ(kept[2].name, "Descente 2");
}

TEST(SplitByPhase, APauseNeighbourCountsOnlyWithoutAnother)
{
    Track track;
    extend(track, 1, 0, 0, [](double) { return 100.0; });
    extend(track, 10, 0, 360, [](double a) { return a; });       // an hour standing still
    extend(track, 30, 10, 1, [](double a) { return a; });        // 30 s flat
    extend(track, 100, 10, 2, [](double a) { return a + 1.0; }); // 200 s climbing at 10 %
    // The 30 s flat stretch lies between an hour's pause and a 200 s climb. It joins the climb
    // although the pause lasts longer, so the climb starts at point 10, where the standing still
    // ends.
    const auto result = cuts(TSB::splitByPhase(track, 300, 20, 1.0, 90));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], (Cut{"Pause 1", 0, 10, TrackPhase::pause}));
    EXPECT_EQ(result[1], (Cut{"Mont\u00e9e 1", 10, 140, TrackPhase::ascent}));
}

TEST(SplitByPhase, MissingAltitudesLeaveOnlyFlatAndPause)
{
    Track track;
    extend(track, 1, 0, 0, [](double) { return 100.0; });
    extend(track, 100, 10, 2, [](double a) { return a + 1.0; });
    extend(track, 10, 0, 60, [](double a) { return a; });
    // One missing altitude is enough: the profile then has fewer entries than the track, its
    // slopes go unused, and no step can count as climbing or descending.
    track[50].altitude.reset();
    for (const auto& s : TSB::splitByPhase(track, 300, 20, 1.0, 90))
        EXPECT_TRUE(s.phase == TrackPhase::flat || s.phase == TrackPhase::pause) << s.name;
}

TEST(SplitByPhase, NamesCountEachPhaseSeparately)
{
    // Runs count steps, both ends included, and step k leads from point k to k + 1. Steps 0 to 4
    // therefore cover points 0 to 5, and the run starting at step 5 shares point 5.
    const std::vector<TSB::Run> runs{{TrackPhase::ascent, 0, 4},  {TrackPhase::flat, 5, 9},
                                     {TrackPhase::ascent, 10, 19}, {TrackPhase::pause, 20, 29},
                                     {TrackPhase::descent, 30, 39}};
    EXPECT_EQ(cuts(TSB::segmentsFromRuns(runs)),
              (std::vector<Cut>{{"Mont\u00e9e 1", 0, 5, TrackPhase::ascent},
                                {"Plat 1", 5, 10, TrackPhase::flat},
                                {"Mont\u00e9e 2", 10, 20, TrackPhase::ascent},
                                {"Pause 1", 20, 30, TrackPhase::pause},
                                {"Descente 1", 30, 40, TrackPhase::descent}}));
}

TEST(SplitByPhase, MatchesTheDirectAbsorptionOnRandomTracks)
{
    // The fixed seed repeats the same number sequence on each run, so a reported round can be
    // reproduced.
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        const Track track = randomTrack(rng, 80 + 12 * static_cast<std::size_t>(round), 4.0);
        for (const double minimum : {30.0, 90.0, 600.0}) {
            const auto everyPoint = ElevationProfileBuilder::buildAllPoints(track);
            // The 120 and 10 here and the 1.0 below must match the arguments given to
            // splitByPhase, or the two sides would classify steps differently.
            const auto paused = ElevationProfileBuilder::pauseMask(everyPoint, 120, 10);
            const auto profile = ElevationProfileBuilder::build(track);
            std::vector<TSB::Run> runs;
            for (std::size_t k = 0; k + 1 < track.size(); ++k) {
                // Profile entries line up with points only when no altitude is missing; otherwise
                // a slope of 0 leaves just flat and pause.
                const double slope = profile.size() == track.size() ? profile[k].slope : 0;
                // Pause is tested first and so wins over any slope; a slope of exactly 1.0 or -1.0
                // counts as flat.
                const TrackPhase phase = paused[k] ? TrackPhase::pause
                    : slope > 1.0                  ? TrackPhase::ascent
                    : slope < -1.0                 ? TrackPhase::descent
                                                   : TrackPhase::flat;
                const auto step = static_cast<std::int64_t>(k);
                if (!runs.empty() && runs.back().phase == phase)
                    runs.back().end = step;
                else
                    runs.push_back({phase, step, step});
            }
            const auto expected = cuts(TSB::segmentsFromRuns(plainAbsorb(track, runs, minimum)));
            ASSERT_EQ(cuts(TSB::splitByPhase(track, 120, 10, 1.0, minimum)), expected)
                << "round " << round << " minimum " << minimum;
        }
    }
}
