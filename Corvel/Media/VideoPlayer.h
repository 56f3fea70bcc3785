#pragma once
// Plays one video file: a worker thread of its own decodes the pictures
// (VideoFrameDecoder) and hands over each one as it falls due on the
// player's clock; seeks are exact to the frame. The latest picture is
// fitted in the box the surface asks for, so painting it is a copy. Where
// the desktop has a sound output, a second worker decodes the sound
// (VideoAudioDecoder) into the output from the same instants; else the
// player is silent. Made, driven and destroyed on the main thread; the
// destructor stops the workers and waits for them, so nothing of the
// player outlives it.

#include <QImage>
#include <QObject>
#include <QSize>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace corvel {

class SoundOutput;

class VideoPlayer final : public QObject {
    Q_OBJECT
public:
    /// The file is opened on the worker; a file that cannot be decoded gives
    /// a player that shows nothing and whose time stays where it is put.
    explicit VideoPlayer(std::filesystem::path file, QObject* parent = nullptr);
    /// The worker threads' names.
    static constexpr const char* threadName = "corvel-player";
    static constexpr const char* soundThreadName = "corvel-sound";
    ~VideoPlayer() override;

    void play();
    void pause();
    /// The picture at `seconds` is shown next; the clock is there at once.
    void seek(double seconds);

    /// The clock, seconds from the video's start: it runs while playing
    /// and stops at the end of the video.
    double currentTime() const;
    bool isPlaying() const;
    /// The latest picture handed over (null before the first one).
    QImage currentFrame() const;
    /// The box, in pixels, that pictures are fitted in from now on.
    void setOutputSize(QSize pixels);
    /// The video could not be opened or decoded (known once the worker tried).
    bool failed() const;
    /// Whether the sound goes to an output (a sound stream and an output exist).
    bool hasSound() const;

signals:
    /// A new picture is there (from the worker thread; connect queued or auto).
    void frameChanged();

private:
    using Clock = std::chrono::steady_clock;
    void run(std::filesystem::path file);
    void runSound(std::filesystem::path file, int sampleRate, int channels);
    void startSound(const std::filesystem::path& file);
    class SoundQueue;
    double clockLocked(Clock::time_point now) const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool playing_ = false;
    bool failed_ = false;
    std::optional<double> seekTarget_;
    bool sizeChanged_ = false;
    QSize outputSize_;
    double anchorTime_ = 0;          ///< the clock at `anchorWall_`
    Clock::time_point anchorWall_;
    double duration_ = -1;           ///< negative until known
    QImage frame_;
    std::thread worker_;

    // The sound, where an output exists: the queue the output pulls from.
    std::unique_ptr<SoundQueue> sound_;
    std::unique_ptr<SoundOutput> sink_;
    std::optional<double> soundSeek_;
    bool soundEnded_ = false;
    bool soundFailed_ = false;
    std::thread soundWorker_;
};

} // namespace corvel
