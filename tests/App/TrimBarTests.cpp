// The trim bar's rules: times and offsets, where its marks lie, what a
// press hits and what a drag writes, down to a video shorter than the
// shortest kept part.
#include <gtest/gtest.h>

#include <string>

#include "Corvel/Media/TrimBarModel.h"

namespace corvel {
namespace {

// Builds the model the tests below share. With the default width of 500, a 100 s video gives 5
// units of bar per second, so the expected offsets can be worked out by hand.
TrimBarModel bar(double duration, double width = 500)
{
    TrimBarModel m;
    m.duration = duration;
    m.width = width;
    return m;
}

TEST(TrimBar, TimesAndOffsetsClampIntoTheBar)
{
    // Time and offset are inverse scalings: 25 / 100 * 500 = 125, and 125 / 500 * 100 = 25.
    // Offsets outside the bar clamp to 0 or to the duration.
    const TrimBarModel m = bar(100);
    EXPECT_DOUBLE_EQ(m.xForTime(25), 125);
    EXPECT_DOUBLE_EQ(m.timeForX(125), 25);
    EXPECT_DOUBLE_EQ(m.timeForX(-40), 0);    // left of the bar
    EXPECT_DOUBLE_EQ(m.timeForX(900), 100);  // right of it
    // With no duration there is no scale to divide by, so both directions must answer 0 rather
    // than infinity or NaN.
    const TrimBarModel none = bar(0);
    EXPECT_DOUBLE_EQ(none.xForTime(25), 0);
    EXPECT_DOUBLE_EQ(none.timeForX(250), 0);
}

TEST(TrimBar, MarksOfTheKeptPart)
{
    struct Case {
        double duration;
        // Initialised in the order start, end, playhead.
        TrimTimes times;
        double startHandle, endHandle, rightShade, playhead;
        const char* what;
    };
    // Handles are 16 wide. In the first row 10 s and 50 s lie at 50 and 250, so the end handle
    // starts at 250 - 16 = 234 and the right shade covers 500 - 250. In the second, 99 s lies at
    // 495, but the start handle is held at 500 - 16 = 484. The playhead mark sits 1 before its
    // time's offset and is not clamped, hence -1 in the last row.
    const Case cases[] = {
        {100, {10, 50, 20}, 50, 234, 250, 99, "in the middle"},
        {100, {99, 100, 100}, 484, 484, 0, 499, "at the very end: the start handle stays on the bar"},
        {100, {40, 41, 40}, 200, 189, 295, 199, "narrower than two handles: they overlap"},
        {0, {0, 0, 0}, 0, 0, 500, -1, "no duration: everything at the leading edge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrimBarLayout marks = bar(c.duration).layout(c.times);
        EXPECT_DOUBLE_EQ(marks.startHandleX, c.startHandle);
        EXPECT_DOUBLE_EQ(marks.endHandleX, c.endHandle);
        EXPECT_DOUBLE_EQ(marks.rightShadeWidth, c.rightShade);
        EXPECT_DOUBLE_EQ(marks.playheadX, c.playhead);
        EXPECT_GE(marks.endX, marks.startX);
    }
    // One slot as wide as the bar for 0 or 1 slots; twelve otherwise.
    for (int count : {0, 1}) {
        TrimBarModel m = bar(10);
        m.slotCount = count;
        const auto marks = m.layout({});
        ASSERT_EQ(marks.slotRects.size(), 1u);
        EXPECT_DOUBLE_EQ(marks.slotRects[0].width(), 500);
    }
    EXPECT_EQ(bar(10).layout({}).slotRects.size(), 12u);
}

TEST(TrimBar, EndHandleTakesThePointerFirstThenStartHandleThenTheBar)
{
    const TrimBarModel m = bar(100);
    const TrimTimes overlapping{40, 41, 40}; // start handle 200…216, end handle 189…205
    // 200 lies in both handles, so this line alone settles their precedence. 210 is past the end
    // handle's right edge at 205, and 300 is outside both.
    EXPECT_EQ(m.hitTest(200, overlapping), TrimBarModel::Target::endHandle);
    EXPECT_EQ(m.hitTest(210, overlapping), TrimBarModel::Target::startHandle);
    EXPECT_EQ(m.hitTest(300, overlapping), TrimBarModel::Target::bar);
}

TEST(TrimBar, HandlesKeepTheGapAndTheBarMovesThePlayhead)
{
    const TrimBarModel m = bar(100);
    const TrimTimes times{10, 50, 20};
    struct Case {
        TrimBarModel::Target target;
        double x;
        TrimTimes expected;
        const char* what;
    };
    using T = TrimBarModel::Target;
    // Dragging a handle also puts the playhead on the moved edge. At 400 the pointer means 80 s,
    // beyond the end at 50 s, so the start stops at 50 - 0.3 = 49.7 and the end does not give way.
    const Case cases[] = {
        {T::startHandle, 100, {20, 50, 20}, "start handle to 20 s"},
        {T::startHandle, 400, {49.7, 50, 49.7}, "start handle past the end: 0.3 s before it"},
        {T::startHandle, -30, {0, 50, 0}, "start handle left of the bar"},
        {T::endHandle, 300, {10, 60, 60}, "end handle to 60 s"},
        {T::endHandle, 0, {10, 10.3, 10.3}, "end handle past the start: 0.3 s after it"},
        {T::endHandle, 800, {10, 100, 100}, "end handle right of the bar"},
        {T::bar, 125, {10, 50, 25}, "the filmstrip moves the playhead only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TrimTimes out = m.dragged(c.target, c.x, times);
        // The 0.3 s gap has no exact binary form, so the results are compared with a tolerance.
        EXPECT_NEAR(out.start, c.expected.start, 1e-9);
        EXPECT_NEAR(out.end, c.expected.end, 1e-9);
        EXPECT_NEAR(out.playhead, c.expected.playhead, 1e-9);
    }
}

TEST(TrimBar, VideoShorterThanTheGapKeepsTheSpanWithinTheVideo)
{
    // At 0.2 s the usual limits contradict the video: the latest start would be 0.2 - 0.3 = -0.1
    // and the earliest end 0 + 0.3 = 0.3. Staying inside the video has to win over the gap.
    for (double duration : {0.0, 0.2}) {
        SCOPED_TRACE("duration " + std::to_string(duration));
        const TrimBarModel m = bar(duration);
        const TrimTimes whole{0, duration, 0};
        for (double x : {-10.0, 0.0, 250.0, 500.0, 700.0}) {
            for (auto target : {TrimBarModel::Target::startHandle, TrimBarModel::Target::endHandle}) {
                const TrimTimes out = m.dragged(target, x, whole);
                EXPECT_GE(out.start, 0);
                EXPECT_LE(out.end, duration);
                EXPECT_LE(out.start, out.end);
                EXPECT_LT(out.end - out.start, m.minGap);
            }
        }
    }
}

} // namespace
} // namespace corvel
