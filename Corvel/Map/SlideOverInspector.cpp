/*
 * Slides a panel in and out over the right edge of its host, and lets a drag on its left strip
 * change its width. The geometry rests on two values, the width and the fraction shown; `place`
 * turns them into a rectangle, and animation steps, width changes and host resizes go through it.
 * One event filter watches the host for resizes and the strip for the mouse. A drag passes through
 * `dragTo` and the clamping rule of `resize_` to `setInspectorWidth`, which places the panel and
 * tells the host.
 */
#include "Corvel/Map/SlideOverInspector.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVariantAnimation>

namespace corvel {

namespace {

constexpr int kStrip = 7;

// The strip: clear, with a divider along its leading edge.
class ResizeStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, 0, height());
    }
};

} // namespace

SlideOverInspector::SlideOverInspector(QWidget* host, QWidget* content, std::function<void()> onClose)
    : QWidget(host), host_(host), strip_(new ResizeStrip(this)), content_(content), slide_(new QVariantAnimation(this)),
      onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("slideOverInspector"));
    setAutoFillBackground(true);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(16);
    shadow->setOffset(-2, 0);
    setGraphicsEffect(shadow);

    strip_->setObjectName(QStringLiteral("slideOverResizeStrip"));
    strip_->setCursor(Qt::SizeHorCursor);
    strip_->setMouseTracking(true);
    strip_->installEventFilter(this);
    content_->setParent(this);

    // The button exists only when a callback was given. A click just calls it: the panel stays
    // until the host calls `setPresented(false)`.
    if (onClose_) {
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("slideOverCloseButton"));
        close_->setAccessibleName(QStringLiteral("Fermer la fiche"));
        close_->setToolTip(QStringLiteral("Fermer la fiche"));
        close_->setAutoRaise(true);
        close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        connect(close_, &QToolButton::clicked, this, [this] { onClose_(); });
    }

    slide_->setDuration(200);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toDouble()); });
    // Hiding waits for the end of the slide, so the panel stays visible while it leaves. After a
    // slide in, this leaves it shown.
    connect(slide_, &QVariantAnimation::finished, this, [this] { setVisible(presented_); });

    host_->installEventFilter(this);
    hide();
    place(0);
}

void SlideOverInspector::setInspectorWidth(double width)
{
    // Ends the loop when a host hands back the width it has just received. The width is not
    // clamped here; the limits apply to drags.
    if (width == width_)
        return;
    width_ = width;
    place(shown_);
    emit widthChanged(width_);
}

void SlideOverInspector::setPresented(bool presented)
{
    if (presented == presented_)
        return;
    presented_ = presented;
    // The new slide starts from the fraction on screen, so reversing midway does not jump: at 0.4
    // a closing slide runs from 0.4 to 0.
    slide_->stop();
    slide_->setStartValue(shown_);
    slide_->setEndValue(presented ? 1.0 : 0.0);
    // The panel must be visible before the slide in starts, and above sibling widgets that share
    // the host.
    show();
    raise();
    slide_->start();
}

void SlideOverInspector::place(double shownFraction)
{
    shown_ = shownFraction;
    // The strip adds to the content's width: 360 gives 367. In a host 1000 wide, x is 633 when
    // fully in, 816 at one half and 1000 when out.
    const int w = kStrip + static_cast<int>(std::lround(width_));
    const int x = host_->width() - static_cast<int>(std::lround(w * shown_));
    setGeometry(x, 0, w, host_->height());
}

void SlideOverInspector::resizeEvent(QResizeEvent*)
{
    strip_->setGeometry(0, 0, kStrip, height());
    content_->setGeometry(kStrip, 0, width() - kStrip, height());
    if (close_) {
        const QSize s = close_->sizeHint();
        close_->setGeometry(width() - s.width() - 8, 8, s.width(), s.height());
        // The button overlaps the content, which would otherwise cover it.
        close_->raise();
    }
}

void SlideOverInspector::dragTo(double globalX)
{
    // The travel since the press, in global coordinates because the strip moves with the panel
    // while it is dragged.
    const double dx = globalX - pressX_;
    if (!dragging_) {
        if (std::abs(dx) < SlideOverResize::minimumDrag)
            return;
        dragging_ = true;
    }
    // `changed` applies just the part of `dx` not yet taken: from 360, a `dx` of -10 gives 370,
    // then -25 gives 385.
    setInspectorWidth(resize_.changed(width_, dx));
}

bool SlideOverInspector::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the host handle its own resize as well.
    if (watched == host_ && event->type() == QEvent::Resize) {
        place(shown_);
        return false;
    }
    if (watched != strip_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed_ = true;
        dragging_ = false;
        pressX_ = e->globalPosition().x();
        resize_.ended();
        return true;
    }
    case QEvent::MouseMove:
        if (pressed_)
            dragTo(static_cast<QMouseEvent*>(event)->globalPosition().x());
        // Mouse tracking also sends moves without a button down; those are passed on.
        return pressed_;
    case QEvent::MouseButtonRelease:
        if (!pressed_)
            return false;
        pressed_ = false;
        dragging_ = false;
        resize_.ended();
        return true;
    default:
        return false;
    }
}

} // namespace corvel
