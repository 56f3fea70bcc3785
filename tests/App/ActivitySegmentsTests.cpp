// The segments of the activity screen over a real hub and store: what each
// change keeps in memory and writes, the selection's lifetime, the cut menu,
// the snapping of a profile drag, and the faults the screen must not have (a
// list that failed to read written over, a failed write unreported, two
// writes landing out of order).
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivitySegmentsModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/SegmentRules.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelCore/Track/TrackSegmentBuilder.h"
#include "tests/App/ActivityFixtures.h"

namespace corvel {
namespace {

namespace Keys = PreferenceKeys;

// Runs the segments model against a real repository: a test adds an activity, opens a screen on
// it, changes the list through the model and compares what memory holds with what the store holds.
// The helpers split those two sides, one building a loaded screen and the other decoding the
// stored bytes without going through any model. Changes return tasks that have to be run to their
// end before the store is read, otherwise the comparison may come before the write.
class ActivitySegmentsTest : public test::ActivityTest {
protected:
    // Builds a new model on each call and runs its load to the end, so a second call for the same
    // id reads the store as reopening the screen would. The model keeps pointers to the fixture's
    // hub and list model, so it must be destroyed before them.
    std::unique_ptr<ActivityDetailModel> screenFor(const Uuid& id)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        auto m = std::make_unique<ActivityDetailModel>(env, summaryOf(id));
        test::run(m->segments().loadSegments());
        return m;
    }

    // Absent data and a stored empty list both come back as an empty vector. A test that has to
    // tell them apart asks fetchSegmentsData directly.
    std::vector<TrackSegment> stored(const Uuid& id)
    {
        const auto data = hub.repository().fetchSegmentsData(id);
        return data ? TrackSegment::decodeList(std::span<const std::uint8_t>(*data)) : std::vector<TrackSegment>{};
    }

    static std::vector<std::string> names(const std::vector<TrackSegment>& list)
    {
        std::vector<std::string> out;
        for (const auto& s : list)
            out.push_back(s.name);
        return out;
    }
};

// 200 points make 199 steps of 25 m, hence 4,975 m. A cut every 1,000 m gives four full pieces and
// a last one of about 975 m, which is still named "Km 4 – 5".
TEST_F(ActivitySegmentsTest, CutsReplaceTheListStoreItAndAReopenedScreenReadsIt)
{
    // 200 points 25 m apart: 4,975 m.
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    ASSERT_TRUE(s.isLoaded());
    EXPECT_EQ(s.segmentPoints().size(), 200u);
    ASSERT_EQ(s.cumulativeDistances().size(), 200u);
    EXPECT_EQ(s.cumulativeDistances().front(), 0);
    EXPECT_NEAR(s.cumulativeDistances().back(), 4975, 5);

    test::run(s.splitByDistance(1000));
    EXPECT_EQ(names(s.segments()), (std::vector<std::string>{"Km 0 – 1", "Km 1 – 2", "Km 2 – 3", "Km 3 – 4", "Km 4 – 5"}));
    EXPECT_EQ(s.segmentStats().size(), 5u);
    // Cuts fall on recorded points, so a piece may miss its length by about one 25 m step; the
    // tolerance of 30 allows for that.
    EXPECT_NEAR(s.statsOf(s.segments()[1].id).distance, 1000, 30);
    EXPECT_EQ(stored(id), s.segments());

    auto reopened = screenFor(id);
    EXPECT_EQ(reopened->segments().segments(), s.segments());
    EXPECT_EQ(reopened->segments().segmentStats().size(), 5u);

    // The stored document's keys, a phase segment carrying its phase.
    test::run(s.splitByPhase(300, 40));
    // The raw bytes are parsed here rather than decoded with TrackSegment, since a decoder and
    // encoder that changed together would hide a renamed key.
    const auto data = hub.repository().fetchSegmentsData(id);
    ASSERT_TRUE(data);
    const Json doc = Json::parse(std::string(data->begin(), data->end()));
    ASSERT_TRUE(doc.is_array());
    ASSERT_FALSE(doc.empty());
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc[0].items())
        keys.push_back(k);
    // The comparison includes the order of the keys, which is not alphabetical, so it also depends
    // on a Json type that keeps insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "startIndex", "endIndex", "phase"}));
}

