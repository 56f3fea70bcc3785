// A real route that runs the same 1.8 km loop five times, its points on each
// lap at the very same coordinates: stage cuts saved through the store come
// back on the lap they were made on.

#include <gtest/gtest.h>

#include <filesystem>

#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/Stage.h"
#include "tests/Store/StoreTestSupport.h"

using namespace corvel;

namespace {

class StagedLoopRouteTest : public ::testing::Test, public test::StoreFixture {
protected:
    void SetUp() override
    {
        const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "strava-export-2024" / "routes" / "1.gpx";
        track = GPXParser::parseFile(file).points;
        ASSERT_GT(track.size(), 300u);
        route = test::makePayload();
        route.isCourse = true;
        repository.createActivity(route);
    }

    // The first point at least `metres` along the track.
    std::int64_t indexAt(double metres) const
    {
        double along = 0;
        for (std::size_t i = 1; i < track.size(); ++i) {
            along += GeoMath::haversineDistance(track[i - 1], track[i]);
            if (along >= metres)
                return static_cast<std::int64_t>(i);
        }
        return static_cast<std::int64_t>(track.size()) - 1;
    }

    std::vector<Stage> stagesEndingAt(const std::vector<std::int64_t>& ends) const
    {
        std::vector<Stage> stages;
        std::int64_t start = 0;
        for (std::size_t k = 0; k <= ends.size(); ++k) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = route.id;
            s.order = static_cast<std::int64_t>(k);
            s.name = "Étape " + std::to_string(k + 1);
            s.startIndex = start;
            s.endIndex = k < ends.size() ? ends[k] : static_cast<std::int64_t>(track.size()) - 1;
            start = s.endIndex;
            stages.push_back(std::move(s));
        }
        return stages;
    }

    static std::vector<std::pair<std::int64_t, std::int64_t>> ranges(const std::vector<Stage>& stages)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> result;
        for (const auto& s : stages)
            result.emplace_back(s.startIndex, s.endIndex);
        return result;
    }

    Track track;
    ActivityCreationPayload route;
};

} // namespace

TEST_F(StagedLoopRouteTest, CutsOnLaterLapsSurviveSavingAndLoading)
{
    const std::vector<std::vector<double>> cutsInMetres{{3000}, {1200, 3000}, {2500, 4400, 6100, 7900}, {5000}};
    for (const auto& metres : cutsInMetres) {
        std::vector<std::int64_t> ends;
        for (double m : metres)
            ends.push_back(indexAt(m));
        SCOPED_TRACE(testing::PrintToString(ends));
        const auto stages = stagesEndingAt(ends);

        // The cut's place is passed on an earlier lap too: a stop matched to
        // its nearest point alone would come back there.
        const TrackPoint& lastCut = track[static_cast<std::size_t>(ends.back())];
        EXPECT_LT(RouteWaypoint::nearestTrackIndex(track, lastCut.latitude, lastCut.longitude), ends.back());

        repository.saveStages(route.id, stages, track, std::nullopt);
        const auto loaded = repository.loadStages(route.id, track);
        EXPECT_EQ(ranges(loaded), ranges(stages));

        // Saving what was loaded and loading again changes nothing.
        repository.saveStages(route.id, loaded, track, std::nullopt);
        EXPECT_EQ(ranges(repository.loadStages(route.id, track)), ranges(stages));
    }
}

TEST_F(StagedLoopRouteTest, RowsWithoutEndsAreMatchedInOrderAlongTheLoop)
{
    // Stops written before the stages kept their ends: each is looked for
    // after the previous one, so the boundaries still follow one another.
    const auto stages = stagesEndingAt({indexAt(1000), indexAt(2000), indexAt(3500)});
    repository.saveStages(route.id, stages, track, std::nullopt);
    exec("UPDATE Stage SET endIndex = NULL");
    const auto loaded = repository.loadStages(route.id, track);
    ASSERT_EQ(loaded.size(), stages.size());
    for (std::size_t i = 1; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].startIndex, loaded[i - 1].endIndex);
        EXPECT_LT(loaded[i].startIndex, loaded[i].endIndex);
    }
    // The first two cuts are on the first lap, which each stop is matched on.
    EXPECT_EQ(loaded[0].endIndex, stages[0].endIndex);
    EXPECT_EQ(loaded[1].endIndex, stages[1].endIndex);
}
