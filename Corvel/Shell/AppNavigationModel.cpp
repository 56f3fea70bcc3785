#include "Corvel/Shell/AppNavigationModel.h"

#include <array>
#include <functional>
#include <string>

namespace corvel {

namespace {

constexpr std::array<VisualizationMode, 3> visualizationModes = {
    VisualizationMode::activities, VisualizationMode::statistics, VisualizationMode::mapOverview};

void combine(std::size_t& seed, std::size_t value) noexcept
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

/// Stores `value` in `field` and emits `changed` only when it differs.
template <typename T, typename Signal>
void assign(AppNavigationModel* model, T& field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    emit(model->*changed)();
}

} // namespace

std::string_view rawValue(VisualizationMode mode) noexcept
{
    switch (mode) {
    case VisualizationMode::activities: return "activities";
    case VisualizationMode::statistics: return "statistics";
    case VisualizationMode::mapOverview: return "mapOverview";
    }
    return "activities";
}

template <>
std::optional<VisualizationMode> fromRawValue<VisualizationMode>(std::string_view text)
{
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
    assign(this, listSelection_, std::move(value), &AppNavigationModel::listSelectionChanged);
}

void AppNavigationModel::setVisualizationMode(VisualizationMode value)
{
    assign(this, visualizationMode_, value, &AppNavigationModel::visualizationModeChanged);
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
    assign(this, sidebarSelection_, std::move(value), &AppNavigationModel::sidebarSelectionChanged);
}

void AppNavigationModel::setEditingSmartFilter(std::optional<SmartFilter> value)
{
    assign(this, editingSmartFilter_, std::move(value), &AppNavigationModel::editingSmartFilterChanged);
}

void AppNavigationModel::setSelectedStageId(std::optional<Uuid> value)
{
    assign(this, selectedStageId_, value, &AppNavigationModel::selectedStageIdChanged);
}

void AppNavigationModel::setShowStageInspector(bool value)
{
    assign(this, showStageInspector_, value, &AppNavigationModel::showStageInspectorChanged);
}

void AppNavigationModel::setPendingCourseSelection(std::optional<Uuid> value)
{
    assign(this, pendingCourseSelection_, value, &AppNavigationModel::pendingCourseSelectionChanged);
}

void AppNavigationModel::setSelectedRaidInListId(std::optional<Uuid> value)
{
    assign(this, selectedRaidInListId_, value, &AppNavigationModel::selectedRaidInListIdChanged);
}

void AppNavigationModel::setPendingRaidSelection(std::optional<Uuid> value)
{
    assign(this, pendingRaidSelection_, value, &AppNavigationModel::pendingRaidSelectionChanged);
}

void AppNavigationModel::selectCourse(Uuid id)
{
    setSelectedStageId(std::nullopt);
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
        const Uuid route = *pendingCourseSelection_;
        setListSelection({route});
        setPendingCourseSelection(std::nullopt);
    } else {
        setListSelection({});
    }
    setSelectedStageId(std::nullopt);
    setSelectedRaidInListId(pendingRaidSelection_);
    setPendingRaidSelection(std::nullopt);
}

} // namespace corvel
