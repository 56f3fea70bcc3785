#pragma once
// Rendering screens to pictures the same way on every machine: the Fusion
// style, the DejaVu Sans font and Fusion's own palette (set once for the whole
// suite), and a writer of <build>/screens/<area>-<state>.png.

#include <QImage>
#include <QSize>
#include <QString>

class QProgressBar;
class QWidget;

namespace corvel::test {

/// Lays `widget` out at `size` logical pixels, renders it at `ratio` device
/// pixels per logical pixel, writes <build>/screens/<area>-<state>.png and
/// returns the picture.
QImage saveScreen(QWidget& widget, const QString& area, const QString& state, QSize size = QSize(1280, 800),
                  qreal ratio = 1.0);

/// True when every pixel has the same colour.
bool isBlank(const QImage& image);

/// The number of pixels of `image` whose colour is within `tolerance` of `color`.
int countPixels(const QImage& image, QColor color, int tolerance = 40);

/// What the top-level `window` last put on its screen: its backing store, not
/// a fresh rendering (a widget whose repaint never reaches the window shows
/// here as it really is seen).
QImage paintedWindow(QWidget& window);

/// The share of the bar's groove filled with the bar's colour on `shot`, a
/// picture of the bar's window at `ratio`, along its middle row (-1 when the
/// bar is not on it).
double paintedFill(const QImage& shot, const QProgressBar& bar, qreal ratio);

} // namespace corvel::test
