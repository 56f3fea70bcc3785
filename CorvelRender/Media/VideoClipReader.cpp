/*
 * Decodes one video stream forward and hands out its two latest pictures, upright and scaled on
 * request. `open` chooses the stream and stores what timing and conversion need; `next` moves on
 * by a picture and returns its time. `picture` and `previousPicture` convert the frames that
 * `next` left behind, so they give null images until it has succeeded once and twice respectively.
 * The frames, flags and cached scaler sit in `State`, which these calls change without a lock.
 */
#include "CorvelRender/Media/VideoClipReader.h"

#include <algorithm>
#include <cmath>

#include <QTransform>

extern "C" {
#include <libavutil/display.h>
}

#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/FramePictures.h"

namespace corvel {

namespace {

// A sample aspect ratio as a factor; 1 when unknown (0/1 or 0/0).
double aspectOf(AVRational ratio) noexcept
{
    const double value = ratio.num > 0 && ratio.den > 0 ? av_q2d(ratio) : 1.0;
    return std::isfinite(value) && value > 0 ? value : 1.0;
}

} // namespace

struct VideoClipReader::State {
    InputFormatPtr format;
    // Members are destroyed from the last to the first, so this must stay declared above `codec`
    // and the frames; `open` hands the decoder its address.
    ffmpeg::MappedPictures pictures; // goes after the decoder and the frames below
    AVCodecContextPtr codec;
    AVPacketPtr packet = ffmpeg::newPacket();
    AVFramePtr frame = ffmpeg::newFrame();    // the last picture decoded
    AVFramePtr previous = ffmpeg::newFrame(); // the one before it
    AVFramePtr pending = ffmpeg::newFrame();  // the decoder's output, moved into `frame` when it holds a picture
    SwsContextPtr scaler;
    int streamIndex = -1;
    AVRational timeBase{1, 1};
    std::int64_t startTime = 0;
    int turns = 0;
    double pixelAspect = 1; // the stream's: a frame may say otherwise
    // The frames are allocated even while blank, so these flags, not a null test, tell whether
    // they hold a picture.
    bool haveFrame = false;
    bool havePrevious = false;
    bool draining = false;
    bool ended = false;
    bool hasAudio = false;
    double lastTime = 0;
    double frameInterval = 1.0 / 30;
};

VideoClipReader::VideoClipReader() : state_(std::make_unique<State>()) {}
VideoClipReader::~VideoClipReader() = default;

std::unique_ptr<VideoClipReader> VideoClipReader::open(const std::filesystem::path& file)
{
    return open(ffmpeg::openInput(file));
}

std::unique_ptr<VideoClipReader> VideoClipReader::open(InputFormatPtr format)
{
    std::unique_ptr<VideoClipReader> reader(new VideoClipReader());
    State& s = *reader->state_;
    s.format = std::move(format);
    if (!s.format || !s.packet || !s.frame || !s.previous || !s.pending)
        return nullptr;
    s.hasAudio = ffmpeg::api().av_find_best_stream(s.format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    const AVCodec* decoder = nullptr;
    // Asking for the decoder makes the search pass over streams FFmpeg has none for; the sound
    // search above does not ask.
    s.streamIndex = ffmpeg::api().av_find_best_stream(s.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s.streamIndex < 0 || !decoder)
        return nullptr;
    AVStream* stream = s.format->streams[s.streamIndex];
    // A few threads: each one holds pictures in flight, which for a 4K clip is memory.
    s.codec = ffmpeg::openDecoder(*stream, 4, &s.pictures);
    if (!s.codec)
        return nullptr;
    s.timeBase = stream->time_base;
    s.startTime = ffmpeg::originOf(*stream);
    const AVRational rate = ffmpeg::api().av_guess_frame_rate(s.format.get(), stream, nullptr);
    // 30000/1001 pictures a second give an interval of about 0.0334 s; an unknown rate keeps the
    // default of 1/30.
    if (rate.num > 0 && rate.den > 0)
        s.frameInterval = av_q2d(av_inv_q(rate));
    s.pixelAspect = aspectOf(ffmpeg::api().av_guess_sample_aspect_ratio(s.format.get(), stream, nullptr));
    if (const auto* matrix = reinterpret_cast<const std::int32_t*>(
            ffmpeg::api().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        const double counterClockwise = ffmpeg::api().av_display_rotation_get(matrix);
        if (std::isfinite(counterClockwise)) {
            // FFmpeg's angle is counter-clockwise, hence the minus. An angle of 90 gives -1, which
            // the next line turns into 3 clockwise turns: `%` keeps the sign, so 4 is added before
            // the second one.
            const long quarter = std::lround(-counterClockwise / 90.0);
            s.turns = static_cast<int>(((quarter % 4) + 4) % 4);
        }
    }
    return reader;
}

// Receives into `pending` because `avcodec_receive_frame` clears its target even when it has
// nothing to give: decoding straight into `frame` would lose the last picture at the end of the
// clip.
std::optional<double> VideoClipReader::next()
{
    State& s = *state_;
    // As the ffmpeg tool does, a damaged packet or picture is skipped and decoding goes
    // on; only a long run of nothing but errors ends the clip.
    constexpr int errorsInARow = 256;
    int errors = 0;
    while (!s.ended) {
        const int rc = ffmpeg::api().avcodec_receive_frame(s.codec.get(), s.pending.get());
        if (rc == 0) {
            // `av_frame_move_ref` overwrites its target without freeing it, so `previous` is
            // released first. Each move leaves its source blank, ready to be the next target.
            ffmpeg::api().av_frame_unref(s.previous.get());
            ffmpeg::api().av_frame_move_ref(s.previous.get(), s.frame.get());
            ffmpeg::api().av_frame_move_ref(s.frame.get(), s.pending.get());
            s.havePrevious = s.haveFrame;
            s.haveFrame = true;
            const std::int64_t ts = s.frame->best_effort_timestamp;
            // With a time base of 1/90000 and a start of 9000, a timestamp of 99000 gives 1 s. A
            // picture without a timestamp is placed one interval after the last time returned.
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
        if (s.draining) {
            s.ended = true;
            break;
        }
        // Feed the decoder the next packet of our stream.
        while (true) {
            const int read = ffmpeg::api().av_read_frame(s.format.get(), s.packet.get());
            if (read == AVERROR(EAGAIN))
                continue;
            if (read < 0) {
                // The null packet starts draining: the decoder may still hold pictures delayed for
                // reordering, and the outer loop collects them. A read error is handled like the
                // end of the file.
                ffmpeg::api().avcodec_send_packet(s.codec.get(), nullptr);
                s.draining = true;
                break;
            }
            if (s.packet->stream_index != s.streamIndex) {
                ffmpeg::api().av_packet_unref(s.packet.get());
                continue;
            }
            const int sent = ffmpeg::api().avcodec_send_packet(s.codec.get(), s.packet.get());
            ffmpeg::api().av_packet_unref(s.packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++errors <= errorsInARow)
                continue; // a damaged packet costs its picture only
            break;
        }
    }
    return std::nullopt;
}

int VideoClipReader::quarterTurns() const noexcept { return state_->turns; }

bool VideoClipReader::hasAudio() const noexcept { return state_->hasAudio; }

QSize VideoClipReader::uprightSize() const noexcept
{
    const State& s = *state_;
    const int h = s.codec ? s.codec->height : 0;
    const int w = s.codec ? static_cast<int>(std::lround(s.codec->width * s.pixelAspect)) : 0;
    // Stored 1440 × 1080 with a pixel aspect of 4/3 is 1920 × 1080, or 1080 × 1920 after an odd
    // number of turns.
    return s.turns % 2 == 1 ? QSize(h, w) : QSize(w, h);
}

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
    // A frame's own aspect wins over the stream's, so a picture's proportions can differ from
    // those of `uprightSize`.
    double aspect = s.pixelAspect;
    if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0)
        aspect = aspectOf(frame.sample_aspect_ratio);
    return fittedPicture(frame, s.turns, aspect, box, s.scaler);
}

QImage VideoClipReader::fittedPicture(const AVFrame& frame, int turns, double pixelAspect, QSize box, SwsContextPtr& scaler)
{
    if (frame.width <= 0 || frame.height <= 0 || box.isEmpty() || !(pixelAspect > 0) || !std::isfinite(pixelAspect))
        return {};
    turns = ((turns % 4) + 4) % 4;
    const bool sideways = turns % 2 == 1;
    const double shownWidth = frame.width * pixelAspect, shownHeight = frame.height;
    const double uw = sideways ? shownHeight : shownWidth;
    const double uh = sideways ? shownWidth : shownHeight;
    // The fit is worked out on the upright size. For a 1920 × 1080 frame with square pixels, one
    // turn and a 960 × 960 box, `uw` is 1080 and `uh` 1920, so `k` is 0.5 and the target 540 ×
    // 960. The frame is scaled to 960 × 540, then turned.
    const double k = std::min({box.width() / uw, box.height() / uh, 1.0});
    const int tw = std::max(2, static_cast<int>(std::lround(uw * k)));
    const int th = std::max(2, static_cast<int>(std::lround(uh * k)));
    // Scale in the stored orientation, then turn.
    const QSize stored = sideways ? QSize(th, tw) : QSize(tw, th);
    const QImage image = FramePictures::toImage(frame, stored, scaler, SWS_BILINEAR);
    if (image.isNull() || turns == 0)
        return image;
    return image.transformed(QTransform().rotate(90.0 * turns));
}

} // namespace corvel
