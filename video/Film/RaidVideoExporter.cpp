/*
 * Builds one film out of separately written clips: an opening still, one clip per usable stage and
 * a closing still, joined into the output. The list overload of exportFilm filters its stages and
 * passes them to the source overload, which asks for one stage at a time and awaits its clip
 * before going on. concatenate first makes a film without sound, by copying or re-encoding the
 * pictures, then lays the clips' sounds at the start times which that step returned. Rendering of
 * still cards and joining run through offMainThread, while stages are asked for between awaits.
 */
#include "video/Film/RaidVideoExporter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include <qcoro/qcorotimer.h>

#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Media/MediaMux.h"
#include "CorvelRender/Media/VideoClipReader.h"
#include "CorvelRender/Media/VideoWriter.h"
#include "video/Film/FilmAudio.h"
#include "video/Film/FilmDrawing.h"

namespace corvel::RaidVideoExporter {

namespace fs = std::filesystem;
using Film::logger;

namespace {

// Being noreturn, it lets the cases of openClip end without a break and functions that return a
// value end on it.
[[noreturn]] void fail(const std::string& detail)
{
    throw RaidVideoError(RaidVideoErrorKind::writerFailed, detail);
}

using Clips = std::vector<std::unique_ptr<MediaClip>>;

// Gives an open clip or throws, so the lists built from it hold no null pointer.
std::unique_ptr<MediaClip> openClip(const fs::path& file)
{
    MediaClip::Problem problem{};
    auto clip = MediaClip::open(file, problem);
    if (clip)
        return clip;
    const std::string name = file.filename().string();
    switch (problem) {
    case MediaClip::Problem::unreadable:
        logger().error(fmt::format("Concaténation : segment illisible — {}", name));
        fail("segment illisible : " + name);
    case MediaClip::Problem::noPicture:
        logger().error(fmt::format("Concaténation : segment sans piste vidéo — {}", name));
        fail("segment sans piste vidéo : " + name);
    // Leaves the switch for the message after it, which also serves a value that has no case here.
    case MediaClip::Problem::empty: break;
    }
    logger().error(fmt::format("Concaténation : segment de durée nulle — {}", name));
    fail("segment de durée nulle : " + name);
}

// Comparing with the first clip alone is enough for the whole list. An empty list gives true
// without the lambda being called, so front() is not reached; callers have to deal with emptiness
// themselves.
bool copyable(const Clips& clips)
{
    return std::all_of(clips.begin(), clips.end(), [&](const auto& c) { return c->encodedAs(*clips.front()); });
}

/// The pictures copied as they are, each clip's times shifted to follow the
/// one before; gives each clip's start in seconds.
std::vector<double> copyPictures(Clips& clips, const fs::path& muted)
{
    try {
        return MediaClip::joinPictures(clips, muted);
    } catch (const MediaWriteError& e) {
        // A write that found no room is told as such, as the stages' own films tell it.
        if (e.diskFull())
            throw TrackVideoError(TrackVideoErrorKind::diskFull, e.what());
        fail(e.what());
    }
}

/// The pictures decoded and encoded again at the first clip's size.
std::vector<double> reencodePictures(Clips& clips, const fs::path& muted)
{
    // The first clip sets the size for the whole film. In a raid film that is the title card,
    // drawn at the configured width and height.
    const QSize box = clips.front()->storedSize();
    std::unique_ptr<VideoWriter> writer;
    try {
        writer = std::make_unique<VideoWriter>(muted, box.width(), box.height());
    } catch (const VideoWriterError& e) {
        fail(e.what());
    }
    std::vector<double> starts;
    for (const auto& clip : clips) {
        // Taken before this clip's pictures are appended, so it counts the frames already written
        // rather than adding up nominal durations: with 135 frames written at 30 per second, the
        // next clip starts at 4.5 s. The sounds are later placed on these values.
        starts.push_back(static_cast<double>(writer->frameCount()) / VideoWriter::framesPerSecond);
        // The clip's file as the joining opened and probed it: not probed again.
        auto reader = clip->takeReader();
        if (!reader)
            fail("segment illisible : " + clip->file().filename().string());
        // Ends at the clip's last picture or at the first one the writer refuses; whether the
        // writing succeeded is read from finish() after the loop.
        while (reader->next() && writer->append(reader->picture(box))) {
        }
    }
    if (!writer->finish()) {
        if (writer->diskFull())
            throw TrackVideoError(TrackVideoErrorKind::diskFull, writer->errorText());
        fail(writer->errorText());
    }
    return starts;
}

} // namespace

// Opens the clips just as concatenate does, so a bad one throws here instead of giving false. The
// test for emptiness is needed because copyable accepts an empty list.
bool canCopyStreams(const std::vector<fs::path>& files)
{
    Clips clips;
    for (const fs::path& f : files)
        clips.push_back(openClip(f));
    return !clips.empty() && copyable(clips);
}

void concatenate(const std::vector<fs::path>& files, const fs::path& output, const fs::path& folder)
{
    Clips clips;
    for (const fs::path& f : files)
        clips.push_back(openClip(f));
    if (clips.empty())
        fail("aucun segment");
    // The first path takes the pictures alone, the second the film with its sound; the steps below
    // rely on that order.
    Film::TemporaryFiles temporaries{
        {folder / Film::temporaryName("raid-muted-"), folder / Film::temporaryName("raid-film-")}};
    const bool copy = copyable(clips);
    const std::vector<double> starts = copy ? copyPictures(clips, temporaries.paths[0])
                                            : reencodePictures(clips, temporaries.paths[0]);
    if (!copy)
        logger().info("Concaténation : paramètres d'encodage différents, segments réencodés");
    // A clip whose sound begins late keeps its delay: a 10 s clip starting at 4.5 s, with audio
    // from 0.2 s, gives an insert at 4.7 s for the remaining 9.8 s. Clips without audio add
    // nothing, but their start times still shift those that follow.
    std::vector<AudioInsert> sounds;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (const auto audioStart = clips[i]->audioStart())
            sounds.push_back({clips[i]->file(), starts[i] + *audioStart, clips[i]->duration() - *audioStart});
    try {
        Film::muxAudio(temporaries.paths[0], sounds, temporaries.paths[1]);
        // The output path is first touched here, once the film is complete in the folder; a
        // failure in an earlier step leaves a previous output as it was.
        Film::moveInto(temporaries.paths[1], output);
    } catch (const TrackVideoError& e) {
        // A full disk keeps its own kind so that the caller can tell it apart; other kinds become
        // writerFailed with their detail.
        if (e.kind() == TrackVideoErrorKind::diskFull)
            throw;
        fail(e.detail());
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_space_on_device)
            throw TrackVideoError(TrackVideoErrorKind::diskFull, e.what());
        fail(e.what());
    }
}

