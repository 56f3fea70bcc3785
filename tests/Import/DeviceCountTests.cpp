// The device's count belongs to the recording the user gave and to the
// library that read it: no file from outside says what its points cannot
// support, a copy takes the count from the store, not from its file, a
// stored file read again keeps it, and no count, however forged, crashes
// the figures.
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/Import/ImportStore.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// A 2 km walk north: 41 points 50 m and 40 s apart, climbing 1 m a point,
// with `metadata` inserted before its track.
std::string walk(const std::string& metadata)
{
    // The corvel prefix is declared on the root, so the claims inserted below are well-formed XML
    // and are not turned down for an unknown prefix.
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="Some app" xmlns="http://www.topografix.com/GPX/1/1" xmlns:corvel="urn:corvel:gpx:1">
)" + metadata + "<trk><type>hiking</type><trkseg>\n";
    // The time is i * 40 seconds split by hand and padded to two digits: i = 1 gives 08:00:40 and
    // i = 40 gives 1600 s, 08:26:40. More than 89 steps would push the minutes past 59.
    for (int i = 0; i <= 40; ++i)
        text += "<trkpt lat=\"" + Numbers::formatFixed(45.9 + i * 0.00045, 6) + "\" lon=\"6.100000\"><ele>"
            + Numbers::format(500 + i) + "</ele><time>2024-07-05T08:" + (i * 40 / 60 < 10 ? "0" : "")
            + Numbers::format(i * 40 / 60) + ":" + (i * 40 % 60 < 10 ? "0" : "") + Numbers::format(i * 40 % 60)
            + "Z</time></trkpt>\n";
    return text + "</trkseg></trk></gpx>\n";
}

void writeBytes(const fs::path& file, std::string_view bytes)
{
    // The folder may not exist yet, and a stream does not create it.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// GoogleTest builds a new fixture for each test, so each one starts with its own store and leaves
// nothing to the next.
class DeviceCount : public ::testing::Test, protected test::ImportStore {
protected:
    fs::path inbox(const std::string& name, const std::string& text)
    {
        const fs::path file = dir / "inbox" / name;
        writeBytes(file, text);
        return file;
    }
    // Rebuilds a recording from its stored row, not from its file. A row without a count is
    // decoded from nullopt and gives totals that a test can fill in. value() throws when there is
    // no track data.
    RecordingCopies::Recording recording(const Uuid& id)
    {
        return {TrackPointCodec::decodeParted(repository.fetchTrackData(id).value()),
                DeviceTotalsCodec::decode(repository.fetchDeviceTotals(id))};
    }
};

// Compares without a tolerance: the figures must come from the same calculation on the same
// points, not merely lie close.
void expectSameFigures(const ActivityStats& a, const ActivityStats& b)
{
    EXPECT_EQ(a.distance, b.distance);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.movingDuration, b.movingDuration);
    EXPECT_EQ(a.elevationGain, b.elevationGain);
    EXPECT_EQ(a.elevationLoss, b.elevationLoss);
    EXPECT_EQ(a.maxSpeed, b.maxSpeed);
}

} // namespace

