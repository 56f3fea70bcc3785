#include <gtest/gtest.h>

#include <array>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "CorvelRender/Media/FramePictures.h"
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

// HLG patches as a phone records them (`hlgCodeOf`: SDR colours at HDR
// reference white, the system gamma undone on each channel, then the OETF).
// Shown in SDR they give back the HLG display's light, as the SDR display
// shows it: their own colours below the tone map's knee, and above it one
// gain on the pixel, its hue kept.
TEST(FilmColours, AnHlgPatchShowsTheLightOfBt2100sReferenceDisplay)
{
    constexpr double white = 203, peak = 1000;
    // What SDR shows of display light in units of reference white: the tone map's identity to 0.8,
    // then its shoulder to the content's peak (1000 / 203) on the largest channel; BT.1886's 2.4.
    auto shown = [&](QColor sdr) {
        const std::array<double, 3> light{std::pow(sdr.redF(), 2.4), std::pow(sdr.greenF(), 2.4), std::pow(sdr.blueF(), 2.4)};
        const double largest = std::max({light[0], light[1], light[2]});
        const double knee = 0.8, top = peak / white, slope = (top - knee) / (1 - knee);
        const double x = (largest - knee) / (top - knee);
        const double mapped = largest <= knee ? largest : knee + (1 - knee) * slope * x / (1 + (slope - 1) * x);
        const double k = mapped / largest;
        auto code = [&](double l) { return static_cast<int>(std::lround(std::pow(l * k, 1 / 2.4) * 255)); };
        return QColor(code(light[0]), code(light[1]), code(light[2]));
    };
    const QColor colours[2]{QColor(48, 176, 199), QColor(254, 59, 47)}; // a teal, an orange-red
    AVFramePtr frame = FramePictures::allocate(AV_PIX_FMT_RGB48, 64, 32);
    ASSERT_TRUE(frame);
    frame->color_trc = AVCOL_TRC_ARIB_STD_B67;
    frame->color_primaries = AVCOL_PRI_BT2020;
    frame->color_range = AVCOL_RANGE_JPEG;
    for (int y = 0; y < 32; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0]);
        for (int x = 0; x < 64; ++x) {
            const auto code = test::hlgCodeOf(colours[x / 32]);
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<std::uint16_t>(std::lround(code[static_cast<std::size_t>(c)] * 65535));
        }
    }
    SwsContextPtr scaler;
    const QImage picture = FramePictures::toImage(*frame, QSize(64, 32), scaler, SWS_POINT);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(near(picture.pixelColor(16, 16), colours[0])) << "below the knee, the colour itself";
    EXPECT_TRUE(near(picture.pixelColor(16, 16), shown(colours[0])));
    EXPECT_TRUE(near(picture.pixelColor(48, 16), shown(colours[1])));
}

// Saturated patches and a teal in a 10-bit HLG clip made by zscale from SDR
// (reference white at 203 cd/m², as phones record), beside the BT.2100
// reference conversion of the same clip by the ffmpeg tool (zscale to linear
// light at 203 cd/m², a tone map, BT.709): red, green and blue keep their
// share of white within 5 %, and the teal keeps its hue.
TEST(FilmColours, AnHlgClipsSaturatedColoursKeepTheirShareOfWhite)
{
    test::TempDir dir;
    const QString patches = "color=c=white:s=160x32:r=30:d=0.2,drawbox=x=32:y=0:w=32:h=32:c=0xFF0000:t=fill,"
                            "drawbox=x=64:y=0:w=32:h=32:c=0x00FF00:t=fill,drawbox=x=96:y=0:w=32:h=32:c=0x0000FF:t=fill,"
                            "drawbox=x=128:y=0:w=32:h=32:c=0x30B0C7:t=fill,format=gbrp";
    const fs::path clip = dir / "hlg.mp4";
    ASSERT_TRUE(test::makeClipWith(
        clip,
        patches + ",zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le",
        "libx265", "yuv420p10le",
        {"-x265-params", "log-level=error:crf=12", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67",
         "-colorspace", "bt2020nc"}));
    test::runTool("ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(clip.string()), "-frames:v", "1", "-vf",
                             "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                             "zscale=t=bt709:m=bt709:r=pc,format=rgb24",
                             QString::fromStdString((dir / "reference.png").string())});
    const QImage reference(QString::fromStdString((dir / "reference.png").string()));
    ASSERT_EQ(reference.size(), QSize(160, 32));
    const auto reader = VideoClipReader::open(clip);
    ASSERT_TRUE(reader && reader->next());
    const QImage ours = reader->picture({160, 32});
    ASSERT_EQ(ours.size(), QSize(160, 32));

    const auto at = [](const QImage& image, int patch) { return image.pixelColor(32 * patch + 16, 16); };
    const QColor white = at(ours, 0), referenceWhite = at(reference, 0);
    for (int patch = 1; patch <= 3; ++patch) {
        const QColor got = at(ours, patch), want = at(reference, patch);
        SCOPED_TRACE(testing::Message() << "patch " << patch << ": " << got.name().toStdString() << " / "
                                        << white.name().toStdString() << " beside " << want.name().toStdString()
                                        << " / " << referenceWhite.name().toStdString());
        const int channels[3][2]{{got.red(), want.red()}, {got.green(), want.green()}, {got.blue(), want.blue()}};
        const int whites[3][2]{{white.red(), referenceWhite.red()},
                               {white.green(), referenceWhite.green()},
                               {white.blue(), referenceWhite.blue()}};
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(double(channels[c][0]) / whites[c][0], double(channels[c][1]) / whites[c][1], 0.05) << c;
    }
    // The teal, below the tone map's knee, is shown as the SDR clip has it.
    const QColor teal = at(ours, 4);
    EXPECT_NEAR(teal.hueF() * 360, QColor(48, 176, 199).hueF() * 360, 3) << teal.name().toStdString();
    EXPECT_NEAR(teal.saturationF(), QColor(48, 176, 199).saturationF(), 0.05) << teal.name().toStdString();
    const fs::path screens = CORVEL_SCREENS_DIR;
    fs::create_directories(screens);
    QImage side(160, 64, QImage::Format_RGB32);
    QPainter painter(&side);
    painter.drawImage(0, 0, ours);
    painter.drawImage(0, 32, reference.convertToFormat(QImage::Format_RGB32));
    painter.end();
    EXPECT_TRUE(side.save(QString::fromStdString((screens / "film-hlg-beside-reference.png").string())));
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
