#pragma once
// A panel that slides in over the trailing edge of a view (a large map) and
// shares its room: the user drags its 7-point leading strip to make it between
// 280 and 680 points wide; an optional close button. The width belongs to the
// host (usually a setting), handed back through `widthChanged`.

#include <functional>

#include <QWidget>

class QToolButton;
class QVariantAnimation;

namespace corvel {

/// The resize rule of the strip: each step of a drag takes the translation that
/// has not been applied yet off the width, clamped at every step, so dragging
/// back from beyond a limit resizes at once.
struct SlideOverResize {
    static constexpr double minWidth = 280;
    static constexpr double maxWidth = 680;
    static constexpr double minimumDrag = 10; ///< points before a drag begins

    double accum = 0; ///< translation already applied during this drag

    double changed(double width, double dx)
    {
        const double w = std::min(std::max(width - (dx - accum), minWidth), maxWidth);
        accum = dx;
        return w;
    }
    void ended() { accum = 0; }
};

class SlideOverInspector : public QWidget {
    Q_OBJECT
public:
    /// Lays itself over `host`'s trailing edge and follows its size. `content` becomes its child.
    SlideOverInspector(QWidget* host, QWidget* content, std::function<void()> onClose = {});

    double inspectorWidth() const noexcept { return width_; }
    void setInspectorWidth(double width);
    bool isPresented() const noexcept { return presented_; }
    /// Slides in or out over 0.2 s (ease in-out).
    void setPresented(bool presented);

    QWidget* resizeStrip() const noexcept { return strip_; }
    QToolButton* closeButton() const noexcept { return close_; }

signals:
    void widthChanged(double width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(double shownFraction);
    void dragTo(double globalX);

    QWidget* host_;
    QWidget* strip_;
    QWidget* content_;
    QToolButton* close_ = nullptr;
    QVariantAnimation* slide_;
    std::function<void()> onClose_;
    double width_ = 360;
    bool presented_ = false;
    double shown_ = 0; ///< 0 hidden beyond the edge, 1 fully in
    SlideOverResize resize_;
    bool pressed_ = false;
    bool dragging_ = false;
    double pressX_ = 0;
};

} // namespace corvel
