// Video items and their exports: the container's date and place, a turned
// clip exported upright with the asked crop, the medium export's bytes, and
// the refusals that leave the destination as it was. ffprobe checks the files.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <filesystem>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Media/VideoProbe.h"
#include "CorvelRender/Media/VideoTranscoder.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace service = PhotoLibraryService;

// Keeps the media folder, index, thumbnails and private folder inside one temporary directory, so
// that no test touches the user's own library. Tests write clips there, run the service or the
// transcoder, and read the results back with ffprobe.
class VideoExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so the tests may rely on ffmpeg being there.
        if (!test::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        options.folders = {dir / "Videos"};
        options.indexFile = dir / "PhotoLibrary.sqlite";
        options.thumbnailCache = dir / "thumbnails";
        options.privateFolder = dir / "private" / "CorvelPhotos";
        // The media folder is the one directory made here. It counts as an entry of the temporary
        // directory when a test lists what is left there.
        fs::create_directories(options.folders.front());
    }

    // The result refers into the given probe, which must outlive it. Passing test::probe(...)
    // directly works within a single expression; a reference kept for later needs a named probe
    // first.
    static const Json& videoStream(const Json& probe)
    {
        for (const Json& stream : probe.at("streams"))
            if (stream.at("codec_type") == "video")
                return stream;
        throw std::runtime_error("no video stream");
    }

    // Loose limits, because encoding and the change to YUV shift the colours slightly.
    static bool isRed(QRgb pixel) { return qRed(pixel) > 180 && qBlue(pixel) < 80; }

    test::TempDir dir;
    PhotoLibrary::Options options;
};

TEST_F(VideoExportTest, ContainerDatePlaceAndTurnAreIndexed)
{
    const fs::path folder = options.folders.front();
    test::ClipFields located;
    // This instant is 1718000000 in Unix seconds, the number used in the query and the media key
    // below. The place is latitude then longitude, each with its sign.
    located.creationTime = "2024-06-10T06:13:20Z";
    located.location = "+48.8566+002.3522/";
    test::writeClip(folder / "VID_1.MP4", located);
    // Turned, but given no date or place, so it is indexed without matching the query.
    test::ClipFields turned;
    turned.rotate = 90;
    test::writeClip(folder / "VID_2.MOV", turned);
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, 2U);

    // Both ends are the same second, so the clip is found only if the range includes its bounds.
    const auto items = library.assetsCreatedBetween(dateFromSeconds(1718000000), dateFromSeconds(1718000000), true);
    ASSERT_EQ(items.size(), 1U);
    const PhotoAsset& video = items.front();
    EXPECT_EQ(video.mediaType, PhotoMediaType::video);
    // The key is the file name and the creation time in whole seconds.
    EXPECT_EQ(service::mediaKey(video), "VID_1.MP4|1718000000");
    ASSERT_TRUE(video.location);
    EXPECT_DOUBLE_EQ(video.location->latitude, 48.8566);
    EXPECT_DOUBLE_EQ(video.location->longitude, 2.3522);
    EXPECT_EQ(video.pixelWidth, 320);
    EXPECT_NEAR(video.duration, 1.0, 0.1);
    const auto playable = waitOrThrow(service::videoFile(video));
    ASSERT_TRUE(playable);
    EXPECT_EQ(playable->path, folder / "VID_1.MP4");
}

