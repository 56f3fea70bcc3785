#pragma once
// What one window shows and selects: the list selection, the visualisation
// mode, the sidebar destination, the smart filter being edited, the selected
// stage, the stage inspector, two request counters and the two pending
// selections that carry a route or a raid across a change of destination.
// One per WindowModel, main thread only; every setter notifies only on a real
// change.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/EnumTraits.h"

namespace corvel {

enum class VisualizationMode { activities, statistics, mapOverview };

std::string_view rawValue(VisualizationMode mode) noexcept;
template <>
std::optional<VisualizationMode> fromRawValue<VisualizationMode>(std::string_view text);
template <>
std::span<const VisualizationMode> allCases<VisualizationMode>();

/// What the sidebar selects.
struct SidebarDestination {
    enum class Kind { allActivities, allCourses, allRaids, activityType, courseType, raidType, year, yearType, smartFilter };

    Kind kind = Kind::allActivities;
    std::optional<ActivityType> type; ///< activityType, courseType, raidType, yearType
    std::optional<int> year;          ///< year, yearType
    std::optional<Uuid> filterId;     ///< smartFilter

    static SidebarDestination allActivities() { return {}; }
    static SidebarDestination allCourses() { return {Kind::allCourses, {}, {}, {}}; }
    static SidebarDestination allRaids() { return {Kind::allRaids, {}, {}, {}}; }
    static SidebarDestination activityType(ActivityType t) { return {Kind::activityType, t, {}, {}}; }
    static SidebarDestination courseType(ActivityType t) { return {Kind::courseType, t, {}, {}}; }
    static SidebarDestination raidType(ActivityType t) { return {Kind::raidType, t, {}, {}}; }
    static SidebarDestination forYear(int y) { return {Kind::year, {}, y, {}}; }
    static SidebarDestination yearType(int y, ActivityType t) { return {Kind::yearType, t, y, {}}; }
    static SidebarDestination smartFilter(Uuid id) { return {Kind::smartFilter, {}, {}, id}; }

    bool isRaids() const noexcept { return kind == Kind::raidType || kind == Kind::allRaids; }
    bool isCourses() const noexcept { return kind == Kind::courseType || kind == Kind::allCourses; }

    friend bool operator==(const SidebarDestination&, const SidebarDestination&) = default;
};

/// The case's position (0 to 8), then the payload.
std::size_t hashValue(const SidebarDestination& destination) noexcept;

class AppNavigationModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int visualizationMode READ visualizationModeIndex NOTIFY visualizationModeChanged)
    Q_PROPERTY(qint64 newRaidToken READ newRaidToken NOTIFY newRaidTokenChanged)
    Q_PROPERTY(qint64 newStagedRouteToken READ newStagedRouteToken NOTIFY newStagedRouteTokenChanged)
    Q_PROPERTY(bool showStageInspector READ showStageInspector WRITE setShowStageInspector NOTIFY showStageInspectorChanged)

public:
    using Selection = std::set<Uuid>;

    explicit AppNavigationModel(QObject* parent = nullptr);

    const Selection& listSelection() const noexcept { return listSelection_; }
    void setListSelection(Selection value);
    VisualizationMode visualizationMode() const noexcept { return visualizationMode_; }
    void setVisualizationMode(VisualizationMode value);
    qint64 newRaidToken() const noexcept { return newRaidToken_; }
    void incrementNewRaidToken();
    qint64 newStagedRouteToken() const noexcept { return newStagedRouteToken_; }
    void incrementNewStagedRouteToken();
    const SidebarDestination& sidebarSelection() const noexcept { return sidebarSelection_; }
    void setSidebarSelection(SidebarDestination value);
    const std::optional<SmartFilter>& editingSmartFilter() const noexcept { return editingSmartFilter_; }
    void setEditingSmartFilter(std::optional<SmartFilter> value);
    const std::optional<Uuid>& selectedStageId() const noexcept { return selectedStageId_; }
    void setSelectedStageId(std::optional<Uuid> value);
    bool showStageInspector() const noexcept { return showStageInspector_; }
    void setShowStageInspector(bool value);
    const std::optional<Uuid>& pendingCourseSelection() const noexcept { return pendingCourseSelection_; }
    void setPendingCourseSelection(std::optional<Uuid> value);
    const std::optional<Uuid>& selectedRaidInListId() const noexcept { return selectedRaidInListId_; }
    void setSelectedRaidInListId(std::optional<Uuid> value);
    const std::optional<Uuid>& pendingRaidSelection() const noexcept { return pendingRaidSelection_; }
    void setPendingRaidSelection(std::optional<Uuid> value);

    /// Shows and selects a route: at once under all routes, else through the
    /// pending selection that the main window's sidebar reaction hands over.
    void selectCourse(Uuid id);
    /// Shows and highlights a raid, the same way under all raids.
    void selectRaid(Uuid id);
    /// The payload type of the destination, for the four kinds that carry one.
    std::optional<ActivityType> selectedActivityType() const;

    /// The main window's reaction to a change of destination: the pending
    /// route becomes the selection (else the selection empties), the stage is
    /// cleared and the pending raid becomes the highlighted one. The list's
    /// own filters are applied by the main window after it.
    void handOverPendingSelections();

signals:
    void listSelectionChanged();
    void visualizationModeChanged();
    void newRaidTokenChanged();
    void newStagedRouteTokenChanged();
    void sidebarSelectionChanged();
    void editingSmartFilterChanged();
    void selectedStageIdChanged();
    void showStageInspectorChanged();
    void pendingCourseSelectionChanged();
    void selectedRaidInListIdChanged();
    void pendingRaidSelectionChanged();

private:
    int visualizationModeIndex() const noexcept { return static_cast<int>(visualizationMode_); }

    Selection listSelection_;
    VisualizationMode visualizationMode_ = VisualizationMode::activities;
    qint64 newRaidToken_ = 0;
    qint64 newStagedRouteToken_ = 0;
    SidebarDestination sidebarSelection_;
    std::optional<SmartFilter> editingSmartFilter_;
    std::optional<Uuid> selectedStageId_;
    bool showStageInspector_ = true;
    std::optional<Uuid> pendingCourseSelection_;
    std::optional<Uuid> selectedRaidInListId_;
    std::optional<Uuid> pendingRaidSelection_;
};

} // namespace corvel

template <>
struct std::hash<corvel::SidebarDestination> {
    std::size_t operator()(const corvel::SidebarDestination& d) const noexcept { return corvel::hashValue(d); }
};
