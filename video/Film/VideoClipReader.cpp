/*
 * Opens one clip, decodes its video stream picture by picture and turns the decoded frames into
 * upright QImages. `open` builds the whole `State` or returns null; `next` then moves forward by
 * one picture and gives its time, and there is no way back. Only `picture` and `previousPicture`
 * convert pixels, so a caller that skips ahead pays for decoding alone. Both read frames that
 * `next` shifts along, and both share the one scaler in `State`.
 */
#include "video/Film/VideoClipReader.h"

#include <algorithm>
#include <cmath>

#include <QTransform>

#include "CorvelRender/Media/FramePictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace corvel {

namespace {

// A sample aspect ratio as a factor; 1 when unknown (0/1 or 0/0).
double aspectOf(AVRational ratio) noexcept
{
    // An anamorphic 4:3 ratio gives 1.333, so a stored width of 1440 is shown as 1920.
    const double value = ratio.num > 0 && ratio.den > 0 ? av_q2d(ratio) : 1.0;
    return std::isfinite(value) && value > 0 ? value : 1.0;
}

} // namespace

// Owns every FFmpeg object of the reader. The pointers start null and are filled step by step in
// `open`.
struct VideoClipReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;   // the last picture decoded
    AVFrame* previous = nullptr; // the one before it
    AVFrame* pending = nullptr; // the decoder's output, moved into `frame` when it holds a picture
    SwsContext* scaler = nullptr;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    std::int64_t startTime = 0;
    int turns = 0;
    double pixelAspect = 1; // the stream's: a frame may say otherwise
    bool haveFrame = false;
    // True from the second picture on.
    bool havePrevious = false;
    bool draining = false;
    bool ended = false;
    bool hasAudio = false;
    double lastTime = 0;
    // Stands in when the stream gives no frame rate; used to time pictures without a timestamp.
    double frameInterval = 1.0 / 30;

    ~State()
    {
        // Each of these calls accepts a null object, so a `State` left half built by a failed
        // `open` is released here as well.
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_frame_free(&previous);
        av_frame_free(&pending);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoClipReader::VideoClipReader() : state_(std::make_unique<State>()) {}
// Defined here, where `State` is complete, because the `unique_ptr` needs its destructor.
VideoClipReader::~VideoClipReader() = default;

std::unique_ptr<VideoClipReader> VideoClipReader::open(const std::filesystem::path& file)
{
    AVFormatContext* format = nullptr;
    // On failure avformat_open_input frees the context itself, so there is nothing to close; from
    // here on a failure has to close it.
    if (avformat_open_input(&format, file.string().c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return nullptr;
    }
    return open(format);
}

// Takes ownership of `format` at once: any return of null below destroys the reader, whose `State`
// closes the input.
std::unique_ptr<VideoClipReader> VideoClipReader::open(AVFormatContext* format)
{
    std::unique_ptr<VideoClipReader> reader(new VideoClipReader());
    State& s = *reader->state_;
    s.format = format;
    if (!s.format)
        return nullptr;
    // Only the presence of sound is noted; its packets are dropped in `next`.
    s.hasAudio = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    const AVCodec* decoder = nullptr;
    s.streamIndex = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.streamIndex < 0 || !decoder)
        return nullptr;
    AVStream* stream = s.format->streams[s.streamIndex];
    s.codec = avcodec_alloc_context3(decoder);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    s.previous = av_frame_alloc();
    s.pending = av_frame_alloc();
    if (!s.codec || !s.packet || !s.frame || !s.previous || !s.pending)
        return nullptr;
    if (avcodec_parameters_to_context(s.codec, stream->codecpar) < 0)
        return nullptr;
    // A few threads: each one holds pictures in flight, which for a 4K clip is memory.
    s.codec->thread_count = 4;
    if (avcodec_open2(s.codec, decoder, nullptr) < 0)
        return nullptr;
    s.timeBase = stream->time_base;
    // Subtracted from each timestamp, so that times count from the stream's own start even when
    // its timestamps do not begin at 0.
    s.startTime = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const AVRational rate = av_guess_frame_rate(s.format, stream, nullptr);
    // The interval is the inverse of the rate: 25/1 becomes 1/25, or 0.04 s.
    if (rate.num > 0 && rate.den > 0)
        s.frameInterval = av_q2d(av_inv_q(rate));
    s.pixelAspect = aspectOf(av_guess_sample_aspect_ratio(s.format, stream, nullptr));
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        const double counterClockwise = av_display_rotation_get(matrix);
        if (std::isfinite(counterClockwise)) {
            // FFmpeg gives the angle counter-clockwise, `turns` counts clockwise quarters. An
            // angle of -90 gives 1; +90 gives -1, which the double modulo brings to 3. Other
            // angles go to the nearest quarter.
            const long quarter = std::lround(-counterClockwise / 90.0);
            s.turns = static_cast<int>(((quarter % 4) + 4) % 4);
        }
    }
    return reader;
}

