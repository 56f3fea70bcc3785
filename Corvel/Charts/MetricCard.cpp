/*
 * Draws a tile whose figure adapts to the width it gets. The outer card lays out the symbol and
 * the texts and paints the rounded background, while the inner label measures the figure and picks
 * its size, wrapping and height. Layout and painting use the same measuring helpers, so the choice
 * between one line and several is the same in both. The texts are set in the constructor, and the
 * getters read them back from the child widgets.
 */
#include "Corvel/Charts/MetricCard.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

/// A figure on one line that shrinks to 70 % of its size to fit; past that
/// it goes on over the lines it needs at that size, broken between words,
/// rather than being cut.
class MetricCard::FitLabel final : public QWidget {
public:
    FitLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
    {
        font_ = Style::systemFont(17, QFont::DemiBold);
        // Ignored lets the layout set the width whatever the size hint says, so a long figure
        // cannot widen the card. The height-for-width flag makes layouts ask for the height a
        // wrapped figure needs.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    const QString& text() const noexcept { return text_; }

    // Tries sizes downwards in quarter points and takes the first that fits. From 17 the smallest
    // is 11.9: the last size tried is 12, since 11.75 is below the limit, and then 11.9 itself is
    // returned. The small tolerance keeps rounding from skipping a size equal to the limit.
    double fittedPointSize() const
    {
        const double full = font_.pointSizeF();
        for (double size = full; size >= smallest() - 1e-9; size -= 0.25)
            if (QFontMetricsF(sized(size)).horizontalAdvance(text_) <= width())
                return size;
        return smallest();
    }

    /// Whether the figure is shown whole in the label's box.
    bool showsWhole() const { return fitsOneLine(width()) || wrappedHeight(width()) <= height(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // One line reserves the height of the full-size font even when the figure shrinks, so
        // shrinking does not change the card's height.
        return fitsOneLine(w) ? oneLineHeight() : std::max(oneLineHeight(), wrappedHeight(w));
    }
    QSize sizeHint() const override
    {
        return {static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))), oneLineHeight()};
    }
    QSize minimumSizeHint() const override { return {0, oneLineHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font_;
        f.setPointSizeF(fittedPointSize());
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        // Wrapping is turned on when even the smallest size is too wide; otherwise the figure
        // stays on one line.
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | (fitsOneLine(width()) ? 0 : Qt::TextWordWrap);
        p.drawText(QRectF(rect()), flags, text_);
    }

private:
    double smallest() const { return font_.pointSizeF() * 0.7; }
    QFont sized(double points) const
    {
        QFont f = font_;
        f.setPointSizeF(points);
        return f;
    }
    // Measured at the smallest size, so true means the figure can be shrunk to one line, not that
    // it fits at full size.
    bool fitsOneLine(int w) const { return QFontMetricsF(sized(smallest())).horizontalAdvance(text_) <= w; }
    int oneLineHeight() const { return static_cast<int>(std::ceil(QFontMetricsF(font_).height())); }
    int wrappedHeight(int w) const
    {
        const QFontMetricsF small(sized(smallest()));
        // The huge height leaves the wrapped text unlimited downwards, and a width of at least 1
        // keeps the rectangle valid before the label has been laid out.
        return static_cast<int>(
            std::ceil(small.boundingRect(QRectF(0, 0, std::max(w, 1), 1e6), Qt::TextWordWrap, text_).height()));
    }

    QString text_;
    QFont font_;
};

MetricCard::MetricCard(const QString& icon, const QString& value, const QString& label, const QColor& tint,
                       QWidget* parent, const QString& detail)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("metricCard"));
    // Screen readers get the tile as one phrase, such as "Distance : 12 km (total)", without the
    // brackets when there is no detail.
    setAccessibleName(label + QStringLiteral(" : ") + value
                      + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QStringLiteral(")")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(Icons::named(icon.toStdString(), tint).pixmap(20, 20));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    value_ = new FitLabel(value, this);
    column->addWidget(value_);
    if (!detail.isEmpty()) {
        detail_ = new QLabel(detail, this);
        detail_->setObjectName(QStringLiteral("metricDetail"));
        detail_->setWordWrap(true);
        // The floor of 7 also covers an application font sized in pixels, for which pointSizeF
        // returns -1.
        detail_->setFont(Style::systemFont(std::max(7.0, QApplication::font().pointSizeF() - 2), QFont::Medium));
        column->addWidget(detail_);
    }
    label_ = new QLabel(label, this);
    label_->setWordWrap(true);
    label_->setFont(Style::systemFont(std::max(7.0, QApplication::font().pointSizeF() - 3)));
    Style::setTextColor(*label_, Style::secondaryColor(palette()));
    column->addWidget(label_);
    row->addLayout(column, 1);
}

QString MetricCard::value() const { return value_->text(); }
QString MetricCard::label() const { return label_->text(); }
// The detail label exists just when the constructor got a text for it, so the null test is needed.
QString MetricCard::detail() const { return detail_ ? detail_->text() : QString(); }
double MetricCard::valuePointSize() const { return value_->fittedPointSize(); }
bool MetricCard::showsWholeValue() const { return value_->showsWhole(); }

void MetricCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window).darker(106));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace corvel
