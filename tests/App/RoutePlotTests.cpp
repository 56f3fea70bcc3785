// The route screen's elevation plot: the pure rules (nearest track point,
// junction drag limits, zoom and pan, the plain plot's axis, the tooltip's
// texts) in tables, then the plot's model over a real hub and store: the
// junctions of a track with altitude gaps sit on the stages' own points and
// stay there while dragged, a drag saves once at its end, the zoom window on
// 12 km, and the plot's hover shared with the map through the screen's focus.
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Route/RouteElevationPlot.h"
#include "Corvel/Route/RouteElevationPlotModel.h"
#include "Corvel/Route/RouteOutlineModel.h"
#include "Corvel/Route/RouteProfileModel.h"
#include "Corvel/Route/RouteStagesModel.h"
#include "Corvel/Route/StageWrites.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/RouteSectionFixtures.h"

namespace corvel {
namespace {

namespace M = RoutePlotMath;

Stage plotStage(std::int64_t start, std::int64_t end)
{
    Stage s;
    s.id = Uuid::random();
    s.startIndex = start;
    s.endIndex = end;
    return s;
}

void pointerMove(QWidget& w, QPointF pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

std::vector<double> every100m(std::size_t n)
{
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = 100.0 * static_cast<double>(i);
    return d;
}

TEST(RoutePlotMath, TheTrackIndexOfADistanceIsTheNearerPointTheLaterOnATie)
{
    const std::vector<double> d{0, 100, 200, 300};
    const std::vector<std::pair<double, std::int64_t>> cases{
        {-5, 0}, {0, 0}, {49, 0}, {50, 1}, {51, 1}, {150, 2}, {149.9, 1}, {300, 3}, {1000, 3}};
    for (const auto& [metres, index] : cases)
        EXPECT_EQ(M::trackIndexForDistance(d, metres), index) << metres;
    EXPECT_EQ(M::trackIndexForDistance({}, 50), 0);
    EXPECT_EQ(M::trackIndexForDistance({0}, 50), 0);
}

TEST(RoutePlotMath, AJunctionDragStaysInsideItsTwoStages)
{
    const auto d = every100m(31);
    const std::vector<Stage> three{plotStage(0, 10), plotStage(10, 20), plotStage(20, 30)};
    struct Case {
        int junction;
        double km;
        std::optional<std::int64_t> end;  // none: nothing moves
    };
    const std::vector<Case> cases{
        {1, 2.9, 29},          // beyond the end of stage 3: one point before it
        {1, 5.0, 29},
        {1, 0.3, 11},          // before the start of stage 2: one point after it
        {0, 0.15, 2},          // between points 1 and 2, equally near: the later
        {0, 0.149, 1},
        {0, 1.0, std::nullopt}, // where it already is
        {-1, 1.0, std::nullopt},
        {2, 1.0, std::nullopt}, // the last stage has no junction
        {3, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto moved = M::dragStageJunction(three, d, c.junction, c.km);
        ASSERT_EQ(moved.has_value(), c.end.has_value()) << c.junction << " " << c.km;
        if (!moved)
            continue;
        const auto j = static_cast<std::size_t>(c.junction);
        EXPECT_EQ((*moved)[j].endIndex, *c.end) << c.km;
        EXPECT_EQ((*moved)[j + 1].startIndex, *c.end) << c.km;
        EXPECT_EQ((*moved)[j].startIndex, three[j].startIndex);
        EXPECT_EQ((*moved)[j + 1].endIndex, three[j + 1].endIndex);
    }
    // Two stages of a single step each: nothing can move.
    EXPECT_FALSE(M::dragStageJunction({plotStage(0, 1), plotStage(1, 2)}, d, 0, 0.0));
    EXPECT_FALSE(M::dragStageJunction({plotStage(0, 30)}, d, 0, 1.0));
}

TEST(RoutePlotMath, JunctionsSitAtTheTrackDistanceOfEachStageEnd)
{
    const auto d = every100m(31);
    EXPECT_TRUE(M::stageJunctionsKm({plotStage(0, 30)}, d).empty());
    EXPECT_EQ(M::stageJunctionsKm({plotStage(0, 10), plotStage(10, 25), plotStage(25, 30)}, d),
              (std::vector<double>{1.0, 2.5}));
    // An end outside the track gives no junction.
    EXPECT_EQ(M::stageJunctionsKm({plotStage(0, 40), plotStage(40, 50), plotStage(50, 60)}, d), std::vector<double>{});
}

TEST(RoutePlotMath, ZoomAndPanOnTwelveKilometres)
{
    const double T = 12;
    M::Zoom z;
    EXPECT_EQ(M::windowText(z, T), std::nullopt);
    EXPECT_EQ(M::panRight(z, T), z);  // nothing to pan over the whole route
    z = M::zoomIn(z, T);
    EXPECT_EQ(z.spanKm, 6.0);
    EXPECT_EQ(z.centerKm, 6.0);
    EXPECT_EQ(M::windowText(z, T), "3.0–9.0 km");
    z = M::zoomIn(z, T);
    EXPECT_EQ(z.spanKm, 3.0);
    EXPECT_EQ(z.centerKm, 6.0);
    const std::vector<double> centres{7.2, 8.4, 9.6, 10.5, 10.5};
    M::Zoom right = z;
    for (double c : centres) {
        right = M::panRight(right, T);
        EXPECT_NEAR(right.centerKm, c, 1e-9);
    }
    EXPECT_EQ(M::windowText(right, T), "9.0–12.0 km");
    M::Zoom left = z;
    for (int i = 0; i < 6; ++i)
        left = M::panLeft(left, T);
    EXPECT_NEAR(left.centerKm, 1.5, 1e-9);
    EXPECT_EQ(M::windowText(left, T), "0.0–3.0 km");
    z = M::zoomOut(M::zoomOut(z, T), T);
    EXPECT_EQ(z.spanKm, std::nullopt);
    EXPECT_EQ(M::windowText(z, T), std::nullopt);

    M::Zoom narrow;
    for (int i = 0; i < 10; ++i)
        narrow = M::zoomIn(narrow, T);
    EXPECT_EQ(narrow.spanKm, M::narrowestSpanKm);
}

TEST(RoutePlotMath, ThePlainPlotsAltitudeAxis)
{
    struct Case {
        std::vector<double> alts;
        ClosedRange domain;
    };
    const std::vector<Case> cases{
        {{0, 0, 0}, {0, 10}},
        {{}, {0, 11}},
        {{-5, 100, 1000}, {100, 1072}},  // from the lowest positive altitude
        {{-20, -10}, {-20, 0}},
        {{500, 505}, {500, 515}},
    };
    for (const auto& c : cases) {
        const auto d = M::plotAltitudeDomain(c.alts);
        EXPECT_NEAR(d.lo, c.domain.lo, 1e-9);
        EXPECT_NEAR(d.hi, c.domain.hi, 1e-9);
    }
}

TEST(RoutePlotMath, TheTooltipsSlopeAndItsClass)
{
    struct Case {
        double slope;
        std::string text;
        SlopeCategory category;
    };
    const std::vector<Case> cases{
        {3.9, "+4 %", SlopeCategory::gentle},   {4, "+4 %", SlopeCategory::moderate},
        {8, "+8 %", SlopeCategory::steep},       {12, "+12 %", SlopeCategory::veryStep},
        {-6, "-6 %", SlopeCategory::descent},    {0, "+0 %", SlopeCategory::gentle},
    };
    for (const auto& c : cases) {
        SlopeHoverSample s;
        s.slope = c.slope;
        s.distanceKm = 12.5;
        s.altitude = 1234.5;
        const auto t = M::tooltipTexts(s, SlopeScale::standard());
        EXPECT_EQ(t.slope, c.text);
        EXPECT_EQ(t.category, c.category) << c.slope;
        EXPECT_EQ(t.title, "12.50 km");
        EXPECT_EQ(t.altitude, "1235 m");  // halves away from zero
    }
}

/// `n` points going north, 0.0009° (about 100 m) apart, 2 m higher each,
/// without altitude from `gapFrom` to `gapTo` (inclusive), wandering east
/// inside the gap so that the profile's chord is shorter than the track.
Track gappedTrack(std::size_t n, std::size_t gapFrom, std::size_t gapTo)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i].latitude = 45 + 0.0009 * static_cast<double>(i);
        t[i].longitude = 6 + ((i >= gapFrom && i <= gapTo && i % 2 == 1) ? 0.004 : 0.0);
        if (i < gapFrom || i > gapTo)
            t[i].altitude = 1000 + 2.0 * static_cast<double>(i);
    }
    return t;
}

class RoutePlotModelTest : public test::RouteSectionTest {
protected:
    /// Stages 0–40 and 40–79 shown and stored.
    void storeTwoStages(RouteDetailModel& screen, const Uuid& id)
    {
        std::vector<Stage> two{plotStage(0, 40), plotStage(40, 79)};
        for (auto& s : two)
            s.activityId = id;
        screen.stagesModel().setStagesWithoutSaving(two);
        screen.stagesModel().persistStages();
        settle(screen);
    }
    std::vector<Stage> stored(const Uuid& id)
    {
        return hub.repository().loadStages(id, TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id)));
    }
};

