#pragma once
// The film layout editor: a canvas of the film's shape (at most 480 × 360)
// with the track's zone, the photo and video zone and, when the layout has
// one, the profile's zone. A zone moves by dragging it and grows or shrinks
// by its bottom-right handle; every change of a drag is handed out at once
// as fractions of the frame. It keeps no layout of its own beyond the one
// it is given.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

#include "Corvel/Film/ActivityFilmTexts.h"
#include "video/Film/VideoLayout.h"

namespace corvel {

class VideoLayoutEditor final : public QWidget {
    Q_OBJECT

public:
    enum class Zone { trace, media, profile };

    explicit VideoLayoutEditor(QWidget* parent = nullptr);

    /// Width over height of the film; the canvas keeps it.
    void setAspect(double aspect);
    void setLayout(const VideoLayout& layout);
    const VideoLayout& layout() const noexcept { return layout_; }
    /// The track in the unit square (y downwards), with its parts.
    void setTracePoints(ActivityFilm::TracePreview trace);
    /// The canvas, W × H points.
    QSizeF canvasSize() const;
    /// A zone's box, and its handle's centre, in the widget.
    QRectF boxRect(Zone zone) const;
    QPointF handleCenter(Zone zone) const;
    bool isDragging() const noexcept { return drag_.has_value() && drag_->started; }

    /// Blue, orange and teal: the zones' colours wherever a layout is drawn.
    static QColor colour(Zone zone);
    /// The preview's drawing in a P × Q space: scale and offsets of the shape.
    static std::vector<QPointF> placedTrace(const std::vector<QPointF>& points, QSizeF space);
    /// The preview drawn in `space`: one subpath per part, never the step between two.
    static QPainterPath tracePath(const ActivityFilm::TracePreview& trace, const QRectF& space);

signals:
    /// A drag changed the layout.
    void layoutEdited(const VideoLayout& layout);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Drag {
        Zone zone;
        bool resize = false;
        QPointF origin;
        LayoutZone start;
        bool started = false;
    };

    LayoutZone zone(Zone z) const;
    void write(Zone z, const LayoutZone& value);
    std::vector<Zone> shownZones() const;
    void resizeCanvas();

    double aspect_ = 16.0 / 9.0;
    VideoLayout layout_ = VideoLayout::defaultLayout(VideoFormat::landscape);
    ActivityFilm::TracePreview trace_;
    std::optional<Drag> drag_;
};

} // namespace corvel
