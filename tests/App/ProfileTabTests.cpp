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
        p.latitude = 45.0 + 0.00045 * i;
        p.longitude = 6.0;
        if (altitudes)
            p.altitude = 1000 + 8.0 * i;
        if (times)
            p.timestamp = dateFromSeconds(1.7e9 + 20.0 * i);
        track.push_back(p);
    }
    return track;
}

ProfileTrackSource sourceOf(Track track)
{
    ProfileTrackSource s;
    auto blob = TrackPointCodec::encode(track);
    s.fetchTrack = [blob] { return std::optional<std::vector<std::uint8_t>>(blob); };
    return s;
}

std::unique_ptr<ElevationProfileTab> tabOver(ProfileTrackSource source, ActivityType type = ActivityType::hiking)
{
    auto model = std::make_unique<ProfileTabModel>(Uuid::random(), type, std::nullopt, std::nullopt, std::move(source));
    auto tab = std::make_unique<ElevationProfileTab>(std::move(model));
    tab->resize(1000, 500);
    return tab;
}

bool settle(ElevationProfileTab& tab)
{
    return QTest::qWaitFor([&] { return !tab.model().isLoading(); }, 10000);
}

QString descriptionOf(const ElevationProfileTab& tab, const char* name)
{
    return tab.findChild<ContentUnavailableView*>(name)->descriptionLabel().text();
}

void send(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

void hover(QWidget& w, QPointF pos) { send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
void press(QWidget& w, QPointF pos) { send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
void dragTo(QWidget& w, QPointF pos) { send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
void release(QWidget& w, QPointF pos) { send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }

/// The widget position of a sample.
QPointF at(const SlopeProfileChart& chart, std::size_t sample)
{
    return {chart.positionOfX(chart.data().hover[sample].x), chart.height() / 2.0};
}

} // namespace

TEST(ProfileTab, ShowsLoadingThenThePanelWithItsFigures)
{
    std::promise<void> gate;
    auto held = gate.get_future().share();
    ProfileTrackSource source = sourceOf(climb(40));
    auto fetch = source.fetchTrack;
    source.fetchTrack = [held, fetch] {
        held.wait();
        return fetch();
    };
    auto tab = tabOver(source);
    EXPECT_EQ(tab->page(), Page::loading);  // before the first load
    tab->show();
    EXPECT_EQ(tab->page(), Page::loading);
    EXPECT_EQ(tab->findChild<QLabel*>("loadingText")->text(), "Chargement du profil…");
    gate.set_value();
    ASSERT_TRUE(settle(*tab));
    EXPECT_EQ(tab->page(), Page::panel);
    QStringList values;
    for (auto* l : tab->panel().findChildren<QLabel*>("summaryValue"))
        values << l->text();
    EXPECT_EQ(values, (QStringList{"1.95 km", "1000 m", "1312 m", "280 m", "0 m"}));
    EXPECT_EQ(tab->chart().data().xAxisLabel, "Distance (km)");
    EXPECT_EQ(tab->chart().data().yAxisLabel, "Altitude (m)");
}

TEST(ProfileTab, TheDistanceAxisSkipsTheStepBetweenTwoParts)
{
    // Two climbs of 40 points (1.95 km each), the second 30 km further north.
    Track track = climb(40);
    for (TrackPoint p : climb(40)) {
        p.latitude += 0.27;
        p.altitude = *p.altitude + 400;
        p.timestamp = dateFromSeconds(secondsSince1970(*p.timestamp) + 3600);
        track.push_back(p);
    }
    ProfileTrackSource source;
    auto blob = TrackPointCodec::encode(track, std::vector<std::size_t>{40});
    source.fetchTrack = [blob] { return std::optional<std::vector<std::uint8_t>>(blob); };
    auto tab = tabOver(source);
    tab->show();
    ASSERT_TRUE(settle(*tab));
    ASSERT_EQ(tab->page(), Page::panel);
    const ElevationProfile& profile = tab->model().profile().trimmedProfile;
    ASSERT_FALSE(profile.empty());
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
            p.latitude += 0.00045 * 39 + c.step / 111'195;
            p.timestamp = dateFromSeconds(secondsSince1970(*p.timestamp) + 20 * 39 + c.seconds);
            track.push_back(p);
        }
        if (c.spike)
            track[*c.spike].longitude += 5000 / 78'700.0;
        ProfileTrackSource source;
        auto blob = TrackPointCodec::encode(track, c.parts);
        source.fetchTrack = [blob] { return std::optional<std::vector<std::uint8_t>>(blob); };
        auto tab = tabOver(source);
        TrackFocus focus;
        tab->setTrackFocus(&focus, TrackGeometry(track, c.parts));
        tab->show();
        ASSERT_TRUE(settle(*tab));
        const SlopeProfileChart& chart = tab->chart();
        ASSERT_EQ(chart.data().hover.size(), track.size());

        // The band spans the chosen points' samples, on either side of the step.
        for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{10, 60}, {45, 70}, {31, 35}}) {
            focus.setSelectedRange(TrackFocus::Range{first, last});
            ASSERT_TRUE(chart.highlightRange());
            EXPECT_EQ(chart.highlightRange()->lo, chart.data().hover[first].x) << first;
            EXPECT_EQ(chart.highlightRange()->hi, chart.data().hover[last].x) << last;
        }
    }
}

