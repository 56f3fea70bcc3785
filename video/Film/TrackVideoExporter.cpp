#include "video/Film/TrackVideoExporter.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/PrivateFiles.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Media/VideoWriter.h"
#include "video/Film/FilmAudio.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/FilmFrame.h"
#include "video/Film/FilmInserts.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/FramePipeline.h"

namespace corvel::Film {

namespace fs = std::filesystem;

namespace {

// What the films write in the private folder; a film killed midway leaves them.
constexpr std::string_view temporaryPrefixes[]{"track-muted-", "track-film-", "raid-intro-", "raid-stage-",
                                               "raid-outro-",  "raid-muted-", "raid-film-",  "raid-publish-",
                                               "film-"};

// A copy to a destination on another disk writes a ".part" file beside it; its path is
// recorded in the private folder under this prefix, so a killed copy's part can be found.
constexpr std::string_view copyRecordPrefix = "copy-";
constexpr std::string_view copyRecordSuffix = ".where";

std::string processTag() { return "." + std::to_string(::getpid()); }

// The process a temporary file names after its UUID ("….<pid>.mp4"); none for an older name.
std::optional<pid_t> ownerOf(std::string_view stem)
{
    const auto dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == stem.size())
        return std::nullopt;
    pid_t pid = 0;
    for (const char c : stem.substr(dot + 1)) {
        if (c < '0' || c > '9' || pid > 100'000'000)
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

bool running(pid_t pid) noexcept { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Whether no running film owns the file: its process has ended, or, at program start, it bears
// this process's id (a run before this one had it). A name without an id is removed at program
// start, else after a day.
bool abandoned(std::string_view stem, const fs::directory_entry& entry, bool atProgramStart)
{
    if (const auto owner = ownerOf(stem))
        return *owner == ::getpid() ? atProgramStart : !running(*owner);
    if (atProgramStart)
        return true;
    std::error_code ec;
    const auto written = entry.last_write_time(ec);
    return !ec && written < fs::file_time_type::clock::now() - std::chrono::hours(24);
}

void sweep(const fs::path& folder, bool atProgramStart) noexcept
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError)
            continue;
        if (name.ends_with(".mp4") && std::any_of(std::begin(temporaryPrefixes), std::end(temporaryPrefixes),
                                                  [&](std::string_view p) { return name.starts_with(p); })) {
            if (abandoned(std::string_view(name).substr(0, name.size() - 4), *it, atProgramStart))
                fs::remove(it->path(), fileError);
        } else if (name.starts_with(copyRecordPrefix) && name.ends_with(copyRecordSuffix)) {
            if (!abandoned(std::string_view(name).substr(0, name.size() - copyRecordSuffix.size()), *it, atProgramStart))
                continue;
            std::string recorded;
            std::getline(std::ifstream(it->path()), recorded);
            // Only what a copy writes: a hidden ".part" file.
            const fs::path part = recorded;
            const std::string partName = part.filename().string();
            if (part.is_absolute() && partName.starts_with('.') && partName.ends_with(".part"))
                fs::remove(part, fileError);
            fs::remove(it->path(), fileError);
        }
    }
}

} // namespace

std::string temporaryName(std::string_view prefix)
{
    return std::string(prefix) + Uuid::random().toString() + processTag() + ".mp4";
}

void sweepLeftovers(const ExportEnvironment& env) noexcept
{
    try {
        sweep(env.temporaryFolder.empty() ? AppFolders::cacheFolder() / "Films" : env.temporaryFolder, true);
    } catch (const std::exception&) {
        // Nothing to sweep where there is no cache folder.
    }
}

fs::path privateFolder(const ExportEnvironment& env)
{
    fs::path folder = env.temporaryFolder.empty() ? AppFolders::cacheFolder() / "Films" : env.temporaryFolder;
    fs::create_directories(folder);
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    sweep(folder, false);
    return folder;
}