TEST_F(DeviceCount, AGpxFileThatStatesItsOwnCountGetsThePointsFiguresWhateverItStates)
{
    // The yardstick for each claim. The bounds around 2 km show that it comes from the points,
    // since comparing with a wrong baseline would prove nothing.
    const ImportProposal plain = service.proposeImport(inbox("plain.gpx", walk("")));
    ASSERT_GT(plain.stats.distance, 1900);
    ASSERT_LT(plain.stats.distance, 2100);
    // Each claim goes into the metadata extensions of the same walk. They cover believable values,
    // impossible ones, broken JSON and references to points that do not exist.
    const std::vector<std::pair<const char*, std::string>> claims{
        {"a marathon and Everest in Corvel's namespace",
         R"(<corvel:deviceTotals>{"distance":42195,"ascent":8848,"descent":8848,"elapsed":31536000})"
         R"(</corvel:deviceTotals>)"},
        {"a foreign namespace", R"(<deviceTotals xmlns="urn:elsewhere">{"distance":500000,"timer":360000})"
                                R"(</deviceTotals>)"},
        {"negatives", R"(<corvel:deviceTotals>{"distance":-5,"ascent":-500,"elapsed":-1}</corvel:deviceTotals>)"},
        {"beyond any number", R"(<corvel:deviceTotals>{"ascent":1e300,"elapsed":1e15,"maxSpeed":1e308})"
                              R"(</corvel:deviceTotals>)"},
        {"not numbers", R"(<corvel:deviceTotals>{"ascent":"NaN","elapsed":Infinity}</corvel:deviceTotals>)"},
        {"legs out of order and past the last point",
         R"(<corvel:deviceTotals>{"legs":[{"first":30,"type":"running"},{"first":5,"type":"swimming"},)"
         R"({"first":999999,"type":"cycling.road"},{"first":5,"type":"hiking"}]}</corvel:deviceTotals>)"},
        {"a piece of a recording that is not here",
         R"(<corvel:deviceTotals>{"pieceOf":{"first":0,"pointCount":41,"totals":"{\"distance\":42195}"}})"
         R"(</corvel:deviceTotals>)"},
    };
    for (const auto& [what, element] : claims) {
        SCOPED_TRACE(what);
        // The label also names the file and the activity, so it must be valid as a file name.
        const fs::path file = inbox(std::string(what) + ".gpx", walk("<metadata><extensions>" + element
                                                                     + "</extensions></metadata>\n"));
        const ImportProposal proposal = service.proposeImport(file);
        expectSameFigures(proposal.stats, plain.stats);
        const Uuid id = service.commitImport(proposal, ActivityType::hiking, what);
        // The row holds no count at all, not an empty one.
        EXPECT_EQ(repository.fetchDeviceTotals(id), std::nullopt);
        // Read again («Re-traiter»), the same: the file still says nothing.
        const auto summary = repository.fetchSummary(id).value();
        // No stored count is handed over here, so whatever the result held would have come from
        // the file.
        const ReprocessResult again = service.reprocess(storage.fileURL(summary.sourceFileName),
                                                        ActivityOrigin::manualImport, std::nullopt, ActivityType::hiking);
        expectSameFigures(again.stats, plain.stats);
        EXPECT_EQ(again.deviceTotals, std::nullopt);
    }
}

