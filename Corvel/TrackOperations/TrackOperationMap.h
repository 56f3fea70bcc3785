#pragma once
// The preview map of the track-operation sheets: the map widget under the
// sheet's own lines (a plain colour and width each) and round markers, all
// part of the view's scene, so the one map renderer draws them (each line
// simplified once per zoom band, as every track is). The camera frames every
// line once, when the map first has a size and lines, and never moves by
// itself again (a slider step does not re-frame).

#include <QColor>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "Corvel/MapWidget/TrackMapView.h"
#include "CorvelCore/Track/TrackGeometry.h"

namespace corvel {

class TrackOperationMap final : public TrackMapView {
    Q_OBJECT

public:
    struct Line {
        std::shared_ptr<const std::vector<Coordinate>> coordinates;
        QColor color;
        double width = 2;
        /// The ranges of `coordinates` drawn, each a line of its own (a
        /// track's `TrackGeometry::lines()`); none: all of them as one line.
        std::vector<TrackGeometry::Range> pieces = {};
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
    void addToScene(MapScene& scene, double devicePixelRatio) const override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void frameOnce();

    std::vector<Line> lines_;
    /// Each line's polyline, kept while the line's coordinates are the same
    /// object, so the renderer keeps the paths it made of it.
    std::vector<std::shared_ptr<const std::vector<TrackPolyline>>> polylines_;
    std::vector<Dot> dots_;
    std::optional<Badge> badge_;
    /// The markers' images at a pixel ratio, made again after a change of markers or ratio.
    mutable std::vector<MapSceneImage> markers_;
    mutable double markersRatio_ = 0;
    bool framed_ = false;
};

} // namespace corvel
