// One figure per name on every screen: real tracks imported into a real
// library, then what the activity screen shows beside what the statistics
// add up for the same activities. Each label once, under it the stored
// figure, and an average that agrees with the distance and moving time beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityProfileSection.h"
#include "Corvel/Charts/ElevationProfileTab.h"
#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidScreenLoader.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Profile/ProfileDerivation.h"
#include "CorvelCore/Profile/ProfileTexts.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StatisticsFigures.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/DeviceTotals.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "CorvelRender/Pages/PageText.h"
#include "CorvelRender/Pages/RaidSite.h"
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

    /// The activity screen, shown and with its track read.
    std::unique_ptr<ActivityDetailModel> openScreen(const ActivitySummary& activity)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        auto screen = std::make_unique<ActivityDetailModel>(env, activity);
        screen->appear();
        EXPECT_TRUE(settle(*screen)) << activity.title;
        return screen;
    }

    ActivitySummary stored(const Uuid& id)
    {
        for (const ActivitySummary& s : hub.repository().fetchSummaries())
            if (s.id == id)
                return s;
        ADD_FAILURE() << "no activity " << id.toString();
        return {};
    }

    /// The activity screen's tiles as it shows them, once its track is read.
    std::vector<std::pair<QString, QString>> screenTiles(const ActivitySummary& activity)
    {
        const auto screen = openScreen(activity);
        std::vector<std::pair<QString, QString>> tiles;
        for (const ActivityDetailRules::InfoTile& tile : ActivityDetailRules::statsTiles(screen->activity(), screen->derived()))
            // The figure with what it is of, as the card shows it under it.
            tiles.emplace_back(tile.label, tile.detail.isEmpty() ? tile.value
                                                                 : tile.value + QStringLiteral(" (") + tile.detail + QStringLiteral(")"));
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
        // The phases share the moving time out: a ride typed as a hike, whose
        // steps faster than a hike count in no moving time, included.
        {
            const auto screen = openScreen(a);
            const PhaseDurations phases = ActivityDetailRules::shownPhases(a, screen->derived());
            EXPECT_NEAR(phases.ascent + phases.descent + phases.flat, a.movingDuration, 1e-6) << a.title;
            EXPECT_NEAR(phases.pause, a.duration - a.movingDuration, 1e-6) << a.title;
        }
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
    // Korita's first part carries 8.6 km without times: its average is of the
    // 6.3 km timed; the lake's ride crept 650 m at its stops, slower than walking.
    EXPECT_EQ(notesSeen, (std::set<QString>{QStringLiteral("cerknicko-jezero"), QStringLiteral("korita-zbevnica")}));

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

// A real hike whose phases are all there (climb, descent, flat, stops), its
// screen open with its profile section, then another pause rule and another
// type while it stays open, each followed by the figures the store computes
// again: the profile tab shows the screen's one derivation, under the same
// rule, and its times add up to the figures the screen's tiles show.
TEST_F(FiguresAgreeTest, TheProfileTabAndTheScreenShowOneDerivationUnderTheRuleOfTheMoment)
{
    const ActivitySummary imported = importReal("gpxpy/cerknicko-jezero.gpx", ActivityType::hiking);
    ActivityDetailModel::Environment env;
    env.services = &hub;
    env.listVM = &model;
    ActivityDetailModel screen(env, imported);
    ActivityProfileSection section(screen);
    section.resize(900, 320);
    section.show();
    screen.appear();

    std::vector<double> movingTimes;
    const auto agree = [&](const char* when, ActivityType type) {
        ASSERT_TRUE(settle(screen)) << when;
        ElevationProfileTab* tab = section.tab();
        ASSERT_TRUE(tab) << when;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->model().isLoading(); }, 10000)) << when;
        const ActivitySummary& a = screen.activity();
        EXPECT_EQ(a.activityType, type) << when;
        EXPECT_EQ(tab->model().activityType(), type) << when;
        const auto derivation = screen.trackProfile();
        ASSERT_TRUE(derivation && *derivation) << when;
        // The tab's profile is the screen's derivation under the rule of the moment, beside its figures.
        EXPECT_EQ(tab->model().profile(),
                  ProfileDerivation::besideFigures(
                      ProfileDerivation::derive(screen.track()->points, screen.track()->partStarts,
                                                {PauseRule::read(hub.defaults()), type}),
                      ActivityDetailRules::storedFigures(a)))
            << when;
        const DerivedProfile& shown = tab->model().profile();
        const PhaseDurations tiles = ActivityDetailRules::shownPhases(a, screen.derived());
        EXPECT_GT(tiles.ascent, 0) << when;
        EXPECT_GT(tiles.descent, 0) << when;
        EXPECT_GT(tiles.flat, 0) << when;
        EXPECT_GT(tiles.pause, 0) << when;
        EXPECT_NEAR(shown.phases.ascent, tiles.ascent, 1e-6) << when;
        EXPECT_NEAR(shown.phases.descent, tiles.descent, 1e-6) << when;
        EXPECT_NEAR(shown.phases.flat, tiles.flat, 1e-6) << when;
        // The time legend says the tiles' "En mouvement" and "En pause"; its slope classes add up to the first.
        const auto legend = ProfileTexts::legendEntries(shown, ProfileMode::time, type);
        ASSERT_EQ(legend.size(), 2u) << when;
        EXPECT_DOUBLE_EQ(legend[0].time, a.movingDuration) << when;
        EXPECT_NEAR(legend[1].time, a.duration - a.movingDuration, 1e-6) << when;
        double classes = 0;
        for (const LegendEntry& e : ProfileTexts::legendEntries(shown, ProfileMode::distance, type))
            classes += e.time;
        EXPECT_NEAR(classes, a.movingDuration, 1e-6) << when;
        movingTimes.push_back(a.movingDuration);
    };
    agree("as imported", ActivityType::hiking);
    // The hike's figures leave out steps its profile counts: the tab shares them out, not its own.
    EXPECT_GT((*screen.trackProfile())->movingTime, screen.activity().movingDuration + 60);

    // A pause of two minutes within 15 m: the screen derives again, the store computes the figures again.
    hub.defaults().set(PreferenceKeys::pauseThresholdMinutes, 2.0);
    hub.defaults().set(PreferenceKeys::pauseRadiusMeters, 15.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.derivedIdentity().endsWith(QStringLiteral("-2.0-15.0")); }, 10000));
    EXPECT_EQ(refreshStaleFigures(hub.repository(), PauseRule::read(hub.defaults()), {}, {}), 1);
    screen.setActivity(stored(imported.id));
    agree("under another pause rule", ActivityType::hiking);

    // Typed as a ride: the section makes the ride's tab, over the ride's derivation.
    test::await(hub.itemEdits().changeType(imported.id, ActivityType::cyclingRoad));
    ASSERT_EQ(stored(imported.id).activityType, ActivityType::cyclingRoad);
    refreshStaleFigures(hub.repository(), PauseRule::read(hub.defaults()), {}, {});
    screen.setActivity(stored(imported.id));
    agree("as a ride", ActivityType::cyclingRoad);
    EXPECT_NE(movingTimes[0], movingTimes[1]) << "the pause rule changed nothing: no test of it";
}