TEST_F(ActivitySegmentsTest, TheStepBetweenTwoPartsIsNoDistanceOnTheScreen)
{
    // The 200 points in two parts of 100, the second 20 km further north.
    const Uuid id = addActivity({});
    Track points = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    // Only the latitude moves, by the same amount for each point, so the 25 m spacing inside the
    // second part is kept. 0.18 degrees is about 20 km.
    for (std::size_t i = 100; i < points.size(); ++i)
        points[i].latitude += 0.18;
    // The list holds the index at which each further part starts, here point 100. The encoded
    // track and its statistics must be given the same list, or they would disagree about the gap.
    const std::vector<std::size_t> parts{100};
    hub.repository().updateTrack(id, TrackPointCodec::encode(points, parts), ActivityStatsCalculator::compute(points, parts, {}));
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    ASSERT_EQ(s.cumulativeDistances().size(), 200u);
    // Two parts of 99 steps at 25 m give 2 × 2,475 = 4,950 m; the step from point 99 to point 100
    // adds nothing.
    EXPECT_NEAR(s.cumulativeDistances().back(), 4950, 5);
    EXPECT_EQ(s.cumulativeDistances()[100], s.cumulativeDistances()[99]);

    test::run(s.splitByDistance(2400));
    // 4,950 m cut every 2,400 m leaves two full pieces and about 150 m. Counting the 20 km gap
    // would produce more pieces. The second piece takes the last 75 m or so of the first part and
    // the rest from the second.
    ASSERT_EQ(s.segments().size(), 3u);
    EXPECT_NEAR(s.statsOf(s.segments()[0].id).distance, 2400, 30);
    EXPECT_NEAR(s.statsOf(s.segments()[1].id).distance, 2400, 30);  // across the parts
}

