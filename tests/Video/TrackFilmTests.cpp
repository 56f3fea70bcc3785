#include <algorithm>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include <QPainter>

#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/Outings.h"
#include "tests/support/TempDir.h"
#include "video/Film/FilmLayouts.h"
#include "video/Film/FilmPreparation.h"

namespace corvel {
namespace {

namespace E = Film;
namespace fs = std::filesystem;

class TrackFilm : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<std::vector<std::chrono::milliseconds>> pauses = std::make_shared<std::vector<std::chrono::milliseconds>>();
    std::vector<double> progress;

    VideoConfig smallConfig()
    {
        VideoConfig c;
        c.width = 320;
        c.height = 180;
        c.showIntro = false;
        c.showOutro = false;
        c.title = "Tour du Semnoz";
        c.dateText = "12 mai 2024";
        c.summary = {{"Distance", "12,40 km"}, {"Durée", "3h 12m"}, {"Dénivelé", "+820 m"}};
        return c;
    }

    E::ExportEnvironment environment(E::MapSceneSource map = test::plainMap())
    {
        E::ExportEnvironment env;
        env.mapImage = std::move(map);
        env.pause = [waits = pauses](std::chrono::milliseconds d) -> QCoro::Task<> {
            waits->push_back(d);
            co_return;
        };
        env.temporaryFolder = dir / "private";
        return env;
    }

    fs::path run(const Track& points, std::vector<TrackVideoMedia> media, const VideoConfig& config,
                 E::ExportEnvironment env)
    {
        const fs::path out = dir / "film.mp4";
        waitOrThrow(E::exportFilm(points, std::move(media), config, out,
                                  [this](double f) { progress.push_back(f); }, std::move(env)));
        return out;
    }
    fs::path run(const Track& points, std::vector<TrackVideoMedia> media, const VideoConfig& config)
    {
        return run(points, std::move(media), config, environment());
    }

    bool privateFolderEmpty() const
    {
        return !fs::exists(dir / "private") || fs::is_empty(dir / "private");
    }