TEST_F(RoutePlotModelTest, JunctionsOfATrackWithAltitudeGapsSitOnTheStagesPointsAndFollowTheDrag)
{
    const Uuid id = addRoute(gappedTrack(80, 10, 29));
    auto screen = open(id);
    RouteElevationPlotModel plot(*screen);
    ASSERT_TRUE(plot.showsSlopePlot());
    storeTwoStages(*screen, id);

    const auto& dists = screen->dists();
    ASSERT_EQ(plot.stageJunctionsKm(), std::vector<double>{dists[40] / 1000.0});
    // The profile keeps 60 of the 80 points: its sample 40 is track point 60,
    // at the track's own distance, the gap's detours counted.
    const auto& profile = screen->profileModel().slopeData().hover;
    ASSERT_EQ(profile.size(), 60u);
    EXPECT_DOUBLE_EQ(profile[40].x, dists[60] / 1000.0);
    EXPECT_DOUBLE_EQ(profile[30].x, dists[50] / 1000.0);
    // The chart draws on the track's distances: the junction is at its point.
    const auto& chart = plot.chartData();
    ASSERT_EQ(chart.hover.size(), 60u);
    EXPECT_DOUBLE_EQ(chart.hover[30].x, dists[50] / 1000.0);  // sample 30 is track point 50
    EXPECT_DOUBLE_EQ(chart.hover[30].distanceKm, dists[50] / 1000.0);
    EXPECT_DOUBLE_EQ(chart.xDomainHi, screen->profileModel().totalKm());
    EXPECT_DOUBLE_EQ(chart.area.back().x, screen->profileModel().totalKm());

    // Dragging to the distance of point 45 puts the boundary there and the
    // junction on it, step after step; nothing is written until the end.
    QSignalSpy junctions(&plot, &RouteElevationPlotModel::junctionsChanged);
    for (std::size_t target : {44u, 45u}) {
        plot.dragStageJunction(0, dists[target] / 1000.0);
        EXPECT_EQ(screen->stagesModel().stages()[0].endIndex, static_cast<std::int64_t>(target));
        EXPECT_EQ(plot.stageJunctionsKm(), std::vector<double>{dists[target] / 1000.0});
    }
    EXPECT_EQ(junctions.count(), 2);
    // The information cards follow the moved boundary (their figures are kept per stage range).
    EXPECT_EQ(screen->stagesModel().infoCards(), RouteMath::infoCards(screen->stagesModel().stages(), screen->points()));
    settle(*screen);
    EXPECT_EQ(stored(id)[0].endIndex, 40);
    plot.endJunctionDrag();
    settle(*screen);
    const auto after = stored(id);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].endIndex, 45);
    EXPECT_EQ(after[1].startIndex, 45);

    // Beyond the last stage's end the boundary stops one point before it.
    plot.dragStageJunction(0, 100.0);
    EXPECT_EQ(screen->stagesModel().stages()[0].endIndex, 78);
    // A drag that moved nothing writes nothing.
    plot.endJunctionDrag();
    settle(*screen);
    const auto writes = screen->stageWriter().writesAsked();
    plot.dragStageJunction(0, dists[78] / 1000.0);
    plot.endJunctionDrag();
    EXPECT_EQ(screen->stageWriter().writesAsked(), writes);
}