TEST_F(ActivitySegmentsTest, TheCutMenuRunsEachCutWithItsValue)
{
    // 399 steps of 30 s last 11,970 s, long enough for the 1,800 s cut below to give several
    // pieces.
    const Uuid id = addActivity({.points = 400, .stepSeconds = 30});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    // The expected lists are built from the very points the model cuts, so any difference comes
    // from the cut and its value, not from the track.
    const Track& points = s.segmentPoints();
    using K = SegmentCutItem::Kind;
    struct Expected {
        QString section, label;
        K kind;
        double value;
    };
    // The order is part of the expectation: the cuts below pick entries by position, 4 being 250 m
    // of gain, 8 being 30 minutes and 11 the phases. The two custom entries carry 0 because their
    // value comes from the text typed.
    const std::vector<Expected> menu = {
        {"Par distance", "Tous les 1 km", K::distance, 1000},     {"Par distance", "Tous les 5 km", K::distance, 5000},
        {"Par distance", "Tous les 10 km", K::distance, 10000},   {"Par distance", "Distance personnalisée…", K::customDistance, 0},
        {"Par dénivelé +", "Tous les 250 m D+", K::gain, 250},    {"Par dénivelé +", "Tous les 500 m D+", K::gain, 500},
        {"Par dénivelé +", "Tous les 1000 m D+", K::gain, 1000},  {"Par dénivelé +", "Dénivelé personnalisé…", K::customGain, 0},
        {"Par temps", "Toutes les 30 min", K::duration, 1800},    {"Par temps", "Toutes les heures", K::duration, 3600},
        {"Par temps", "Toutes les 2 heures", K::duration, 7200},  {"Par phase", "Montées, descentes, pauses", K::phase, 0},
    };
    // Stops the test on a size mismatch, as the loop indexes both lists with the same counter.
    ASSERT_EQ(ActivitySegmentsModel::cutMenu().size(), menu.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const SegmentCutItem& item = ActivitySegmentsModel::cutMenu()[i];
        EXPECT_EQ(item.section, menu[i].section);
        EXPECT_EQ(item.label, menu[i].label);
        EXPECT_EQ(item.kind, menu[i].kind);
        EXPECT_EQ(item.value, menu[i].value);
    }
    // Compares names, bounds and phases but leaves out the ids, because the expected list comes
    // from a separate run of the builder.
    const auto cuts = [&](const std::vector<TrackSegment>& a, const std::vector<TrackSegment>& b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].startIndex != b[i].startIndex || a[i].endIndex != b[i].endIndex
                || a[i].phase != b[i].phase)
                return false;
        return true;
    };
    test::run(s.cut(ActivitySegmentsModel::cutMenu()[4]));
    EXPECT_TRUE(cuts(s.segments(), TrackSegmentBuilder::splitByElevationGain(points, 250)));
    test::run(s.cut(ActivitySegmentsModel::cutMenu()[8]));
    EXPECT_TRUE(cuts(s.segments(), TrackSegmentBuilder::splitByDuration(points, 1800)));
    EXPECT_GT(s.segments().size(), 1u);

    // The phase cut reads the pause settings at the click: minutes × 60 and the radius.
    hub.defaults().set(Keys::pauseThresholdMinutes, 10.0);
    // Both settings are changed after the screen has loaded, so values remembered from the load
    // would not follow them.
    hub.defaults().set(Keys::pauseRadiusMeters, 25.0);
    test::run(s.cut(ActivitySegmentsModel::cutMenu()[11]));
    // 600 is the 10 minutes set above in seconds, and 25 is the radius set above, passed on as it
    // is.
    EXPECT_TRUE(cuts(s.segments(), TrackSegmentBuilder::splitByPhase(points, 600, 25, 1.0, 90)));
    EXPECT_FALSE(s.segments().empty());

    // Custom values: "2,5" km is 2,500 m; a bad text changes nothing.
    ASSERT_TRUE(s.applyCustomCut(K::customDistance, QStringLiteral("2,5")));
    QCoreApplication::processEvents();
    test::run(s.whenSaved());
    EXPECT_TRUE(cuts(s.segments(), TrackSegmentBuilder::splitByDistance(points, 2500)));
    const auto before = s.segments();
    // Covers empty, zero, negative, leading space, non-finite and hexadecimal texts. Several of
    // these would pass a lenient number parser, so the refusal has to cover more than a failed
    // conversion.
    for (const char* bad : {"", "0", "-1", " 2", "inf", "nan", "0x10"})
        EXPECT_FALSE(s.applyCustomCut(K::customDistance, QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(s.segments(), before);
    ASSERT_TRUE(s.applyCustomCut(K::customGain, QStringLiteral("30")));
    test::run(s.whenSaved());
    EXPECT_TRUE(cuts(s.segments(), TrackSegmentBuilder::splitByElevationGain(points, 30)));
}

TEST_F(ActivitySegmentsTest, SelectionLivesThroughEditsOfOthersAndEndsWithItsSegmentOrACut)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    test::run(s.splitByDistance(1000));
    // The ids are copied because the deletions below shift positions in the list, while an id
    // keeps naming the same segment.
    const Uuid second = s.segments()[1].id;
    const Uuid third = s.segments()[2].id;
    QSignalSpy selection(&s, &ActivitySegmentsModel::selectionChanged);

    s.toggleRow(second);
    EXPECT_EQ(s.selectedSegmentId(), second);
    EXPECT_EQ(s.selectedSegmentCoords(), s.segmentCoordinates(second));
    // endIndex is inclusive, so a segment from point 40 to point 80 has 41 coordinates.
    EXPECT_EQ(s.selectedSegmentCoords().size(),
              static_cast<std::size_t>(s.segments()[1].endIndex - s.segments()[1].startIndex + 1));
    ASSERT_TRUE(s.selectedSegmentRange());
    // The range is expressed in metres along the track: its low end is the cumulative distance at
    // the segment's first point, the same value and therefore compared exactly.
    EXPECT_EQ(s.selectedSegmentRange()->lo, s.cumulativeDistances()[static_cast<std::size_t>(s.segments()[1].startIndex)]);
    EXPECT_EQ(selection.count(), 1);

    s.renameSegment(second, QStringLiteral("Montée du col"));
    test::run(s.deleteRow(third));
    EXPECT_EQ(s.selectedSegmentId(), second) << "deleting another segment keeps the highlight";
    test::run(s.deleteRow(second));
    EXPECT_EQ(s.selectedSegmentId(), std::nullopt);
    EXPECT_TRUE(s.selectedSegmentCoords().empty());
    EXPECT_FALSE(s.selectedSegmentRange());

    s.toggleRow(s.segments()[0].id);
    s.toggleRow(s.segments()[0].id);
    EXPECT_EQ(s.selectedSegmentId(), std::nullopt) << "a second click deselects";
    s.toggleRow(s.segments()[0].id);
    // Entry 1 cuts every 5 km, more than the 4,975 m of this track, and must still leave a piece
    // for the next toggle to select.
    test::run(s.cut(ActivitySegmentsModel::cutMenu()[1]));
    EXPECT_EQ(s.selectedSegmentId(), std::nullopt) << "a cut clears the selection";
    s.toggleRow(s.segments()[0].id);
    test::run(s.clearAll());
    EXPECT_EQ(s.selectedSegmentId(), std::nullopt);
    EXPECT_TRUE(s.segments().empty());
    EXPECT_FALSE(hub.repository().fetchSegmentsData(id)) << "clearing stores no data, not an empty array";
}

