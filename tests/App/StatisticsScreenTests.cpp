// The statistics mode in a real main window over a real hub and store: the
// screen's inputs from the list, its modes and metrics, the empty states, and
// a record that opens its activity in the activities mode.
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Statistics/StatisticsCharts.h"
#include "Corvel/Statistics/StatisticsPanels.h"
#include "Corvel/Statistics/StatisticsScreen.h"
#include "Corvel/Statistics/StatisticsView.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/App/ShellFixtures.h"

namespace corvel {
namespace {

using test::Entry;

// Gives a start time in the unit the fixture entries use, seconds since 1970, from a fixed UTC
// date, so the years and months asserted below come from constants and not from the day the tests
// run.
double dayAt(int y, int m, int d) { return secondsSince1970(UtcCalendar::date(y, m, d, 10)); }

// Each test adds its activities first, then calls show(), then enter(). The view that enter()
// returns belongs to the window and lasts only while the statistics mode is on.
class StatisticsScreenTest : public test::LibraryTest {
protected:
    StatisticsScreenTest()
        : gate(hub.defaults(), test::gateEnvironment(212)), registry(hub, gate),
          window(std::make_unique<WindowModel>(hub.repository(), std::make_unique<LibraryModel>(hub)), gate)
    {
        // The statistics screen is registered before the content view receives the registry, so it
        // is already there when the mode button is first used.
        registerStatisticsScreen(registry);
        content = new ContentView(window, hub, [](const Uuid&) {}, &registry);
        window.resize(1280, 800);
    }

    AppNavigationModel& navigation() { return window.model().navigation(); }
    // Waits for the work started by onDisplay() to finish, so assertions do not race with the
    // list's loading.
    void show()
    {
        window.show();
        test::await(content->onDisplay());
    }
    // Goes through the real mode button rather than the model, so the button must exist and be
    // enabled. A failed EXPECT does not stop the test, hence callers check the returned pointer
    // for null before using it.
    StatisticsView* enter()
    {
        auto* button = window.findChild<QToolButton*>(QStringLiteral("modeStatistics"));
        EXPECT_TRUE(button && button->isEnabled());
        if (button)
            button->click();
        return content->statisticsView();
    }
    // Finds a picker's button by its visible label, so a changed label makes this return null. The
    // picker itself must exist in the view.
    static QToolButton* segment(StatisticsView& view, const char* picker, const QString& label)
    {
        for (auto* b : view.findChild<QWidget*>(picker)->findChildren<QToolButton*>())
            if (b->text() == label)
                return b;
        return nullptr;
    }
    // A label that is not there reads as an empty string, so the comparison fails with a readable
    // message instead of a crash.
    static QString labelText(QWidget& view, const char* name)
    {
        auto* l = view.findChild<QLabel*>(name);
        return l ? l->text() : QString();
    }

