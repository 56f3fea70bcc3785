// The editors' models without widgets: the photo crop's pixels and JPEG,
// the video editor's sizes, labels, kept part and play rule, and the
// looping player's ticks and teardown over a real clip.
#include <QBuffer>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include <link.h>

#include "Corvel/Media/PhotoCropModel.h"
#include "Corvel/Media/VideoEditorModel.h"
#include "Corvel/Media/VideoPlayerModel.h"
#include "CorvelRender/Media/VideoAudioDecoder.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

QImage decoded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

TEST(PhotoCropModel, CropRenderKeepsTheWorkingImagesPixels)
{
    QImage image(4096, 3072, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    // The top-left quarter red, so the cut is seen to come from the right place.
    for (int y = 0; y < 1536; ++y)
        for (int x = 0; x < 2048; ++x)
            image.setPixel(x, y, qRgb(220, 20, 20));
    struct Case {
        QRectF crop;
        QSize size;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0, 0.5, 0.5}, {2048, 1536}, "half of each side"},
        {{0, 0, 1, 1}, {4096, 3072}, "the whole image"},
        {{0.25, 0.1, 0.3, 0.2}, {1229, 615}, "edges between pixels are widened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto jpeg = PhotoCropModel::renderJPEG(image, c.crop);
        ASSERT_TRUE(jpeg);
        const QImage back = decoded(*jpeg);
        EXPECT_EQ(back.size(), c.size);
    }
    const QImage quarter = decoded(*PhotoCropModel::renderJPEG(image, {0, 0, 0.5, 0.5}));
    const QColor middle = quarter.pixelColor(1024, 768);
    EXPECT_GT(middle.red(), 180);
    EXPECT_LT(middle.blue(), 60);
    EXPECT_EQ(PhotoCropModel::renderJPEG(QImage(), {0, 0, 1, 1}), std::nullopt);
    // Only the pixels: no text the working image carried.
    QImage described = image.copy(0, 0, 64, 64);
    described.setText(QStringLiteral("Description"), QStringLiteral("Col du Galibier 2024"));
    EXPECT_FALSE(PhotoCropModel::renderJPEG(described, {0, 0, 1, 1})->contains("Galibier"));
}

TEST(PhotoCropModel, PixelRectangleCoversEveryTouchedPixel)
{
    struct Case {
        QRectF crop;
        QRect pixels;
    };
    const Case cases[] = {
        {{0, 0, 0.5, 0.5}, {0, 0, 50, 40}},
        {{0.101, 0.2, 0.3, 0.3}, {10, 16, 31, 24}},       // 10.1 … 40.1 wide: 10 … 41
        {{0.0999, 0.0999, 0.0002, 0.0002}, {9, 7, 2, 2}}, // a sliver across pixel edges
        {{0.9, 0.9, 0.2, 0.2}, {90, 72, 10, 8}},          // past the image: kept inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhotoCropModel::pixelRect(c.crop, 100, 80), c.pixels);
}

TEST(PhotoCropModel, FormatsResetTheCropOnTheLoadedImage)
{
    PhotoCropModel model;
    EXPECT_FALSE(model.canSave());
    EXPECT_DOUBLE_EQ(model.imageAspect(), 1);
    model.setRatio(CropRatio::r16x9); // no image: a square lock
    EXPECT_EQ(model.crop(), firstCrop(16.0 / 9));
    model.setRatio(CropRatio::original);
    model.setImage(QImage(400, 200, QImage::Format_RGB32));
    EXPECT_TRUE(model.canSave());
    EXPECT_EQ(model.crop(), QRectF(0, 0, 1, 1));
    model.setRatio(CropRatio::r1x1);
    EXPECT_EQ(model.crop(), QRectF(0.25, 0, 0.5, 1));
    model.setCrop({0.1, 0.1, 0.2, 0.2});
    model.setRatio(CropRatio::free);
    EXPECT_EQ(model.crop(), QRectF(0.05, 0.05, 0.9, 0.9));
    model.setRatio(CropRatio::original);
    EXPECT_EQ(model.crop(), QRectF(0, 0, 1, 1));
}

TEST(VideoEditorModel, TimeLabelsAndSummary)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "0:00"}, {0.5, "0:01"}, {0.49, "0:00"}, {59.5, "1:00"}, {3725, "62:05"},
                          {-3, "0:00"}, {72, "1:12"}};
    for (const Case& c : cases)
        EXPECT_EQ(VideoEditorModel::timeLabel(c.seconds).toStdString(), c.text) << c.seconds;
    VideoEditorModel model;
    model.setEndT(72);
    model.setStartT(5);
    EXPECT_EQ(model.summary().toStdString(), "Extrait 0:05 → 1:12  ·  1:07");
}

