#pragma once
// The body of a sheet that may be taller than a small screen (a laptop at
// scale 2 has 384 logical pixels): it asks for its content's whole size, and
// where the screen has less, it scrolls. The keyboard goes from control to
// control inside it (each scrolled into view), never to the area itself.
// Main thread.

#include <QScrollArea>

class QLayout;
class QVBoxLayout;

namespace corvel {

class SheetScroll final : public QScrollArea {
public:
    /// Fills `sheet`: its layout holds this area alone, edge to edge.
    explicit SheetScroll(QWidget& sheet);

    /// Where the sheet's content goes.
    QVBoxLayout* column() const noexcept { return column_; }
    /// Puts `row` (the sheet's buttons) under the area, always in sight, `margin` from the sheet's edges.
    static void addFooter(QWidget& sheet, QLayout* row, int margin);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QVBoxLayout* column_;
};

} // namespace corvel
