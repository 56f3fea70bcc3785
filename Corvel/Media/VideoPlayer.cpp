/*
 * Plays a video by comparing picture times with a wall clock that the main thread starts, stops
 * and moves. Control calls change the shared state under `mutex_` and wake the workers, which
 * release the lock while they decode and look at the state again afterwards. The picture worker
 * hands each image over through `frame_` and `frameChanged`. The sound worker fills a queue that
 * the output empties; the two workers share no decoder and meet only in the requests and the play
 * state.
 */
#include "Corvel/Media/VideoPlayer.h"

#include <algorithm>
#include <limits>

#include <pthread.h>

#include <QIODevice>

#include "Corvel/Media/SoundOutput.h"
#include "CorvelRender/Media/VideoAudioDecoder.h"
#include "CorvelRender/Media/VideoFrameDecoder.h"

namespace corvel {

// The decoded sound waiting for the output, which reads it on the main
// thread; silence while playing runs ahead of the decoding.
class VideoPlayer::SoundQueue final : public QIODevice {
public:
    // 96,000 bytes. The limit is tested before a chunk is decoded, so the queue may exceed it by
    // up to one chunk.
    static constexpr qsizetype aheadBytes = 48000 * 2 * 2 / 2; // about half a second

    qsizetype queued() const
    {
        const std::lock_guard lock(mutex_);
        return bytes_.size();
    }
    void push(const QByteArray& chunk)
    {
        const std::lock_guard lock(mutex_);
        bytes_.append(chunk);
    }
    // Used on a seek, so that sound from the old position is not heard after the jump.
    void clear()
    {
        const std::lock_guard lock(mutex_);
        bytes_.clear();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const std::lock_guard lock(mutex_);
        const qint64 taken = std::min<qint64>(maxSize, bytes_.size());
        std::copy_n(bytes_.constData(), taken, data);
        bytes_.remove(0, static_cast<qsizetype>(taken));
        // A request is filled to its full length: with 1000 bytes queued and 4000 asked for, 3000
        // zero bytes follow. The output thus sees a stream that never runs dry while decoding
        // catches up.
        std::fill(data + taken, data + maxSize, '\0');
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    mutable std::mutex mutex_;
    QByteArray bytes_;
};

VideoPlayer::VideoPlayer(std::filesystem::path file, QObject* parent) : QObject(parent)
{
    // Set before any thread starts, as the workers read the clock. startSound comes before the
    // lambda below moves `file` away.
    anchorWall_ = Clock::now();
    startSound(file);
    worker_ = std::thread([this, file = std::move(file)]() mutable { run(std::move(file)); });
    // Named here rather than by the threads themselves, so that a listing made once the player
    // exists shows them, however late a loaded machine starts them.
    pthread_setname_np(worker_.native_handle(), threadName);
}

VideoPlayer::~VideoPlayer()
{
    // The output stops first, so it no longer pulls from the queue. `quit_` is set under the mutex
    // so that a worker about to sleep cannot miss it, and both joins finish before the members
    // they use are destroyed.
    if (sink_)
        sink_->stop();
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
    if (soundWorker_.joinable())
        soundWorker_.join();
}

void VideoPlayer::startSound(const std::filesystem::path& file)
{
    sink_ = openSoundOutput();
    if (!sink_)
        return; // no sound output on this desktop: silent
    sound_ = std::make_unique<SoundQueue>();
    sound_->open(QIODevice::ReadOnly);
    // The sound worker begins with a seek to 0, through the same path as later seeks.
    soundSeek_ = 0;
    soundWorker_ = std::thread([this, file, rate = sink_->sampleRate(), channels = sink_->channelCount()] {
        runSound(file, rate, channels);
    });
    pthread_setname_np(soundWorker_.native_handle(), soundThreadName);
}

// True from the start if an output exists; it turns false if the sound worker then fails to open
// the file's sound.
bool VideoPlayer::hasSound() const
{
    const std::lock_guard lock(mutex_);
    return sink_ != nullptr && !soundFailed_;
}

void VideoPlayer::runSound(std::filesystem::path file, int sampleRate, int channels)
{
    auto decoder = VideoAudioDecoder::open(file, sampleRate, channels);
    std::unique_lock lock(mutex_);
    if (decoder == nullptr) {
        soundFailed_ = true;
        return;
    }
    // A twentieth of a second: 2400 frames at 48,000 Hz. The floor of 256 applies to rates below
    // 5120 Hz.
    const int chunkFrames = std::max(256, sampleRate / 20);
    while (!quit_) {
        // Seeks come before decoding, and a newer target overwrites an unread one, so several
        // quick seeks cost one jump. Clearing `soundEnded_` lets sound resume after the end was
        // reached.
        if (soundSeek_) {
            const double target = *soundSeek_;
            soundSeek_.reset();
            soundEnded_ = false;
            lock.unlock();
            sound_->clear();
            decoder->seek(target);
            lock.lock();
            continue;
        }
        if (playing_ && !soundEnded_ && sound_->queued() < SoundQueue::aheadBytes) {
            lock.unlock();
            const QByteArray chunk = decoder->read(chunkFrames);
            lock.lock();
            // Neither queued nor taken as the end of the sound: the next turn clears the queue and
            // seeks.
            if (soundSeek_)
                continue; // decoded for the old position
            if (chunk.isEmpty())
                soundEnded_ = true;
            else
                sound_->push(chunk);
            continue;
        }
        // The timeout is needed because the output drains the queue without notifying anyone. The
        // condition leaves out `playing_`, so a start of play is noticed within about 20 ms.
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return quit_ || soundSeek_.has_value(); });
    }
}

