// «Reconstruire depuis les fichiers» after a lost store, over a real hub,
// store and synced folder and real recordings: every activity comes back
// with the figures it showed, the copies with the device's count they had
// (their files name their source and the edit; the rebuild checks that word
// against the source's own points), the copies of a recording without
// positions too, two files of one outing both; a word the points do not
// bear out gives the copy's own points' figures. The title and type the user
// gave an original come back from their record in the synced folder, which
// goes when the activity is deleted for good; a record another hand wrote is
// read as outside input.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Import/RecordingCopy.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

/// What the list shows of an activity, and the count kept beside it.
struct Shown {
    std::string title;
    ActivityType type = ActivityType::other;
    std::vector<std::string> figures;
    std::string count;
    /// Where each of its parts starts.
    std::vector<std::size_t> parts;

    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    out << s.title << " [" << rawValue(s.type) << "]";
    for (const std::string& f : s.figures)
        out << " " << f;
    out << " device " << s.count << " parts";
    for (std::size_t start : s.parts)
        out << " " << start;
    return out;
}

class RebuildKeepsCopies : public ::testing::Test {
protected:
    test::TempDir home;
    test::TempDir temporary;
    test::TemporaryDirectoryOverride tmpdir{temporary.path()};
    AppServices hub{AppServices::Folders::under(home.path())};

    ActivitySummary importReal(const std::string& relative)
    {
        const ImportProposal proposal = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / relative);
        const ActivityType type = proposal.suggestedActivityType.value_or(ActivityType::other);
        return *test::summaryOf(hub, hub.importer().commitImport(proposal, type, proposal.suggestedTitle, false));
    }

    ActivitySummary titled(const std::string& title) { return test::titled(hub, title); }

    Shown shown(const ActivitySummary& s)
    {
        return {s.title, s.activityType,
                {Numbers::formatFixed(s.duration, 0), Numbers::formatFixed(s.movingDuration, 0),
                 Numbers::formatFixed(s.distance, 0), Numbers::formatFixed(s.elevationGain, 0),
                 Numbers::formatFixed(s.elevationLoss, 0), Numbers::formatFixed(s.maxSpeed, 2)},
                DeviceTotalsCodec::encode(DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(s.id)))
                    .value_or("-"),
                hub.repository().fetchTrackData(s.id) ? track(s.id).partStarts : std::vector<std::size_t>{}};
    }

    /// The library by stored file, as the list shows it.
    std::map<std::string, Shown> library()
    {
        std::map<std::string, Shown> out;
        for (const ActivitySummary& s : hub.repository().fetchSummaries())
            out.emplace(s.sourceFileName, shown(s));
        return out;
    }

    TrackPointCodec::PartedTrack track(const Uuid& id)
    {
        return TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    }

    /// Every copy the program's edits make of a recording.
    void copyEveryWay(const ActivitySummary& source)
    {
        ASSERT_TRUE(test::run(hub.trackEdits().duplicateActivity(source))) << hub.importError().toStdString();
        ASSERT_TRUE(test::run(hub.trackEdits().reverseActivity(source)));
        ASSERT_TRUE(test::run(hub.trackEdits().simplifyActivity(source, 2)));
        ASSERT_TRUE(test::run(hub.trackEdits().cleanActivity(source, 0.9 * source.maxSpeed)));
        const auto middle = static_cast<std::int64_t>(track(source.id).points.size() / 2);
        ASSERT_TRUE(test::run(hub.trackEdits().splitActivity(source, middle)));
        std::vector<TrackEdits::MergePiece> pieces;
        for (const char* half : {" (1/2)", " (2/2)"}) {
            const ActivitySummary piece = titled(source.title + half);
            const TrackPointCodec::PartedTrack t = track(piece.id);
            pieces.push_back({piece, std::make_shared<const Track>(t.points), t.partStarts, false});
        }
        ASSERT_TRUE(test::run(hub.trackEdits().mergeActivities(pieces)));
    }

    void copyAsRaid(const std::vector<ActivitySummary>& members)
    {
        Raid raid;
        raid.id = Uuid::random();
        raid.name = "Raid";
        raid.createdAt = raid.updatedAt = now();
        hub.repository().createRaid(raid);
        std::vector<Uuid> ids;
        std::vector<ActivitySummary> current;
        for (const ActivitySummary& m : members) {
            ids.push_back(m.id);
            current.push_back(*test::summaryOf(hub, m.id));
        }
        hub.repository().updateRaidId(ids, raid.id);
        bool ok = false;
        test::await([&]() -> QCoro::Task<> { ok = co_await hub.libraryJobs().duplicateRaid(raid, current); }());
        ASSERT_TRUE(ok) << hub.importError().toStdString();
    }

    /// A copy's file put in the synced folder by hand, naming `source` with
    /// `claim` over points that are not what that edit gives.
    std::string forged(const ActivitySummary& source, CopySource claim, const RecordingCopies::Recording& points)
    {
        claim.digest = *sourceDigest(hub.storage().fileURL(source.sourceFileName));
        const auto document = copyDocument("Faux", ActivityType::other, points, Uuid::random().toString(), {claim});
        return hub.storage().writeNewFile("faux.gpx", document);
    }
};

