#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "Corvel/Map/SlideOverInspector.h"

using namespace corvel;

TEST(SlideOverInspector, ResizeTable)
{
    struct Step {
        double dx; // translation since the press
        double width;
    };
    struct Case {
        double start;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {360, {{-400, 680}, {-200, 480}}},         // beyond the limit, then back: resizes at once
        {360, {{-100, 460}, {50, 310}, {200, 280}}},
        {900, {{-20, 680}}},                       // a width outside the range is clamped at the first step
        {100, {{15, 280}}},
    };
    for (const auto& c : cases) {
        SlideOverResize r;
        double w = c.start;
        for (const auto& s : c.steps) {
            w = r.changed(w, s.dx);
            EXPECT_DOUBLE_EQ(w, s.width) << c.start << " " << s.dx;
        }
        r.ended();
        EXPECT_EQ(r.accum, 0);
    }
}

TEST(SlideOverInspector, DraggingTheStripResizesThePanel)
{
    QWidget host;
    host.resize(1200, 700);
    auto* inspector = new SlideOverInspector(&host, new QLabel(QStringLiteral("Étape 1")));
    inspector->setInspectorWidth(360);
    inspector->setPresented(true);
    host.show();
    QTRY_COMPARE(inspector->x(), 1200 - 367);
    EXPECT_EQ(inspector->closeButton(), nullptr); // no close action, no button
    QSignalSpy widths(inspector, &SlideOverInspector::widthChanged);

    QWidget* strip = inspector->resizeStrip();
    const QPoint at(3, 300);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    // Less than 10 points of movement is not a drag.
    QTest::mouseMove(strip, at + QPoint(-9, 0));
    EXPECT_EQ(widths.count(), 0);
    EXPECT_EQ(inspector->inspectorWidth(), 360);
    // Positions are taken on screen, so the moving strip does not disturb the drag.
    const QPoint pressGlobal = strip->mapToGlobal(at);
    QTest::mouseMove(strip, strip->mapFromGlobal(pressGlobal + QPoint(-400, 0)));
    EXPECT_EQ(inspector->inspectorWidth(), 680);
    QTest::mouseMove(strip, strip->mapFromGlobal(pressGlobal + QPoint(-200, 0)));
    EXPECT_EQ(inspector->inspectorWidth(), 480);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, strip->mapFromGlobal(pressGlobal + QPoint(-200, 0)));
    EXPECT_EQ(inspector->width(), 487);
    // The panel may still be sliding into its place.
    QTRY_COMPARE(inspector->x(), 1200 - 487);
    EXPECT_EQ(widths.last().at(0).toDouble(), 480);
}

TEST(SlideOverInspector, CloseButtonRunsTheHostsActionOnly)
{
    QWidget host;
    host.resize(900, 600);
    int closed = 0;
    auto* inspector = new SlideOverInspector(&host, new QLabel(QStringLiteral("Fiche")), [&] { ++closed; });
    inspector->setPresented(true);
    host.show();
    ASSERT_NE(inspector->closeButton(), nullptr);
    EXPECT_EQ(inspector->closeButton()->toolTip(), QStringLiteral("Fermer la fiche"));
    QTest::mouseClick(inspector->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(inspector->isPresented()); // the host decides
    inspector->setPresented(false);
    QTRY_VERIFY(!inspector->isVisible());
}