TEST_F(ActivitySegmentsTest, RenameIsStoredOnlyWhenSavedAndDeletingNothingStillWrites)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    test::run(s.splitByDistance(1000));
    QSignalSpy renamed(&s, &ActivitySegmentsModel::segmentRenamed);
    QSignalSpy replaced(&s, &ActivitySegmentsModel::segmentsChanged);
    s.renameSegment(s.segments()[2].id, QStringLiteral("Le plat"));
    // An id that is not in the list changes nothing and emits nothing, which is why a single
    // signal is expected for two calls.
    s.renameSegment(Uuid::random(), QStringLiteral("personne"));
    EXPECT_EQ(renamed.count(), 1);
    // The signal's first argument is the row to redraw, the position in the list and not the id.
    EXPECT_EQ(renamed.at(0).at(0).toInt(), 2);
    EXPECT_EQ(replaced.count(), 0) << "a rename redraws its row only";
    EXPECT_EQ(stored(id)[2].name, "Km 2 – 3");
    EXPECT_EQ(screenFor(id)->segments().segments()[2].name, "Km 2 – 3") << "not committed: reopening shows the old name";

    s.renameSegment(s.segments()[2].id, QStringLiteral("Le plat"));
    // Deleting an unknown id removes nothing but still writes the whole list, and that write takes
    // the pending rename with it.
    test::run(s.deleteSegment(Uuid::random()));
    EXPECT_EQ(stored(id)[2].name, "Le plat") << "the next write carries the rename";
    s.renameSegment(s.segments()[0].id, QString());
    test::run(s.saveSegments());
    EXPECT_EQ(stored(id)[0].name, "") << "stored as typed, even empty";
}

