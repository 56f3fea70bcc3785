/*
 * Repaints the widget from the player's current frame whenever a new one is announced, and asks
 * the player for frames at the widget's size in device pixels.
 */
#include "Corvel/Media/VideoPlayerSurface.h"

#include <QPainter>
#include <QResizeEvent>

#include "Corvel/Media/CropFrame.h"

namespace corvel {

VideoPlayerSurface::VideoPlayerSurface(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoPlayerSurface"));
    // Qt no longer clears the background, so paintFrame() has to cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoPlayerSurface::setPlayer(VideoPlayer* player)
{
    if (player == player_)
        return;
    // Otherwise the previous player would go on triggering repaints.
    disconnect(frames_);
    player_ = player;
    if (player_ != nullptr) {
        // Queued, so update() runs from the widget's own event loop whichever thread emits the
        // signal.
        frames_ = connect(player_, &VideoPlayer::frameChanged, this, qOverload<>(&QWidget::update),
                          Qt::QueuedConnection);
        askSize();
    }
    update();
}

void VideoPlayerSurface::askSize()
{
    // A 400 by 300 widget at ratio 1.5 asks for 600 by 450.
    if (player_ != nullptr)
        player_->setOutputSize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void VideoPlayerSurface::resizeEvent(QResizeEvent*) { askSize(); }

void VideoPlayerSurface::paintFrame(QPainter& painter, const QRectF& rect, const QImage& frame)
{
    painter.fillRect(rect, Qt::black);
    if (frame.isNull())
        return;
    const QRectF fitted = CropFrame::fittedRect(QSizeF(frame.size()), rect.size()).translated(rect.topLeft());
    painter.drawImage(fitted, frame);
}

void VideoPlayerSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintFrame(painter, rect(), player_ != nullptr ? player_->currentFrame() : QImage());
}

} // namespace corvel
