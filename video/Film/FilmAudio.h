#pragma once
// The last step of a track film: when video inserts played, the muted film's
// picture copied into the final MP4 (+faststart) beside one AAC sound track
// made of their sounds, each laid on its video's own clock (a sound stream
// that starts after its picture starts as late) at the moment its insert
// began, for as long as the insert's own frames or the sound last, with
// silence between and around, so that sound and picture start and end
// together. Without a sound to lay there is no sound track and no copy: the
// muted film, written with its index in front, becomes the film.

#include <filesystem>
#include <vector>

#include "video/Film/TrackVideoRecords.h"

namespace corvel::Film {

/// The PCM rate of the film's sound.
inline constexpr int audioSampleRate = 48000;

/// Writes `output` (replacing it); without a sound, moves `muted` there (same
/// file system). Throws `TrackVideoError` (`writerFailed`,
/// with FFmpeg's words in the detail) when the muted film cannot be read or
/// the film cannot be written; an insert whose sound cannot be read adds
/// nothing and the others are laid.
void muxAudio(const std::filesystem::path& muted, const std::vector<AudioInsert>& inserts,
              const std::filesystem::path& output);

/// The sound of one file from its picture's first instant (silence first when
/// the sound starts later, the sound before it left out), 48 kHz stereo planar
/// float, at most `seconds` long; empty when it has no readable sound.
std::vector<std::vector<float>> decodeAudio(const std::filesystem::path& file, double seconds);

} // namespace corvel::Film