namespace {

bool hasTrack(const RaidVideoStage& stage) { return stage.points.size() >= 2; }

/// A stage without a track to film that has figures to show: a still card.
bool still(const RaidVideoStage& stage) { return !hasTrack(stage) && !stage.figures.empty(); }

// Two points with figures count as a track; one point with figures gives a still card; one point
// without figures is left out.
bool usable(const RaidVideoStage& stage) { return hasTrack(stage) || still(stage); }

void logLeftOut(const RaidVideoStage& stage)
{
    logger().info(fmt::format("Film raid : étape « {} » écartée ({} point(s))", stage.title, stage.points.size()));
}

// The list and the index are taken by value, so the coroutine's frame keeps the list alive. Asking
// twice for the same index gives an empty stage, which usable() rejects.
QCoro::Task<std::optional<RaidVideoStage>> handOver(std::shared_ptr<std::vector<RaidVideoStage>> stages,
                                                    std::size_t index)
{
    // Moved out of the list: once filmed, the stage is held nowhere.
    std::optional<RaidVideoStage> stage(std::move((*stages)[index]));
    (*stages)[index] = RaidVideoStage{};
    co_return stage;
}

} // namespace

QCoro::Task<> exportFilm(std::vector<RaidVideoStage> stages, RaidVideoConfig config, fs::path output,
                         ProgressFunction progress, ExportEnvironment environment)
{
    auto kept = std::make_shared<std::vector<RaidVideoStage>>();
    for (RaidVideoStage& stage : stages) {
        if (usable(stage))
            kept->push_back(std::move(stage));
        else
            logLeftOut(stage);
    }
    stages.clear();
    if (kept->empty())
        throw RaidVideoError(RaidVideoErrorKind::noStages);
    // summary stays unset here, so the end card keeps the lines already in the configuration.
    RaidStageSource source;
    source.count = kept->size();
    source.stage = [kept](std::size_t index) { return handOver(kept, index); };
    auto making = exportFilm(std::move(source), std::move(config), std::move(output), std::move(progress),
                             std::move(environment));
    co_await making;
}

