#pragma once
// Where a top-level window opens: no larger than the screen's available area
// (a 1280 × 720 screen or a 1366 × 768 laptop keeps its panels), centred over
// the window it comes from, wholly on that screen.

#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

namespace corvel::WindowPlacement {

/// Room kept for a window manager's title bar and borders, in logical pixels.
inline constexpr int decorationAllowance = 40;

/// The geometry (without the frame, as `QWidget::setGeometry` takes it) of
/// a window that would be `wanted` (at least `minimum`) in `available`:
/// shrunk so that it fits below room for a title bar, centred over `over`
/// (another window's geometry) when given, else in `available`, and moved
/// inside it.
QRect fitted(QSize wanted, QSize minimum, const QRect& available, const std::optional<QRect>& over);

/// Sizes and moves `window` before it shows: `wanted` (its size hint when
/// empty) fitted to the available area of `parent`'s screen (else the
/// screen under the cursor), centred over `parent` when it is shown.
void place(QWidget& window, QSize wanted, const QWidget* parent);

/// Moves a window restored from saved geometry back inside the available
/// area of its screen, shrinking it when that screen is now smaller.
void keepOnScreen(QWidget& window);

} // namespace corvel::WindowPlacement
