/*
 * Keeps the route screen's sizes, open sections and map layer. Sizes and sections are not stored
 * here: their getters read the hub's preferences, their setters write them, and a watch turns
 * changes into settingsChanged. The layer is different: the session holds it and this model keeps
 * a copy, which follows the session only through readLayer() and setSelectedLayerRaw().
 */
#include "Corvel/Route/RouteLayoutModel.h"

#include <algorithm>

#include "Corvel/Route/RouteDetailModel.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

namespace PK = PreferenceKeys;

RouteLayoutModel::RouteLayoutModel(RouteDetailModel& screen) : screen_(screen)
{
    new SettingsWatch(screen_.hub().defaults(),
                      {PK::parcoursInspectorWidth.name, PK::parcoursMapHeight.name, PK::parcoursProfileHeight.name,
                       PK::parcoursAddKm.name, PK::parcoursAddGainMax.name, PK::parcoursRecalcKm.name,
                       PK::parcoursRecalcGain.name, PK::parcSecInfo.name, PK::parcSecMap.name,
                       PK::parcSecProfile.name, PK::parcSecStages.name, PK::parcSecNotes.name},
                      [this] { emit settingsChanged(); }, this);
}

void RouteLayoutModel::readLayer() { layerRaw_ = screen_.session().layerRaw(); }

void RouteLayoutModel::setSelectedLayerRaw(const std::string& raw)
{
    // The copy is set before the signal, so listeners read the new layer. No layer key is in the
    // watched list above, so the change is announced here.
    layerRaw_ = raw;
    screen_.session().setLayerRaw(raw);
    emit settingsChanged();
}

double RouteLayoutModel::inspectorWidth() const { return screen_.hub().defaults().value(PK::parcoursInspectorWidth); }
void RouteLayoutModel::setInspectorWidth(double width) { screen_.hub().defaults().set(PK::parcoursInspectorWidth, width); }
double RouteLayoutModel::mapHeight() const { return screen_.hub().defaults().value(PK::parcoursMapHeight); }
void RouteLayoutModel::setMapHeight(double height) { screen_.hub().defaults().set(PK::parcoursMapHeight, height); }
double RouteLayoutModel::profileHeight() const { return screen_.hub().defaults().value(PK::parcoursProfileHeight); }
void RouteLayoutModel::setProfileHeight(double height)
{
    // Of the three sizes only this one is clamped: a height below profileHeightMin is stored as
    // profileHeightMin.
    screen_.hub().defaults().set(PK::parcoursProfileHeight, std::clamp(height, profileHeightMin, profileHeightMax));
}

namespace {
const PreferenceKey<bool>& sectionKey(RouteLayoutModel::Section section)
{
    using S = RouteLayoutModel::Section;
    switch (section) {
    case S::info: return PK::parcSecInfo;
    case S::map: return PK::parcSecMap;
    case S::profile: return PK::parcSecProfile;
    case S::stages: return PK::parcSecStages;
    case S::notes: return PK::parcSecNotes;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new section lacks its case.
    return PK::parcSecInfo;
}
} // namespace

bool RouteLayoutModel::isExpanded(Section section) const { return screen_.hub().defaults().value(sectionKey(section)); }

void RouteLayoutModel::toggleSection(Section section)
{
    screen_.hub().defaults().set(sectionKey(section), !isExpanded(section));
    emit settingsChanged();
}

} // namespace corvel
