#include "video/Film/TrackVideoExporter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/OffMainThread.h"
#include "video/Film/FilmAudio.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmFrame.h"
#include "video/Film/FilmInserts.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/FramePipeline.h"
#include "video/Film/VideoWriter.h"

namespace corvel::TrackVideoExporter {

namespace fs = std::filesystem;

namespace {

// What the films write in the private folder; a film killed midway leaves them.
constexpr std::string_view temporaryPrefixes[]{"track-muted-", "track-film-", "raid-intro-", "raid-stage-",
                                               "raid-outro-",  "raid-muted-", "raid-film-",  "raid-publish-",
                                               "film-"};

// Films of a run that ended long ago: none is still being written after a day.
void removeStaleFilms(const fs::path& folder)
{
    std::error_code ec;
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool ours = name.ends_with(".mp4") && std::any_of(std::begin(temporaryPrefixes), std::end(temporaryPrefixes),
                                                                [&](std::string_view p) { return name.starts_with(p); });
        std::error_code fileError;
        if (ours && it->is_regular_file(fileError) && it->last_write_time(fileError) < limit && !fileError)
            fs::remove(it->path(), fileError);
    }
}

} // namespace

fs::path privateFolder(const ExportEnvironment& env)
{
    fs::path folder = env.temporaryFolder.empty() ? AppFolders::cacheFolder() / "Films" : env.temporaryFolder;
    fs::create_directories(folder);
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    removeStaleFilms(folder);
    return folder;
}

void moveInto(const fs::path& film, const fs::path& output)
{
    // Made in the private folder, the film is opened to others as the user's
    // own mask opens what they save.
    std::error_code ec;
    fs::rename(film, output, ec);
    if (!ec) {
        PrivateFiles::followUserMask(output);
        return;
    }
    const fs::path beside = output.parent_path() / ("." + output.filename().string() + "." + Uuid::random().toString() + ".part");
    TemporaryFiles guard{{beside}};
    try {
        fs::copy_file(film, beside, fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& e) {
        // The library's copy tells a disk that filled midway as an input/output error.
        std::error_code unknown;
        const std::uintmax_t room = fs::space(output.parent_path(), unknown).available;
        if (!unknown && e.code() != std::errc::no_space_on_device && room < fs::file_size(film, unknown) && !unknown)
            throw fs::filesystem_error(e.what(), film, output, std::make_error_code(std::errc::no_space_on_device));
        throw;
    }
    fs::rename(beside, output);
    guard.paths.clear();
    PrivateFiles::followUserMask(output);
}

namespace {

TrackVideoErrorKind writeErrorKind(const fs::filesystem_error& e)
{
    const bool full = e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT;
    return full ? TrackVideoErrorKind::diskFull : TrackVideoErrorKind::writerFailed;
}

class FrameSink {
public:
    explicit FrameSink(VideoWriter& writer) : writer_(writer) {}
    void repeat(const QImage& image, int count)
    {
        // A still is converted once.
        VideoWriter::Picture picture = writer_.convert(image);
        for (int i = 0; i < count && writer_.append(picture); ++i) {
        }
    }

private:
    VideoWriter& writer_;
};

void render(const PreparedTrack& t, const QImage& map, const VideoConfig& config, const fs::path& output,
            const ProgressFunction& progress, const ExportEnvironment& env)
{
    const int W = config.width, H = config.height;
    const double s = scaleUnit(W, H);
    auto report = [&](double value) {
        if (progress)
            progress(value);
    };
    fs::path folder;
    try {
        folder = privateFolder(env);
    } catch (const fs::filesystem_error& e) {
        logger().error(fmt::format("VideoWriter en échec (0 frames écrites) : {}", e.what()));
        throw TrackVideoError(writeErrorKind(e), e.what());
    }
    const std::string id = Uuid::random().toString();
    TemporaryFiles temporaries{{folder / ("track-muted-" + id + ".mp4"), folder / ("track-film-" + id + ".mp4")}};
    const fs::path& muted = temporaries.paths[0];
    const fs::path& film = temporaries.paths[1];

    const QImage base = drawBaseImage(t, map, config);
    const QImage profile = drawProfileImage(t, s);
    const QImage cardBase = config.coverImage.isNull() ? base : aspectFill(config.coverImage, W, H);

    std::unique_ptr<VideoWriter> writerOwner;
    try {
        writerOwner = std::make_unique<VideoWriter>(muted, W, H);
    } catch (const VideoWriterError& e) {
        logger().error(fmt::format("VideoWriter en échec (0 frames écrites) : {}", e.what()));
        throw TrackVideoError(TrackVideoErrorKind::writerFailed, e.what());
    }
    VideoWriter& writer = *writerOwner;
    FrameSink sink(writer);
    std::vector<AudioInsert> audio;
    const QRectF mediaZone = zoneRect(config.layout.media, W, H);
    InsertContext inserts{t, profile, base, config.transition, mediaZone, s, writer, audio, env.unusableMedia};

    if (config.showIntro)
        sink.repeat(renderCard(cardBase, config.title, config.dateText, {}, s, W, H, std::nullopt), titleFrames);
    report(0.05);

    // The track's frames run between the inserts, each run drawn side by side.
    auto distanceAt = [&t](int k) { return static_cast<double>(k) / (trackFrames - 1) * t.total; };
    auto drawTrackFrame = [&](int k, QImage& picture) { composeTrackFrame(picture, base, t, profile, k, s); };
    auto trackFrameWritten = [&](int k) {
        if (k % 15 == 0)
            report(0.08 + 0.6 * k / (trackFrames - 1));
    };
    std::size_t next = 0;
    for (int k = 0; k < trackFrames && !writer.failed();) {
        while (next < t.media.size() && distanceAt(k) >= t.media[next].dist && !writer.failed())
            renderInsert(t.media[next++], inserts);
        int end = k + 1;
        while (end < trackFrames && !(next < t.media.size() && distanceAt(end) >= t.media[next].dist))
            ++end;
        drawFrames(writer, k, end, base, drawTrackFrame, trackFrameWritten);
        k = end;
    }
    while (next < t.media.size() && !writer.failed())
        renderInsert(t.media[next++], inserts);
    if (config.showOutro)
        sink.repeat(renderCard(cardBase, config.title, std::nullopt, config.summary, s, W, H,
                               "Réalisé avec " + env.siteName),
                    endFrames);

    if (!writer.finish()) {
        logger().error(fmt::format("VideoWriter en échec ({} frames écrites) : {}", writer.frameCount(),
                                   writer.errorText()));
        throw TrackVideoError(writer.diskFull() ? TrackVideoErrorKind::diskFull : TrackVideoErrorKind::writerFailed,
                              writer.errorText());
    }
    logger().info(fmt::format("Clip « {} » : {} frames écrites, mux audio ({} inserts)…", config.title,
                              writer.frameCount(), audio.size()));
    report(0.75);
    muxAudio(muted, audio, film);
    try {
        moveInto(film, output);
    } catch (const fs::filesystem_error& e) {
        throw TrackVideoError(writeErrorKind(e), e.what());
    }
    report(1.0);
}

} // namespace

QCoro::Task<QImage> fetchMap(MapLayer layer, MapRect rect, int pixelSize, MapImageSource source, Pause pause)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::string failure;
        try {
            const QByteArray png = co_await source(layer, rect, pixelSize);
            QImage image = QImage::fromData(png);
            if (!image.isNull())
                co_return image;
            failure = errorDescription(TrackVideoErrorKind::snapshotFailed);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        logger().error(fmt::format("Fond de carte (tentative {}/3, couche {}) : {}", attempt, rawValue(layer), failure));
        if (attempt < 3)
            co_await pause(mapRetryPause);
    }
    throw TrackVideoError(TrackVideoErrorKind::snapshotFailed);
}