// The profile tab beside the tiles over real files: a watch that counted no
// climb (its session says 0 m up, 7 m down) shows 0 m on both, not the
// profile's own 26 m; a file with altitudes at its two ends only has a
// profile as long as the 195.5 km its tiles show (not the 111.2 km of the
// straight line between them), and a stretch selected on the map gets its
// band on the profile where it lies along the track.
TEST_F(FiguresAgreeTest, TheProfileTabShowsTheTilesClimbAndDistanceAndTheStretchWhereItLies)
{
    struct Case {
        const char* file;
        ActivityType type;
        double gain, distance; // metres, the tiles'
    };
    // (The watch's own 4,330 m of the recording its points make, 3 m under their every step.)
    for (const Case& c : {Case{"sports-lib/6914538454.fit", ActivityType::running, 0, 4330},
                          Case{"gpxpy/first_and_last_elevation.gpx", ActivityType::cyclingRoad, 0, 195497}}) {
        const ActivitySummary imported = importReal(c.file, c.type);
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        ActivityDetailModel screen(env, imported);
        ActivityProfileSection section(screen);
        section.resize(900, 320);
        section.show();
        screen.appear();
        ASSERT_TRUE(settle(screen)) << c.file;
        ElevationProfileTab* tab = section.tab();
        ASSERT_TRUE(tab) << c.file;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->model().isLoading() && tab->model().profile().hasAltitude; }, 10000))
            << c.file;
        const ActivitySummary& a = screen.activity();
        EXPECT_EQ(a.elevationGain, c.gain) << c.file;
        EXPECT_NEAR(a.distance, c.distance, 1) << c.file;
        const DerivedProfile& shown = tab->model().profile();
        EXPECT_EQ(shown.dPlus, a.elevationGain) << c.file;
        EXPECT_EQ(shown.dMinus, a.elevationLoss) << c.file;
        ASSERT_TRUE(screen.track()) << c.file;
        const TrackGeometry geometry(screen.track()->points, screen.track()->partStarts);
        ASSERT_FALSE(shown.trimmedProfile.empty()) << c.file;
        if (screen.track()->points.back().altitude)
            EXPECT_DOUBLE_EQ(shown.trimmedProfile.back().distanceFromStart, geometry.length()) << c.file;

        tab->setMode(ProfileMode::distance);
        const std::size_t n = geometry.points().size();
        const TrackFocus::Range stretch{n * 3 / 10, n * 6 / 10};
        screen.session().focus().setSelectedRange(stretch);
        const auto band = tab->chart().highlightRange();
        ASSERT_TRUE(band) << c.file;
        EXPECT_NEAR(band->lo, geometry.distances()[stretch.first] / 1000, 1e-6) << c.file;
        EXPECT_NEAR(band->hi, geometry.distances()[stretch.last] / 1000, 1e-6) << c.file;
    }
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
    const DerivedProfile oneLine = ProfileDerivation::derive(track.points, {}, {pauses, a.activityType});
    const DerivedTrackData whole = ActivityDetailRules::derivedTrackData(&oneLine, a.activityType);
    const auto phases = [](const DerivedTrackData& d) {
        return d.ascentTime.value_or(0) + d.descentTime.value_or(0) + d.flatTime.value_or(0) + d.pausedTime.value_or(0);
    };
    EXPECT_DOUBLE_EQ(phases(whole) - phases(derived), 288.0);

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

