// The two editors as sheets over a real photo library written by the test:
// a photo cropped to a JPEG decoded back at the expected size, a video
// trimmed and cropped to an MP4 read back with ffprobe, a video shorter
// than the shortest kept part, a play near the end, no player left running
// once the sheet is gone, and the pictures of both sheets.
#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Corvel/Media/CropRectView.h"
#include "Corvel/Media/PhotoCropEditor.h"
#include "Corvel/Media/PhotoCropModel.h"
#include "Corvel/Media/TrimBar.h"
#include "Corvel/Media/VideoEditor.h"
#include "Corvel/Media/VideoEditorModel.h"
#include "Corvel/Media/VideoPlayer.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// The threads of this process that carry the player's names.
int playerThreads()
{
    // Linux lists one directory per thread under /proc/self/task, and its comm file holds the
    // thread's name. getline drops the ending newline, so the names compare exactly. The kernel
    // keeps at most 15 characters of a name: a longer constant in VideoPlayer would not match here
    // and the count would stay at 0.
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == VideoPlayer::threadName || name == VideoPlayer::soundThreadName)
            ++count;
    }
    return count;
}

QImage decodedImage(const QByteArray& bytes)
{
    // The buffer has to be open before the reader uses it. Bytes that do not decode give a null
    // image, whose size is 0 × 0, so a caller that compares sizes fails on them too.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").read();
}

// A photo worth looking at: a sky, a ridge and a path.
void writeLandscape(const fs::path& path, int width, int height)
{
    // The drawing scales with the image: every point is a fraction of the width and height, so any
    // size shows the same scene.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(70, 130, 200));
    sky.setColorAt(0.6, QColor(190, 215, 235));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 3000 × 2000 the outline starts at (0, 1400) and peaks at (900, 700) and (2250, 500). The
    // last two points go down the right side and along the bottom; filling closes the path back to
    // its start.
    QPainterPath ridge;
    ridge.moveTo(0, height * 0.7);
    ridge.lineTo(width * 0.3, height * 0.35);
    ridge.lineTo(width * 0.5, height * 0.55);
    ridge.lineTo(width * 0.75, height * 0.25);
    ridge.lineTo(width, height * 0.6);
    ridge.lineTo(width, height);
    ridge.lineTo(0, height);
    painter.fillPath(ridge, QColor(60, 95, 60));
    painter.setPen(QPen(QColor(230, 200, 140), width / 80.0));
    painter.drawLine(QPointF(width * 0.4, height), QPointF(width * 0.75, height * 0.3));
    // The painter is ended first so that nothing is still painting on the image when it is
    // encoded.
    painter.end();
    // A fatal assertion leaves just this function: the test that called it is marked failed but
    // goes on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG", 90));
}

test::ExifFields dated()
{
    // The date matters to item(), which asks the library for a range of creation dates; a photo
    // without one would not be found.
    test::ExifFields exif;
    exif.dateTimeOriginal = "2024:06:01 10:00:00";
    return exif;
}

// A dated clip: the test pattern when `pattern`, else red on blue.
test::ClipFields clip(double seconds, int width = 320, int height = 240, bool pattern = false)
{
    // The creation time plays the same part as the date in dated(): it puts the clip in the range
    // item() asks for.
    test::ClipFields fields;
    fields.width = width;
    fields.height = height;
    fields.seconds = seconds;
    fields.creationTime = "2024-06-01T10:00:00Z";
    fields.redCorner = !pattern;
    return fields;
}

