#pragma once
// The preview map of the track-operation sheets: the map widget's tiles and
// camera under the sheet's own lines (a plain colour and width each) and
// round markers. The camera frames every line once, when the map first has a
// size and lines, and never moves by itself again (a slider step does not
// re-frame). Each line is decimated once per zoom band to half a pixel of
// that band, so a long track costs a frame what its pixels cost.

#include <QColor>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"

namespace corvel {

class TrackOperationMap final : public TrackMapView {
    Q_OBJECT

public:
    struct Line {
        std::shared_ptr<const std::vector<Coordinate>> coordinates;
        QColor color;
        double width = 2;
    };
    /// A filled circle with an outline, centred on its coordinate.
    struct Dot {
        Coordinate coordinate;
        QColor fill;
        double diameter = 9;
        QColor outline = Qt::white;
        double outlineWidth = 1;
    };
    /// A symbol in a white disc, with an optional title under it.
    struct Badge {
        Coordinate coordinate;
        QString symbol;
        QColor color;
        QString title;
    };

    explicit TrackOperationMap(std::optional<TileSource> tiles, QWidget* parent = nullptr);

    void setLines(std::vector<Line> lines);
    void setDots(std::vector<Dot> dots);
    void setBadge(std::optional<Badge> badge);

    const std::vector<Line>& lines() const noexcept { return lines_; }
    const std::vector<Dot>& dots() const noexcept { return dots_; }
    const std::optional<Badge>& badge() const noexcept { return badge_; }
    /// Whether the camera has framed the lines.
    bool hasFramed() const noexcept { return framed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    /// A line's map points and its decimations by zoom band.
    struct Cached {
        std::vector<MapPoint> points;
        std::map<int, std::vector<MapPoint>> bands;
    };
    const std::vector<MapPoint>& decimated(const Line& line, int band);
    void frameOnce();

    std::vector<Line> lines_;
    std::vector<Dot> dots_;
    std::optional<Badge> badge_;
    std::map<const std::vector<Coordinate>*, std::shared_ptr<Cached>> cache_;
    bool framed_ = false;
};

} // namespace corvel
