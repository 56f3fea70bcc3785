// The figures of real recordings through the edits that make a new activity
// of them: every real track taken backwards («Inverser») has its own figures
// again, the climb and the descent swapped; no piece of a split goes faster
// than the device that recorded it; and no figure of any piece counts the
// time of a clock decades off.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/Import/ImportStore.h"
#include "tests/Import/RealTrackFile.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

const fs::path kBothWaysRealData = CORVEL_REALDATA_DIR;

/// A real track file as the import takes it: its recording (points, parts,
/// the device's count) and the type it suggests.
struct RealRecording {
    std::string name;
    RecordingCopies::Recording recording;
    ActivityType type = ActivityType::other;
};

std::vector<RealRecording> realRecordings()
{
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(kBothWaysRealData))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<RealRecording> out;
    for (const fs::path& path : paths) {
        const std::optional<ParsedTrack> track = test::readRealTrack(path);
        if (!track || track->points.size() < 4)
            continue;
        std::string extension = path.extension().string();
        if (extension == ".gz")
            extension = path.stem().extension().string();
        const SourceFileFormat format = extension == ".fit" ? SourceFileFormat::fit
            : extension == ".tcx"                           ? SourceFileFormat::tcx
                                                            : SourceFileFormat::gpx;
        out.push_back({fs::relative(path, kBothWaysRealData).string(),
                       {{track->points, track->partStarts}, ImportService::deviceTotals(*track)},
                       ImportService::suggestedType(*track, format).value_or(ActivityType::other)});
    }
    return out;
}

const std::vector<RealRecording>& recordings()
{
    static const std::vector<RealRecording> all = realRecordings();
    return all;
}

ActivityStats figuresOf(const RecordingCopies::Recording& r, ActivityType type)
{
    return ActivityStatsCalculator::compute(r.track.points, r.track.partStarts, {PauseRule{}, type}, r.totals);
}

/// Only the sport of each leg, as a recording no device counted.
RecordingCopies::Recording pointsAlone(const RecordingCopies::Recording& r)
{
    RecordingCopies::Recording alone = r;
    alone.totals = {};
    alone.totals.legs = r.totals.legs;
    return alone;
}

} // namespace

// Every real track, and its reversal as «Inverser» makes it, under three
// rules: its own type with the device's count, a type whose top speed cuts
// the fastest steps of a ride (running) with the count, and its points alone
// under a type slower than most (swimming), where a multisport file's legs
// decide each step's limit. The same outing both ways: top speed within
// 0.5 %, climb and descent (swapped) within 1 m, moving time within 2 s,
// elapsed time within 1 s, distance within 0.1 %.
TEST(RealDataBothWays, EveryRealTrackReversedHasItsOwnFigures)
{
    if (!fs::exists(kBothWaysRealData))
        GTEST_SKIP() << "real-world files missing";
    struct Rule {
        const char* name;
        std::optional<ActivityType> type; // none: the file's own
        bool alone;
    };
    const Rule rules[] = {{"own type", std::nullopt, false},
                          {"running", ActivityType::running, false},
                          {"swimming, points alone", ActivityType::swimming, true}};
    std::string differ;
    std::size_t compared = 0;
    for (const RealRecording& real : recordings()) {
        for (const Rule& rule : rules) {
            const RecordingCopies::Recording forward = rule.alone ? pointsAlone(real.recording) : real.recording;
            const RecordingCopies::Recording backward =
                rule.alone ? pointsAlone(RecordingCopies::reversed(real.recording))
                           : RecordingCopies::reversed(real.recording);
            const ActivityType type = rule.type.value_or(real.type);
            const ActivityStats a = figuresOf(forward, type);
            const ActivityStats b = figuresOf(backward, type);
            ++compared;
            std::string off;
            const auto check = [&](const char* what, double x, double y, double tolerance) {
                if (!(std::fabs(x - y) <= tolerance))
                    off += std::string(" ") + what + " " + Numbers::formatFixed(x, 3) + " / "
                        + Numbers::formatFixed(y, 3);
            };
            check("max", a.maxSpeed, b.maxSpeed, 0.005 * a.maxSpeed + 1e-9);
            check("gain", a.elevationGain, b.elevationLoss, 1.0);
            check("loss", a.elevationLoss, b.elevationGain, 1.0);
            check("moving", a.movingDuration, b.movingDuration, 2.0);
            check("duration", a.duration, b.duration, 1.0);
            check("distance", a.distance, b.distance, 0.001 * a.distance + 1e-6);
            if (!off.empty())
                differ += real.name + " (" + rule.name + "):" + off + "\n";
        }
    }
    EXPECT_GT(compared, 300u);
    EXPECT_EQ(differ, "");
}

