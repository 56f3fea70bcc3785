/*
 * Converts between times and offsets, lays out the bar's marks and works out the times a drag
 * leads to. `hitTest` uses the offsets from `layout`, and `dragged` turns the pointer's offset
 * into a time through `timeForX` before applying the limits.
 */
#include "Corvel/Media/TrimBarModel.h"

#include <algorithm>

namespace corvel {

double TrimBarModel::xForTime(double t) const noexcept { return duration > 0 ? t / duration * width : 0; }

double TrimBarModel::timeForX(double x) const noexcept
{
    // Written as negations so that NaN is refused along with zero and negative values, which keeps
    // the division below valid.
    if (!(duration > 0) || !(width > 0))
        return 0;
    return duration * std::min(std::max(x, 0.0), width) / width;
}

TrimBarLayout TrimBarModel::layout(const TrimTimes& times) const
{
    TrimBarLayout out;
    out.startX = duration > 0 ? xForTime(times.start) : 0;
    out.endX = std::max(out.startX, duration > 0 ? xForTime(times.end) : 0);
    out.leftShadeWidth = out.startX;
    out.rightShadeX = out.endX;
    out.rightShadeWidth = std::max(width - out.endX, 0.0);
    out.startHandleX = std::max(0.0, std::min(out.startX, width - handleWidth));
    // Handles lie inside the kept part: with 10 s on 400 points and an end at 8 s, endX is 320 and
    // the handle starts at 304. The outer max wins on a bar narrower than a handle.
    out.endHandleX = std::max(0.0, std::min(out.endX - handleWidth, width - handleWidth));
    out.playheadX = std::min(std::max(xForTime(times.playhead), 0.0), width) - 1;
    const int count = std::max(slotCount, 1);
    const double slot = width / count;
    for (int i = 0; i < count; ++i)
        out.slotRects.emplace_back(i * slot, 0, slot, height);
    return out;
}

TrimBarModel::Target TrimBarModel::hitTest(double x, const TrimTimes& times) const noexcept
{
    const TrimBarLayout marks = layout(times);
    if (x >= marks.endHandleX && x < marks.endHandleX + handleWidth)
        return Target::endHandle;
    if (x >= marks.startHandleX && x < marks.startHandleX + handleWidth)
        return Target::startHandle;
    return Target::bar;
}

TrimTimes TrimBarModel::dragged(Target target, double x, const TrimTimes& times) const noexcept
{
    TrimTimes out = times;
    // `std::clamp` needs its upper bound no lower than 0, even for a negative duration.
    const double top = std::max(duration, 0.0);
    switch (target) {
    case Target::startHandle: {
        // With 10 s on 400 points and the end at 8 s, x = 390 means 9.75 s, which is held back to
        // 7.7 s.
        const double t = std::max(timeForX(x), 0.0);
        // Without room for the gap (a video shorter than it) the start stays at 0.
        out.start = std::clamp(std::min(t, times.end - minGap), 0.0, top);
        out.playhead = out.start;
        break;
    }
    case Target::endHandle: {
        const double t = std::min(timeForX(x), duration);
        out.end = std::clamp(std::max(t, times.start + minGap), 0.0, top);
        out.playhead = out.end;
        break;
    }
    case Target::bar: out.playhead = timeForX(x); break;
    }
    return out;
}

} // namespace corvel
