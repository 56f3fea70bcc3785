#include "video/Film/RaidVideoExporter.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <utility>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "CorvelQt/OffMainThread.h"
#include "video/Film/FFmpegText.h"
#include "video/Film/FilmAudio.h"
#include "video/Film/FilmDrawing.h"
#include "video/Film/VideoClipReader.h"
#include "video/Film/VideoWriter.h"

namespace corvel::RaidVideoExporter {

namespace fs = std::filesystem;
using Film::logger;

namespace {

[[noreturn]] void fail(const std::string& detail)
{
    throw RaidVideoError(RaidVideoErrorKind::writerFailed, detail);
}

// A write that found no room is told as such, as the stages' own films tell it.
[[noreturn]] void failWriting(int rc)
{
    if (FFmpegText::noRoomLeft(rc))
        throw TrackVideoError(TrackVideoErrorKind::diskFull, "écriture : " + FFmpegText::error(rc));
    fail("écriture : " + FFmpegText::error(rc));
}

struct Input {
    AVFormatContext* ctx = nullptr;
    ~Input() { avformat_close_input(&ctx); }
};

/// One clip as the joining sees it: its picture stream and where its sound starts.
struct Clip {
    fs::path file;
    std::unique_ptr<Input> input = std::make_unique<Input>();
    AVStream* video = nullptr;
    std::optional<double> audioStart; ///< seconds from the clip's start; none without sound
    double duration = 0;              ///< seconds
};

Clip openClip(const fs::path& file)
{
    Clip clip;
    clip.file = file;
    const std::string name = file.filename().string();
    if (avformat_open_input(&clip.input->ctx, file.string().c_str(), nullptr, nullptr) < 0
        || avformat_find_stream_info(clip.input->ctx, nullptr) < 0) {
        logger().error(fmt::format("Concaténation : segment illisible — {}", name));
        fail("segment illisible : " + name);
    }
    AVFormatContext* ctx = clip.input->ctx;
    const int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) {
        logger().error(fmt::format("Concaténation : segment sans piste vidéo — {}", name));
        fail("segment sans piste vidéo : " + name);
    }
    clip.video = ctx->streams[v];
    if (clip.video->duration > 0)
        clip.duration = static_cast<double>(clip.video->duration) * av_q2d(clip.video->time_base);
    else if (ctx->duration > 0)
        clip.duration = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    if (!(clip.duration > 0) || clip.video->nb_frames == 0) {
        logger().error(fmt::format("Concaténation : segment de durée nulle — {}", name));
        fail("segment de durée nulle : " + name);
    }
    const int a = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0) {
        const AVStream* audio = ctx->streams[a];
        clip.audioStart = audio->start_time == AV_NOPTS_VALUE ? 0.0
                                                               : static_cast<double>(audio->start_time) * av_q2d(audio->time_base);
    }
    return clip;
}

bool sameEncoding(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height && a->format == b->format
           && a->extradata_size == b->extradata_size
           && (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, static_cast<std::size_t>(a->extradata_size)) == 0);
}

bool copyable(const std::vector<Clip>& clips)
{
    return std::all_of(clips.begin(), clips.end(), [&](const Clip& c) {
        return sameEncoding(c.video->codecpar, clips.front().video->codecpar);
    });
}

