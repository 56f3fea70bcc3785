/*
 * Builds the small widgets from which the statistics screen is assembled: labels, tiles, chips,
 * comparison cards and record rows. The figures arrive already formatted as text and are only laid
 * out here. The tile, the chip and the card share one recipe: a rounded panel, a caption in the
 * secondary colour and a bold value below it. RecordRow is a real button instead, and its child
 * labels let the mouse through so that a click on a label still lands on the row.
 */
#include "Corvel/Statistics/StatisticsPanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

namespace SF = StatisticsFigures;
using namespace StatisticsPanels;

namespace {

QString panelText(const std::string& s) { return QString::fromStdString(s); }

QFont boldFont(double points)
{
    QFont f = Style::systemFont(points, QFont::Bold);
    return monospacedDigits(f);
}

// pointSizeF() is -1 when the default font is sized in pixels. With 10 standing in, basePoints() +
// 8 gives 18 rather than 7.
double basePoints() { return QFont().pointSizeF() > 0 ? QFont().pointSizeF() : 10; }

QLabel* iconLabel(std::string_view symbol, const QColor& color, int side, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(Icons::named(symbol, color).pixmap(side, side));
    // Mouse events fall through to the widget beneath, which lets a RecordRow be clicked on its
    // symbol or its chevron.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

} // namespace

namespace StatisticsPanels {

QFont headline() { return Style::systemFont(basePoints() + 1, QFont::DemiBold); }

QLabel* headlineLabel(const QString& t, QWidget* parent)
{
    auto* l = new QLabel(t, parent);
    l->setFont(headline());
    return l;
}

QLabel* secondaryLabel(const QString& t, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(t, parent);
    l->setFont(font);
    // The shade is derived from the label's own palette, so the label has to exist before its
    // colour can be chosen.
    Style::setTextColor(*l, Style::secondaryColor(l->palette()));
    return l;
}

QFont monospacedDigits(QFont font)
{
    // The interface font's digits are tabular already; this names the intent where figures line up.
    return font;
}

QWidget* tile(const SF::LabelledValue& v, QWidget* parent)
{
    auto* panel = new RoundedPanel(12, parent);
    panel->setObjectName(QStringLiteral("tile"));
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    layout->addWidget(secondaryLabel(panelText(v.label), Style::captionFont(), panel));
    auto* value = new QLabel(panelText(v.value), panel);
    value->setObjectName(QStringLiteral("tileValue"));
    value->setFont(boldFont(basePoints() + 8));
    layout->addWidget(value);
    return panel;
}

QWidget* chip(const SF::LabelledValue& v, QWidget* parent)
{
    auto* panel = new RoundedPanel(10, parent);
    panel->setObjectName(QStringLiteral("chip"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    layout->addWidget(secondaryLabel(panelText(v.label), Style::systemFont(Style::captionFont().pointSizeF() - 1), panel));
    auto* value = new QLabel(panelText(v.value), panel);
    value->setObjectName(QStringLiteral("chipValue"));
    value->setFont(boldFont(basePoints()));
    layout->addWidget(value);
    return panel;
}

QWidget* comparisonCard(const SF::ComparisonCard& card, QWidget* parent)
{
    auto* panel = new RoundedPanel(12, parent);
    panel->setObjectName(QStringLiteral("comparisonCard"));
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    layout->addWidget(secondaryLabel(panelText(card.label), Style::captionFont(), panel));
    auto* value = new QLabel(panelText(card.value), panel);
    value->setObjectName(QStringLiteral("cardValue"));
    value->setFont(boldFont(basePoints() + 8));
    layout->addWidget(value);
    if (card.comparison) {
        // Colour and arrow follow the same flag and so agree: up gives green and a rising arrow,
        // anything else red and a falling one.
        const QColor color = card.comparison->up ? QColor(52, 199, 89) : QColor(255, 59, 48);
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(iconLabel(card.comparison->up ? "arrow.up.right" : "arrow.down.right", color, 12, panel));
        auto* label = new QLabel(panelText(card.comparison->text), panel);
        label->setObjectName(QStringLiteral("comparison"));
        label->setFont(Style::captionFont());
        Style::setTextColor(*label, color);
        row->addWidget(label);
        row->addStretch(1);
        layout->addLayout(row);
    }
    // Takes the spare height when a neighbouring card is taller, for instance because this one has
    // no comparison row; label and value stay at the top.
    layout->addStretch(1);
    return panel;
}

} // namespace StatisticsPanels

// The row keeps its own copy of the record, so record() stays valid after the figures it came from
// are replaced.
RecordRow::RecordRow(const SF::Record& record, QWidget* parent) : QAbstractButton(parent), record_(record)
{
    setObjectName(QStringLiteral("record"));
    // The button has no text of its own, so a screen reader needs this name, joined from the label
    // and the title.
    setAccessibleName(panelText(record.label) + QStringLiteral(" — ") + panelText(record.title));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    auto* symbol = iconLabel(record.symbol, Style::tintColor(palette()), 16, this);
    // Every row gives its symbol the same 22 points, so the texts line up from one row to the
    // next; a symbol 16 wide is centred with 3 on each side.
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* name = secondaryLabel(panelText(record.label), Style::captionFont(), this);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(name);
    auto* title = new QLabel(panelText(record.title), this);
    title->setObjectName(QStringLiteral("recordTitle"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // QLabel guesses the format by default, and a title that looks like HTML would be rendered as
    // markup.
    title->setTextFormat(Qt::PlainText);
    // One line: a long title is cut rather than widening the screen.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(title);
    // The only stretch in the row: the texts take the width left over, and the value and the
    // chevron are pushed to the trailing edge.
    layout->addLayout(column, 1);
    auto* value = new QLabel(panelText(record.value), this);
    value->setObjectName(QStringLiteral("recordValue"));
    value->setFont(boldFont(basePoints()));
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(value);
    layout->addWidget(iconLabel("chevron.right", Style::tertiaryColor(palette()), 10, this));
}

// The vertical policy is Fixed, so this height is the one the row gets. The 200 by 40 serves only
// without a layout, and the constructor sets one.
QSize RecordRow::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(200, 40); }

// Paints just the shade; the labels are child widgets and draw themselves on top of it. At rest
// nothing is painted and the panel behind shows through. Being pressed wins over being under the
// pointer, 10 percent against 5. As the shade is the text colour made translucent, it darkens a
// light theme and lightens a dark one.
void RecordRow::paintEvent(QPaintEvent*)
{
    if (!isDown() && !underMouse())
        return;
    QPainter p(this);
    QColor shade = palette().color(QPalette::WindowText);
    shade.setAlphaF(isDown() ? 0.10F : 0.05F);
    p.fillRect(rect(), shade);
}

} // namespace corvel
