#pragma once
// The sheets of the photos and videos of the activity screen: the position
// sheet and the edit sheet opened while the media state holds an item for
// them, and the preview of an item opened with the desktop's own application.
// The screen builds the photos section where it stands; the map cards take
// their markers from the same media state.

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>

#include "Corvel/MapWidget/TrackMapView.h"

class QWidget;

namespace corvel {

class ActivityDetailModel;
class ActivityMediaState;
class ActivityPhotosSection;
class MediaPositionEditor;

class ActivityMediaSheets final : public QObject {
    Q_OBJECT
public:
    ActivityMediaSheets(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                        std::optional<TrackMapView::TileSource> tiles);

    ActivityMediaState& media() const noexcept { return media_; }
    ActivityPhotosSection* section() const noexcept { return section_; }
    MediaPositionEditor* positionEditor() const;
    QWidget* editSheet() const;
    /// How a preview file is opened (tests see it instead).
    void setOpener(std::function<void(const std::filesystem::path&)> opener) { opener_ = std::move(opener); }

private:
    void followSheets();
    void followPreview();

    QWidget& host_;
    ActivityDetailModel& model_;
    ActivityMediaState& media_;
    std::optional<TrackMapView::TileSource> tiles_;
    ActivityPhotosSection* section_ = nullptr;
    QPointer<MediaPositionEditor> position_;
    QPointer<QWidget> edit_;
    std::function<void(const std::filesystem::path&)> opener_;
};

/// Follows the sheets of the screen's media; `section` is the screen's photos section.
ActivityMediaSheets& attachActivityMedia(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                                         std::optional<TrackMapView::TileSource> tiles);
/// The screen's media, once attached.
ActivityMediaSheets* activityMediaOf(const QWidget& host);

} // namespace corvel
