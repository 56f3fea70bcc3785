#pragma once
// The video editor's looping player: it owns a `VideoPlayer`, follows its
// clock every 50 ms (`time`), and while playing sends it back to `start`
// whenever it reaches `end`. The editor drives the player itself (play,
// pause, seeks) and keeps `isPlaying`, `start` and `end` up to date.
// `teardown` pauses and stops the ticks; the player's worker ends with the
// model. Main thread.

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>

#include "Corvel/Media/VideoPlayer.h"

namespace corvel {

class VideoPlayerModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying WRITE setPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(double end READ end WRITE setEnd NOTIFY endChanged)
public:
    static constexpr int tickMilliseconds = 50;

    /// Paused at the start; the ticks run from now on.
    explicit VideoPlayerModel(std::filesystem::path file, QObject* parent = nullptr);
    ~VideoPlayerModel() override;

    VideoPlayer& player() noexcept { return *player_; }

    double time() const noexcept { return time_; }
    bool isPlaying() const noexcept { return isPlaying_; }
    double start() const noexcept { return start_; }
    double end() const noexcept { return end_; }
    void setTime(double seconds);
    void setPlaying(bool playing);
    void setStart(double seconds);
    void setEnd(double seconds);

    /// One tick with the player's clock at `playerTime`: `time` follows, and
    /// while playing at or past `end` the player goes back to `start`.
    void tick(double playerTime);
    /// Whether the ticks still run.
    bool observing() const noexcept { return ticks_.isActive(); }
    /// Pauses the player and stops the ticks; again, it only pauses.
    void teardown();

signals:
    void timeChanged();
    void isPlayingChanged();
    void startChanged();
    void endChanged();

private:
    std::unique_ptr<VideoPlayer> player_;
    QTimer ticks_;
    double time_ = 0;
    bool isPlaying_ = false;
    double start_ = 0;
    double end_ = 0;
};

} // namespace corvel
