#pragma once
// What the film tests share: ffprobe's view of a written film, clips made
// with the ffmpeg tool, a synthetic track, plain maps under the film's scene, and a run of the
// exporter that waits for it.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelQt/WaitFor.h"
#include "tests/support/PlainMap.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel::test {

/// The standard output of a tool; empty when it failed.
inline std::string runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().toStdString();
}

struct ProbedStream {
    std::string codec;
    std::string pixelFormat;
    int width = 0, height = 0;
    std::string frameRate;
    long long frames = 0;
    double startTime = 0;
    double duration = 0;
};

struct ProbedFilm {
    std::vector<ProbedStream> video;
    std::vector<ProbedStream> audio;
    double duration = 0;
};

inline double numberOf(const Json& j, const char* key)
{
    if (!j.contains(key))
        return 0;
    if (j[key].is_string())
        return Numbers::parseDouble(j[key].get<std::string>()).value_or(0);
    return j[key].is_number() ? j[key].get<double>() : 0;
}

inline ProbedFilm probe(const std::filesystem::path& file)
{
    const std::string out = runTool("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                                "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,"
                                                "nb_read_frames,start_time,duration:format=duration",
                                                "-of", "json", QString::fromStdString(file.string())});
    ProbedFilm film;
    const auto json = JsonText::parse(out);
    if (!json)
        return film;
    for (const Json& s : (*json)["streams"]) {
        ProbedStream p;
        p.codec = s.value("codec_name", "");
        p.pixelFormat = s.value("pix_fmt", "");
        p.width = s.value("width", 0);
        p.height = s.value("height", 0);
        p.frameRate = s.value("r_frame_rate", "");
        p.frames = static_cast<long long>(numberOf(s, "nb_read_frames"));
        p.startTime = numberOf(s, "start_time");
        p.duration = numberOf(s, "duration");
        (s.value("codec_type", "") == "audio" ? film.audio : film.video).push_back(p);
    }
    film.duration = numberOf((*json)["format"], "duration");
    return film;
}

/// When a film's sound is heard: the first and last instants (seconds on the
/// film's clock) where its mono mix passes `threshold`, and the loudest one.
struct SoundSpan {
    double first = -1, last = -1, loudest = -1;
};
inline SoundSpan soundSpan(const std::filesystem::path& file, float threshold = 0.01F)
{
    const ProbedFilm film = probe(file);
    const std::string pcm = runTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-map",
                                               "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    SoundSpan span;
    if (film.audio.empty())
        return span;
    const double origin = film.audio[0].startTime;
    float peak = 0;
    for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4) {
        float x = 0;
        std::memcpy(&x, pcm.data() + i, 4);
        const double at = origin + static_cast<double>(i / 4) / 48000.0;
        if (std::abs(x) > threshold) {
            if (span.first < 0)
                span.first = at;
            span.last = at;
        }
        if (std::abs(x) > peak) {
            peak = std::abs(x);
            span.loudest = at;
        }
    }
    return span;
}

/// Frame `index` of a film as a PNG at `png`; true when written.
inline bool extractFrame(const std::filesystem::path& film, int index, const std::filesystem::path& png)
{
    std::filesystem::create_directories(png.parent_path());
    runTool("ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(film.string()), "-vf",
                       QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v", "1", "-update", "1",
                       QString::fromStdString(png.string())});
    return std::filesystem::exists(png);
}

/// A clip made by the ffmpeg tool from its `filter` graph (lavfi), with a
/// 440 Hz tone of `soundSeconds` (none for 0).
inline bool makeClip(const std::filesystem::path& file, const QString& videoFilter, double soundSeconds = 0)
{
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", videoFilter};
    if (soundSeconds > 0)
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1")
                    .arg(QString::fromStdString(Numbers::format(soundSeconds)));
    args << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p";
    if (soundSeconds > 0)
        args << "-c:a" << "aac";
    args << QString::fromStdString(file.string());
    runTool("ffmpeg", args);
    return std::filesystem::exists(file);
}

/// A clip of `filter`'s pictures encoded with `codec` in `pixelFormat`, silent
/// (odd sizes need a codec and pixel format that allow them).
/// The HLG code values (0…1, BT.2020 primaries) of an SDR colour (BT.709,
/// BT.1886's 2.4) shown at HDR reference white (203 cd/m²), as cameras and
/// zscale encode them: the 1000 cd/m² display's system gamma 1.2 undone on
/// each channel, then the HLG OETF.
inline std::array<double, 3> hlgCodeOf(QColor sdr)
{
    using Rgb = std::array<double, 3>;
    constexpr double white = 203, peak = 1000, gamma = 1.2;
    constexpr double toWide[3][3]{{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}};
    const Rgb light{std::pow(sdr.redF(), 2.4), std::pow(sdr.greenF(), 2.4), std::pow(sdr.blueF(), 2.4)};
    Rgb display{};
    for (std::size_t i = 0; i < 3; ++i)
        display[i] = (toWide[i][0] * light[0] + toWide[i][1] * light[1] + toWide[i][2] * light[2]) * white / peak;
    Rgb code{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double e = std::pow(std::max(display[i], 0.0), 1 / gamma);
        constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
        code[i] = std::clamp(e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c, 0.0, 1.0);
    }
    return code;
}

