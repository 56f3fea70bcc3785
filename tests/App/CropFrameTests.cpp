// The crop frame's rules: each format's lock and first crop, moves and
// handle drags kept inside the picture and to the lock, the dimmed area,
// and the gesture's threshold and precedence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Corvel/Media/CropFrame.h"
#include "Corvel/Media/CropRatio.h"

namespace corvel {
namespace {

// Checks the geometry of a crop held as fractions of the picture, from 0 to 1, while pointers,
// translations and the picture's own rectangle are in points. A format becomes a lock, the crop's
// width over its height in those fractions, and the lock shapes the first crop and the handle
// drags. No lock means a free shape. CropDrag ties this together: press() records the starting
// crop, move() gives a new crop once the threshold is passed, and release() ends the gesture.
// Rectangles are compared within 1e-9 because the fractions are rarely exact.
void expectRect(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST(CropRatio, StoredValuesLabelsAndOrder)
{
    const auto cases = allCases<CropRatio>();
    // Stops the test before the loop could index past the two five-entry arrays.
    ASSERT_EQ(cases.size(), 5u);
    const char* labels[] = {"16:9", "1:1", "9:16", "Original", "Libre"};
    const char* stored[] = {"r16x9", "r1x1", "r9x16", "original", "free"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(label(cases[i]), labels[i]);
        EXPECT_EQ(rawValue(cases[i]), stored[i]);
        EXPECT_EQ(fromRawValue<CropRatio>(stored[i]), cases[i]);
    }
    // Reading back is exact: neither a different capital nor a label stands in for the stored
    // value.
    EXPECT_EQ(fromRawValue<CropRatio>("Original"), std::nullopt);
    EXPECT_EQ(fromRawValue<CropRatio>("16:9"), std::nullopt);
}

TEST(CropRatio, FirstCropOfEachFormat)
{
    struct Case {
        CropRatio ratio;
        double pictureAspect;
        QRectF crop;
        const char* what;
    };
    // The lock is the format's ratio divided by the picture's. 1:1 on 2:1 gives 0.5, so full
    // height, half the width, centred at x = 0.25. 16:9 on a square gives 1.78, above 1, so the
    // width is full and the height is 1 / 1.78 = 0.5625.
    const Case cases[] = {
        {CropRatio::r1x1, 2.0, {0.25, 0, 0.5, 1}, "1:1 on 2:1"},
        {CropRatio::r16x9, 2.0, {1.0 / 18, 0, 8.0 / 9, 1}, "16:9 on 2:1"},
        {CropRatio::r9x16, 1.0, {0.21875, 0, 0.5625, 1}, "9:16 on a square"},
        {CropRatio::r16x9, 1.0, {0, (1 - 9.0 / 16) / 2, 1, 9.0 / 16}, "16:9 on a square: a wide band"},
        {CropRatio::original, 2.0, {0, 0, 1, 1}, "original on 2:1"},
        {CropRatio::original, 0.5625, {0, 0, 1, 1}, "original on a portrait"},
        {CropRatio::free, 2.0, {0.05, 0.05, 0.9, 0.9}, "free on 2:1"},
        {CropRatio::free, 0.5, {0.05, 0.05, 0.9, 0.9}, "free on 1:2"},
        // A portrait video of 1080 × 1920 in 16:9.
        {CropRatio::r16x9, 1080.0 / 1920, {0, (1 - 0.31640625) / 2, 1, 0.31640625}, "16:9 on 1080 × 1920"},
    };
    for (const Case& c : cases)
        expectRect(firstCrop(normalizedAspect(c.ratio, c.pictureAspect)), c.crop, c.what);
    // Free has no lock at all, whereas original has a lock of 1 whatever the picture, since equal
    // fractions of both sides keep its shape.
    EXPECT_EQ(normalizedAspect(CropRatio::free, 2.0), std::nullopt);
    EXPECT_DOUBLE_EQ(*normalizedAspect(CropRatio::original, 1.7), 1.0);
    EXPECT_DOUBLE_EQ(*normalizedAspect(CropRatio::r16x9, 1.0), 16.0 / 9);
}

TEST(CropFrame, FittedPictureLeavesBandsAndNoSizeTakesTheCanvas)
{
    // The height is the tighter side: 380 / 4000 = 0.095, so the width is 3000 × 0.095 = 285 and
    // the remaining 335 points are split into two bands.
    expectRect(CropFrame::fittedRect({3000, 4000}, {620, 380}), {(620 - 285) / 2.0, 0, 285, 380}, "portrait");
    expectRect(CropFrame::fittedRect({4096, 3072}, {620, 380}), {(620 - 506.6666666666667) / 2, 0, 506.6666666666667, 380},
               "4:3 landscape");
    expectRect(CropFrame::fittedRect({0, 0}, {620, 380}), {0, 0, 620, 380}, "no size");
}

TEST(CropFrame, MovesStopFlushAtEachSideAndKeepTheirSize)
{
    // The picture is offset and not square, so using its origin in a translation, or one side's
    // length for both axes, would show up.
    const QRectF image(10, 20, 400, 200);
    const QRectF start(0.2, 0.2, 0.5, 0.4);
    struct Case {
        QPointF translation;
        QPointF origin;
    };
    // Translations are divided by the picture's sides: 40 / 400 and 20 / 200 are both 0.1. The
    // origin is then held between 0 and 1 minus the crop's size, here 0.5 across and 0.6 down.
    const Case cases[] = {
        {{40, 20}, {0.3, 0.3}},       // a tenth of each side
        {{-1000, 0}, {0, 0.2}},       // past the left side
        {{1000, 0}, {0.5, 0.2}},      // past the right side: x + width = 1
        {{0, -1000}, {0.2, 0}},       // past the top
        {{0, 1000}, {0.2, 0.6}},      // past the bottom
        {{-1000, 1000}, {0, 0.6}},
    };
    for (const Case& c : cases)
        expectRect(CropFrame::moved(start, c.translation, image), {c.origin, start.size()},
                   "translation " + std::to_string(c.translation.x()) + ", " + std::to_string(c.translation.y()));
    // A crop that fills the picture cannot move.
    expectRect(CropFrame::moved({0, 0, 1, 1}, {50, -30}, image), {0, 0, 1, 1}, "whole picture");
}

TEST(CropFrame, HandleDragsWithoutLockStopAtTheMinimumAndTheEdges)
{
    const QRectF image(0, 0, 100, 100);
    struct Case {
        bool bottomRight;
        QRectF crop;
        QPointF pointer;
        QRectF expected;
        const char* what;
    };
    // The corner opposite the handle stays put. Dragging the top-left to 0.95 with the
    // bottom-right at 0.7 leaves the minimum side of 0.05, hence an origin of 0.65. In the narrow
    // case only 0.03 remains to the right edge, so the width ends below the minimum.
    const Case cases[] = {
        {true, {0.2, 0.2, 0.5, 0.5}, {5, 5}, {0.2, 0.2, 0.05, 0.05}, "bottom-right above and left of the corner"},
        {true, {0.2, 0.2, 0.5, 0.5}, {500, 500}, {0.2, 0.2, 0.8, 0.8}, "bottom-right beyond the picture"},
        {true, {0.97, 0.2, 0.02, 0.5}, {90, 60}, {0.97, 0.2, 0.03, 0.4}, "the edge wins over the minimum"},
        {false, {0.2, 0.2, 0.5, 0.5}, {95, 95}, {0.65, 0.65, 0.05, 0.05}, "top-left below and right of the corner"},
        {false, {0.2, 0.2, 0.5, 0.5}, {-50, -50}, {0, 0, 0.7, 0.7}, "top-left beyond the picture"},
    };
    for (const Case& c : cases) {
        const QRectF out = c.bottomRight ? CropFrame::resizedFromBottomRight(c.crop, c.pointer, image, std::nullopt)
                                         : CropFrame::resizedFromTopLeft(c.crop, c.pointer, image, std::nullopt);
        expectRect(out, c.expected, c.what);
    }
}

TEST(CropFrame, SixteenByNineLockHoldsOnEveryHandleDrag)
{
    const double lock = *normalizedAspect(CropRatio::r16x9, 1.0); // 1.777… on a square picture
    const QRectF image(0, 0, 300, 300);
    // From a crop at (0, 0.5) dragged to the right edge: the bottom is reached
    // first and the width follows the lock.
    const QRectF reached = CropFrame::resizedFromBottomRight({0, 0.5, 0.3, 0.3 / lock}, {300, 150}, image, lock);
    expectRect(reached, {0, 0.5, 0.5 * lock, 0.5}, "to the right edge from (0, 0.5)");

    const QRectF start(0.1, 0.1, 0.5, 0.5 / lock);
    // The crop's top-left is at (30, 30) in points, so (31, 31) almost closes it from the
    // bottom-right handle, while (-40, 400) lies outside the picture on both axes.
    for (QPointF pointer : {QPointF(0, 0), QPointF(150, 20), QPointF(299, 299), QPointF(-40, 400), QPointF(31, 31)}) {
        for (bool bottomRight : {true, false}) {
            const QRectF out = bottomRight ? CropFrame::resizedFromBottomRight(start, pointer, image, lock)
                                           : CropFrame::resizedFromTopLeft(start, pointer, image, lock);
            SCOPED_TRACE(std::to_string(pointer.x()) + ", " + std::to_string(pointer.y()) + (bottomRight ? " br" : " tl"));
            EXPECT_NEAR(out.width() / out.height(), lock, 1e-9);
            // The tiny slack absorbs rounding where a side lands exactly on an edge.
            EXPECT_GE(out.x(), -1e-12);
            EXPECT_GE(out.y(), -1e-12);
            EXPECT_LE(out.right(), 1 + 1e-12);
            EXPECT_LE(out.bottom(), 1 + 1e-12);
            EXPECT_GE(out.width(), CropFrame::minimumSide - 1e-12);
        }
    }
    // The minimum applies to the width: with a lock above 1 the height falls below it.
    const QRectF smallest = CropFrame::resizedFromBottomRight(start, {0, 0}, image, lock);
    // At a width of 0.05 the lock gives a height of 0.05 / 1.78, about 0.028.
    EXPECT_NEAR(smallest.width(), 0.05, 1e-12);
    EXPECT_LT(smallest.height(), 0.05);
}

TEST(CropFrame, DimmedAreaIsThePictureAroundTheCrop)
{
    const QRectF image(20, 10, 200, 100);
    // In points the crop covers 70 to 170 across and 35 to 85 down.
    const QPainterPath dim = CropFrame::dimPath({0.25, 0.25, 0.5, 0.5}, image);
    EXPECT_TRUE(dim.contains(QPointF(25, 15)));    // the picture outside the crop
    EXPECT_FALSE(dim.contains(QPointF(120, 60)));  // inside the crop
    EXPECT_FALSE(dim.contains(QPointF(10, 60)));   // a band beside the picture
    // With the whole picture kept, the point dimmed above is no longer covered.
    const QPainterPath none = CropFrame::dimPath({0, 0, 1, 1}, image);
    EXPECT_FALSE(none.contains(QPointF(25, 15)));
    EXPECT_FALSE(none.contains(QPointF(120, 60)));
}

TEST(CropDrag, StartsAfterTenPointsAndHandlesWinOverTheFrame)
{
    const QRectF image(0, 0, 200, 200);
    const QRectF crop(0.25, 0.25, 0.5, 0.5); // 50…150 in points
    EXPECT_EQ(CropDrag::hitTest(crop, image, {150, 150}), CropDrag::Target::bottomRight);
    // This point is also inside the frame, five points from the corner on each axis, and the
    // handle still takes it.
    EXPECT_EQ(CropDrag::hitTest(crop, image, {145, 145}), CropDrag::Target::bottomRight);
    EXPECT_EQ(CropDrag::hitTest(crop, image, {52, 52}), CropDrag::Target::topLeft);
    EXPECT_EQ(CropDrag::hitTest(crop, image, {100, 100}), CropDrag::Target::frame);
    EXPECT_EQ(CropDrag::hitTest(crop, image, {20, 100}), CropDrag::Target::none);

    CropDrag drag;
    drag.press(crop, image, {100, 100});
    EXPECT_EQ(drag.move(crop, image, {105, 105}, std::nullopt), std::nullopt); // 7 points: not yet
    // 14 points from the press, past the threshold. The shift is 10 / 200 = 0.05 on each axis,
    // taking the origin from 0.25 to 0.3.
    const auto first = drag.move(crop, image, {110, 110}, std::nullopt);
    ASSERT_TRUE(first);
    // The whole translation from the press counts, not the steps.
    expectRect(*first, {0.3, 0.3, 0.5, 0.5}, "first change");
    EXPECT_EQ(drag.dragStart(), crop);
    // Although the changed crop is passed in, the result is measured from the crop at the press:
    // 0.25 + 40 / 200 = 0.45 across, and back to 0.25 down. Adding to the passed crop would give
    // 0.5 and 0.3.
    const auto second = drag.move(*first, image, {140, 100}, std::nullopt);
    expectRect(*second, {0.45, 0.25, 0.5, 0.5}, "second change from the start");
    drag.release();
    EXPECT_EQ(drag.dragStart(), std::nullopt);
    // Far beyond the threshold, yet without a new press there is no drag to continue.
    EXPECT_EQ(drag.move(*second, image, {190, 190}, std::nullopt), std::nullopt);
}

} // namespace
} // namespace corvel