TEST_F(ActivitySegmentsTest, ProfileDragSnapsToTheNearestPointAndAnEmptyRangeMakesNothing)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    const auto& d = s.cumulativeDistances();
    // Just past halfway between points 10 and 11 (the exact tie is the rule's own test).
    const double halfway = d[10] + (d[11] - d[10]) * 0.51;
    EXPECT_EQ(s.nearestPointIndex(halfway), 11u);
    EXPECT_EQ(s.nearestPointIndex(d[10] + (d[11] - d[10]) * 0.49), 10u);
    // Distances before the start or past the end are held to the first and last points, 0 and 199,
    // instead of being refused.
    EXPECT_EQ(s.nearestPointIndex(-50), 0u);
    EXPECT_EQ(s.nearestPointIndex(1e9), 199u);

    test::run(s.createSegmentFromRange(halfway, 1500));
    ASSERT_EQ(s.segments().size(), 1u);
    const TrackSegment made = s.segments()[0];
    EXPECT_EQ(made.startIndex, 11);
    // The bounds snap to points but the name does not: the piece starts at point 11, about 275 m,
    // and is named from the 262.75 m that was dragged.
    EXPECT_EQ(made.name, TrackSegmentBuilder::distanceRangeName(halfway, 1500)) << "named after the distances dragged";
    EXPECT_FALSE(made.phase);
    EXPECT_EQ(s.selectedSegmentId(), made.id) << "the new piece is highlighted";
    EXPECT_EQ(stored(id).size(), 1u);

    // About 501 m and 502 m are both nearest to point 20 at 500 m, so start and end coincide and
    // no piece is made.
    test::run(s.createSegmentFromRange(d[20] + 1, d[20] + 2));
    EXPECT_EQ(s.segments().size(), 1u) << "both ends on one point";
    EXPECT_EQ(s.selectedSegmentId(), std::nullopt) << "a drag that makes nothing clears the selection";
    // A reversed range gives no id back and leaves both the list and the store as they were.
    EXPECT_EQ(test::run(s.addSegment(2000, 1000)), std::nullopt) << "start after end";
    EXPECT_EQ(stored(id).size(), 1u);
}

TEST_F(ActivitySegmentsTest, ATrackOfOnePointLoadsNothingAndWritesNothing)
{
    const Uuid id = addActivity({.points = 1});
    // The list is put in the store directly, so there is something to lose if a change on an
    // unloaded screen were written.
    hub.repository().updateSegmentsData(id, TrackSegment::encodeList({TrackSegment(Uuid::random(), "gardé", 0, 5)}));
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    EXPECT_TRUE(s.segments().empty());
    EXPECT_TRUE(s.cumulativeDistances().empty());
    EXPECT_FALSE(s.isLoaded());
    test::run(s.splitByDistance(1000));
    test::run(s.clearSegments());
    EXPECT_EQ(names(stored(id)), (std::vector<std::string>{"gardé"})) << "a list that was not read is never written";
}

TEST_F(ActivitySegmentsTest, AFailedReadIsReportedAndTheStoredListIsNeverWrittenOver)
{
    const Uuid id = addActivity({});
    hub.repository().updateSegmentsData(id, TrackSegment::encodeList({TrackSegment(Uuid::random(), "précieux", 0, 50)}));
    // The column cannot be read: the read throws.
    sql("ALTER TABLE Activity RENAME COLUMN segmentsData TO segmentsDataHidden");
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    EXPECT_FALSE(s.isLoaded());
    EXPECT_TRUE(s.segments().empty());
    EXPECT_TRUE(s.errorText().startsWith(QStringLiteral("Échec de la lecture des segments : "))) << s.errorText().toStdString();
    EXPECT_EQ(model.error(), s.errorText());
    // The column is given back before the changes are tried. The store would now accept a write,
    // so only the model's unloaded state keeps the list from being replaced.
    sql("ALTER TABLE Activity RENAME COLUMN segmentsDataHidden TO segmentsData");

    test::run(s.splitByDistance(1000));
    test::run(s.createSegmentFromRange(0, 3000));
    test::run(s.clearAll());
    EXPECT_EQ(names(stored(id)), (std::vector<std::string>{"précieux"}));

    // Read again, it loads and the next change writes.
    test::run(s.loadSegments());
    EXPECT_TRUE(s.isLoaded());
    EXPECT_EQ(names(s.segments()), (std::vector<std::string>{"précieux"}));
    // 4,975 m cut every 2,500 m gives two pieces, which replace the single one that was read.
    test::run(s.splitByDistance(2500));
    EXPECT_EQ(stored(id).size(), 2u);
}