TEST_F(VideoExportTest, TurnedClipIsExportedUprightWithTheCrop)
{
    // Stored 320 × 240, shown a quarter turned: 240 × 320 with the red
    // quarter where the ffmpeg program shows it.
    const fs::path source = dir / "turned.mp4";
    test::ClipFields fields;
    fields.seconds = 2;
    fields.rotate = 90;
    test::writeClip(source, fields);
    // The frame that ffmpeg itself shows serves as the reference, so the expected turn does not
    // rest on our own code.
    const QImage shown = test::firstFrameByFFmpeg(source);
    ASSERT_EQ(shown.size(), QSize(240, 320));
    // Near the lower left corner of the 240 × 320 frame.
    ASSERT_TRUE(isRed(shown.pixel(10, 310)));

    // The lower half of the shown frame, from 0.5 s to 1.5 s.
    const fs::path destination = dir / "out" / "clip.mp4";
    fs::create_directories(destination.parent_path());
    // The crop is given in fractions of the shown frame, after the turn: from half of 320 rows
    // downwards gives 240 × 160. The span from 0.5 to 1.5 leaves one second.
    ASSERT_TRUE(waitOrThrow(service::exportVideoClip({source}, destination, 0.5, 1.5, QRectF(0, 0.5, 1, 0.5))));
    const Json probe = test::probe(destination);
    const Json& video = videoStream(probe);
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(video.at("width"), 240);
    EXPECT_EQ(video.at("height"), 160);
    EXPECT_EQ(video.at("r_frame_rate"), "30/1");
    EXPECT_FALSE(video.contains("side_data_list")); // upright: no turn left to make
    // ffprobe writes the duration as text. Text that cannot be read counts as 0 and fails the
    // check.
    EXPECT_NEAR(Numbers::parseDouble(probe.at("format").at("duration").get<std::string>()).value_or(0), 1.0, 0.1);
    bool hasSound = false;
    for (const Json& stream : probe.at("streams"))
        hasSound = hasSound || (stream.at("codec_type") == "audio" && stream.at("codec_name") == "aac");
    EXPECT_TRUE(hasSound);
    const QImage frame = test::firstFrameByFFmpeg(destination);
    ASSERT_EQ(frame.size(), QSize(240, 160));
    // Row 150 of the crop is row 310 of the shown frame, since the crop starts at row 160; this is
    // the red pixel checked above. The right side must not be red, which a mirrored picture would
    // fail.
    EXPECT_TRUE(isRed(frame.pixel(10, 150)));
    EXPECT_FALSE(isRed(frame.pixel(230, 150)));
    EXPECT_FALSE(isRed(frame.pixel(10, 5)) && isRed(frame.pixel(230, 5)));
}

TEST_F(VideoExportTest, SmallAndOddClipsGiveWholeThumbnailsAndCopies)
{
    // Narrower than any box and no multiple of 8 wide: swscale once wrote past their pictures.
    struct Case {
        int width, height;
        const char* pixelFormat; // x264 takes odd sizes in 4:4:4 only
        int rotate;
    } cases[]{{426, 240, "yuv420p", 0}, {330, 180, "yuv420p", 90}, {2, 2, "yuv420p", 0},
              {1, 1, "yuv444p", 0},     {331, 181, "yuv444p", 0},  {97, 55, "yuv444p", 270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const fs::path stored = dir / "stored.mp4", source = dir / "small.mp4";
        // True when ffmpeg ends within 60 seconds with exit code 0. The -y option lets each case
        // overwrite the files of the one before.
        auto ffmpeg = [](const QStringList& arguments) {
            QProcess tool;
            tool.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
            return tool.waitForFinished(60000) && tool.exitCode() == 0;
        };
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i",
                            QStringLiteral("testsrc=size=%1x%2:rate=30:duration=1").arg(c.width).arg(c.height), "-c:v",
                            "libx264", "-pix_fmt", c.pixelFormat, QString::fromStdString(stored.string())}));
        // The turn is set on a copy of the encoded stream, as the fixtures do.
        ASSERT_TRUE(ffmpeg({"-i", QString::fromStdString(stored.string()), "-c", "copy", "-metadata:s:v:0",
                            QStringLiteral("rotate=%1").arg(c.rotate), QString::fromStdString(source.string())}));
        // Quarter turns swap width and height: 90 and 270 leave a remainder after 180, while 0
        // does not.
        const bool sideways = c.rotate % 180 != 0;
        const auto thumbnail = VideoTranscoder::firstFrame(source);
        ASSERT_TRUE(thumbnail);
        // Thumbnails keep odd sizes whole: the 97 × 55 clip turned by 270 gives 55 × 97.
        EXPECT_EQ(thumbnail->size(), sideways ? QSize(c.height, c.width) : QSize(c.width, c.height));
        // The whole copy, and one cropped off its even grid, which goes through RGB.
        const fs::path whole = dir / "whole.mp4", cropped = dir / "cropped.mp4";
        // The 1 × 1 clip is left out, as the exported film needs at least two pixels each way.
        if (c.width >= 2 && c.height >= 2) {
            ASSERT_TRUE(VideoTranscoder::transcode(source, whole, {}));
            // Clearing the lowest bit rounds down to an even number: 331 becomes 330. The turned
            // 97 × 55 clip is shown 55 wide and becomes 54.
            EXPECT_EQ(videoStream(test::probe(whole)).at("width"), std::max(2, (sideways ? c.height : c.width) & ~1));
        }
        // Clips of one or two pixels would have nothing left once a pixel is taken off each side.
        if (c.width >= 5 && c.height >= 5) {
            VideoTranscodeOptions options;
            const QSize shown = sideways ? QSize(c.height, c.width) : QSize(c.width, c.height);
            // Starting at 1, 1 puts the crop off the even grid. From 331 × 181 it leaves 329 ×
            // 179, which is then rounded down to 328 × 178.
            options.crop = QRect(1, 1, shown.width() - 2, shown.height() - 2);
            ASSERT_TRUE(VideoTranscoder::transcode(source, cropped, options));
            // Named so that the reference taken on the next line stays valid.
            const Json probed = test::probe(cropped);
            const Json& video = videoStream(probed);
            EXPECT_EQ(video.at("width"), (shown.width() - 2) & ~1);
            EXPECT_EQ(video.at("height"), (shown.height() - 2) & ~1);
        }
    }
}