    TrackVideoMedia clip(const fs::path& file, std::optional<double> meters, std::optional<Date> date = {})
    {
        TrackVideoMedia m;
        m.kind = TrackVideoMedia::Kind::video;
        m.file = file;
        m.coordinate = {45.95, 6.13};
        m.manualMeters = meters;
        m.date = date;
        return m;
    }
};

TEST_F(TrackFilm, ABareFilmIs901FramesOfH264AtTheAskedSize)
{
    VideoConfig config = smallConfig();
    config.width = 1280;
    config.height = 720;
    testing::internal::CaptureStderr();
    const fs::path out = run(test::syntheticTrack(2000), {}, config);
    const std::string log = testing::internal::GetCapturedStderr();
    const auto film = test::probe(out);
    ASSERT_EQ(film.video.size(), 1u);
    EXPECT_EQ(film.video[0].codec, "h264");
    EXPECT_EQ(film.video[0].pixelFormat, "yuv420p");
    EXPECT_EQ(film.video[0].frames, 901);
    EXPECT_EQ(film.video[0].frameRate, "30/1");
    EXPECT_EQ(film.video[0].width, 1280);
    EXPECT_EQ(film.video[0].height, 720);
    EXPECT_NEAR(film.duration, 30.03, 0.01);
    EXPECT_TRUE(film.audio.empty());
    EXPECT_NE(log.find("Clip « Tour du Semnoz » : 2000 points (1500 après décimation), 0 médias, 1280x720"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Clip « Tour du Semnoz » : 901 frames écrites, mux audio (0 inserts)…"), std::string::npos);

    std::vector<double> expected{0.05};
    for (int k = 0; k <= 900; k += 15)
        expected.push_back(0.08 + 0.6 * k / 900);
    expected.push_back(0.75);
    expected.push_back(1.0);
    ASSERT_EQ(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(progress[i], expected[i], 1e-12) << i;
    EXPECT_TRUE(privateFolderEmpty());
}

// A phone 20 min on a table, then walking among buildings: the film of its
// figures (the stored maximum bounding the speed shown), kept for a person to
// look at frame by frame.
TEST_F(TrackFilm, APhoneAtRestThenWalkingAmongBuildingsIsFilmed)
{
    const Track points = corvel::outings::restThenWalk(1);
    VideoConfig config = smallConfig();
    config.width = 1280;
    config.height = 720;
    config.topSpeed = ActivityStatsCalculator::compute(points, {}, {PauseRule{}, ActivityType::walking}).maxSpeed;
    testing::internal::CaptureStderr();
    const fs::path out = run(points, {}, config);
    testing::internal::GetCapturedStderr();
    const auto film = test::probe(out);
    ASSERT_EQ(film.video.size(), 1u);
    EXPECT_GT(film.video[0].frames, 0);
    const fs::path screens = CORVEL_SCREENS_DIR;
    fs::create_directories(screens);
    fs::copy_file(out, screens / "film-phone-rest-then-walk.mp4", fs::copy_options::overwrite_existing);
}

TEST_F(TrackFilm, CardsAndOnePhotoMake1261Frames)
{
    VideoConfig config = smallConfig();
    config.showIntro = true;
    config.showOutro = true;
    TrackVideoMedia photo;
    photo.image = QImage(400, 300, QImage::Format_RGB32);
    photo.image.fill(Qt::darkCyan);
    photo.coordinate = {45.93, 6.12};
    photo.manualMeters = 1500;
    // An existing file at the output is replaced.
    { std::ofstream(dir / "film.mp4") << "ancien"; }
    const auto film = test::probe(run(test::syntheticTrack(), {photo}, config));
    ASSERT_EQ(film.video.size(), 1u);
    EXPECT_EQ(film.video[0].frames, 1261);
    EXPECT_NEAR(film.duration, 42.03, 0.01);
}

TEST_F(TrackFilm, APhotoInsertsFramesComeInTheirOrderFadingInThenOut)
{
    // Drawn side by side, the insert's frames must still reach the film in order.
    VideoConfig config = smallConfig();
    config.transition = MediaTransition::fade;
    TrackVideoMedia photo;
    photo.image = QImage(400, 300, QImage::Format_RGB32);
    photo.image.fill(QColor(255, 0, 255));
    photo.coordinate = {45.93, 6.12};
    photo.manualMeters = 1500;
    const fs::path film = run(test::syntheticTrack(), {photo}, config);
    ASSERT_EQ(test::probe(film).video.at(0).frames, 901 + 120);
    const E::PreparedTrack t = E::prepareTrack(test::syntheticTrack(), {photo}, config, {});
    int first = 0; // the insert plays before the first track frame at or past its place
    while (static_cast<double>(first) / (E::trackFrames - 1) * t.total < t.media.at(0).dist)
        ++first;
    const double s = E::scaleUnit(config.width, config.height);
    const QRectF shown = E::insetPictureRect(photo.image.size(), E::zoneRect(config.layout.media, config.width, config.height), s);
    const QPoint centre(static_cast<int>(shown.center().x()), static_cast<int>(shown.center().y()));
    auto distanceToPhoto = [&](int i) {
        const fs::path png = dir / ("insert-" + std::to_string(i) + ".png");
        if (!test::extractFrame(film, first + i, png))
            return -1;
        const QColor c = QImage(QString::fromStdString(png.string())).pixelColor(centre);
        return std::abs(c.red() - 255) + c.green() + std::abs(c.blue() - 255);
    };
    std::vector<int> distances;
    for (const int i : {0, 10, 20, 45, 75, 100, 110, 119})
        distances.push_back(distanceToPhoto(i));
    ASSERT_TRUE(std::none_of(distances.begin(), distances.end(), [](int d) { return d < 0; }));
    EXPECT_GT(distances[0], distances[1] + 40);
    EXPECT_GT(distances[1], distances[2] + 40);
    EXPECT_GT(distances[2], distances[3] + 40);
    EXPECT_LT(distances[3], 40);
    EXPECT_LT(distances[4], 40);
    EXPECT_LT(distances[4] + 40, distances[5]);
    EXPECT_LT(distances[5] + 40, distances[6]);
    EXPECT_LT(distances[6] + 40, distances[7]);
}

TEST_F(TrackFilm, VideoInsertsPlayInOrderWithTheirSoundAtTheirOffsets)
{
    const fs::path clip15 = dir / "clip15.mp4";
    ASSERT_TRUE(test::makeClip(clip15, "testsrc=size=320x240:rate=15:duration=2", 2.0));
    VideoConfig config = smallConfig();
    config.showIntro = true;
    config.showOutro = true;
    // Due north: the media resolver's spherical distance of the last point is a little beyond
    // the film's ellipsoidal length, so the clip placed by that point's time plays after the track.
    const Track track = test::syntheticTrack(300, 0.0002, 0);
    const auto film = test::probe(run(track, {clip(clip15, std::nullopt, *track.back().timestamp), clip(clip15, 0.0)}, config));
    ASSERT_EQ(film.video.size(), 1u);
    // 90 title, 60 + 30 of the clip at 0 m (its 30 pictures, the last lasting to 2 s), 901 track,
    // 60 + 30 of the clip at the end, 150 end card.
    EXPECT_EQ(film.video[0].frames, 90 + 90 + 901 + 90 + 150);
    ASSERT_EQ(film.audio.size(), 1u);
    EXPECT_EQ(film.audio[0].codec, "aac");
    // The sound track covers the whole film, silent but for the inserts: heard from the
    // first insert (frame 90, 3 s) to the end of the second one's own frames.
    EXPECT_NEAR(film.audio[0].startTime, 0.0, 0.03);
    EXPECT_NEAR(film.audio[0].startTime + film.audio[0].duration, film.duration, 0.05);
    const test::SoundSpan heard = test::soundSpan(dir / "film.mp4");
    EXPECT_NEAR(heard.first, 3.0, 0.03);
    EXPECT_NEAR(heard.last, (1081 + 60) / 30.0, 0.05);
}

TEST_F(TrackFilm, AClipWhoseSoundStartsAfterItsPictureIsHeardAsLateAndTheSoundLastsAsLongAsThePicture)
{
    // Two seconds of picture; the sound stream begins 1.0 s after it with a click.
    const fs::path late = dir / "late.mp4";
    test::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=2",
                             "-itsoffset", "1", "-f", "lavfi", "-i", "aevalsrc='if(lt(t,0.005),0.9,0)':s=48000:d=1",
                             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", QString::fromStdString(late.string())});
    ASSERT_TRUE(fs::exists(late));
    VideoConfig config = smallConfig();
    config.showIntro = true;
    const auto film = test::probe(run(test::syntheticTrack(), {clip(late, 0.0)}, config));
    ASSERT_EQ(film.audio.size(), 1u);
    // The insert starts after the title (frame 90, 3 s): the click at 3 + 1 s.
    EXPECT_NEAR(test::soundSpan(dir / "film.mp4").loudest, 4.0, 0.02);
    EXPECT_NEAR(film.audio[0].startTime, 0.0, 0.03);
    EXPECT_NEAR(film.audio[0].startTime + film.audio[0].duration, static_cast<double>(film.video.at(0).frames) / 30.0, 0.05);
}

TEST_F(TrackFilm, ASixtyFrameClipShowsEverySecondPictureAndWithoutTransitionHasNoExit)
{
    const fs::path clip60 = dir / "clip60.mp4";
    ASSERT_TRUE(test::makeClip(clip60, "testsrc=size=320x240:rate=60:duration=1", 1.0));
    const fs::path single = dir / "single.mp4";
    ASSERT_TRUE(test::makeClip(single, "testsrc=size=320x240:rate=30:duration=0.02"));
    VideoConfig config = smallConfig();
    config.transition = MediaTransition::none;
    // 60 pictures at 0, 1/60 … 59/60 s, the last lasting to 1 s: every second one, 30 frames;
    // a clip of one picture is held as a still as long as a photo; no exit frames without a transition.
    const auto film = test::probe(run(test::syntheticTrack(), {clip(clip60, 500.0), clip(single, 900.0)}, config));
    EXPECT_EQ(film.video.at(0).frames, 901 + 30 + 120);
    ASSERT_EQ(film.audio.size(), 1u);
    const test::SoundSpan heard = test::soundSpan(dir / "film.mp4");
    EXPECT_NEAR(heard.last - heard.first, 1.0, 0.05);
}

/// The film's first `count` frames as the ffmpeg tool shows them (by the film's tags).
std::vector<QImage> firstFrames(const fs::path& film, int count, QSize size)
{
    const std::string rgb = test::runTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(film.string()), "-frames:v",
                                                     QString::number(count), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<QImage> frames;
    const auto bytes = static_cast<std::size_t>(size.width() * size.height() * 3);
    for (std::size_t at = 0; at + bytes <= rgb.size(); at += bytes)
        frames.push_back(QImage(reinterpret_cast<const uchar*>(rgb.data() + at), size.width(), size.height(),
                                size.width() * 3, QImage::Format_RGB888)
                             .copy());
    return frames;
}

TEST_F(TrackFilm, HdrClipsShowTheirSdrColoursAndAClipOfVariableRateKeepsItsClockAcrossAGap)
{
    // Four patches, white, red, green and grey, made in SDR BT.709 then turned into 10-bit HEVC
    // of BT.2020 primaries with the PQ and the HLG transfer (reference white at 203 cd/m²), as phones record.
    const QString patches = "color=c=white:s=128x128:r=30:d=0.2,drawbox=x=64:y=0:w=64:h=64:c=red:t=fill,"
                            "drawbox=x=0:y=64:w=64:h=64:c=0x00FF00:t=fill,drawbox=x=64:y=64:w=64:h=64:c=0x808080:t=fill,"
                            "format=gbrp";
    struct Hdr {
        const char* file;
        const char* transfer;
    };
    // HLG as a camera encodes it (`hlgCodeOf`: the system gamma on each channel, as zscale has it).
    {
        QImage picture(128, 128, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter fill(&picture);
        fill.fillRect(64, 0, 64, 64, QColor(255, 0, 0));
        fill.fillRect(0, 64, 64, 64, QColor(0, 255, 0));
        fill.fillRect(64, 64, 64, 64, QColor(128, 128, 128));
        fill.end();
        ASSERT_TRUE(test::makeHlgClip(dir / "hlg.mp4", picture, 6));
    }
    for (const Hdr& hdr : {Hdr{"pq.mp4", "smpte2084"}})
        ASSERT_TRUE(test::makeClipWith(
            dir / hdr.file,
            patches + QStringLiteral(",zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=%1:p=bt2020:m=bt2020nc:r=tv:npl=203,"
                                         "format=yuv420p10le")
                          .arg(hdr.transfer),
            "libx265", "yuv420p10le",
            {"-x265-params", "log-level=error:crf=12", "-color_primaries", "bt2020", "-color_trc", hdr.transfer, "-colorspace",
             "bt2020nc"}));
    ASSERT_TRUE(test::makeClipWith(dir / "sdr.mp4", patches, "libx264", "yuv420p",
                                   {"-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709"}));
    // A clock burnt in as grey levels: picture n at n / 30 s has luma 16 + 7n, and pictures 10 … 19 are
    // missing, a third of a second in which a phone recorded nothing.
    ASSERT_TRUE(test::makeClipWith(dir / "vfr.mp4",
                                   "nullsrc=s=64x64:r=30:d=1,geq=lum='16+7*N':cb=128:cr=128,select='not(between(n\\,10\\,19))'",
                                   "libx264", "yuv420p", {"-fps_mode", "passthrough", "-qp", "0"}));
    const std::string times = test::runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                        "frame=pts_time", "-of", "csv=p=0", QString::fromStdString((dir / "vfr.mp4").string())});
    int pictures = 0;
    for (const QString& line : QString::fromStdString(times).split(u'\n'))
        pictures += !line.isEmpty() && line.front().isDigit() ? 1 : 0;
    ASSERT_EQ(pictures, 20) << times;

    VideoConfig config = smallConfig();
    config.transition = MediaTransition::none;
    // All at the start, in order: 6 frames of each patches clip, then 30 of the clock.
    const fs::path out = run(test::syntheticTrack(),
                             {clip(dir / "pq.mp4", 0.0), clip(dir / "hlg.mp4", 0.0), clip(dir / "sdr.mp4", 0.0),
                              clip(dir / "vfr.mp4", 0.0)},
                             config);
    const std::vector<QImage> frames = firstFrames(out, 48, {320, 180});
    ASSERT_EQ(frames.size(), 48u);
    // The media zone is x 192 … 313.6, y 7.2 … 118.8 from the top; the square picture stands in its
    // middle (111 px a side), a patch in each quarter.
    const QPoint centre(253, 63);
    const int q = 28;
    const QPoint white = centre + QPoint(-q, -q), red = centre + QPoint(q, -q), green = centre + QPoint(-q, q),
                 grey = centre + QPoint(q, q);
    const QImage& sdr = frames[14];
    struct Shown {
        const char* name;
        int frame;
    };
    for (const Shown& shown : {Shown{"PQ", 2}, Shown{"HLG", 8}}) {
        SCOPED_TRACE(shown.name);
        const QImage& f = frames[static_cast<std::size_t>(shown.frame)];
        const QColor w = f.pixelColor(white), r = f.pixelColor(red);
        EXPECT_GE(std::min({w.red(), w.green(), w.blue()}), 230) << w.name().toStdString();
        EXPECT_GE(r.red(), 230) << r.name().toStdString();
        EXPECT_LE(std::max(r.green(), r.blue()), 25) << r.name().toStdString();
        // Each patch as the SDR clip shows it, within a few levels (the shoulder dims white and pure colours a
        // little; near black, where the HEVC clip's own error lies, a level is very little light).
        for (const QPoint at : {white, red, green, grey}) {
            const QColor got = f.pixelColor(at), want = sdr.pixelColor(at);
            const int worst = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                        std::abs(got.blue() - want.blue())});
            EXPECT_LE(worst, 30) << got.name().toStdString() << " beside " << want.name().toStdString();
        }
    }
    // Frame 18 + k, at k / 30 s of the clip, shows the last picture at or before that time: 9 through the gap.
    for (int k = 0; k < 30; ++k) {
        const int picture = k >= 10 && k < 20 ? 9 : k;
        const int level = frames[static_cast<std::size_t>(18 + k)].pixelColor(centre).green();
        EXPECT_NEAR(level, 7 * picture * 255.0 / 219, 3) << "frame " << 18 + k; // limited range shown full
    }
    // The HDR clips' frames beside the SDR clip's, for a person to look at.
    QImage side(3 * 320, 180, QImage::Format_RGB32);
    QPainter painter(&side);
    for (int i = 0; i < 3; ++i)
        painter.drawImage(320 * i, 0, frames[static_cast<std::size_t>(2 + 6 * i)]);
    painter.end();
    const fs::path screens = CORVEL_SCREENS_DIR;
    fs::create_directories(screens);
    EXPECT_TRUE(side.save(QString::fromStdString((screens / "film-hdr-pq-hlg-sdr.png").string())));
}

TEST_F(TrackFilm, ARotatedClipIsShownUpright)
{
    const fs::path stored = dir / "stored.mp4", rotated = dir / "rotated.mp4";
    ASSERT_TRUE(test::makeClip(stored, "color=red:s=80x80:r=15:d=1[a];color=blue:s=80x80:r=15:d=1[b];[a][b]hstack"));
    ASSERT_TRUE(test::withDisplayRotation(stored, rotated, 90));
    VideoConfig config = smallConfig();
    config.transition = MediaTransition::none;
    const fs::path out = run(test::syntheticTrack(), {clip(rotated, 0.0)}, config);
    ASSERT_TRUE(test::extractFrame(out, 5, dir / "insert.png"));
    const QImage frame(QString::fromStdString((dir / "insert.png").string()));
    // The media zone is x 192 … 313.6, y 7.2 … 118.8 from the top; the upright picture
    // (half as wide as high) stands in its middle, red above blue.
    const QColor top = frame.pixelColor(253, 40), bottom = frame.pixelColor(253, 88);
    EXPECT_GT(top.red(), 180) << top.name().toStdString();
    EXPECT_LT(top.blue(), 90);
    EXPECT_GT(bottom.blue(), 180) << bottom.name().toStdString();
    EXPECT_LT(bottom.red(), 90);
}

TEST_F(TrackFilm, APhotoThatCannotBeReadAndAClipWithoutPicturesAddNoFramesAndAreToldAndAHugePhotoIsShown)
{
    TrackVideoMedia photo;
    photo.file = dir / "absent.jpg";
    photo.coordinate = {45.95, 6.13};
    std::ofstream(dir / "not-a-video.mp4") << "rien";
    // A photo far larger than Qt reads whole is read scaled, and shown.
    TrackVideoMedia huge;
    huge.file = dir / "huge.jpg";
    huge.coordinate = {45.95, 6.13};
    huge.manualMeters = 300;
    test::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:s=9000x8000", "-frames:v", "1",
                             QString::fromStdString(huge.file.string())});
    ASSERT_TRUE(fs::exists(huge.file));
    auto env = environment();
    auto leftOut = std::make_shared<std::vector<fs::path>>();
    env.unusableMedia = [leftOut](const fs::path& file) { leftOut->push_back(file); };
    const auto film = test::probe(
        run(test::syntheticTrack(), {photo, clip(dir / "not-a-video.mp4", 100.0), huge}, smallConfig(), env));
    EXPECT_EQ(film.video.at(0).frames, 901 + 120);
    EXPECT_TRUE(film.audio.empty());
    // What was left out is told, in the film's order (the clip at 100 m comes before the photo's place).
    EXPECT_EQ(*leftOut, (std::vector<fs::path>{dir / "not-a-video.mp4", dir / "absent.jpg"}));
}

