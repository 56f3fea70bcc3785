/*
 * Starts a feed read, then opens the gate's currently known download page if it is an https
 * address.
 */
#include "Corvel/Shell/SoftwareUpdater.h"

#include <QDesktopServices>
#include <QUrl>

#include "Corvel/Shell/UpdateGate.h"

namespace corvel {

void SoftwareUpdater::checkForUpdates()
{
    gate_.check();
    const QUrl page = gate_.downloadURL();
    if (page.isValid() && page.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(page);
}

} // namespace corvel