// A route in two parts 10 km apart: its stage cards count the ground
// covered, as the stages' own statistics do, not the line between the parts.
TEST_F(RoutePlotModelTest, TheStageCardsOfATrackInPartsLeaveOutTheStepBetweenThem)
{
    Track track = gappedTrack(80, 80, 80);
    for (std::size_t i = 60; i < track.size(); ++i)
        track[i].latitude += 0.09;
    const std::vector<std::size_t> parts{60};
    const Uuid id = addRoute(track, "Deux jours", parts);
    auto screen = open(id);
    storeTwoStages(*screen, id);
    EXPECT_EQ(screen->partStarts(), parts);
    const std::vector<Stage> stages = screen->stagesModel().stages();
    ASSERT_EQ(stages.size(), 2u);
    const std::vector<double> ground = ElevationProfileBuilder::trackDistances(track, parts);
    const auto cards = screen->stagesModel().infoCards();
    ASSERT_FALSE(cards.empty());
    EXPECT_EQ(cards[0].label, "Distance des étapes");
    EXPECT_EQ(cards[0].value, Numbers::formatFixed(ground.back() / 1000.0, 1) + " km");
    EXPECT_EQ(cards, RouteMath::infoCards(stages, screen->points(), parts));
    for (const Stage& s : stages)
        EXPECT_DOUBLE_EQ(RouteMath::stageStats(s, track, parts).distance, s.stats(track, parts, {}).distance);
}

