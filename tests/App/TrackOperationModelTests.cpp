// The models of the split, simplify, clean and merge sheets over a real hub
// and store: loading (a missing track is too short, an unreadable one left
// out), the previews, and the apply sequence read back from the store: a
// success asks the sheet to close, a failure leaves it open as it was.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvel/TrackOperations/CleanTrackModel.h"
#include "Corvel/TrackOperations/MergeTracksModel.h"
#include "Corvel/TrackOperations/SimplifyTrackModel.h"
#include "Corvel/TrackOperations/SplitTrackModel.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackOperationPreview.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/TrackOperationFixtures.h"
#include "tests/support/RollingRide.h"

namespace corvel {
namespace {

using test::northOf;

// Test bodies write activities straight into the store, build a sheet model on the inherited
// `hub`, run its coroutines to the end and read the result back. Going through the repository
// rather than the model's own state is what shows that a preview and the stored track agree.
class TrackOperationModelTest : public test::ActivityTest {
protected:
    Uuid addTrack(const std::string& title, double start, std::optional<Track> points)
    {
        // `start` sets the activity's own dates alone. The points' times come from `northOf()` and
        // count from 1.7e9 whatever `start` is, so the two can be chosen independently.
        return test::addStoredTrack(hub.repository(), title, start, std::move(points));
    }

    // The activity must have a stored track, since the fetched optional is dereferenced unchecked.
    // Part starts are dropped here; a test that cares about them calls `decodeParted()` itself.
    Track storedTrack(const Uuid& id) { return TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id)); }

    // `apply()` yields just a bool, so a new activity is found by the title the operation gives
    // it. The match is exact: "Traversée" does not find "Traversée (1/2)".
    std::vector<ActivitySummary> titled(const std::string& title)
    {
        return test::activitiesTitled(hub.repository(), title);
    }

    // Returns void because a fatal gtest assertion needs it. A failure here leaves this helper,
    // not the calling test, which then goes on with a model still loading.
    template <typename Model>
    void load(Model& sheet)
    {
        test::run(sheet.load());
        ASSERT_FALSE(sheet.isLoading());
    }
};

// The table puts each limit between two neighbouring rows: split and simplify refuse 3 points and
// accept 4, clean refuses 2 and accepts 3. The activity stored without a track takes the same path
// as one with too few points.
TEST_F(TrackOperationModelTest, EachSheetNeedsItsPointsAndAMissingTrackIsTooShort)
{
    const Uuid none = addTrack("Sans trace", 1.7e9, std::nullopt);
    const Uuid two = addActivity({.points = 2});
    const Uuid three = addActivity({.points = 3});
    const Uuid four = addActivity({.points = 4});
    struct Case {
        Uuid id;
        bool splitShort, simplifyShort, cleanShort;
    };
    for (const Case& c : {Case{none, true, true, true}, Case{two, true, true, true}, Case{three, true, true, false},
                          Case{four, false, false, false}}) {
        SplitTrackModel split(hub, summaryOf(c.id));
        SimplifyTrackModel simplify(hub, summaryOf(c.id));
        CleanTrackModel clean(hub, summaryOf(c.id));
        // Read before `load()`, because a model that started out idle would show "too short" for a
        // track it has not read yet.
        EXPECT_TRUE(split.isLoading()) << "loading until read";
        load(split);
        load(simplify);
        load(clean);
        EXPECT_EQ(split.isTooShort(), c.splitShort) << summaryOf(c.id).title;
        EXPECT_EQ(simplify.isTooShort(), c.simplifyShort);
        EXPECT_EQ(clean.isTooShort(), c.cleanShort);
        EXPECT_TRUE(split.errorText().isNull()) << "a failed load says nothing";
    }
}

