// The video editor's player on a 1080p clip: one tick of the main thread
// (the clock read, the loop rule, the letterboxed picture painted into the
// editor's 604 × 340 surface), the worker's next picture (decoded and
// fitted), and an exact seek (from the keyframe before). A tick is asked to
// stay under 16 ms.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "Corvel/Media/VideoPlayerModel.h"
#include "Corvel/Media/VideoPlayerSurface.h"
#include "CorvelRender/Media/VideoFrameDecoder.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

const fs::path& clip1080p()
{
    static const fs::path clip = [] {
        static test::TempDir scratch;
        const fs::path path = scratch.path() / "1080p.mp4";
        QProcess ffmpeg;
        // A keyframe every 2 s, as cameras write them.
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-t", "20",
                                "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p",
                                QString::fromStdString(path.string())});
        ffmpeg.waitForFinished(600'000);
        return path;
    }();
    return clip;
}

void BM_PlayerTick1080p(benchmark::State& state)
{
    VideoPlayerModel model(clip1080p());
    VideoPlayerSurface surface;
    surface.resize(604, 340);
    surface.setPlayer(&model.player());
    model.setEnd(20);
    model.player().play();
    model.setPlaying(true);
    while (model.player().currentFrame().isNull())
        QApplication::processEvents();
    QImage target(604, 340, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        model.tick(model.player().currentTime());
        QPainter painter(&target);
        VideoPlayerSurface::paintFrame(painter, QRectF(0, 0, 604, 340), model.player().currentFrame());
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    model.teardown();
}
BENCHMARK(BM_PlayerTick1080p)->Unit(benchmark::kMillisecond);

void BM_NextPicture1080p(benchmark::State& state)
{
    auto decoder = VideoFrameDecoder::open(clip1080p());
    if (!decoder) {
        state.SkipWithError("clip not readable");
        return;
    }
    decoder->seek(0);
    for (auto _ : state) {
        if (!decoder->advance())
            decoder->seek(0);
        QImage image = decoder->currentImage(QSize(604, 340));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_NextPicture1080p)->Unit(benchmark::kMillisecond);

void BM_ExactSeek1080p(benchmark::State& state)
{
    auto decoder = VideoFrameDecoder::open(clip1080p());
    if (!decoder) {
        state.SkipWithError("clip not readable");
        return;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 19.9);
    for (auto _ : state) {
        decoder->seek(at(random));
        QImage image = decoder->currentImage(QSize(604, 340));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ExactSeek1080p)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvel
