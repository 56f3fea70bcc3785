#pragma once
// The sheets of the photos and videos of the activity screen: the position
// sheet and the edit sheet opened when the media state asks for them, each
// with its model made here and owned by it (the edit's lives on until its
// save ended), and the preview of an item opened with the desktop's own
// application. Another activity shown closes them.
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
class MediaEditModel;
class MediaPositionEditor;
struct PhotoAsset;

class ActivityMediaSheets final : public QObject {
    Q_OBJECT
public:
    ActivityMediaSheets(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                        std::optional<TrackMapView::TileSource> tiles);

    ActivityMediaState& media() const noexcept { return media_; }
    ActivityPhotosSection* section() const noexcept { return section_; }
    MediaPositionEditor* positionEditor() const;
    QWidget* editSheet() const;
    /// The model of the edit sheet open; none while none is.
    MediaEditModel* editModel() const;
    /// How a preview file is opened (tests see it instead).
    void setOpener(std::function<void(const std::filesystem::path&)> opener) { opener_ = std::move(opener); }

private:
    void openPosition(const PhotoAsset& asset, std::optional<double> manualMeters);
    void openEdit(const PhotoAsset& asset);
    void closeEdit();
    void sayFailure(const QString& text);
    void closeSheets();

    QWidget& host_;
    ActivityDetailModel& model_;
    ActivityMediaState& media_;
    std::optional<TrackMapView::TileSource> tiles_;
    ActivityPhotosSection* section_ = nullptr;
    QPointer<MediaPositionEditor> position_;
    QPointer<QWidget> edit_;
    QPointer<MediaEditModel> editing_;
    std::function<void(const std::filesystem::path&)> opener_;
};

/// Follows the sheets of the screen's media; `section` is the screen's photos section.
ActivityMediaSheets& attachActivityMedia(QWidget& host, ActivityDetailModel& model, ActivityPhotosSection* section,
                                         std::optional<TrackMapView::TileSource> tiles);
/// The screen's media, once attached.
ActivityMediaSheets* activityMediaOf(const QWidget& host);

} // namespace corvel
