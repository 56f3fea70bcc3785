#pragma once
// The parts the full-window maps share (a route's, a raid window's): the
// frame that covers the window and keeps its size, the round exit button of
// their top-right corner and their fade.

#include <QWidget>

class QToolButton;

namespace corvel {

/// A widget laid over the whole of a window: it keeps the window's size,
/// lays out its parts in `place` at each resize, fades in when it enters
/// and out when it leaves.
class FullWindowOverlay : public QWidget {
public:
    explicit FullWindowOverlay(QWidget* window) : QWidget(window) {}

protected:
    /// Follows the window's size from now on, and takes it at once.
    void coverWindow(QWidget* window);
    /// Shown over the window with the focus, fading in.
    void enter();
    /// Deaf to input, fades out and deletes itself.
    void fadeOut();
    /// Lays out the overlay's parts at its size.
    virtual void place() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

/// The "Quitter le plein écran" button, named "exitFullscreenButton".
QToolButton* makeExitFullscreenButton(QWidget* parent);

/// Fades `overlay` from one opacity to another; once faded it is deleted
/// (`thenDelete`) or drawn straight again, without the effect.
void fadeOverlay(QWidget* overlay, double from, double to, bool thenDelete);

} // namespace corvel