TEST_F(TrackFilm, InsertsAtOneDistanceKeepTheirOrder)
{
    auto photo = [](double meters, double latitude) {
        TrackVideoMedia m;
        m.manualMeters = meters;
        m.coordinate = {latitude, 6.0};
        return m;
    };
    const E::PreparedTrack t = E::prepareTrack(test::syntheticTrack(), {photo(100, 1), photo(50, 2), photo(100, 3)},
                                               smallConfig(), {});
    ASSERT_EQ(t.media.size(), 3u);
    EXPECT_EQ(t.media[0].media.coordinate.latitude, 2);
    EXPECT_EQ(t.media[1].media.coordinate.latitude, 1);
    EXPECT_EQ(t.media[2].media.coordinate.latitude, 3);
    EXPECT_EQ(t.media[1].dist, 100);
}

TEST_F(TrackFilm, PointsOfInterestOutsideTheTrackAreLeftOutAndTheEndOneGetsTheLastFrame)
{
    VideoConfig config = smallConfig();
    const Track track = test::syntheticTrack();
    const double total = E::prepareTrack(track, {}, config, {}).total;
    TrackPOI end, before, beyond;
    end.name = "Sommet";
    end.posMeters = total;
    before.posMeters = -1;
    beyond.posMeters = total + 1;
    config.pois = {beyond, end, before};
    const E::PreparedTrack t = E::prepareTrack(track, {}, config, {});
    ASSERT_EQ(t.pois.size(), 1u);
    EXPECT_EQ(t.pois[0].frame, 900);
}

