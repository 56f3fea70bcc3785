#pragma once
// The screen of one activity: its sections in order in a scrolling column, and
// the fullscreen map laid over them while the fullscreen flag is set (in a
// window of its own, with the way out: button and Escape). It owns its model,
// follows the window's list for new snapshots of its activity, and presents
// the model's alerts and the share dialog.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityFullscreenMap.h"
#include "Corvel/MapWidget/TrackMapView.h"

#include <QMessageBox>
class QScrollArea;
class QToolButton;

namespace corvel {

class ActivityActionsBar;
class ActivityCoverView;
class ActivityHeartRateSection;
class ActivityInfoSection;
class ActivityMapSection;
class ActivityNotesSection;
class ActivityPhotosSection;
class ActivityProfileSection;
class ActivitySegmentsSection;
class ActivityPoiSection;
class ActivityTitleHeader;
class ShareSheetPresenter;

class ActivityDetailView final : public QWidget {
    Q_OBJECT

public:
    ActivityDetailView(ActivityDetailModel::Environment environment, ActivitySummary activity,
                       std::optional<TrackMapView::TileSource> tiles = std::nullopt, QWidget* parent = nullptr);
    ~ActivityDetailView() override;

    ActivityDetailModel& model() const noexcept { return *model_; }
    /// Shows another activity of the list in place.
    void showActivity(const Uuid& id);

    ActivityActionsBar* actionsBar() const noexcept { return actions_; }
    ActivityCoverView* cover() const noexcept { return cover_; }
    ActivityTitleHeader* titleHeader() const noexcept { return title_; }
    ActivityInfoSection* infoSection() const noexcept { return info_; }
    ActivityMapSection* mapSection() const noexcept { return map_; }
    ActivityProfileSection* profileSection() const noexcept { return profile_; }
    ActivitySegmentsSection* segmentsSection() const noexcept { return segments_; }
    ActivityPoiSection* poiSection() const noexcept { return pois_; }
    ActivityHeartRateSection* heartRateSection() const noexcept { return heartRate_; }
    ActivityPhotosSection* photosSection() const noexcept { return photos_; }
    ActivityNotesSection* notesSection() const noexcept { return notes_; }
    QWidget* noTrackNotice() const noexcept { return noTrack_; }
    ActivityFullscreenMap* fullscreenMap() const { return fullscreen_; }
    /// The fullscreen map's way out in the activity's own window; none otherwise.
    QToolButton* exitFullscreenButton() const { return fullscreen_ ? fullscreen_->exitButton() : nullptr; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    QMessageBox* alert() const { return alert_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followList();
    void refreshArms();
    void refreshFullscreen();
    void presentAlerts();
    /// "Film enregistré" (or the PDF's, the page's) once no other alert waits.
    void presentSaved();

    std::unique_ptr<ActivityDetailModel> model_;
    std::optional<TrackMapView::TileSource> tiles_;
    QScrollArea* scroll_;
    ActivityActionsBar* actions_;
    ActivityCoverView* cover_;
    ActivityTitleHeader* title_;
    ActivityInfoSection* info_;
    ActivityMapSection* map_;
    ActivityProfileSection* profile_;
    ActivitySegmentsSection* segments_;
    QWidget* noTrack_;
    ActivityHeartRateSection* heartRate_;
    ActivityPhotosSection* photos_;
    ActivityPoiSection* pois_;
    ActivityNotesSection* notes_;
    QPointer<ActivityFullscreenMap> fullscreen_;
    ShareSheetPresenter* share_;
    QPointer<QMessageBox> alert_;
};

} // namespace corvel
