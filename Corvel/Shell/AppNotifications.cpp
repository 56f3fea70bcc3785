/*
 * Provides the single notification object, created on first use and never deleted.
 */
#include "Corvel/Shell/AppNotifications.h"

namespace corvel {

AppNotifications& AppNotifications::shared()
{
    static AppNotifications* const notifications = new AppNotifications();
    return *notifications;
}

} // namespace corvel