// A track in two parts 11 km apart, decimated: the film walks the ground
// covered, and a point of interest and a photo placed along it (the step
// into the part covering none, as on the profile) stay where they were put.
TEST_F(TrackFilm, ATrackInPartsIsWalkedOnTheGroundCoveredAndKeepsItsPlacesAlongIt)
{
    Track track = test::syntheticTrack(3000);
    for (std::size_t i = 1800; i < track.size(); ++i)
        track[i].latitude += 0.1;
    const std::vector<std::size_t> parts{1800};
    const std::vector<double> ground = ElevationProfileBuilder::trackDistances(track, parts);
    VideoConfig config = smallConfig();
    // Read without its parts, the 11 km in 5 s is a position jump: no ground either.
    const double oneLine = E::prepareTrack(track, {}, config, {}).total;
    EXPECT_NEAR(oneLine, ground.back(), 1e-6);

    TrackPOI poi;
    poi.posMeters = ground[2400];
    config.pois = {poi};
    config.partStarts = parts;
    TrackVideoMedia photo;
    photo.manualMeters = ground[2400];
    const E::PreparedTrack t = E::prepareTrack(track, {photo}, config, {});
    EXPECT_NEAR(t.total, ground.back(), 1e-6);
    ASSERT_EQ(t.pois.size(), 1u);
    EXPECT_NEAR(t.pois[0].poi.posMeters, ground[2400], 1e-6);
    ASSERT_EQ(t.media.size(), 1u);
    EXPECT_NEAR(t.media[0].dist, ground[2400], 1e-6);
    const E::Located at = E::locate(t.cumulative, t.pois[0].poi.posMeters, t.total);
    EXPECT_NEAR(t.coordinates[at.lower].latitude, track[2400].latitude, 0.005); // 11 km off would be 0.1°
}