QCoro::Task<> exportFilm(Track points, std::vector<TrackVideoMedia> media, VideoConfig config, fs::path output,
                         ProgressFunction progress, ExportEnvironment environment)
{
    if (!environment.mapImage) {
        MapImageExporter::ExportEnvironment map = environment.map;
        if (map.downloads.tileTimeout.count() <= 0)
            map.downloads.tileTimeout = mapTileTimeout;
        if (map.giveUpAfterFailures == 0)
            map.giveUpAfterFailures = mapGiveUpAfterFailures;
        map.missingTiles = [incomplete = environment.incompleteMap, title = config.title](std::size_t missing,
                                                                                         std::size_t requested) {
            if (missing == 0)
                return;
            logger().error(fmt::format("Clip « {} » : fond de carte sans {} tuile(s) sur {}", title, missing, requested));
            if (incomplete)
                incomplete();
        };
        environment.mapImage = [map = std::move(map)](MapLayer layer, MapRect rect, int pixelSize) {
            return MapImageExporter::exportImage(layer, rect, {}, pixelSize, false, std::nullopt, {}, map);
        };
    }
    if (!environment.pause)
        environment.pause = timerPause;
    filmFont(12, QFont::Normal); // the bundled font is registered here, on the main thread

    auto logStart = [&](const PreparedTrack& t) {
        logger().info(fmt::format("Clip « {} » : {} points ({} après décimation), {} médias, {}x{}", config.title,
                                  t.givenCount, t.points.size(), media.size(), config.width, config.height));
    };
    auto preparing = offMainThread([&] { return prepareTrack(points, media, config, environment.pauseRule, logStart); });
    auto prepared = co_await preparing;
    const PreparedTrack track = std::move(prepared).valueOrThrow();

    const QImage map = co_await fetchMap(config.mapLayer, track.frameMapRect, std::max(config.width, config.height),
                                         environment.mapImage, environment.pause);

    auto rendering = offMainThread([&] { render(track, map, config, output, progress, environment); });
    auto rendered = co_await rendering;
    std::move(rendered).valueOrThrow();
}

} // namespace corvel::TrackVideoExporter
