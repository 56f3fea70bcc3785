#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include <QPainter>

#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/VideoClipReader.h"
#include "CorvelRender/Media/VideoWriter.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/TempDir.h"
#include "video/Film/FilmAudio.h"
#include "video/Film/FramePipeline.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

TEST(VideoWriterTests, FramesBecomeH264AtThirtyFramesPerSecond)
{
    test::TempDir dir;
    const auto file = dir / "clip.mp4";
    {
        VideoWriter writer(file, 320, 180);
        QImage frame(320, 180, QImage::Format_RGB32);
        for (int i = 0; i < 45; ++i) {
            frame.fill(QColor::fromHsv(i * 8, 200, 220));
            ASSERT_TRUE(writer.append(frame));
        }
        EXPECT_EQ(writer.frameCount(), 45);
        EXPECT_TRUE(writer.finish());
    }
    const auto film = test::probe(file);
    ASSERT_EQ(film.video.size(), 1u);
    EXPECT_EQ(film.video[0].codec, "h264");
    EXPECT_EQ(film.video[0].pixelFormat, "yuv420p");
    EXPECT_EQ(film.video[0].frames, 45);
    EXPECT_EQ(film.video[0].frameRate, "30/1");
    EXPECT_EQ(film.video[0].width, 320);
    EXPECT_TRUE(film.audio.empty());
    EXPECT_NEAR(film.duration, 1.5, 0.01);
}

// Frames drawn side by side reach the film in their order, each drawn whole
// in whatever picture it was lent, and a run whose writer fails stops there.
TEST(VideoWriterTests, FramesDrawnSideBySideAreWrittenInTheirOrder)
{
    test::TempDir dir;
    const auto file = dir / "frames.mp4";
    QImage blank(320, 180, QImage::Format_RGB32);
    blank.fill(Qt::black);
    // Frame k: a bar 4 k pixels wide from the left, on white.
    auto draw = [](int k, QImage& picture) {
        picture.fill(Qt::white);
        QPainter(&picture).fillRect(0, 0, 4 * k, 180, Qt::black);
    };
    std::vector<int> written;
    {
        VideoWriter writer(file, 320, 180);
        ASSERT_TRUE(Film::drawFrames(writer, 0, 30, blank, draw, [&](int k) { written.push_back(k); }));
        ASSERT_TRUE(Film::drawFrames(writer, 30, 70, blank, draw));
        EXPECT_EQ(writer.frameCount(), 70);
        ASSERT_TRUE(writer.finish());
    }
    std::vector<int> expected(30);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(written, expected);
    const auto reader = VideoClipReader::open(file);
    ASSERT_TRUE(reader);
    int k = 0;
    for (; reader->next(); ++k) {
        const QImage picture = reader->picture({320, 180});
        // The bar's edge, found on the middle line.
        int edge = 0;
        while (edge < 320 && qGray(picture.pixel(edge, 90)) < 128)
            ++edge;
        EXPECT_NEAR(edge, std::min(4 * k, 320), 2) << "frame " << k;
    }
    EXPECT_EQ(k, 70);

    // A writer already failed takes nothing more.
    VideoWriter failing(dir / "failing.mp4", 320, 180);
    VideoWriter::Picture none;
    EXPECT_FALSE(failing.append(none));
    int drawn = 0;
    EXPECT_FALSE(Film::drawFrames(failing, 0, 50, blank, [&](int, QImage&) { ++drawn; }));
    EXPECT_EQ(failing.frameCount(), 0);
    EXPECT_LE(drawn, 1 + Film::framesInFlight());
}

