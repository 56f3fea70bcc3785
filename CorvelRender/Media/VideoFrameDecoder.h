#pragma once
// Reads the pictures of a video file in order with FFmpeg, and jumps to the
// picture shown at any instant: the decoder seeks to the keyframe before it
// and decodes forward, so a seek is exact to the frame. Pictures come out
// upright (after the display matrix) and fitted in the box asked for. One
// decoder belongs to one thread at a time; it blocks while it works.

#include <QImage>
#include <QSize>

#include <filesystem>
#include <memory>
#include <optional>

namespace corvel {

class VideoFrameDecoder {
public:
    /// Nothing for a file FFmpeg cannot open or without a decodable video stream.
    static std::unique_ptr<VideoFrameDecoder> open(const std::filesystem::path& path);
    ~VideoFrameDecoder();
    VideoFrameDecoder(const VideoFrameDecoder&) = delete;
    VideoFrameDecoder& operator=(const VideoFrameDecoder&) = delete;

    /// Seconds; 0 when the container does not say.
    double duration() const noexcept;
    /// The picture's size as displayed, in pixels.
    QSize displaySize() const noexcept;

    /// Makes the picture shown at `seconds` the current one (the last one
    /// that starts at or before it; the first when it lies before them all).
    /// False when nothing could be decoded.
    bool seek(double seconds);
    /// Moves to the next picture; false at the end of the stream.
    bool advance();
    /// The start of the next picture, decoding it when needed; nothing at the end.
    std::optional<double> nextTime();

    bool hasCurrent() const noexcept;
    /// Seconds from the video's start.
    double currentTime() const noexcept;
    /// The current picture, upright, fitted in `box` pixels (aspect kept;
    /// the displayed size when the box is empty). Null without a picture.
    QImage currentImage(QSize box);

private:
    struct State;
    explicit VideoFrameDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> d_;
};

} // namespace corvel
