#pragma once
// The parts the full-window maps share (a route's, a raid window's): the
// round exit button of their top-right corner and their fade.

class QToolButton;
class QWidget;

namespace corvel {

/// The "Quitter le plein écran" button, named "exitFullscreenButton".
QToolButton* makeExitFullscreenButton(QWidget* parent);

/// Fades `overlay` from one opacity to another; once faded it is deleted
/// (`thenDelete`) or drawn straight again, without the effect.
void fadeOverlay(QWidget* overlay, double from, double to, bool thenDelete);

} // namespace corvel
