/*
 * Samples the player's clock on a repeating timer, publishes it as a property and seeks back to
 * the loop start once playback reaches the end. The setters send nothing to the player.
 */
#include "Corvel/Media/VideoPlayerModel.h"

#include "CorvelQt/SetIfChanged.h"

namespace corvel {

VideoPlayerModel::VideoPlayerModel(std::filesystem::path file, QObject* parent)
    : QObject(parent), player_(std::make_unique<VideoPlayer>(std::move(file)))
{
    ticks_.setInterval(tickMilliseconds);
    connect(&ticks_, &QTimer::timeout, this, [this] { tick(player_->currentTime()); });
    ticks_.start();
}

VideoPlayerModel::~VideoPlayerModel() = default;

void VideoPlayerModel::setTime(double seconds) { setIfChanged(time_, seconds, this, &VideoPlayerModel::timeChanged); }
void VideoPlayerModel::setPlaying(bool playing)
{
    setIfChanged(isPlaying_, playing, this, &VideoPlayerModel::isPlayingChanged);
}
void VideoPlayerModel::setStart(double seconds)
{
    setIfChanged(start_, seconds, this, &VideoPlayerModel::startChanged);
}
void VideoPlayerModel::setEnd(double seconds) { setIfChanged(end_, seconds, this, &VideoPlayerModel::endChanged); }

void VideoPlayerModel::tick(double playerTime)
{
    // With start_ 2 and end_ 5, a playing tick at 5.03 publishes 5.03, then seeks to 2. Set end_
    // before playing: at its default 0, ticks from 0 on seek.
    setTime(playerTime);
    // The player keeps playing from the start: the loop is a seek, not a new play.
    if (isPlaying_ && playerTime >= end_)
        player_->seek(start_);
}

void VideoPlayerModel::teardown()
{
    player_->pause();
    ticks_.stop();
}

} // namespace corvel
