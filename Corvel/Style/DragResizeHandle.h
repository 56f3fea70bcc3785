#pragma once
// The one drag-to-resize grip of the screens: a 5-point capsule centred in a
// row that takes the pointer over its whole height, the up-down resize cursor
// over it, and a drag that begins once the pointer has gone 10 points from
// where it was pressed. The pointer is followed in screen coordinates, so a
// grip that moves with what it resizes (under a map that grows) never slows
// its own drag. It reports; the screen decides what the drag resizes.

#include <QPointF>
#include <QWidget>

#include <optional>

namespace corvel {

class DragResizeHandle : public QWidget {
    Q_OBJECT

public:
    struct Look {
        double capsuleWidth = 44;
        double padding = 4;   ///< above and below the capsule
        double opacity = 0.5; ///< of the secondary colour
        double follow = 0;    ///< how far the capsule follows the drag each way (0: it stays)
    };
    static constexpr double minimumDistance = 10;
    static constexpr double capsuleHeight = 5;

    explicit DragResizeHandle(QWidget* parent = nullptr);
    DragResizeHandle(Look look, QWidget* parent);

    QSize sizeHint() const override;
    bool isDragging() const noexcept { return dragging_; }

signals:
    /// At each move of a drag: the vertical translation since the press, downwards positive.
    void dragged(double translation);
    /// The same move as the translation less what was already reported.
    void delta(double step);
    /// When a drag ends: its last translation and the farthest the pointer went from the press.
    /// A press that never became a drag ends nothing.
    void ended(double translation, double distance);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Look look_;
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    double distance_ = 0;
    double translation_ = 0;
    double reported_ = 0;
};

} // namespace corvel
