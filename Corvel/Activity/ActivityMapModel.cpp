/*
 * Keeps the map choices of the activity screen in three places. The layer goes to the session,
 * with its text copied in layerRaw_; the colours, slope overlay and map height live in the
 * defaults and are read again at every call; the profile's height and visibility are plain
 * members. Setters store before they emit, so a slot that reads back sees the new value.
 */
#include "Corvel/Activity/ActivityMapModel.h"

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace Keys = PreferenceKeys;
namespace R = ActivityDetailRules;

ActivityMapModel::ActivityMapModel(ActivityDetailModel& screen) : screen_(screen)
{
    // The standalone test is made when the signal arrives, not when it is connected. A standalone
    // screen ignores the window's flag and emits from setFullscreenMap instead.
    if (WindowModel* window = screen_.environment().window)
        connect(window, &WindowModel::mapFullscreenChanged, this, [this] {
            if (!screen_.environment().isStandaloneWindow)
                emit fullscreenChanged();
        });
}

void ActivityMapModel::readLayer()
{
    layerRaw_ = screen_.session().layerRaw();
    emit layerChanged();
}

MapLayer ActivityMapModel::mapLayer() const { return R::resolvedLayer(layerRaw_); }

void ActivityMapModel::setMapLayer(MapLayer layer)
{
    // The local copy is set before layerChanged goes out because mapLayer() resolves that copy,
    // not the session's text. The signal is sent even when the same layer is chosen again.
    const std::string raw(rawValue(layer));
    layerRaw_ = raw;
    screen_.session().setLayerRaw(raw);
    emit layerChanged();
}

TrackColorMode ActivityMapModel::trackColorMode() const
{
    return R::trackColorModeFrom(screen_.defaults().value(Keys::trackColorMode));
}

void ActivityMapModel::setTrackColorMode(TrackColorMode mode)
{
    // The stored text is compared as well as the resolved mode, so a text that merely resolves to
    // this mode is still replaced by the mode's own.
    if (mode == trackColorMode() && screen_.defaults().value(Keys::trackColorMode) == rawValue(mode))
        return;
    screen_.defaults().set(Keys::trackColorMode, std::string(rawValue(mode)));
    emit settingsChanged();
}

bool ActivityMapModel::slopeOverlayEnabled() const { return screen_.defaults().value(Keys::slopeOverlayEnabled); }

double ActivityMapModel::slopeOverlayOpacity() const { return screen_.defaults().value(Keys::slopeOverlayOpacity); }

void ActivityMapModel::setSlopeOverlay(bool enabled, double opacity)
{
    if (enabled == slopeOverlayEnabled() && opacity == slopeOverlayOpacity())
        return;
    screen_.defaults().set(Keys::slopeOverlayEnabled, enabled);
    screen_.defaults().set(Keys::slopeOverlayOpacity, opacity);
    emit settingsChanged();
}

double ActivityMapModel::mapSlopeOpacity() const { return slopeOverlayEnabled() ? slopeOverlayOpacity() : 0.0; }

double ActivityMapModel::mapHeight() const { return screen_.defaults().value(Keys::detailMapHeight); }

void ActivityMapModel::mapHeightDragChanged(double dy)
{
    // `dy` counts from the start of the drag, while mapHeight() already includes the earlier
    // moves. Simply adding them would count moves twice: reports of 10 then 15 would add 25
    // instead of 15. Hence drag_ lasts between calls, and mapHeightDragEnded must close it before
    // another drag.
    const double height = drag_.changed(mapHeight(), dy);
    if (height == mapHeight())
        return;
    screen_.defaults().set(Keys::detailMapHeight, height);
    emit settingsChanged();
}

void ActivityMapModel::mapHeightDragEnded() { drag_.ended(); }

void ActivityMapModel::resizeFullscreenProfile(double upward)
{
    if (setIfChanged(fsProfileHeight_, R::resizedFullscreenProfile(fsProfileHeight_, upward)))
        emit fsProfileChanged();
}

void ActivityMapModel::toggleFullscreenProfile()
{
    showFsProfile_ = !showFsProfile_;
    emit fsProfileChanged();
}

bool ActivityMapModel::fullscreenMap() const
{
    // Same condition as in setFullscreenMap; the two must stay alike, or a value would be written
    // to one flag and read from the other.
    if (screen_.environment().isStandaloneWindow || !screen_.environment().window)
        return ownFullscreen_;
    return screen_.environment().window->mapFullscreen();
}

void ActivityMapModel::setFullscreenMap(bool value)
{
    if (screen_.environment().isStandaloneWindow || !screen_.environment().window) {
        if (setIfChanged(ownFullscreen_, value))
            emit fullscreenChanged();
        return;
    }
    // Nothing is emitted here: the window's own signal comes back through the connection made in
    // the constructor.
    screen_.environment().window->setMapFullscreen(value);
}

} // namespace corvel
