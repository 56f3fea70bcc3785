// The watched folder: track files dropped there by another application become
// proposals appended to the pending list. Automatic scans look only at files
// changed since the previous automatic scan; a scan asked for by the user
// looks at every track file of the folder.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <system_error>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/ImportFailureSummary.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

std::optional<Date> modificationDate(const std::filesystem::path& file)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(time));
}

/// The visible direct entries of the folder that are new track files, by
/// name. Throws the file system's error when the folder cannot be listed.
std::vector<std::filesystem::path> listNewTrackFiles(const std::filesystem::path& folder, std::optional<Date> since)
{
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        entries.push_back(entry.path());
    }
    // The listing order is the file system's; by name it is the same on every machine.
    std::sort(entries.begin(), entries.end());
    std::erase_if(entries, [&](const auto& file) { return !ImportFlows::isNewImportableFile(file, since); });
    return entries;
}

} // namespace

bool ImportFlows::isNewImportableFile(const std::filesystem::path& file, std::optional<Date> since)
{
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    extension = Text::lowercased(extension);
    if (extension != "gpx" && extension != "fit" && extension != "tcx")
        return false;
    if (!since)
        return true;
    // An unreadable date counts as the distant past.
    const auto modified = modificationDate(file);
    return modified && *modified > *since;
}

QCoro::Task<bool> ImportFlows::scanStoredWatchedFolder()
{
    const auto folder = co_await resolveWatchedFolder();
    if (!folder)
        co_return false;
    co_await scanWatchedFolder(*folder, false, std::nullopt);
    co_return true;
}

QCoro::Task<> ImportFlows::chooseAndScanWatchedFolder(std::filesystem::path folder)
{
    Settings* defaults = &hub_.defaults();
    // When no bookmark can be made, nothing is stored and the folder is
    // scanned this once.
    auto storing = offMainThread([defaults, folder] { return WatchedFolderStore::setWatchedFolder(*defaults, folder); });
    co_await storing;
    co_await scanWatchedFolder(folder, false, std::nullopt);
}

QCoro::Task<> ImportFlows::autoScanWatchedFolder()
{
    if (watchedFolderScan_.running())
        co_return;
    const auto folder = co_await resolveWatchedFolder();
    if (!folder)
        co_return;
    Settings* defaults = &hub_.defaults();
    const auto lastScan = WatchedFolderStore::watchedFolderLastScanDate(*defaults);
    const Date started = std::chrono::system_clock::now();
    if (!lastScan) {
        // The first automatic scan only records the moment.
        auto recording = offMainThread(
            [defaults, started] { WatchedFolderStore::setWatchedFolderLastScanDate(*defaults, started); });
        co_await recording;
        co_return;
    }
    const bool listed = co_await scanWatchedFolder(*folder, true, lastScan);
    // A folder that could not be listed was not looked at: its files changed
    // since the last scan must still be found by the next one.
    if (!listed)
        co_return;
    auto recording =
        offMainThread([defaults, started] { WatchedFolderStore::setWatchedFolderLastScanDate(*defaults, started); });
    co_await recording;
}

QCoro::Task<bool> ImportFlows::scanWatchedFolder(std::filesystem::path folder, bool automatic,
                                                 std::optional<Date> since)
{
    watchedFolderScan_.start();
    if (!automatic)
        hub_.setImportError(QString());

    auto listing = offMainThread([folder, since] { return listNewTrackFiles(folder, since); });
    auto listed = co_await listing;
    if (!listed) {
        const FailureText failure = describeFailure(listed.error);
        if (automatic)
            consoleLine("Corvel: scan auto du dossier surveillé échoué: " + failure.representation);
        else
            hub_.setImportError(QStringLiteral("Échec de la lecture du dossier : ") +
                           QString::fromStdString(failure.description));
        watchedFolderScan_.finish();
        co_return false;
    }
    const std::vector<std::filesystem::path> files = std::move(*listed.value);
    if (files.empty()) {
        watchedFolderScan_.finish(QStringLiteral("Aucun fichier GPX/FIT trouvé."));
        co_return true;
    }

    PendingImports found;
    int alreadyImported = 0;
    int failed = 0;
    std::vector<ImportFailure> leftOut;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        watchedFolderScan_.report(QStringLiteral("Analyse %1/%2…").arg(i + 1).arg(files.size()),
                                  double(i) / double(files.size()));
        ImportService* importer = &hub_.importer();
        auto proposing = offMainThread([importer, file] { return importer->proposeImport(file); });
        auto outcome = co_await proposing;
        if (!outcome) {
            ++failed;
            const FailureText failure = describeFailure(outcome.error);
            consoleLine("Corvel: prepareImport failed for " + file.filename().string() + ": " + failure.representation);
            leftOut.push_back({QString::fromStdString(file.filename().string()), QString::fromStdString(failure.description)});
        } else if (outcome.value->duplicateOfActivityId) {
            ++alreadyImported;
            leftOut.push_back({QString::fromStdString(file.filename().string()), probableDuplicateReason()});
        } else {
            found.push_back(std::move(*outcome.value));
        }
    }

    const bool foundNothing = found.empty();
    std::set<std::string> pendingDigests;
    for (const auto& proposal : hub_.pendingImports())
        pendingDigests.insert(proposal.fileSHA256);
    std::erase_if(found, [&](const ImportProposal& p) { return pendingDigests.contains(p.fileSHA256); });
    const auto appended = found.size();
    PendingImports pending = hub_.pendingImports();
    pending.insert(pending.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    hub_.setPendingImports(std::move(pending));

    QString summary = QStringLiteral("%1 nouveau(x)").arg(appended);
    if (alreadyImported > 0)
        summary += QStringLiteral(" · %1 déjà importé(s)").arg(alreadyImported);
    if (failed > 0)
        summary += QStringLiteral(" · %1 échec(s)").arg(failed);
    // A scan the user asked for ends with what it left out and why; the
    // automatic scans stay silent but for their summary.
    if (!automatic && alreadyImported > 0 && foundNothing && failed == 0)
        hub_.setImportError(QStringLiteral("Tous les fichiers (%1) sont déjà importés.").arg(alreadyImported));
    else if (!automatic && failed > 0)
        hub_.setImportError(importFailureSummary(leftOut));

    watchedFolderScan_.finish(summary);
    co_return true;
}

} // namespace corvel
