/*
 * Decodes one audio stream with FFmpeg and converts its frames to a requested format. Packets go
 * in through send, and receive is called until it asks for more input. Each decoded frame sits in
 * one reused AVFrame that the next receive clears, so framePts and convert must come before it.
 * resampleTo has to succeed before convert or drain can give samples. At the end of the stream a
 * null packet flushes the decoder, and drain then empties the resampler.
 */
#include "CorvelRender/Media/AudioStreamDecoder.h"

#include "CorvelRender/Media/FFmpeg.h"

namespace corvel {

struct AudioStreamDecoder::State {
    AVCodecContextPtr codec;
    AVFramePtr frame = ffmpeg::newFrame();
    SwrContextPtr resampler;
    AudioFormat format;
};

AudioStreamDecoder::AudioStreamDecoder(std::unique_ptr<State> state) : d_(std::move(state)) {}
AudioStreamDecoder::~AudioStreamDecoder() = default;

std::unique_ptr<AudioStreamDecoder> AudioStreamDecoder::open(const AVStream& stream)
{
    auto state = std::make_unique<State>();
    state->codec = ffmpeg::openDecoder(stream);
    if (!state->codec || !state->frame)
        return nullptr;
    return std::unique_ptr<AudioStreamDecoder>(new AudioStreamDecoder(std::move(state)));
}

int AudioStreamDecoder::sourceRate() const noexcept { return d_->codec->sample_rate; }
int AudioStreamDecoder::sourceChannels() const noexcept { return d_->codec->ch_layout.nb_channels; }

bool AudioStreamDecoder::resampleTo(AudioFormat format)
{
    State& s = *d_;
    if (format.sampleRate <= 0 || format.channels <= 0 || s.codec->sample_rate <= 0)
        return false;
    // Zeroed: copying into a layout first frees what it held, which for
    // stack garbage is a wild free.
    AVChannelLayout out{};
    ffmpeg::api().av_channel_layout_default(&out, format.channels);
    // A stream that does not say its channels is taken as stereo.
    AVChannelLayout in{};
    if (s.codec->ch_layout.nb_channels > 0)
        ffmpeg::api().av_channel_layout_copy(&in, &s.codec->ch_layout);
    else
        ffmpeg::api().av_channel_layout_default(&in, 2);
    const AVSampleFormat sampleFormat = format.layout == SampleLayout::planarFloat ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    // A null resampler makes every later convert and drain return false.
    s.resampler = ffmpeg::newResampler(out, sampleFormat, format.sampleRate, in, s.codec->sample_fmt, s.codec->sample_rate);
    ffmpeg::api().av_channel_layout_uninit(&out);
    ffmpeg::api().av_channel_layout_uninit(&in);
    s.format = format;
    return s.resampler != nullptr;
}

bool AudioStreamDecoder::send(const AVPacket* packet)
{
    return ffmpeg::api().avcodec_send_packet(d_->codec.get(), packet) >= 0;
}

AudioStreamDecoder::Received AudioStreamDecoder::receive()
{
    State& s = *d_;
    ffmpeg::api().av_frame_unref(s.frame.get());
    const int got = ffmpeg::api().avcodec_receive_frame(s.codec.get(), s.frame.get());
    if (got == 0)
        return Received::frame;
    // Not an error: the decoder has no frame ready until another packet is sent.
    if (got == AVERROR(EAGAIN))
        return Received::needsInput;
    return got == AVERROR_EOF ? Received::ended : Received::failed;
}

std::optional<std::int64_t> AudioStreamDecoder::framePts() const noexcept
{
    const AVFrame& f = *d_->frame;
    const std::int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : f.pts;
    if (pts == AV_NOPTS_VALUE)
        return std::nullopt;
    return pts;
}

// Shared by convert and drain: null input with zero samples makes swr_convert hand out what it
// still holds. The chunk is emptied first, so a failure leaves no old samples in it.
bool AudioStreamDecoder::resample(const std::uint8_t** input, int inputSamples, AudioChunk& chunk)
{
    State& s = *d_;
    chunk.samples = 0;
    chunk.planes.clear();
    if (!s.resampler)
        return false;
    // An upper bound that includes samples still buffered inside the resampler. Zero is a success
    // with an empty chunk, a negative value an error.
    const int room = ffmpeg::api().swr_get_out_samples(s.resampler.get(), inputSamples);
    if (room <= 0)
        return room == 0;
    const bool planar = s.format.layout == SampleLayout::planarFloat;
    // For 1024 stereo samples, planar float takes two planes of 1024 × 4 = 4096 bytes, interleaved
    // 16-bit one plane of 1024 × 2 × 2 = 4096.
    const std::size_t planeBytes = static_cast<std::size_t>(room) * (planar ? sizeof(float) : 2 * static_cast<std::size_t>(s.format.channels));
    chunk.planes.assign(planar ? static_cast<std::size_t>(s.format.channels) : 1, std::vector<std::uint8_t>(planeBytes));
    std::vector<std::uint8_t*> out;
    for (auto& plane : chunk.planes)
        out.push_back(plane.data());
    const int made = ffmpeg::api().swr_convert(s.resampler.get(), out.data(), room, input, inputSamples);
    if (made < 0) {
        chunk.planes.clear();
        return false;
    }
    // The division gives the bytes of one sample step in a plane: 1000 samples made in room for
    // 1024 keep 1000 × 4 = 4000 of 4096 bytes.
    const std::size_t usedBytes = static_cast<std::size_t>(made) * (planeBytes / static_cast<std::size_t>(room));
    for (auto& plane : chunk.planes)
        plane.resize(usedBytes);
    chunk.samples = made;
    return true;
}

bool AudioStreamDecoder::convert(AudioChunk& chunk)
{
    AVFrame& f = *d_->frame;
    // extended_data, unlike the fixed data array, reaches every plane when a planar frame has more
    // than eight channels.
    return resample(const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples, chunk);
}

bool AudioStreamDecoder::drain(AudioChunk& chunk) { return resample(nullptr, 0, chunk); }

void AudioStreamDecoder::restart()
{
    State& s = *d_;
    // The flush also lets a decoder that has reached its end take packets again.
    ffmpeg::api().avcodec_flush_buffers(s.codec.get());
    // What the resampler holds belongs to the old position.
    if (s.resampler)
        ffmpeg::api().swr_init(s.resampler.get());
}

} // namespace corvel