TEST_F(TrackOperationModelTest, SplitCutsWhereTheSliderPointsAndTheHubStoresBothHalves)
{
    // 200 points 25 m apart: 4,975 m.
    const Uuid id = addActivity({.title = "Traversée", .points = 200});
    // With equal steps the distance along the track and the index agree: 0.5 × 199 = 99.5 gives
    // 100, and 0.25 × 199 = 49.75 gives 50. The ends are held at 1 and 198, so that each half has
    // at least two points.
    SplitTrackModel sheet(hub, summaryOf(id));
    load(sheet);
    ASSERT_EQ(sheet.cumulative().size(), 200u);
    EXPECT_EQ(sheet.splitIndex(), 100u) << "0.5 of 199 steps: the first point at or beyond it";
    sheet.setFraction(0);
    EXPECT_EQ(sheet.splitIndex(), 1u);
    sheet.setFraction(1);
    EXPECT_EQ(sheet.splitIndex(), 198u);
    sheet.setFraction(0.25);
    const std::size_t index = sheet.splitIndex();
    // The text counts points from one while `splitIndex()` counts from zero: index 50, about 1250
    // m along, reads as point 51.
    EXPECT_EQ(sheet.positionText(),
              QStringLiteral("À %1 km — point %2 sur 200").arg(sheet.cumulative()[index] / 1000, 0, 'f', 2).arg(index + 1));
    ASSERT_TRUE(sheet.markerCoordinate());
    EXPECT_EQ(*sheet.markerCoordinate(), (*sheet.coordinates())[index]);

    QSignalSpy dismissed(&sheet, &TrackOperationModel::dismissRequested);
    EXPECT_TRUE(test::run(sheet.apply()));
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(sheet.isWorking());
    const auto first = titled("Traversée (1/2)");
    const auto second = titled("Traversée (2/2)");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // The cut point belongs to both halves, so no gap opens between them. At index 50 the first
    // half has points 0 to 50, which is 51, and the second has 50 to 199, which is 150: together
    // one more than the source.
    EXPECT_EQ(storedTrack(first[0].id).size(), index + 1);
    EXPECT_EQ(storedTrack(second[0].id).size(), 200 - index);
    EXPECT_EQ(storedTrack(id).size(), 200u) << "the edited activity is left as it was";
}

TEST_F(TrackOperationModelTest, AFailedOperationLeavesTheSheetOpenWithItsParameters)
{
    // The slider at 0.9 of 49 steps gives 44.1, hence index 45. That is valid for the 50 points
    // the model holds but not for the two points that replace them in the store, so the refusal
    // has to come from the hub's own reading of the track.
    const Uuid id = addActivity({.title = "Changée", .points = 50});
    SplitTrackModel sheet(hub, summaryOf(id));
    load(sheet);
    sheet.setFraction(0.9);
    const std::size_t index = sheet.splitIndex();
    // The stored track changed since the sheet read it: the hub refuses the cut.
    hub.repository().updateTrack(id, TrackPointCodec::encode(Track{northOf(0, 0), northOf(10, 10)}), ActivityStats{});
    QSignalSpy dismissed(&sheet, &TrackOperationModel::dismissRequested);
    // Both spies are made before `apply()`, since a spy records just what is emitted after it is
    // connected. A count of two also proves that the busy state is left on the failure path.
    QSignalSpy working(&sheet, &TrackOperationModel::isWorkingChanged);
    EXPECT_FALSE(test::run(sheet.apply()));
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_EQ(working.count(), 2) << "working, then idle again";
    EXPECT_FALSE(sheet.isWorking());
    EXPECT_TRUE(sheet.canApply());
    EXPECT_EQ(sheet.fraction(), 0.9);
    EXPECT_EQ(sheet.splitIndex(), index);
    EXPECT_EQ(hub.importError(), QStringLiteral("Point de découpe trop proche d'une extrémité."));
    EXPECT_TRUE(titled("Changée (1/2)").empty());
}

TEST_F(TrackOperationModelTest, SimplifyShowsWhatTheHubStores)
{
    Track zigzag;
    for (int i = 0; i < 1200; ++i) {
        TrackPoint p = northOf(8.0 * i, i);
        // A sawtooth in longitude: the offset grows to 6 × 0.00003°, about 14 m at this latitude,
        // drops back to zero and changes side every seven points. Small tolerances thus have real
        // corners to keep, and points between them to drop.
        p.longitude += (i % 7) * 0.00003 * ((i / 7) % 2 ? 1 : -1);
        zigzag.push_back(p);
    }
    const Uuid id = addTrack("Zigzag", 1.7e9, zigzag);
    SimplifyTrackModel sheet(hub, summaryOf(id));
    load(sheet);
    EXPECT_EQ(sheet.tolerance(), 10);
    // The expected count comes from running the core algorithm on the source points, so the
    // preview is held to the same result and not to a number written down here.
    EXPECT_EQ(sheet.simplifiedCount(), TrackOperations::simplify(zigzag, 10).size());
    EXPECT_EQ(sheet.toleranceText(), QStringLiteral("10 m"));

    sheet.setTolerance(0);
    EXPECT_EQ(sheet.simplifiedCount(), 1200u);
    EXPECT_EQ(sheet.reductionPercent(), 0);
    EXPECT_EQ(sheet.countsText(), QStringLiteral("Points : 1200 → 1200 (réduction 0 %)"));
    sheet.setTolerance(80);
    EXPECT_EQ(sheet.tolerance(), 50) << "the slider's range";

    sheet.setTolerance(3.4);
    // Taken before applying, as the figure the user saw; the stored copy must have exactly this
    // many points.
    const std::size_t shown = sheet.simplifiedCount();
    EXPECT_LT(shown, 1200u);
    EXPECT_TRUE(test::run(sheet.apply()));
    const auto made = titled("Zigzag (simplifié)");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(storedTrack(made[0].id).size(), shown);
}

// A dense ride in two parts whose climb the shape alone would move by half:
// the sheet shows what the hub stores, parts included, and the copy's figures
// keep the climb.
TEST_F(TrackOperationModelTest, SimplifyKeepsThePartsAndTheClimbItShows)
{
    // `partStarts` names the points that open a further part, and the first part is implied: two
    // parts make one entry, here 2000.
    const TrackPointCodec::PartedTrack ride = test::rollingRide();
    const Uuid id = test::addStoredTrack(hub.repository(), "Vallons", 1.7e9, ride.points, ride.partStarts);
    SimplifyTrackModel sheet(hub, summaryOf(id));
    load(sheet);
    sheet.setTolerance(2);
    const std::size_t shown = sheet.simplifiedCount();
    EXPECT_EQ(shown, TrackOperations::simplifyParts(ride.points, 2, ride.partStarts).points.size());
    EXPECT_LT(shown, ride.points.size());
    const QString counts = sheet.countsText();
    EXPECT_TRUE(test::run(sheet.apply()));
    const auto made = titled("Vallons (simplifié)");
    ASSERT_EQ(made.size(), 1u);
    const TrackPointCodec::PartedTrack stored = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(made[0].id));
    EXPECT_EQ(stored.points.size(), shown);
    EXPECT_EQ(QString::fromStdString(TrackOperationPreview::simplifyCountsText(ride.points.size(), stored.points.size())),
              counts);
    ASSERT_EQ(stored.partStarts.size(), 1u);
    // Part starts are indices, so they must be renumbered when points before them are dropped. The
    // check follows the index into the shorter track and expects the very point that opened the
    // second part of the ride.
    EXPECT_EQ(stored.points[stored.partStarts[0]], ride.points[2000]);
    const double gain = ActivityStatsCalculator::elevationGainLoss(ride.points, ride.partStarts).first;
    EXPECT_NEAR(made[0].elevationGain, gain, 0.05 * gain);
}

// The preview draws the track's own lines apart, as the activity's map does:
// no straight line across the pause between its two parts, before or after
// the simplification, and each simplified line from the first point of its
// part to the last.
TEST_F(TrackOperationModelTest, SimplifyDrawsEachLineOfTheTrackOnItsOwn)
{
    const TrackPointCodec::PartedTrack ride = test::rollingRide();
    const Uuid id = test::addStoredTrack(hub.repository(), "Vallons", 1.7e9, ride.points, ride.partStarts);
    SimplifyTrackModel sheet(hub, summaryOf(id));
    load(sheet);
    sheet.setTolerance(2);
    // Both lists hold index pairs with the last point included, but into different arrays: `lines`
    // into the full coordinates, `pieces` into the simplified ones. Comparing the coordinates they
    // lead to is therefore the meaningful check, not the indices.
    const auto& lines = sheet.geometry().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, 2000u);
    const auto& pieces = sheet.simplifiedPieces();
    const auto& shown = *sheet.simplifiedCoordinates();
    const auto& all = *sheet.coordinates();
    ASSERT_EQ(pieces.size(), lines.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        EXPECT_EQ(shown[pieces[k].first], all[lines[k].first]) << k;
        EXPECT_EQ(shown[pieces[k].second], all[lines[k].second]) << k;
    }
    // The second piece starts right after the first ends and runs to the last point, so the pieces
    // cover the simplified track with no point shared or left over.
    EXPECT_EQ(pieces[1].first, pieces[0].second + 1);
    EXPECT_EQ(pieces[1].second, shown.size() - 1);
}

