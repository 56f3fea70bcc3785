// The corvel-sound module: the desktop's sound output through Qt
// Multimedia's audio sink. Its only link to Qt Multimedia, loaded by
// openSoundOutput() when the first video player is made.

#include <algorithm>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include "Corvel/Media/SoundOutput.h"

namespace corvel {

namespace {

class QtSoundOutput final : public SoundOutput {
public:
    QtSoundOutput(const QAudioDevice& device, const QAudioFormat& format) : sink_(device, format) {}

    int sampleRate() const override { return sink_.format().sampleRate(); }
    int channelCount() const override { return sink_.format().channelCount(); }
    void play(QIODevice* source) override
    {
        if (sink_.state() == QAudio::StoppedState)
            sink_.start(source);
        else
            sink_.resume();
    }
    void suspend() override
    {
        if (sink_.state() != QAudio::StoppedState)
            sink_.suspend();
    }
    void stop() override { sink_.stop(); }

private:
    QAudioSink sink_;
};

} // namespace

} // namespace corvel

extern "C" __attribute__((visibility("default"))) corvel::SoundOutput* corvel_open_sound_output()
{
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return nullptr; // no sound output on this desktop
    QAudioFormat format = output.preferredFormat();
    format.setChannelCount(std::clamp(format.channelCount(), 1, 2));
    format.setSampleFormat(QAudioFormat::Int16);
    if (format.sampleRate() <= 0)
        format.setSampleRate(48000);
    if (!output.isFormatSupported(format))
        return nullptr;
    return new corvel::QtSoundOutput(output, format);
}