// Holds a photo library on disk for one test. A test first writes its files into folder_, then
// calls item() to get the asset an editor is opened on.
class MediaEditors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test's body from running, so the tests can count on ffmpeg
        // being there.
        if (!test::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is missing";
        // The photos get a folder of their own: the index, the thumbnails and the private folder
        // sit beside it, outside what the library is told to scan.
        folder_ = dir_.path() / "Photos";
        fs::create_directories(folder_);
    }

    // The library over the test's folder, rescanned; the item of `file`.
    PhotoAsset item(const std::string& file)
    {
        // The library is made at the first call and kept; later calls just scan again. A file must
        // therefore be written before item() is asked for it.
        if (!library_) {
            PhotoLibrary::Options options;
            options.indexFile = dir_.path() / "PhotoLibrary.sqlite";
            options.folders = {folder_};
            options.thumbnailCache = dir_.path() / "thumbs";
            options.privateFolder = dir_.path() / "private";
            library_ = std::make_unique<PhotoLibrary>(options);
        }
        library_->rescan();
        const auto all = library_->assetsCreatedBetween(Date{}, dateFromSeconds(4e9), false);
        for (const PhotoAsset& asset : all)
            if (asset.fileName == file)
                return asset;
        // This failure does not stop the test, which goes on with an empty asset; the message
        // tells which file was missing.
        ADD_FAILURE() << file << " is not in the library";
        return {};
    }

    // Members are destroyed in reverse order: the library goes first, while the directory holding
    // its index is still there. Keep dir_ above library_.
    test::TempDir dir_;
    fs::path folder_;
    std::unique_ptr<PhotoLibrary> library_;
};

TEST_F(MediaEditors, PhotoIsCroppedToAJpegOfTheWorkingImage)
{
    // The 4:3 size gives the square crop below exact fractions and whole pixels.
    test::writeJpeg(folder_ / "ridge-dated.jpg", 1600, 1200, dated());
    const PhotoAsset asset = item("ridge-dated.jpg");
    PhotoCropEditor editor(asset, *library_);
    editor.show();
    auto* save = editor.findChild<QPushButton*>(QStringLiteral("photoCropSave"));
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled()); // until the image is there
    // The wait runs the event loop, which lets the loaded image reach the editor; the model is
    // read after that.
    QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), 20'000);
    EXPECT_EQ(editor.model().image()->size(), QSize(1600, 1200));
    EXPECT_EQ(editor.model().crop(), QRectF(0, 0, 1, 1)); // the whole photo, nothing darkened

    auto* square = editor.findChild<QToolButton*>(QStringLiteral("cropRatio-r1x1"));
    ASSERT_NE(square, nullptr);
    square->click();
    // The largest centred square of 1600 × 1200 is 1200 wide: 1200 / 1600 = 0.75 of the width,
    // with (1 - 0.75) / 2 = 0.125 left on each side.
    EXPECT_EQ(editor.model().crop(), QRectF(0.125, 0, 0.75, 1));
    // The frame on screen follows the model.
    EXPECT_EQ(editor.findChild<CropRectView*>()->crop(), QRectF(0.125, 0, 0.75, 1));

    // The spy is set before the key is pressed so that the signal cannot be missed. Return on the
    // sheet itself has to save, without a click on the button.
    QSignalSpy saved(&editor, &PhotoCropEditor::saved);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 20'000);
    const QImage back = decodedImage(saved.at(0).at(0).toByteArray());
    // 0.75 of 1600 pixels is 1200, by the full height of 1200: the saved JPEG is cut from the full
    // image, not from the smaller picture on screen.
    EXPECT_EQ(back.size(), QSize(1200, 1200));
}

TEST_F(MediaEditors, PhotoWithoutAnImageOnlyCancels)
{
    test::writeJpeg(folder_ / "gone.jpg", 64, 48, dated());
    const PhotoAsset asset = item("gone.jpg");
    // Removed after the item was taken, so the asset still names a path where there is no file any
    // more.
    fs::remove(folder_ / "gone.jpg");
    PhotoCropEditor editor(asset, *library_);
    editor.show();
    QSignalSpy saved(&editor, &PhotoCropEditor::saved);
    QSignalSpy cancelled(&editor, &PhotoCropEditor::cancelled);
    auto* loading = editor.findChild<QWidget*>(QStringLiteral("photoCropLoading"));
    // Checking that something did not happen needs a settled state: without this wait, the checks
    // below could pass just because the read was still under way.
    ASSERT_TRUE(test::quiesce()); // the image's read has failed and landed
    // Return must do nothing while there is no image, just as the disabled button does.
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(editor.findChild<QPushButton*>(QStringLiteral("photoCropSave"))->isEnabled());
    EXPECT_TRUE(loading->isVisible());
    editor.findChild<QPushButton*>(QStringLiteral("photoCropCancel"))->click();
    EXPECT_EQ(cancelled.count(), 1);
}

