#include "Corvel/Style/Style.h"

#include <QApplication>
#include <QWidget>

namespace corvel::Style {

QFont captionFont()
{
    QFont font = QApplication::font();
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(6.0, size - 2.0));
    return font;
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
QColor secondaryColor() { return secondaryColor(QApplication::palette()); }

QColor tertiaryColor(const QPalette& palette)
{
    QColor color = secondaryColor(palette);
    color.setAlphaF(0.7f * color.alphaF());
    return color;
}
QColor tertiaryColor() { return tertiaryColor(QApplication::palette()); }

QColor tintColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor tintColor() { return tintColor(QApplication::palette()); }

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

} // namespace corvel::Style