QCoro::Task<> exportFilm(RaidStageSource stages, RaidVideoConfig config, fs::path output, ProgressFunction progress,
                         ExportEnvironment environment)
{
    auto report = [&progress](double value) {
        if (progress)
            progress(value);
    };
    config.siteName = environment.siteName;
    logger().info(fmt::format("Film raid « {} » : {} étapes, {}x{}", config.title, stages.count, config.width,
                              config.height));
    if (stages.count == 0)
        throw RaidVideoError(RaidVideoErrorKind::noStages);

    fs::path folder;
    try {
        folder = Film::privateFolder(environment);
    } catch (const fs::filesystem_error& e) {
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, e.what());
    }
    Film::TemporaryFiles clips;
    auto clipFile = [&](const std::string& prefix) {
        // The order of these calls is the order of the film, and each path listed is later opened
        // as a clip: ask for a name only when its clip will be written. The path is returned as a
        // copy, so later growth of the list cannot invalidate it.
        clips.paths.push_back(folder / Film::temporaryName(prefix));
        return clips.paths.back();
    };
    Film::filmFont(12, QFont::Normal); // the bundled font is registered on the main thread

    const fs::path intro = clipFile("raid-intro-");
    // The lambda refers to locals of this coroutine; they stay alive because the call is awaited
    // before the scope ends.
    auto writingIntro = offMainThread([&] { writeStillClip(renderCard(config, drawIntroCard), config.width, config.height, intro, introSeconds); });
    auto introWritten = co_await writingIntro;
    std::move(introWritten).valueOrThrow();
    report(0.05);

    const double n = static_cast<double>(stages.count);
    std::size_t filmed = 0;
    for (std::size_t i = 0; i < stages.count; ++i) {
        const double base = static_cast<double>(i);
        std::optional<RaidVideoStage> stage;
        {
            auto asking = stages.stage(i);
            stage = co_await asking;
        }
        if (!stage || !usable(*stage)) {
            if (stage)
                logLeftOut(*stage);
            // A stage left out still uses up its share, so progress keeps moving: with 4 stages,
            // leaving out the second reports 0.05 + 2 × 0.8 / 4 = 0.45.
            report(0.05 + (base + 1) * 0.8 / n);
            continue;
        }
        logger().info(fmt::format("Film raid : rendu étape {}/{} « {} »", i + 1, stages.count, stage->title));
        if (still(*stage)) {
            // No map to draw: its figures on its cover, or the raid's.
            const fs::path file = clipFile(fmt::format("raid-stage-{}-", i));
            const QImage& cover = stage->cover.isNull() ? config.coverImage : stage->cover;
            // Drawing scale relative to a shorter side of 720 pixels: 1280 × 720 gives 1, 1920 ×
            // 1080 gives 1.5.
            const double s = std::min(config.width, config.height) / 720.0;
            const QImage card = Film::renderCard(cover.isNull() ? QImage() : Film::aspectFill(cover, config.width, config.height),
                                                 stage->title, stage->dateText, stage->figures, s, config.width,
                                                 config.height, std::nullopt);
            // Has to follow renderCard, since cover may refer to the stage's own image; only the
            // finished card is needed from here on.
            stage.reset();
            auto writing = offMainThread([&] { writeStillClip(card, config.width, config.height, file, stillStageSeconds); });
            auto written = co_await writing;
            std::move(written).valueOrThrow();
            ++filmed;
            report(0.05 + (base + 1) * 0.8 / n);
            continue;
        }
        VideoConfig clip;
        clip.width = config.width;
        clip.height = config.height;
        clip.layout = stage->layout;
        clip.transition = config.transition;
        // Shown only when the raid asks for it and this stage's layout has a profile.
        clip.showHeartRate = config.showHeartRate && stage->layout.profile.has_value();
        clip.showIntro = config.showStageCards;
        // The raid has a single end card of its own, written after the last stage.
        clip.showOutro = false;
        clip.mapLayer = config.mapLayer;
        clip.title = stage->title;
        clip.dateText = stage->dateText;
        clip.coverImage = std::move(stage->cover);
        clip.pois = std::move(stage->pois);
        clip.partStarts = std::move(stage->partStarts);
        const fs::path file = clipFile(fmt::format("raid-stage-{}-", i));
        {
            // f is the stage's own progress; halfway through the second of 4 stages the whole film
            // stands at 0.05 + 1.5 × 0.8 / 4 = 0.35. The environment is not moved, as later stages
            // need it too.
            auto filming = Film::exportFilm(std::move(stage->points), std::move(stage->media), std::move(clip), file,
                                            [&report, base, n](double f) { report(0.05 + (base + f) * 0.8 / n); },
                                            environment);
            // Released before the stage is filmed: the film's own copies go with its clip.
            stage.reset();
            co_await filming;
        }
        ++filmed;
        // The stage's film resumes this one from within its own end, and its frame (its points,
        // pictures and encoder) goes only once this one next suspends, its task gone: a turn of
        // the event loop, which always suspends (a call off the main thread may be done before it
        // is awaited, and then nothing suspends), before the next stage is asked for; then what
        // they took is handed back.
        auto handingBack = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await handingBack;
        ::malloc_trim(0);
    }
    // Known only now, because a source's stages are judged one by one; the title card has been
    // written by then.
    if (filmed == 0)
        throw RaidVideoError(RaidVideoErrorKind::noStages);
    // Has to come after the loop and before the end card is drawn, which reads config.summary.
    if (stages.summary)
        config.summary = stages.summary();
    report(0.86);

    const fs::path outro = clipFile("raid-outro-");
    auto writingOutro = offMainThread([&] { writeStillClip(renderCard(config, drawOutroCard), config.width, config.height, outro, outroSeconds); });
    auto outroWritten = co_await writingOutro;
    std::move(outroWritten).valueOrThrow();
    report(0.9);

    logger().info(fmt::format("Film raid : concaténation de {} segments…", clips.paths.size()));
    // The list now holds the title card, at least one stage and the end card, and it must not
    // change while the joining reads it by reference.
    auto joining = offMainThread([&] { concatenate(clips.paths, output, folder); });
    auto joined = co_await joining;
    std::move(joined).valueOrThrow();
    logger().info(fmt::format("Film raid écrit : {}", output.string()));
    // Reported only once the joining has succeeded and the film is at its output path.
    report(1.0);
}

} // namespace corvel::RaidVideoExporter