/// A clip of `frames` pictures of `picture`, each pixel the HLG code values
/// `hlgCodeOf` gives its colour, in 10-bit HEVC tagged BT.2020 and HLG.
inline bool makeHlgClip(const std::filesystem::path& file, const QImage& picture, int frames)
{
    const std::filesystem::path raw = file.parent_path() / (file.filename().string() + ".rgb48");
    {
        std::ofstream out(raw, std::ios::binary);
        std::vector<std::uint16_t> row(static_cast<std::size_t>(picture.width()) * 3);
        for (int k = 0; k < frames; ++k)
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    const auto code = hlgCodeOf(picture.pixelColor(x, y));
                    for (std::size_t c = 0; c < 3; ++c)
                        row[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint16_t>(std::lround(code[c] * 65535));
                }
                out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size() * 2));
            }
    }
    runTool("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb48le", "-s",
                       QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()), "-r", "30", "-i",
                       QString::fromStdString(raw.string()), "-vf", "scale=out_color_matrix=bt2020:out_range=tv,format=yuv420p10le",
                       "-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error:crf=12",
                       "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc",
                       QString::fromStdString(file.string())});
    std::filesystem::remove(raw);
    return std::filesystem::exists(file);
}

inline bool makeClipWith(const std::filesystem::path& file, const QString& videoFilter, const QString& codec,
                         const QString& pixelFormat, const QStringList& extra = {})
{
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", videoFilter, "-c:v", codec, "-pix_fmt", pixelFormat};
    args << extra << QString::fromStdString(file.string());
    runTool("ffmpeg", args);
    return std::filesystem::exists(file);
}

/// A copy of `source` whose video stream says it is shown turned `clockwise` degrees.
inline bool withDisplayRotation(const std::filesystem::path& source, const std::filesystem::path& target, double clockwise)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, source.string().c_str(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(in, nullptr);
    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, "mp4", target.string().c_str());
    bool ok = out != nullptr;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream* s = avformat_new_stream(out, nullptr);
        avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
        s->codecpar->codec_tag = 0;
        s->time_base = in->streams[i]->time_base;
        if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            auto* matrix = reinterpret_cast<std::int32_t*>(
                av_stream_new_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
            // The matrix FFmpeg reads back (av_display_rotation_get) gives the opposite sign of what is set.
            av_display_rotation_set(matrix, clockwise);
        }
    }
    ok = ok && avio_open(&out->pb, target.string().c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    while (ok && av_read_frame(in, packet) >= 0) {
        av_packet_rescale_ts(packet, in->streams[packet->stream_index]->time_base,
                             out->streams[packet->stream_index]->time_base);
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (ok)
        ok = av_write_trailer(out) >= 0;
    if (out && out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return ok;
}

/// `n` points due north-east from (45.9, 6.1), `step` metres apart roughly,
/// climbing then descending, timed 5 s apart, with heart rates.
inline Track syntheticTrack(std::size_t n = 400, double stepDegrees = 0.0002, double eastward = 0.6)
{
    Track t(n);
    const Date start = dateFromSeconds(1715500000);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n - 1);
        t[i].latitude = 45.9 + static_cast<double>(i) * stepDegrees;
        t[i].longitude = 6.1 + static_cast<double>(i) * stepDegrees * eastward;
        t[i].altitude = 800 + 400 * (f < 0.6 ? f / 0.6 : (1 - f) / 0.4);
        t[i].timestamp = start + Seconds(static_cast<double>(i) * 5);
        t[i].heartRate = 110 + static_cast<int>(40 * f);
    }
    return t;
}

/// While it lives, the process writes files of at most `bytes`; writes past it fail (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*handler_)(int);
};

/// Random pixels: a picture that does not compress.
inline QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = state | 0xff000000u;
        }
    }
    return image;
}

/// A map source whose ground is random pixels.
inline Film::MapSceneSource noiseMap()
{
    return [](MapImageExporter::ViewRequest view) -> QCoro::Task<QImage> {
        co_return sceneOver(noise(pixelsOf(view.viewport.width()), pixelsOf(view.viewport.height()), 12345), view);
    };
}

} // namespace corvel::test
