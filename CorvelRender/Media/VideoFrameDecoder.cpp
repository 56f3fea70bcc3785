/*
 * Steps through a video's pictures and jumps to the one shown at a given instant. `State` holds
 * the current picture and at most one decoded ahead: `nextTime` fills `pending` to learn its
 * start, and `advance` makes it current. `seek` discards that look-ahead, restarts the decoder and
 * decodes up to the target. Nothing is current until `seek` or `advance` has succeeded, and
 * `currentImage` converts the current frame afresh at each call.
 */
#include "CorvelRender/Media/VideoFrameDecoder.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/FramePictures.h"
#include "CorvelRender/Media/VideoProbe.h"

namespace corvel {

struct VideoFrameDecoder::State {
    InputFormatPtr format;
    AVCodecContextPtr codec;
    AVPacketPtr packet = ffmpeg::newPacket();
    SwsContextPtr scaler;
    int stream = -1;
    int rotation = 0;
    QSize display;
    double duration = 0;
    double timeBase = 0;
    std::int64_t origin = 0;
    AVFramePtr current;
    AVFramePtr pending; ///< decoded ahead by `nextTime`
    // `inputEnded` means the container gave its last packet, `decoderDrained` that the decoder
    // gave its last picture. Pictures can still come between the two, and `seek` must clear both.
    bool inputEnded = false;
    bool decoderDrained = false;

    double timeOf(const AVFrame* frame) const noexcept
    {
        // With a time base of 1/600 and an origin of 600, a timestamp of 1500 gives 1.5 s.
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = frame->pts;
        if (pts == AV_NOPTS_VALUE)
            return 0;
        return static_cast<double>(pts - origin) * timeBase;
    }

    // The next decoded picture, or nothing at the end of the stream.
    AVFramePtr decodeOne()
    {
        // A new frame for each call, because the caller keeps the result as `current` or `pending`
        // while decoding goes on.
        AVFramePtr frame = ffmpeg::newFrame();
        while (!decoderDrained) {
            const int got = ffmpeg::api().avcodec_receive_frame(codec.get(), frame.get());
            if (got == 0)
                return frame;
            if (got == AVERROR_EOF) {
                decoderDrained = true;
                break;
            }
            if (got != AVERROR(EAGAIN))
                return nullptr;
            if (inputEnded) {
                ffmpeg::api().avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            const int read = ffmpeg::api().av_read_frame(format.get(), packet.get());
            if (read < 0) {
                inputEnded = true;
                ffmpeg::api().avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            // The stream test is still needed although `open` marks the other streams for
            // discarding: that mark permits the demuxer to drop packets and does not promise it.
            if (packet->stream_index == stream)
                ffmpeg::api().avcodec_send_packet(codec.get(), packet.get()); // a damaged packet costs its picture only
            ffmpeg::api().av_packet_unref(packet.get());
        }
        return nullptr;
    }
};

VideoFrameDecoder::VideoFrameDecoder(std::unique_ptr<State> state) : d_(std::move(state)) {}
VideoFrameDecoder::~VideoFrameDecoder() = default;

std::unique_ptr<VideoFrameDecoder> VideoFrameDecoder::open(const std::filesystem::path& path)
{
    quietFFmpegLog();
    auto state = std::make_unique<State>();
    state->format = ffmpeg::openInput(path);
    if (!state->format || !state->packet)
        return nullptr;
    const auto probe = VideoProbe::of(state->format.get());
    // The same search as in `VideoProbe::of`, so the rotation and size taken from the probe belong
    // to the stream decoded here.
    const int index = ffmpeg::api().av_find_best_stream(state->format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (!probe || index < 0)
        return nullptr;
    const AVStream* stream = state->format->streams[index];
    state->codec = ffmpeg::openDecoder(*stream);
    if (!state->codec)
        return nullptr;
    state->stream = index;
    state->rotation = probe->rotation;
    state->display = QSize(probe->displayWidth, probe->displayHeight);
    state->duration = probe->duration;
    state->timeBase = av_q2d(stream->time_base);
    state->origin = ffmpeg::originOf(*stream);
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

bool VideoFrameDecoder::seek(double seconds)
{
    State& s = *d_;
    const double target = std::max(seconds, 0.0);
    // The keyframe at or before the target, then forward to the target.
    ffmpeg::seekBefore(*s.format, s.stream, target);
    // The decoder still holds reference pictures from the old position, and after the end of the
    // file it accepts no packets until it is flushed. Flushing before the seek's first decode
    // settles both.
    ffmpeg::api().avcodec_flush_buffers(s.codec.get());
    s.inputEnded = false;
    s.decoderDrained = false;
    s.pending.reset();
    AVFramePtr shown;
    // A picture starting within a microsecond after the target counts as at it.
    constexpr double slack = 1e-6;
    // With pictures at 0, 0.04 and 0.08 s, a target of 0.05 makes 0.04 the shown one and keeps
    // 0.08 in `pending`, so that `nextTime` does not skip it. A target past the end keeps the last
    // picture.
    while (AVFramePtr frame = s.decodeOne()) {
        if (s.timeOf(frame.get()) > target + slack) {
            if (shown == nullptr)
                shown = std::move(frame); // the target lies before the first picture
            else
                s.pending = std::move(frame);
            break;
        }
        shown = std::move(frame);
    }
    // `current` is replaced only on success, so a failed seek leaves the earlier picture in place
    // although the reading position has moved.
    if (shown == nullptr)
        return false;
    s.current = std::move(shown);
    return true;
}

std::optional<double> VideoFrameDecoder::nextTime()
{
    State& s = *d_;
    // Repeated calls return the same picture's time: nothing is decoded while one is waiting.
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
    // A 1080 × 1920 display size in a 640 × 640 box gives 360 × 640; with a quarter turn the frame
    // is scaled to 640 × 360 and then rotated. A box larger than the picture enlarges it.
    if (!box.isEmpty())
        shown = s.display.scaled(box, Qt::KeepAspectRatio);
    // A very flat picture can round to nothing: 4000 × 2 in a 100 × 100 box gives a height of 0,
    // raised to 1 here.
    shown = shown.expandedTo(QSize(1, 1));
    // Scaled in the stored orientation, then turned upright.
    const bool quarter = s.rotation == 90 || s.rotation == 270;
    const QSize stored = quarter ? shown.transposed() : shown;
    QImage image = FramePictures::toImage(*frame, stored, s.scaler, SWS_BILINEAR);
    if (image.isNull())
        return {};
    if (s.rotation == 0)
        return image;
    return image.transformed(QTransform().rotate(s.rotation));
}

} // namespace corvel
