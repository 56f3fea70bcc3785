/*
 * Links the import commands to the hub: each asks the panel for a choice and passes it to
 * hub.imports(), and a cancelled panel ends the command without a word. Only the watched folder
 * command is a coroutine, because it looks for a stored folder before it asks.
 */
#include "Corvel/Shell/ImportCommands.h"

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/OpenPanel.h"

namespace corvel {

void importFiles(AppServices& hub, OpenPanel& panel)
{
    auto files = panel.chooseFiles(QStringLiteral("Choisir des fichiers GPX, FIT ou TCX"),
                                   {QStringLiteral("Traces (*.gpx *.fit *.tcx *.gpx.gz *.fit.gz *.tcx.gz)")});
    if (!files.empty())
        hub.imports().prepareImport(std::move(files));
}

void importAppleHealthExport(AppServices& hub, OpenPanel& panel)
{
    if (const auto chosen = panel.chooseAppleHealthExport())
        hub.imports().scanAppleHealthExport(*chosen);
}

void importStravaExport(AppServices& hub, OpenPanel& panel)
{
    if (const auto chosen = panel.chooseStravaExport())
        hub.imports().importStravaArchive(*chosen, ActivityType::other);
}

// The panel is shared by value because it is used after the first await, when the caller may have
// let go of it. The hub is a plain reference and must outlive the task.
QCoro::Task<> importFromWatchedFolder(AppServices& hub, std::shared_ptr<OpenPanel> panel)
{
    // Resolving the stored folder touches the disk: the panel opens only once
    // it is known that none is stored.
    if (co_await hub.imports().scanStoredWatchedFolder())
        co_return;
    const auto folder = panel->chooseFolder(QStringLiteral("Choisir un dossier à surveiller"),
                                            QStringLiteral("Sélectionnez le dossier où HealthFit (ou un "
                                                           "autre service) dépose vos fichiers GPX/FIT."));
    // Awaited, so the task ends only when this call has finished.
    if (folder)
        co_await hub.imports().chooseAndScanWatchedFolder(*folder);
}

} // namespace corvel