// Call with `mutex_` held. An anchor of 10 s and 2.5 s of playing give 12.5, or 12 if the video
// lasts 12 s; a negative duration means not yet known and sets no limit.
double VideoPlayer::clockLocked(Clock::time_point now) const
{
    double t = anchorTime_;
    if (playing_)
        t += std::chrono::duration<double>(now - anchorWall_).count();
    if (duration_ >= 0)
        t = std::min(t, duration_);
    return std::max(t, 0.0);
}

void VideoPlayer::play()
{
    {
        const std::lock_guard lock(mutex_);
        // Anchoring again while already playing would lose the time elapsed since the last anchor.
        if (playing_)
            return;
        // Starts the count from now, so that the time spent paused is not added to the clock.
        anchorWall_ = Clock::now();
        playing_ = true;
    }
    wake_.notify_all();
    if (sink_)
        sink_->play(sound_.get());
}

void VideoPlayer::pause()
{
    {
        const std::lock_guard lock(mutex_);
        if (!playing_)
            return;
        const auto now = Clock::now();
        // Must be computed while `playing_` is still true; otherwise clockLocked would leave out
        // the time played since the anchor.
        anchorTime_ = clockLocked(now);
        anchorWall_ = now;
        playing_ = false;
    }
    wake_.notify_all();
    if (sink_)
        sink_->suspend();
}

// Moves the clock at once and leaves the target for the workers; an earlier target not yet taken
// up is replaced.
void VideoPlayer::seek(double seconds)
{
    {
        const std::lock_guard lock(mutex_);
        anchorTime_ = std::max(seconds, 0.0);
        if (duration_ >= 0)
            anchorTime_ = std::min(anchorTime_, duration_);
        anchorWall_ = Clock::now();
        seekTarget_ = anchorTime_;
        if (sink_)
            soundSeek_ = anchorTime_;
    }
    wake_.notify_all();
}

double VideoPlayer::currentTime() const
{
    const std::lock_guard lock(mutex_);
    return clockLocked(Clock::now());
}

bool VideoPlayer::isPlaying() const
{
    const std::lock_guard lock(mutex_);
    return playing_;
}

QImage VideoPlayer::currentFrame() const
{
    const std::lock_guard lock(mutex_);
    // QImage shares its pixels, so the copy made under the lock is cheap.
    return frame_;
}

