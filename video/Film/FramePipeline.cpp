#include "video/Film/FramePipeline.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace corvel::Film {

namespace {

/// The pictures the frames are drawn in, each lent to one frame at a time.
class FramePictureShelf {
public:
    explicit FramePictureShelf(const QImage& blank) : blank_(blank) {}

    QImage take()
    {
        {
            const std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                QImage picture = std::move(spare_.back());
                spare_.pop_back();
                return picture;
            }
        }
        return blank_.copy();
    }
    void give(QImage picture)
    {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(picture));
    }

private:
    const QImage& blank_;
    std::mutex mutex_;
    std::vector<QImage> spare_;
};

} // namespace

int framesInFlight() noexcept { return std::clamp(QThread::idealThreadCount(), 2, 8); }

QThreadPool& filmPool()
{
    static QThreadPool pool;
    return pool;
}

bool drawFrames(VideoWriter& writer, int first, int last, const QImage& blank,
                const std::function<void(int, QImage&)>& draw, const std::function<void(int)>& written)
{
    FramePictureShelf shelf(blank);
    const auto depth = static_cast<std::size_t>(framesInFlight());
    std::deque<QFuture<VideoWriter::Picture>> inFlight;
    int next = first;
    auto start = [&] {
        const int k = next++;
        inFlight.push_back(QtConcurrent::run(&filmPool(), [&writer, &shelf, &draw, k] {
            QImage picture = shelf.take();
            draw(k, picture);
            VideoWriter::Picture converted = writer.convert(picture);
            shelf.give(std::move(picture));
            return converted;
        }));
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

} // namespace corvel::Film
