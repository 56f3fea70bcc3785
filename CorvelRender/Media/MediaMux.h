#pragma once
// MP4 files joined and given a sound track without decoding their pictures:
// the raid film's clips copied end to end, each clip's times shifted to follow
// the one before, and a film's picture copied beside one AAC track encoded
// from planar float samples, both with their index in front (+faststart).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QSize>

#include "CorvelRender/Media/MediaHandles.h"

namespace corvel {

class VideoClipReader;

/// A write of the media layer that failed: what failed, in FFmpeg's words.
class MediaWriteError : public std::runtime_error {
public:
    MediaWriteError(const std::string& detail, bool diskFull) : std::runtime_error(detail), diskFull_(diskFull) {}
    /// The write found the disk (or the quota) full.
    bool diskFull() const noexcept { return diskFull_; }

private:
    bool diskFull_;
};

/// One clip to join, opened and probed once.
class MediaClip {
public:
    enum class Problem { unreadable, noPicture, empty };
    /// The clip, or why it cannot be joined (no file, no picture stream, no length).
    static std::unique_ptr<MediaClip> open(const std::filesystem::path& file, Problem& problem);
    ~MediaClip();
    MediaClip(const MediaClip&) = delete;
    MediaClip& operator=(const MediaClip&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    /// Seconds of its picture stream (else of the file).
    double duration() const noexcept { return duration_; }
    /// Where its sound starts, in seconds of its clock; nothing without sound.
    std::optional<double> audioStart() const noexcept { return audioStart_; }
    /// Its pictures' stored size (as encoded, before any turn).
    QSize storedSize() const noexcept { return storedSize_; }
    /// Same codec, size, pixel format and codec header: its pictures can follow the other's as they are.
    bool encodedAs(const MediaClip& other) const noexcept;
    /// A reader of its pictures over the file as opened here (not probed again); the clip is then spent.
    std::unique_ptr<VideoClipReader> takeReader();

    /// The pictures of `clips` copied into `output` one after another; each clip's start in seconds.
    /// Throws `MediaWriteError`.
    static std::vector<double> joinPictures(std::vector<std::unique_ptr<MediaClip>>& clips,
                                            const std::filesystem::path& output);

private:
    MediaClip() = default;
    std::filesystem::path file_;
    InputFormatPtr input_;
    int video_ = -1;
    double duration_ = 0;
    QSize storedSize_;
    std::optional<double> audioStart_;
};

namespace MediaMux {

/// A film's sound as the encoder comes to it, in order from its start: writes `count` samples of
/// each channel from sample `from` into `left` and `right` (given as silence, to be overwritten
/// where there is sound) and gives the sound's length in samples as far as it is known by then
/// (at least the end of every sound that starts before `from` + `count`).
using SoundSource = std::function<std::size_t(std::size_t from, std::size_t count, float* left, float* right)>;

/// Writes `output` (a new file): the picture stream of `muted` copied, beside
/// one stereo AAC track of `sound` at `sampleRate`, laid from the picture's
/// start and padded with silence to its length, asked for a frame at a time so
/// that a long film's sound is never held whole. Throws `MediaWriteError`
/// ("film muet" when `muted` cannot be read).
void addSoundTrack(const std::filesystem::path& muted, const SoundSource& sound, int sampleRate,
                   const std::filesystem::path& output);

} // namespace MediaMux
} // namespace corvel
