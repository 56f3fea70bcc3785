// The main window's toolbar items that follow a job or the stage selection, in
// a real main window over a real hub: the map-export and web-publication
// progress (ring, percentage, help text, shown only while the job runs) and
// the stage-panel toggle.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "Corvel/App/ContentView.h"
#include "Corvel/App/ExportProgressLabel.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/App/ShellFixtures.h"

namespace corvel {
namespace {

// Drives a real main window through its models and checks what the toolbar then shows: a test
// changes a job's progress or the navigation state, lets Qt process its events, and reads the item
// back by object name. The fixture waits for the content's first display before a test body
// starts. The web publication's progress is reached through a free function rather than the
// window, so it is reset before and after each test to keep one test's state out of the next.
class MainToolbarTest : public test::LibraryTest {
protected:
    MainToolbarTest()
        : gate(hub.defaults(), test::gateEnvironment(212)),
          window(std::make_unique<WindowModel>(hub.repository(), std::make_unique<LibraryModel>(hub)), gate)
    {
        content = new ContentView(window, hub, [](const Uuid&) {});
        window.resize(1280, 800);
        window.show();
        test::await(content->onDisplay());
        webExportProgress().reset();
    }
    ~MainToolbarTest() override { webExportProgress().reset(); }

    ExportProgressLabel* item(const char* name) const { return window.findChild<ExportProgressLabel*>(name); }
    /// Shown in the toolbar, within its width: the toolbar shows and hides its widgets through their actions.
    bool shown(QWidget* widget) const
    {
        // A visible widget can still be cut off by a narrow bar, hence the rectangle test.
        // geometry() is in the parent's coordinates, so it compares with the bar's rect() only
        // once the bar is known to be the parent.
        auto* bar = window.findChild<QToolBar*>();
        return bar && widget->isVisible() && widget->parentWidget() == bar
            && bar->rect().contains(widget->geometry());
    }

    UpdateGate gate;
    MainWindow window;
    ContentView* content = nullptr;
};

TEST_F(MainToolbarTest, EachProgressItemShowsItsRingPercentageAndHelpTextOnlyWhileItsJobRuns)
{
    struct Job {
        const char* item;
        JobProgress* progress;
        const char* title;
        const char* step;
    };
    for (const Job& job : {Job{"mapExportProgress", &window.model().mapExport(), "Export de la carte",
                               "Téléchargement des tuiles (12/40)"},
                           Job{"webExportProgress", &webExportProgress(), "Publication web", "Envoi de index.html"}}) {
        SCOPED_TRACE(job.item);
        ExportProgressLabel* label = item(job.item);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->isVisible());

        job.progress->start(QString::fromUtf8(job.step));
        job.progress->setFraction(0.426);
        QApplication::processEvents();
        ASSERT_TRUE(shown(label));
        EXPECT_EQ(label->percentLabel()->text(), "43 %");
        EXPECT_DOUBLE_EQ(label->indicator()->value(), 0.426);
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(job.title) + " — " + QString::fromUtf8(job.step));
        // The ring leads, 6 points before the figure, both centred on one line.
        const QRect ring = label->indicator()->geometry();
        const QRect text = label->percentLabel()->geometry();
        // QRect::right() is the last column inside the rectangle, hence the extra 1: a ring ending
        // at column 15 and a text starting at 22 leave 22 - 15 - 1 = 6.
        EXPECT_EQ(text.left() - ring.right() - 1, 6);
        EXPECT_NEAR(ring.center().y(), text.center().y(), 1);
        EXPECT_GT(ring.width(), 0);
        EXPECT_GE(text.width(), label->percentLabel()->sizeHint().width()) << "the percentage is clipped";

        // No event processing comes before these two checks: text and help must follow the
        // progress at once. Showing and hiding are given a turn of the event loop.
        job.progress->report(QStringLiteral("Purge du cache"), 1.0);
        EXPECT_EQ(label->percentLabel()->text(), "100 %");
        EXPECT_EQ(label->toolTip(), QString::fromUtf8(job.title) + " — Purge du cache");

        job.progress->finish(QStringLiteral("Terminé"));
        QApplication::processEvents();
        EXPECT_FALSE(label->isVisible());
    }
}

TEST_F(MainToolbarTest, ThePercentageIsTheNearestWholeNumberAHalfGoingUp)
{
    ExportProgressLabel label(QStringLiteral("Publication web"));
    struct Case {
        double fraction;
        const char* text;
        double ring;
    };
    // 0.125 is exact in binary, so 12.5 is a true half and 13 rules out rounding to even, which
    // would give 12. 0.995 reads 100 % though the ring is not yet full, and a fraction that is not
    // a number gives a dash and an empty ring.
    for (const Case& c : {Case{0.426, "43 %", 0.426}, Case{0.125, "13 %", 0.125}, Case{0, "0 %", 0},
                          Case{1, "100 %", 1}, Case{0.004, "0 %", 0.004}, Case{0.995, "100 %", 0.995},
                          Case{std::numeric_limits<double>::quiet_NaN(), "—", 0}}) {
        SCOPED_TRACE(c.fraction);
        label.setProgress(c.fraction, QStringLiteral("Envoi"));
        EXPECT_EQ(label.percentLabel()->text(), QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(label.indicator()->value(), c.ring);
    }
}

TEST_F(MainToolbarTest, TheStagePanelToggleShowsForAStageOfTheSelectedRouteAndSaysWhatItWillDo)
{
    const Uuid route = add({.title = "Tour du lac", .isCourse = true});
    const Uuid activity = add({.title = "Sortie"});
    // Both entries were added after the first display, so the list is reloaded before they are
    // selected.
    test::await(content->listVM().snapshot().reload());
    auto* toggle = window.findChild<QToolButton*>("stagePanel");
    ASSERT_NE(toggle, nullptr);
    AppNavigationModel& navigation = window.model().navigation();

    navigation.setListSelection({route});
    QApplication::processEvents();
    EXPECT_FALSE(toggle->isVisible()) << "a route without a selected stage";

    // A random id will do: the toggle follows whether a stage is selected, and no stage with this
    // id has to exist.
    navigation.setSelectedStageId(Uuid::random());
    QApplication::processEvents();
    ASSERT_TRUE(shown(toggle));
    // The help text names what the next click does, not the present state: an open panel reads as
    // hiding it.
    navigation.setShowStageInspector(true);
    EXPECT_EQ(toggle->toolTip(), "Masquer le panneau");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(navigation.showStageInspector());
    EXPECT_EQ(toggle->toolTip(), "Afficher le panneau");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(navigation.showStageInspector());

    window.model().setMapFullscreen(true);
    QApplication::processEvents();
    EXPECT_FALSE(toggle->isVisible()) << "full screen";
    // Left on, full screen would itself hide the toggle and the last check would prove nothing
    // about the activity.
    window.model().setMapFullscreen(false);

    navigation.setListSelection({activity});
    // A stage is selected again so that the activity not being a route is the one reason left for
    // hiding.
    navigation.setSelectedStageId(Uuid::random());
    QApplication::processEvents();
    EXPECT_FALSE(toggle->isVisible()) << "a plain activity";
}

} // namespace
} // namespace corvel
