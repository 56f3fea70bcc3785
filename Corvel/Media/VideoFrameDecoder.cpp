/*
 * Decodes the pictures of a video's best video stream and turns them into upright images. open
 * builds the whole FFmpeg state or returns null; seek then chooses the current picture, nextTime
 * looks one picture ahead, advance makes that one current, and currentImage scales and rotates it.
 * The looked-ahead picture is kept in the shared State, so asking for its time loses nothing. The
 * calls change that State without a lock, so one decoder must not be used by two threads at once.
 */
#include "Corvel/Media/VideoFrameDecoder.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "CorvelRender/Media/FramePictures.h"
#include "CorvelRender/Photos/VideoProbe.h"

namespace corvel {

namespace {

struct FrameDeleter {
    // av_frame_free takes the address of a pointer; here it clears the local parameter, which
    // unique_ptr no longer needs.
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr newFrame() { return FramePtr(av_frame_alloc()); }

} // namespace

// Owns the FFmpeg objects from the first step of open. The free functions accept null, so a state
// abandoned halfway through open is released by the same destructor.
struct VideoFrameDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = nullptr;
    int stream = -1;
    int rotation = 0;
    QSize display;
    double duration = 0;
    // Seconds per timestamp unit of the chosen stream.
    double timeBase = 0;
    // The stream's first timestamp, subtracted in timeOf and added back in seek, so that callers
    // count seconds from the video's start.
    std::int64_t origin = 0;
    FramePtr current;
    FramePtr pending; ///< decoded ahead by `nextTime`
    // No more packets can be read, though the decoder may still hold pictures; `decoderDrained` is
    // set once it has given those out too.
    bool inputEnded = false;
    bool decoderDrained = false;

    ~State()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double timeOf(const AVFrame* frame) const noexcept
    {
        // Falls back from FFmpeg's best estimate to the frame's own timestamp, then to 0. With an
        // origin of 512 and a time base of 1/1024, a timestamp of 1536 is 1 s.
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = frame->pts;
        if (pts == AV_NOPTS_VALUE)
            return 0;
        return static_cast<double>(pts - origin) * timeBase;
    }

