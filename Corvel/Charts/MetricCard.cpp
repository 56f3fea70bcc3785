#include "Corvel/Charts/MetricCard.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

/// One line of text that shrinks to 70 % of its size to fit, then is cut with an ellipsis.
class MetricCard::FitLabel final : public QWidget {
public:
    FitLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
    {
        font_ = Style::systemFont(17, QFont::DemiBold);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(font_).height())));
    }

    const QString& text() const noexcept { return text_; }

    double fittedPointSize() const
    {
        QFont f = font_;
        const double full = font_.pointSizeF();
        for (double size = full; size >= full * 0.7 - 1e-9; size -= 0.25) {
            f.setPointSizeF(size);
            if (QFontMetricsF(f).horizontalAdvance(text_) <= width())
                return size;
        }
        return full * 0.7;
    }

    QSize sizeHint() const override
    {
        return {static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))), height()};
    }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QFont f = font_;
        f.setPointSizeF(fittedPointSize());
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetricsF fm(f);
        const QString shown = fm.elidedText(text_, Qt::ElideRight, width());
        p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

private:
    QString text_;
    QFont font_;
};

MetricCard::MetricCard(const QString& icon, const QString& value, const QString& label, const QColor& tint,
                       QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("metricCard"));
    setAccessibleName(label + QStringLiteral(" : ") + value);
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
    label_ = new QLabel(label, this);
    label_->setWordWrap(true);
    label_->setFont(Style::systemFont(std::max(7.0, QApplication::font().pointSizeF() - 3)));
    Style::setTextColor(*label_, Style::secondaryColor(palette()));
    column->addWidget(label_);
    row->addLayout(column, 1);
}

QString MetricCard::value() const { return value_->text(); }
QString MetricCard::label() const { return label_->text(); }
double MetricCard::valuePointSize() const { return value_->fittedPointSize(); }

void MetricCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Window).darker(106));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace corvel
