#pragma once
// Reads the sound of a video file as interleaved signed 16-bit samples at
// the rate and channel count a sound output asks for, from any instant on
// (samples before it are dropped after the seek). One decoder belongs to
// one thread at a time; it blocks while it works.

#include <QByteArray>

#include <filesystem>
#include <memory>

namespace corvel {

class VideoAudioDecoder {
public:
    /// Nothing for a file without a decodable sound stream.
    static std::unique_ptr<VideoAudioDecoder> open(const std::filesystem::path& path, int sampleRate, int channels);
    ~VideoAudioDecoder();
    VideoAudioDecoder(const VideoAudioDecoder&) = delete;
    VideoAudioDecoder& operator=(const VideoAudioDecoder&) = delete;

    int sampleRate() const noexcept;
    int channels() const noexcept;
    /// The next samples read come from `seconds` on.
    void seek(double seconds);
    /// About `frames` sample frames (fewer at the end, none once it is
    /// reached), as bytes: frames × channels × 2.
    QByteArray read(int frames);

private:
    struct State;
    explicit VideoAudioDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d_;
};

} // namespace corvel
