// Pictures of the profile tab over three real tracks (a mountain hike, a ride
// with heart rate, a track without altitudes), the sensor chart and a row of
// metric cards, at device pixel ratio 1 and 2.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <filesystem>

#include "Corvel/Charts/ElevationProfileTab.h"
#include "Corvel/Charts/MetricCard.h"
#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Charts/SensorChartView.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Track/TrackGeometry.h"
#include "CorvelMapKit/View/TrackFocus.h"
#include "ScreensSupport.h"

using namespace corvel;
using namespace corvel::test;

namespace {

// Turns GPX files into tracks, derives their profiles and draws them in an ElevationProfileTab
// without a store, importer or main window. loadedTab builds a tab that already has its data, and
// shoot then sets metric and mode, saves the pictures and, where asked, moves a made-up mouse over
// the chart. Selected stretches go through a TrackFocus shared with the tab and are read back from
// the chart. Layout has to come before hovering, since the mouse position is worked out from the
// chart's size.
const QSize tabSize(1000, 460);

// Keeps just the points of the parsed file. A test that needs to know where the track's parts
// start has to call the parser itself.
Track realTrack(const char* relative)
{
    return GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / relative).points;
}

// The model gets an empty track source and a fresh id, then show() hands it a finished profile, so
// there is no load to wait for. With partStarts left out, the track is passed on as having no
// listed parts.
std::unique_ptr<ElevationProfileTab> loadedTab(const Track& track, ActivityType type,
                                               std::span<const std::size_t> partStarts = {})
{
    // The activity screen's one derivation, handed over as the screen does.
    auto tab = std::make_unique<ElevationProfileTab>(
        std::make_unique<ProfileTabModel>(Uuid::random(), type, ProfileTrackSource{}));
    tab->model().show(std::make_shared<const DerivedProfile>(ProfileDerivation::derive(
                          track, partStarts, ActivityStatsCalculator::FigureRule{PauseRule{}, type})),
                      StoredFigures{});
    tab->resize(tabSize);
    tab->show();
    return tab;
}

// Sends the chart a mouse move at a share of its x range: if the last hover point is at x = 10, a
// share of 0.3 aims at x = 3, halfway down the chart. With no hover points it returns without
// sending anything, and the check in shoot then reports that nothing is selected.
void hoverAt(SlopeProfileChart& chart, double share)
{
    const auto& hover = chart.data().hover;
    if (hover.empty())
        return;
    const QPointF pos(chart.positionOfX(hover.back().x * share), chart.height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, pos, chart.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &move);
}

// Saves a plain picture at both ratios and, when hover is given, a second one with the mouse over
// the chart. Names are built from the settings, such as hike-altitude-distance-hover@2x. The blank
// check covers the hover pictures, not the plain ones.
void shoot(ElevationProfileTab& tab, const QString& name, ProfileMetric metric, ProfileMode mode,
           std::optional<double> hover = std::nullopt)
{
    tab.setMetric(metric);
    tab.setMode(mode);
    const QString state = name + (metric == ProfileMetric::altitude ? "-altitude" : "-speed")
        + (mode == ProfileMode::distance ? "-distance" : "-time");
    for (qreal ratio : {1.0, 2.0}) {
        saveScreen(tab, "charts", state + (ratio == 1 ? "" : "@2x"), tabSize, ratio);  // lays it out
        if (hover) {
            hoverAt(tab.chart(), *hover);
            const QImage image = saveScreen(tab, "charts", state + "-hover" + (ratio == 1 ? "" : "@2x"), tabSize, ratio);
            EXPECT_FALSE(isBlank(image));
            // Shows that the mouse move reached a point of the profile; a picture without a
            // selection wouldn't be blank either.
            ASSERT_TRUE(tab.chart().selectedIndex());
        }
    }
}

} // namespace

TEST(ChartsScreens, ProfileOfAMountainHike)
{
    auto tab = loadedTab(realTrack("gpxpy/korita-zbevnica.gpx"), ActivityType::hiking);
    ASSERT_EQ(tab->page(), ElevationProfileTab::Page::panel);
    shoot(*tab, "hike", ProfileMetric::altitude, ProfileMode::distance, 0.55);
    shoot(*tab, "hike", ProfileMetric::altitude, ProfileMode::time, 0.3);
    shoot(*tab, "hike", ProfileMetric::speed, ProfileMode::distance, 0.7);
    shoot(*tab, "hike", ProfileMetric::speed, ProfileMode::time);

    // A stretch chosen on the screen's focus (a segment) is shaded on the profile.
    const Track track = realTrack("gpxpy/korita-zbevnica.gpx");
    TrackFocus focus;
    tab->setTrackFocus(&focus, TrackGeometry(track, {}));
    // The range is in point indices, here from a quarter to half of the track, not in kilometres.
    focus.setSelectedRange(TrackFocus::Range{track.size() / 4, track.size() / 2});
    tab->setMetric(ProfileMetric::altitude);
    tab->setMode(ProfileMode::distance);
    // The range was set on the focus, not on the chart, so finding it here shows that the tab
    // passed it on.
    ASSERT_TRUE(tab->chart().highlightRange());
    EXPECT_FALSE(isBlank(saveScreen(*tab, "charts", "hike-altitude-distance-stretch", tabSize, 1.0)));
}

