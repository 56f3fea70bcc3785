#pragma once
// Reads the sound of a video file, resampled to the format its user asks for
// (a sound output's interleaved 16-bit samples, or the films' planar floats),
// from any instant on (samples before it are dropped after the seek). One
// decoder belongs to one thread at a time; it blocks while it works.

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "CorvelRender/Media/AudioStreamDecoder.h"

namespace corvel {

class VideoAudioDecoder {
public:
    /// Nothing for a file without a decodable sound stream.
    static std::unique_ptr<VideoAudioDecoder> open(const std::filesystem::path& path, AudioFormat format);
    /// The same, as interleaved signed 16-bit samples.
    static std::unique_ptr<VideoAudioDecoder> open(const std::filesystem::path& path, int sampleRate, int channels);
    ~VideoAudioDecoder();
    VideoAudioDecoder(const VideoAudioDecoder&) = delete;
    VideoAudioDecoder& operator=(const VideoAudioDecoder&) = delete;

    int sampleRate() const noexcept;
    int channels() const noexcept;
    /// The first instant of the file's picture, in seconds of the sound's clock
    /// (its video stream's start; 0 without one).
    double pictureStart() const noexcept;
    /// The next samples read come from `seconds` on.
    void seek(double seconds);
    /// About `frames` sample frames (fewer at the end, none once it is
    /// reached), as bytes: frames × channels × 2. Interleaved 16-bit only.
    QByteArray read(int frames);

    /// The next decoded frame's samples and its start in seconds of the
    /// stream's clock (nothing when it has no time); false at the end.
    bool next(AudioChunk& chunk, std::optional<double>& start);
    /// What the resampler still holds once `next` has said the end.
    bool drain(AudioChunk& chunk);

private:
    struct State;
    explicit VideoAudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d_;
};

} // namespace corvel