void moveInto(const fs::path& film, const fs::path& output)
{
    // The film's bytes reach the disk before it takes the name of the film
    // it may replace, and that name before this returns: a power cut leaves
    // the earlier film or the new one whole, never an empty file in its place.
    AtomicFile::syncFile(film);
    const fs::path folder = fs::absolute(output).parent_path();
    // Made in the private folder, the film is opened to others as the user's
    // own mask opens what they save.
    std::error_code ec;
    fs::rename(film, output, ec);
    if (!ec) {
        PrivateFiles::followUserMask(output);
        AtomicFile::syncFolder(folder);
        return;
    }
    const std::string id = Uuid::random().toString();
    const fs::path beside = folder / ("." + output.filename().string() + "." + id + ".part");
    // Recorded beside the film, so that a copy killed midway has its part removed at the next start.
    const fs::path record = film.parent_path() / (std::string(copyRecordPrefix) + id + processTag() + std::string(copyRecordSuffix));
    TemporaryFiles guard{{beside, record}};
    std::ofstream(record) << beside.string() << '\n';
    try {
        fs::copy_file(film, beside, fs::copy_options::overwrite_existing);
        // A disk that runs out while its cache is written out says so here.
        AtomicFile::syncFile(beside);
    } catch (const fs::filesystem_error& e) {
        // The library's copy tells a disk that filled midway as an input/output error.
        std::error_code unknown;
        const std::uintmax_t room = fs::space(output.parent_path(), unknown).available;
        if (!unknown && e.code() != std::errc::no_space_on_device && room < fs::file_size(film, unknown) && !unknown)
            throw fs::filesystem_error(e.what(), film, output, std::make_error_code(std::errc::no_space_on_device));
        throw;
    }
    fs::rename(beside, output);
    // The film is whole where it goes: only its record is left to remove.
    guard.paths = {record};
    PrivateFiles::followUserMask(output);
    AtomicFile::syncFolder(folder);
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

void render(const PreparedTrack& t, const QImage& base, const QImage& profile, const VideoConfig& config,
            const fs::path& output, const ProgressFunction& progress, const ExportEnvironment& env)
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
    TemporaryFiles temporaries{{folder / temporaryName("track-muted-"), folder / temporaryName("track-film-")}};
    const fs::path& muted = temporaries.paths[0];
    const fs::path& film = temporaries.paths[1];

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
    // The profile's picture is laid on the map once; each frame draws what moves over it.
    const TrackFrameBase frameBase = trackFrameBase(base, t, profile);
    auto drawOverBase = [&](int k, QImage& picture) { return drawTrackFrame(picture, frameBase, t, profile, k, s); };
    // The writer's file stays open when its folder goes (the cache folder emptied): the film
    // would only fail once whole, so the folder is looked at as the frames are written.
    auto folderStillThere = [&] {
        std::error_code ec;
        if (fs::exists(muted, ec) || ec)
            return;
        logger().error(fmt::format("Clip « {} » : dossier de travail {} supprimé pendant le rendu ({} frames écrites)",
                                   config.title, folder.string(), writer.frameCount()));
        throw TrackVideoError(TrackVideoErrorKind::workFolderGone, folder.string());
    };
    auto trackFrameWritten = [&](int k) {
        if (k % 15 == 0) {
            folderStillThere();
            report(0.08 + 0.6 * k / (trackFrames - 1));
        }
    };
    std::size_t next = 0;
    for (int k = 0; k < trackFrames && !writer.failed();) {
        while (next < t.media.size() && distanceAt(k) >= t.media[next].dist && !writer.failed()) {
            renderInsert(t.media[next++], inserts);
            folderStillThere();
        }
        int end = k + 1;
        while (end < trackFrames && !(next < t.media.size() && distanceAt(end) >= t.media[next].dist))
            ++end;
        drawFramesOver(writer, k, end, frameBase.laid, drawOverBase, trackFrameWritten);
        k = end;
    }
    while (next < t.media.size() && !writer.failed())
        renderInsert(t.media[next++], inserts);
    if (config.showOutro)
        sink.repeat(renderCard(cardBase, config.title, std::nullopt, config.summary, s, W, H,
                               "Réalisé avec " + env.siteName),
                    endFrames);

    if (!writer.failed())
        folderStillThere();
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

QCoro::Task<QImage> fetchMap(MapImageExporter::ViewRequest view, MapLayer layer, MapSceneSource source, Pause pause)
{
    const QSize size(static_cast<int>(std::ceil(view.viewport.width())), static_cast<int>(std::ceil(view.viewport.height())));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        std::string failure;
        try {
            QImage image = co_await source(view);
            if (!image.isNull()) {
                // The frames start as copies of its bytes: one format, one size, 72 dots per inch.
                image.setDevicePixelRatio(1);
                if (image.size() != size)
                    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (image.format() != QImage::Format_RGB32)
                    image = image.convertToFormat(QImage::Format_RGB32);
                image.setDotsPerMeterX(2835);
                image.setDotsPerMeterY(2835);
                co_return image;
            }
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
    auto tilesSeen = std::make_shared<bool>(false);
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
        // The tiles as they come: the first share of the progress, and their count for the caller's label.
        MapImageExporter::ProgressCallback tiles = [told = environment.mapTiles, progress, seen = tilesSeen,
                                                    shown = std::make_shared<double>(0)](const MapImageExporter::Progress& p) {
            if (p.tilesTotal == 0)
                return;
            *seen = true;
            if (told)
                told(p.tilesDone, p.tilesTotal);
            // A new attempt counts its tiles again; the bar does not go back.
            *shown = std::max(*shown, mapProgressShare * static_cast<double>(p.tilesDone) / static_cast<double>(p.tilesTotal));
            if (progress)
                progress(*shown);
        };
        environment.mapImage = [map = std::move(map), tiles = std::move(tiles)](MapImageExporter::ViewRequest view) {
            view.progress = tiles;
            view.environment = map;
            return MapImageExporter::renderView(std::move(view));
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

    // The profile's picture needs no map: it is drawn while the tiles come.
    auto profiling = offMainThread(&filmPool(), [&track, s = scaleUnit(config.width, config.height)] {
        return drawProfileImage(track, s);
    });
    auto fetching = outcomeOf(fetchMap(baseView(track, config), config.mapLayer, environment.mapImage, environment.pause));
    auto fetched = co_await fetching;
    // The drawing holds the track: it ends before a failed map ends the film.
    auto profiled = co_await profiling;
    const QImage base = std::move(fetched).valueOrThrow();
    const QImage profile = std::move(profiled).valueOrThrow();

    // After the tiles, the frames take the rest of the progress.
    const double start = *tilesSeen ? mapProgressShare : 0.0;
    ProgressFunction frames = progress ? ProgressFunction([progress, start](double f) { progress(start + (1 - start) * f); })
                                       : ProgressFunction();
    auto rendering = offMainThread(&filmPool(), [&] { render(track, base, profile, config, output, frames, environment); });
    auto rendered = co_await rendering;
    std::move(rendered).valueOrThrow();
}

} // namespace corvel::Film
