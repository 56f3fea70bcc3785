// The track film: a frame's drawing alone and with its encoding (the time per
// iteration is the time per frame), whole bare films of a real track
// resampled to 10,000 points at 720 and 1,080 lines (the 720p one is left at
// <build>/films/track-720p.mp4), the ffmpeg tool encoding the same frames
// with the same settings, the preparation of a 100,000-point track,
// a 30 s 4K 60 fps clip inserted (time and peak memory), photo inserts (their
// cost and how many a second), a 10-stage 720p raid film without media and raids
// of 2, 5 and 10 stages with a photo and a clip on every stage (wall time and
// peak memory; run each alone for the memory) beside the encoder alone writing
// as many frames. The tile server stands for a map server: it sends each
// tile at once, and with CORVEL_SERVER_CPUS it draws them on those cores, not
// on the measured ones.
// The FIT reader before any Qt header: it names a member `slots`.
#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/Gzip.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QProcess>

#include "bench/ServerCores.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelQt/Pause.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/FramePictures.h"
#include "CorvelRender/Media/VideoWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmFrame.h"
#include "video/Film/FilmInserts.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/FramePipeline.h"
#include "video/Film/RaidVideoExporter.h"
#include "video/Film/TrackVideoExporter.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {
namespace {

namespace E = Film;
namespace fs = std::filesystem;

fs::path realData()
{
    if (const char* dir = std::getenv("CORVEL_REALDATA_DIR"); dir && *dir)
        return dir;
    return CORVEL_REALDATA_DIR;
}

/// The longest real activity of the Strava archive (its points at 0, 0 left out).
const Track& realTrack()
{
    static const Track track = [] {
        Track longest;
        for (const auto& entry : fs::directory_iterator(realData() / "strava-export-2024" / "activities")) {
            if (entry.path().extension() != ".gz")
                continue;
            const auto packed = readWholeFile<std::vector<std::uint8_t>>(entry.path(), 64 << 20);
            Track points = FITParser().parse(Gzip::decompress(packed)).points;
            std::erase_if(points, [](const TrackPoint& p) { return p.latitude == 0 && p.longitude == 0; });
            if (points.size() > longest.size())
                longest = std::move(points);
        }
        return longest;
    }();
    return track;
}

/// The real track stretched to `n` points by linear steps between its own.
Track stretched(std::size_t n)
{
    const Track& base = realTrack();
    Track out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double at = static_cast<double>(i) * static_cast<double>(base.size() - 1) / static_cast<double>(n - 1);
        const auto j = std::min(static_cast<std::size_t>(at), base.size() - 2);
        const double f = at - static_cast<double>(j);
        TrackPoint p = base[j];
        p.latitude += f * (base[j + 1].latitude - base[j].latitude);
        p.longitude += f * (base[j + 1].longitude - base[j].longitude);
        out[i] = p;
    }
    return out;
}

VideoConfig configFor(int base)
{
    const VideoTemplate& t = VideoTemplate::builtins()[0];
    VideoConfig c;
    std::tie(c.width, c.height) = pixelSize(t.format, base);
    c.layout = t.layout;
    c.showIntro = false;
    c.showOutro = false;
    c.title = "Banc d'essai";
    return c;
}

struct MapFixture {
    test::TempDir dir;
    // As many threads as the film's tile session opens connections: the server's threads live in
    // this process, and each one idle would take on the heap arena a film's thread left behind.
    // Its tiles stand for a map server's, which is no part of the film's work: with
    // CORVEL_SERVER_CPUS it draws them on cores of its own, and it sends each at once.
    std::unique_ptr<test::TileServer> server = bench::startOnServerCores<test::TileServer>([] {
        test::TileServer::Options o;
        o.threads = static_cast<std::size_t>(TileSessionConfiguration{}.maxConnectionsPerHost);
        o.sendAtOnce = true;
        return std::make_unique<test::TileServer>(o);
    });
    TileSession session{[this] {
        TileSessionConfiguration c;
        c.cacheFolder = QString::fromStdString((dir.path() / "tiles").string());
        return c;
    }()};