// Asks the decoder for a picture first and reads the file only when it wants more input, since one
// packet need not yield one picture. The result is in seconds from the stream's start. Once
// `ended` is set, further calls return nothing, but the last picture stays available.
std::optional<double> VideoClipReader::next()
{
    State& s = *state_;
    // As the ffmpeg tool does, a damaged packet or picture is skipped and decoding goes
    // on; only a long run of nothing but errors ends the clip.
    constexpr int errorsInARow = 256;
    int errors = 0;
    while (!s.ended) {
        const int rc = avcodec_receive_frame(s.codec, s.pending);
        if (rc == 0) {
            // The order matters: av_frame_move_ref needs an empty target and leaves its source
            // empty, so the oldest picture is released first and each move clears the place for
            // the next. Receiving into `pending` keeps `frame` intact when no picture comes,
            // because avcodec_receive_frame clears its target first.
            av_frame_unref(s.previous);
            av_frame_move_ref(s.previous, s.frame);
            av_frame_move_ref(s.frame, s.pending);
            // Copied before `haveFrame` is set, otherwise the first picture would claim a previous
            // one.
            s.havePrevious = s.haveFrame;
            s.haveFrame = true;
            const std::int64_t ts = s.frame->best_effort_timestamp;
            // With a time base of 1/90000 and a start of 3000, timestamp 93000 gives 1.0 s.
            // Without a timestamp the picture is placed one interval after the last.
            s.lastTime = ts == AV_NOPTS_VALUE ? s.lastTime + s.frameInterval
                                              : static_cast<double>(ts - s.startTime) * av_q2d(s.timeBase);
            return s.lastTime;
        }
        if (rc == AVERROR_EOF || ++errors > errorsInARow) {
            s.ended = true;
            break;
        }
        if (rc != AVERROR(EAGAIN))
            continue; // a picture that could not be decoded
        // Asking for input after the flush would have no packet to answer it, so the clip ends
        // here.
        if (s.draining) {
            s.ended = true;
            break;
        }
        // Feed the decoder the next packet of our stream.
        while (true) {
            const int read = av_read_frame(s.format, s.packet);
            if (read == AVERROR(EAGAIN))
                continue;
            // The end of the file and a read error are handled alike: the null packet flushes the
            // decoder, which then hands out the pictures it still holds for reordering.
            if (read < 0) {
                avcodec_send_packet(s.codec, nullptr);
                s.draining = true;
                break;
            }
            if (s.packet->stream_index != s.streamIndex) {
                av_packet_unref(s.packet);
                continue;
            }
            const int sent = avcodec_send_packet(s.codec, s.packet);
            // The decoder keeps its own reference to the data, so ours is dropped whether or not
            // the packet was accepted.
            av_packet_unref(s.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++errors <= errorsInARow)
                continue; // a damaged packet costs its picture only
            break;
        }
    }
    return std::nullopt;
}

int VideoClipReader::quarterTurns() const noexcept { return state_->turns; }

bool VideoClipReader::hasAudio() const noexcept { return state_->hasAudio; }

// The pixel aspect widens the stored width before the sides are swapped: 1920 × 1080 with square
// pixels and one quarter turn gives 1080 × 1920.
QSize VideoClipReader::uprightSize() const noexcept
{
    const State& s = *state_;
    const int h = s.codec ? s.codec->height : 0;
    const int w = s.codec ? static_cast<int>(std::lround(s.codec->width * s.pixelAspect)) : 0;
    return s.turns % 2 == 1 ? QSize(h, w) : QSize(w, h);
}

// A null image until `next` has returned a first picture.
QImage VideoClipReader::picture(QSize box)
{
    State& s = *state_;
    return s.haveFrame ? shown(*s.frame, box) : QImage();
}

QImage VideoClipReader::previousPicture(QSize box)
{
    State& s = *state_;
    return s.havePrevious ? shown(*s.previous, box) : QImage();
}

QImage VideoClipReader::shown(const AVFrame& frame, QSize box)
{
    State& s = *state_;
    // The frame's own ratio, when it has one, wins over the stream's.
    double aspect = s.pixelAspect;
    if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0)
        aspect = aspectOf(frame.sample_aspect_ratio);
    return fittedPicture(frame, s.turns, aspect, box, s.scaler);
}

QImage VideoClipReader::fittedPicture(const AVFrame& frame, int turns, double pixelAspect, QSize box, SwsContext*& scaler)
{
    // Written as a negation so that a NaN aspect is refused too.
    if (frame.width <= 0 || frame.height <= 0 || box.isEmpty() || !(pixelAspect > 0) || !std::isfinite(pixelAspect))
        return {};
    turns = ((turns % 4) + 4) % 4;
    const bool sideways = turns % 2 == 1;
    const double shownWidth = frame.width * pixelAspect, shownHeight = frame.height;
    const double uw = sideways ? shownHeight : shownWidth;
    const double uh = sideways ? shownWidth : shownHeight;
    // The cap at 1 means a small clip is never enlarged. A 3840 × 2160 frame turned once is 2160 ×
    // 3840 upright; in a box of 640 × 720, k is 0.1875, giving 405 × 720, so it is scaled as 720 ×
    // 405 and then turned.
    const double k = std::min({box.width() / uw, box.height() / uh, 1.0});
    // At least 2 pixels a side, so a very long, thin picture does not round down to nothing.
    const int tw = std::max(2, static_cast<int>(std::lround(uw * k)));
    const int th = std::max(2, static_cast<int>(std::lround(uh * k)));
    // Scale in the stored orientation, then turn.
    const QSize stored = sideways ? QSize(th, tw) : QSize(tw, th);
    const QImage image = FramePictures::toImage(frame, stored, scaler, SWS_BILINEAR);
    if (image.isNull() || turns == 0)
        return image;
    // With y downwards a positive angle turns clockwise, the same sense as `turns`.
    return image.transformed(QTransform().rotate(90.0 * turns));
}

} // namespace corvel