TEST_F(ActivitySegmentsTest, AStoredListThatDoesNotDecodeIsKeptAndSaidSo)
{
    // The text is valid JSON with the right keys and only the id cannot be read, so the failure
    // comes from decoding the segment and not from the store or the parser.
    const std::string damaged = R"([{"id":"not an id","name":"précieux","startIndex":0,"endIndex":50}])";
    const std::vector<std::uint8_t> bytes(damaged.begin(), damaged.end());
    const Uuid id = addActivity({});
    hub.repository().updateSegmentsData(id, bytes);
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    EXPECT_FALSE(s.isLoaded());
    EXPECT_TRUE(s.errorText().startsWith(QStringLiteral("Échec de la lecture des segments : "))) << s.errorText().toStdString();
    EXPECT_EQ(model.error(), s.errorText());
    test::run(s.splitByDistance(1000));
    test::run(s.clearAll());
    test::run(s.whenSaved());
    // Compared byte for byte, as this content cannot be decoded into segments.
    EXPECT_EQ(hub.repository().fetchSegmentsData(id), bytes);
}

TEST_F(ActivitySegmentsTest, AFailedWriteIsShownAndTheListInMemoryIsKept)
{
    const Uuid id = addActivity({});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    // Updates are refused only once the screen has loaded, so the read succeeds and the write
    // alone fails.
    refuseActivityUpdates();
    test::run(s.splitByDistance(1000));
    EXPECT_EQ(s.segments().size(), 5u);
    EXPECT_TRUE(s.errorText().startsWith(QStringLiteral("Échec de l'enregistrement des segments : ")))
        << s.errorText().toStdString();
    EXPECT_EQ(model.error(), s.errorText());
    EXPECT_FALSE(hub.repository().fetchSegmentsData(id));

    sql("DROP TRIGGER refuse");
    s.renameSegment(s.segments()[0].id, QStringLiteral("Départ"));
    // The save writes the whole list, so the five pieces whose own write failed reach the store
    // along with the rename.
    test::run(s.saveSegments());
    EXPECT_TRUE(s.errorText().isEmpty()) << "a write that succeeds clears the message";
    EXPECT_EQ(stored(id).size(), 5u);
    EXPECT_EQ(stored(id)[0].name, "Départ");
}

TEST_F(ActivitySegmentsTest, WritesOfOneActivityAreSerialisedSoTheNewestListLandsLast)
{
    const Uuid id = addActivity({.points = 2000});
    auto screen = screenFor(id);
    ActivitySegmentsModel& s = screen->segments();
    // Five changes started at once, none awaited: each is in memory before its write.
    for (double length : {100.0, 200.0, 300.0, 400.0, 500.0})
        s.splitByDistance(length);
    s.renameSegment(s.segments()[0].id, QStringLiteral("dernier"));
    s.saveSegments();
    // Waits for the writes still queued, as none of the tasks started above was kept.
    test::run(s.whenSaved());
    const auto last = s.segments();
    EXPECT_EQ(stored(id), last);
    EXPECT_EQ(stored(id)[0].name, "dernier");

    // A second screen of the same activity shares the writer: its load waits for the writes.
    auto other = screenFor(id);
    EXPECT_EQ(other->segments().segments(), last);
}

TEST_F(ActivitySegmentsTest, AnotherActivityClearsTheSelectionAndIsNeverGivenTheFirstOnesList)
{
    const Uuid a = addActivity({.title = "A"});
    // This activity has no points and no stored segments, so anything found under its id later
    // could only have come from the first one.
    const Uuid b = addActivity({.title = "B", .points = 0});
    auto screen = screenFor(a);
    ActivitySegmentsModel& s = screen->segments();
    test::run(s.splitByDistance(1000));
    s.toggleRow(s.segments()[0].id);
    // The spy has to exist before the activity is changed, or a load that ends inside the call
    // would be missed.
    QSignalSpy loaded(&s, &ActivitySegmentsModel::loadFinished);
    screen->setActivity(summaryOf(b));
    EXPECT_EQ(s.selectedSegmentId(), std::nullopt);
    // The load may end within setActivity (no write waiting, no track to read): count, not a new signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 5000));
    EXPECT_TRUE(s.segments().empty());
    // The same model now stands for the second activity, so clearing must neither store anything
    // for it nor touch the five pieces of the first.
    test::run(s.clearSegments());
    EXPECT_FALSE(hub.repository().fetchSegmentsData(b));
    EXPECT_EQ(stored(a).size(), 5u);
}

} // namespace
} // namespace corvel