    E::ExportEnvironment environment()
    {
        E::ExportEnvironment env;
        env.map = {TileServers::allAt(server->baseUrl()), {&session, {}}};
        env.temporaryFolder = dir.path() / "private";
        return env;
    }
};

/// The film's base picture over a plain ground in place of the tiles.
QImage plainBase(const E::PreparedTrack& track, const VideoConfig& config)
{
    MapImageExporter::ViewRequest view = E::baseView(track, config);
    view.scene.tiles.clear();
    view.scene.background = QColor(228, 236, 222);
    return waitOrThrow(MapImageExporter::renderView(std::move(view)));
}

void BM_ComposeFrame(benchmark::State& state, bool encode)
{
    const VideoConfig config = configFor(static_cast<int>(state.range(0)));
    const E::PreparedTrack track = E::prepareTrack(realTrack(), {}, config, {});
    const QImage base = plainBase(track, config);
    const QImage profile = E::drawProfileImage(track, E::scaleUnit(config.width, config.height));
    QImage frame = base.copy();
    test::TempDir dir;
    std::optional<VideoWriter> writer;
    if (encode)
        writer.emplace(dir.path() / "frames.mp4", config.width, config.height);
    int k = 0;
    for (auto _ : state) {
        E::composeTrackFrame(frame, base, track, profile, k, E::scaleUnit(config.width, config.height));
        if (writer)
            writer->append(frame);
        k = (k + 1) % E::trackFrames;
    }
    if (writer)
        writer->finish();
}
BENCHMARK_CAPTURE(BM_ComposeFrame, composing, false)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposeFrame, withEncoding, true)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond);

/// 10,000 points: the real track (4,023 points) resampled along its own course.
const Track& tenThousand()
{
    static const Track track = stretched(10000);
    return track;
}

void BM_BareFilm(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    MapFixture fixture;
    const fs::path out = fixture.dir.path() / "film.mp4";
    for (auto _ : state)
        waitOrThrow(E::exportFilm(tenThousand(), {}, configFor(lines), out, {}, fixture.environment()));
    state.counters["points"] = static_cast<double>(tenThousand().size());
    if (lines == 720) {
        fs::create_directories(CORVEL_FILMS_DIR);
        fs::copy_file(out, fs::path(CORVEL_FILMS_DIR) / "track-720p.mp4", fs::copy_options::overwrite_existing);
    }
}
BENCHMARK(BM_BareFilm)->Arg(720)->Arg(1080)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

