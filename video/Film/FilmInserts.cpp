#include "video/Film/FilmInserts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <QImageReader>
#include <QPainter>

#include "CorvelRender/Media/VideoClipReader.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmFrame.h"
#include "video/Film/FramePipeline.h"

namespace corvel::Film {

QImage photoPicture(const TrackVideoMedia& media)
{
    if (!media.image.isNull())
        return media.image;
    QImageReader reader(QString::fromStdString(media.file.string()));
    reader.setAutoTransform(true);
    // A very large photo is read scaled: whole, it would pass Qt's allocation limit and be lost.
    if (const QSize stored = reader.size(); stored.width() > 1280 || stored.height() > 1280)
        reader.setScaledSize(stored.scaled(1280, 1280, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > 1280 || image.height() > 1280)
        image = image.scaled(1280, 1280, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

double photoProgress(int i) noexcept
{
    if (i < 30)
        return i / 30.0;
    if (i < 90)
        return 1.0;
    return (120 - i) / 30.0;
}

namespace {

/// The picture scaled once to the size it is shown at, so frames only copy it.
QImage fitted(const QImage& picture, const QRectF& zone, double s)
{
    if (picture.isNull())
        return picture;
    const QRectF rect = insetPictureRect(picture.size(), zone, s);
    const QSize size(std::max(1, static_cast<int>(std::ceil(rect.width()))),
                     std::max(1, static_cast<int>(std::ceil(rect.height()))));
    if (size.width() >= picture.width())
        return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class InsertFrames {
public:
    InsertFrames(InsertContext& context, const QImage& still) : c_(context), still_(still), frame_(still.copy()) {}

    /// One frame of the still with the picture at progress u.
    bool write(const QImage& picture, double u)
    {
        if (c_.writer.failed())
            return false;
        draw(frame_, picture, u);
        return c_.writer.append(frame_);
    }

    /// `count` frames of the still with the picture at `progress(i)`, drawn side by side
    /// through the frame pipeline, as the track's frames are.
    bool writeRun(const QImage& picture, int count, double (*progress)(int))
    {
        if (c_.writer.failed())
            return false;
        return drawFrames(c_.writer, 0, count, still_,
                          [this, &picture, progress](int i, QImage& frame) { draw(frame, picture, progress(i)); });
    }

private:
    /// The whole frame: the still, and over it the picture at progress u. Any thread.
    void draw(QImage& frame, const QImage& picture, double u) const
    {
        std::memcpy(frame.bits(), still_.constBits(), static_cast<std::size_t>(still_.sizeInBytes()));
        const TransitionValues v = transitionValues(c_.transition, u, c_.mediaZone.height());
        if (v.opacity > 0) {
            QPainter painter(&frame);
            painter.setRenderHint(QPainter::Antialiasing);
            drawInset(painter, picture, c_.mediaZone, c_.s, v.opacity, v.zoom, 0, v.offsetY);
        }
    }

    InsertContext& c_;
    const QImage& still_;
    QImage frame_;
};

double leavingProgress(int j) noexcept { return (30 - j) / 30.0; }

void renderPhoto(const PlacedMedia& item, InsertContext& c, InsertFrames& frames)
{
    const QImage picture = fitted(photoPicture(item.media), c.mediaZone, c.s);
    if (picture.isNull()) {
        // An unreadable photo is left out, and said to be.
        if (c.unusable)
            c.unusable(item.media.file);
        return;
    }
    frames.writeRun(picture, 120, photoProgress);
}

void renderVideo(const PlacedMedia& item, InsertContext& c, InsertFrames& frames)
{
    const auto reader = VideoClipReader::open(item.media.file);
    if (!reader) {
        if (c.unusable)
            c.unusable(item.media.file);
        return;
    }
    const std::int64_t startFrame = c.writer.frameCount();
    const QRectF shownRect = insetPictureRect(reader->uprightSize(), c.mediaZone, c.s);
    const QSize box(std::max(2, static_cast<int>(std::ceil(shownRect.width()))),
                    std::max(2, static_cast<int>(std::ceil(shownRect.height()))));
    // Film frame k (at k / 30 s) shows the picture whose presentation time covers it: the last
    // one at or before it. A picture is shown once the next one's time says how long it lasts,
    // and converted only when it covers a frame; a gap in a clip of variable rate holds it.
    // Times a quarter of a frame early still count as on time: containers round them (Matroska
    // to the millisecond), and 1/30 s rounded up must not lose its frame to the picture before.
    constexpr double early = 0.25;
    int n = 0;
    long long due = 0; // the next film frame, in thirtieths of a second
    QImage held;
    bool converted = false;
    const auto show = [&](double until, bool previous) {
        while (static_cast<double>(due) < until * 30.0 - early) {
            if (!converted) {
                held = previous ? reader->previousPicture(box) : reader->picture(box);
                converted = true;
            }
            if (!held.isNull()) {
                if (!frames.write(held, std::min(n / 30.0, 1.0)))
                    return false;
                ++n;
            }
            ++due;
        }
        return true;
    };
    std::optional<double> heldAt;
    double interval = 0; // between the last two pictures: how long the last one lasts
    int pictures = 0;
    while (const auto time = reader->next()) {
        ++pictures;
        if (heldAt) {
            if (!show(*time, true))
                return;
            if (*time > *heldAt)
                interval = *time - *heldAt;
        }
        heldAt = time;
        held = {};
        converted = false;
    }
    if (pictures > 1 && interval > 0 && !show(*heldAt + interval, false))
        return;
    const QImage last = converted ? held : pictures > 0 ? reader->picture(box) : QImage();
    if (last.isNull()) {
        if (n == 0 && c.unusable)
            c.unusable(item.media.file); // not one picture could be decoded
        return;
    }
    if (n == 0) {
        // A clip of one picture is a still, held as long as a photo.
        if (!frames.writeRun(last, 120, photoProgress))
            return;
        if (reader->hasAudio())
            c.audio.push_back({item.media.file, static_cast<double>(startFrame) / 30.0, 120 / 30.0});
        return;
    }
    if (c.transition != MediaTransition::none && !frames.writeRun(last, 30, leavingProgress))
        return;
    // A silent video is not opened again to find it has no sound.
    if (reader->hasAudio())
        c.audio.push_back({item.media.file, static_cast<double>(startFrame) / 30.0, n / 30.0});
}

} // namespace

void renderInsert(const PlacedMedia& item, InsertContext& c)
{
    const QPointF marker = c.track.projection(item.media.coordinate);
    const QImage still = composeStill(c.track, c.baseImage, c.profileImage, marker, item.dist, c.s);
    InsertFrames frames(c, still);
    if (item.media.isVideo())
        renderVideo(item, c, frames);
    else
        renderPhoto(item, c, frames);
}

} // namespace corvel::Film