TEST_F(VideoExportTest, ATrimmedCopyKeepsTheCamerasTagsWithItsDateMovedByTheTrim)
{
    const fs::path source = dir / "camera.mov";
    QProcess tool;
    // A three-second clip with sound and a camera's tags. The use_metadata_tags flag makes ffmpeg
    // write the com.apple keys, which its muxer would otherwise drop. The two dates name the same
    // instant, one in UTC and one with an offset of two hours.
    tool.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-f",
                          "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:v", "libx264", "-pix_fmt",
                          "yuv420p", "-c:a", "aac", "-metadata", "creation_time=2024-05-12T08:30:00.000000Z",
                          "-metadata", "location=+45.9000+006.1000+1234.000/", "-metadata",
                          "com.apple.quicktime.make=Apple", "-metadata", "com.apple.quicktime.model=iPhone 15",
                          "-metadata", "com.apple.quicktime.creationdate=2024-05-12T10:30:00+0200", "-metadata:s:v:0",
                          "handler_name=Core Media Video", "-movflags", "use_metadata_tags",
                          QString::fromStdString(source.string())});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0);
    const fs::path copy = dir / "trimmed.mp4";
    VideoTranscodeOptions options;
    options.start = 1.25;
    options.end = 2.5;
    ASSERT_TRUE(VideoTranscoder::transcode(source, copy, options));
    const Json probe = test::probe(copy);
    const Json& tags = probe.at("format").at("tags");
    // The trim of 1.25 s is added in full to the UTC date. The creation date below has whole
    // seconds, so it moves by one second and keeps its +0200 offset.
    EXPECT_EQ(tags.value("creation_time", ""), "2024-05-12T08:30:01.250000Z");
    EXPECT_EQ(tags.value("com.apple.quicktime.creationdate", ""), "2024-05-12T10:30:01+0200");
    // The place is read back from the source and not from the text given to ffmpeg, so that the
    // copy is compared with what the file really holds.
    const std::string place = test::probe(source).at("format").at("tags").value("location", "");
    ASSERT_TRUE(place.starts_with("+45.9000+006.1000+1234.000")) << place;
    EXPECT_EQ(tags.value("location", ""), place);
    EXPECT_EQ(tags.value("com.apple.quicktime.make", ""), "Apple");
    EXPECT_EQ(tags.value("com.apple.quicktime.model", ""), "iPhone 15");
    // This tag belongs to the video stream, whereas the others belong to the container.
    EXPECT_EQ(videoStream(probe).at("tags").value("handler_name", ""), "Core Media Video");
    // The library reads the copy's date and place as the camera's, moved by the trim.
    const auto probed = VideoProbe::read(copy);
    ASSERT_TRUE(probed && probed->creationDate && probed->location);
    // 08:30:00 UTC on 12 May 2024 is 1715502600, plus the 1.25 s trimmed from the start. The
    // fraction must survive the reading too.
    EXPECT_NEAR(secondsSince1970(*probed->creationDate), 1715502601.25, 1e-3);
    EXPECT_NEAR(probed->location->latitude, 45.9, 1e-9);
}

TEST_F(VideoExportTest, CropsAreWidenedToWholeEvenPixels)
{
    const fs::path source = dir / "landscape.mov";
    test::ClipFields fields;
    fields.audio = "pcm_s16le"; // not AAC: re-encoded
    test::writeClip(source, fields);
    struct Case {
        QRectF crop;
        int width;
        int height;
    };
    // On 320 × 240, half of each side gives 160 × 120. In the last case the crop starts at 0.32 px
    // and is 32 px wide; the fraction at its left edge must not add columns.
    for (const Case& c : {Case{QRectF(0, 0, 1, 1), 320, 240}, Case{QRectF(0.1, 0.1, 0.5, 0.5), 160, 120},
                          Case{QRectF(0.001, 0, 0.1, 1), 32, 240}}) {
        const fs::path destination = dir / "crop.mp4";
        // The same destination serves every case, so each export after the first also replaces an
        // existing file.
        ASSERT_TRUE(waitOrThrow(service::exportVideoClip({source}, destination, 0, 1, c.crop)));
        const Json probe = test::probe(destination);
        EXPECT_EQ(videoStream(probe).at("width"), c.width);
        EXPECT_EQ(videoStream(probe).at("height"), c.height);
        bool aac = false;
        for (const Json& stream : probe.at("streams"))
            aac = aac || stream.at("codec_name") == "aac";
        EXPECT_TRUE(aac);
    }
}

