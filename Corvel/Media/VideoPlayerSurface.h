#pragma once
// Shows a player's latest picture, letterboxed: the whole picture fitted
// and centred in the widget, never cropped or stretched, on black. It tells
// the player the size in pixels it shows pictures at, so the worker hands
// over pictures ready to copy.

#include <QPointer>
#include <QWidget>

#include "Corvel/Media/VideoPlayer.h"

namespace corvel {

class VideoPlayerSurface final : public QWidget {
    Q_OBJECT
public:
    explicit VideoPlayerSurface(QWidget* parent = nullptr);
    /// Shows this player (none: black).
    void setPlayer(VideoPlayer* player);
    VideoPlayer* player() const noexcept { return player_; }

    /// Paints the player's latest picture letterboxed into `rect`.
    static void paintFrame(QPainter& painter, const QRectF& rect, const QImage& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void askSize();
    QPointer<VideoPlayer> player_;
    QMetaObject::Connection frames_;
};

} // namespace corvel
