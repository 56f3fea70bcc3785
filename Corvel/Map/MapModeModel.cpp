/*
 * Builds a fresh model on each call and gives the caller ownership; the overview's model keeps
 * references to the window and the settings, so both must outlive it.
 */
#include "Corvel/Map/MapModeModel.h"

#include "Corvel/Map/MapOverviewModel.h"
#include "Corvel/Map/StagedRouteMapModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/WindowModel.h"

namespace corvel {

std::unique_ptr<MapOverviewModel> MapModeModel::makeOverview() const
{
    return std::make_unique<MapOverviewModel>(window_.trackReader(), window_, services_.defaults(), false);
}

std::unique_ptr<StagedRouteMapModel> MapModeModel::makeRouteMap(ActivitySummary route) const
{
    return std::make_unique<StagedRouteMapModel>(std::move(route), services_.repository(), services_.defaults());
}

} // namespace corvel
