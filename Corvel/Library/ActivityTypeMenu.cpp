/*
 * Fills a menu with activity types group by group, marks the current one, and hands the chosen
 * type to the caller's callback.
 */
#include "Corvel/Library/ActivityTypeMenu.h"

#include <QMenu>

#include "Corvel/Library/LibraryIcons.h"
#include "Corvel/Style/MenuText.h"

namespace corvel {

QIcon activityTypeMenuLabel(ActivityType type, std::optional<ActivityType> current)
{
    if (current && rawValue(*current) == rawValue(type))
        return libraryIcon("checkmark");
    return libraryIcon(symbolName(type));
}

void activityTypeMenuGroup(QMenu& menu, const ActivityTypeGroup& group, std::optional<ActivityType> current,
                           const std::function<void(ActivityType)>& action)
{
    QMenu* target = &menu;
    // Any size but one opens a submenu, so an empty group would give an empty submenu.
    if (group.second.size() != 1)
        target = menu.addMenu(menuText(displayName(group.first)));
    for (ActivityType type : group.second) {
        QAction* entry = target->addAction(activityTypeMenuLabel(type, current), menuText(displayName(type)));
        // Without icons the checkmark still shows.
        if (current && rawValue(*current) == rawValue(type)) {
            entry->setCheckable(true);
            entry->setChecked(true);
        }
        // The callback and the type are captured by copy, because the entry is triggered long
        // after this call and its loop variable are gone.
        QObject::connect(entry, &QAction::triggered, [action, type] { action(type); });
    }
}

void addActivityTypeMenu(QMenu& menu, std::optional<ActivityType> current,
                         const std::function<void(ActivityType)>& action)
{
    for (const auto& group : groupedByCategory())
        activityTypeMenuGroup(menu, group, current, action);
}

} // namespace corvel
