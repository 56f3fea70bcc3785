#pragma once
// What the views of one track point at together: the point under the pointer
// and the selected stretch. The screen that shows a track owns one TrackFocus
// and hands it to each of its views (the map, the charts); a view sets it from
// its own gestures and draws what it holds, so a hover over a chart shows on
// the map and a stretch chosen on the map shows on the charts.
//
// Indices are those of the track's points, as the screen gave them to its
// views. Each setter notifies only on a real change. A QObject of the thread
// of its views (the main thread); no widgets.

#include <cstddef>
#include <optional>

#include <QObject>

#include "CorvelCore/Track/Coordinate.h"

namespace corvel {

class TrackFocus : public QObject {
    Q_OBJECT
public:
    struct Point {
        std::size_t index = 0;
        Coordinate coordinate;
        friend bool operator==(const Point&, const Point&) = default;
    };
    /// The points first to last, both included (first ≤ last).
    struct Range {
        std::size_t first = 0;
        std::size_t last = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    explicit TrackFocus(QObject* parent = nullptr);

    /// The hovered point; none when the pointer is over no view of the track.
    const std::optional<Point>& hovered() const noexcept { return hovered_; }
    void setHovered(std::optional<Point> point);

    /// The selected stretch; none when nothing is selected.
    const std::optional<Range>& selectedRange() const noexcept { return range_; }
    /// A range given last first is turned round.
    void setSelectedRange(std::optional<Range> range);

    /// Neither hover nor selection (the screen shows another track).
    void clear();

signals:
    void hoveredChanged();
    void selectedRangeChanged();

private:
    std::optional<Point> hovered_;
    std::optional<Range> range_;
};

} // namespace corvel