// Every real device file that counted a top speed, cut at its middle point
// («Couper»): neither half goes faster than the device did over the whole
// (unless its own average, which no maximum is below, already does), and
// none lasts longer than a clock runs between two points.
TEST(RealDataBothWays, NoHalfOfADeviceRecordingGoesAboveItsTopSpeed)
{
    if (!fs::exists(kBothWaysRealData))
        GTEST_SKIP() << "real-world files missing";
    std::string above;
    std::size_t halves = 0;
    for (const RealRecording& real : recordings()) {
        const auto [first, second] = RecordingCopies::split(
            real.recording, static_cast<std::int64_t>(real.recording.track.points.size() / 2));
        for (const RecordingCopies::Recording* half : {&first, &second}) {
            const ActivityStats s = figuresOf(*half, real.type);
            EXPECT_LE(s.duration, ElevationProfileBuilder::clockJumpSeconds) << real.name;
            if (!real.recording.totals.maxSpeed)
                continue;
            ++halves;
            const double ceiling = std::max(*real.recording.totals.maxSpeed, s.avgSpeed);
            if (s.maxSpeed > ceiling + 1e-9)
                above += real.name + ": " + Numbers::formatFixed(s.maxSpeed, 3) + " above "
                    + Numbers::formatFixed(*real.recording.totals.maxSpeed, 3) + "\n";
        }
    }
    EXPECT_GT(halves, 100u);
    EXPECT_EQ(above, "");
}

// A phone's file whose last point is dated 2085, 64 years after the rest:
// its halves stored as «Couper» stores them last minutes, as the recording
// did, are dated within it, and the charts' time axes last no longer.
TEST(RealDataBothWays, AHalfOfARecordingWhoseLastPointIsDecadesOffLastsMinutes)
{
    const fs::path file = kBothWaysRealData / "python-fitparse/strava-android-app-201.10-b1218918.fit";
    if (!fs::exists(file))
        GTEST_SKIP() << "real-world files missing";
    test::ImportStore store;
    const ImportProposal proposal = store.service.proposeImport(file);
    const Uuid id = store.service.commitImport(proposal, ActivityType::running, "Course");
    const ActivitySummary whole = store.repository.fetchSummary(id).value();
    ASSERT_EQ(whole.duration, 3558);
    const RecordingCopies::Recording recording{
        TrackPointCodec::decodeParted(store.repository.fetchTrackData(id).value()),
        DeviceTotalsCodec::decode(store.repository.fetchDeviceTotals(id))};
    const auto [first, second] =
        RecordingCopies::split(recording, static_cast<std::int64_t>(recording.track.points.size() / 2));
    double seconds = 0;
    for (const auto& [half, title] : {std::pair{&first, "Course (1/2)"}, std::pair{&second, "Course (2/2)"}}) {
        const Uuid copy = importAsCopy(store.service, title, ActivityType::running, *half, false, store.dir.path());
        const ActivitySummary stored = store.repository.fetchSummary(copy).value();
        EXPECT_GT(stored.duration, 60) << title;
        EXPECT_LT(stored.duration, whole.duration) << title;
        EXPECT_LE(stored.movingDuration, stored.duration) << title;
        // Dated within the outing, not in 2085: what its photos and calendar are found by.
        EXPECT_GE(stored.startDate, whole.startDate) << title;
        EXPECT_LE(stored.endDate, whole.endDate) << title;
        seconds += stored.duration;
        // The profile's time axis, as the charts draw it.
        const TrackPointCodec::PartedTrack track =
            TrackPointCodec::decodeParted(store.repository.fetchTrackData(copy).value());
        const ElevationProfile profile = ElevationProfileBuilder::build(track.points, track.partStarts);
        const std::vector<std::size_t> parts =
            ElevationProfileBuilder::profilePartStarts(track.points, track.partStarts, false);
        const std::vector<double> axis =
            ElevationProfileBuilder::chartSeconds(profile, ElevationProfileBuilder::partGaps(profile, parts));
        ASSERT_FALSE(axis.empty()) << title;
        EXPECT_LE(axis.back(), stored.duration) << title;
    }
    EXPECT_LE(seconds, whole.duration);
}

// A clock decades off in a track no reader judged (one segment, no device
// count, as a GPX file or an edit gives it): its step is a break, in no
// elapsed time, moving time, speed or distance, whichever end it is at.
TEST(RealDataBothWays, APointDecadesOffCountsInNoFigure)
{
    Track track;
    for (int i = 0; i < 600; ++i) {
        TrackPoint p;
        p.latitude = 45 + 0.00003 * i; // about 3.3 m a second
        p.longitude = 6;
        p.altitude = 1000;
        p.timestamp = dateFromSeconds(1.6e9 + i);
        track.push_back(p);
    }
    const ActivityStats plain = ActivityStatsCalculator::compute(track, {}, {PauseRule{}, ActivityType::running});
    for (const bool atEnd : {true, false}) {
        Track off = track;
        TrackPoint& p = atEnd ? off.back() : off.front();
        p.timestamp = addSeconds(*p.timestamp, (atEnd ? 1 : -1) * 64.0 * 365 * 86'400);
        const ActivityStats s = ActivityStatsCalculator::compute(off, {}, {PauseRule{}, ActivityType::running});
        EXPECT_NEAR(s.duration, plain.duration - 1, 1) << atEnd;
        EXPECT_NEAR(s.movingDuration, plain.movingDuration - 1, 1) << atEnd;
        EXPECT_NEAR(s.distance, plain.distance - 3.3, 0.5) << atEnd;
        EXPECT_NEAR(s.maxSpeed, plain.maxSpeed, 0.05) << atEnd;
        EXPECT_EQ(ElevationProfileBuilder::partBreaks(off, {}),
                  std::vector<std::size_t>{atEnd ? off.size() - 1 : 1}) << atEnd;
    }
}