TEST_F(TrackFilm, TooShortATrackIsNoTrackAfterTheFirstLogLine)
{
    testing::internal::CaptureStderr();
    try {
        run(Track(1), {}, smallConfig());
        ADD_FAILURE() << "no error";
    } catch (const TrackVideoError& e) {
        EXPECT_EQ(e.kind(), TrackVideoErrorKind::noTrack);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("1 points (1 après décimation)"), std::string::npos);
    // Points enough, but all at one place: the track does not move, and is told so.
    Track still = test::syntheticTrack(3, 0.0);
    try {
        run(still, {}, smallConfig());
        ADD_FAILURE() << "no error";
    } catch (const TrackVideoError& e) {
        EXPECT_EQ(e.kind(), TrackVideoErrorKind::stationary);
        EXPECT_EQ(errorDescription(e.kind()), "La trace ne bouge pas : tous ses points sont au même endroit.");
    }
    EXPECT_FALSE(fs::exists(dir / "film.mp4"));
}

TEST_F(TrackFilm, AVeryShortTrackIsShownSmallOnTheLayersDeepestTilesNeverCloser)
{
    VideoConfig config = smallConfig();
    config.width = 1280;
    config.height = 720;
    // Ten metres north-east at a walk (a creep slower than 0.1 m/s is a
    // recorder standing still, no ground), then a long one for comparison.
    for (const auto& [count, step, small] : {std::tuple{std::size_t{4}, 0.000033, true}, std::tuple{std::size_t{400}, 0.0002, false}}) {
        const E::PreparedTrack t = E::prepareTrack(test::syntheticTrack(count, step), {}, config, {});
        const double pixelsPerMapPoint = config.width / t.frameMapRect.width;
        const double deepest = 256.0 * std::exp2(maxZoom(config.mapLayer)) / WebMercator::worldMapPoints;
        EXPECT_LE(pixelsPerMapPoint, deepest * (1 + 1e-9));
        double minX = 1e9, maxX = -1e9;
        for (const QPointF& p : t.projected) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
        }
        if (small) {
            EXPECT_LT(t.total, 15.0);
            EXPECT_LT(maxX - minX, 40.0) << "a 10 m track stays a few pixels long";
        } else {
            EXPECT_GT(maxX - minX, 200.0) << "a long track still fills its zone";
            EXPECT_LT(pixelsPerMapPoint, deepest / 2);
        }
    }
}

