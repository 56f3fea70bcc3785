/*
 * Drives the elevation profile tab and its slope chart the way the activity screen, the pointer
 * and the map do. Synthetic tracks go through the track codec and the derivation, the result is
 * handed to the tab's model, and the tests then read the page, the labels and the chart data.
 * Mouse events sent straight to the chart must come out as a hover or a chosen range, and a
 * TrackFocus shared with the tab carries hover and stretch between the two sides. Chart samples
 * and track points are counted separately, because a long series is thinned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include "Corvel/Charts/ElevationProfileTab.h"
#include "Corvel/Charts/ProfilePanel.h"
#include "Corvel/Charts/ProfileTabModel.h"
#include "Corvel/Charts/SlopeProfileChart.h"
#include "Corvel/Style/ContentUnavailable.h"
#include "CorvelMapKit/View/TrackFocus.h"
#include "CorvelCore/Track/TrackPointCodec.h"

using namespace corvel;
using namespace std::chrono_literals;
using Page = ElevationProfileTab::Page;

namespace {

/// A climb of `n` points 50 m apart, a point every 20 s, with or without altitudes and times.
Track climb(int n, bool altitudes = true, bool times = true)
{
    Track track;
    for (int i = 0; i < n; ++i) {
        TrackPoint p;
        // 0.00045 degrees of latitude at about 111,195 m a degree makes 50 m. So 40 points have 39
        // steps and cover 1.95 km, rising from 1000 m to 1312 m.
        p.latitude = 45.0 + 0.00045 * i;
        p.longitude = 6.0;
        if (altitudes)
            p.altitude = 1000 + 8.0 * i;
        // 20 s for 50 m is a steady 2.5 m/s, so the speed series is regular and distance and time
        // grow in proportion.
        if (times)
            p.timestamp = dateFromSeconds(1.7e9 + 20.0 * i);
        track.push_back(p);
    }
    return track;
}

/// The activity screen's one derivation of a track as the store keeps it, under the default pauses.
std::shared_ptr<const DerivedProfile> derived(const Track& track, const std::vector<std::size_t>& parts = {},
                                              ActivityType type = ActivityType::hiking)
{
    // The round trip through the codec makes the derivation work on decoded points and part
    // starts. `parts` holds the index at which a later part opens: {40} splits 80 points into 0 to
    // 39 and 40 to 79.
    const TrackPointCodec::PartedTrack stored = TrackPointCodec::decodeParted(TrackPointCodec::encode(track, parts));
    return std::make_shared<const DerivedProfile>(
        ProfileDerivation::derive(stored.points, stored.partStarts, {PauseRule{}, type}));
}

std::unique_ptr<ElevationProfileTab> tabOver(ActivityType type = ActivityType::hiking, ProfileTrackSource source = {})
{
    auto model = std::make_unique<ProfileTabModel>(Uuid::random(), type, std::move(source));
    auto tab = std::make_unique<ElevationProfileTab>(std::move(model));
    // A fixed size gives the chart a width, which the conversions from sample to pixel depend on.
    tab->resize(1000, 500);
    return tab;
}

/// The tab shown with the screen's profile of `track` handed over.
std::unique_ptr<ElevationProfileTab> tabShowing(const Track& track, ActivityType type = ActivityType::hiking)
{
    auto tab = tabOver(type);
    // The type goes to both the model and the derivation, so the two agree on the activity.
    tab->model().show(derived(track, {}, type), StoredFigures{});
    return tab;
}

QString tabDescriptionOf(const ElevationProfileTab& tab, const char* name)
{
    // The name must be the object name of a ContentUnavailableView already inside the tab.
    return tab.findChild<ContentUnavailableView*>(name)->descriptionLabel().text();
}

void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // `button` is the one that changed and `buttons` those held once the event has happened.
    // sendEvent delivers synchronously, so a test can check the effect on the next line.
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void hover(QWidget& w, QPointF pos) { send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
void press(QWidget& w, QPointF pos) { send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
// A move names no changed button; the left button in the held set is what sets a drag apart from a
// hover.
void dragTo(QWidget& w, QPointF pos) { send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
void release(QWidget& w, QPointF pos) { send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }

/// The widget position of a sample.
QPointF chartPointAt(const SlopeProfileChart& chart, std::size_t sample)
{
    // `sample` indexes the chart's hover samples, not the track's points, and must be below their
    // count. The height is the middle of the widget, since the horizontal position is what picks a
    // sample.
    return {chart.positionOfX(chart.data().hover[sample].x), chart.height() / 2.0};
}

} // namespace

TEST(ProfileTab, ShowsLoadingThenThePanelWithItsFigures)
{
    auto tab = tabOver();
    EXPECT_EQ(tab->page(), Page::loading);  // until the screen hands its profile over
    tab->show();
    EXPECT_EQ(tab->page(), Page::loading);
    EXPECT_EQ(tab->findChild<QLabel*>("loadingText")->text(), "Chargement du profil…");
    // The handover takes effect within the call: loading has ended and the page has changed
    // without a wait.
    tab->model().show(derived(climb(40)), StoredFigures{});
    EXPECT_FALSE(tab->model().isLoading());
    EXPECT_EQ(tab->page(), Page::panel);
    QStringList values;
    for (auto* l : tab->panel().findChildren<QLabel*>("summaryValue"))
        values << l->text();
    // 39 steps of 50 m give 1.95 km, and 1000 + 8 × 39 gives 1312 m. The climb of 280 m is less
    // than the 312 m between the two ends, so it is not their plain difference.
    EXPECT_EQ(values, (QStringList{"1.95 km", "1000 m", "1312 m", "280 m", "0 m"}));
    EXPECT_EQ(tab->chart().data().xAxisLabel, "Distance (km)");
    EXPECT_EQ(tab->chart().data().yAxisLabel, "Altitude (m)");
}

TEST(ProfileTab, TheDistanceAxisSkipsTheStepBetweenTwoParts)
{
    // Two climbs of 40 points (1.95 km each), the second 30 km further north.
    Track track = climb(40);
    // The loop copies each point, so the shifts apply to the second climb alone. It starts an hour
    // after the first one started, which is 2820 s after the first one's last point at 780 s.
    for (TrackPoint p : climb(40)) {
        p.latitude += 0.27;
        p.altitude = *p.altitude + 400;
        p.timestamp = dateFromSeconds(secondsSince1970(*p.timestamp) + 3600);
        track.push_back(p);
    }
    auto tab = tabOver();
    tab->model().show(derived(track, {40}), StoredFigures{});
    tab->show();
    ASSERT_EQ(tab->page(), Page::panel);
    const ElevationProfile& profile = tab->model().profile().trimmedProfile;
    ASSERT_FALSE(profile.empty());
    // Two parts of 1950 m make 3900 m. Counting the step between them, some 28 km, would bring the
    // total to about 32 km.
    EXPECT_NEAR(profile.back().distanceFromStart, 2 * 1950, 10);
}

TEST(ProfileChart, TheChosenStretchLandsWhereChosenAfterTheStepIntoAPart)
{
    // Two climbs of 40 points 50 m apart, 20 s a step: the second opening an
    // hour later 1 km or 5 km north of the first's end; or at the track's pace
    // 50 m on (ground covered); or no part at all but one point 5 km off for
    // a step (a position jump).
    struct Case {
        const char* name;
        double step, seconds;
        std::vector<std::size_t> parts;
        std::optional<std::size_t> spike = {};
    };
    const Case cases[] = {{"1 km, an hour", 1000, 3600, {40}},
                          {"5 km, an hour", 5000, 3600, {40}},
                          {"at the track's pace", 50, 20, {40}},
                          {"a jump", 50, 20, {}, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Track track = climb(40);
        for (TrackPoint p : climb(40)) {
            // The first term moves the copy onto the end of the first climb, the second adds the
            // step in metres turned into degrees: 1000 m is about 0.009 degrees. The time below is
            // built alike, from 780 s plus the gap.
            p.latitude += 0.00045 * 39 + c.step / 111'195;
            p.timestamp = dateFromSeconds(secondsSince1970(*p.timestamp) + 20 * 39 + c.seconds);
            track.push_back(p);
        }
        // At 45 degrees north a degree of longitude is roughly 78,700 m, so this puts point 30
        // about 5 km east while its neighbours stay in place.
        if (c.spike)
            track[*c.spike].longitude += 5000 / 78'700.0;
        auto tab = tabOver();
        TrackFocus focus;
        // The focus is attached while the tab is still loading, so the chart has to apply it to a
        // profile that comes later.
        tab->setTrackFocus(&focus, TrackGeometry(track, c.parts));
        tab->model().show(derived(track, c.parts), StoredFigures{});
        tab->show();
        const SlopeProfileChart& chart = tab->chart();
        // 80 points are too few to be thinned, so a point's index is also its sample's index in
        // the checks below.
        ASSERT_EQ(chart.data().hover.size(), track.size());

        // The band spans the chosen points' samples, on either side of the step.
        for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{10, 60}, {45, 70}, {31, 35}}) {
            // With the second climb opening at 40, the first range crosses the step, the second
            // lies wholly beyond it and the third before it, just after the displaced point 30.
            focus.setSelectedRange(TrackFocus::Range{first, last});
            ASSERT_TRUE(chart.highlightRange());
            // Compared exactly, because an edge that falls on a sample must take that sample's own
            // x.
            EXPECT_EQ(chart.highlightRange()->lo, chart.data().hover[first].x) << first;
            EXPECT_EQ(chart.highlightRange()->hi, chart.data().hover[last].x) << last;
        }
    }
}

TEST(ProfileChart, TheBandIsTheFocusStretchInAnyModeAndGoesWithIt)
{
    // 30,000 points without altitudes are thinned to every 2nd: the band runs
    // from the stretch's first point to its last, placed between the samples
    // around each by the track's metres.
    const Track track = climb(30001, false, true);
    auto tab = tabShowing(track);
    tab->setMetric(ProfileMetric::speed);
    TrackFocus focus;
    focus.setSelectedRange(TrackFocus::Range{1000, 5001});
    tab->setTrackFocus(&focus, TrackGeometry(track, {}));
    tab->show();
    const SlopeProfileChart& chart = tab->chart();
    // Keeping the even points 0, 2, … 30000 leaves 15001 samples, so sample s stands for point 2s.
    ASSERT_EQ(chart.data().hover.size(), 15001u);
    // Reads the chart's data at the moment of the call, so the same helper serves again after the
    // mode changes the x values.
    const auto between = [&](std::size_t sample) {
        return (chart.data().hover[sample].x + chart.data().hover[sample + 1].x) / 2;
    };
    ASSERT_TRUE(chart.highlightRange());  // a stretch chosen before the chart came
    // Point 1000 was kept as sample 500 and matches exactly. Point 5001 was thinned out: it lies
    // between samples 2500 and 2501, which are points 5000 and 5002.
    EXPECT_DOUBLE_EQ(chart.highlightRange()->lo, chart.data().hover[500].x);
    EXPECT_NEAR(chart.highlightRange()->hi, between(2500), 1e-9) << "point 5001, halfway to the next sample";

    // In time mode the x values are different ones, but the points are evenly spaced in time too,
    // so 5001 is still halfway.
    tab->setMode(ProfileMode::time);
    ASSERT_TRUE(chart.highlightRange());
    EXPECT_DOUBLE_EQ(chart.highlightRange()->lo, chart.data().hover[500].x);
    EXPECT_NEAR(chart.highlightRange()->hi, between(2500), 1e-6);

    focus.setSelectedRange(TrackFocus::Range{7, 7});  // one point spans nothing
    EXPECT_FALSE(chart.highlightRange());
    focus.setSelectedRange(std::nullopt);
    EXPECT_FALSE(chart.highlightRange());
    // The last point is 30000, so the end at 40000 is held to the last sample instead of dropping
    // the whole band.
    focus.setSelectedRange(TrackFocus::Range{29000, 40000});  // past the end: up to the last sample
    ASSERT_TRUE(chart.highlightRange());
    EXPECT_EQ(chart.highlightRange()->hi, chart.data().hover.back().x);
    tab->setTrackFocus(nullptr, TrackGeometry());
    EXPECT_FALSE(chart.highlightRange());
}

TEST(ProfileTab, WithoutAltitudesOffersTheGenerationAndSpeedStillWorks)
{
    auto tab = tabShowing(climb(30, false, true));
    tab->show();
    EXPECT_EQ(tab->page(), Page::noAltitude);
    EXPECT_EQ(tabDescriptionOf(*tab, "noAltitude"), "La trace ne contient pas de données d'altitude.");
    auto* button = tab->findChild<QPushButton*>("generateElevationButton");
    EXPECT_TRUE(button->isVisibleTo(tab.get()));
    EXPECT_EQ(button->text(), "Générer le profil altimétrique");
    // The count taken before the switch shows that the page is chosen from the profile already at
    // hand.
    const int loads = tab->model().publishedLoads();
    tab->setMetric(ProfileMetric::speed);
    EXPECT_EQ(tab->page(), Page::panel);  // at once, without a reload
    EXPECT_EQ(tab->model().publishedLoads(), loads);
    EXPECT_FALSE(tab->chart().data().area.empty());

    // No times: no speed, and by time the panel says so.
    auto still = tabShowing(climb(30, true, false));
    still->show();
    still->setMetric(ProfileMetric::speed);
    EXPECT_EQ(still->page(), Page::noSpeed);
    EXPECT_EQ(tabDescriptionOf(*still, "noSpeed"), "La trace n'a pas d'horodatage exploitable pour calculer la vitesse.");
    still->setMetric(ProfileMetric::altitude);
    // Missing times do not lead to a separate page here: with the altitude metric the panel stays
    // and carries the notice itself.
    still->setMode(ProfileMode::time);
    EXPECT_EQ(still->page(), Page::panel);
    EXPECT_TRUE(still->panel().showsTimeUnavailable());

    // No track (none stored, or one the screen could not read): the missing states.
    auto empty = tabOver();
    // A null profile is an answer, not a wait: it ends the loading page and leads to the missing
    // state of the current metric.
    empty->model().show(nullptr, StoredFigures{});
    empty->show();
    EXPECT_EQ(empty->page(), Page::noAltitude);
    empty->setMetric(ProfileMetric::speed);
    EXPECT_EQ(empty->page(), Page::noSpeed);
}

TEST(ProfileTab, TheGenerationReportsItsFailureAndShowsTheScreensNewDerivation)
{
    struct Case {
        ElevationEnrichmentResult result;
        QString description;
    };
    const Case cases[] = {
        {ElevationEnrichmentResult::failed("Trace introuvable."), "Échec : Trace introuvable."},
        {ElevationEnrichmentResult::noElevation(),
         "Aucune altitude trouvée pour cette trace (hors couverture des données disponibles)."},
        {ElevationEnrichmentResult::updated(30, 30), "La trace ne contient pas de données d'altitude."},
    };
    for (const auto& c : cases) {
        ProfileTrackSource source;
        // The captured result lives in the lambda object and not in the coroutine, so that object
        // has to last beyond the sleep.
        source.enrichElevation = [result = c.result]() -> QCoro::Task<ElevationEnrichmentResult> {
            // Suspending here leaves the generation in progress when the click returns, so the
            // disabled button, its text and the spinner can be observed.
            co_await QCoro::sleepFor(60ms);
            co_return result;
        };
        auto tab = tabOver(ActivityType::hiking, source);
        tab->model().show(derived(climb(30, false)), StoredFigures{});
        tab->show();
        auto* button = tab->findChild<QPushButton*>("generateElevationButton");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->text(), "Calcul de l'altitude…");
        auto* spinner = tab->findChild<QTimer*>("generationSpinner");
        EXPECT_TRUE(spinner->isActive());
        // An icon's cache key changes when the icon is replaced, so a new frame is detected
        // without comparing pixels.
        const qint64 frame = button->icon().cacheKey();
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->icon().cacheKey() != frame; }, 10000));  // it turns
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->model().isGeneratingElevation(); }, 10000));
        EXPECT_FALSE(spinner->isActive());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), "Générer le profil altimétrique");
        EXPECT_EQ(tab->page(), Page::noAltitude);
        // Even the updated case still shows the plain missing-altitude text at this point, since
        // the tab does not derive the track again by itself.
        EXPECT_EQ(tabDescriptionOf(*tab, "noAltitude"), c.description);
        if (c.result.kind == ElevationEnrichmentResult::Kind::updated) {
            // The store moved on: the screen derives the track again and hands it over.
            tab->model().show(derived(climb(30, true)), StoredFigures{});
            EXPECT_EQ(tab->page(), Page::panel);
        }
    }
}

TEST(ProfileTab, NewFiguresBesideTheSameProfileKeepTheHoverAndANewProfileClearsIt)
{
    const Track track = climb(40);
    auto tab = tabOver();
    TrackFocus focus;
    tab->setTrackFocus(&focus, TrackGeometry(track, {}));
    // Held in one pointer because the same derivation is handed over three times below, twice with
    // equal figures and once with others.
    const auto profile = derived(track);
    tab->model().show(profile, StoredFigures{});
    tab->show();
    ASSERT_EQ(tab->model().publishedLoads(), 1);
    tab->model().show(profile, StoredFigures{});  // the same again: nothing to do
    EXPECT_EQ(tab->model().publishedLoads(), 1);

    SlopeProfileChart& chart = tab->chart();
    hover(chart, chartPointAt(chart, 12));
    ASSERT_TRUE(focus.hovered());
    // The stored climb is shown over the profile's own; the map's hover stays.
    tab->model().show(profile, StoredFigures{500, 20, std::nullopt, 0});
    // Different figures count as a new publication even though the profile is the same one.
    EXPECT_EQ(tab->model().publishedLoads(), 2);
    // The stored 500 m replaces the climb in what the model shows, while the shared profile keeps
    // its own lower value.
    EXPECT_DOUBLE_EQ(tab->model().profile().dPlus, 500);
    EXPECT_LT(profile->dPlus, 500);
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 12u);
    // Hovering again makes sure the chart has a selected sample, so that the clearing checked
    // below is a real change.
    hover(chart, chartPointAt(chart, 12));
    ASSERT_EQ(chart.selectedIndex(), 12u);
    // Another derivation (a new pause rule, new altitudes) rebuilds the chart and clears the hover.
    tab->model().show(derived(climb(60)), StoredFigures{});
    EXPECT_EQ(tab->model().profile().trimmedProfile.size(), 60u);
    EXPECT_FALSE(chart.selectedIndex());
    EXPECT_FALSE(focus.hovered());
}

TEST(ProfileChart, HoverMovesTheHighlightedCoordinateAndLeavingClearsIt)
{
    const Track track = climb(40);
    auto tab = tabShowing(track);
    TrackFocus focus;
    tab->setTrackFocus(&focus, TrackGeometry(track, {}));
    tab->show();
    SlopeProfileChart& chart = tab->chart();
    // Attached after the setup, so the counts cover the pointer's effects alone: one signal for
    // the move and a second for leaving.
    QSignalSpy spy(&focus, &TrackFocus::hoveredChanged);
    hover(chart, chartPointAt(chart, 12));
    ASSERT_EQ(spy.count(), 1);
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 12u);
    // Point 12 lies at 45.0054 degrees: the focus receives the track point's own coordinate.
    EXPECT_NEAR(focus.hovered()->coordinate.latitude, 45.0 + 0.00045 * 12, 1e-9);
    EXPECT_EQ(chart.selectedIndex(), 12u);
    ASSERT_TRUE(chart.renderer().hover());
    EXPECT_EQ(chart.renderer().hover()->tooltip->rows.front().label, "Altitude");

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(focus.hovered());
    EXPECT_FALSE(chart.selectedIndex());
}

TEST(ProfileChart, TheSharedTrackFocusCarriesTheHoverBothWays)
{
    // 30,000 points without altitudes are thinned to every 2nd: samples and track points differ.
    const Track track = climb(30001, false, true);
    std::vector<Coordinate> coordinates;
    for (const auto& p : track)
        coordinates.push_back({p.latitude, p.longitude});
    const TrackGeometry geometry(track, {});
    auto tab = tabShowing(track);
    tab->setMetric(ProfileMetric::speed);
    TrackFocus focus;
    tab->setTrackFocus(&focus, geometry);
    tab->show();
    SlopeProfileChart& chart = tab->chart();
    ASSERT_EQ(chart.data().hover.size(), 15001u);

    // The chart's hover is the map's highlight, counted in track points.
    hover(chart, chartPointAt(chart, 600));
    ASSERT_TRUE(focus.hovered());
    // Sample 600 stands for point 1200 after thinning; the focus counts in track points while the
    // chart's selection stays in samples.
    EXPECT_EQ(focus.hovered()->index, 1200u);
    EXPECT_EQ(focus.hovered()->coordinate, coordinates[1200]);
    EXPECT_EQ(chart.selectedIndex(), 600u);

    // The map's highlight moves the chart's crosshair, to the nearest sample, without echo.
    QSignalSpy spy(&focus, &TrackFocus::hoveredChanged);
    // Point 5003 was thinned out and lies as far from sample 2501 (point 5002) as from 2502 (point
    // 5004); the lower one is taken.
    focus.setHovered(TrackFocus::Point{5003, coordinates[5003]});
    EXPECT_EQ(chart.selectedIndex(), 2501u);
    ASSERT_TRUE(chart.renderer().hover());
    EXPECT_EQ(chart.renderer().hover()->x, chart.data().hover[2501].x);
    // The one signal is the test's own. Had the chart written its sample back, there would be a
    // second one and the index would have become 5002.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(focus.hovered()->index, 5003u);
    focus.setHovered(std::nullopt);
    EXPECT_FALSE(chart.selectedIndex());
    EXPECT_FALSE(chart.renderer().hover());

    // Leaving the chart clears the map's highlight; so does a rebuild of the series.
    hover(chart, chartPointAt(chart, 10));
    EXPECT_EQ(focus.hovered()->index, 20u);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(focus.hovered());
    hover(chart, chartPointAt(chart, 10));
    ASSERT_TRUE(focus.hovered());
    // Changing the mode rebuilds the series under a still pointer, so the old hover is dropped
    // instead of being carried to new x values.
    tab->setMode(ProfileMode::time);
    EXPECT_FALSE(focus.hovered());

    // A focus that goes away leaves the chart working.
    {
        // Destroyed at the end of the block while still attached, so the hover that follows must
        // work with no focus behind it.
        TrackFocus brief;
        tab->setTrackFocus(&brief, geometry);
    }
    hover(chart, chartPointAt(chart, 30));
    EXPECT_EQ(chart.selectedIndex(), 30u);
}

TEST(ProfileChart, ShortDragsAndDragsBackToTheStartReportNothing)
{
    auto tab = tabShowing(climb(40));
    std::vector<std::pair<double, double>> ranges;
    tab->setOnSelectRange([&](double a, double b) { ranges.emplace_back(a, b); });
    tab->show();
    SlopeProfileChart& chart = tab->chart();

    const QPointF start = chartPointAt(chart, 10);
    press(chart, start);
    dragTo(chart, start + QPointF(4, 3));  // 5 points: not yet a drag
    release(chart, start + QPointF(4, 3));
    EXPECT_TRUE(ranges.empty());

    press(chart, start);
    // Sample 25 is far enough out to count as a drag, so it is the return to the starting point
    // that leaves nothing to report.
    dragTo(chart, chartPointAt(chart, 25));
    dragTo(chart, start);
    release(chart, start);
    EXPECT_TRUE(ranges.empty());
}

TEST(ProfileChart, ARangeDragCallsBackInMetresAlsoForSailing)
{
    // Both types are held to the same distances in metres from the derived profile, whatever unit
    // the chart shows.
    for (const ActivityType type : {ActivityType::hiking, ActivityType::sailing}) {
        const Track track = climb(40);
        auto tab = tabShowing(track, type);
        TrackFocus focus;
        tab->setTrackFocus(&focus, TrackGeometry(track, {}));
        std::vector<std::pair<double, double>> ranges;
        tab->setOnSelectRange([&](double a, double b) { ranges.emplace_back(a, b); });
        tab->show();
            SlopeProfileChart& chart = tab->chart();
        // The drag runs from right to left, from sample 30 to 8, yet the callback must receive the
        // lower distance first.
        press(chart, chartPointAt(chart, 30));
        dragTo(chart, chartPointAt(chart, 20));
        dragTo(chart, chartPointAt(chart, 8));
        ASSERT_TRUE(focus.hovered());
        // The hover follows the pointer during the drag as well; with 40 points nothing is
        // thinned, so sample 8 is point 8.
        EXPECT_EQ(focus.hovered()->index, 8u);
        release(chart, chartPointAt(chart, 8));
        ASSERT_EQ(ranges.size(), 1u);
        const auto& profile = tab->model().profile().trimmedProfile;
        EXPECT_NEAR(ranges[0].first, profile[8].distanceFromStart, 1e-6);
        EXPECT_NEAR(ranges[0].second, profile[30].distanceFromStart, 1e-6);
        EXPECT_FALSE(focus.hovered());  // cleared at the end of the drag
    }
}

TEST(ProfileChart, JunctionDragsGrabTheNearestJunctionAtOnce)
{
    SlopeProfileChart chart;
    chart.resize(800, 300);
    SlopeProfileChartData data;
    // Eleven samples one unit apart, set on a bare chart with no tab or model, make x values and
    // junction positions easy to compare.
    for (int i = 0; i <= 10; ++i) {
        SlopeHoverSample s;
        s.x = i;
        s.distanceKm = i;
        data.hover.push_back(s);
    }
    data.xDomainHi = 10;
    data.yDomainHi = 100;
    chart.setData(data);
    // The press below at 6 is 1 away from the junction at 7 and 4 away from the one at 2, so index
    // 1 is grabbed.
    chart.setJunctions({2, 7});
    std::vector<std::pair<int, double>> moves;
    int ended = 0;
    chart.setOnJunctionDrag([&](int i, double x) { moves.emplace_back(i, x); });
    chart.setOnJunctionDragEnded([&] { ++ended; });
    const QPointF six(chart.positionOfX(6), 100);
    press(chart, six);
    // The press alone already reports a move to the pointer's position; unlike a range drag, it
    // waits for no minimum distance.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 1);
    EXPECT_NEAR(moves[0].second, 6, 1e-9);
    // The junction chosen at the press stays the one being moved, here past its old place at 7.
    dragTo(chart, QPointF(chart.positionOfX(8.5), 100));
    EXPECT_EQ(moves.back().first, 1);
    release(chart, QPointF(chart.positionOfX(8.5), 100));
    EXPECT_EQ(ended, 1);

    // Without junctions a press has nothing to move, but the release still calls the end callback,
    // which brings the count to 2.
    chart.setJunctions({});
    moves.clear();
    press(chart, six);
    release(chart, six);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(ended, 2);
}