// Frames drawn over a base leave nothing behind: a square that moves on a
// white base is seen where it is and gone from where it was, over a base the
// writer takes as it is (areas put back) and over one it must convert first
// (each frame over a whole copy).
TEST(VideoWriterTests, FramesDrawnOverABaseLeaveNoTrail)
{
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888}) {
        SCOPED_TRACE(static_cast<int>(format));
        test::TempDir dir;
        const auto file = dir / "over.mp4";
        QImage base(320, 180, format);
        base.fill(Qt::white);
        {
            VideoWriter writer(file, 320, 180);
            ASSERT_TRUE(Film::drawFramesOver(writer, 0, 40, base, [](int k, QImage& picture) {
                const QRect square(6 * k, 80, 16, 16);
                QPainter(&picture).fillRect(square, Qt::black);
                return std::vector<QRect>{square};
            }));
            ASSERT_TRUE(writer.finish());
        }
        const auto reader = VideoClipReader::open(file);
        ASSERT_TRUE(reader);
        int k = 0;
        for (; reader->next(); ++k) {
            const QImage picture = reader->picture({320, 180});
            EXPECT_LT(qGray(picture.pixel(6 * k + 8, 88)), 64) << "frame " << k;
            if (k >= 4)
                EXPECT_GT(qGray(picture.pixel(6 * (k - 4) + 8, 88)), 192) << "frame " << k;
        }
        EXPECT_EQ(k, 40);
    }
}

// A frame converted over its background, in the areas it changed only, is
// the frame converted whole, also in a picture last made over other areas.
TEST(VideoWriterTests, AFrameConvertedOverItsBackgroundIsTheFrameConvertedWhole)
{
    test::TempDir dir;
    const VideoWriter writer(dir / "film.mp4", 320, 180);
    const QImage base = test::noise(320, 180, 3).convertToFormat(QImage::Format_RGB32);
    VideoWriter::Picture background = writer.convert(base);
    // Areas at odd corners, one past the picture's edge.
    auto over = [&](std::vector<QRect> areas, QColor colour) {
        QImage frame = base.copy();
        QPainter painter(&frame);
        for (const QRect& area : areas)
            painter.fillRect(area, colour);
        return std::pair{frame, areas};
    };
    auto same = [](const VideoWriter::Picture& a, const VideoWriter::Picture& b) {
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < (plane == 0 ? 180 : 90); ++y)
                if (std::memcmp(a.frame->data[plane] + y * a.frame->linesize[plane],
                                b.frame->data[plane] + y * b.frame->linesize[plane], plane == 0 ? 320 : 160)
                    != 0)
                    return false;
        return true;
    };
    const auto [first, firstAreas] = over({QRect(3, 5, 41, 17), QRect(301, 171, 40, 40)}, QColor(250, 20, 10));
    VideoWriter::Picture drawn = writer.convert(first, background, firstAreas);
    VideoWriter::Picture whole = writer.convert(first);
    EXPECT_TRUE(same(drawn, whole));
    const AVFrame* reused = drawn.frame.get();
    writer.recycle(std::move(whole));
    writer.recycle(std::move(drawn));
    const auto [second, secondAreas] = over({QRect(100, 61, 9, 9)}, QColor(10, 200, 240));
    VideoWriter::Picture again = writer.convert(second, background, secondAreas);
    ASSERT_EQ(again.frame.get(), reused);
    EXPECT_TRUE(same(again, writer.convert(second)));
    EXPECT_TRUE(same(background, writer.convert(base)));
}

TEST(VideoWriterTests, OddSizesAreRefused)
{
    test::TempDir dir;
    EXPECT_THROW(VideoWriter(dir / "a.mp4", 321, 180), VideoWriterError);
    EXPECT_THROW(VideoWriter(dir / "a.mp4", 320, 0), VideoWriterError);
    EXPECT_THROW(VideoWriter(dir / "missing" / "a.mp4", 320, 180), VideoWriterError);
}