/// Processor seconds (user and system) of this process, or of its finished children.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Seconds the ffmpeg tool takes to run with these arguments; negative when it fails.
double ffmpegSeconds(const QStringList& arguments)
{
    QProcess tool;
    const auto start = std::chrono::steady_clock::now();
    tool.start("ffmpeg", QStringList{"-v", "error", "-nostdin", "-y"} + arguments);
    if (!tool.waitForFinished(600000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The film's own pictures (its map, its frames, its conversion) as raw
/// YUV 4:2:0, encoded by the ffmpeg tool with the film's settings: the
/// encoding's seconds less the raw file's reading alone; negative on failure.
double exactEncodeSeconds(MapFixture& fixture, const E::PreparedTrack& track, const VideoConfig& config, double s)
{
    E::ExportEnvironment env = fixture.environment();
    E::MapSceneSource source = [map = env.map](MapImageExporter::ViewRequest view) {
        view.environment = map;
        return MapImageExporter::renderView(std::move(view));
    };
    const Pause none = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    const QImage base = waitOrThrow(E::fetchMap(E::baseView(track, config), config.mapLayer, source, none));
    const fs::path raw = fixture.dir.path() / "pictures.yuv";
    {
        std::FILE* file = std::fopen(raw.c_str(), "wb");
        if (!file)
            return -1;
        AVFramePtr yuv = FramePictures::allocate(AV_PIX_FMT_YUV420P, config.width, config.height);
        const QImage profile = E::drawProfileImage(track, s);
        QImage picture = base.copy();
        for (int k = 0; k < E::trackFrames; ++k) {
            std::memcpy(picture.bits(), base.constBits(), static_cast<std::size_t>(base.sizeInBytes()));
            E::drawTrackFrame(picture, track, profile, k, s);
            FramePictures::writeBt709(picture, *yuv);
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane == 0 ? config.width : config.width / 2;
                const int h = plane == 0 ? config.height : config.height / 2;
                for (int y = 0; y < h; ++y)
                    std::fwrite(yuv->data[plane] + y * yuv->linesize[plane], 1, static_cast<std::size_t>(w), file);
            }
        }
        std::fclose(file);
    }
    const QStringList input{"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                            QString("%1x%2").arg(config.width).arg(config.height), "-framerate", "30", "-i",
                            QString::fromStdString(raw.string())};
    const double reading = ffmpegSeconds(input + QStringList{"-f", "null", "-"});
    const double whole = ffmpegSeconds(
        input + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-pix_fmt", "yuv420p", "-g", "120",
                            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-movflags",
                            "+faststart", QString::fromStdString((fixture.dir.path() / "exact.mp4").string())});
    fs::remove(raw);
    return reading < 0 || whole < 0 ? -1 : whole - reading;
}

// The budget's yardstick: the ffmpeg tool encoding the same 901 frames with
// the film's own x264 settings (veryfast, CRF 21, yuv420p BT.709), read from
// the bare film it made; `decodeSeconds` is its reading alone, `encodeSeconds`
// the rest, `filmSeconds` the bare film's own time in the same run (map and
// preparation included) and `framesSeconds` its 901 frames alone.
// The film read back is smoother than the pictures the film encoded (its
// encoding took out their finest detail), which x264 encodes faster: the
// `exact` counters are the tool encoding the film's own pictures, drawn again
// over the film's map and stored as raw YUV 4:2:0, the same pixels the film's
// encoder was given (`exactEncodeSeconds` the encoding less the raw file's
// reading alone).
void BM_FfmpegEncodesTheSameFrames(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    MapFixture fixture;
    const fs::path film = fixture.dir.path() / "film.mp4";
    const auto start = std::chrono::steady_clock::now();
    waitOrThrow(E::exportFilm(tenThousand(), {}, configFor(lines), film, {}, fixture.environment()));
    const double filmSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The same 901 frames alone, drawn and encoded as the film does, without its map, preparation or files.
    const VideoConfig config = configFor(lines);
    const E::PreparedTrack track = E::prepareTrack(tenThousand(), {}, config, {});
    const QImage base = plainBase(track, config);
    const double s = E::scaleUnit(config.width, config.height);
    const QImage profile = E::drawProfileImage(track, s);
    const double framesCpuStart = processorSeconds(RUSAGE_SELF);
    const auto framesStart = std::chrono::steady_clock::now();
    {
        VideoWriter writer(fixture.dir.path() / "frames.mp4", config.width, config.height);
        const E::TrackFrameBase laid = E::trackFrameBase(base, track, profile);
        E::drawFramesOver(writer, 0, E::trackFrames, laid.laid,
                          [&](int k, QImage& picture) { return E::drawTrackFrame(picture, laid, track, profile, k, s); });
        writer.finish();
    }
    const double framesSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - framesStart).count();
    const double framesCpu = processorSeconds(RUSAGE_SELF) - framesCpuStart;
    const QString in = QString::fromStdString(film.string());
    const QString out = QString::fromStdString((fixture.dir.path() / "again.mp4").string());
    double decode = 0, whole = 0;
    double decodeCpu = 0, wholeCpu = 0;
    for (auto _ : state) {
        const double before = processorSeconds(RUSAGE_CHILDREN);
        decode = ffmpegSeconds({"-i", in, "-f", "null", "-"});
        const double decoded = processorSeconds(RUSAGE_CHILDREN);
        decodeCpu = decoded - before;
        whole = ffmpegSeconds({"-i", in, "-c:v", "libx264", "-preset", "veryfast", "-crf", "21", "-pix_fmt", "yuv420p",
                               "-g", "120", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                               "-movflags", "+faststart", out});
        wholeCpu = processorSeconds(RUSAGE_CHILDREN) - decoded;
        if (decode < 0 || whole < 0) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
        state.SetIterationTime(whole);
    }
    const double exact = exactEncodeSeconds(fixture, track, config, s);
    if (exact < 0) {
        state.SkipWithError("the film's own pictures could not be encoded by the ffmpeg tool");
        return;
    }
    state.counters["exactEncodeSeconds"] = exact;
    state.counters["filmOverExactEncode"] = filmSeconds / std::max(exact, 1e-3);
    state.counters["filmSeconds"] = filmSeconds;
    state.counters["decodeSeconds"] = decode;
    state.counters["encodeSeconds"] = whole - decode;
    state.counters["filmOverEncode"] = filmSeconds / std::max(whole - decode, 1e-3);
    state.counters["framesSeconds"] = framesSeconds;
    state.counters["framesOverEncode"] = framesSeconds / std::max(whole - decode, 1e-3);
    // Processor time, steadier than the wall's on a busy machine.
    state.counters["framesCpu"] = framesCpu;
    state.counters["encodeCpu"] = wholeCpu - decodeCpu;
}
BENCHMARK(BM_FfmpegEncodesTheSameFrames)->Arg(720)->Arg(1080)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

