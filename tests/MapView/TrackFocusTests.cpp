#include "CorvelMapKit/View/TrackFocus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace corvel {
namespace {

using Point = TrackFocus::Point;
using Range = TrackFocus::Range;

struct Spied {
    TrackFocus focus;
    QSignalSpy hovered{&focus, &TrackFocus::hoveredChanged};
    QSignalSpy range{&focus, &TrackFocus::selectedRangeChanged};
};

TEST(TrackFocus, TheHoveredPointNotifiesOnlyOnARealChange)
{
    Spied s;
    s.focus.setHovered(std::nullopt); // nothing to nothing
    EXPECT_EQ(s.hovered.count(), 0);

    s.focus.setHovered(Point{12, {45.1, 6.2}});
    s.focus.setHovered(Point{12, {45.1, 6.2}});
    EXPECT_EQ(s.hovered.count(), 1);
    // Another index at the same place, and the same index at another place, are changes.
    s.focus.setHovered(Point{13, {45.1, 6.2}});
    s.focus.setHovered(Point{13, {45.2, 6.2}});
    EXPECT_EQ(s.hovered.count(), 3);
    EXPECT_EQ(s.focus.hovered(), (Point{13, {45.2, 6.2}}));
    EXPECT_EQ(s.range.count(), 0); // the other value stays quiet

    s.focus.setHovered(std::nullopt);
    EXPECT_EQ(s.hovered.count(), 4);
    EXPECT_FALSE(s.focus.hovered());
}

TEST(TrackFocus, TheRangeIsKeptFirstToLastAndNotifiesOnlyOnARealChange)
{
    Spied s;
    s.focus.setSelectedRange(Range{40, 10}); // a drag to the left
    EXPECT_EQ(s.focus.selectedRange(), (Range{10, 40}));
    s.focus.setSelectedRange(Range{10, 40}); // the same stretch, either way round
    s.focus.setSelectedRange(Range{40, 10});
    EXPECT_EQ(s.range.count(), 1);
    s.focus.setSelectedRange(Range{10, 41});
    s.focus.setSelectedRange(Range{7, 7}); // one point is a stretch too
    EXPECT_EQ(s.range.count(), 3);
    EXPECT_EQ(s.hovered.count(), 0);
}

TEST(TrackFocus, ClearingTellsEachViewOfWhatItHeld)
{
    Spied s;
    s.focus.clear();
    EXPECT_EQ(s.hovered.count() + s.range.count(), 0);
    s.focus.setHovered(Point{1, {0, 0}});
    s.focus.setSelectedRange(Range{0, 5});
    s.focus.clear();
    EXPECT_EQ(s.hovered.count(), 2);
    EXPECT_EQ(s.range.count(), 2);
    EXPECT_FALSE(s.focus.hovered());
    EXPECT_FALSE(s.focus.selectedRange());
}

} // namespace
} // namespace corvel
