// Import review: picked or dropped files become proposals that replace the
// pending list; the review sheet imports one, imports all or ignores them.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include <algorithm>
#include <string>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/ImportFailureSummary.h"
#include "Corvel/Services/ProposalDisplayTitle.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// Moves each file through a proposal, a commit and removal from the hub's pending list, with the
// source path as its key throughout. Reading and storing run through offMainThread, so the list
// can change at every co_await, and the coroutines work on copies or look again after resuming.
// The paths in flight and the batch flag together make up isImporting(), whose signal is sent only
// when that answer flips. Dismissals leave file stamps that the automatic scans of the watched
// folder consult.
QString fileName(const std::filesystem::path& file) { return QString::fromStdString(file.filename().string()); }

} // namespace

ImportFlows::ImportFlows(AppServices& hub) : hub_(hub) { setUpStravaResume(); }

// Edits a copy and hands it back through the hub's setter. Every proposal with this path goes;
// with no match the same list is set again.
void ImportFlows::removePending(const std::filesystem::path& sourceURL)
{
    PendingImports kept = hub_.pendingImports();
    std::erase_if(kept, [&](const ImportProposal& p) { return p.sourceURL == sourceURL; });
    hub_.setPendingImports(std::move(kept));
}

// Each true must be matched by one endImport, or the file stays refused and isImporting() stays
// true.
bool ImportFlows::beginImport(const std::filesystem::path& sourceURL)
{
    if (std::find(importsInFlight_.begin(), importsInFlight_.end(), sourceURL) != importsInFlight_.end())
        return false;
    // Read before the path is added, since isImporting() looks at this very list. A second file
    // begun while one runs sends no signal, nor does a file begun inside a batch.
    const bool wasImporting = isImporting();
    importsInFlight_.push_back(sourceURL);
    if (!wasImporting)
        emit isImportingChanged();
    return true;
}

void ImportFlows::endImport(const std::filesystem::path& sourceURL)
{
    auto found = std::find(importsInFlight_.begin(), importsInFlight_.end(), sourceURL);
    if (found == importsInFlight_.end())
        return;
    importsInFlight_.erase(found);
    // During a batch the flag keeps isImporting() true here, so the signal waits for the batch's
    // end rather than coming between two files.
    if (!isImporting())
        emit isImportingChanged();
}

QCoro::Task<std::optional<std::filesystem::path>> ImportFlows::resolveWatchedFolder()
{
    Settings* defaults = &hub_.defaults();
    auto resolving = offMainThread([defaults] { return WatchedFolderStore::resolveWatchedFolder(*defaults); });
    auto outcome = co_await resolving;
    // A failed resolution gives the same answer as no stored folder.
    co_return outcome ? *outcome.value : std::nullopt;
}

QCoro::Task<> ImportFlows::prepareImport(std::vector<std::filesystem::path> files)
{
    hub_.setImportError(QString());
    preparing_.start();
    PendingImports proposals;
    std::vector<ImportFailure> failures;
    const auto count = files.size();
    // With no files the loop is skipped, so nothing divides by zero, and the pending list becomes
    // empty.
    for (std::size_t i = 0; i < count; ++i) {
        const auto& file = files[i];
        // The fraction counts files already finished: with 4 files, the third reports 3/4 in words
        // and 0.5 as progress.
        if (count < 2)
            preparing_.report(QStringLiteral("Analyse de ") + fileName(file) + QStringLiteral("…"), double(i) / double(count));
        else
            preparing_.report(QStringLiteral("Analyse %1/%2 — ").arg(i + 1).arg(count) + fileName(file), double(i) / double(count));
        ImportService* importer = &hub_.importer();
        auto proposing = offMainThread([importer, file] { return importer->proposeImport(file); });
        auto outcome = co_await proposing;
        // Only an identical file is left out. A probable duplicate still becomes a proposal here,
        // for the user to judge, whereas the watched folder's scan leaves it out.
        if (outcome && outcome.value->duplicateIsSameFile) {
            // The library keeps these very bytes: a second activity of them
            // is what "Dupliquer" makes, on purpose.
            failures.push_back({fileName(file), alreadyStoredReason()});
        } else if (outcome) {
            proposals.push_back(std::move(*outcome.value));
        } else {
            const FailureText failure = describeFailure(outcome.error);
            consoleLine("Corvel: prepareImport failed for " + file.filename().string() + ": " +
                        failure.representation);
            failures.push_back({fileName(file), QString::fromStdString(failure.description)});
        }
    }
    // Set only after the last file, so the earlier proposals stay pending throughout the analysis.
    hub_.setPendingImports(std::move(proposals));
    // One message once every file is read, naming each one left out.
    if (!failures.empty())
        hub_.setImportError(importFailureSummary(failures));
    preparing_.finish();
}