bool VideoPlayer::failed() const
{
    const std::lock_guard lock(mutex_);
    return failed_;
}

void VideoPlayer::setOutputSize(QSize pixels)
{
    {
        const std::lock_guard lock(mutex_);
        // The same size again costs no new scaling; a different one makes the worker deliver the
        // current picture anew, even when paused.
        if (outputSize_ == pixels)
            return;
        outputSize_ = pixels;
        sizeChanged_ = true;
    }
    wake_.notify_all();
}

// Holds the lock except while decoding, sleeping and emitting. The decoder is local to this thread
// and needs no lock of its own.
void VideoPlayer::run(std::filesystem::path file)
{
    auto decoder = VideoFrameDecoder::open(file);
    std::unique_lock lock(mutex_);
    if (decoder == nullptr) {
        failed_ = true;
        duration_ = 0;
        wake_.wait(lock, [this] { return quit_; });
        return;
    }
    // An unknown length becomes infinity, which makes the limits in clockLocked and seek have no
    // effect.
    duration_ = decoder->duration() > 0 ? decoder->duration() : std::numeric_limits<double>::infinity();
    anchorTime_ = std::min(anchorTime_, duration_);
    // The first picture is shown at once, unless a seek already asks for another.
    if (!seekTarget_)
        seekTarget_ = anchorTime_;

    auto publish = [&](QImage image) {
        frame_ = std::move(image);
        // Emitted without the lock: a directly connected slot that calls currentFrame would
        // otherwise lock the same mutex twice. The state may change meanwhile, so the callers go
        // back to the top of the loop.
        lock.unlock();
        emit frameChanged();
        lock.lock();
    };

    while (!quit_) {
        if (seekTarget_) {
            const double target = *seekTarget_;
            seekTarget_.reset();
            const QSize box = outputSize_;
            // The picture made for this seek already uses the newest box, so a pending resize is
            // settled with it.
            sizeChanged_ = false;
            lock.unlock();
            const bool found = decoder->seek(target);
            QImage image = found ? decoder->currentImage(box) : QImage();
            lock.lock();
            if (!found)
                continue;
            // A newer seek asked meanwhile wins; this picture is stale.
            if (!seekTarget_)
                publish(std::move(image));
            continue;
        }
        if (sizeChanged_ && decoder->hasCurrent()) {
            const QSize box = outputSize_;
            sizeChanged_ = false;
            lock.unlock();
            QImage image = decoder->currentImage(box);
            lock.lock();
            publish(std::move(image));
            continue;
        }
        if (!playing_) {
            wake_.wait(lock, [this] { return quit_ || seekTarget_ || sizeChanged_ || playing_; });
            continue;
        }
        lock.unlock();
        const std::optional<double> next = decoder->nextTime();
        lock.lock();
        // The lock was released while decoding, so the state is checked again. The picture found
        // stays pending in the decoder and is not lost by going round.
        if (quit_ || seekTarget_ || sizeChanged_ || !playing_)
            continue;
        if (!next) {
            // The last picture stays; the clock runs on to the end.
            wake_.wait(lock, [this] { return quit_ || seekTarget_ || sizeChanged_ || !playing_; });
            continue;
        }
        const double now = clockLocked(Clock::now());
        // Due or late: shown without waiting. The clock does not wait for the pictures, so after a
        // slow decode the following ones come at once until they catch up.
        if (*next <= now) {
            const QSize box = outputSize_;
            lock.unlock();
            decoder->advance();
            QImage image = decoder->currentImage(box);
            lock.lock();
            if (!seekTarget_)
                publish(std::move(image));
            continue;
        }
        // A picture at 4.04 s with the clock at 4.00 is due in 40 ms. A seek, pause or resize ends
        // the wait early, and the next turn decides afresh.
        const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(*next - now));
        wake_.wait_until(lock, due, [this] { return quit_ || seekTarget_ || sizeChanged_ || !playing_; });
    }
}

} // namespace corvel