TEST_F(RoutePlotModelTest, TheOutlineWaitsForTheDropAndThenShowsTheMovedBoundary)
{
    const Uuid id = addRoute(gappedTrack(80, 10, 29));
    auto screen = open(id);
    RouteElevationPlotModel plot(*screen);
    storeTwoStages(*screen, id);
    EXPECT_FALSE(screen->stagesModel().isDraggingStages());
    RouteOutlineModel outline(*screen);
    const int builds = outline.builds();
    const auto before = outline.items();

    // The drag's steps move the boundary and its junction, not the outline.
    QSignalSpy ended(&screen.get()->stagesModel(), &RouteStagesModel::stageDragEnded);
    const auto& dists = screen->dists();
    for (std::size_t target : {44u, 50u, 55u})
        plot.dragStageJunction(0, dists[target] / 1000.0);
    EXPECT_TRUE(screen->stagesModel().isDraggingStages());
    EXPECT_EQ(plot.stageJunctionsKm(), std::vector<double>{dists[55] / 1000.0});
    EXPECT_EQ(outline.builds(), builds);
    EXPECT_EQ(ended.count(), 0);

    // The drop: rebuilt once, the same rows as an outline made afresh over the dropped stages.
    plot.endJunctionDrag();
    EXPECT_FALSE(screen->stagesModel().isDraggingStages());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(outline.builds(), builds + 1);
    RouteOutlineModel fresh(*screen);
    EXPECT_EQ(outline.items(), fresh.items());
    EXPECT_NE(outline.items(), before);
    settle(*screen);
    EXPECT_EQ(stored(id)[0].endIndex, 55);
}