TEST(VideoEditorModel, BeforeLoadingTheAreaIsSixteenByNineAndNothingCanBeSaved)
{
    VideoEditorModel model;
    EXPECT_NEAR(model.displayedSize().width(), 604.4444, 1e-3);
    EXPECT_NEAR(model.displayedSize().height(), 340, 1e-9);
    EXPECT_NEAR(model.videoAspect(), 16.0 / 9, 1e-12);
    EXPECT_EQ(model.crop(), QRectF(0.05, 0.05, 0.9, 0.5));
    EXPECT_FALSE(model.canSave());
    model.togglePlayback(); // no player yet: nothing happens
    EXPECT_EQ(model.playback(), nullptr);
}

TEST(VideoEditorModel, PlayRestartsAtTheStartNearOrPastTheEnd)
{
    struct Case {
        double time;
        double target;
        const char* what;
    };
    const Case cases[] = {
        {9.96, 2, "within 0.05 s of the end"},
        {9.95, 2, "exactly 0.05 s before the end"},
        {12, 2, "after the end"},
        {1, 2, "before the start"},
        {5, 5, "inside: where it is"},
        {9.9, 9.9, "0.1 s before the end"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VideoEditorModel::playTarget(c.time, 2, 10), c.target, 1e-12) << c.what;
}

class PlayerOnClip : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is missing";
        clip_ = dir_.path() / "clip.mp4";
        test::ClipFields fields;
        fields.seconds = 2;
        test::writeClip(clip_, fields);
    }
    test::TempDir dir_;
    std::filesystem::path clip_;
};