    // The order of these members matters: registry and window are both built from gate, so gate
    // comes first and is destroyed last.
    UpdateGate gate;
    WindowRegistry registry;
    MainWindow window;
    ContentView* content = nullptr;
};

TEST_F(StatisticsScreenTest, TheModeShowsTheListOrTheSelectionAndARecordOpensItsActivity)
{
    // The three activities fall in three different years and cover two types. This one has the
    // largest climb, 900 against 300 and 200, so it must hold the climbing record.
    const Uuid a = add({.title = "Col", .type = ActivityType::hiking, .start = dayAt(2022, 7, 3), .distance = 12000,
                        .elevationGain = 900});
    const Uuid b = add({.title = "Boucle", .type = ActivityType::cyclingRoad, .start = dayAt(2023, 5, 1), .distance = 40000,
                        .elevationGain = 300});
    const Uuid c = add({.title = "Tour", .type = ActivityType::hiking, .start = dayAt(2024, 1, 9), .distance = 8000,
                        .elevationGain = 200});
    show();
    StatisticsView* view = enter();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(navigation().visualizationMode(), VisualizationMode::statistics);
    EXPECT_EQ(view->mode(), StatisticsMode::selection);
    EXPECT_EQ(view->metric(), StatsMetric::distance);
    // With nothing selected, the whole list is counted.
    EXPECT_EQ(labelText(*view, "countLine"), "3 sorties affichées");
    EXPECT_NE(view->findChild<QWidget*>("breakdownSection"), nullptr);
    EXPECT_EQ(view->findChildren<RecordRow*>().size(), 4u);

    // A selection in the list: only it, and the count says so.
    navigation().setListSelection({a});
    EXPECT_EQ(labelText(*view, "countLine"), "1 sortie sélectionnée");
    EXPECT_EQ(view->findChild<QWidget*>("breakdownSection"), nullptr);  // one type: no breakdown
    // Clearing the selection brings all three activities back, which the three annual rows below
    // depend on.
    navigation().setListSelection({});

    // The metric drives the histogram; a resize recomputes nothing.
    QTest::mouseClick(segment(*view, "metricPicker", "Sorties"), Qt::LeftButton);
    EXPECT_EQ(view->metric(), StatsMetric::count);
    auto* histogramTitle = view->findChild<QWidget*>("distributionSection")->findChild<QLabel*>();
    // The metric is now the count, yet the histogram is still titled by distance.
    EXPECT_EQ(histogramTitle->text(), "Répartition — Distance");
    const auto computed = view->computations();
    // The counter is read before the resize. Processing events and then forcing a repaint lets
    // layout and painting really happen, so an equal counter afterwards shows that neither
    // computed the figures again.
    window.resize(1100, 760);
    QApplication::processEvents();
    view->repaint();
    EXPECT_EQ(view->computations(), computed);

    // The annual review lists every year, newest first, and follows the metric.
    QTest::mouseClick(segment(*view, "modePicker", "Bilan annuel"), Qt::LeftButton);
    ASSERT_EQ(view->mode(), StatisticsMode::annual);
    ASSERT_NE(view->annualFigures(), nullptr);
    ASSERT_EQ(view->annualFigures()->rows.size(), 3u);
    EXPECT_EQ(view->annualFigures()->rows[0].year, 2024);
    // Cells are named by year and month. May 2023 holds one activity of 40000 m, so it reads 1 by
    // count and 40 by distance, while June has none and shows a dash.
    EXPECT_EQ(labelText(*view, "cell-2023-5"), "1");
    QTest::mouseClick(segment(*view, "metricPicker", "Distance"), Qt::LeftButton);
    EXPECT_EQ(labelText(*view, "cell-2023-5"), "40");
    EXPECT_EQ(labelText(*view, "cell-2023-6"), "—");
    EXPECT_EQ(labelText(*view, "total-2022"), "12");
    auto* curves = view->findChild<StatisticsChart*>("yearlyCumulativeChart");
    ASSERT_NE(curves, nullptr);
    EXPECT_EQ(curves->content().series.size(), 3u);
    EXPECT_EQ(curves->content().legend.front().label, "2022");  // oldest first

    // A click anywhere on the "Plus de dénivelé" row opens that activity in the activities mode.
    QTest::mouseClick(segment(*view, "modePicker", "Sélection"), Qt::LeftButton);
    // The row is found by the kind of its record, so the test does not depend on the order of the
    // rows.
    RecordRow* climbing = nullptr;
    for (RecordRow* row : view->findChildren<RecordRow*>())
        if (row->record().kind == StatisticsFigures::RecordKind::mostClimbing)
            climbing = row;
    ASSERT_NE(climbing, nullptr);
    EXPECT_EQ(climbing->record().activityId, a);
    // The click lands 4 pixels from the right edge, away from the start of the row, to show that
    // its full width responds.
    QTest::mouseClick(climbing, Qt::LeftButton, {}, QPoint(climbing->width() - 4, climbing->height() / 2));
    EXPECT_EQ(navigation().visualizationMode(), VisualizationMode::activities);
    EXPECT_EQ(navigation().listSelection(), std::set<Uuid>{a});
    // Retries while the event loop runs, since the view may go away after the click returns. From
    // here on, view, climbing and the other pointers into it must not be used.
    QTRY_VERIFY(content->statisticsView() == nullptr);

    // Entering the mode again starts over in the selection mode with the distance.
    navigation().setListSelection({});
    // The record left its activity selected, so the selection is cleared before the mode is
    // entered again.
    StatisticsView* again = enter();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mode(), StatisticsMode::selection);
    EXPECT_EQ(again->metric(), StatsMetric::distance);
    (void)b;
    (void)c;
}

TEST_F(StatisticsScreenTest, AnEmptyListShowsEachModesEmptyState)
{
    show();
    StatisticsView* view = enter();
    ASSERT_NE(view, nullptr);
    // The empty state is looked up again at each call because changing the mode may replace its
    // widgets. Blank labels are skipped, and the order of the remaining texts counts in the
    // comparisons.
    const auto texts = [&] {
        QStringList out;
        for (QLabel* l : view->findChild<QWidget*>("emptyState")->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                out << l->text();
        return out;
    };
    // Checked before the first call to texts(), which uses the widget without testing it.
    ASSERT_NE(view->findChild<QWidget*>("emptyState"), nullptr);
    EXPECT_EQ(texts(), (QStringList{"Aucune trace", "Sélectionnez des traces dans la liste, ou choisissez une "
                                                    "catégorie dans la barre latérale."}));
    view->setMode(StatisticsMode::annual);
    EXPECT_EQ(texts(), (QStringList{"Aucune activité", "Aucune donnée à afficher."}));
    EXPECT_EQ(view->findChild<QWidget*>("monthTableSection"), nullptr);
    EXPECT_NE(view->findChild<QWidget*>("metricPicker"), nullptr);  // the toolbar stays
}

} // namespace
} // namespace corvel