void BM_Prepare100000Points(benchmark::State& state)
{
    const Track track = stretched(100000);
    const VideoConfig config = configFor(720);
    for (auto _ : state)
        benchmark::DoNotOptimize(E::prepareTrack(track, {}, config, {}));
}
BENCHMARK(BM_Prepare100000Points)->Unit(benchmark::kMillisecond);

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Clip4K60Inserted(benchmark::State& state)
{
    MapFixture fixture;
    const fs::path clip = fixture.dir.path() / "clip4k.mp4";
    QProcess make;
    make.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=60:duration=30", "-f",
                          "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "libx264", "-preset", "ultrafast",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", QString::fromStdString(clip.string())});
    if (!make.waitForFinished(600000) || !fs::exists(clip)) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    TrackVideoMedia m;
    m.kind = TrackVideoMedia::Kind::video;
    m.file = clip;
    m.manualMeters = 1000;
    m.coordinate = {realTrack()[100].latitude, realTrack()[100].longitude};
    const long before = peakKilobytes();
    // Run alone (--benchmark_filter=Clip4K) for the growth to be the insert's own.
    for (auto _ : state)
        waitOrThrow(E::exportFilm(realTrack(), {m}, configFor(720), fixture.dir.path() / "film.mp4", {},
                                  fixture.environment()));
    state.counters["peakMiB"] = static_cast<double>(peakKilobytes()) / 1024.0;
    state.counters["peakGrowthMiB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_Clip4K60Inserted)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Three 24-megapixel camera photos (6000 × 4000 JPEGs of noise, which
// compress little): `pictureSeconds` is one photo read upright and fitted, as
// the film reads a photo it was not handed decoded; `insertSeconds` what one
// insert adds to the film, its 120 frames included, against the same film
// without photos in the same run.
void BM_PhotoInserted(benchmark::State& state)
{
    MapFixture fixture;
    std::vector<TrackVideoMedia> media;
    std::uint32_t seed = 2024;
    for (int i = 0; i < 3; ++i) {
        QImage photo(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xff000000u | (seed >> 8);
            }
        }
        const fs::path file = fixture.dir.path() / ("photo-" + std::to_string(i) + ".jpg");
        if (!photo.save(QString::fromStdString(file.string()), "JPG", 90)) {
            state.SkipWithError("the photo could not be written");
            return;
        }
        TrackVideoMedia m;
        m.kind = TrackVideoMedia::Kind::photo;
        m.file = file;
        m.manualMeters = 1000.0 + 2000.0 * i;
        m.coordinate = {realTrack()[100].latitude, realTrack()[100].longitude};
        media.push_back(std::move(m));
    }
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    double picture = 0;
    double insert = 0;
    for (auto _ : state) {
        const auto reading = std::chrono::steady_clock::now();
        for (const TrackVideoMedia& m : media)
            benchmark::DoNotOptimize(E::photoPicture(m).constBits());
        picture = seconds(reading) / static_cast<double>(media.size());
        const auto bare = std::chrono::steady_clock::now();
        waitOrThrow(E::exportFilm(realTrack(), {}, configFor(720), fixture.dir.path() / "bare.mp4", {},
                                  fixture.environment()));
        const double bareSeconds = seconds(bare);
        const auto withPhotos = std::chrono::steady_clock::now();
        waitOrThrow(E::exportFilm(realTrack(), media, configFor(720), fixture.dir.path() / "photos.mp4", {},
                                  fixture.environment()));
        insert = (seconds(withPhotos) - bareSeconds) / static_cast<double>(media.size());
    }
    state.counters["pictureSeconds"] = picture;
    state.counters["insertSeconds"] = insert;
    state.counters["insertsPerSecond"] = insert > 0 ? 1 / insert : 0;
}
BENCHMARK(BM_PhotoInserted)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Ten stages, the real track cut in ten, each stretched to 4,000 points, with
// its title card, the raid's title and end cards, at 720 lines.
void BM_RaidFilm10Stages720p(benchmark::State& state)
{
    MapFixture fixture;
    const Track whole = stretched(40000);
    std::vector<RaidVideoStage> stages;
    for (int i = 0; i < 10; ++i) {
        RaidVideoStage stage;
        stage.title = "Étape " + std::to_string(i + 1);
        stage.dateText = "lun. 10 juin 2024";
        stage.points.assign(whole.begin() + i * 4000, whole.begin() + (i + 1) * 4000);
        stages.push_back(std::move(stage));
    }
    RaidVideoConfig config;
    config.title = "Banc d'essai";
    config.dateText = "10 → 19 juin 2024";
    const long before = peakKilobytes();
    for (auto _ : state)
        waitOrThrow(RaidVideoExporter::exportFilm(stages, config, fixture.dir.path() / "raid.mp4", {},
                                                  fixture.environment()));
    state.counters["peakMiB"] = static_cast<double>(peakKilobytes()) / 1024.0;
    state.counters["peakGrowthMiB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_RaidFilm10Stages720p)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The raid with a 24-megapixel photo and a 4 s 1080p clip with sound on every
// stage, of 2, 5 and 10 stages: wall time and peak memory, which should not grow
// with the number of stages (run each alone for the memory). `files`: the photos as
// files, read by the film as it inserts them; `collectedAhead`: each photo decoded and
// fitted to 1,280 pixels as the raid film's collection gives it, every stage collected
// before the film starts (as the raid film once did); `collectedPerStage`: the same
// through a source that collects a stage only when the film comes to it.
enum class RaidMedia { files, collectedAhead, collectedPerStage };

void BM_RaidFilmWithMedia720p(benchmark::State& state, RaidMedia given)
{
    const int count = static_cast<int>(state.range(0));
    MapFixture fixture;
    const fs::path clip = fixture.dir.path() / "clip.mp4";
    QProcess make;
    make.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=4", "-f",
                          "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
                          "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", QString::fromStdString(clip.string())});
    const fs::path photo = fixture.dir.path() / "photo.jpg";
    {
        QImage image(6000, 4000, QImage::Format_RGB32);
        std::uint32_t seed = 7;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                line[x] = 0xff000000u | (seed >> 8);
            }
        }
        if (!image.save(QString::fromStdString(photo.string()), "JPG", 90)) {
            state.SkipWithError("the photo could not be written");
            return;
        }
    }
    if (!make.waitForFinished(300000) || make.exitCode() != 0 || !fs::exists(clip)) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    // Each stage 4,000 points of the real track stretched to 40,000, as in the bare raid.
    const Track whole = stretched(40000);
    auto stageAt = [&](int i) {
        RaidVideoStage stage;
        stage.title = "Étape " + std::to_string(i + 1);
        stage.dateText = "lun. 10 juin 2024";
        const int from = (i % 10) * 4000;
        stage.points.assign(whole.begin() + from, whole.begin() + from + 4000);
        for (const auto& [kind, file, share] : {std::tuple{TrackVideoMedia::Kind::photo, photo, 0.3},
                                                 std::tuple{TrackVideoMedia::Kind::video, clip, 0.7}}) {
            TrackVideoMedia m;
            m.kind = kind;
            m.file = file;
            if (kind == TrackVideoMedia::Kind::photo && given != RaidMedia::files) {
                QImageReader reader(QString::fromStdString(file.string()));
                reader.setScaledSize(reader.size().scaled(1280, 1280, Qt::KeepAspectRatio));
                m.image = reader.read();
            }
            const TrackPoint& p = stage.points[static_cast<std::size_t>(share * 3999)];
            m.coordinate = {p.latitude, p.longitude};
            stage.media.push_back(std::move(m));
        }
        return stage;
    };
    RaidVideoConfig config;
    config.title = "Banc d'essai";
    config.dateText = "10 → 19 juin 2024";
    const long before = peakKilobytes();
    for (auto _ : state) {
        const fs::path output = fixture.dir.path() / "raid.mp4";
        if (given != RaidMedia::collectedPerStage) {
            std::vector<RaidVideoStage> stages;
            for (int i = 0; i < count; ++i)
                stages.push_back(stageAt(i));
            waitOrThrow(RaidVideoExporter::exportFilm(std::move(stages), config, output, {}, fixture.environment()));
        } else {
            RaidVideoExporter::RaidStageSource source;
            source.count = static_cast<std::size_t>(count);
            source.stage = [&stageAt](std::size_t i) -> QCoro::Task<std::optional<RaidVideoStage>> {
                co_return stageAt(static_cast<int>(i));
            };
            waitOrThrow(RaidVideoExporter::exportFilm(std::move(source), config, output, {}, fixture.environment()));
        }
    }
    state.counters["peakMiB"] = static_cast<double>(peakKilobytes()) / 1024.0;
    state.counters["peakGrowthMiB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
}
BENCHMARK_CAPTURE(BM_RaidFilmWithMedia720p, files, RaidMedia::files)
    ->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RaidFilmWithMedia720p, collectedAhead, RaidMedia::collectedAhead)
    ->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RaidFilmWithMedia720p, collectedPerStage, RaidMedia::collectedPerStage)
    ->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The yardstick of the raid's memory: the film's encoder alone (720p, the film's x264
// settings, its frames drawn and converted side by side as a film's are) writing as many
// frames as the raid with media of 2, 5 and 10 stages (cards, track, photo and clip of every
// stage), all of them map frames over a plain ground, without media, tiles or raid (run each
// alone for the memory).
void BM_RaidFilmEncoderAlone720p(benchmark::State& state)
{
    const int stages = static_cast<int>(state.range(0));
    const int perStage = E::titleFrames + E::trackFrames + 120 + 120 + 30; // photo, clip and its leaving
    const int frames = static_cast<int>(RaidVideoExporter::introSeconds * 30) + stages * perStage
                       + static_cast<int>(RaidVideoExporter::outroSeconds * 30);
    const VideoConfig config = configFor(720);
    const E::PreparedTrack track = E::prepareTrack(stretched(4000), {}, config, {});
    const QImage base = plainBase(track, config);
    const double s = E::scaleUnit(config.width, config.height);
    const QImage profile = E::drawProfileImage(track, s);
    test::TempDir dir;
    const long before = peakKilobytes();
    for (auto _ : state) {
        VideoWriter writer(dir.path() / "frames.mp4", config.width, config.height);
        E::drawFrames(writer, 0, frames, base, [&](int k, QImage& picture) {
            E::composeTrackFrame(picture, base, track, profile, k % E::trackFrames, s);
        });
        if (!writer.finish()) {
            state.SkipWithError("the encoder failed");
            return;
        }
    }
    state.counters["frames"] = frames;
    state.counters["peakMiB"] = static_cast<double>(peakKilobytes()) / 1024.0;
    state.counters["peakGrowthMiB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_RaidFilmEncoderAlone720p)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
} // namespace corvel
