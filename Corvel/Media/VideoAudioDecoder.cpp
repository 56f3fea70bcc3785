/*
 * Decodes a file's sound with FFmpeg and converts it to interleaved 16-bit samples. `open` sets up
 * demuxer, codec and resampler in one `State`, which the other methods share. `read` takes frames
 * from `decodeOne`, converts each one and cuts what lies before the last seek's target. `seek`
 * moves the demuxer, then clears codec, resampler and end flags together, so that nothing from the
 * old position reaches the next `read`.
 */
#include "Corvel/Media/VideoAudioDecoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "CorvelRender/Photos/VideoProbe.h"

namespace corvel {

// Owns the FFmpeg objects. The free functions in the destructor accept null pointers, so `open`
// can return at any step and leave a half-built state to clean itself up.
struct VideoAudioDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    int rate = 0;
    int channels = 0;
    // Seconds per tick of the stream's timestamps.
    double timeBase = 0;
    // The stream's first timestamp in ticks; it counts as second 0 for seeking and for placing
    // frames.
    std::int64_t origin = 0;
    double dropUntil = 0;   ///< seconds; samples before it are skipped after a seek
    bool inputEnded = false;
    bool drained = false;

    ~State()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // The next decoded frame in `frame`; false at the end.
    bool decodeOne()
    {
        while (!drained) {
            // The codec is asked for a frame before it is fed, because one packet may hold several
            // frames; EAGAIN means it needs more input.
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
                return true;
            if (got == AVERROR_EOF) {
                drained = true;
                break;
            }
            if (got != AVERROR(EAGAIN))
                return false;
            if (inputEnded) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Any read failure counts as the end of the input, not just the end of the file. The
            // null packet then makes the codec release the frames it still holds before it reports
            // EOF.
            if (av_read_frame(format, packet) < 0) {
                inputEnded = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(codec, packet); // a damaged packet costs its sound only
            // Needed for skipped packets and sent ones alike: the codec takes its own reference,
            // and the packet is reused for the next read.
            av_packet_unref(packet);
        }
        return false;
    }
};

VideoAudioDecoder::VideoAudioDecoder(std::unique_ptr<State> state) : d_(std::move(state)) {}
VideoAudioDecoder::~VideoAudioDecoder() = default;

std::unique_ptr<VideoAudioDecoder> VideoAudioDecoder::open(const std::filesystem::path& path, int sampleRate,
                                                           int channels)
{
    if (sampleRate <= 0 || channels <= 0)
        return nullptr;
    quietFFmpegLog();
    auto s = std::make_unique<State>();
    if (avformat_open_input(&s->format, path.c_str(), nullptr, nullptr) < 0
        || avformat_find_stream_info(s->format, nullptr) < 0)
        return nullptr;
    const int index = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return nullptr;
    const AVStream* stream = s->format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        return nullptr;
    s->codec = avcodec_alloc_context3(decoder);
    if (s->codec == nullptr || avcodec_parameters_to_context(s->codec, stream->codecpar) < 0)
        return nullptr;
    // Tells the codec the unit of the packet timestamps, which it needs to correct them when it
    // trims samples.
    s->codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(s->codec, decoder, nullptr) < 0 || s->codec->sample_rate <= 0)
        return nullptr;
    AVChannelLayout out;
    av_channel_layout_default(&out, channels);
    // `AV_SAMPLE_FMT_S16` is the interleaved layout, so the output is a single plane, which `read`
    // relies on when it passes one pointer. The resampler copies the channel layout, so `out` can
    // be released right after.
    const int made = swr_alloc_set_opts2(&s->resampler, &out, AV_SAMPLE_FMT_S16, sampleRate, &s->codec->ch_layout,
                                         s->codec->sample_fmt, s->codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(s->resampler) < 0)
        return nullptr;
    // Lets the demuxer drop the other streams' packets, pictures included, rather than hand them
    // over to be thrown away.
    for (unsigned i = 0; i < s->format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            s->format->streams[i]->discard = AVDISCARD_ALL;
    s->stream = index;
    s->rate = sampleRate;
    s->channels = channels;
    s->timeBase = av_q2d(stream->time_base);
    s->origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return std::unique_ptr<VideoAudioDecoder>(new VideoAudioDecoder(std::move(s)));
}

int VideoAudioDecoder::sampleRate() const noexcept { return d_->rate; }
int VideoAudioDecoder::channels() const noexcept { return d_->channels; }

void VideoAudioDecoder::seek(double seconds)
{
    State& s = *d_;
    const double target = std::max(seconds, 0.0);
    // With ticks of 1/48000 s and an origin of 1024, 2.5 s becomes 1024 + 120000 = 121024. The
    // backward flag asks for a point at or before it, and `dropUntil` takes care of the surplus.
    const auto timestamp = s.origin + static_cast<std::int64_t>(std::floor(target / s.timeBase));
    // If the seek fails, reading restarts at the stream's start and drops everything up to the
    // target: slower, but at the right place.
    if (av_seek_frame(s.format, s.stream, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(s.format, s.stream, s.origin, AVSEEK_FLAG_BACKWARD);
    // Also takes the codec out of its drained state, so sound can be read again after the end was
    // reached.
    avcodec_flush_buffers(s.codec);
    // What the resampler holds belongs to the old position.
    swr_init(s.resampler);
    s.inputEnded = false;
    s.drained = false;
    s.dropUntil = target;
}

QByteArray VideoAudioDecoder::read(int frames)
{
    State& s = *d_;
    QByteArray out;
    const int bytesPerFrame = s.channels * 2;
    // Whole converted frames are appended, so the result can exceed the request: asking for 1000
    // with chunks of 1024 returns 1024.
    while (out.size() / bytesPerFrame < frames && s.decodeOne()) {
        const AVFrame* f = s.frame;
        std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        // A frame without a timestamp is taken to start at the target, so nothing is cut from it.
        const double start = pts == AV_NOPTS_VALUE ? s.dropUntil : static_cast<double>(pts - s.origin) * s.timeBase;
        // An upper bound that includes samples the resampler still holds; the chunk is cut to the
        // real count after the conversion.
        const int room = swr_get_out_samples(s.resampler, f->nb_samples);
        if (room <= 0)
            continue;
        QByteArray chunk(room * bytesPerFrame, Qt::Uninitialized);
        auto* target = reinterpret_cast<std::uint8_t*>(chunk.data());
        const int converted = swr_convert(s.resampler, &target, room, const_cast<const std::uint8_t**>(f->extended_data),
                                          f->nb_samples);
        av_frame_unref(s.frame);
        if (converted <= 0)
            continue;
        chunk.truncate(converted * bytesPerFrame);
        // Samples of the frame that lie before the seek's target are dropped.
        if (start < s.dropUntil) {
            // For a target of 2.5 s, a frame starting at 2.49 s loses 480 sample frames at 48000
            // Hz, or 1920 bytes in stereo. Rounding before multiplying keeps the cut on a whole
            // sample frame, so the channels do not swap.
            const auto skip = static_cast<qsizetype>(std::llround((s.dropUntil - start) * s.rate)) * bytesPerFrame;
            if (skip >= chunk.size())
                continue;
            chunk.remove(0, skip);
        }
        // Reached only once sound at or past the target is found; chunks dropped whole leave the
        // target in place for the next frame.
        s.dropUntil = 0;
        out.append(chunk);
    }
    return out;
}

} // namespace corvel