QCoro::Task<> ImportFlows::confirmImport(ImportProposal proposal, ActivityType type, QString title, bool isCourse)
{
    // A second press while the file is being imported would import it twice.
    if (!beginImport(proposal.sourceURL))
        co_return;
    // Security-scoped access does not exist here; resolving still renews a
    // stale bookmark, as every confirmation does.
    co_await resolveWatchedFolder();
    ImportService* importer = &hub_.importer();
    auto committing = offMainThread([importer, proposal, type, title = title.toStdString(), isCourse] {
        return importer->commitImport(proposal, type, title, isCourse);
    });
    auto outcome = co_await committing;
    // Released on success and failure alike: a proposal that failed stays pending and can be
    // confirmed again.
    endImport(proposal.sourceURL);
    if (outcome) {
        removePending(proposal.sourceURL);
        hub_.setImportedCount(hub_.importedCount() + 1);
    } else {
        const FailureText failure = describeFailure(outcome.error);
        consoleLine("Corvel: confirmImport failed: " + failure.representation);
        hub_.setImportError(QStringLiteral("Échec de la confirmation : ") + QString::fromStdString(failure.description));
    }
}

QCoro::Task<> ImportFlows::confirmAllPendingImports(std::optional<ActivityType> chosenType)
{
    // One batch at a time: a second one would walk the same proposals.
    if (batchImporting_)
        co_return;
    const bool wasImporting = isImporting();
    batchImporting_ = true;
    if (!wasImporting)
        emit isImportingChanged();
    // Both exits after the flag is raised must call this; otherwise every later batch would return
    // at once.
    const auto finish = [this] {
        batchImporting_ = false;
        if (!isImporting())
            emit isImportingChanged();
    };
    co_await resolveWatchedFolder();
    // A copy, because each success shrinks the hub's list during the loop. Taken after the wait
    // above, it omits what was dismissed meanwhile; proposals added later are left for another
    // batch.
    const PendingImports batch = hub_.pendingImports();
    for (const ImportProposal& proposal : batch) {
        // Left since the batch began (ignored, or imported by another press).
        if (std::none_of(hub_.pendingImports().begin(), hub_.pendingImports().end(),
                         [&](const ImportProposal& p) { return p.sourceURL == proposal.sourceURL; }))
            continue;
        if (!beginImport(proposal.sourceURL))
            continue;
        // The file's own suggestion wins over the user's choice, which only fills a gap; with
        // neither, the type is other.
        const ActivityType type = proposal.suggestedActivityType.value_or(chosenType.value_or(ActivityType::other));
        const std::string title = displayTitle(proposal, type);
        ImportService* importer = &hub_.importer();
        // No course flag: the service applies the proposal's own suggestion.
        auto committing =
            offMainThread([importer, proposal, type, title] { return importer->commitImport(proposal, type, title); });
        auto outcome = co_await committing;
        endImport(proposal.sourceURL);
        // If the third of five fails, two are imported and three stay pending, the failed one
        // included.
        if (!outcome) {
            const FailureText failure = describeFailure(outcome.error);
            consoleLine("Corvel: confirmAllPendingImports failed: " + failure.representation);
            hub_.setImportError(QStringLiteral("Échec d'un import en lot : ") +
                           QString::fromStdString(failure.description));
            finish();
            co_return;
        }
        removePending(proposal.sourceURL);
        hub_.setImportedCount(hub_.importedCount() + 1);
    }
    finish();
}

void ImportFlows::dismissPending(const ImportProposal& proposal)
{
    // Only files proposed by a watched folder scan have a stamp here; a file known only from
    // picking leaves no mark. The stamp kept is the one from the proposal, so a file changed since
    // then no longer matches and can be proposed again.
    if (auto proposed = proposedFiles_.find(proposal.sourceURL); proposed != proposedFiles_.end())
        dismissedFiles_[proposed->first] = proposed->second;
    removePending(proposal.sourceURL);
}

void ImportFlows::dismissAllPending()
{
    // A proposal being imported stays until its import ends and removes it.
    PendingImports kept = hub_.pendingImports();
    // The predicate also records the dismissal of each proposal it drops, with the same stamp rule
    // as dismissPending.
    std::erase_if(kept, [&](const ImportProposal& p) {
        if (std::find(importsInFlight_.begin(), importsInFlight_.end(), p.sourceURL) != importsInFlight_.end())
            return false;
        if (auto proposed = proposedFiles_.find(p.sourceURL); proposed != proposedFiles_.end())
            dismissedFiles_[proposed->first] = proposed->second;
        return true;
    });
    hub_.setPendingImports(std::move(kept));
}

} // namespace corvel
