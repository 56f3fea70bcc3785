/*
 * Holds what one window shows and selects, and signals listeners when a part of it changes. Plain
 * setters go through setIfChanged, while the two counters signal on each increment. selectCourse
 * and selectRaid act at once when their full list is already the destination; otherwise they store
 * a pending id and then change the destination. handOverPendingSelections, run in reaction to that
 * change, turns the pending id into the real selection and clears it. The conversions at the top
 * give the modes their text form and the destinations their hash.
 */
#include "Corvel/Shell/AppNavigationModel.h"

#include <array>
#include <functional>
#include <string>

#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace {

constexpr std::array<VisualizationMode, 3> visualizationModes = {
    VisualizationMode::activities, VisualizationMode::statistics, VisualizationMode::mapOverview};

// Shifted copies of the old seed enter the sum, so the result depends on the order in which values
// are mixed in.
void combine(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}


} // namespace

std::string_view rawValue(VisualizationMode mode) noexcept
{
    switch (mode) {
    case VisualizationMode::activities: return "activities";
    case VisualizationMode::statistics: return "statistics";
    case VisualizationMode::mapOverview: return "mapOverview";
    }
    // Reached only by a value outside the three cases, which then reads as activities.
    return "activities";
}

template <>
std::optional<VisualizationMode> fromRawValue<VisualizationMode>(std::string_view text)
{
    // Searching through rawValue keeps both directions in step. The match is exact: "statistics"
    // is found, "Statistics" gives nullopt.
    for (const VisualizationMode mode : visualizationModes)
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

template <>
std::span<const VisualizationMode> allCases<VisualizationMode>()
{
    return visualizationModes;
}

std::size_t hashValue(const SidebarDestination& d) noexcept
{
    // Absent fields add nothing, so allRaids hashes to 2 alone, while a yearType starts at 7 and
    // mixes in its type, then its year. Equal destinations therefore hash alike.
    std::size_t seed = static_cast<std::size_t>(d.kind);
    if (d.type)
        combine(seed, std::hash<std::string_view>{}(rawValue(*d.type)));
    if (d.year)
        combine(seed, std::hash<int>{}(*d.year));
    if (d.filterId)
        combine(seed, std::hash<Uuid>{}(*d.filterId));
    return seed;
}

AppNavigationModel::AppNavigationModel(QObject* parent) : QObject(parent) {}

void AppNavigationModel::setListSelection(Selection value)
{
    setIfChanged(listSelection_, std::move(value), this, &AppNavigationModel::listSelectionChanged);
}

void AppNavigationModel::setVisualizationMode(VisualizationMode value)
{
    setIfChanged(visualizationMode_, value, this, &AppNavigationModel::visualizationModeChanged);
}

void AppNavigationModel::incrementNewRaidToken()
{
    ++newRaidToken_;
    emit newRaidTokenChanged();
}

void AppNavigationModel::incrementNewStagedRouteToken()
{
    ++newStagedRouteToken_;
    emit newStagedRouteTokenChanged();
}

void AppNavigationModel::setSidebarSelection(SidebarDestination value)
{
    setIfChanged(sidebarSelection_, std::move(value), this, &AppNavigationModel::sidebarSelectionChanged);
}

void AppNavigationModel::setEditingSmartFilter(std::optional<SmartFilter> value)
{
    setIfChanged(editingSmartFilter_, std::move(value), this, &AppNavigationModel::editingSmartFilterChanged);
}

void AppNavigationModel::setSelectedStageId(std::optional<Uuid> value)
{
    setIfChanged(selectedStageId_, value, this, &AppNavigationModel::selectedStageIdChanged);
}

void AppNavigationModel::setShowStageInspector(bool value)
{
    setIfChanged(showStageInspector_, value, this, &AppNavigationModel::showStageInspectorChanged);
}

void AppNavigationModel::setPendingCourseSelection(std::optional<Uuid> value)
{
    setIfChanged(pendingCourseSelection_, value, this, &AppNavigationModel::pendingCourseSelectionChanged);
}

void AppNavigationModel::setSelectedRaidInListId(std::optional<Uuid> value)
{
    setIfChanged(selectedRaidInListId_, value, this, &AppNavigationModel::selectedRaidInListIdChanged);
}

void AppNavigationModel::setPendingRaidSelection(std::optional<Uuid> value)
{
    setIfChanged(pendingRaidSelection_, value, this, &AppNavigationModel::pendingRaidSelectionChanged);
}

void AppNavigationModel::selectCourse(Uuid id)
{
    setSelectedStageId(std::nullopt);
    // Setting the same destination again would signal nothing and leave a pending id waiting, so
    // the route is selected directly here.
    if (sidebarSelection_ == SidebarDestination::allCourses()) {
        setListSelection({id});
        return;
    }
    // The pending route first, so that the reaction to the destination finds it.
    setPendingCourseSelection(id);
    setSidebarSelection(SidebarDestination::allCourses());
}

void AppNavigationModel::selectRaid(Uuid id)
{
    if (sidebarSelection_ == SidebarDestination::allRaids()) {
        // A highlighted raid is held apart from the list selection, so the routes or activities
        // selected before are dropped along with the stage.
        setListSelection({});
        setSelectedStageId(std::nullopt);
        setSelectedRaidInListId(id);
        return;
    }
    setPendingRaidSelection(id);
    setSidebarSelection(SidebarDestination::allRaids());
}

std::optional<ActivityType> AppNavigationModel::selectedActivityType() const
{
    using Kind = SidebarDestination::Kind;
    switch (sidebarSelection_.kind) {
    case Kind::activityType:
    case Kind::courseType:
    case Kind::raidType:
    case Kind::yearType: return sidebarSelection_.type;
    default: return std::nullopt;
    }
}

void AppNavigationModel::handOverPendingSelections()
{
    if (pendingCourseSelection_) {
        // Copied first, because the pending value is cleared below; listeners to the selection
        // change still see it set.
        const Uuid route = *pendingCourseSelection_;
        setListSelection({route});
        setPendingCourseSelection(std::nullopt);
    } else {
        setListSelection({});
    }
    setSelectedStageId(std::nullopt);
    // With no pending raid this passes nullopt, so a change of destination also removes the old
    // highlight.
    setSelectedRaidInListId(pendingRaidSelection_);
    setPendingRaidSelection(std::nullopt);
}

} // namespace corvel