TEST_F(MediaEditors, VideoIsTrimmedAndCroppedToAnMp4)
{
    test::writeClip(folder_ / "clip.mp4", clip(4, 320, 240, true));
    const PhotoAsset asset = item("clip.mp4");
    // The baseline for the last check of this test: a player left over from elsewhere would make
    // the count at the end meaningless.
    ASSERT_EQ(playerThreads(), 0);
    // Held by pointer so that the sheet can be destroyed before the test ends and its threads
    // counted afterwards.
    auto editor = std::make_unique<VideoEditor>(asset, *library_);
    editor->resize(660, editor->sizeHint().height());
    editor->show();
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("videoSave"));
    auto* summary = editor->findChild<QLabel*>(QStringLiteral("videoSummary"));
    auto* bar = editor->findChild<TrimBar*>();
    VideoEditorModel& model = editor->model();
    QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), 20'000);
    EXPECT_EQ(summary->text().toStdString(), "Extrait 0:00 → 0:04  ·  0:04");
    // The area is 340 high, and 4:3 makes it 453.33 wide; the widget, in whole pixels, is 453.
    EXPECT_EQ(model.displayedSize(), QSizeF(340 * 4.0 / 3, 340));
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("videoPictureArea"))->size(), QSize(453, 340));
    EXPECT_GE(playerThreads(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(model.thumbnails().size(), std::size_t(VideoEditorModel::filmstripCount), 30'000);

    // The end handle dragged to three quarters of the bar, the start handle to a fifth.
    const int w = bar->width();
    // The handles are grabbed 4 pixels inside the bar's ends. On a 4 s clip three quarters is 3.0
    // s and a fifth is 0.8 s; the margin of 0.05 s takes up pixel rounding. The start handle is
    // dragged last, which is why the playhead is expected at the start below.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(w - 4, 25));
    QTest::mouseMove(bar, QPoint(w * 3 / 4, 25));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(w * 3 / 4, 25));
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(4, 25));
    QTest::mouseMove(bar, QPoint(w / 5, 25));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(w / 5, 25));
    EXPECT_NEAR(model.endT(), 3.0, 0.05);
    EXPECT_NEAR(model.startT(), 0.8, 0.05);
    // The looping player must hold the very same bounds as the model, or playback would show
    // another part than the one saved.
    EXPECT_EQ(model.playback()->end(), model.endT());
    EXPECT_EQ(model.playback()->start(), model.startT());
    // Labels round to the nearest second: 0.8 s reads 0:01, and the length of about 2.2 s reads
    // 0:02.
    EXPECT_EQ(summary->text().toStdString(), "Extrait 0:01 → 0:03  ·  0:02");
    // The playhead follows the handle: the player is at the start now.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(model.playhead() - model.startT()) < 1e-9, 10'000);

    editor->findChild<QToolButton*>(QStringLiteral("cropRatio-r1x1"))->click();
    EXPECT_EQ(model.crop(), QRectF(0.125, 0, 0.75, 1));

    QSignalSpy exported(editor.get(), &VideoEditor::exported);
    // From the click until the file is written the sheet is exporting, and Cancel is disabled with
    // it.
    save->click();
    EXPECT_TRUE(model.isExporting());
    EXPECT_FALSE(editor->findChild<QPushButton*>(QStringLiteral("videoCancel"))->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(exported.count(), 1, 120'000);
    // The signal carries the path of the written file. It lies in the system's temporary
    // directory, not in the test's own, so the test removes it itself below.
    const fs::path file = exported.at(0).at(0).toString().toStdString();
    EXPECT_EQ(file.parent_path(), fs::path(QDir::tempPath().toStdString()));
    EXPECT_EQ(file.filename().string().rfind("edit-", 0), 0u);
    EXPECT_EQ(file.extension(), ".mp4");
    const Json probe = test::probe(file);
    const double duration = std::stod(probe["format"]["duration"].get<std::string>());
    // The exporter ends its clip up to a few frames early (2.0 s for 2.19 s asked).
    EXPECT_NEAR(duration, model.endT() - model.startT(), 0.25);
    // The clip has sound as well, and the order of the two streams is not assumed: if the first is
    // not the video, the second is taken.
    const Json& video = probe["streams"][0]["codec_type"] == "video" ? probe["streams"][0] : probe["streams"][1];
    // The square crop keeps 0.75 of 320 pixels, which is 240, by the full height of 240.
    EXPECT_EQ(video["width"], 240);
    EXPECT_EQ(video["height"], 240);
    EXPECT_FALSE(model.playback()->observing()); // torn down once written
    fs::remove(file);

    // Destroying the sheet has to end the player's threads before it returns: they are counted at
    // once, without a wait.
    editor.reset();
    EXPECT_EQ(playerThreads(), 0); // nothing of the player outlives the sheet
}

TEST_F(MediaEditors, VideoShorterThanTheShortestPartCannotBeSaved)
{
    test::writeClip(folder_ / "blink.mp4", clip(0.2));
    const PhotoAsset asset = item("blink.mp4");
    VideoEditor editor(asset, *library_);
    editor.resize(660, editor.sizeHint().height());
    editor.show();
    VideoEditorModel& model = editor.model();
    // The wait is on the player, not on the save button as in the test above: here the button
    // never becomes enabled.
    QTRY_VERIFY_WITH_TIMEOUT(model.playback() != nullptr, 20'000);
    EXPECT_GT(model.duration(), 0);
    EXPECT_LT(model.duration(), 0.3);
    EXPECT_EQ(model.endT(), model.duration());
    auto* save = editor.findChild<QPushButton*>(QStringLiteral("videoSave"));
    EXPECT_FALSE(save->isEnabled());
    // Both handles pushed every way: the span stays within the video.
    auto* bar = editor.findChild<TrimBar*>();
    // Each end of the bar is pressed and dragged to three places: 50 pixels left of the bar, its
    // middle, and 50 pixels right of it. The outer two ask for times outside the video, which must
    // be clamped.
    for (QPoint from : {QPoint(bar->width() - 2, 25), QPoint(2, 25)}) {
        for (int to : {-50, bar->width() / 2, bar->width() + 50}) {
            QTest::mousePress(bar, Qt::LeftButton, {}, from);
            QTest::mouseMove(bar, QPoint(to, 25));
            QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(to, 25));
            EXPECT_GE(model.startT(), 0);
            EXPECT_LE(model.endT(), model.duration());
            EXPECT_FALSE(save->isEnabled());
        }
    }
}

TEST_F(MediaEditors, PlayNearTheEndRestartsAtTheStart)
{
    test::writeClip(folder_ / "loop.mp4", clip(3));
    const PhotoAsset asset = item("loop.mp4");
    VideoEditor editor(asset, *library_);
    VideoEditorModel& model = editor.model();
    QTRY_VERIFY_WITH_TIMEOUT(model.playback() != nullptr, 20'000);
    // 0.03 s before the end is inside the 0.05 s within which play starts over.
    model.setPlayhead(model.endT() - 0.03);
    QTRY_VERIFY_WITH_TIMEOUT(model.playhead() > model.endT() - 0.05, 10'000);
    // The first call plays and the second pauses at once, so the clock stays near where playback
    // began. It began at 0, far below the bound of about 2 s.
    model.togglePlayback();
    model.togglePlayback();
    // Playing from near the end would have run into the end at once.
    EXPECT_LT(model.playback()->player().currentTime(), model.endT() - 1);
    auto* play = editor.findChild<QToolButton*>(QStringLiteral("videoPlayPause"));
    play->click();
    EXPECT_TRUE(model.playback()->isPlaying());
    EXPECT_EQ(play->accessibleName(), QStringLiteral("Pause"));
    // It loops: the clock comes back under the end over and over.
    model.setEndT(1.0);
    // With the end at 1.0 s, a playhead seen above 0.6 and then below 0.4 must have jumped back,
    // since the clock itself runs forward.
    QTRY_VERIFY_WITH_TIMEOUT(model.playhead() > 0.6, 20'000);
    QTRY_VERIFY_WITH_TIMEOUT(model.playhead() < 0.4, 20'000);
    editor.findChild<QPushButton*>(QStringLiteral("videoCancel"))->click();
    // Cancel has to stop the player by itself: the sheet still exists at this point.
    EXPECT_FALSE(model.playback()->player().isPlaying());
}

TEST_F(MediaEditors, PicturesOfBothSheets)
{
    writeLandscape(folder_ / "ridge.jpg", 3000, 2000);
    test::writeClip(folder_ / "ride.mp4", clip(6, 640, 360, true));
    // An undated photo is outside the library's windows: its item is made from the file.
    PhotoAsset photo;
    // The sizes and the path must agree with the file written above, since no scan fills them in.
    photo.localIdentifier = "F2B5A1C4-0000-4000-8000-000000000001";
    photo.fileName = "ridge.jpg";
    photo.path = folder_ / "ridge.jpg";
    photo.mediaType = PhotoMediaType::image;
    photo.pixelWidth = 3000;
    photo.pixelHeight = 2000;
    // The clip is dated, so unlike the photo it comes from the library.
    const PhotoAsset video = item("ride.mp4");

    // Each scale gets new sheets, and the suffix keeps the second pair of pictures from
    // overwriting the first.
    for (qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        PhotoCropEditor crop(photo, *library_);
        // The ratio is chosen after the image has landed: without an image, the model computes it
        // as for a square one.
        QTRY_VERIFY_WITH_TIMEOUT(crop.model().canSave(), 20'000);
        crop.model().setRatio(CropRatio::r16x9);
        // The crop is set after the ratio, because choosing a ratio resets the crop. The height is
        // 0.7 × 3/2 × 9/16 = 0.590625: on 3000 × 2000 that is 2100 × 1181.25 pixels, which is
        // 16:9.
        crop.model().setCrop({0.12, 0.05, 0.7, 0.7 * 3 / 2 * 9 / 16});
        EXPECT_FALSE(test::isBlank(test::saveScreen(crop, QStringLiteral("media"), QStringLiteral("photo-crop") + suffix,
                                                    QSize(660, crop.sizeHint().height()), ratio)));

        VideoEditor editor(video, *library_);
        VideoEditorModel& model = editor.model();
        QTRY_VERIFY_WITH_TIMEOUT(model.playback() != nullptr, 20'000);
        // All thumbnails are waited for so that the picture shows a full filmstrip.
        QTRY_COMPARE_WITH_TIMEOUT(model.thumbnails().size(), std::size_t(VideoEditorModel::filmstripCount), 30'000);
        model.setRatio(CropRatio::r1x1);
        model.setStartT(1.0);
        model.setEndT(5.0);
        editor.show();
        model.togglePlayback();
        // Past 2.0 s the playhead is at least a quarter of the way through the kept part, 1.0 to
        // 5.0 s, clear of the start handle. The picture is taken while the clip plays.
        QTRY_VERIFY_WITH_TIMEOUT(model.playhead() > 2.0, 20'000);
        EXPECT_FALSE(test::isBlank(test::saveScreen(editor, QStringLiteral("media"),
                                                    QStringLiteral("video-editor-playing") + suffix,
                                                    QSize(660, editor.sizeHint().height()), ratio)));
    }
}

} // namespace
} // namespace corvel