/// The pictures copied as they are, each clip's times shifted to follow the
/// one before; gives each clip's start in seconds.
std::vector<double> copyPictures(std::vector<Clip>& clips, const fs::path& muted)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "mp4", muted.string().c_str()) < 0)
        fail("conteneur");
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(out, [](AVFormatContext* c) {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    });
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, clips.front().video->codecpar) < 0)
        fail("flux vidéo");
    stream->codecpar->codec_tag = 0;
    stream->time_base = clips.front().video->time_base;
    int rc = avio_open(&out->pb, muted.string().c_str(), AVIO_FLAG_WRITE);
    if (rc >= 0) {
        // Index in front, as the writer's own films: without sound this file becomes the film.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(out, &options);
        av_dict_free(&options);
    }
    if (rc < 0)
        failWriting(rc);
    AVPacket* packet = av_packet_alloc();
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(packet, [](AVPacket* p) { av_packet_free(&p); });
    std::vector<double> starts;
    std::int64_t offset = 0; // in the output stream's time base
    for (Clip& clip : clips) {
        starts.push_back(static_cast<double>(offset) * av_q2d(stream->time_base));
        const std::int64_t first = clip.video->start_time == AV_NOPTS_VALUE ? 0 : clip.video->start_time;
        std::int64_t end = offset;
        while (av_read_frame(clip.input->ctx, packet) >= 0) {
            if (packet->stream_index != clip.video->index) {
                av_packet_unref(packet);
                continue;
            }
            packet->pts -= first;
            packet->dts -= first;
            av_packet_rescale_ts(packet, clip.video->time_base, stream->time_base);
            packet->pts += offset;
            packet->dts += offset;
            end = std::max(end, packet->pts + packet->duration);
            packet->stream_index = 0;
            packet->pos = -1;
            rc = av_interleaved_write_frame(out, packet);
            av_packet_unref(packet);
            if (rc < 0)
                failWriting(rc);
        }
        offset = end;
    }
    if ((rc = av_write_trailer(out)) < 0)
        failWriting(rc);
    return starts;
}

/// The pictures decoded and encoded again at the first clip's size.
std::vector<double> reencodePictures(std::vector<Clip>& clips, const fs::path& muted)
{
    const AVCodecParameters* first = clips.front().video->codecpar;
    std::unique_ptr<VideoWriter> writer;
    try {
        writer = std::make_unique<VideoWriter>(muted, first->width, first->height);
    } catch (const VideoWriterError& e) {
        fail(e.what());
    }
    const QSize box(first->width, first->height);
    std::vector<double> starts;
    for (Clip& clip : clips) {
        starts.push_back(static_cast<double>(writer->frameCount()) / VideoWriter::framesPerSecond);
        // The clip's file as the joining opened and probed it: not probed again.
        auto reader = VideoClipReader::open(std::exchange(clip.input->ctx, nullptr));
        clip.video = nullptr; // its stream went with the file
        if (!reader)
            fail("segment illisible : " + clip.file.filename().string());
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

bool canCopyStreams(const std::vector<fs::path>& files)
{
    std::vector<Clip> clips;
    for (const fs::path& f : files)
        clips.push_back(openClip(f));
    return !clips.empty() && copyable(clips);
}

void concatenate(const std::vector<fs::path>& files, const fs::path& output, const fs::path& folder)
{
    std::vector<Clip> clips;
    for (const fs::path& f : files)
        clips.push_back(openClip(f));
    if (clips.empty())
        fail("aucun segment");
    Film::TemporaryFiles temporaries{
        {folder / Film::temporaryName("raid-muted-"), folder / Film::temporaryName("raid-film-")}};
    const bool copy = copyable(clips);
    const std::vector<double> starts = copy ? copyPictures(clips, temporaries.paths[0])
                                            : reencodePictures(clips, temporaries.paths[0]);
    if (!copy)
        logger().info("Concaténation : paramètres d'encodage différents, segments réencodés");
    std::vector<AudioInsert> sounds;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].audioStart)
            sounds.push_back({clips[i].file, starts[i] + *clips[i].audioStart, clips[i].duration - *clips[i].audioStart});
    try {
        Film::muxAudio(temporaries.paths[0], sounds, temporaries.paths[1]);
        Film::moveInto(temporaries.paths[1], output);
    } catch (const TrackVideoError& e) {
        if (e.kind() == TrackVideoErrorKind::diskFull)
            throw;
        fail(e.detail());
    } catch (const fs::filesystem_error& e) {
        if (e.code() == std::errc::no_space_on_device)
            throw TrackVideoError(TrackVideoErrorKind::diskFull, e.what());
        fail(e.what());
    }
}