TEST_F(VideoExportTest, RefusalsLeaveTheDestinationUntouched)
{
    const fs::path clip = dir / "clip.mp4";
    test::writeClip(clip);
    const fs::path sound = dir / "sound.m4a";
    test::writeAudioOnly(sound);
    const fs::path destination = dir / "keep.mp4";
    {
        QFile file(QString::fromStdString(destination.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier film");
    }
    struct Case {
        fs::path source;
        QRectF crop;
        double start;
        double end;
    };
    // Under 16 px (0.005 × 320 widens to 2 px), sound only, a missing file, an empty span.
    for (const Case& c : {Case{clip, QRectF(0, 0, 0.005, 1), 0, 1}, Case{clip, QRectF(0, 0, 1, 0.05), 0, 1},
                          Case{sound, QRectF(0, 0, 1, 1), 0, 1}, Case{dir / "missing.mp4", QRectF(0, 0, 1, 1), 0, 1},
                          Case{clip, QRectF(0, 0, 1, 1), 0.5, 0.5}}) {
        // Refusals come back as false; an exception would leave waitOrThrow and fail the test. The
        // second crop is 0.05 × 240 = 12 px high, so the limit holds for the height as well as the
        // width.
        EXPECT_FALSE(waitOrThrow(service::exportVideoClip({c.source}, destination, c.start, c.end, c.crop)));
        EXPECT_EQ(readWholeFile<std::string>(destination, 1024), "earlier film");
    }
    // No temporary file is left beside it.
    std::size_t files = 0;
    // Lists the temporary directory itself without entering its folders, so a leftover inside a
    // subfolder would not be counted.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 4U); // clip, sound, keep, the folder of the library
}

TEST_F(VideoExportTest, MediumExportGivesTheBytesOfAnMp4)
{
    const fs::path folder = options.folders.front();
    test::ClipFields fields;
    fields.width = 1280;
    fields.height = 720;
    fields.creationTime = "2024-06-10T06:13:20Z";
    test::writeClip(folder / "VID_3.MP4", fields);
    PhotoLibrary library(options);
    library.rescan();
    const auto items = library.assetsCreatedBetween(dateFromSeconds(1718000000), dateFromSeconds(1718000000), true);
    ASSERT_EQ(items.size(), 1U);
    // The export returns the film as bytes in memory, not as a path, so the test writes them to a
    // file of its own for ffprobe.
    const auto bytes = waitOrThrow(service::exportVideo(library, items.front()));
    ASSERT_TRUE(bytes);
    // An MP4 starts with the four-byte size of its first box, followed by the type of that box.
    EXPECT_EQ(bytes->mid(4, 4), "ftyp");
    const fs::path written = dir / "medium.mp4";
    {
        QFile file(QString::fromStdString(written.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*bytes);
    }
    const Json probe = test::probe(written);
    // 1280 × 720 is reduced to three quarters on both sides, which keeps its proportions.
    EXPECT_EQ(videoStream(probe).at("width"), 960);
    EXPECT_EQ(videoStream(probe).at("height"), 540);
    // Its working file went with the call; the private folder is the user's only.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(options.privateFolder))
        ADD_FAILURE() << entry.path();
    // The mask drops the bits that are not access rights. What remains must be exactly read, write
    // and enter for the owner, with nothing for the group or others.
    EXPECT_EQ(fs::status(options.privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);

    // The callback form gives the same film, once, on the caller's thread.
    QObject context;
    QEventLoop loop;
    int calls = 0;
    std::optional<QByteArray> delivered;
    service::requestVideoExport(library, items.front(), &context, [&](std::optional<QByteArray> film) {
        ++calls;
        delivered = std::move(film);
        EXPECT_EQ(QThread::currentThread(), context.thread());
        loop.quit();
    });
    // The answer has to arrive while this loop runs. A quit() made before exec() has no effect, so
    // a callback called directly from the request would leave the loop waiting.
    loop.exec();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->mid(4, 4), "ftyp");

    // A photo has no video export.
    PhotoAsset photo = items.front();
    photo.mediaType = PhotoMediaType::image;
    EXPECT_FALSE(waitOrThrow(service::exportVideo(library, photo)));
    EXPECT_FALSE(waitOrThrow(service::videoFile(photo)));
}

} // namespace
} // namespace corvel
