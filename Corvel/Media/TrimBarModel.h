#pragma once
// The trim bar's rules without its widget: times ↔ offsets along the bar,
// where its marks lie, what a press hits and what a drag writes. The bar
// keeps no state: the kept part and the playhead live in the editor and
// are handed in and out. Times in seconds, offsets in points from the bar's
// leading edge. Pure; any thread.

#include <QRectF>

#include <vector>

namespace corvel {

struct TrimTimes {
    double start = 0;
    double end = 0;
    double playhead = 0;
    friend bool operator==(const TrimTimes&, const TrimTimes&) = default;
};

/// Where the bar's layers lie, left to right offsets and widths in points.
struct TrimBarLayout {
    double startX = 0;        ///< the kept part's left edge
    double endX = 0;          ///< its right edge, never left of startX
    double leftShadeWidth = 0;
    double rightShadeX = 0;
    double rightShadeWidth = 0;
    double startHandleX = 0;
    double endHandleX = 0;
    double playheadX = 0;     ///< the playhead line's left edge (2 points wide)
    std::vector<QRectF> slotRects;
};

class TrimBarModel {
public:
    enum class Target { bar, startHandle, endHandle };

    double duration = 0;
    double width = 0;
    double height = 50;
    int slotCount = 12;
    double handleWidth = 16;
    double minGap = 0.3;

    double xForTime(double t) const noexcept;
    /// The offset clamped into the bar first.
    double timeForX(double x) const noexcept;

    TrimBarLayout layout(const TrimTimes& times) const;

    /// What a press at offset `x` acts on: the end handle (drawn last) before
    /// the start handle, then the bar.
    Target hitTest(double x, const TrimTimes& times) const noexcept;

    /// The times after a drag on `target` with the pointer at `x`. A handle
    /// stops `minGap` short of the other one, and the kept part stays within
    /// [0, duration] even in a video shorter than `minGap`.
    TrimTimes dragged(Target target, double x, const TrimTimes& times) const noexcept;
};

} // namespace corvel