TEST(ChartsScreens, ProfileOfARideWithHeartRate)
{
    auto tab = loadedTab(realTrack("sports-lib/3939576645.gpx"), ActivityType::cyclingRoad);
    ASSERT_EQ(tab->page(), ElevationProfileTab::Page::panel);
    shoot(*tab, "ride", ProfileMetric::altitude, ProfileMode::distance);
    shoot(*tab, "ride", ProfileMetric::altitude, ProfileMode::time, 0.45);
    EXPECT_TRUE(tab->model().showsHeartRate());
    shoot(*tab, "ride", ProfileMetric::speed, ProfileMode::distance);
    shoot(*tab, "ride", ProfileMetric::speed, ProfileMode::time, 0.6);
}

TEST(ChartsScreens, ProfileOfATrackWithoutAltitudes)
{
    auto tab = loadedTab(realTrack("gpxpy/cerknicko-jezero-without-elevations.gpx"), ActivityType::walking);
    tab->setMetric(ProfileMetric::altitude);
    // The altitude metric gets a page of its own instead of a chart. Speed can still be drawn from
    // the same track, as the two shoot calls below do.
    EXPECT_EQ(tab->page(), ElevationProfileTab::Page::noAltitude);
    for (qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(*tab, "charts", ratio == 1 ? "bare-altitude" : "bare-altitude@2x", tabSize,
                                        ratio)));
    shoot(*tab, "bare", ProfileMetric::speed, ProfileMode::distance, 0.5);
    shoot(*tab, "bare", ProfileMetric::speed, ProfileMode::time);
}

// A stretch selected on the map, its band on the profile: over a file whose
// only altitudes are at its two ends (a profile of two samples, 195.5 km
// long like its track) and over a hike whose profile is thinned.
TEST(ChartsScreens, ProfileWithASelectedStretch)
{
    struct Case {
        const char* file;
        const char* name;
        double from, to; // shares of the points
    };
    for (const Case& c : {Case{"gpxpy/first_and_last_elevation.gpx", "sparse", 0.3, 0.6},
                          Case{"gpxpy/korita-zbevnica.gpx", "hike-stretch", 0.55, 0.7}}) {
        const auto parsed = GPXParser::parseFile(std::filesystem::path(CORVEL_REALDATA_DIR) / c.file);
        auto tab = loadedTab(parsed.points, ActivityType::hiking, parsed.partStarts);
        ASSERT_EQ(tab->page(), ElevationProfileTab::Page::panel) << c.file;
        TrackFocus focus;
        const TrackGeometry geometry(parsed.points, parsed.partStarts);
        tab->setTrackFocus(&focus, geometry);
        const std::size_t n = parsed.points.size();
        // Shares become indices by cutting off the fraction: with 1000 points, 0.3 and 0.6 give
        // 300 and 600. Both shares stay below 1, so the indices stay inside the track.
        const TrackFocus::Range stretch{static_cast<std::size_t>(c.from * static_cast<double>(n)),
                                        static_cast<std::size_t>(c.to * static_cast<double>(n))};
        focus.setSelectedRange(stretch);
        // Also leaves the chart in distance mode, which the comparison of the band in kilometres
        // needs.
        shoot(*tab, c.name, ProfileMetric::altitude, ProfileMode::distance);
        const auto band = tab->chart().highlightRange();
        ASSERT_TRUE(band) << c.file;
        // The geometry measures in metres and the chart's axis in kilometres, hence the division.
        // The band has to end at the exact track distances, even where the profile has no sample
        // near them.
        EXPECT_NEAR(band->lo, geometry.distances()[stretch.first] / 1000, 1e-6) << c.file;
        EXPECT_NEAR(band->hi, geometry.distances()[stretch.last] / 1000, 1e-6) << c.file;
        // Thinning must keep the end of the track: the last profile sample has to lie at the full
        // length, or bands near the end would be misplaced.
        EXPECT_NEAR(tab->model().profile().trimmedProfile.back().distanceFromStart, geometry.length(), 1e-6) << c.file;
        // The focus is declared after the tab and so destroyed first; the tab lets go of it here
        // while it still exists.
        tab->setTrackFocus(nullptr, TrackGeometry());
    }
}

TEST(ChartsScreens, SensorChartAndMetricCards)
{
    const Track ride = realTrack("sports-lib/3939576645.gpx");
    std::vector<SensorSample> samples;
    SensorSeries series;
    SensorSeries::Column hr;
    for (const auto& p : ride)
        if (p.timestamp) {
            // Points without a time are left out of both columns, so a time and its heart rate
            // keep the same index.
            series.t.push_back(secondsSince1970(*p.timestamp));
            hr.push_back(p.heartRate);
        }
    series.hr = hr;
    SensorChartView chart(series);
    for (qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(chart, "charts", ratio == 1 ? "sensor" : "sensor@2x", QSize(760, 224), ratio)));

    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setSpacing(10);
    // The layout makes the cards children of row, which deletes them with itself. Their texts run
    // from a short value to a long one and from one word to a caption of three.
    layout->addWidget(new MetricCard("ruler", "42.19 km", "Distance", QColor(0, 122, 255)));
    layout->addWidget(new MetricCard("mountain.2", "1 234 m", "Dénivelé positif", QColor(52, 199, 89)));
    layout->addWidget(new MetricCard("heart", "142 bpm", "Fréquence cardiaque moyenne", QColor(255, 59, 48)));
    layout->addWidget(new MetricCard("flame", "12 345 678 kcal", "Énergie", QColor(255, 149, 0)));
    // Four cards share 640 px, less 30 px for the three gaps and the layout's margins, so the long
    // value and caption are drawn in little room.
    for (qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(isBlank(saveScreen(row, "charts", ratio == 1 ? "metric-cards" : "metric-cards@2x", QSize(640, 100),
                                        ratio)));
}