    // The next decoded picture, or nothing at the end of the stream.
    FramePtr decodeOne()
    {
        FramePtr frame = newFrame();
        // Asks the decoder for a picture first and feeds it a packet when it answers EAGAIN,
        // because one packet need not yield exactly one picture.
        while (!decoderDrained) {
            const int got = avcodec_receive_frame(codec, frame.get());
            if (got == 0)
                return frame;
            if (got == AVERROR_EOF) {
                decoderDrained = true;
                break;
            }
            // Any other decoding error looks like the end of the stream to the caller, but leaves
            // `decoderDrained` unset.
            if (got != AVERROR(EAGAIN))
                return nullptr;
            if (inputEnded) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                inputEnded = true;
                // A null packet starts draining: the decoder then hands out the pictures it was
                // holding back for reordering.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet); // a damaged packet costs its picture only
            // The one packet is reused for each read, so its data must be released here, whichever
            // stream it came from.
            av_packet_unref(packet);
        }
        return nullptr;
    }
};

VideoFrameDecoder::VideoFrameDecoder(std::unique_ptr<State> state) : d_(std::move(state)) {}
VideoFrameDecoder::~VideoFrameDecoder() = default;

// Returns null as soon as a step fails; `state` then frees whatever was opened up to that point.
std::unique_ptr<VideoFrameDecoder> VideoFrameDecoder::open(const std::filesystem::path& path)
{
    quietFFmpegLog();
    auto state = std::make_unique<State>();
    if (avformat_open_input(&state->format, path.c_str(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(state->format, nullptr) < 0)
        return nullptr;
    const auto probe = VideoProbe::of(state->format);
    const int index = av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (!probe || index < 0)
        return nullptr;
    const AVStream* stream = state->format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    state->codec = avcodec_alloc_context3(decoder);
    if (state->codec == nullptr || avcodec_parameters_to_context(state->codec, stream->codecpar) < 0)
        return nullptr;
    // Zero lets libavcodec choose the number of threads; it must be set before avcodec_open2.
    state->codec->thread_count = 0;
    state->codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(state->codec, decoder, nullptr) < 0)
        return nullptr;
    state->stream = index;
    state->rotation = probe->rotation;
    state->display = QSize(probe->displayWidth, probe->displayHeight);
    state->duration = probe->duration;
    state->timeBase = av_q2d(stream->time_base);
    state->origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    // Other streams are read and dropped: only the pictures are decoded here.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            state->format->streams[i]->discard = AVDISCARD_ALL;
    return std::unique_ptr<VideoFrameDecoder>(new VideoFrameDecoder(std::move(state)));
}

double VideoFrameDecoder::duration() const noexcept { return d_->duration; }
QSize VideoFrameDecoder::displaySize() const noexcept { return d_->display; }
bool VideoFrameDecoder::hasCurrent() const noexcept { return d_->current != nullptr; }
double VideoFrameDecoder::currentTime() const noexcept { return d_->current ? d_->timeOf(d_->current.get()) : 0; }

// Makes current the last picture that starts at or before the target. With pictures at 0, 0.04 and
// 0.08 s, a target of 0.05 shows the one at 0.04 and keeps the one at 0.08 as `pending`. Beyond
// the end, the last picture is taken.
bool VideoFrameDecoder::seek(double seconds)
{
    State& s = *d_;
    const double target = std::max(seconds, 0.0);
    // Seconds become stream units: 2.5 s at 1/1024 with an origin of 512 is 2560 + 512 = 3072.
    const auto timestamp = s.origin + static_cast<std::int64_t>(std::floor(target / s.timeBase));
    // The keyframe at or before the target, then forward to the target.
    if (av_seek_frame(s.format, s.stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(s.format, s.stream, s.origin, AVSEEK_FLAG_BACKWARD);
    // Drops the pictures and references of the old position and ends a drain, without which the
    // decoder would accept no packets after the end was reached.
    avcodec_flush_buffers(s.codec);
    s.inputEnded = false;
    s.decoderDrained = false;
    s.pending.reset();
    FramePtr shown;
    // A picture starting within a microsecond after the target counts as at it.
    constexpr double slack = 1e-6;
    while (FramePtr frame = s.decodeOne()) {
        if (s.timeOf(frame.get()) > target + slack) {
            if (shown == nullptr)
                shown = std::move(frame); // the target lies before the first picture
            else
                s.pending = std::move(frame);
            break;
        }
        shown = std::move(frame);
    }
    // Nothing could be decoded: the previous current picture stays in place.
    if (shown == nullptr)
        return false;
    s.current = std::move(shown);
    return true;
}

// Can be called repeatedly: the picture stays in `pending`, and its time stays the same, until
// advance or seek takes it away.
std::optional<double> VideoFrameDecoder::nextTime()
{
    State& s = *d_;
    if (s.pending == nullptr)
        s.pending = s.decodeOne();
    if (s.pending == nullptr)
        return std::nullopt;
    return s.timeOf(s.pending.get());
}

bool VideoFrameDecoder::advance()
{
    State& s = *d_;
    if (!nextTime())
        return false;
    // The move leaves `pending` empty, so the next call to nextTime decodes a further picture.
    s.current = std::move(s.pending);
    return true;
}

QImage VideoFrameDecoder::currentImage(QSize box)
{
    State& s = *d_;
    const AVFrame* frame = s.current.get();
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0 || s.display.isEmpty())
        return {};
    QSize shown = s.display;
    if (!box.isEmpty())
        shown = s.display.scaled(box, Qt::KeepAspectRatio);
    // A very flat picture can round to a side of 0: 1000 × 2 fitted in 200 × 200 gives 200 × 0,
    // raised here to 200 × 1.
    shown = shown.expandedTo(QSize(1, 1));
    // Scaled in the stored orientation, then turned upright.
    const bool quarter = s.rotation == 90 || s.rotation == 270;
    // An upright 1000 × 2000 picture fitted in 200 × 200 is 100 × 200; with a quarter turn it is
    // scaled as 200 × 100 and rotated afterwards.
    const QSize stored = quarter ? shown.transposed() : shown;
    QImage image = FramePictures::toImage(*frame, stored, s.scaler, SWS_BILINEAR);
    if (image.isNull())
        return {};
    if (s.rotation == 0)
        return image;
    return image.transformed(QTransform().rotate(s.rotation));
}

} // namespace corvel