QCoro::Task<> exportFilm(std::vector<RaidVideoStage> stages, RaidVideoConfig config, fs::path output,
                         ProgressFunction progress, ExportEnvironment environment)
{
    auto report = [&progress](double value) {
        if (progress)
            progress(value);
    };
    config.siteName = environment.siteName;
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        if (stages[i].points.size() >= 2)
            usable.push_back(i);
        else
            logger().info(fmt::format("Film raid : étape « {} » écartée ({} point(s))", stages[i].title,
                                      stages[i].points.size()));
    }
    logger().info(fmt::format("Film raid « {} » : {}/{} étapes exploitables, {}x{}", config.title, usable.size(),
                              stages.size(), config.width, config.height));
    if (usable.empty())
        throw RaidVideoError(RaidVideoErrorKind::noStages);

    fs::path folder;
    try {
        folder = Film::privateFolder(environment);
    } catch (const fs::filesystem_error& e) {
        throw RaidVideoError(RaidVideoErrorKind::writerFailed, e.what());
    }
    Film::TemporaryFiles clips;
    auto clipFile = [&](const std::string& prefix) {
        clips.paths.push_back(folder / Film::temporaryName(prefix));
        return clips.paths.back();
    };
    Film::filmFont(12, QFont::Normal); // the bundled font is registered on the main thread

    const fs::path intro = clipFile("raid-intro-");
    auto writingIntro = offMainThread([&] { writeStillClip(renderCard(config, drawIntroCard), config.width, config.height, intro, introSeconds); });
    auto introWritten = co_await writingIntro;
    std::move(introWritten).valueOrThrow();
    report(0.05);

    const double n = static_cast<double>(usable.size());
    for (std::size_t i = 0; i < usable.size(); ++i) {
        RaidVideoStage& stage = stages[usable[i]];
        logger().info(fmt::format("Film raid : rendu étape {}/{} « {} »", i + 1, usable.size(), stage.title));
        VideoConfig clip;
        clip.width = config.width;
        clip.height = config.height;
        clip.layout = stage.layout;
        clip.transition = config.transition;
        clip.showHeartRate = config.showHeartRate && stage.layout.profile.has_value();
        clip.showIntro = config.showStageCards;
        clip.showOutro = false;
        clip.mapLayer = config.mapLayer;
        clip.title = stage.title;
        clip.dateText = stage.dateText;
        clip.coverImage = stage.cover;
        clip.pois = stage.pois;
        const fs::path file = clipFile(fmt::format("raid-stage-{}-", i));
        const double base = static_cast<double>(i);
        co_await Film::exportFilm(std::move(stage.points), std::move(stage.media), std::move(clip), file,
                                  [&report, base, n](double f) { report(0.05 + (base + f) * 0.8 / n); }, environment);
        // The stage is written: what it alone needed goes now, and the memory its pictures, clips
        // and encoder took is handed back, so that a raid's peak is one stage's whatever their number.
        stage = RaidVideoStage{};
        ::malloc_trim(0);
    }
    report(0.86);

    const fs::path outro = clipFile("raid-outro-");
    auto writingOutro = offMainThread([&] { writeStillClip(renderCard(config, drawOutroCard), config.width, config.height, outro, outroSeconds); });
    auto outroWritten = co_await writingOutro;
    std::move(outroWritten).valueOrThrow();
    report(0.9);

    logger().info(fmt::format("Film raid : concaténation de {} segments…", clips.paths.size()));
    auto joining = offMainThread([&] { concatenate(clips.paths, output, folder); });
    auto joined = co_await joining;
    std::move(joined).valueOrThrow();
    logger().info(fmt::format("Film raid écrit : {}", output.string()));
    report(1.0);
}

} // namespace corvel::RaidVideoExporter