TEST_F(RebuildKeepsCopies, EveryActivityComesBackWithTheFiguresItShowed)
{
    // An Edge 500 whose device counted a climb its points do not give (541 m),
    // a triathlon's legs, a pool swim without positions, and one outing
    // imported twice, as a FIT and as a TCX file.
    const ActivitySummary edge = importReal("python-fitparse/garmin-edge-500-activity.fit");
    const ActivitySummary triathlon = importReal("sports-lib/4623204522.fit");
    const ActivitySummary swim = importReal("fitdecode/garmin-fr935-cr.fit");
    // A walk recorded in parts, by a recorder that counted nothing.
    const ActivitySummary walk = importReal("gpxpy/korita-zbevnica.gpx");
    ASSERT_GT(track(walk.id).partStarts.size(), 1U);
    importReal("sports-lib/6782987395.fit");
    importReal("sports-lib/6782987395.tcx");
    for (const ActivitySummary& source : {edge, triathlon, walk}) {
        SCOPED_TRACE(source.title);
        copyEveryWay(source);
    }
    // A copy under a type of the user's own.
    // (Not "other": «Re-traiter» types such an activity as its application says.)
    ASSERT_EQ(test::run(hub.itemEdits().changeType(swim.id, ActivityType::workout)), std::nullopt);
    ASSERT_TRUE(test::run(hub.trackEdits().duplicateActivity(*test::summaryOf(hub, swim.id))));
    copyAsRaid({edge, swim});
    ASSERT_EQ(hub.repository().fetchSummaries().size(), 3U * 8 + 3 + 1 + 2);

    // Words the points do not bear out: a duplicate's over the reversal's
    // points, a split's over a half cut elsewhere.
    const RecordingCopies::Recording recorded{track(edge.id), {}};
    const std::size_t count = recorded.track.points.size();
    const std::string overReversal = forged(edge, {{}, CopyEdit::copy}, RecordingCopies::reversed(recorded));
    const std::string overOtherCut = forged(edge, {{}, CopyEdit::split, static_cast<double>(count / 2), 1},
                                            RecordingCopies::split(recorded, static_cast<std::int64_t>(count / 3)).first);
    std::map<std::string, Shown> own;
    for (const std::string& file : {overReversal, overOtherCut}) {
        const ImportProposal alone = hub.importer().proposeImport(hub.storage().fileURL(file));
        ActivitySummary s;
        s.title = alone.suggestedTitle;
        s.activityType = alone.suggestedActivityType.value_or(ActivityType::other);
        s.duration = alone.stats.duration;
        s.movingDuration = alone.stats.movingDuration;
        s.distance = alone.stats.distance;
        s.elevationGain = alone.stats.elevationGain;
        s.elevationLoss = alone.stats.elevationLoss;
        s.maxSpeed = alone.stats.maxSpeed;
        own.emplace(file, shown(s));
        own.at(file).count = "-";
        own.at(file).parts = alone.parsed.partStarts;
    }
    ASSERT_NE(own.at(overReversal).figures, shown(edge).figures) << "the points alone give other figures";

    // The originals come back with the titles and types they had (named
    // after the files imported, not after their stored files: the records
    // keep them), the copies' files hold theirs.
    const std::map<std::string, Shown> before = library();
    test::execute(hub, "DELETE FROM Activity");
    test::await(hub.libraryJobs().reconstructLibrary());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("%1 activité(s) reconstruite(s)").arg(before.size() + 2));
    std::map<std::string, Shown> after = library();
    for (const auto& [file, s] : own) {
        ASSERT_TRUE(after.contains(file)) << file;
        EXPECT_EQ(after.at(file), s) << "a forged word gives the copy's own points' figures";
        after.erase(file);
    }
    EXPECT_EQ(after, before);

    // Read again from their files, the copies keep them, those without positions too.
    test::await(hub.libraryJobs().reprocessAll());
    std::map<std::string, Shown> reread = library();
    for (const auto& [file, s] : own)
        reread.erase(file);
    EXPECT_EQ(reread, before);

    // Their sources repaired (« Réparer »), the same again.
    test::await(hub.libraryJobs().recalculateSources());
    std::map<std::string, Shown> repaired = library();
    for (const auto& [file, s] : own)
        repaired.erase(file);
    EXPECT_EQ(repaired, before);
}

