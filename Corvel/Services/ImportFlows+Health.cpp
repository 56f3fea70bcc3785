// Apple Health export: the workouts that come with a route file become
// proposals that replace the pending list; nothing is imported here.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

#include <QStringList>

namespace corvel {

namespace {

/// "1 séance lue", "3 séances lues": the count with its noun and `participle`
/// (feminine, as "séance" is) agreed with it; 0 and 1 are singular.
QString seances(std::size_t count, const QString& participle = QString())
{
    const bool many = count > 1;
    QString text = QString::number(count) + (many ? QStringLiteral(" séances") : QStringLiteral(" séance"));
    // `participle` comes without its ending: "lu" becomes "lue" or "lues".
    if (!participle.isEmpty())
        text += QLatin1Char(' ') + participle + (many ? QStringLiteral("es") : QStringLiteral("e"));
    return text;
}

// What the scan could not read, said beside the rest; empty when it read all.
QString scanNote(const AppleHealthScan& scan)
{
    // Each problem adds its own part, and several can appear together. A scan cut short after 3
    // workouts gives "export.xml s'arrête avant sa fin : 3 séances lues, les suivantes manquent".
    QStringList parts;
    if (scan.cutShort)
        parts << QStringLiteral("export.xml s'arrête avant sa fin : %1, les suivantes manquent")
                     .arg(seances(scan.workouts.size(), QStringLiteral("lu")));
    if (scan.endingBeforeStart > 0)
        parts << QStringLiteral("%1 de côté : %2 avant de commencer")
                     .arg(seances(scan.endingBeforeStart, QStringLiteral("laissé")),
                          scan.endingBeforeStart > 1 ? QStringLiteral("elles finissent") : QStringLiteral("elle finit"));
    if (scan.withoutTypeOrDates > 0)
        parts << QStringLiteral("%1 de côté : type ou dates illisibles")
                     .arg(seances(scan.withoutTypeOrDates, QStringLiteral("laissé")));
    return parts.join(QStringLiteral(" · "));
}

} // namespace

// Scans the export on the pool, keeps the workouts with a route, then prepares their proposals one
// after the other. `folder` is taken by value because the coroutine goes on after its caller has
// returned. Every way out calls healthScan_.finish(), or the scan would stay shown as running.
QCoro::Task<> ImportFlows::scanAppleHealthExport(std::filesystem::path folder)
{
    healthScan_.start();
    hub_.setImportError(QString());

    // The pool task gets plain pointers to the hub's importers, so the hub must outlive the scan.
    AppleHealthImporter* reader = &hub_.healthImporter();
    StravaArchiveImporter* unpacker = &hub_.stravaImporter();
    auto scanning = offMainThread([reader, unpacker, folder] {
        std::error_code error;
        if (!std::filesystem::is_regular_file(folder, error))
            return reader->scanExport(folder);
        // The iPhone's export.zip: unpacked into a private working folder,
        // which the route files of the proposals stay in until the next
        // start's clean-up; the document itself is removed once read.
        const std::filesystem::path unpacked = unpacker->makeWorkingDirectory();
        // A failed unpacking removes its partial folder and rethrows, so the error reaches
        // `scanned` below. The removal uses an error_code, so its own failure cannot replace the
        // one being reported.
        try {
            AppleHealthImporter::unpackExport(folder, unpacked);
        } catch (...) {
            std::filesystem::remove_all(unpacked, error);
            throw;
        }
        AppleHealthScan scan = reader->scanExport(unpacked);
        std::filesystem::remove(unpacked / "export.xml", error);
        return scan;
    });
    auto scanned = co_await scanning;
    if (!scanned) {
        hub_.setImportError(QStringLiteral("Échec du scan Apple Santé : ") +
                       QString::fromStdString(describeFailure(scanned.error).description));
        healthScan_.finish();
        co_return;
    }

    const QString note = scanNote(*scanned.value);
    std::vector<AppleHealthWorkout> withRoutes;
    // Workouts without a route file are left out here; they still count in the "lues" total of the
    // message below.
    for (const auto& workout : scanned.value->workouts)
        if (workout.gpxFileURL)
            withRoutes.push_back(workout);
    // This exit leaves the pending list as it was, since there is nothing to replace it with.
    if (withRoutes.empty()) {
        QString text = QStringLiteral("Aucune séance avec données GPS trouvée dans l'export (%1).")
                           .arg(seances(scanned.value->workouts.size(), QStringLiteral("lu")));
        if (!note.isEmpty())
            text += QStringLiteral(" · ") + note;
        hub_.setImportError(text);
        healthScan_.finish();
        co_return;
    }

    PendingImports proposals;
    int failures = 0;
    for (std::size_t i = 0; i < withRoutes.size(); ++i) {
        const AppleHealthWorkout& workout = withRoutes[i];
        // Progress counts the workouts already done: with 4 of them it reports 0, 0.25, 0.5 and
        // 0.75.
        healthScan_.report(QStringLiteral("Analyse %1/%2…").arg(i + 1).arg(withRoutes.size()),
                           double(i) / double(withRoutes.size()));
        const std::filesystem::path route = *workout.gpxFileURL;
        ImportService* importer = &hub_.importer();
        // The type and title are read here, before the task starts, and the path is copied, so the
        // pool never touches `workout`.
        auto proposing = offMainThread([importer, route, type = workout.activityType(), title = workout.displayTitle()] {
            return importer->proposeImportWithHints(route, type, title, ActivityOrigin::manualImport, std::nullopt);
        });
        auto outcome = co_await proposing;
        if (outcome) {
            proposals.push_back(std::move(*outcome.value));
        } else {
            // One bad route does not stop the others; it is counted for the user and named only on
            // the console.
            ++failures;
            consoleLine("Corvel: failed to prepare " + route.filename().string() + ": " +
                        describeFailure(outcome.error).representation);
        }
    }
    // The list is set once, after the loop, so the screens never see a half-filled one. If every
    // workout failed, it becomes empty.
    hub_.setPendingImports(std::move(proposals));
    QStringList messages;
    if (failures > 0)
        messages << (failures > 1 ? QStringLiteral("%1 n'ont pas pu être préparées.")
                                  : QStringLiteral("%1 n'a pas pu être préparée."))
                        .arg(seances(std::size_t(failures)));
    if (!note.isEmpty())
        messages << note;
    // The count of failures and the scan note use the error text even when proposals were made.
    // With neither, the text stays empty, as set at the start.
    if (!messages.isEmpty())
        hub_.setImportError(messages.join(QStringLiteral(" · ")));
    healthScan_.finish();
}

} // namespace corvel
