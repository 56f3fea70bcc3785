/*
 * Builds the collapsible section widgets and the drag handle that resizes a view. A click on the
 * chevron or on the row ends in the header's `toggled` signal, but nothing here flips the state:
 * whoever listens calls `RouteSection::setExpanded`, which passes the state to the header and
 * shows or hides the body. Header and body both start closed, so they agree before the first call.
 */
#include "Corvel/Route/RouteSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "Corvel/Style/Icons.h"
#include "Corvel/Style/Style.h"

namespace corvel {

RouteSectionHeader::RouteSectionHeader(const QString& title, std::string_view symbol, QWidget* parent)
    : QWidget(parent), chevron_(new QToolButton(this)), title_(new QLabel(title, this)), row_(new QHBoxLayout(this))
{
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    chevron_->setAutoRaise(true);
    chevron_->setFixedSize(18, 18);
    chevron_->setIconSize(QSize(14, 14));
    chevron_->setObjectName(QStringLiteral("sectionChevron"));
    chevron_->setAccessibleName(title);
    // The chevron takes its own clicks, so they are forwarded to the same signal that
    // `mouseReleaseEvent` emits for the rest of the row.
    connect(chevron_, &QToolButton::clicked, this, &RouteSectionHeader::toggled);
    row_->addWidget(chevron_);
    auto* icon = new QLabel(this);
    icon->setPixmap(Icons::named(symbol, Style::secondaryColor(palette())).pixmap(16, 16));
    row_->addWidget(icon);
    QFont headline = font();
    headline.setBold(true);
    headline.setPointSizeF(font().pointSizeF() + 1);
    title_->setFont(headline);
    row_->addWidget(title_);
    row_->addStretch(1);
    paintChevron();
}

void RouteSectionHeader::paintChevron()
{
    const QPixmap base = Icons::named("chevron.right", Style::secondaryColor(palette())).pixmap(14, 14);
    // The open state reuses the right-pointing picture: a positive rotation of 90 degrees is
    // clockwise here, as y grows downwards, so the chevron points down.
    chevron_->setIcon(QIcon(expanded_ ? base.transformed(QTransform().rotate(90)) : base));
}

void RouteSectionHeader::setExpanded(bool expanded)
{
    if (expanded_ == expanded)
        return;
    expanded_ = expanded;
    paintChevron();
}

void RouteSectionHeader::setTitle(const QString& title)
{
    title_->setText(title);
    chevron_->setAccessibleName(title);
}

QString RouteSectionHeader::title() const { return title_->text(); }

void RouteSectionHeader::addTrailing(QWidget* widget)
{
    row_->addWidget(widget);
}

void RouteSectionHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the row and released outside does not toggle, which lets the
    // user back out of a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit toggled();
    QWidget::mouseReleaseEvent(event);
}

RouteSection::RouteSection(const QString& title, std::string_view symbol, int spacing, QWidget* parent)
    : QWidget(parent), header_(new RouteSectionHeader(title, symbol, this)), body_(new QWidget(this)),
      bodyLayout_(new QVBoxLayout(body_))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(header_);
    layout->addWidget(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(spacing);
    body_->hide();
}

void RouteSection::setExpanded(bool expanded)
{
    header_->setExpanded(expanded);
    body_->setVisible(expanded);
}

DragResizeHandle* heightHandle(double low, double high, std::function<double()> height,
                               std::function<void(double)> changed, QWidget* parent)
{
    auto* handle = new DragResizeHandle(parent);
    handle->setObjectName(QStringLiteral("heightHandle"));
    handle->setToolTip(QStringLiteral("Glisser pour ajuster la hauteur"));
    // Both connections share this drag state through the copied pointer, so it outlives this
    // function and goes when the handle and its connections are destroyed.
    auto drag = std::make_shared<RouteMath::HeightDrag>();
    QObject::connect(handle, &DragResizeHandle::dragged, handle,
                     [=](double translation) { changed(drag->changed(height(), translation, low, high)); });
    QObject::connect(handle, &DragResizeHandle::ended, handle, [drag] { drag->ended(); });
    return handle;
}

} // namespace corvel
