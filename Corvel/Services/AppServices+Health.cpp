// Apple Health export: the workouts that come with a route file become
// proposals that replace the pending list; nothing is imported here.
#include "Corvel/Services/AppServices.h"

#include <QFileDialog>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

void AppServices::importAppleHealthExport()
{
    QFileDialog dialog(nullptr, QStringLiteral("Choisir le dossier d'export Apple Santé"));
    dialog.setLabelText(QFileDialog::LookIn,
                        QStringLiteral("Sélectionnez le dossier qui contient export.xml (et workout-routes/)."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Nobody waits for the scan; it publishes through the hub.
    scanAppleHealthExport(dialog.selectedFiles().constFirst().toStdString());
}

// The folder is taken by value: the coroutine outlives the call that started it, and its frame
// keeps this copy across each suspension.
QCoro::Task<> AppServices::scanAppleHealthExport(std::filesystem::path folder)
{
    setIsScanningHealthExport(true);
    // The null text clears the failure of an earlier run, so an error seen afterwards belongs to
    // this scan.
    setImportError(QString());

    AppleHealthImporter* reader = healthImporter_.get();
    // The worker gets the bare reader and its own copy of the path, so it touches no state of the
    // hub.
    auto scanning = offMainThread([reader, folder] { return reader->scan(folder); });
    auto scanned = co_await scanning;
    if (!scanned) {
        setImportError(QStringLiteral("Échec du scan Apple Santé : ") +
                       QString::fromStdString(describeFailure(scanned.error).description));
        // The flag and the progress text are reset by hand on each way out; a new early return
        // must do the same, or the scan would seem to go on.
        setIsScanningHealthExport(false);
        setHealthScanProgress(QString());
        co_return;
    }

    std::vector<AppleHealthWorkout> withRoutes;
    for (const auto& workout : *scanned.value)
        if (workout.gpxFileURL)
            withRoutes.push_back(workout);
    // The count shown is that of all scanned workouts: with 40 scanned and none carrying a route,
    // the text says 40. The pending list stays as it was here.
    if (withRoutes.empty()) {
        setImportError(QStringLiteral("Aucun workout avec données GPS trouvé dans l'export (%1 workout(s) scanné(s)).")
                           .arg(scanned.value->size()));
        setIsScanningHealthExport(false);
        setHealthScanProgress(QString());
        co_return;
    }

    PendingImports proposals;
    int failures = 0;
    for (std::size_t i = 0; i < withRoutes.size(); ++i) {
        // This reference stays valid across the co_await below because the vector lives in the
        // coroutine frame and is no longer changed.
        const AppleHealthWorkout& workout = withRoutes[i];
        setHealthScanProgress(QStringLiteral("Analyse %1/%2…").arg(i + 1).arg(withRoutes.size()));
        const std::filesystem::path route = *workout.gpxFileURL;
        ImportService* importer = importer_.get();
        // Type and title are worked out on this thread while the lambda is built; the worker sees
        // only copies.
        auto proposing = offMainThread([importer, route, type = workout.activityType(), title = workout.displayTitle()] {
            return importer->proposeImportWithHints(route, type, title, ActivityOrigin::manualImport, std::nullopt);
        });
        auto outcome = co_await proposing;
        if (outcome) {
            proposals.push_back(std::move(*outcome.value));
        } else {
            // One unreadable route does not end the loop: with 5 routes and 2 failures, 3
            // proposals are published and the error text says 2.
            ++failures;
            consoleLine("Corvel: failed to prepare " + route.filename().string() + ": " +
                        describeFailure(outcome.error).representation);
        }
    }
    // Published once, after the loop, so screens never see a half-filled list; it replaces the old
    // one even when no proposal succeeded.
    setPendingImports(std::move(proposals));
    if (failures > 0)
        setImportError(QStringLiteral("%1 workout(s) n'ont pas pu être préparé(s).").arg(failures));
    setIsScanningHealthExport(false);
    setHealthScanProgress(QString());
}

} // namespace corvel
