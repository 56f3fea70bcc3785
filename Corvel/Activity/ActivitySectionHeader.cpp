/*
 * Lays out a section's title line and draws its chevron, without holding the section's content.
 * The header's flow layout takes the title row first and the trailing widgets after it. A click
 * only emits toggleRequested; the arrow turns when the host answers with setExpanded, so the
 * host's setting decides the state.
 */
#include "Corvel/Activity/ActivitySectionHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QTransform>

#include "Corvel/Style/FlowRowLayout.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

ActivitySectionHeader::ActivitySectionHeader(const QString& symbol, const QString& title, std::optional<QColor> tint,
                                             QWidget* parent)
    : QWidget(parent), tint_(tint)
{
    auto* rows = new FlowRowLayout(FlowRowLayout::Alignment::firstLeftRestRight, this);
    rows->setSpacing(6);
    auto* lead = new QWidget(this);
    // The title row sits in a widget of its own, so the flow layout places chevron, symbol and
    // title as one item.
    row_ = new QHBoxLayout(lead);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    rows->addWidget(lead);
    trailing_ = rows;
    chevron_ = new QToolButton(this);
    chevron_->setObjectName(QStringLiteral("sectionChevron"));
    chevron_->setAutoRaise(true);
    chevron_->setFixedSize(18, 18);
    chevron_->setIconSize(QSize(12, 12));
    chevron_->setCursor(Qt::PointingHandCursor);
    connect(chevron_, &QToolButton::clicked, this, &ActivitySectionHeader::toggleRequested);
    row_->addWidget(chevron_);
    icon_ = new QLabel(this);
    row_->addWidget(icon_);
    title_ = new QLabel(this);
    QFont headline = font();
    headline.setPointSizeF(headline.pointSizeF() + 1);
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    if (tint_)
        Style::setTextColor(*title_, *tint_);
    row_->addWidget(title_);
    // The title must be set before refreshChevron, which reads it for the accessible name. The
    // direct call is needed because expanded_ starts true and setExpanded(true) would return
    // early.
    setTitle(symbol, title);
    refreshChevron();
}

void ActivitySectionHeader::setTitle(const QString& symbol, const QString& title)
{
    title_->setText(title);
    title_->setAccessibleName(title);
    icon_->setPixmap(Icons::named(symbol.toStdString(), tint_.value_or(palette().color(QPalette::WindowText)))
                         .pixmap(QSize(18, 18), devicePixelRatioF()));
}

QString ActivitySectionHeader::title() const { return title_->text(); }

void ActivitySectionHeader::addTrailing(QWidget* widget) { trailing_->addWidget(widget); }

// Inserting next to the title puts the latest widget first: adding A, then B gives title, B, A.
void ActivitySectionHeader::addAfterTitle(QWidget* widget) { row_->insertWidget(row_->indexOf(title_) + 1, widget); }

void ActivitySectionHeader::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    refreshChevron();
}

void ActivitySectionHeader::refreshChevron()
{
    // The chevron points down while the section is open.
    const QPixmap right =
        Icons::named("chevron.right", Style::secondaryColor(palette())).pixmap(QSize(12, 12), devicePixelRatioF());
    // A rotation by 90 degrees is clockwise with Qt's downward y axis, so one right-pointing
    // picture serves both states. The tooltip names what a click will ask for, not the present
    // state.
    chevron_->setIcon(expanded_ ? QIcon(right.transformed(QTransform().rotate(90))) : QIcon(right));
    chevron_->setToolTip(expanded_ ? QStringLiteral("Replier") : QStringLiteral("Déplier"));
    chevron_->setAccessibleName(expanded_ ? QStringLiteral("Replier ") + title_->text()
                                          : QStringLiteral("Déplier ") + title_->text());
}

} // namespace corvel
