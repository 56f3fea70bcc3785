/*
 * Stores the hover and the selection, and signals only after storing, so a slot reads the new
 * value.
 */
#include "CorvelMapKit/View/TrackFocus.h"

#include <utility>

namespace corvel {

TrackFocus::TrackFocus(QObject* parent) : QObject(parent) {}

void TrackFocus::setHovered(std::optional<Point> point)
{
    if (point == hovered_)
        return;
    hovered_ = point;
    emit hoveredChanged();
}

void TrackFocus::setSelectedRange(std::optional<Range> range)
{
    // Turned before comparing: 9 to 4 over a held 4 to 9 signals nothing.
    if (range && range->first > range->last)
        std::swap(range->first, range->last);
    if (range == range_)
        return;
    range_ = range;
    emit selectedRangeChanged();
}

void TrackFocus::clear()
{
    setHovered(std::nullopt);
    setSelectedRange(std::nullopt);
}

} // namespace corvel
