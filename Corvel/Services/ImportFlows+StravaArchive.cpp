// Strava bulk export: every track file of the export's activities folder is
// imported at once, as an activity of Strava origin, without the review sheet.
// Runs under the watched-folder state, so the screens show it the same way.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include <system_error>

#include <QStringList>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/ProposalDisplayTitle.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"
#include "strava/StravaIdentifier.h"

namespace corvel {

namespace {

// The library's change signals are raised once per this many imports.
constexpr int reloadStride = 25;
// The summary names this many failed files, then counts the others.
constexpr std::size_t namedFailures = 10;

// With 12 names it lists the first 10, then " et 2 autre(s)".
QString failureNames(const std::vector<std::string>& names)
{
    QStringList shown;
    for (std::size_t i = 0; i < names.size() && i < namedFailures; ++i)
        shown.push_back(QString::fromStdString(names[i]));
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > namedFailures)
        text += QStringLiteral(" et %1 autre(s)").arg(names.size() - namedFailures);
    return text;
}

} // namespace

// Extracts the export on the pool, then proposes and commits its files one at a time, so each file
// is stored before the next is checked for duplicates. A failed file is noted and the loop goes
// on. Every way out finishes the watched-folder state, and those after a successful extraction
// also remove the working folder.
QCoro::Task<> ImportFlows::importStravaArchive(std::filesystem::path url, ActivityType fallbackType)
{
    hub_.setImportError(QString());
    stravaArchiveLast_ = true;
    watchedFolderScan_.start(QStringLiteral("Lecture de l'export…"));

    StravaArchiveImporter* reader = &hub_.stravaImporter();
    auto extracting = offMainThread([reader, url] {
        // A flag that cannot be read counts as an archive.
        std::error_code error;
        const bool isFolder = std::filesystem::is_directory(url, error);
        return isFolder && !error ? reader->extractFolder(url) : reader->extractArchive(url);
    });
    auto extracted = co_await extracting;
    if (!extracted) {
        hub_.setImportError(QStringLiteral("Échec de la lecture de l'export Strava : ") +
                       QString::fromStdString(describeFailure(extracted.error).description));
        watchedFolderScan_.finish();
        co_return;
    }
    const StravaArchiveResult result = std::move(*extracted.value);
    // The stored copies are the import service's; the working folder goes,
    // and a failure to remove it is ignored.
    const auto removeWorkingDirectory = [folder = result.workingDirectory] {
        // The path is copied into the task, so the removal does not depend on `result` or on this
        // lambda still existing.
        return offMainThread([folder] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    };
    if (result.extractedFiles.empty()) {
        hub_.setImportError(QStringLiteral("Aucune trace GPX/FIT/TCX trouvée dans activities/."));
        auto removing = removeWorkingDirectory();
        co_await removing;
        watchedFolderScan_.finish();
        co_return;
    }

    // Starts with the members that extraction could not deliver, so the final count covers both
    // those and the files that fail below.
    std::vector<std::string> failures = result.failedMembers;
    int imported = 0;
    int alreadyPresent = 0;
    int classified = 0;
    const auto count = result.extractedFiles.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::filesystem::path& file = result.extractedFiles[i];
        watchedFolderScan_.report(QStringLiteral("Import %1/%2…").arg(i + 1).arg(count), double(i) / double(count));
        // Captures by reference, so it may only be used within this turn of the loop, where `file`
        // is still valid.
        const auto logFailure = [&](const std::exception_ptr& error) {
            failures.push_back(file.filename().string());
            consoleLine("Corvel: Strava import failed for " + file.filename().string() + ": " +
                        describeFailure(error).representation);
        };
        ImportService* importer = &hub_.importer();
        // No type or title is passed as a hint; the Strava id comes from the file's path and is
        // worked out before the task starts.
        auto proposing = offMainThread([importer, file, stravaId = stravaActivityId(file)] {
            return importer->proposeImportWithHints(file, std::nullopt, std::nullopt, ActivityOrigin::strava, stravaId);
        });
        auto proposal = co_await proposing;
        if (!proposal) {
            logFailure(proposal.error);
            continue;
        }
        // A file matching a stored activity is skipped without a commit and counted apart from the
        // failures.
        if (proposal.value->duplicateOfActivityId) {
            ++alreadyPresent;
            continue;
        }
        // The type suggested by the proposal wins; the caller's fallback serves only when there is
        // none, and `classified` counts those files for the summary.
        ActivityType type = fallbackType;
        if (proposal.value->suggestedActivityType)
            type = *proposal.value->suggestedActivityType;
        else
            ++classified;
        // The title has to be built before the next statement moves the proposal into the pool
        // task.
        const std::string title = displayTitle(*proposal.value, type);
        auto committing = offMainThread([importer, proposal = std::move(*proposal.value), type, title] {
            return importer->commitImport(proposal, type, title);
        });
        auto committed = co_await committing;
        if (!committed) {
            logFailure(committed.error);
            continue;
        }
        // Only successful commits advance the counter. With 60 imports the signals go out after 25
        // and 50, and the last 10 are covered by the pair after the loop.
        if (++imported % reloadStride == 0) {
            hub_.setImportedCount(hub_.importedCount() + 1);
            hub_.setLibraryRevision(hub_.libraryRevision() + 1);
        }
    }
    // Removal waits until the loop is over, because the proposals read their files from this
    // folder.
    auto removing = removeWorkingDirectory();
    co_await removing;

    // Raised whatever the count, so the last partial batch becomes visible too.
    hub_.setImportedCount(hub_.importedCount() + 1);
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    QString summary = QStringLiteral("%1 importée(s)").arg(imported);
    if (alreadyPresent > 0)
        summary += QStringLiteral(" · %1 déjà présente(s)").arg(alreadyPresent);
    // The name is passed with its length, so the conversion does not rely on a terminating zero.
    if (classified > 0)
        summary += QStringLiteral(" · %1 classée(s) ").arg(classified) +
                   QString::fromUtf8(displayName(fallbackType).data(), qsizetype(displayName(fallbackType).size()));
    if (!failures.empty())
        summary += QStringLiteral(" · %1 échec(s) réel(s) : ").arg(failures.size()) + failureNames(failures);
    // The state is finished before the signal, so whoever receives it finds the import already
    // over.
    watchedFolderScan_.finish(summary);
    emit stravaArchiveImported(summary);
}

} // namespace corvel
