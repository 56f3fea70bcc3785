/*
 * Decodes the best audio stream of a media file into samples of a requested rate, channel count
 * and layout. Opening sets up a shared state, and one loop there feeds packets to the decoder
 * until it yields a frame. Two ways of reading draw on that loop: one returns interleaved 16-bit
 * bytes trimmed to the last seek's target, the other hands over whole converted frames with their
 * start times. Both advance the same position, so mixing them splits the sound between them.
 */
#include "CorvelRender/Media/VideoAudioDecoder.h"

#include <algorithm>
#include <cmath>

#include "CorvelRender/Media/FFmpeg.h"
#include "CorvelRender/Media/VideoProbe.h"

namespace corvel {

struct VideoAudioDecoder::State {
    InputFormatPtr format;
    std::unique_ptr<AudioStreamDecoder> decoder;
    AVPacketPtr packet = ffmpeg::newPacket();
    AudioFormat output;
    int stream = -1;
    double timeBase = 0;
    std::int64_t origin = 0;
    double pictureStart = 0;
    // Measured from the stream's origin, as the start times in read() are.
    double dropUntil = 0;   ///< seconds; samples before it are skipped after a seek
    bool inputEnded = false;
    bool drained = false;

    // The next decoded frame, kept by the decoder; false at the end.
    bool decodeOne()
    {
        while (!drained) {
            switch (decoder->receive()) {
            case AudioStreamDecoder::Received::frame: return true;
            case AudioStreamDecoder::Received::ended: drained = true; continue;
            case AudioStreamDecoder::Received::failed: return false;
            case AudioStreamDecoder::Received::needsInput: break;
            }
            if (inputEnded) {
                decoder->send(nullptr);
                continue;
            }
            if (ffmpeg::api().av_read_frame(format.get(), packet.get()) < 0) {
                inputEnded = true;
                // A null packet tells the decoder that no more input comes; the frames it still
                // holds are then received until it reports the end.
                decoder->send(nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                decoder->send(packet.get()); // a damaged packet costs its sound only
            ffmpeg::api().av_packet_unref(packet.get());
        }
        return false;
    }
};

VideoAudioDecoder::VideoAudioDecoder(std::unique_ptr<State> state) : d_(std::move(state)) {}
VideoAudioDecoder::~VideoAudioDecoder() = default;

std::unique_ptr<VideoAudioDecoder> VideoAudioDecoder::open(const std::filesystem::path& path, int sampleRate, int channels)
{
    return open(path, AudioFormat{sampleRate, channels, SampleLayout::interleavedS16});
}

std::unique_ptr<VideoAudioDecoder> VideoAudioDecoder::open(const std::filesystem::path& path, AudioFormat format)
{
    if (format.sampleRate <= 0 || format.channels <= 0)
        return nullptr;
    quietFFmpegLog();
    auto s = std::make_unique<State>();
    s->format = ffmpeg::openInput(path);
    if (!s->format || !s->packet)
        return nullptr;
    const int index = ffmpeg::api().av_find_best_stream(s->format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return nullptr;
    const AVStream* stream = s->format->streams[index];
    s->decoder = AudioStreamDecoder::open(*stream);
    if (!s->decoder || !s->decoder->resampleTo(format))
        return nullptr;
    const int videoIndex = ffmpeg::api().av_find_best_stream(s->format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex >= 0) {
        const AVStream* video = s->format->streams[videoIndex];
        if (video->start_time != AV_NOPTS_VALUE)
            s->pictureStart = static_cast<double>(video->start_time) * av_q2d(video->time_base);
    }
    // The demuxer then drops the other streams' packets itself, so decodeOne() is not handed
    // pictures it would throw away.
    for (unsigned i = 0; i < s->format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            s->format->streams[i]->discard = AVDISCARD_ALL;
    s->stream = index;
    s->output = format;
    s->timeBase = av_q2d(stream->time_base);
    s->origin = ffmpeg::originOf(*stream);
    return std::unique_ptr<VideoAudioDecoder>(new VideoAudioDecoder(std::move(s)));
}

int VideoAudioDecoder::sampleRate() const noexcept { return d_->output.sampleRate; }
int VideoAudioDecoder::channels() const noexcept { return d_->output.channels; }
double VideoAudioDecoder::pictureStart() const noexcept { return d_->pictureStart; }

void VideoAudioDecoder::seek(double seconds)
{
    State& s = *d_;
    const double target = std::max(seconds, 0.0);
    ffmpeg::seekBefore(*s.format, s.stream, target);
    s.decoder->restart();
    // Both flags must be cleared, or decodeOne() would return false at once after an earlier run
    // to the end.
    s.inputEnded = false;
    s.drained = false;
    s.dropUntil = target;
}

bool VideoAudioDecoder::next(AudioChunk& chunk, std::optional<double>& start)
{
    State& s = *d_;
    if (!s.decodeOne())
        return false;
    const auto pts = s.decoder->framePts();
    // On the file's own clock, with the origin left in, so it compares with pictureStart(). The
    // seek's target is not applied here: a frame may start before it.
    start = pts ? std::optional<double>(static_cast<double>(*pts) * s.timeBase) : std::nullopt;
    s.decoder->convert(chunk); // a frame that cannot be converted adds nothing
    return true;
}

bool VideoAudioDecoder::drain(AudioChunk& chunk) { return d_->decoder->drain(chunk); }

QByteArray VideoAudioDecoder::read(int frames)
{
    State& s = *d_;
    QByteArray out;
    if (s.output.layout != SampleLayout::interleavedS16)
        return out;
    // Two bytes per 16-bit sample, so 4 for stereo.
    const int bytesPerFrame = s.output.channels * 2;
    AudioChunk chunk;
    // Whole decoded frames are appended, so the result can be longer than asked for; it is shorter
    // only when decoding stops first.
    while (out.size() / bytesPerFrame < frames && s.decodeOne()) {
        const auto pts = s.decoder->framePts();
        // A frame without a time is taken to start at the target, so nothing of it is dropped.
        const double start = pts ? static_cast<double>(*pts - s.origin) * s.timeBase : s.dropUntil;
        if (!s.decoder->convert(chunk) || chunk.samples <= 0)
            continue;
        const auto* bytes = reinterpret_cast<const char*>(chunk.planes[0].data());
        qsizetype size = static_cast<qsizetype>(chunk.planes[0].size());
        // Samples of the frame that lie before the seek's target are dropped.
        qsizetype skip = 0;
        if (start < s.dropUntil) {
            // Rounded to whole sample frames so the channels stay in step. With a target of 1.0 s,
            // a frame starting at 0.99 s at 48000 Hz loses 480 samples per channel, 1920 bytes in
            // stereo.
            skip = static_cast<qsizetype>(std::llround((s.dropUntil - start) * s.output.sampleRate)) * bytesPerFrame;
            if (skip >= size)
                continue;
        }
        // The target is reached once part of a frame is kept, so the frames after it are no longer
        // trimmed against it.
        s.dropUntil = 0;
        out.append(bytes + skip, size - skip);
    }
    return out;
}

} // namespace corvel