E::MapSceneSource failingFirst(int failures)
{
    auto count = std::make_shared<int>(0);
    return [count, failures, plain = test::plainMap()](MapImageExporter::ViewRequest view) -> QCoro::Task<QImage> {
        if ((*count)++ < failures) {
            if (*count == 1)
                throw MapImageExportError(MapImageExportErrorKind::noTiles);
            co_return QImage();
        }
        co_return co_await plain(std::move(view));
    };
}

TEST_F(TrackFilm, TwoMapFailuresAreLoggedAndTheFilmIsMade)
{
    testing::internal::CaptureStderr();
    const auto film = test::probe(run(test::syntheticTrack(), {}, smallConfig(), environment(failingFirst(2))));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(film.video.at(0).frames, 901);
    EXPECT_NE(log.find("Fond de carte (tentative 1/3, couche ign_scan25) : noTiles"), std::string::npos) << log;
    EXPECT_NE(log.find("Fond de carte (tentative 2/3, couche ign_scan25) : Impossible de générer la carte de fond."),
              std::string::npos);
    EXPECT_EQ(log.find("tentative 3/3"), std::string::npos);
    EXPECT_EQ(*pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)}));
}

TEST_F(TrackFilm, ThreeMapFailuresEndTheFilmWithSnapshotFailed)
{
    testing::internal::CaptureStderr();
    try {
        run(test::syntheticTrack(), {}, smallConfig(), environment(failingFirst(3)));
        ADD_FAILURE() << "no error";
    } catch (const TrackVideoError& e) {
        EXPECT_EQ(e.kind(), TrackVideoErrorKind::snapshotFailed);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("tentative 3/3"), std::string::npos);
    EXPECT_EQ(pauses->size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "film.mp4"));
    EXPECT_TRUE(privateFolderEmpty());
}

