// One figure per name on every screen: real tracks imported into a real
// library, then what the activity screen shows beside what the statistics
// add up for the same activities. Each label once, under it the stored
// figure, and an average that agrees with the distance and moving time beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Store/StatisticsFigures.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pdf/PdfReport.h"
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
    std::vector<std::pair<QString, QString>> screenTiles(const ActivitySummary& activity)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        ActivityDetailModel screen(env, activity);
        screen.appear();
        EXPECT_TRUE(settle(screen)) << activity.title;
        std::vector<std::pair<QString, QString>> tiles;
        for (const ActivityDetailRules::InfoTile& tile : ActivityDetailRules::statsTiles(screen.activity(), screen.derived()))
            tiles.emplace_back(tile.label, tile.value);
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
    std::set<QString> notesSeen;
    double storedMoving = 0;
    for (const ActivitySummary& a : activities) {
        storedMoving += a.movingDuration;
        const std::vector<std::pair<QString, QString>> tiles = screenTiles(a);
        std::map<QString, QString> byLabel;
        for (const auto& [label, value] : tiles)
            EXPECT_TRUE(byLabel.emplace(label, value).second) << a.title << ": two tiles named " << label.toStdString();
        // Under the plain labels, the stored figures: those the statistics add up and rank.
        if (a.movingDuration <= 0) { // a track without times: no moving time, no average
            EXPECT_FALSE(byLabel.contains(QStringLiteral("En mouvement"))) << a.title;
            EXPECT_FALSE(byLabel.contains(QStringLiteral("Vitesse moy."))) << a.title;
            continue;
        }
        ASSERT_TRUE(byLabel.contains(QStringLiteral("En mouvement"))) << a.title;
        EXPECT_EQ(byLabel.at(QStringLiteral("En mouvement")), ActivityFormatters::formatDuration(a.movingDuration))
            << a.title;
        ASSERT_TRUE(byLabel.contains(QStringLiteral("Vitesse moy."))) << a.title;
        const QString average = byLabel.at(QStringLiteral("Vitesse moy."));
        EXPECT_TRUE(average.startsWith(ActivityFormatters::formattedSpeed(a, a.avgSpeed))) << a.title;
        // The average is its neighbours' quotient: the whole distance over the
        // moving time, or it names the timed stretch it is of.
        const double timed = a.avgSpeed * a.movingDuration;
        if (timed < 0.9 * a.distance) {
            EXPECT_EQ(average, ActivityFormatters::formattedSpeed(a, a.avgSpeed) + QStringLiteral(" (sur ")
                                   + ActivityFormatters::formattedDistance(a, timed) + QStringLiteral(" chronométrés)"))
                << a.title;
            notesSeen.insert(QString::fromStdString(a.title));
        } else {
            EXPECT_EQ(average, ActivityFormatters::formattedSpeed(a, a.avgSpeed)) << a.title;
            EXPECT_LE(timed, a.distance * 1.0001) << a.title;
        }
        EXPECT_GE(a.maxSpeed, a.avgSpeed) << a.title;
    }
    // Korita's first part carries 8.6 km without times: its average is of the 6.3 km timed.
    EXPECT_EQ(notesSeen, (std::set<QString>{QStringLiteral("korita-zbevnica")}));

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

// A hike recorded in three parts: 12.7 km of straight line
// between the first two, 288 s between the last two. The screen, the page and
// the report read the parts alike: their profiles end at the stored distance,
// and the step into a part counts in no phase.
TEST_F(FiguresAgreeTest, ATrackInPartsGivesOneDistanceAndOneMovingTimeOnTheScreenThePageAndTheReport)
{
    const ActivitySummary a = importReal("gpxpy/korita-zbevnica.gpx", ActivityType::hiking);
    EXPECT_NEAR(a.distance, 14900, 100);
    ActivityDetailModel::Environment env;
    env.services = &hub;
    env.listVM = &model;
    ActivityDetailModel screen(env, a);
    screen.appear();
    ASSERT_TRUE(settle(screen));
    ASSERT_TRUE(screen.track());
    const LoadedTrack& track = *screen.track();
    ASSERT_EQ(track.partStarts.size(), 2u);
    const DerivedTrackData& derived = screen.derived();
    ASSERT_TRUE(derived.movingTime);

    // The phases without the parts count the 288 s step too, and only it.
    const PauseRule pauses = PauseRule::read(hub.defaults());
    const DerivedTrackData whole =
        ActivityDetailModel::derive(track.points, a.activityType, pauses.thresholdSeconds(), pauses.radiusMeters);
    const auto phases = [](const DerivedTrackData& d) {
        return d.ascentTime.value_or(0) + d.descentTime.value_or(0) + d.flatTime.value_or(0) + d.pausedTime.value_or(0);
    };
    EXPECT_DOUBLE_EQ(phases(whole) - phases(derived), 288.0);
    // The screen's profile section says the same.
    EXPECT_DOUBLE_EQ(ProfileDerivation::derive(track.points, a.activityType, pauses, 0, 0, track.partStarts).movingTime,
                     *derived.movingTime);

    ActivityPageRequest page;
    page.activity = a;
    page.pauses = pauses;
    page.options.map = WebExportOptions::MapRendering::staticImage;
    page.options.profile = WebExportOptions::ProfileRendering::interactive;
    const auto built = Pages::renderActivityPage(page, hub.repository(), {});
    EXPECT_DOUBLE_EQ(built.figures.movingTime, *derived.movingTime);
    const std::string html = built.files.at("index.html").toStdString();
    const auto axis = html.find("distance:{x:[");
    ASSERT_NE(axis, std::string::npos);
    const auto end = html.find(']', axis);
    const auto lastComma = html.rfind(',', end);
    const auto pageKm = Numbers::parseDouble(html.substr(lastComma + 1, end - lastComma - 1));
    ASSERT_TRUE(pageKm);
    EXPECT_NEAR(*pageKm * 1000, a.distance, 1);

    PDFReportRequest report;
    report.activity = a;
    report.pauses = pauses;
    const Pdf::PreparedPages pages = Pdf::preparePages(report, hub.repository(), {});
    ASSERT_TRUE(pages.profiles);
    EXPECT_DOUBLE_EQ(pages.profiles->movingTime, *derived.movingTime);
    const auto& samples = pages.profiles->distanceSamples;
    ASSERT_FALSE(samples.empty());
    const auto last = std::max_element(samples.begin(), samples.end(), [](const auto& p, const auto& q) { return p.x < q.x; });
    EXPECT_NEAR(last->x * 1000, a.distance, 1e-6);
}

} // namespace
} // namespace corvel
