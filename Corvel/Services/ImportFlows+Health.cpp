// Apple Health export: the workouts that come with a route file become
// proposals that replace the pending list; nothing is imported here.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

QCoro::Task<> ImportFlows::scanAppleHealthExport(std::filesystem::path folder)
{
    healthScan_.start();
    hub_.setImportError(QString());

    AppleHealthImporter* reader = &hub_.healthImporter();
    auto scanning = offMainThread([reader, folder] { return reader->scan(folder); });
    auto scanned = co_await scanning;
    if (!scanned) {
        hub_.setImportError(QStringLiteral("Échec du scan Apple Santé : ") +
                       QString::fromStdString(describeFailure(scanned.error).description));
        healthScan_.finish();
        co_return;
    }

    std::vector<AppleHealthWorkout> withRoutes;
    for (const auto& workout : *scanned.value)
        if (workout.gpxFileURL)
            withRoutes.push_back(workout);
    if (withRoutes.empty()) {
        hub_.setImportError(QStringLiteral("Aucun workout avec données GPS trouvé dans l'export (%1 workout(s) scanné(s)).")
                           .arg(scanned.value->size()));
        healthScan_.finish();
        co_return;
    }

    PendingImports proposals;
    int failures = 0;
    for (std::size_t i = 0; i < withRoutes.size(); ++i) {
        const AppleHealthWorkout& workout = withRoutes[i];
        healthScan_.report(QStringLiteral("Analyse %1/%2…").arg(i + 1).arg(withRoutes.size()),
                           double(i) / double(withRoutes.size()));
        const std::filesystem::path route = *workout.gpxFileURL;
        ImportService* importer = &hub_.importer();
        auto proposing = offMainThread([importer, route, type = workout.activityType(), title = workout.displayTitle()] {
            return importer->proposeImportWithHints(route, type, title, ActivityOrigin::manualImport, std::nullopt);
        });
        auto outcome = co_await proposing;
        if (outcome) {
            proposals.push_back(std::move(*outcome.value));
        } else {
            ++failures;
            consoleLine("Corvel: failed to prepare " + route.filename().string() + ": " +
                        describeFailure(outcome.error).representation);
        }
    }
    hub_.setPendingImports(std::move(proposals));
    if (failures > 0)
        hub_.setImportError(QStringLiteral("%1 workout(s) n'ont pas pu être préparé(s).").arg(failures));
    healthScan_.finish();
}

} // namespace corvel