TEST_F(RebuildKeepsCopies, AnOriginalComesBackWithTheTitleAndTypeTheUserGaveIt)
{
    // A FIT ride, a TCX and a GPX file, a pool swim without positions: given
    // a title, a type or both through the edits the screens use.
    const ActivitySummary edge = importReal("python-fitparse/garmin-edge-500-activity.fit");
    const ActivitySummary tcx = importReal("sports-lib/6782987395.tcx");
    const ActivitySummary walk = importReal("gpxpy/korita-zbevnica.gpx");
    const ActivitySummary swim = importReal("fitdecode/garmin-fr935-cr.fit");
    ItemEdits& edits = hub.itemEdits();
    ASSERT_EQ(test::run(edits.rename(edge.id, "Col de la Croix de Fer")), std::nullopt);
    ASSERT_EQ(test::run(edits.changeType(edge.id, ActivityType::cyclingGravel)), std::nullopt);
    ASSERT_EQ(test::run(edits.changeType(tcx.id, ActivityType::trailRunning)), std::nullopt);
    ASSERT_EQ(test::run(edits.rename(walk.id, "Korita — Zbevnica, en famille")), std::nullopt);
    ASSERT_EQ(test::run(edits.rename(swim.id, "Piscine du lundi")), std::nullopt);
    ASSERT_EQ(test::run(edits.changeType(swim.id, ActivityType::workout)), std::nullopt);
    ASSERT_EQ(test::run(edits.rename(swim.id, "Piscine du mardi")), std::nullopt) << "the last edit is kept";

    // Records no edit of this program wrote, for files of the folder too.
    const ActivitySummary longTitled = importReal("gpxpy/Mojstrovka.gpx");
    const ActivitySummary garbled = importReal("gpxpy/cerknicko-jezero.gpx");
    const ActivitySummary oversized = importReal("sports-lib/1604524853.tcx");
    const fs::path records = hub.driveContainer()->documentsURL() / ".user-titles";
    const auto recordOf = [&](const ActivitySummary& s) {
        return records / (*hub.repository().fetchSourceFileDigest(s.id) + ".json");
    };
    const auto put = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    };
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "é";
    put(recordOf(longTitled), R"({"title": "Tour\nde )" + accents + R"(", "type": "teleportation"})");
    put(recordOf(garbled), "{\"title\": \"\xff\xfe\", \"type\": \"hiking\"}");
    put(recordOf(oversized), R"({"type": "hiking", "title": ")" + std::string(5000, 'x') + R"("})");
    put(records / (std::string(64, 'a') + ".json"), R"({"title": "De nulle part", "type": "hiking"})");
    put(records / "pas-un-condensat.json", R"({"title": "Nulle part", "type": "hiking"})");
    // A track file in the records' folder is none of the library's.
    fs::copy_file(hub.storage().fileURL(walk.sourceFileName), records / "trace.gpx");

    std::map<std::string, Shown> expected = library();
    const auto suggested = [&](const ActivitySummary& s) {
        const ImportProposal again = hub.importer().proposeImport(hub.storage().fileURL(s.sourceFileName));
        Shown& shown = expected.at(s.sourceFileName);
        shown.title = again.suggestedTitle;
        shown.type = again.suggestedActivityType.value_or(ActivityType::other);
        return again;
    };
    // Cut as the title field cuts a title, on one line; the unknown type left out.
    suggested(longTitled);
    expected.at(longTitled.sourceFileName).title = limitedTitle("Tour de " + accents);
    suggested(garbled);
    suggested(oversized);
    ASSERT_NE(expected.at(longTitled.sourceFileName).title, longTitled.title);

    test::execute(hub, "DELETE FROM Activity");
    test::await(hub.libraryJobs().reconstructLibrary());
    EXPECT_EQ(hub.lastMaintenanceSummary(), QStringLiteral("%1 activité(s) reconstruite(s)").arg(expected.size()));
    EXPECT_EQ(library(), expected);
    EXPECT_EQ(expected.at(edge.sourceFileName).title, "Col de la Croix de Fer");
    EXPECT_EQ(expected.at(tcx.sourceFileName).type, ActivityType::trailRunning);
    EXPECT_EQ(expected.at(swim.sourceFileName).title, "Piscine du mardi");

    // Deleted for good, an activity takes its record along; the others stay.
    const ActivitySummary rebuiltEdge = titled("Col de la Croix de Fer");
    const fs::path edgeRecord = recordOf(rebuiltEdge);
    ASSERT_TRUE(fs::exists(edgeRecord));
    ASSERT_EQ(test::run(edits.moveToTrash({rebuiltEdge.id})).ids, std::vector<Uuid>{rebuiltEdge.id});
    EXPECT_TRUE(fs::exists(edgeRecord)) << "an undo may bring it back";
    edits.finalizeDeletion({rebuiltEdge.id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchTrashedActivities().empty(); }, 10000));
    EXPECT_FALSE(fs::exists(edgeRecord));
    EXPECT_TRUE(fs::exists(recordOf(titled("Piscine du mardi"))));

    // « Tout supprimer »: every activity's record goes; one of no file here stays.
    test::await(hub.libraryJobs().deleteAll());
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(records))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{std::string(64, 'a') + ".json", "pas-un-condensat.json", "trace.gpx"}));
}

} // namespace
} // namespace corvel