TEST(DeviceCountRules, AnyCountGivesFiniteFiguresAndLegsInOrderWithinThePoints)
{
    // About 11 m every 5 s, a running pace of some 2.2 m/s, with altitudes going from 400 to 406
    // and dropping back. The points alone thus give a distance, a duration of 245 s, a climb and a
    // descent to compare with.
    Track points;
    for (int i = 0; i < 50; ++i) {
        TrackPoint p;
        p.latitude = 45 + i * 0.0001;
        p.longitude = 6;
        p.altitude = 400.0 + i % 7;
        p.timestamp = dateFromSeconds(1.7e9 + 5.0 * i);
        points.push_back(p);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ActivityStats alone = ActivityStatsCalculator::compute(points, {}, {PauseRule{}, ActivityType::running});
    struct Case {
        const char* what;
        DeviceTotals totals;
    };
    std::vector<Case> cases;
    // The same value goes into each numeric field by position, so the order of the fields in
    // DeviceTotals matters here. 1e300 and 1e15 are finite, so a test for NaN and infinity alone
    // would let them through.
    for (const double value : {nan, inf, -inf, -1.0, 1e300, 1e15})
        cases.push_back({"a value", DeviceTotals{value, value, value, value, value, value, false, true, {}, {}, value}});
    cases.push_back({"legs out of order", {}});
    // Out of order, with two legs at point 3 and one far past the 50 points. 49 is the last index
    // a leg can begin at.
    cases.back().totals.legs = {{40, ActivityType::running}, {3, ActivityType::swimming}, {7000, ActivityType::other},
                                {3, ActivityType::cyclingRoad}, {49, ActivityType::hiking}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ActivityStats s = ActivityStatsCalculator::compute(points, {}, {PauseRule{}, ActivityType::running},
                                                                 c.totals);
        for (const double f : {s.distance, s.duration, s.movingDuration, s.elevationGain, s.elevationLoss, s.maxSpeed})
            EXPECT_TRUE(std::isfinite(f) && f >= 0) << f;
        // Being finite is not enough, as 1e15 seconds would be too. A count may move the figures,
        // but not beyond ten times what the points give. The added 10 leaves room when the climb
        // is small.
        EXPECT_LE(s.duration, 10 * alone.duration);
        EXPECT_LE(s.elevationGain, 10 * alone.elevationGain + 10);
    }
    // Relies on the legs case being the last one added. With 50 points the leg at 7000 is dropped,
    // the rest are sorted, and of the two at 3 the first given, swimming, stays.
    const DeviceTotals legs = cases.back().totals.sane(points.size());
    EXPECT_EQ(legs.legs, (std::vector<DeviceTotals::Leg>{{3, ActivityType::swimming},
                                                         {40, ActivityType::running},
                                                         {49, ActivityType::hiking}}));
    // Times the timer cannot have run, and a distance covered faster than sound.
    DeviceTotals timer;
    // The timer is cut down to the 100 s elapsed. The distance, 40,000 m in 100 s or 400 m/s, is
    // dropped instead, as no nearby value would be more credible.
    timer.elapsed = 100;
    timer.timer = 250;
    timer.distance = 40'000;
    const DeviceTotals sane = timer.sane();
    EXPECT_EQ(sane.timer, 100);
    EXPECT_EQ(sane.distance, std::nullopt);
    // A stored row with such values decodes to the same.
    EXPECT_EQ(DeviceTotalsCodec::decode(std::string(R"({"elapsed":100,"timer":250,"distance":40000,"ascent":-3})")),
              sane);
}

TEST_F(DeviceCount, ACopyTakesTheRecordingsCountFromTheStoreAndItsFileCarriesNone)
{
    const ImportProposal proposal = service.proposeImport(inbox("walk.gpx", walk("")));
    const Uuid source = service.commitImport(proposal, ActivityType::hiking, "Balade");
    RecordingCopies::Recording r = recording(source);
    // Believable values that differ from what the points give, 1600 s and a 40 m climb. The 1700
    // and 45 found below can therefore come from the count alone.
    r.totals.elapsed = 1700;
    r.totals.timer = 1500;
    r.totals.distance = 2020;
    r.totals.ascent = 45;
    r.totals.descent = 3;
    const Uuid copy = importAsCopy(service, "Balade (copie)", ActivityType::hiking, r, false, dir.path());
    // The count is kept whole, including the fields that the summary checks below do not show.
    EXPECT_EQ(DeviceTotalsCodec::decode(repository.fetchDeviceTotals(copy)), r.totals);
    const ActivitySummary stored = repository.fetchSummary(copy).value();
    EXPECT_EQ(stored.duration, 1700);
    EXPECT_EQ(stored.elevationGain, 45);
    // Its file says nothing of the count, and read again it keeps the stored one.
    const fs::path file = storage.fileURL(stored.sourceFileName);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The name is searched without a prefix, so the element would be found in any namespace.
    EXPECT_EQ(bytes.find("deviceTotals"), std::string::npos);
    // The count from the row is handed over with the file, as the file cannot supply it.
    const ReprocessResult again = service.reprocess(file, ActivityOrigin::manualImport, std::nullopt,
                                                    ActivityType::hiking,
                                                    DeviceTotalsCodec::decode(repository.fetchDeviceTotals(copy)));
    EXPECT_EQ(DeviceTotalsCodec::decode(again.deviceTotals), r.totals);
    EXPECT_EQ(again.stats.duration, 1700);
    // Imported anew from elsewhere, the same bytes are just points.
    EXPECT_EQ(service.proposeImport(file).stats.distance, proposal.stats.distance);
}

TEST(DeviceCountRules, ThirtyCutsOfARealRecordingKeepOneCutsRecordAndJoinBackIntoIt)
{
    const fs::path file = fs::path(CORVEL_REALDATA_DIR) / "python-fitparse/activity-large-fenxi2-multisport.fit";
    // The recordings are optional: without them the test is reported as skipped, not failed.
    if (!fs::exists(file))
        GTEST_SKIP() << "real-world files missing";
    test::ImportStore store;
    const ImportProposal proposal = store.service.proposeImport(file);
    RecordingCopies::Recording whole{{proposal.parsed.points, proposal.parsed.partStarts},
                                     ImportService::deviceTotals(proposal.parsed)};
    // The recording must have several legs and a distance, or the records compared below would
    // hold too little to lose.
    ASSERT_GT(whole.totals.legs.size(), 2u);
    ASSERT_TRUE(whole.totals.distance);

    // Each cut takes the last piece, as the store gives it back, and cuts it again.
    std::vector<RecordingCopies::Recording> pieces;
    RecordingCopies::Recording rest = whole;
    std::size_t firstCut = 0;
    std::size_t largest = 0;
    for (int cut = 0; cut < 30; ++cut) {
        // The cut falls an eighth of the way in, so about 7/8 remains each time: 8,000 points
        // become about 7,000, and after thirty cuts some 2 % are left. The recording must be long
        // enough for an eighth to stay above zero.
        auto [head, tail] = RecordingCopies::split(rest, static_cast<std::int64_t>(rest.track.points.size() / 8));
        // Both pieces go through encode and decode, so the next cut works on what a store would
        // return and not on richer data still in memory.
        for (RecordingCopies::Recording* piece : {&head, &tail}) {
            const std::string record = DeviceTotalsCodec::encode(piece->totals).value();
            if (cut == 0)
                firstCut = std::max(firstCut, record.size());
            // Records that each held the one before them would grow with every cut, and this
            // maximum would show it against the size after the first cut.
            largest = std::max(largest, record.size());
            piece->totals = DeviceTotalsCodec::decode(record);
        }
        // Heads are added in recording order, and the last tail follows after the loop: 31 pieces
        // for 30 cuts.
        pieces.push_back(std::move(head));
        rest = std::move(tail);
    }
    pieces.push_back(std::move(rest));
    // The same size but for the digits of where a piece begins.
    EXPECT_LE(largest, firstCut + 8);

    std::vector<RecordingCopies::Piece> joined;
    // A Piece holds pointers into pieces. The loop variable must be a reference, as a copy would
    // leave them dangling, and pieces must not grow or shrink from here on.
    for (const RecordingCopies::Recording& p : pieces)
        joined.push_back({&p.track.points, &p.track.partStarts, false, &p.totals, ActivityType::other});
    const RecordingCopies::Recording again = RecordingCopies::joined(joined);
    EXPECT_EQ(again.track.points, whole.track.points);
    EXPECT_EQ(again.totals, whole.totals);
    // The last two pieces alone make one piece of the recording, which joins with the rest.
    const RecordingCopies::Recording lastTwo = RecordingCopies::joined(std::span(joined).last(2));
    // A join that does not bring back all the pieces must still say what it is a piece of, or the
    // join below could not recover the full count.
    ASSERT_TRUE(lastTwo.totals.pieceOf);
    // The first 29 pieces and the joined pair make 30. lastTwo has to outlive this list, which
    // points into it.
    std::vector<RecordingCopies::Piece> inTwo(joined.begin(), joined.end() - 2);
    inTwo.push_back({&lastTwo.track.points, &lastTwo.track.partStarts, false, &lastTwo.totals, ActivityType::other});
    EXPECT_EQ(RecordingCopies::joined(inTwo).totals, whole.totals);
}

TEST(DeviceCountRules, ARecordAnOlderBuildNestedCutAfterCutReadsAsAPieceOfTheFirstRecording)
{
    // The whole, a half of it, then a quarter: each record holding the one it was cut from.
    const std::string whole = R"({"distance":1000.0,"elapsed":600.0})";
    // The half begins at point 0 of a recording of 101 points, and the quarter at point 25 of the
    // half's 51.
    DeviceTotals half;
    half.pieceOf = DeviceTotals::Whole{0, 101, whole};
    DeviceTotals quarter;
    quarter.pieceOf = DeviceTotals::Whole{25, 51, DeviceTotalsCodec::encode(half).value()};
    // Reading unfolds the nesting: the starts add up, 25 + 0 = 25, while the point count and the
    // totals are those of the outermost recording.
    const DeviceTotals read = DeviceTotalsCodec::decode(DeviceTotalsCodec::encode(quarter));
    ASSERT_TRUE(read.pieceOf);
    EXPECT_EQ(read.pieceOf->first, 25u);
    EXPECT_EQ(read.pieceOf->pointCount, 101u);
    EXPECT_EQ(read.pieceOf->totals, whole);
    // A piece that does not fit in what it claims to be cut from is none.
    quarter.pieceOf->first = 60;
    EXPECT_FALSE(DeviceTotalsCodec::decode(DeviceTotalsCodec::encode(quarter)).pieceOf);
}

TEST_F(DeviceCount, NewAltitudesOfARecordedFileKeepTheCountButItsClimbThroughEveryReRead)
{
    const fs::path original = fs::path(CORVEL_REALDATA_DIR) / "gpsbabel/garmin-edge-800.fit";
    if (!fs::exists(original))
        GTEST_SKIP() << "real-world files missing";
    const ImportProposal proposal = service.proposeImport(original);
    const Uuid id = service.commitImport(proposal, ActivityType::cyclingRoad, "Sortie");
    const DeviceTotals counted = DeviceTotalsCodec::decode(repository.fetchDeviceTotals(id));
    // The count must have a climb to lose, and a distance and a timer to keep.
    ASSERT_TRUE(counted.distance && counted.ascent && counted.timer);

    // The altitude edit: the row keeps the count but its climb, a GPX
    // rendition beside the original (which stays) that the activity points at.
    RecordingCopies::Recording r = recording(id);
    // A point without an altitude gets 12.5, so each point has one afterwards.
    for (TrackPoint& p : r.track.points)
        p.altitude = p.altitude.value_or(0) + 12.5;
    // The figures are computed from the count without its climb: distance and times stay the
    // device's, and the gain follows the new altitudes. The reads below must arrive at these same
    // figures.
    repository.updateTrackAltitudes(id, TrackPointCodec::encode(r.track.points, r.track.partStarts),
                                    ActivityStatsCalculator::compute(r.track.points, r.track.partStarts,
                                                                     {PauseRule{}, ActivityType::cyclingRoad},
                                                                     counted.withoutClimb()));
    const ActivitySummary before = repository.fetchSummary(id).value();
    // The figures are later compared without a tolerance, so the file has to give back points that
    // lead to the same results.
    GPXWriter::KeptContent exact;
    exact.exact = true;
    const auto document = GPXWriter::write("Sortie", ActivityType::cyclingRoad, r.track.points, {}, exact,
                                           r.track.partStarts);
    // The rendition takes the original's name with another extension, which is how the original
    // can be found beside it later. The name that writeNewFile returns is the one recorded.
    const std::string rendition = storage.writeNewFile(
        fs::path(before.sourceFileName).replace_extension(".gpx").generic_string(), document);
    repository.updateSourceFile(id, rendition, SourceFileFormat::gpx);

    const fs::path file = storage.fileURL(rendition);
    // The row's count is handed over, and its missing climb must not be filled in from the
    // original beside the file.
    const ReprocessResult kept = service.reprocess(file, ActivityOrigin::manualImport, std::nullopt,
                                                   ActivityType::cyclingRoad,
                                                   DeviceTotalsCodec::decode(repository.fetchDeviceTotals(id)));
    EXPECT_EQ(DeviceTotalsCodec::decode(kept.deviceTotals), counted.withoutClimb());
    EXPECT_EQ(kept.stats.distance, before.distance);
    EXPECT_EQ(kept.stats.duration, before.duration);
    EXPECT_EQ(kept.stats.movingDuration, before.movingDuration);
    EXPECT_EQ(kept.stats.elevationGain, before.elevationGain);
    // A store whose re-read already lost the count finds it again in the original beside.
    const ReprocessResult recovered = service.reprocess(file, ActivityOrigin::manualImport, std::nullopt,
                                                        ActivityType::cyclingRoad, {});
    // The climb is left out here too, although the original states one: it was measured on
    // altitudes the points no longer have.
    EXPECT_EQ(DeviceTotalsCodec::decode(recovered.deviceTotals), counted.withoutClimb());
    EXPECT_EQ(recovered.stats.distance, before.distance);

    // Beside another recording's FIT of that name, nothing is taken.
    const fs::path elsewhere = dir / "elsewhere" / "Sortie.gpx";
    writeBytes(elsewhere, std::string(document.begin(), document.end()));
    // The FIT gets the stem of the GPX beside it, so the pair is laid out just as the rendition
    // and its original are.
    fs::copy_file(fs::path(CORVEL_REALDATA_DIR) / "python-fitparse/2013-02-06-12-11-14.fit", dir / "elsewhere" / "Sortie.fit");
    const ReprocessResult stranger = service.reprocess(elsewhere, ActivityOrigin::manualImport, std::nullopt,
                                                       ActivityType::cyclingRoad, {});
    EXPECT_EQ(stranger.deviceTotals, std::nullopt);
}

TEST_F(DeviceCount, ARecordingWithoutPositionsIsCopiedWithItsFigures)
{
    const fs::path original = fs::path(CORVEL_REALDATA_DIR) / "fit-file-parser/suunto-weight.fit";
    if (!fs::exists(original))
        GTEST_SKIP() << "real-world files missing";
    const ImportProposal proposal = service.proposeImport(original);
    // Without points nothing can be computed again, so a figure the copy has must come from the
    // stored ones.
    ASSERT_TRUE(proposal.parsed.points.empty());
    const Uuid id = service.commitImport(proposal, ActivityType::strengthTraining, "Muscu");
    const ActivitySummary source = repository.fetchSummary(id).value();
    ASSERT_GT(source.duration, 0);
    // storedFigures hands over what the source row holds, in place of figures from points.
    const Uuid copy = importAsCopy(service, "Muscu (copie)", ActivityType::strengthTraining, recording(id), false, dir.path(),
                                   storedFigures(source));
    const ActivitySummary copied = repository.fetchSummary(copy).value();
    EXPECT_EQ(copied.duration, source.duration);
    EXPECT_EQ(copied.movingDuration, source.movingDuration);
    EXPECT_EQ(copied.distance, source.distance);
    // With no timestamped point to read it from, the start date has to be carried over as well.
    EXPECT_EQ(copied.startDate, source.startDate);
    EXPECT_EQ(copied.avgHeartRate, source.avgHeartRate);
}
