#pragma once
// One sound stream decoded and resampled to the format its user asks for:
// the one place sound is decoded, for the player, the films' sound and the
// video exports. Its user feeds it the stream's packets (a file's reader
// reads them for it) and takes each decoded frame, converting those it keeps.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct AVPacket;
struct AVStream;

namespace corvel {

/// How the samples come out: interleaved signed 16-bit (a sound output's) or
/// one plane of 32-bit floats a channel (an encoder's, a mix's).
enum class SampleLayout { interleavedS16, planarFloat };

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    SampleLayout layout = SampleLayout::interleavedS16;
};

/// Samples resampled from one decoded frame (or what the resampler held).
struct AudioChunk {
    int samples = 0; ///< a channel's
    /// One plane when interleaved, one a channel when planar; each of `samples` samples.
    std::vector<std::vector<std::uint8_t>> planes;
};

class AudioStreamDecoder {
public:
    /// Nothing when the stream's codec has no decoder.
    static std::unique_ptr<AudioStreamDecoder> open(const AVStream& stream);
    ~AudioStreamDecoder();
    AudioStreamDecoder(const AudioStreamDecoder&) = delete;
    AudioStreamDecoder& operator=(const AudioStreamDecoder&) = delete;

    /// The stream's own rate (0 when it does not say) and channel count.
    int sourceRate() const noexcept;
    int sourceChannels() const noexcept;
    /// Converts from now on to `format`; false when no resampler can be made.
    bool resampleTo(AudioFormat format);

    /// Gives the decoder a packet of the stream, null at its end; false when refused
    /// (a damaged packet, which costs its sound only).
    bool send(const AVPacket* packet);
    enum class Received { frame, needsInput, ended, failed };
    /// The next decoded frame, kept until the next call.
    Received receive();
    /// The kept frame's time in the stream's time base (its best guess, else its own); nothing without one.
    std::optional<std::int64_t> framePts() const noexcept;
    /// The kept frame resampled; false when it cannot be.
    bool convert(AudioChunk& chunk);
    /// What the resampler still holds once the stream has ended.
    bool drain(AudioChunk& chunk);
    /// Forgets what the decoder and the resampler hold (after a seek).
    void restart();

private:
    struct State;
    explicit AudioStreamDecoder(std::unique_ptr<State> state);
    bool resample(const std::uint8_t** input, int inputSamples, AudioChunk& chunk);
    std::unique_ptr<State> d_;
};

} // namespace corvel