TEST_F(TrackFilm, AWriterThatFailsMidFilmEndsItWithWriterFailedAndLeavesNothing)
{
    // The process may write files of at most 256 KiB: the film's writes fail past it.
    VideoConfig config = smallConfig();
    config.width = 640;
    config.height = 360;
    testing::internal::CaptureStderr();
    bool failed = false;
    try {
        const test::FileSizeLimit limit(256 * 1024);
        run(test::syntheticTrack(), {}, config, environment(test::noiseMap()));
    } catch (const TrackVideoError& e) {
        failed = e.kind() == TrackVideoErrorKind::writerFailed;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_NE(log.find("VideoWriter en échec ("), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "film.mp4"));
    EXPECT_TRUE(privateFolderEmpty());
    // The film stopped where the writer failed: progress never reached the end of the track.
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 0.68);
}

TEST_F(TrackFilm, AWorkFolderRemovedMidFilmEndsItAtOnceSayingSo)
{
    // The cache folder emptied while the track is drawn: the writer's open file would go on taking frames.
    const fs::path out = dir / "film.mp4";
    const fs::path work = dir / "private";
    testing::internal::CaptureStderr();
    std::optional<TrackVideoErrorKind> kind;
    std::vector<double> seen;
    try {
        waitOrThrow(E::exportFilm(test::syntheticTrack(), {}, smallConfig(), out,
                                  [&](double f) {
                                      seen.push_back(f);
                                      if (f > 0.2 && fs::exists(work))
                                          fs::remove_all(work);
                                  },
                                  environment()));
    } catch (const TrackVideoError& e) {
        kind = e.kind();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(kind, TrackVideoErrorKind::workFolderGone) << log;
    EXPECT_EQ(errorDescription(*kind),
              "Le dossier de travail des vidéos a été supprimé pendant le rendu (le dossier de cache a-t-il été vidé ?).");
    EXPECT_NE(log.find("supprimé pendant le rendu"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out));
    // Said when it happened: within the next few reports, long before the track's end.
    ASSERT_FALSE(seen.empty());
    EXPECT_LT(seen.back(), 0.3);
}

} // namespace
} // namespace corvel
