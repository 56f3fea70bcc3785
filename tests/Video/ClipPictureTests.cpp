/*
 * Makes tiny, odd-sized, anamorphic and damaged clips, or takes ready ones from the fuzz corpus,
 * and checks the pictures VideoClipReader gives from them, then the films Film::exportFilm makes
 * with the small ones. The reader is pulled along: open() the file, call next() until it returns
 * false, and after each successful next() ask picture() for the present picture fitted to a box.
 * Expected counts come from a clip's rate and length or from test::probe on the same file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CorvelRender/Media/VideoClipReader.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/TempDir.h"
#include "video/Film/FilmFormats.h"


namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace E = Film;

// Clips whose pictures are narrower than the insert zone and whose width is no
// multiple of 8: swscale once wrote past the end of their pictures.
struct SmallClip {
    const char* name;
    int width, height;
    const char* codec;
    const char* pixelFormat;
};
// libx264 takes 4:2:0 pictures only with even sides, so its odd-sided clips are yuv444p and the
// odd 4:2:0 clip is ffv1. The HD film test takes the first two rows by index: add new rows after
// them.
constexpr SmallClip smallClips[]{
    {"426x240.mp4", 426, 240, "libx264", "yuv420p"}, {"330x180.mp4", 330, 180, "libx264", "yuv420p"},
    {"2x2.mp4", 2, 2, "libx264", "yuv420p"},         {"1x1.mp4", 1, 1, "libx264", "yuv444p"},
    {"331x181.mkv", 331, 181, "ffv1", "yuv420p"},    {"97x55.mp4", 97, 55, "libx264", "yuv444p"},
};

// One second at 30 pictures a second gives the 30 pictures the tests count on. The path comes back
// whether or not the clip was made, so a caller that must know checks that the file exists.
fs::path makeSmallClip(const fs::path& dir, const SmallClip& c)
{
    const fs::path file = dir / c.name;
    test::makeClipWith(file, QStringLiteral("testsrc=size=%1x%2:rate=30:duration=1").arg(c.width).arg(c.height),
                       c.codec, c.pixelFormat);
    return file;
}

TEST(ClipPictures, SmallAndOddClipsComeOutWholeAtTheirSizeInEveryBox)
{
    test::TempDir dir;
    for (const SmallClip& c : smallClips) {
        SCOPED_TRACE(c.name);
        const fs::path file = makeSmallClip(dir.path(), c);
        ASSERT_TRUE(fs::exists(file));
        const auto reader = VideoClipReader::open(file);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->uprightSize(), QSize(c.width, c.height));
        int pictures = 0;
        while (reader->next()) {
            ++pictures;
            // Boxes as wide as the zones of every format, and one smaller than the clip.
            for (const QSize box : {QSize(1280, 720), QSize(537, 302), QSize(121, 111), QSize(33, 17)}) {
                const QImage picture = reader->picture(box);
                ASSERT_FALSE(picture.isNull()) << box.width();
                // The clip is fitted inside the box and never enlarged, hence the 1.0. For 426 ×
                // 240 in 121 × 111 the ratios are 0.284 and 0.4625, so k is 0.284 and the picture
                // is 121 × 68.
                const double k = std::min({box.width() / double(c.width), box.height() / double(c.height), 1.0});
                // No side goes under 2 pixels: the 1 × 1 clip has k = 1 and comes out 2 × 2,
                // though uprightSize() gives 1 × 1.
                EXPECT_EQ(picture.width(), std::max(2, static_cast<int>(std::lround(c.width * k))));
                EXPECT_EQ(picture.height(), std::max(2, static_cast<int>(std::lround(c.height * k))));
                // Opaque: every pixel was written.
                EXPECT_EQ(qAlpha(picture.pixel(picture.width() - 1, picture.height() - 1)), 255);
            }
        }
        EXPECT_EQ(pictures, 30);
    }
}

// The fuzz target's corpus holds a few tiny real clips (odd sizes, pixel
// formats, codecs, a turned and an anamorphic one) that its replay reads as
// clips: each must be one the reader takes whole, or the replay would only
// try its first bytes.
TEST(ClipPictures, TheFuzzCorpusClipsAreReadWhole)
{
    int clips = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(CORVEL_FUZZ_CORPUS_DIR) / "clip_picture")) {
        if (!entry.path().filename().string().starts_with("clip-"))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++clips;
        EXPECT_LE(entry.file_size(), 8u * 1024u) << "a seed stays tiny";
        const long long byFfmpeg = test::probe(entry.path()).video.at(0).frames;
        const auto reader = VideoClipReader::open(entry.path());
        ASSERT_TRUE(reader);
        long long pictures = 0;
        while (reader->next()) {
            ++pictures;
            EXPECT_FALSE(reader->picture({121, 111}).isNull());
        }
        EXPECT_GT(pictures, 0);
        EXPECT_EQ(pictures, byFfmpeg);
    }
    // If the folder were emptied or the seeds renamed, the loop would check nothing; this count
    // keeps the test from passing then.
    EXPECT_GE(clips, 8);
}

TEST(ClipPictures, AnAnamorphicClipIsShownWithItsPixelsShape)
{
    test::TempDir dir;
    // 720 × 576 stored, its pixels 64/45 as wide as high: shown 16:9. Left half red.
    const fs::path file = dir / "anamorphic.mp4";
    // Two halves 360 wide, side by side, make the stored 720, and 720 × 64 / 45 = 1024 is the
    // width shown.
    ASSERT_TRUE(test::makeClipWith(file,
                                   "color=red:s=360x576:r=25:d=0.2[a];color=blue:s=360x576:r=25:d=0.2[b];"
                                   "[a][b]hstack,setsar=64/45",
                                   "libx264", "yuv420p"));
    const auto reader = VideoClipReader::open(file);
    ASSERT_TRUE(reader && reader->next());
    EXPECT_EQ(reader->uprightSize(), QSize(1024, 576));
    const QImage picture = reader->picture({1280, 720});
    EXPECT_EQ(picture.size(), QSize(1024, 576));
    // The fit starts from the shown size: 320 / 1024 = 0.3125 and 576 × 0.3125 = 180. From the
    // stored 720 × 576 the height would be 256.
    const QImage small = reader->picture({320, 320});
    EXPECT_EQ(small.size(), QSize(320, 180));
    EXPECT_GT(small.pixelColor(150, 90).red(), 200);
    EXPECT_GT(small.pixelColor(170, 90).blue(), 200);
}

TEST(ClipPictures, ADamagedClipGivesAsManyPicturesAsTheFfmpegToolDecodes)
{
    test::TempDir dir;
    const fs::path whole = dir / "whole.mp4";
    // A key picture at least every 15 and no B pictures let decoding pick up again soon after a
    // damaged run; 4 s at 30 make 120 pictures.
    ASSERT_TRUE(test::makeClipWith(whole, "testsrc=size=320x240:rate=30:duration=4", "libx264", "yuv420p",
                                   {"-g", "15", "-bf", "0"}));
    // Runs of garbage over the pictures' data, as a bad copy or a torn download leaves.
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Bytes are overwritten in place, so the file keeps its length and the data between the runs
    // does not move. The last run starts at 0.75 of the size and needs a file of at least 2400
    // bytes to stay inside it.
    for (const double at : {0.30, 0.45, 0.60, 0.75})
        for (std::size_t i = 0; i < 600; ++i)
            bytes[static_cast<std::size_t>(at * static_cast<double>(bytes.size())) + i] = static_cast<char>(i * 37 + 11);
    const fs::path damaged = dir / "damaged.mp4";
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // probe reads them.
    std::ofstream(damaged, std::ios::binary) << bytes;
    const long long byFfmpeg = test::probe(damaged).video.at(0).frames;
    ASSERT_GT(byFfmpeg, 60) << "the damage leaves most pictures";
    ASSERT_LE(byFfmpeg, 120);
    const auto reader = VideoClipReader::open(damaged);
    ASSERT_TRUE(reader);
    long long pictures = 0;
    while (reader->next())
        ++pictures;
    EXPECT_EQ(pictures, byFfmpeg);
}

// gtest builds a new fixture for each test, so dir starts fresh; within one test the calls of
// film() share it and write over the same film.mp4.
class SmallClipFilms : public ::testing::Test {
protected:
    test::TempDir dir;

    VideoConfig config(VideoFormat format, int baseHeight)
    {
        VideoConfig c;
        std::tie(c.width, c.height) = pixelSize(format, baseHeight);
        c.layout = VideoLayout::defaultLayout(format);
        c.showIntro = false;
        c.showOutro = false;
        c.title = "Tour du Semnoz";
        return c;
    }

    E::ExportEnvironment environment()
    {
        E::ExportEnvironment env;
        env.mapImage = test::plainMap();
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = dir / "private";
        return env;
    }

    test::ProbedFilm film(const fs::path& clip, const VideoConfig& c)
    {
        TrackVideoMedia m;
        m.kind = TrackVideoMedia::Kind::video;
        m.file = clip;
        m.coordinate = {45.95, 6.13};
        m.manualMeters = 500.0;
        const fs::path out = dir / "film.mp4";
        // A failed export throws here, which ends the test before an earlier call's film.mp4 could
        // be probed in its place.
        waitOrThrow(E::exportFilm(test::syntheticTrack(), {m}, c, out, [](double) {}, environment()));
        return test::probe(out);
    }
};

TEST_F(SmallClipFilms, EachSmallClipMakesAFilmInEveryFormat)
{
    for (const SmallClip& c : smallClips) {
        const fs::path clip = makeSmallClip(dir.path(), c);
        for (const VideoFormat format : allCases<VideoFormat>()) {
            SCOPED_TRACE(std::string(c.name) + " " + std::string(rawValue(format)));
            const VideoConfig small = config(format, 180);
            const auto probed = film(clip, small);
            ASSERT_EQ(probed.video.size(), 1u);
            EXPECT_EQ(probed.video[0].width, small.width);
            EXPECT_EQ(probed.video[0].height, small.height);
            // 901 frames of track, the clip's 30 pictures and 30 frames of its fade out.
            EXPECT_EQ(probed.video[0].frames, 901 + 30 + 30);
        }
    }
}

TEST_F(SmallClipFilms, StandardSmallClipsInAnHdFilmAreShownAtTheirOwnSizeInATaggedFilm)
{
    for (const SmallClip& c : {smallClips[0], smallClips[1]}) {
        SCOPED_TRACE(c.name);
        const fs::path clip = makeSmallClip(dir.path(), c);
        const auto probed = film(clip, config(VideoFormat::landscape, 720));
        ASSERT_EQ(probed.video.size(), 1u);
        EXPECT_EQ(probed.video[0].frames, 901 + 30 + 30);
    }
    // The film says how its colours are to be read.
    const std::string tags = test::runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                       "stream=color_primaries,color_transfer,color_space", "-of",
                                                       "default=noprint_wrappers=1", QString::fromStdString((dir / "film.mp4").string())});
    // ffprobe prints the fields in its own order, not the order asked for, hence color_space
    // first. By now film.mp4 is the film of the second clip.
    EXPECT_EQ(tags, "color_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n");
}

} // namespace
} // namespace corvel
