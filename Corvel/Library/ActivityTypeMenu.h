#pragma once
// The content of the activity-type menu: one entry per category group, a
// plain entry for a group of one type, else a submenu of the category's name;
// a checkmark on the current type when one is given.

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "CorvelCore/Track/ActivityType.h"

class QMenu;

namespace corvel {

using ActivityTypeGroup = std::pair<ActivityCategory, std::vector<ActivityType>>;

/// The icon of one entry: "checkmark" on the current type, else the type's own symbol.
QIcon activityTypeMenuLabel(ActivityType type, std::optional<ActivityType> current);
/// Adds the group's entries to `menu`; choosing one calls `action` with its type.
void activityTypeMenuGroup(QMenu& menu, const ActivityTypeGroup& group, std::optional<ActivityType> current,
                           const std::function<void(ActivityType)>& action);
/// Every group of `groupedByCategory`, in order.
void addActivityTypeMenu(QMenu& menu, std::optional<ActivityType> current,
                         const std::function<void(ActivityType)>& action);

} // namespace corvel