TEST(VideoWriterTests, AFullDiskFailsTheWriterWhichThenRefusesFramesAtOnce)
{
    EXPECT_THROW(VideoWriter("/dev/full", 320, 180), VideoWriterError);
    // Files of at most 64 KiB: the writes fail once the film outgrows it.
    test::TempDir dir;
    const test::FileSizeLimit limit(64 * 1024);
    VideoWriter writer(dir / "big.mp4", 320, 180);
    int accepted = 0;
    for (int i = 0; i < 600 && writer.append(test::noise(320, 180, static_cast<quint32>(i))); ++i)
        ++accepted;
    EXPECT_TRUE(writer.failed());
    EXPECT_LT(accepted, 600);
    EXPECT_FALSE(writer.errorText().empty());
    EXPECT_FALSE(writer.append(test::noise(320, 180, 1)));
    EXPECT_FALSE(writer.finish());
}

TEST(VideoClipReaderTests, ARotatedClipIsTurnedUpright)
{
    test::TempDir dir;
    const auto file = dir / "rotated.mp4";
    // Stored 160 × 80, red on the left; shown a quarter turn clockwise: 80 × 160, red on top.
    const auto stored = dir / "stored.mp4";
    ASSERT_TRUE(test::makeClip(stored, "color=red:s=80x80:r=15:d=1[a];color=blue:s=80x80:r=15:d=1[b];[a][b]hstack"));
    ASSERT_TRUE(test::withDisplayRotation(stored, file, 90));
    // The ffmpeg tool, which turns pictures by the same matrix, shows it that way too.
    ASSERT_TRUE(test::extractFrame(file, 0, dir / "shown.png"));
    const QImage shown(QString::fromStdString((dir / "shown.png").string()));
    ASSERT_EQ(shown.size(), QSize(80, 160));
    EXPECT_GT(shown.pixelColor(40, 20).red(), 200);
    const auto reader = VideoClipReader::open(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->quarterTurns(), 1);
    EXPECT_EQ(reader->uprightSize(), QSize(80, 160));
    ASSERT_TRUE(reader->next());
    const QImage picture = reader->picture({400, 400});
    ASSERT_EQ(picture.size(), QSize(80, 160));
    EXPECT_GT(picture.pixelColor(40, 20).red(), 200);
    EXPECT_LT(picture.pixelColor(40, 20).blue(), 60);
    EXPECT_GT(picture.pixelColor(40, 140).blue(), 200);
    int pictures = 1;
    double last = 0;
    while (const auto t = reader->next()) {
        ++pictures;
        last = *t;
    }
    EXPECT_EQ(pictures, 15);
    EXPECT_NEAR(last, 14.0 / 15, 1e-6);
    EXPECT_FALSE(VideoClipReader::open(dir / "none.mp4"));
}

TEST(VideoWriterTests, AFilmWithNoSoundToLayStaysAsWritten)
{
    test::TempDir dir;
    const auto silent = dir / "silent.mp4";
    ASSERT_TRUE(test::makeClip(silent, "testsrc=size=64x64:rate=30:duration=1"));
    const std::vector<std::vector<AudioInsert>> cases{{}, {{silent, 0.5, 1.0}}};
    for (const auto& inserts : cases) {
        const auto muted = dir / "muted.mp4";
        const auto output = dir / "film.mp4";
        {
            VideoWriter writer(muted, 64, 64);
            for (int i = 0; i < 30; ++i)
                ASSERT_TRUE(writer.append(test::noise(64, 64, static_cast<quint32>(i))));
            ASSERT_TRUE(writer.finish());
        }
        const auto written = fs::last_write_time(muted);
        const auto size = fs::file_size(muted);
        Film::muxAudio(muted, inserts, output);
        // Moved, not copied: the very file the writer made.
        EXPECT_FALSE(fs::exists(muted));
        EXPECT_EQ(fs::last_write_time(output), written);
        EXPECT_EQ(fs::file_size(output), size);
        const auto film = test::probe(output);
        EXPECT_EQ(film.video.size(), 1u);
        EXPECT_TRUE(film.audio.empty());
    }
}

} // namespace
} // namespace corvel
