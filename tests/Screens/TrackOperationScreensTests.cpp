// Pictures of the track-operation sheets over real tracks imported into a real
// store, each with its preview map over loopback tiles: split, simplify,
// clean and merge in their ready state, a track too short to cut, and the
// split sheet at device pixel ratio 2.
#include <QApplication>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "Corvel/TrackOperations/CleanTrackModel.h"
#include "Corvel/TrackOperations/MergeTracksModel.h"
#include "Corvel/TrackOperations/TrackOperationSheets.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/App/TrackOperationFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;

// Runs track-operation sheets over stored tracks and saves a picture of each state. The helper
// struct owns the store, the tile server and the tile session; a test imports or stores tracks
// through it, builds a sheet with tileSource(), calls settle() to get past loading, sets the
// sheet's controls and then calls save(). Sheets live in inner blocks, so one is destroyed before
// the next is built and before the helper whose store and session it uses.
struct TrackOperationScreens {
    // The body runs before the members are destroyed, so windows are closed and pending work is
    // drained while the store, the server and the session still exist.
    ~TrackOperationScreens()
    {
        QApplication::closeAllWindows();
        EXPECT_TRUE(quiesce());
        EXPECT_TRUE(drainPostedEvents());
    }
    // Proposes, commits and reads the summary back, so that the sheets get the activity as the
    // library stored it. The result is dereferenced unchecked, relying on the commit having just
    // stored that id.
    ActivitySummary importReal(const std::string& relative, ActivityType type, const std::string& title)
    {
        const ImportProposal p = home.services.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / relative);
        return *home.services.repository().fetchSummary(home.services.importer().commitImport(p, type, title));
    }
    // Holds the address of `session`, so a sheet made with it must not outlive this object.
    TrackMapView::TileSource tileSource() { return {&session, TileServers::allAt(tiles.baseUrl())}; }

    /// Shows the sheet until it has left its loading state and its maps have their tiles.
    void settle(TrackOperationSheet& sheet)
    {
        sheet.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.shownState() != 0; }, 20000));
        EXPECT_TRUE(settleMaps(sheet));
    }
    void save(TrackOperationSheet& sheet, const QString& state, qreal ratio = 1)
    {
        // Drawn at the sheet's current size; the state's name goes into the failure message,
        // because many pictures share this check.
        const QImage picture = saveScreen(sheet, QStringLiteral("activity"), state, sheet.size(), ratio);
        EXPECT_FALSE(isBlank(picture)) << state.toStdString();
    }

    ShellHome home;
    TileServer tiles;
    // Declared after the store and the server, hence destroyed before them.
    TileSession session{TileSessionConfiguration{}};
};

TEST(TrackOperationScreens, EachSheetOverARealTrackWithItsPreviewMap)
{
    TrackOperationScreens s;
    AppServices& hub = s.home.services;
    const ActivitySummary hike = s.importReal("gpxpy/korita-zbevnica.gpx", ActivityType::hiking, "Korita – Zbevnica");
    const ActivitySummary ride = s.importReal("sports-lib/3939576645.gpx", ActivityType::cyclingRoad, "Sortie vélo");

    {
        SplitTrackSheet split(hub, hike, s.tileSource());
        s.settle(split);
        // Four tenths of the range, multiplied before dividing to stay in integers: 1000 steps
        // would give 400. It is set after settle(), once the sheet has left its loading state.
        split.slider()->setValue(SplitTrackSheet::sliderSteps * 4 / 10);
        ASSERT_EQ(split.shownState(), 2);
        // The walk's two stretches apart, as on the activity's map.
        EXPECT_GT(split.map()->lines().front().pieces.size(), 1u);
        s.save(split, QStringLiteral("split-sheet"));
        s.save(split, QStringLiteral("split-sheet@2x"), 2);
    }
    {
        SimplifyTrackSheet simplify(hub, ride, s.tileSource());
        s.settle(simplify);
        simplify.slider()->setValue(250);
        s.save(simplify, QStringLiteral("simplify-sheet"));
    }
    {
        CleanTrackSheet clean(hub, ride, s.tileSource());
        s.settle(clean);
        // Uses the slider's own minimum, so the picture shows the lowest threshold whatever the
        // range is.
        clean.slider()->setValue(clean.slider()->minimum());
        s.save(clean, QStringLiteral("clean-sheet"));
    }
    {
        // A real walk with GPS jumps written into it, so that markers show at the default speed.
        Track jumpy = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(hike.id));
        // Keeps the two altered points well apart from each other and from the ends: 301 points
        // give the indices 100 and 200.
        ASSERT_GT(jumpy.size(), 300u);
        for (std::size_t i : {jumpy.size() / 3, jumpy.size() * 2 / 3}) {
            // A single point is moved, by about 670 metres northwards, and its neighbours stay, so
            // the track leaps out and straight back.
            jumpy[i].latitude += 0.006;
            jumpy[i].longitude -= 0.004;
        }
        const Uuid id = addStoredTrack(hub.repository(), "Korita avec sauts", 1.7e9, jumpy);
        CleanTrackSheet clean(hub, *hub.repository().fetchSummary(id), s.tileSource());
        s.settle(clean);
        // The slider has not been touched here, so the jumps must be found at the speed the sheet
        // starts with.
        EXPECT_GT(clean.model().removalCount(), 0u);
        s.save(clean, QStringLiteral("clean-sheet-jumps"));
    }
    {
        const ActivitySummary a =
            s.importReal("strava-export-2018/activities/1636510221.gpx", ActivityType::running, "Course du soir");
        const ActivitySummary b =
            s.importReal("strava-export-2018/activities/1472847905.gpx", ActivityType::running, "Footing court");
        const ActivitySummary c =
            s.importReal("strava-export-2018/activities/1602254801.gpx", ActivityType::running, "Sortie longue");
        MergeTracksSheet merge(hub, {a, b, c}, s.tileSource());
        s.settle(merge);
        ASSERT_EQ(merge.model().items().size(), 3u);
        // Reverses the second of the three tracks, so the picture shows a reversed entry between
        // two plain ones.
        merge.model().toggleReversed(1);
        s.save(merge, QStringLiteral("merge-sheet"));
    }
    {
        const Uuid id = addStoredTrack(hub.repository(), "Trois points", 1.7e9,
                                       Track{northOf(0, 0), northOf(10, 10), northOf(20, 20)});
        SplitTrackSheet tiny(hub, *hub.repository().fetchSummary(id), s.tileSource());
        s.settle(tiny);
        // State 1 is the refusal of a track too short to cut, where the ready sheet above was in
        // state 2.
        ASSERT_EQ(tiny.shownState(), 1);
        s.save(tiny, QStringLiteral("split-sheet-too-short"));
    }
}

} // namespace
} // namespace corvel::test
