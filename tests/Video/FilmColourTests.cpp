#include <gtest/gtest.h>

#include "CorvelRender/Media/VideoClipReader.h"
#include "CorvelRender/Media/VideoWriter.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// The colour tags of a file's first video stream, as ffprobe names them.
std::map<std::string, std::string> colourTags(const fs::path& file)
{
    const std::string out = test::runTool(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=color_range,color_space,color_transfer,color_primaries", "-of", "json",
                    QString::fromStdString(file.string())});
    std::map<std::string, std::string> tags;
    const auto json = JsonText::parse(out);
    if (!json || (*json)["streams"].empty())
        return tags;
    for (const auto& [key, value] : (*json)["streams"][0].items())
        if (value.is_string())
            tags[key] = value.get<std::string>();
    return tags;
}

::testing::AssertionResult near(QColor got, QColor want, int levels = 3)
{
    if (std::abs(got.red() - want.red()) <= levels && std::abs(got.green() - want.green()) <= levels
        && std::abs(got.blue() - want.blue()) <= levels)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.red() << "," << got.green() << "," << got.blue() << " want "
                                         << want.red() << "," << want.green() << "," << want.blue();
}

TEST(FilmColours, AFilmIsBt709LimitedRangeTaggedAndPlaysBackItsOwnColours)
{
    test::TempDir dir;
    // The track's red, the map's green, a sky blue and a grey, in four flat quarters.
    const QColor colours[4]{QColor(255, 59, 48), QColor(228, 236, 222), QColor(40, 120, 220), QColor(128, 128, 128)};
    const int w = 640, h = 360;
    QImage frame(w, h, QImage::Format_RGB32);
    for (int q = 0; q < 4; ++q)
        for (int y = (q / 2) * h / 2; y < (q / 2 + 1) * h / 2; ++y)
            for (int x = (q % 2) * w / 2; x < (q % 2 + 1) * w / 2; ++x)
                frame.setPixelColor(x, y, colours[q]);
    const fs::path file = dir / "film.mp4";
    {
        VideoWriter writer(file, w, h);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(writer.append(frame));
        ASSERT_TRUE(writer.finish());
    }
    const auto tags = colourTags(file);
    EXPECT_EQ(tags.count("color_primaries") ? tags.at("color_primaries") : "", "bt709");
    EXPECT_EQ(tags.count("color_transfer") ? tags.at("color_transfer") : "", "bt709");
    EXPECT_EQ(tags.count("color_space") ? tags.at("color_space") : "", "bt709");
    EXPECT_EQ(tags.count("color_range") ? tags.at("color_range") : "", "tv");
    // The ffmpeg tool reads the film by its tags, as players do.
    ASSERT_TRUE(test::extractFrame(file, 5, dir / "shown.png"));
    const QImage shown(QString::fromStdString((dir / "shown.png").string()));
    ASSERT_EQ(shown.size(), QSize(w, h));
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        const QPoint centre((q % 2) * w / 2 + w / 4, (q / 2) * h / 2 + h / 4);
        EXPECT_TRUE(near(shown.pixelColor(centre), colours[q]));
    }
    // Our own reader, over the film it wrote, finds the same.
    const auto reader = VideoClipReader::open(file);
    ASSERT_TRUE(reader && reader->next());
    const QImage read = reader->picture({w, h});
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        EXPECT_TRUE(near(read.pixelColor((q % 2) * w / 2 + w / 4, (q / 2) * h / 2 + h / 4), colours[q]));
    }
}

TEST(FilmColours, AClipIsReadWithItsOwnMatrixAndRangeOrBySizeWhenUntagged)
{
    test::TempDir dir;
    const QColor colour(200, 60, 40);
    struct Case {
        const char* name;
        int width, height;
        const char* matrix; // what the samples were made with
        const char* range;
        bool tagged;
    } cases[]{
        {"hd-709-tagged.mp4", 1280, 720, "bt709", "tv", true},
        {"sd-709-tagged.mp4", 640, 360, "bt709", "tv", true},
        {"hd-601-tagged.mp4", 1280, 720, "bt601", "tv", true},
        {"sd-601-untagged.mp4", 640, 360, "bt601", "tv", false},
        {"hd-709-untagged.mp4", 1280, 720, "bt709", "tv", false},
        {"full-range-tagged.mp4", 640, 360, "bt709", "pc", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        const QString filter = QStringLiteral("color=c=0xC83C28:s=%1x%2:r=30:d=0.2,scale=out_color_matrix=%3:out_range=%4")
                                   .arg(c.width)
                                   .arg(c.height)
                                   .arg(c.matrix, c.range);
        QStringList tags;
        if (c.tagged) {
            const QString space = QString::fromLatin1(c.matrix) == "bt601" ? "smpte170m" : "bt709";
            tags << "-colorspace" << space << "-color_range" << c.range;
        } // else nothing in the stream says what the samples are
        ASSERT_TRUE(test::makeClipWith(file, filter, "libx264", "yuv420p", tags));
        const auto probed = colourTags(file);
        ASSERT_EQ(probed.count("color_space") > 0, c.tagged);
        const auto reader = VideoClipReader::open(file);
        ASSERT_TRUE(reader && reader->next());
        const QImage picture = reader->picture({c.width, c.height});
        EXPECT_TRUE(near(picture.pixelColor(c.width / 2, c.height / 2), colour));
    }
}

} // namespace
} // namespace corvel