TEST_F(RoutePlotModelTest, TheZoomBarsWindowOnTwelveKilometres)
{
    // 121 points 100 m apart (0.0008993° of latitude): 12 km.
    Track t(121);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i].latitude = 45 + 0.000899322 * static_cast<double>(i);
        t[i].longitude = 6;
        t[i].altitude = 500 + static_cast<double>(i % 20);
    }
    auto screen = open(addRoute(t));
    ASSERT_NEAR(screen->profileModel().totalKm(), 12.0, 0.01);
    RouteElevationPlotModel plot(*screen);
    QSignalSpy zoom(&plot, &RouteElevationPlotModel::zoomChanged);
    plot.panRight();
    EXPECT_EQ(zoom.count(), 0);
    plot.zoomIn();
    EXPECT_EQ(zoom.count(), 1);
    EXPECT_TRUE(plot.isZoomed());
    EXPECT_EQ(plot.windowText(), "3.0–9.0 km");
    ASSERT_TRUE(plot.chartData().visibleDomain);
    EXPECT_NEAR(plot.chartData().visibleDomain->lo, 3.0, 0.01);
    EXPECT_NEAR(plot.chartData().visibleDomain->hi, 9.0, 0.01);
    plot.showWholeProfile();
    EXPECT_FALSE(plot.isZoomed());
    EXPECT_EQ(plot.windowText(), std::nullopt);
    EXPECT_NEAR(plot.chartData().visibleDomain->hi, screen->profileModel().totalKm(), 1e-9);
}

TEST_F(RoutePlotModelTest, ThePlotsHoverIsTheScreensFocusBothWaysOnTheTracksOwnPoints)
{
    // 20 points without altitude: the plot's sample 40 is the track's point 60.
    auto screen = open(addRoute(gappedTrack(80, 10, 29)));
    RouteElevationPlotModel model(*screen);
    RouteElevationPlot plot(model);
    plot.resize(800, 240);
    plot.show();
    SlopeProfileChart& chart = plot.slopeChart();
    TrackFocus& focus = screen->session().focus();
    ASSERT_EQ(chart.trackFocus(), &focus);
    ASSERT_EQ(chart.data().hover.size(), 60u);
    const TrackPoint& sixtieth = screen->points()[60];
    const Coordinate point60{sixtieth.latitude, sixtieth.longitude};

    // The pointer on the plot sets the focus, which the map draws, once per change.
    QSignalSpy hovered(&focus, &TrackFocus::hoveredChanged);
    const QPointF at40(chart.positionOfX(chart.data().hover[40].x), chart.height() / 2.0);
    pointerMove(chart, at40);
    pointerMove(chart, at40);
    ASSERT_EQ(hovered.count(), 1);
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 60u);
    EXPECT_EQ(focus.hovered()->coordinate, point60);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(hovered.count(), 2);
    EXPECT_FALSE(focus.hovered());

    // A point the map hovers shows on the plot as that point's sample; none clears it.
    focus.setHovered(TrackFocus::Point{60, point60});
    EXPECT_EQ(chart.selectedIndex(), 40u);
    focus.setHovered(std::nullopt);
    EXPECT_FALSE(chart.selectedIndex());
}

TEST_F(RoutePlotModelTest, ARouteWithoutAltitudesGetsThePlainPlot)
{
    Track t(30);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i].latitude = 45 + 0.0009 * static_cast<double>(i);
        t[i].longitude = 6;
    }
    auto screen = open(addRoute(t));
    RouteElevationPlotModel plot(*screen);
    EXPECT_FALSE(plot.showsSlopePlot());
    EXPECT_EQ(plot.plotPoints().size(), 30u);
    const auto axis = plot.plotAltitudeDomain();
    EXPECT_EQ(axis.lo, 0);
    EXPECT_EQ(axis.hi, 10);
}

} // namespace
} // namespace corvel