TEST_F(PlayerOnClip, TicksFollowTheClockAndLoopWhilePlaying)
{
    VideoPlayerModel model(clip_);
    EXPECT_TRUE(model.observing());
    QSignalSpy times(&model, &VideoPlayerModel::timeChanged);
    model.tick(1.0);
    model.tick(1.0);
    EXPECT_EQ(times.count(), 1); // an equal time does not notify
    model.setStart(0.4);
    // Paused, a tick at the end changes nothing but the time.
    model.player().seek(1.5);
    model.tick(1.9);
    EXPECT_DOUBLE_EQ(model.player().currentTime(), 1.5);
    // Playing with an end not yet set: every tick goes back to the start.
    model.setPlaying(true);
    model.tick(0.7);
    EXPECT_DOUBLE_EQ(model.player().currentTime(), 0.4);
    model.setEnd(1.2);
    model.player().seek(1.0);
    model.tick(1.0);
    EXPECT_DOUBLE_EQ(model.player().currentTime(), 1.0); // before the end: no loop
    model.tick(1.25);
    EXPECT_DOUBLE_EQ(model.player().currentTime(), 0.4);
    // The real ticks pick the clock up.
    model.player().seek(0.9);
    QTRY_COMPARE_WITH_TIMEOUT(model.time(), 0.9, 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.player().currentFrame().isNull(), 10'000);
}

TEST_F(PlayerOnClip, TeardownPausesAndStopsTheTicksOnce)
{
    VideoPlayerModel model(clip_);
    model.player().play();
    model.teardown();
    EXPECT_FALSE(model.player().isPlaying());
    EXPECT_FALSE(model.observing());
    model.teardown(); // again: only pauses
    EXPECT_FALSE(model.observing());
    // The player still seeks, but the time no longer follows it.
    const double before = model.time();
    QSignalSpy frames(&model.player(), &VideoPlayer::frameChanged);
    model.player().seek(1.3);
    EXPECT_DOUBLE_EQ(model.player().currentTime(), 1.3);
    // The seek's picture lands; the ticks that would carry the time over are
    // stopped (`observing` above), so the time stays.
    ASSERT_TRUE(frames.wait(10000));
    EXPECT_EQ(model.time(), before);
}

TEST_F(PlayerOnClip, SeeksShowTheFrameAtTheirTimeAndPlaybackAdvances)
{
    VideoPlayer player(clip_);
    player.setOutputSize({160, 160});
    QTRY_VERIFY_WITH_TIMEOUT(!player.currentFrame().isNull(), 10'000);
    // Letterboxed into the box: the aspect of 320 × 240 kept.
    EXPECT_EQ(player.currentFrame().size(), QSize(160, 120));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.5, 20'000);
    player.pause();
    const double paused = player.currentTime();
    // A running clock reads later at every call, by the nanosecond: the
    // events served in between leave a stopped one where it was.
    ASSERT_TRUE(test::drainPostedEvents());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), paused);
    // The clock stops at the end of the video.
    player.seek(5);
    EXPECT_LE(player.currentTime(), 2.05);
    EXPECT_FALSE(player.failed());
    VideoPlayer missing(dir_.path() / "none.mp4");
    QTRY_VERIFY_WITH_TIMEOUT(missing.failed(), 10'000);
    EXPECT_TRUE(missing.currentFrame().isNull());
}

TEST_F(PlayerOnClip, SoundIsReadFromTheSeekOnAtTheOutputsFormat)
{
    auto sound = VideoAudioDecoder::open(clip_, 48000, 2);
    ASSERT_NE(sound, nullptr);
    auto secondsLeft = [&] {
        qsizetype bytes = 0;
        for (QByteArray chunk = sound->read(4800); !chunk.isEmpty(); chunk = sound->read(4800))
            bytes += chunk.size();
        return static_cast<double>(bytes) / (48000 * 2 * 2);
    };
    struct Case {
        double from;
        double left;
    };
    for (const Case c : {Case{0, 2}, Case{1.25, 0.75}, Case{0.5, 1.5}, Case{3, 0}}) {
        sound->seek(c.from);
        EXPECT_NEAR(secondsLeft(), c.left, 0.05) << "from " << c.from;
    }
    // A clip without sound has nothing to read.
    test::ClipFields silent;
    silent.audio.clear();
    test::writeClip(dir_.path() / "silent.mp4", silent);
    EXPECT_EQ(VideoAudioDecoder::open(dir_.path() / "silent.mp4", 48000, 2), nullptr);
}

// Whether a shared object whose file name starts with `name` is loaded.
bool loaded(const std::string& name)
{
    auto seek = [](dl_phdr_info* info, size_t, void* wanted) {
        const std::string path = info->dlpi_name;
        const std::string& prefix = *static_cast<const std::string*>(wanted);
        return path.substr(path.find_last_of('/') + 1).starts_with(prefix) ? 1 : 0;
    };
    return dl_iterate_phdr(seek, const_cast<std::string*>(&name)) != 0;
}

// The sound output is a module of the program's own, found from the build
// tree as the installed program finds it beside itself: made with the first
// player, it brings Qt Multimedia, which nothing links.
TEST_F(PlayerOnClip, TheFirstPlayerLoadsTheSoundModule)
{
    VideoPlayer player(clip_);
    EXPECT_TRUE(loaded("libcorvel-sound.so"));
    EXPECT_TRUE(loaded("libQt6Multimedia.so"));
    QTRY_VERIFY_WITH_TIMEOUT(!player.currentFrame().isNull(), 10'000);
}

} // namespace
} // namespace corvel
