#pragma once
// The desktop's sound output as the video player uses it. Qt Multimedia, and
// with it PulseAudio and some dozen codec libraries, lives in a module of the
// program's own (the corvel-sound library) loaded when the first player is
// made, so that a start, which plays nothing, does not wait for their loading.

#include <memory>

class QIODevice;

namespace corvel {

class SoundOutput {
public:
    SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;
    virtual ~SoundOutput() = default;

    /// The format the output takes: 16-bit samples, interleaved.
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;
    /// Pulls the sound from `source` (opened for reading): from its start on
    /// the first call, from where it was suspended afterwards.
    virtual void play(QIODevice* source) = 0;
    /// Stops pulling until the next `play`; nothing when not playing.
    virtual void suspend() = 0;
    /// Stops for good (before the source goes).
    virtual void stop() = 0;
};

/// The default output of the desktop at one or two channels; null when there
/// is none, it takes no 16-bit sound, or the module cannot be loaded (the
/// player is then silent). Main thread only.
std::unique_ptr<SoundOutput> openSoundOutput();

/// The module's entry point, found by this name.
using OpenSoundOutput = SoundOutput*();
inline constexpr const char* openSoundOutputName = "corvel_open_sound_output";

} // namespace corvel
