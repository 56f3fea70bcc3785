/*
 * Loads one video, lets a part and a crop of it be chosen, and exports that part. loadVideo finds
 * and probes the file and makes the player; the setters then pass the marks on to that player and
 * emit `changed`, and exportClip reads the same marks and crop. Until the player exists, the
 * playback calls do nothing and the playhead is 0. Both coroutines may resume after the model is
 * destroyed, so they test a QPointer before touching a member again. The filmstrip is decoded on
 * the pool and reaches the model through queued calls.
 */
#include "Corvel/Media/VideoEditorModel.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"
#include "CorvelRender/Media/VideoFrameDecoder.h"
#include "CorvelRender/Media/VideoProbe.h"

namespace corvel {

VideoEditorModel::VideoEditorModel(QObject* parent) : QObject(parent) {}

VideoEditorModel::~VideoEditorModel()
{
    // The player goes first, then the flag is set before the wait; in the other order the wait
    // would last for the whole filmstrip.
    teardown();
    stopFilmstrip_->store(true);
    // At most the frame being decoded is waited for.
    filmstripWork_.waitForFinished();
}

// Publishes in two stages: the file found, then its size, duration and player. A first load that
// stops in between leaves `video_` set with both marks at 0, which canSave refuses.
QCoro::Task<> VideoEditorModel::loadVideo(PhotoAsset asset)
{
    QPointer<VideoEditorModel> self(this);
    auto finding = PhotoLibraryService::videoFile(std::move(asset));
    std::optional<PlayableVideo> video = co_await finding;
    if (!self)
        co_return;
    video_ = video;
    emit changed();
    if (!video)
        co_return;
    auto probing = offMainThread([path = video->path] { return VideoProbe::read(path); });
    auto probed = co_await probing;
    if (!self || !probed.value || !*probed.value)
        co_return; // no video stream: the sheet stays loading
    const VideoProbe& probe = **probed.value;
    displaySize_ = QSize(std::abs(probe.displayWidth), std::abs(probe.displayHeight));
    // A NaN, infinite or negative duration becomes 0; both marks then coincide and
    // generateFilmstrip returns at once.
    duration_ = std::isfinite(probe.duration) && probe.duration > 0 ? probe.duration : 0;
    startT_ = 0;
    endT_ = duration_;
    playback_ = std::make_unique<VideoPlayerModel>(video->path);
    playback_->setStart(0);
    playback_->setEnd(duration_);
    // Needs `displaySize_` from above, since the first crop depends on the picture's aspect.
    resetCrop();
    // Emitted after the player has its loop marks, so that a listener can take it from playback()
    // ready to use.
    emit playbackCreated();
    emit changed();
    generateFilmstrip(video->path, duration_);
}

void VideoEditorModel::generateFilmstrip(std::filesystem::path file, double duration)
{
    if (!(duration > 0))
        return;
    thumbnails_.clear();
    emit thumbnailsChanged();
    // The work shares ownership of the flag. The destructor waits for the work, so the model still
    // exists whenever the pool thread reads `self`.
    auto stop = stopFilmstrip_;
    QPointer<VideoEditorModel> self(this);
    filmstripWork_ = QtConcurrent::run([file = std::move(file), duration, stop, self] {
        auto decoder = VideoFrameDecoder::open(file);
        if (decoder == nullptr)
            return;
        for (int i = 0; i < filmstripCount && !stop->load(); ++i) {
            // The middle of each twelfth: a 12 s video is sampled at 0.5, 1.5 and so on up to 11.5
            // s, which avoids the very first and last pictures.
            const double at = (i + 0.5) * duration / filmstripCount;
            if (!decoder->seek(at))
                continue; // skipped: the later frames take its slot
            QImage frame = decoder->currentImage(filmstripFrame);
            if (frame.isNull() || stop->load())
                continue;
            // Delivered on the main thread; dropped once the model is gone.
            QMetaObject::invokeMethod(
                self.data(),
                [self, frame = std::move(frame)] {
                    if (!self)
                        return;
                    self->thumbnails_.push_back(frame);
                    emit self->thumbnailsChanged();
                },
                Qt::QueuedConnection);
        }
    });
}

void VideoEditorModel::setStartT(double seconds)
{
    // An unchanged value ends here, so a listener that writes back the mark it was just told of
    // starts no endless round of signals.
    if (!setIfChanged(startT_, seconds))
        return;
    if (playback_)
        playback_->setStart(seconds);
    emit changed();
}

void VideoEditorModel::setEndT(double seconds)
{
    if (!setIfChanged(endT_, seconds))
        return;
    if (playback_)
        playback_->setEnd(seconds);
    emit changed();
}

void VideoEditorModel::setRatio(CropRatio ratio)
{
    if (ratio == ratio_)
        return;
    ratio_ = ratio;
    // A new format discards the crop drawn so far. resetCrop emits nothing when the first crop
    // equals the present one, so `changed` is emitted below for the ratio itself.
    resetCrop();
    emit changed();
}

void VideoEditorModel::setCrop(QRectF crop)
{
    if (crop == crop_)
        return;
    crop_ = crop;
    emit changed();
}

double VideoEditorModel::videoAspect() const noexcept
{
    if (displaySize_.height() > 0)
        return static_cast<double>(displaySize_.width()) / displaySize_.height();
    return 16.0 / 9.0;
}

QSizeF VideoEditorModel::displayedSize() const noexcept
{
    QSizeF size(16, 9);
    if (displaySize_.width() > 0 && displaySize_.height() > 0)
        size = QSizeF(displaySize_);
    // The smaller factor keeps both sides inside the area: 1920 × 1080 gives min(0.323, 0.315),
    // hence about 604 × 340.
    const double scale = std::min(620 / size.width(), 340 / size.height());
    return size * scale;
}

std::optional<double> VideoEditorModel::normalizedAspect() const noexcept
{
    return corvel::normalizedAspect(ratio_, videoAspect());
}

void VideoEditorModel::resetCrop() { setCrop(firstCrop(normalizedAspect())); }

double VideoEditorModel::playhead() const noexcept { return playback_ ? playback_->time() : 0; }

void VideoEditorModel::setPlayhead(double seconds)
{
    if (playback_)
        playback_->player().seek(seconds);
}

// With a part from 5 to 12 s, a clock at 11.96 restarts at 5, one at 3 is moved up to 5, and one
// at 8 plays on from 8.
double VideoEditorModel::playTarget(double time, double start, double end) noexcept
{
    if (time >= end - restartMargin)
        return start;
    return std::max(start, time);
}

void VideoEditorModel::togglePlayback()
{
    if (!playback_)
        return;
    if (playback_->isPlaying()) {
        playback_->player().pause();
        playback_->setPlaying(false);
    } else {
        // Seeks before playing, so that playback starts inside the kept part even if the playhead
        // was put elsewhere.
        playback_->player().seek(playTarget(playback_->time(), startT_, endT_));
        playback_->player().play();
        playback_->setPlaying(true);
    }
    emit changed();
}

// Rounding comes before the split into minutes, so 59.6 gives 1:00 and not 0:60; 3725 gives 62:05.
QString VideoEditorModel::timeLabel(double seconds)
{
    const double t = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const auto s = static_cast<long long>(std::llround(t));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString VideoEditorModel::summary() const
{
    // Each time is rounded by itself, so the length can differ by a second from the marks shown:
    // 5.4 to 10.6 reads 0:05 → 0:11 with a length of 0:05.
    return QStringLiteral("Extrait ") + timeLabel(startT_) + QStringLiteral(" → ") + timeLabel(endT_)
           + QStringLiteral("  ·  ") + timeLabel(endT_ - startT_);
}

bool VideoEditorModel::canSave() const noexcept
{
    return video_.has_value() && !isExporting_ && endT_ - startT_ >= minimumClip;
}

// Refuses to start without a video or during another export; the minimum length is tested by
// canSave, not here.
QCoro::Task<> VideoEditorModel::exportClip()
{
    if (!video_ || isExporting_)
        co_return;
    QPointer<VideoEditorModel> self(this);
    if (playback_) {
        playback_->player().pause();
        playback_->setPlaying(false);
    }
    // Set before the first suspension, so a second call made while the file is being written
    // returns at once.
    isExporting_ = true;
    emit changed();
    const std::filesystem::path destination =
        std::filesystem::path(QDir::tempPath().toStdString()) / ("edit-" + Uuid::random().toString() + ".mp4");
    auto writing = PhotoLibraryService::exportVideoClip(*video_, destination, startT_, endT_, crop_);
    const bool written = co_await writing;
    if (!self) {
        // Nobody is left to take the file over.
        std::error_code ignored;
        if (written)
            std::filesystem::remove(destination, ignored);
        co_return;
    }
    isExporting_ = false;
    if (written) {
        // The player is torn down before the path is announced, and `exported` comes last: no
        // member is touched after it, so a listener may dispose of the model.
        teardown();
        emit changed();
        emit exported(QString::fromStdString(destination.string()));
        co_return;
    }
    emit changed();
}

void VideoEditorModel::cancel()
{
    teardown();
    emit cancelled();
}

// Can run more than once, for example on cancel and again in the destructor; `playback_` itself
// stays owned until the model goes.
void VideoEditorModel::teardown()
{
    if (playback_)
        playback_->teardown();
}

} // namespace corvel
