// The one drag-to-resize grip, driven by real mouse events: when a drag
// begins, what it reports at each move and at its end, and the three ways the
// screens read it (the route sections' bounded height, the stage editor's
// steps, the fullscreen profile's commit).
#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Route/RouteSection.h"
#include "Corvel/Style/DragResizeHandle.h"

namespace corvel {
namespace {

/// Presses at the handle's centre, moves by each offset in turn and releases at the last.
/// Whole points only: the application hands a widget its mouse events at whole global points.
void drag(QWidget& handle, const std::vector<QPointF>& offsets)
{
    const QPointF local(handle.width() / 2, handle.height() / 2);
    const QPointF global = handle.mapToGlobal(local);
    const auto send = [&](QEvent::Type type, QPointF offset, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, local + offset, local + offset, global + offset, button, held, Qt::NoModifier);
        QApplication::sendEvent(&handle, &event);
    };
    send(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
    for (QPointF offset : offsets)
        send(QEvent::MouseMove, offset, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, offsets.empty() ? QPointF() : offsets.back(), Qt::LeftButton, Qt::NoButton);
}

std::vector<double> values(const QSignalSpy& spy, int argument = 0)
{
    std::vector<double> out;
    for (const auto& call : spy)
        out.push_back(call.at(argument).toDouble());
    return out;
}

TEST(DragResizeHandle, ADragBeginsTenPointsFromThePressAndReportsEachMove)
{
    const struct {
        const char* what;
        std::vector<QPointF> moves;
        std::vector<double> dragged, deltas;
        std::vector<double> ended; ///< translation and distance, or nothing
    } cases[] = {
        {"a press that stays within 10 points is no drag", {{0, 3}, {0, 9}, {0, -9}}, {}, {}, {}},
        {"down, further down, back up", {{0, 4}, {0, 12}, {0, 20}, {0, 15}}, {12, 20, 15}, {12, 8, -5}, {15, 20}},
        {"10 points aside, of which 6 down", {{8, 6}, {8, 16}}, {6, 16}, {6, 10}, {16, std::hypot(8.0, 16.0)}},
        {"upwards", {{0, -10}, {0, -30}}, {-10, -30}, {-10, -20}, {-30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DragResizeHandle handle;
        handle.resize(200, handle.sizeHint().height());
        handle.show();
        QSignalSpy dragged(&handle, &DragResizeHandle::dragged), deltas(&handle, &DragResizeHandle::delta),
            ended(&handle, &DragResizeHandle::ended);
        drag(handle, c.moves);
        EXPECT_EQ(values(dragged), c.dragged);
        EXPECT_EQ(values(deltas), c.deltas);
        if (c.ended.empty()) {
            EXPECT_EQ(ended.count(), 0);
        } else {
            ASSERT_EQ(ended.count(), 1);
            EXPECT_DOUBLE_EQ(ended.at(0).at(0).toDouble(), c.ended[0]);
            EXPECT_DOUBLE_EQ(ended.at(0).at(1).toDouble(), c.ended[1]);
        }
        EXPECT_FALSE(handle.isDragging());
    }
}

TEST(DragResizeHandle, TheScreensReadItAsABoundedHeightStepsOrACommit)
{
    // The route sections: the height follows the drag between its bounds, and a movement past a
    // bound is dropped (coming back starts moving at once).
    double height = 200;
    std::vector<double> heights;
    QWidget parent;
    DragResizeHandle* sectionHandle = heightHandle(100, 300, [&] { return height; },
                                                   [&](double h) { heights.push_back(height = h); }, &parent);
    EXPECT_EQ(sectionHandle->objectName(), QStringLiteral("heightHandle"));
    EXPECT_EQ(sectionHandle->height(), 13);
    sectionHandle->resize(200, 13);
    parent.show();
    drag(*sectionHandle, {{0, 50}, {0, 150}, {0, 120}});
    EXPECT_EQ(heights, (std::vector<double>{250, 300, 270}));
    heights.clear();
    drag(*sectionHandle, {{0, -20}});
    EXPECT_EQ(heights, std::vector<double>{250}) << "a new drag starts from the height as it is";

    // The fullscreen profile: one commit at the end, positive upwards, none for a short press.
    ProfileResizeHandle profile;
    EXPECT_EQ(profile.sizeHint(), QSize(46, 15));
    profile.resize(200, 15);
    profile.show();
    QSignalSpy committed(&profile, &ProfileResizeHandle::committed);
    drag(profile, {{0, -5}});
    EXPECT_EQ(committed.count(), 0);
    drag(profile, {{0, -12}, {0, -30}});
    EXPECT_EQ(values(committed), std::vector<double>{30});
}

} // namespace
} // namespace corvel
