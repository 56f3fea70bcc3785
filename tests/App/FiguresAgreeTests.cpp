// One figure per name on every screen: real tracks imported into a real
// library, then what the activity screen shows beside what the statistics
// add up for the same activities. The stored moving time and average (steps
// faster than 0.5 m/s) and those of the pause setting are two rules: a value
// that is not the stored one never carries the stored one's label.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "CorvelCore/Store/StatisticsFigures.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/HubFixtures.h"

namespace corvel {
namespace {


class FiguresAgreeTest : public test::ActivityTest {
protected:
    ActivitySummary importReal(const char* relative, ActivityType type)
    {
        const std::filesystem::path file = std::filesystem::path(CORVEL_REALDATA_DIR) / relative;
        test::await(hub.imports().prepareImport({file}));
        EXPECT_EQ(hub.pendingImports().size(), 1u) << relative;
        const std::string title = std::filesystem::path(relative).stem().string();
        test::await(hub.imports().confirmImport(hub.pendingImports()[0], type, QString::fromStdString(title), false));
        for (const ActivitySummary& s : hub.repository().fetchSummaries())
            if (s.title == title)
                return s;
        ADD_FAILURE() << relative << " was not imported";
        return {};
    }

    /// The activity screen's tiles as it shows them, once its track is read.
    std::map<QString, QString> screenTiles(const ActivitySummary& activity)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        ActivityDetailModel screen(env, activity);
        screen.appear();
        EXPECT_TRUE(settle(screen)) << activity.title;
        std::map<QString, QString> tiles;
        for (const ActivityDetailRules::InfoTile& tile : ActivityDetailRules::statsTiles(screen.activity(), screen.derived()))
            tiles[tile.label] = tile.value;
        return tiles;
    }
};

TEST_F(FiguresAgreeTest, EachNameShowsOneRuleOnTheActivityScreenAndInTheStatistics)
{
    const std::vector<ActivitySummary> activities{
        importReal("gpxpy/korita-zbevnica.gpx", ActivityType::hiking),
        importReal("gpxpy/Mojstrovka.gpx", ActivityType::hiking),
        importReal("gpxpy/cerknicko-jezero.gpx", ActivityType::cyclingRoad),
    };
    const QString movingStored = QStringLiteral("En mouvement");
    const QString movingPaused = QStringLiteral("En mouvement (pauses réglées)");
    const QString speedStored = QStringLiteral("Vitesse moy.");
    const QString speedPaused = QStringLiteral("Vitesse moy. (pauses réglées)");
    std::set<QString> rulesSeen;
    double storedMoving = 0;
    for (const ActivitySummary& a : activities) {
        storedMoving += a.movingDuration;
        const std::map<QString, QString> tiles = screenTiles(a);
        EXPECT_FALSE(tiles.contains(movingStored) && tiles.contains(movingPaused)) << a.title;
        // Under the stored labels, the stored figures: those the statistics add up and rank.
        if (tiles.contains(movingStored))
            EXPECT_EQ(tiles.at(movingStored), ActivityFormatters::formatDuration(a.movingDuration)) << a.title;
        if (tiles.contains(speedStored))
            EXPECT_EQ(tiles.at(speedStored), ActivityFormatters::formattedSpeed(a, a.avgSpeed)) << a.title;
        // Under the pause setting's labels, figures that are not the stored ones.
        if (tiles.contains(speedPaused))
            EXPECT_NE(tiles.at(speedPaused), ActivityFormatters::formattedSpeed(a, a.avgSpeed)) << a.title;
        for (const QString& label : {movingStored, movingPaused, speedStored, speedPaused})
            if (tiles.contains(label))
                rulesSeen.insert(label);
    }
    // These tracks show both rules, so that the labels above were put to the test.
    EXPECT_TRUE(rulesSeen.contains(movingPaused));
    EXPECT_TRUE(rulesSeen.contains(speedStored) || rulesSeen.contains(speedPaused));

    // The statistics' moving time of the three is the stored one added up.
    const StatisticsFigures::SelectionFigures figures = StatisticsFigures::SelectionFigures::compute(activities, false, StatsMetric::distance);
    const auto tile = std::find_if(figures.tiles.begin(), figures.tiles.end(),
                                   [](const StatisticsFigures::LabelledValue& v) { return v.label == "Temps mvt"; });
    ASSERT_NE(tile, figures.tiles.end());
    EXPECT_EQ(tile->value, StatisticsFigures::formatDuration(storedMoving));
    // Its fastest outing's average is the one the activity screen shows under the stored label.
    const auto fastest = std::find_if(figures.records.begin(), figures.records.end(),
                                      [](const StatisticsFigures::Record& r) { return r.kind == StatisticsFigures::RecordKind::fastest; });
    ASSERT_NE(fastest, figures.records.end());
    for (const ActivitySummary& a : activities)
        if (a.id == fastest->activityId)
            EXPECT_EQ(fastest->value, StatisticsFigures::formatSpeed(a.avgSpeed));
}

} // namespace
} // namespace corvel
