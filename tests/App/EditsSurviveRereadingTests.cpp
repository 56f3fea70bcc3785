// The library-wide jobs re-read every stored file. After an in-place edit of a
// route (reversed, rerouted) they must find the edited track there, and the
// recording application of the original file.
#include <gtest/gtest.h>

#include "Corvel/Services/AppServices.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

// Keeps the order and the number of points, so comparing two results tells a reversed line from
// the original and notices a lost point.
std::vector<double> latitudes(const Track& track)
{
    std::vector<double> out;
    for (const TrackPoint& p : track)
        out.push_back(p.latitude);
    return out;
}

class EditsSurviveRereadingTest : public ::testing::Test {
protected:
    test::TempDir home;
    // Separate from `home`, so the file the user imports lies outside the library's own folders.
    test::TempDir files;
    // The refresh that follows a rerouting asks no one: nothing listens there.
    ElevationEnricher offline{ElevationEnricher::Configuration{"http://127.0.0.1:9", "http://127.0.0.1:9",
                                                               std::chrono::nanoseconds(0),
                                                               std::chrono::milliseconds(2000)}};
    // Declared after the enricher and the home folder, so it is destroyed before them.
    AppServices hub{AppServices::Folders::under(home.path())};

    void SetUp() override { hub.setElevationEnricher(offline); }

    Uuid importRoute()
    {
        // The creator given here is the `sourceApp` both tests look for once the file has been
        // rewritten and re-read.
        test::GpxContent content;
        content.creator = "Komoot";
        content.head = "<wpt lat=\"45.004\" lon=\"6.0\"><name>Refuge</name></wpt>";
        content.name = "Tour du lac";
        const auto file = test::writeTrack(files / "tour.gpx", test::northward(6, false), content);
        return test::importFile(hub, file, ActivityType::hiking, "Tour du lac", true);
    }

    /// Both jobs over the whole library; neither may bring the old track back.
    void rereadEverything()
    {
        // Each test imports a single route into a fresh home, so both summaries must count exactly
        // one.
        test::run(hub.libraryJobs().reprocessAll());
        EXPECT_EQ(hub.lastMaintenanceSummary(), "1 re-traitée(s)");
        test::run(hub.libraryJobs().recalculateSources());
        EXPECT_EQ(hub.lastMaintenanceSummary(), "1 mise(s) à jour");
    }
};

TEST_F(EditsSurviveRereadingTest, AReversedRouteStaysReversed)
{
    const Uuid id = importRoute();
    // Read before the edit, because `reverseRoute` replaces the stored track.
    Track reversed = test::pointsOf(hub, id);
    std::reverse(reversed.begin(), reversed.end());
    ASSERT_TRUE(test::run(hub.trackEdits().reverseRoute(id)));

    rereadEverything();

    EXPECT_EQ(latitudes(test::pointsOf(hub, id)), latitudes(reversed));
    const auto summary = test::summaryOf(hub, id);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->sourceApp, "Komoot");
}

TEST_F(EditsSurviveRereadingTest, AReroutedRouteKeepsItsNewLine)
{
    const Uuid id = importRoute();
    hub.defaults().set("routingProvider", std::string("line"));
    // These points lie about a degree north of the imported waypoint at 45.004, so the old track
    // coming back could not pass for the new line.
    const std::vector<RouteWaypoint> waypoints = {
        {Uuid::random(), 46.0, 7.0, std::string("A"), RouteWaypoint::Role::shaping},
        {Uuid::random(), 46.01, 7.0, std::nullopt, RouteWaypoint::Role::shaping},
        {Uuid::random(), 46.02, 7.01, std::string("B"), RouteWaypoint::Role::stageStop},
    };
    ASSERT_TRUE(test::run(hub.trackEdits().rerouteRoute(id, waypoints, {})));
    ASSERT_TRUE(hub.trackEdits().elevationTask());
    // The rerouting leaves an altitude refresh behind as a task. It is run to its end here, so
    // that it cannot write while the jobs re-read the library.
    test::run(std::move(*hub.trackEdits().elevationTask()));

    rereadEverything();

    // With the "line" provider the track has just the waypoints' latitudes, so they can be
    // compared exactly.
    EXPECT_EQ(latitudes(test::pointsOf(hub, id)), (std::vector<double>{46.0, 46.01, 46.02}));
    const auto summary = test::summaryOf(hub, id);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->sourceApp, "Komoot");
}

} // namespace
} // namespace corvel