// A TCX, a FIT and a GPX in seven parts, imported into a real library, then
// through every surface that shows an activity's figures: the list's row,
// the activity screen's tiles, the statistics and their records, the raid's
// stage figures and its film's end card, the page, the report's cards and
// the film's end card. Each shows, for each concept, the one computation's
// figure over the stored track (under the surface's own format).
TEST_F(FiguresAgreeTest, EverySurfaceShowsTheOneComputationsFigureForEachConcept)
{
    struct Case {
        const char* file;
        ActivityType type;
    };
    const std::vector<Case> cases = {
        {"sports-lib/6782987395.tcx", ActivityType::running},
        {"fit-file-parser/garmin-stamina.fit", ActivityType::running},
        {"gpxpy/cerknicko-jezero.gpx", ActivityType::hiking},
    };
    const PauseRule pauses = PauseRule::read(hub.defaults());
    namespace F = ActivityFormatters;
    namespace S = StatisticsFigures;
    for (const Case& c : cases) {
        const ActivitySummary a = importReal(c.file, c.type);
        const auto blob = hub.repository().fetchTrackData(a.id);
        ASSERT_TRUE(blob) << c.file;
        const TrackPointCodec::PartedTrack track = TrackPointCodec::decodeParted(*blob);
        if (std::string_view(c.file).ends_with(".gpx"))
            ASSERT_EQ(track.partStarts.size(), 6u) << c.file;
        // The one computation over the stored track and the device's count kept beside it.
        const ActivityStats r = ActivityStatsCalculator::compute(
            track.points, track.partStarts, {pauses, a.activityType},
            DeviceTotalsCodec::decode(hub.repository().fetchDeviceTotals(a.id)));
        ASSERT_GT(r.movingDuration, 0) << c.file;
        // What the screen's average is made of, as the one computation gives it.
        ActivitySummary ref = a;
        ref.distance = r.distance;
        ref.movingDuration = r.movingDuration;
        ref.avgSpeed = r.avgSpeed;

        struct Shown {
            std::string surface, figure, shown, expected;
        };
        std::vector<Shown> shown;
        const auto number = [](double v) { return Numbers::format(v); };
        const auto figures = [&](const std::string& surface, const ActivitySummary& s) {
            shown.push_back({surface, "distance", number(s.distance), number(r.distance)});
            shown.push_back({surface, "duration", number(s.duration), number(r.duration)});
            shown.push_back({surface, "moving", number(s.movingDuration), number(r.movingDuration)});
            shown.push_back({surface, "average", number(s.avgSpeed), number(r.avgSpeed)});
            shown.push_back({surface, "maximum", number(s.maxSpeed), number(r.maxSpeed)});
            shown.push_back({surface, "climb", number(s.elevationGain), number(r.elevationGain)});
        };
        const auto pageFigures = [&](const std::string& surface, const Pages::PageFigures& p) {
            shown.push_back({surface, "distance", number(p.distance), number(r.distance)});
            shown.push_back({surface, "duration", number(p.duration), number(r.duration)});
            shown.push_back({surface, "moving", number(p.movingTime), number(r.movingDuration)});
            shown.push_back({surface, "climb", number(p.elevationGain), number(r.elevationGain)});
        };
        const auto byLabel = [](const auto& lines) {
            std::map<std::string, std::string> out;
            for (const auto& l : lines)
                out.emplace(l.label, l.value);
            return out;
        };
        const auto text = [](const std::map<std::string, std::string>& lines, const std::string& label) {
            const auto at = lines.find(label);
            return at == lines.end() ? std::string("(absent)") : at->second;
        };

        // The stored figures, and the list's row that shows them.
        figures("store", a);
        test::await(model.snapshot().reload());
        ActivityListItemModel list{model};
        const auto row = list.rowOf(a.id);
        ASSERT_TRUE(row) << c.file;
        const ActivitySummary& listed = *list.summaryAt(*row);
        figures("list", listed);
        shown.push_back({"list", "distance", Formatters::rowDistance(listed.distance).toStdString(),
                         Formatters::rowDistance(r.distance).toStdString()});
        shown.push_back({"list", "climb", Formatters::rowElevationGain(listed.elevationGain).toStdString(),
                         Formatters::rowElevationGain(r.elevationGain).toStdString()});

        // The activity screen's tiles, and the film's end card made from the same screen.
        std::map<std::string, std::string> tiles;
        for (const auto& [label, value] : screenTiles(a))
            tiles.emplace(label.toStdString(), value.toStdString());
        const auto screen = openScreen(a);
        const DerivedTrackData& d = screen->derived();
        const auto film = byLabel(ActivityFilm::summary(
            screen->activity(), {d.movingTime, d.pausedTime, d.ascentTime, d.descentTime, d.flatTime}));
        for (const auto& [surface, lines, durationLabel] :
             {std::tuple{"screen", tiles, "Durée totale"}, std::tuple{"film", film, "Durée"}}) {
            shown.push_back({surface, "distance", text(lines, "Distance"), F::formattedDistance(ref, r.distance).toStdString()});
            shown.push_back({surface, "duration", text(lines, durationLabel), F::formatDuration(r.duration).toStdString()});
            shown.push_back({surface, "moving", text(lines, "En mouvement"), F::formatDuration(r.movingDuration).toStdString()});
            shown.push_back({surface, "average", text(lines, "Vitesse moy."), F::averageSpeedText(ref).toStdString()});
            shown.push_back({surface, "maximum", text(lines, "Vitesse max"), F::formattedSpeed(ref, r.maxSpeed).toStdString()});
            shown.push_back({surface, "climb", text(lines, "Dénivelé +"), F::rounded(r.elevationGain).toStdString() + " m"});
        }

        // The statistics of this one outing, and their records.
        const S::SelectionFigures stats = S::SelectionFigures::compute({a}, false, StatsMetric::distance);
        const auto statTiles = byLabel(stats.tiles);
        const auto secondary = byLabel(stats.secondary);
        shown.push_back({"statistics", "distance", text(statTiles, "Distance"), S::formatDistance(r.distance)});
        shown.push_back({"statistics", "moving", text(statTiles, "Temps mvt"), S::formatDuration(r.movingDuration)});
        shown.push_back({"statistics", "maximum", text(secondary, "Vitesse max"), S::formatSpeed(r.maxSpeed)});
        shown.push_back({"statistics", "climb", text(statTiles, "Dénivelé +"), S::formatElevation(r.elevationGain)});
        for (const S::Record& record : stats.records) {
            if (record.kind == S::RecordKind::fastest)
                shown.push_back({"records", "average", record.value, S::formatSpeed(r.avgSpeed)});
            if (record.kind == S::RecordKind::longest)
                shown.push_back({"records", "distance", record.value, S::formatDistance(r.distance)});
        }

        // The raid's screen, reading the outing as a stage, and its film's end card.
        ItemSession session{hub, {ItemKind::raid, Uuid::random(), std::nullopt}};
        RaidScreenLoader loader(session);
        std::vector<Pages::PageFigures> stages;
        test::await(loader.loadTracks(
            {a}, TrackColorMode::uniform, pauses,
            [&](TrackOverlayInput, Pages::PageFigures f) { stages.push_back(f); }, [] {}));
        ASSERT_EQ(stages.size(), 1u) << c.file;
        pageFigures("raid", stages[0]);
        const auto raidFilm = byLabel(RaidFilm::summary({a}, stages));
        shown.push_back({"raid film", "distance", text(raidFilm, "Distance"), raidDistanceText(r.distance).toStdString()});
        shown.push_back({"raid film", "duration", text(raidFilm, "Durée"), raidDurationText(r.duration).toStdString()});
        shown.push_back({"raid film", "moving", text(raidFilm, "En mouvement"), raidDurationText(r.movingDuration).toStdString()});
        shown.push_back({"raid film", "climb", text(raidFilm, "Dénivelé +"), raidGainText(r.elevationGain).toStdString()});

        // The page.
        ActivityPageRequest page;
        page.activity = a;
        page.pauses = pauses;
        page.options.map = WebExportOptions::MapRendering::staticImage;
        page.options.profile = WebExportOptions::ProfileRendering::interactive;
        pageFigures("page", Pages::renderActivityPage(page, hub.repository(), {}).figures);

        // The report's cards.
        PDFReportRequest report;
        report.activity = a;
        report.pauses = pauses;
        const auto cards = byLabel(Pdf::preparePages(report, hub.repository(), {}).report.cards());
        shown.push_back({"report", "distance", text(cards, "Distance"), Pdf::formattedDistance(r.distance)});
        shown.push_back({"report", "duration", text(cards, "Durée totale"), Pages::formatDuration(r.duration)});
        shown.push_back({"report", "moving", text(cards, "En mouvement"), Pages::formatDuration(r.movingDuration)});
        shown.push_back({"report", "average", text(cards, "Vitesse moy.").substr(0, S::formatSpeed(r.avgSpeed).size()),
                         S::formatSpeed(r.avgSpeed)});
        shown.push_back({"report", "maximum", text(cards, "Vitesse max"), S::formatSpeed(r.maxSpeed)});
        shown.push_back({"report", "climb", text(cards, "Dénivelé +"),
                         std::to_string(std::llround(r.elevationGain)) + " m"});

        std::set<std::string> concepts, surfaces;
        for (const Shown& s : shown) {
            EXPECT_EQ(s.shown, s.expected) << c.file << ": the " << s.figure << " of the " << s.surface;
            concepts.insert(s.figure);
            surfaces.insert(s.surface);
        }
        EXPECT_EQ(concepts.size(), 6u) << c.file;
        EXPECT_EQ(surfaces.size(), 10u) << c.file;
    }
}

