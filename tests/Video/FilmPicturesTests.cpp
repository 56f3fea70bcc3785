// Frames of films of a real hike over the loopback tile server's map, written
// to <build>/screens/film-*.png for a person to look at.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "CorvelCore/Import/GPXParser.h"
#include "tests/MapKit/MapKitTestSupport.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {
namespace {

namespace E = Film;
namespace fs = std::filesystem;

// The environment variable wins when it is set and not empty; an empty value counts as unset and
// falls through to the folder fixed at build time.
fs::path realData()
{
    if (const char* dir = std::getenv("CORVEL_REALDATA_DIR"); dir && *dir)
        return dir;
    return CORVEL_REALDATA_DIR;
}

/// A picture that reads as a landscape photo: sky, two ridges, a path.
QImage samplePhoto()
{
    // Painted from back to front, each shape covering the lower part of the one before. The sky's
    // gradient ends at y 500 and keeps its last colour below that, which shows at the left edge,
    // where the far ridge only starts at y 520.
    QImage image(1200, 800, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 500);
    sky.setColorAt(0, QColor(90, 150, 215));
    sky.setColorAt(1, QColor(200, 225, 245));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 120, 140));
    p.drawPolygon(QPolygonF({{0, 520}, {260, 260}, {420, 380}, {640, 180}, {900, 420}, {1200, 300}, {1200, 800}, {0, 800}}));
    p.setBrush(QColor(70, 120, 60));
    p.drawPolygon(QPolygonF({{0, 620}, {300, 520}, {700, 600}, {1200, 500}, {1200, 800}, {0, 800}}));
    // The ridges are filled without an outline; the path is the reverse, a 14 pixel stroke that
    // ends at (700, 600), a corner of the near ridge's crest.
    p.setPen(QPen(QColor(200, 170, 120), 14));
    p.drawLine(QPointF(600, 800), QPointF(700, 600));
    return image;
}

// The name serves twice, as the test's suffix and in the picture's file name, so it must be unique
// and keep to letters, digits and underscores. The index is a position in
// VideoTemplate::builtins(): reordering that list changes which film is made under a name.
struct FilmCase {
    const char* name;
    int templateIndex;
};

class FilmPictures : public ::testing::TestWithParam<FilmCase> {};

TEST_P(FilmPictures, FramesOfARealHike)
{
    const fs::path gpx = realData() / "gpxpy" / "korita-zbevnica.gpx";
    if (!fs::exists(gpx))
        GTEST_SKIP() << "no real data at " << gpx;
    const Track track = GPXParser::parseFile(gpx).points;
    ASSERT_GT(track.size(), 100u);

    // Destroyed in reverse order: the session, configured from the folder, goes before the server
    // and the folder do.
    test::TempDir dir;
    test::TileServer server;
    TileSession session(test::testSessionConfiguration(dir));
    test::RecordedSleeps sleeps;

    const VideoTemplate& t = VideoTemplate::builtins()[static_cast<std::size_t>(GetParam().templateIndex)];
    VideoConfig config;
    std::tie(config.width, config.height) = pixelSize(t.format, baseHeight(t.quality));
    config.layout = t.layout;
    config.transition = t.transition;
    config.showHeartRate = true;
    config.showIntro = true;
    config.showOutro = true;
    config.title = "Korita – Zbevnica";
    config.dateText = "samedi 18 mai 2024 à 09:12";
    config.summary = {{"Distance", "12,48 km"}, {"Durée", "4h 05m"}, {"Dénivelé +", "742 m"}, {"Vitesse moy.", "3,1 km/h"}};
    // Measured first because the points of interest and the photo are placed in metres, while the
    // shots below are chosen by frame. With 900 steps over the track, total * 440 / 900 lands on
    // track frame 440.
    const double total = E::prepareTrack(track, {}, config, {}).total;
    TrackPOI city, pass, summit;
    city.name = "Zbevnica";
    city.kind = TrackPOI::Kind::city;
    city.posMeters = total * 0.30;
    pass.name = "Col de Korita";
    pass.kind = TrackPOI::Kind::pass;
    // At track frame 450, one of the shots, the summit's label is 20 frames old and the pass's 10,
    // so both show at once. The city's, from frame 270, is gone by then.
    pass.posMeters = total * 440 / 900;
    summit.name = "Sommet de la Slavnik";
    summit.kind = TrackPOI::Kind::summit;
    summit.posMeters = total * 430 / 900;
    config.pois = {city, pass, summit};

    TrackVideoMedia photo;
    photo.image = samplePhoto();
    photo.thumbnail = photo.image.scaled(120, 80);
    photo.coordinate = {track[track.size() * 2 / 3].latitude + 0.002, track[track.size() * 2 / 3].longitude};
    photo.manualMeters = total * 599.5 / 900; // plays before track frame 600

    E::ExportEnvironment env;
    env.map = {TileServers::allAt(server.baseUrl()), {&session, sleeps.sleep()}};
    env.temporaryFolder = dir / "private";
    const fs::path out = dir / "film.mp4";
    waitOrThrow(E::exportFilm(track, {photo}, config, out, {}, env));

    const auto probed = test::probe(out);
    ASSERT_EQ(probed.video.size(), 1u);
    // 90 frames of title, 901 of track, 120 of photo and 150 of end: 1261.
    EXPECT_EQ(probed.video[0].frames, 1261);
    EXPECT_EQ(probed.video[0].width, config.width);
    EXPECT_EQ(probed.video[0].height, config.height);

    const fs::path screens = CORVEL_SCREENS_DIR;
    const std::string prefix = std::string("film-") + GetParam().name + "-";
    struct Shot {
        const char* state;
        int frame;
    };
    // Frames count from the start of the film, so each shot adds what plays before it: 90 for the
    // title and, once the photo has played, 120 more. Track frame 450 is thus 90 + 450 = 540,
    // while track frame 900 is 90 + 120 + 900 = 1110. A change to any section's length must be
    // carried into these sums.
    for (const Shot& shot : {Shot{"title", 45}, Shot{"track-000", 90}, Shot{"track-450", 540},
                             Shot{"photo-entering", 90 + 600 + 15}, Shot{"track-900", 90 + 120 + 900},
                             Shot{"end", 90 + 120 + 901 + 75}}) {
        const fs::path png = screens / (prefix + shot.state + ".png");
        ASSERT_TRUE(test::extractFrame(out, shot.frame, png)) << png;
        const QImage image(QString::fromStdString(png.string()));
        // A picture that cannot be read has size 0 by 0 and stops here too, before its pixels are
        // asked for.
        ASSERT_EQ(image.size(), QSize(config.width, config.height));
        // A frame of one flat colour fails: the pixel a third of the way in must differ from the
        // centre one.
        EXPECT_NE(image.pixelColor(config.width / 3, config.height / 3), image.pixelColor(config.width / 2, config.height / 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Films, FilmPictures,
                         ::testing::Values(FilmCase{"landscape720", 0}, FilmCase{"portrait1080", 3}),
                         [](const ::testing::TestParamInfo<FilmCase>& p) { return std::string(p.param.name); });

} // namespace
} // namespace corvel