TEST_F(TrackOperationModelTest, CleanCountsTheJumpsAtTheSpeedInMetresPerSecond)
{
    // 10 m every 10 s, a point 600 m off one second after its neighbour, and a
    // 100 m step in 2 s (180 km/h).
    Track track;
    for (int i = 0; i < 20; ++i)
        track.push_back(northOf(10.0 * i, 10.0 * i));
    track[5] = northOf(650, 41);
    // Point 11 is at 110 m and 110 s, so this step is 100 m in 2 s: 50 m/s, under the default 55.6
    // m/s but over the 13.9 m/s of a 50 km/h limit.
    track[12] = northOf(210, 112);
    const Uuid id = addTrack("Sautillante", 1.7e9, track);
    CleanTrackModel sheet(hub, summaryOf(id));
    load(sheet);
    EXPECT_EQ(sheet.maxSpeedKmh(), 200);
    EXPECT_NEAR(sheet.maxSpeedMetresPerSecond(), 55.5556, 1e-4);
    EXPECT_EQ(sheet.removedIndices(), (std::vector<std::size_t>{5})) << "only the 600 m jump in a second at 200 km/h";
    EXPECT_EQ(sheet.countText(), QStringLiteral("1 point(s) seront retirés"));
    sheet.setMaxSpeedKmh(50);
    // Speeds have to be measured from the last point kept. From the outlier 5 to point 6 is 590 m
    // in 19 s, about 112 km/h, which would take out 6 as well; from point 4 it is 20 m in 20 s.
    EXPECT_EQ(sheet.removedIndices(), (std::vector<std::size_t>{5, 12}));
    EXPECT_EQ(sheet.speedText(), QStringLiteral("50 km/h"));
    EXPECT_TRUE(sheet.canApply());
    EXPECT_TRUE(test::run(sheet.apply()));
    const auto made = titled("Sautillante (nettoyé)");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(storedTrack(made[0].id).size(), 18u);

    // Without times nothing is removed, whatever the limit, and applying is off.
    Track untimed = track;
    for (auto& p : untimed)
        p.timestamp.reset();
    CleanTrackModel still(hub, summaryOf(addTrack("Sans heures", 1.7e9, untimed)));
    load(still);
    for (double kmh : {50.0, 200.0, 400.0}) {
        still.setMaxSpeedKmh(kmh);
        EXPECT_EQ(still.removalCount(), 0u);
        EXPECT_FALSE(still.canApply());
    }
    EXPECT_EQ(still.countText(), QStringLiteral("0 point(s) seront retirés"));
    // `apply()` refuses by itself, so a caller that ignores `canApply()` still stores nothing.
    EXPECT_FALSE(test::run(still.apply()));
}

