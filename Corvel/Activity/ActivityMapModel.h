#pragma once
// What the activity screen's map section and its fullscreen map keep: the map
// layer (the session's rule), the track's colours, the slope overlay and the
// map's height (shared by every activity screen, in the settings), the
// fullscreen flag and the fullscreen profile's height and visibility.
//
// Main thread; a section model of `ActivityDetailModel`, over the activity's session.

#include <QObject>

#include <string>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"

namespace corvel {

class ActivityDetailModel;

class ActivityMapModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivityMapModel(ActivityDetailModel& screen);

    /// The layer of the stored text (ign_scan25 for an unknown text or "ign_slopes").
    MapLayer mapLayer() const;
    const std::string& layerRaw() const noexcept { return layerRaw_; }
    /// Stores the layer for this activity and as the default of activities without one.
    void setMapLayer(MapLayer layer);
    TrackColorMode trackColorMode() const;
    void setTrackColorMode(TrackColorMode mode);
    bool slopeOverlayEnabled() const;
    double slopeOverlayOpacity() const;
    void setSlopeOverlay(bool enabled, double opacity);
    /// The opacity the map is given: 0 while the overlay is off.
    double mapSlopeOpacity() const;
    double mapHeight() const;
    /// A change of the map handle's drag, `dy` points downwards since it began.
    void mapHeightDragChanged(double dy);
    void mapHeightDragEnded();
    double fsProfileHeight() const noexcept { return fsProfileHeight_; }
    /// Adds a committed upward drag to the fullscreen profile, within 140 … 560.
    void resizeFullscreenProfile(double upward);
    bool showFsProfile() const noexcept { return showFsProfile_; }
    void toggleFullscreenProfile();
    bool fullscreenMap() const;
    void setFullscreenMap(bool value);

signals:
    /// The track's colours, the slope overlay or the map's height (the
    /// screen's `settingsChanged` follows).
    void settingsChanged();
    void layerChanged();
    void fullscreenChanged();
    void fsProfileChanged();

private:
    friend class ActivityDetailModel;
    /// The session's layer for the activity shown.
    void readLayer();

    ActivityDetailModel& screen_;
    std::string layerRaw_ = "ign_scan25";
    ActivityDetailRules::MapHeightDrag drag_;
    double fsProfileHeight_ = 220;
    bool showFsProfile_ = true;
    bool ownFullscreen_ = false;
};

} // namespace corvel
