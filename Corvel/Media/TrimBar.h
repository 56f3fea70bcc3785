#pragma once
// The video editor's trim bar: a filmstrip of the whole video, shades over
// the parts left out, a yellow frame around the kept part with its two
// handles, and the white playhead. A press or drag on a handle moves that
// end of the kept part and the playhead with it; elsewhere it moves the
// playhead. The bar keeps no times of its own: it shows what it is given and
// reports what the user asks (`TrimBarModel` holds the rules).

#include <QImage>
#include <QWidget>

#include <vector>

#include "Corvel/Media/TrimBarModel.h"

namespace corvel {

class TrimBar final : public QWidget {
    Q_OBJECT
public:
    explicit TrimBar(QWidget* parent = nullptr);

    void setDuration(double seconds);
    void setTimes(const TrimTimes& times);
    const TrimTimes& times() const noexcept { return times_; }
    void setThumbnails(std::vector<QImage> thumbnails);
    /// The rules at the bar's current width.
    TrimBarModel model() const;

    QSize sizeHint() const override;

signals:
    /// The user moved a handle or the playhead to these times.
    void timesEdited(TrimTimes times);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void apply(double x);

    double duration_ = 0;
    TrimTimes times_;
    std::vector<QImage> thumbnails_;
    bool dragging_ = false;
    TrimBarModel::Target target_ = TrimBarModel::Target::bar;
};

} // namespace corvel
