/*
 * Draws a ring that fills with a fraction and sets it beside the same fraction written as a
 * percentage. A call to setProgress passes the fraction to both children and rebuilds the tooltip
 * from the fixed title and the new status. The ring keeps its own bounded copy, which painting
 * reads, and asks for a repaint only when that copy changes.
 */
#include "Corvel/App/ExportProgressLabel.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>

#include "Corvel/Style/Formatters.h"
#include "Corvel/Style/Style.h"

namespace corvel {

CircularProgress::CircularProgress(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progressRing"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Progression"));
}

void CircularProgress::setValue(double fraction)
{
    // NaN is caught before the clamp, which would let it through; since NaN never equals itself,
    // the comparison below would then repaint at every call.
    const double value = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    if (value == value_)
        return;
    value_ = value;
    update();
}

QSize CircularProgress::sizeHint() const
{
    // The small control size: the style's small icon.
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    return {side, side};
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal pen = std::max<qreal>(2.0, side / 7.0);
    // The pen straddles its path, so the square is inset by half the pen's width on each side. At
    // 14 by 14 the pen is 2 wide and the ring a 12 by 12 square at (1, 1), its stroke just
    // touching the edges.
    const QRectF ring((width() - side) / 2 + pen / 2, (height() - side) / 2 + pen / 2, side - pen, side - pen);
    QColor track = Style::secondaryColor(palette());
    track.setAlphaF(0.35f * track.alphaF());
    painter.setPen(QPen(track, pen, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    if (value_ <= 0)
        return;
    // The span is negative to run clockwise: 0.25 gives -1440, a quarter turn ending at three
    // o'clock.
    painter.setPen(QPen(Style::tintColor(palette()), pen, Qt::SolidLine, Qt::RoundCap));
    // Clockwise from twelve o'clock; Qt's angles are sixteenths of a degree, counter-clockwise.
    painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(value_ * 360 * 16)));
}

ExportProgressLabel::ExportProgressLabel(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), ring_(new CircularProgress(this)), text_(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(ring_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 0, Qt::AlignVCenter);
    text_->setObjectName(QStringLiteral("progressPercent"));
    text_->setFont(Style::captionFont());
    Style::setTextColor(*text_, Style::secondaryColor(palette()));
    // Digits of equal width: the text keeps the room of the widest percentage,
    // so the item does not jitter as the figure grows.
    text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Measured after setFont, since the width must be that of the caption font.
    text_->setMinimumWidth(QFontMetrics(text_->font()).horizontalAdvance(QStringLiteral("100 %")));
    setAccessibleName(title_);
    setProgress(0, QString());
}

void ExportProgressLabel::setProgress(double fraction, const QString& status)
{
    ring_->setValue(fraction);
    text_->setText(Formatters::percent(fraction));
    setToolTip(title_ + QStringLiteral(" — ") + status);
}

} // namespace corvel
