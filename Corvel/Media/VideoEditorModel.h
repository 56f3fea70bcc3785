#pragma once
// The state of the video editor without its widgets: the loaded video (its
// file, displayed size and duration), the looping player, the kept part,
// the format and crop of the picture, the filmstrip and the export of the
// kept part, cropped, to a new MP4 in the temporary folder. Main thread;
// the probing, the filmstrip and the export run on the pool.

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QFuture>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/Media/CropRatio.h"
#include "Corvel/Media/VideoPlayerModel.h"
#include "CorvelRender/Photos/PhotoAsset.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"

namespace corvel {

class VideoEditorModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int filmstripCount = 12;
    static constexpr double minimumClip = 0.3;   ///< seconds
    static constexpr double restartMargin = 0.05; ///< seconds before the end that restart a play
    static constexpr QSize filmstripFrame{200, 200};

    explicit VideoEditorModel(QObject* parent = nullptr);
    /// Tears the player down and ends the filmstrip's work before returning.
    ~VideoEditorModel() override;

    /// Finds the item's video, reads its size and duration, makes the
    /// player and starts the filmstrip. Without a readable video nothing
    /// gets ready.
    QCoro::Task<> loadVideo(PhotoAsset asset);

    const std::optional<PlayableVideo>& video() const noexcept { return video_; }
    VideoPlayerModel* playback() noexcept { return playback_.get(); }
    QSize displaySize() const noexcept { return displaySize_; }
    double duration() const noexcept { return duration_; }
    double startT() const noexcept { return startT_; }
    double endT() const noexcept { return endT_; }
    CropRatio ratio() const noexcept { return ratio_; }
    QRectF crop() const noexcept { return crop_; }
    bool isExporting() const noexcept { return isExporting_; }
    const std::vector<QImage>& thumbnails() const noexcept { return thumbnails_; }

    void setStartT(double seconds);
    void setEndT(double seconds);
    void setRatio(CropRatio ratio);
    void setCrop(QRectF crop);

    /// width ÷ height of the displayed picture; 16/9 while it has no height.
    double videoAspect() const noexcept;
    /// The picture area: the displayed size (16 × 9 without one) fitted in 620 × 340 points.
    QSizeF displayedSize() const noexcept;
    std::optional<double> normalizedAspect() const noexcept;
    void resetCrop();

    /// The playback model's time; 0 without one.
    double playhead() const noexcept;
    /// Seeks the player; the time follows at the next tick.
    void setPlayhead(double seconds);
    void togglePlayback();

    /// "Extrait 0:05 → 1:12  ·  1:07".
    QString summary() const;
    bool canSave() const noexcept;

    /// Writes the kept part, cropped, to "edit-<UUID>.mp4" in the temporary
    /// folder; emits `exported` with its path once written. A failed export
    /// leaves everything as it was.
    QCoro::Task<> exportClip();
    /// Tears the player down and emits `cancelled`.
    void cancel();
    void teardown();

    /// "m:ss" of the time rounded to the second (minutes beyond 59; 0:00 below 0).
    static QString timeLabel(double seconds);
    /// The player's target when play is pressed with the clock at `time`.
    static double playTarget(double time, double start, double end) noexcept;

signals:
    void changed();
    void playbackCreated();
    void thumbnailsChanged();
    void exported(QString path);
    void cancelled();

private:
    void generateFilmstrip(std::filesystem::path file, double duration);

    std::optional<PlayableVideo> video_;
    std::unique_ptr<VideoPlayerModel> playback_;
    QSize displaySize_;
    double duration_ = 0;
    double startT_ = 0;
    double endT_ = 0;
    CropRatio ratio_ = CropRatio::original;
    QRectF crop_{0.05, 0.05, 0.9, 0.5};
    bool isExporting_ = false;
    std::vector<QImage> thumbnails_;
    std::shared_ptr<std::atomic<bool>> stopFilmstrip_ = std::make_shared<std::atomic<bool>>(false);
    QFuture<void> filmstripWork_;
};

} // namespace corvel