TEST_F(TrackOperationModelTest, MergeJoinsInChronologicalOrderWithTheChosenDirections)
{
    const Track a{northOf(0, 0), northOf(10, 10), northOf(20, 30)};
    const Track b{northOf(100, 100), northOf(110, 110)};
    const Track c{northOf(200, 200), northOf(210, 210)};
    const Uuid idC = addTrack("C", 3000, c);
    const Uuid idA = addTrack("A", 1000, a);
    const Uuid idB = addTrack("B", 2000, b);
    const Uuid missing = addTrack("Sans trace", 1500, std::nullopt);
    // Given out of order on purpose: start dates and point times both rank A, B, C, while the list
    // begins with C.
    MergeTracksModel sheet(hub, {summaryOf(idC), summaryOf(missing), summaryOf(idA), summaryOf(idB)});
    EXPECT_EQ(sheet.title(), QStringLiteral("Fusionner 4 traces"));
    EXPECT_FALSE(sheet.canApply()) << "not before loading";
    load(sheet);
    ASSERT_EQ(sheet.items().size(), 3u) << "the activity without a track is left out";
    EXPECT_EQ(sheet.items()[0].summary.title, "A");
    EXPECT_EQ(sheet.items()[1].summary.title, "B");
    EXPECT_EQ(sheet.items()[2].summary.title, "C");
    EXPECT_EQ(sheet.title(), QStringLiteral("Fusionner 4 traces")) << "the title counts what was given";

    // The first reversed and moved to the end: B, C, then A from its end.
    sheet.toggleReversed(0);
    EXPECT_EQ(sheet.items()[0].coordinates().front(), (Coordinate{a[2].latitude, a[2].longitude}));
    // From A, B, C the first two moves give B, A, C and then B, C, A. The last two push the end
    // row down and the first row up, which must change nothing.
    sheet.move(0, +1);
    sheet.move(1, +1);
    sheet.move(2, +1);
    sheet.move(0, -1);
    ASSERT_EQ(sheet.items()[2].summary.title, "A");
    EXPECT_TRUE(sheet.items()[2].reversed);
    const Track joined = sheet.joinedPoints();
    ASSERT_EQ(joined.size(), 7u);
    EXPECT_EQ(joined[0].latitude, b[0].latitude);
    EXPECT_EQ(joined[4].latitude, a[2].latitude);
    // Reversing mirrors the times within the track's own span: 0, 10, 30 read backwards become 0,
    // 20, 30. The uneven gaps matter, as equal ones would give the middle point the same time
    // either way.
    EXPECT_DOUBLE_EQ(secondsSince1970(*joined[5].timestamp), 1.7e9 + 20) << "the reversed times run forward";

    EXPECT_TRUE(test::run(sheet.apply()));
    const auto made = titled("A (fusion)");
    ASSERT_EQ(made.size(), 1u) << "named after the earliest source";
    EXPECT_EQ(storedTrack(made[0].id).size(), 7u);
}

TEST_F(TrackOperationModelTest, AMergeRefusedWithoutATextSaysWhyAndStaysOpen)
{
    // One point and an empty track are both stored tracks, so both are listed, unlike an activity
    // with none. Two items are enough for `canApply()`; that they hold a single point between them
    // comes out when applying.
    const Uuid one = addTrack("Un point", 1000, Track{northOf(0, 0)});
    const Uuid empty = addTrack("Vide", 2000, Track{});
    MergeTracksModel sheet(hub, {summaryOf(one), summaryOf(empty)});
    load(sheet);
    ASSERT_EQ(sheet.items().size(), 2u);
    EXPECT_TRUE(sheet.canApply());
    QSignalSpy dismissed(&sheet, &TrackOperationModel::dismissRequested);
    EXPECT_FALSE(test::run(sheet.apply()));
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_EQ(sheet.errorText(), MergeTracksModel::refusedText());
    EXPECT_EQ(sheet.items().size(), 2u);
    EXPECT_TRUE(sheet.canApply());

    // A single loaded track cannot be merged.
    MergeTracksModel alone(hub, {summaryOf(one), summaryOf(addTrack("Sans trace", 3000, std::nullopt))});
    load(alone);
    EXPECT_EQ(alone.items().size(), 1u);
    EXPECT_FALSE(alone.canApply());
}

TEST_F(TrackOperationModelTest, TheHubFinishesAnOperationWhoseSheetWentAway)
{
    const Uuid id = addActivity({.title = "Fermée", .points = 40});
    // On the heap, so that it can be destroyed between starting the operation and awaiting it. The
    // pending task must then finish without touching the model.
    auto* sheet = new SimplifyTrackModel(hub, summaryOf(id));
    test::run(sheet->load());
    auto applying = sheet->apply();
    delete sheet; // "Annuler" while the hub works
    EXPECT_TRUE(test::run(std::move(applying)));
    EXPECT_EQ(titled("Fermée (simplifié)").size(), 1u);
}

} // namespace
} // namespace corvel