TEST(ProfileTab, AFailedFetchOrAnUnreadableBlobShowsTheErrorVerbatim)
{
    ProfileTrackSource failing;
    failing.fetchTrack = []() -> std::optional<std::vector<std::uint8_t>> {
        throw std::runtime_error("La base est verrouillée.");
    };
    auto tab = tabOver(failing);
    tab->show();
    ASSERT_TRUE(settle(*tab));
    EXPECT_EQ(tab->page(), Page::error);
    EXPECT_EQ(tab->findChild<ContentUnavailableView*>("profileError")->titleLabel().text(), "Profil indisponible");
    EXPECT_EQ(descriptionOf(*tab, "profileError"), "La base est verrouillée.");

    ProfileTrackSource garbage;
    garbage.fetchTrack = [] { return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4, 5}); };
    auto bad = tabOver(garbage);
    bad->show();
    ASSERT_TRUE(settle(*bad));
    EXPECT_EQ(bad->page(), Page::error);
    EXPECT_FALSE(descriptionOf(*bad, "profileError").isEmpty());
}

TEST(ProfileTab, WithoutAltitudesOffersTheGenerationAndSpeedStillWorks)
{
    auto tab = tabOver(sourceOf(climb(30, false, true)));
    tab->show();
    ASSERT_TRUE(settle(*tab));
    EXPECT_EQ(tab->page(), Page::noAltitude);
    EXPECT_EQ(descriptionOf(*tab, "noAltitude"), "La trace ne contient pas de données d'altitude.");
    auto* button = tab->findChild<QPushButton*>("generateElevationButton");
    EXPECT_TRUE(button->isVisibleTo(tab.get()));
    EXPECT_EQ(button->text(), "Générer le profil altimétrique");
    const int loads = tab->model().publishedLoads();
    tab->setMetric(ProfileMetric::speed);
    EXPECT_EQ(tab->page(), Page::panel);  // at once, without a reload
    EXPECT_EQ(tab->model().publishedLoads(), loads);
    EXPECT_FALSE(tab->chart().data().area.empty());

    // No times: no speed, and by time the panel says so.
    auto still = tabOver(sourceOf(climb(30, true, false)));
    still->show();
    ASSERT_TRUE(settle(*still));
    still->setMetric(ProfileMetric::speed);
    EXPECT_EQ(still->page(), Page::noSpeed);
    EXPECT_EQ(descriptionOf(*still, "noSpeed"), "La trace n'a pas d'horodatage exploitable pour calculer la vitesse.");
    still->setMetric(ProfileMetric::altitude);
    still->setMode(ProfileMode::time);
    EXPECT_EQ(still->page(), Page::panel);
    EXPECT_TRUE(still->panel().showsTimeUnavailable());

    // An empty store answer: the missing states, no error.
    ProfileTrackSource none;
    none.fetchTrack = [] { return std::optional<std::vector<std::uint8_t>>(); };
    auto empty = tabOver(none);
    empty->show();
    ASSERT_TRUE(settle(*empty));
    EXPECT_EQ(empty->page(), Page::noAltitude);
}

