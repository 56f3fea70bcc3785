#include "video/Film/FramePipeline.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace corvel::Film {

namespace {

/// A picture lent to a frame, and the areas where it was last drawn over its blank.
struct ShelfPicture {
    QImage picture;
    std::vector<QRect> drawn;
};

/// The pictures the frames are drawn in, each lent to one frame at a time.
class FramePictureShelf {
public:
    explicit FramePictureShelf(const QImage& blank) : blank_(blank) {}

    ShelfPicture take()
    {
        {
            const std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                ShelfPicture picture = std::move(spare_.back());
                spare_.pop_back();
                return picture;
            }
        }
        return {blank_.copy(), {}};
    }
    /// A picture that holds the blank again: only where it was drawn over is it put back.
    ShelfPicture takeBlank()
    {
        ShelfPicture taken = take();
        for (const QRect& area : taken.drawn) {
            const QRect r = area.intersected(blank_.rect());
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(taken.picture.scanLine(y) + r.left() * 4, blank_.constScanLine(y) + r.left() * 4,
                            static_cast<std::size_t>(r.width()) * 4);
        }
        taken.drawn.clear();
        return taken;
    }
    void give(ShelfPicture picture)
    {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(picture));
    }

private:
    const QImage& blank_;
    std::mutex mutex_;
    std::vector<ShelfPicture> spare_;
};

/// Frames drawn `depth` at a time on the films' pool by `make(k)`, appended in order.
bool pipeFrames(VideoWriter& writer, int first, int last,
                const std::function<VideoWriter::Picture(int k)>& make, const std::function<void(int)>& written)
{
    const auto depth = static_cast<std::size_t>(framesInFlight());
    std::deque<QFuture<VideoWriter::Picture>> inFlight;
    int next = first;
    auto start = [&] {
        const int k = next++;
        inFlight.push_back(QtConcurrent::run(&filmPool(), [&make, k] { return make(k); }));
    };
    // The frames still drawing use the shelf and the drawing: they end before either goes.
    auto settle = [&inFlight] {
        for (QFuture<VideoWriter::Picture>& f : inFlight) {
            try {
                f.waitForFinished();
            } catch (...) {
            }
        }
    };
    bool ok = true;
    try {
        for (int k = first; k < last && ok; ++k) {
            while (next < last && inFlight.size() < depth)
                start();
            // Waiting on a frame not yet begun runs it here, so a busy pool never stalls the film.
            VideoWriter::Picture picture = inFlight.front().takeResult();
            inFlight.pop_front();
            ok = writer.append(picture);
            writer.recycle(std::move(picture));
            if (ok && written)
                written(k);
        }
    } catch (...) {
        settle();
        throw;
    }
    settle();
    return ok;
}

} // namespace

int framesInFlight() noexcept { return std::clamp(QThread::idealThreadCount(), 2, 8); }

QThreadPool& filmPool()
{
    // A film's writer runs on the pool too, mostly waiting on its encoder: a thread more
    // keeps every core drawing frames while it waits.
    static QThreadPool* const pool = [] {
        static QThreadPool p;
        p.setMaxThreadCount(QThread::idealThreadCount() + 1);
        return &p;
    }();
    return *pool;
}

bool drawFrames(VideoWriter& writer, int first, int last, const QImage& blank,
                const std::function<void(int, QImage&)>& draw, const std::function<void(int)>& written)
{
    FramePictureShelf shelf(blank);
    return pipeFrames(
        writer, first, last,
        [&writer, &shelf, &draw](int k) {
            ShelfPicture taken = shelf.take();
            draw(k, taken.picture);
            VideoWriter::Picture converted = writer.convert(taken.picture);
            shelf.give(std::move(taken));
            return converted;
        },
        written);
}

bool drawFramesOver(VideoWriter& writer, int first, int last, const QImage& base,
                    const std::function<std::vector<QRect>(int, QImage&)>& draw,
                    const std::function<void(int)>& written)
{
    // A base the writer would scale or convert first: each frame drawn over a whole copy of it.
    if (base.size() != QSize(writer.width(), writer.height()) || base.depth() != 32)
        return drawFrames(
            writer, first, last, base,
            [&draw, &base](int k, QImage& picture) {
                picture = base.copy();
                draw(k, picture);
            },
            written);
    FramePictureShelf shelf(base);
    VideoWriter::Picture background = writer.convert(base);
    const bool ok = pipeFrames(
        writer, first, last,
        [&writer, &shelf, &draw, &background](int k) {
            ShelfPicture taken = shelf.takeBlank();
            taken.drawn = draw(k, taken.picture);
            VideoWriter::Picture converted = writer.convert(taken.picture, background, taken.drawn);
            shelf.give(std::move(taken));
            return converted;
        },
        written);
    writer.recycle(std::move(background));
    return ok;
}

} // namespace corvel::Film