// A raid of a real hike, a real swim in a pool and a real ride on a home
// trainer, the last two recorded without positions: each is a stage with its
// figures and no map, on the raid screen, on the site and in the film.
TEST_F(FiguresAgreeTest, AStageWithoutPositionsHasItsFiguresAndNoMapOnTheScreenTheSiteAndTheFilm)
{
    const std::vector<ActivitySummary> stages{
        importReal("gpxpy/korita-zbevnica.gpx", ActivityType::hiking),
        importReal("sports-lib/6021532030.fit", ActivityType::swimming),
        importReal("python-fitparse/sample-activity-indoor-trainer.fit", ActivityType::virtualRide),
    };
    ASSERT_NEAR(stages[1].distance, 780, 1) << "the device's lengths";
    ASSERT_GT(stages[2].duration, 2000);
    const PauseRule pauses = PauseRule::read(hub.defaults());

    // The raid screen: three stages' figures in order, one line on the map.
    ItemSession session{hub, {ItemKind::raid, Uuid::random(), std::nullopt}};
    RaidScreenLoader loader(session);
    std::vector<Pages::PageFigures> figures;
    std::vector<TrackOverlayInput> lines;
    test::await(loader.loadTracks(stages, TrackColorMode::uniform, pauses, [&](TrackOverlayInput t, Pages::PageFigures f) {
        figures.push_back(f);
        if (!t.coordinates.empty())
            lines.push_back(std::move(t));
    }, [] {}));
    ASSERT_EQ(figures.size(), 3u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].activityId, stages[0].id);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(figures[i], Pages::pageFigures(stages[i], PhaseDurations{})) << stages[i].title;

    // The site: a page for each stage, the two without a map but with their figures.
    RaidSiteRequest request;
    request.raid.id = Uuid::random();
    request.raid.name = "Triathlon d'hiver";
    request.activities = stages;
    request.pauses = pauses;
    request.options.map = WebExportOptions::MapRendering::interactive;
    const Pages::Output site = Pages::renderRaidSite(request, hub.repository());
    const std::string overview = site.files.at("apercu/index.html").toStdString();
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(stages[i].title);
        const std::string page = site.files.at("etape-" + std::to_string(i + 1) + "/index.html").toStdString();
        EXPECT_NE(page.find(Pages::formatDuration(stages[i].duration)), std::string::npos);
        EXPECT_EQ(page.find("id=\"map\"") != std::string::npos, i == 0);
        EXPECT_NE(overview.find(stages[i].title), std::string::npos);
    }
    EXPECT_NE(site.files.at("etape-2/index.html").toStdString().find(Pages::formatDistance(stages[1].distance)),
              std::string::npos);

    // The film: the two come as still cards of their figures, not left out.
    for (std::size_t i = 1; i < 3; ++i) {
        const auto collected = QCoro::waitFor(RaidFilm::collectStage(hub.repository(), nullptr, stages[i], pauses, false));
        ASSERT_TRUE(collected) << stages[i].title;
        EXPECT_TRUE(collected->record.points.empty());
        EXPECT_EQ(collected->figures, figures[i]);
        EXPECT_EQ(collected->record.figures, RaidFilm::stillStageLines(figures[i]));
        ASSERT_FALSE(collected->record.figures.empty());
        EXPECT_EQ(collected->record.figures.front().label, i == 1 ? "Distance" : "Durée");
    }
}

} // namespace
} // namespace corvel