TEST(ProfileTab, TheGenerationReportsItsFailureAndReloadsOnSuccess)
{
    struct Case {
        ElevationEnrichmentResult result;
        QString description;
        Page page;
    };
    const Case cases[] = {
        {ElevationEnrichmentResult::failed("Trace introuvable."), "Échec : Trace introuvable.", Page::noAltitude},
        {ElevationEnrichmentResult::noElevation(),
         "Aucune altitude trouvée pour cette trace (hors couverture des données disponibles).", Page::noAltitude},
        {ElevationEnrichmentResult::updated(30, 30), "La trace ne contient pas de données d'altitude.", Page::panel},
    };
    for (const auto& c : cases) {
        auto stored = std::make_shared<std::vector<std::uint8_t>>(TrackPointCodec::encode(climb(30, false)));
        ProfileTrackSource source;
        source.fetchTrack = [stored] { return std::optional<std::vector<std::uint8_t>>(*stored); };
        source.enrichElevation = [stored, result = c.result]() -> QCoro::Task<ElevationEnrichmentResult> {
            co_await QCoro::sleepFor(60ms);
            if (result.kind == ElevationEnrichmentResult::Kind::updated)
                *stored = TrackPointCodec::encode(climb(30, true));
            co_return result;
        };
        auto tab = tabOver(source);
        tab->show();
        ASSERT_TRUE(settle(*tab));
        auto* button = tab->findChild<QPushButton*>("generateElevationButton");
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->text(), "Calcul de l'altitude…");
        auto* spinner = tab->findChild<QTimer*>("generationSpinner");
        EXPECT_TRUE(spinner->isActive());
        const qint64 frame = button->icon().cacheKey();
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->icon().cacheKey() != frame; }, 10000));  // it turns
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->model().isGeneratingElevation(); }, 10000));
        EXPECT_FALSE(spinner->isActive());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->text(), "Générer le profil altimétrique");
        EXPECT_EQ(tab->page(), c.page);
        EXPECT_EQ(descriptionOf(*tab, "noAltitude"), c.description);
    }
}

TEST(ProfileTab, TheNewestIdentityWinsOverASlowerOlderLoad)
{
    std::promise<void> gate;
    auto held = gate.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto slow = TrackPointCodec::encode(climb(10));
    const auto fresh = TrackPointCodec::encode(climb(60));
    ProfileTrackSource source;
    source.fetchTrack = [=] {
        if (calls->fetch_add(1) == 0) {
            held.wait();  // the first load is held back until the second has published
            return std::optional<std::vector<std::uint8_t>>(slow);
        }
        return std::optional<std::vector<std::uint8_t>>(fresh);
    };
    auto tab = tabOver(source);
    tab->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls->load() == 1; }, 5000));
    const QString first = tab->model().identity();
    tab->model().setLibraryRevision(1);
    EXPECT_NE(tab->model().identity(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model().publishedLoads() == 1; }, 10000));
    EXPECT_EQ(tab->model().profile().trimmedProfile.size(), 60u);
    EXPECT_FALSE(tab->model().isLoading());
    gate.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model().staleLoads() == 1; }, 10000));
    EXPECT_EQ(tab->model().profile().trimmedProfile.size(), 60u);
    EXPECT_EQ(tab->model().publishedLoads(), 1);
    EXPECT_EQ(tab->page(), Page::panel);

    // The same identity again loads nothing; a new pause setting reloads.
    tab->model().setLibraryRevision(1);
    EXPECT_EQ(calls->load(), 2);
    tab->model().setPauseRule({8, 40});
    EXPECT_TRUE(tab->model().identity().endsWith("-8.0-40.0-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->model().publishedLoads() == 2; }, 10000));
    EXPECT_EQ(calls->load(), 3);
}

TEST(ProfileChart, HoverMovesTheHighlightedCoordinateAndLeavingClearsIt)
{
    const Track track = climb(40);
    auto tab = tabOver(sourceOf(track));
    TrackFocus focus;
    tab->setTrackFocus(&focus, TrackGeometry(track, {}));
    tab->show();
    ASSERT_TRUE(settle(*tab));
    SlopeProfileChart& chart = tab->chart();
    QSignalSpy spy(&focus, &TrackFocus::hoveredChanged);
    hover(chart, at(chart, 12));
    ASSERT_EQ(spy.count(), 1);
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 12u);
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
    auto tab = tabOver(sourceOf(track));
    tab->setMetric(ProfileMetric::speed);
    TrackFocus focus;
    tab->setTrackFocus(&focus, geometry);
    tab->show();
    ASSERT_TRUE(settle(*tab));
    SlopeProfileChart& chart = tab->chart();
    ASSERT_EQ(chart.data().hover.size(), 15001u);

    // The chart's hover is the map's highlight, counted in track points.
    hover(chart, at(chart, 600));
    ASSERT_TRUE(focus.hovered());
    EXPECT_EQ(focus.hovered()->index, 1200u);
    EXPECT_EQ(focus.hovered()->coordinate, coordinates[1200]);
    EXPECT_EQ(chart.selectedIndex(), 600u);

    // The map's highlight moves the chart's crosshair, to the nearest sample, without echo.
    QSignalSpy spy(&focus, &TrackFocus::hoveredChanged);
    focus.setHovered(TrackFocus::Point{5003, coordinates[5003]});
    EXPECT_EQ(chart.selectedIndex(), 2501u);
    ASSERT_TRUE(chart.renderer().hover());
    EXPECT_EQ(chart.renderer().hover()->x, chart.data().hover[2501].x);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(focus.hovered()->index, 5003u);
    focus.setHovered(std::nullopt);
    EXPECT_FALSE(chart.selectedIndex());
    EXPECT_FALSE(chart.renderer().hover());

    // Leaving the chart clears the map's highlight; so does a rebuild of the series.
    hover(chart, at(chart, 10));
    EXPECT_EQ(focus.hovered()->index, 20u);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&chart, &leave);
    EXPECT_FALSE(focus.hovered());
    hover(chart, at(chart, 10));
    ASSERT_TRUE(focus.hovered());
    tab->setMode(ProfileMode::time);
    EXPECT_FALSE(focus.hovered());

    // A focus that goes away leaves the chart working.
    {
        TrackFocus brief;
        tab->setTrackFocus(&brief, geometry);
    }
    hover(chart, at(chart, 30));
    EXPECT_EQ(chart.selectedIndex(), 30u);
}

