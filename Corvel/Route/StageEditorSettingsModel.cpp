/*
 * Keeps the stage map's layer and height and the routing profile on top of the stored preferences.
 * The layer is held as raw text, so loadLayer must run after the editor changes stage; the height
 * and the profile are read from the preferences at each call. The setters store first and emit
 * settingsChanged last, so a slot that reads back gets the new value.
 */
#include "Corvel/Route/StageEditorSettingsModel.h"

#include <algorithm>

#include "Corvel/Route/StageEditorModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Routing/StageEditorMath.h"

namespace corvel {

namespace PK = PreferenceKeys;
namespace SM = StageEditorMath;

StageEditorSettingsModel::StageEditorSettingsModel(AppServices& hub, StageEditorModel& editor)
    : hub_(hub), editor_(editor)
{
}

void StageEditorSettingsModel::loadLayer()
{
    layerRaw_ = ItemSession::layerRaw(hub_.defaults(),
                                      ItemIdentity{ItemKind::stage, editor_.route().id, editor_.stageId()});
    emit settingsChanged();
}

MapLayer StageEditorSettingsModel::layer() const { return baseLayer(layerRaw_); }

void StageEditorSettingsModel::setLayer(MapLayer layer)
{
    layerRaw_ = std::string(rawValue(layer));
    ItemSession::setLayerRaw(hub_.defaults(),
                             ItemIdentity{ItemKind::stage, editor_.route().id, editor_.stageId()}, layerRaw_);
    emit settingsChanged();
}

double StageEditorSettingsModel::mapHeight() const
{
    return std::clamp(hub_.defaults().value(PK::stageMapHeight), SM::mapHeightMin, SM::mapHeightMax);
}

void StageEditorSettingsModel::resizeMap(double delta)
{
    // Starts from the clamped height, so a drag past the limit is not saved up: 690 + 30 gives
    // 700, and a following -10 gives 690.
    const double height = std::min(std::max(mapHeight() + delta, SM::mapHeightMin), SM::mapHeightMax);
    hub_.defaults().set(PK::stageMapHeight, height);
    emit settingsChanged();
}

std::string StageEditorSettingsModel::engineRaw() const { return hub_.defaults().value(PK::routeProfile); }

void StageEditorSettingsModel::setEngineRaw(const std::string& raw)
{
    // An unchanged profile is neither written nor signalled.
    if (raw == engineRaw())
        return;
    hub_.defaults().set(PK::routeProfile, raw);
    emit settingsChanged();
}

} // namespace corvel