TEST(ProfileChart, ShortDragsAndDragsBackToTheStartReportNothing)
{
    auto tab = tabOver(sourceOf(climb(40)));
    std::vector<std::pair<double, double>> ranges;
    tab->setOnSelectRange([&](double a, double b) { ranges.emplace_back(a, b); });
    tab->show();
    ASSERT_TRUE(settle(*tab));
    SlopeProfileChart& chart = tab->chart();

    const QPointF start = at(chart, 10);
    press(chart, start);
    dragTo(chart, start + QPointF(4, 3));  // 5 points: not yet a drag
    release(chart, start + QPointF(4, 3));
    EXPECT_TRUE(ranges.empty());

    press(chart, start);
    dragTo(chart, at(chart, 25));
    dragTo(chart, start);
    release(chart, start);
    EXPECT_TRUE(ranges.empty());
}

TEST(ProfileChart, ARangeDragCallsBackInMetresAlsoForSailing)
{
    for (const ActivityType type : {ActivityType::hiking, ActivityType::sailing}) {
        const Track track = climb(40);
        auto tab = tabOver(sourceOf(track), type);
        TrackFocus focus;
        tab->setTrackFocus(&focus, TrackGeometry(track, {}));
        std::vector<std::pair<double, double>> ranges;
        tab->setOnSelectRange([&](double a, double b) { ranges.emplace_back(a, b); });
        tab->show();
        ASSERT_TRUE(settle(*tab));
        SlopeProfileChart& chart = tab->chart();
        press(chart, at(chart, 30));
        dragTo(chart, at(chart, 20));
        dragTo(chart, at(chart, 8));
        ASSERT_TRUE(focus.hovered());
        EXPECT_EQ(focus.hovered()->index, 8u);
        release(chart, at(chart, 8));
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
    for (int i = 0; i <= 10; ++i) {
        SlopeHoverSample s;
        s.x = i;
        s.distanceKm = i;
        data.hover.push_back(s);
    }
    data.xDomainHi = 10;
    data.yDomainHi = 100;
    chart.setData(data);
    chart.setJunctions({2, 7});
    std::vector<std::pair<int, double>> moves;
    int ended = 0;
    chart.setOnJunctionDrag([&](int i, double x) { moves.emplace_back(i, x); });
    chart.setOnJunctionDragEnded([&] { ++ended; });
    const QPointF six(chart.positionOfX(6), 100);
    press(chart, six);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].first, 1);
    EXPECT_NEAR(moves[0].second, 6, 1e-9);
    dragTo(chart, QPointF(chart.positionOfX(8.5), 100));
    EXPECT_EQ(moves.back().first, 1);
    release(chart, QPointF(chart.positionOfX(8.5), 100));
    EXPECT_EQ(ended, 1);

    chart.setJunctions({});
    moves.clear();
    press(chart, six);
    release(chart, six);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(ended, 2);
}
