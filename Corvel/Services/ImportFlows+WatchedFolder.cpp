// The watched folder: track files dropped there by another application become
// proposals appended to the pending list. Every scan looks at every track file
// of the folder and its subfolders: a sync tool or an archive keeps a file's
// own modification time, which may be older than the last scan. The last scan
// date only spares reading again, in this session, a file unchanged since
// then whose outcome is known.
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
#include "CorvelQt/NextSignal.h"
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

ImportFlows::FileStamp stampOf(const std::filesystem::directory_entry& entry)
{
    std::error_code error;
    ImportFlows::FileStamp stamp;
    stamp.size = entry.file_size(error);
    if (error)
        stamp.size = 0;
    stamp.modified = entry.last_write_time(error);
    if (error)
        stamp.modified = std::filesystem::file_time_type::min();
    return stamp;
}

/// A track file of the folder, as the listing saw it.
struct ListedFile {
    std::filesystem::path path;
    ImportFlows::FileStamp stamp;
    /// The file is one the library stores (the folder lies in the synced folder).
    bool stored = false;
};

bool hasTrackExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    extension = Text::lowercased(extension);
    return extension == "gpx" || extension == "fit" || extension == "tcx";
}

/// The visible track files of the folder and of its visible subfolders, by
/// path. Links to folders are not followed (a link back up would never end);
/// a subfolder that cannot be read is passed over. Throws the file system's
/// error when the folder itself cannot be listed.
std::vector<ListedFile> listTrackFiles(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& documents,
                                       ActivityRepository& repository)
{
    std::vector<ListedFile> files;
    std::filesystem::recursive_directory_iterator walk(folder, std::filesystem::directory_options::skip_permission_denied);
    for (auto it = std::filesystem::begin(walk); it != std::filesystem::end(walk); ++it) {
        const std::string name = it->path().filename().string();
        std::error_code error;
        if (name.empty() || name.front() == '.') {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(error) || !hasTrackExtension(it->path()))
            continue;
        files.push_back({it->path(), stampOf(*it), false});
    }
    // The listing order is the file system's; by path it is the same on every machine.
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    if (documents) {
        for (ListedFile& file : files) {
            const auto relative = file.path.lexically_relative(*documents);
            if (relative.empty() || *relative.begin() == "..")
                continue;
            file.stored = repository.isSourceFileNamed(relative.generic_string());
        }
    }
    return files;
}

std::optional<std::filesystem::path> documentsFolder(FileStorageService& storage)
{
    try {
        return storage.fileURL("probe").parent_path();
    } catch (...) {
        // No synced folder at hand: no file of the watched folder is a stored one.
        return std::nullopt;
    }
}

} // namespace

bool ImportFlows::isNewImportableFile(const std::filesystem::path& file, std::optional<Date> since)
{
    if (!hasTrackExtension(file))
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
    // One scan at a time, so that one refusal opens one box: an automatic
    // scan met while another runs is that one's (the window's activation as
    // the user asks for a scan); a user's waits for the running one, which
    // then leaves the saying to the user's.
    if (watchedFolderScan_.running()) {
        if (automatic)
            co_return false;
        ++userScansWaiting_;
        while (watchedFolderScan_.running())
            co_await NextSignal(&watchedFolderScan_, &JobProgress::changed);
        --userScansWaiting_;
    }
    stravaArchiveLast_ = false;
    watchedFolderScan_.start();
    // A user's scan ends with what it has to say, or with nothing said: the
    // box an earlier scan opened is not closed first, so that a refusal said
    // by both (a dangling link the window's automatic scan met just before)
    // stays one box.

    FileStorageService* storage = &hub_.storage();
    SqliteActivityRepository* repository = &hub_.repository();
    auto listing = offMainThread([folder, storage, repository] {
        return listTrackFiles(folder, documentsFolder(*storage), *repository);
    });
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
    std::vector<ListedFile> files = std::move(*listed.value);
    // Files the library stores are its own; those the user dismissed wait
    // for a change before an automatic scan proposes them again.
    int alreadyImported = 0;
    std::erase_if(files, [&](const ListedFile& file) {
        if (file.stored) {
            ++alreadyImported;
            return true;
        }
        const auto dismissed = dismissedFiles_.find(file.path);
        return automatic && dismissed != dismissedFiles_.end() && dismissed->second == file.stamp;
    });
    if (files.empty() && alreadyImported == 0) {
        if (!automatic)
            hub_.setImportError(QString());
        watchedFolderScan_.finish(QStringLiteral("Aucun fichier GPX/FIT trouvé."));
        co_return true;
    }

    const auto unchangedSince = [&](const ListedFile& file) {
        if (!since || file.stamp.modified == std::filesystem::file_time_type::min())
            return false;
        const auto modified = std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(file.stamp.modified));
        return modified <= *since;
    };
    const auto shownName = [&](const std::filesystem::path& file) {
        const auto relative = file.lexically_relative(folder);
        return QString::fromStdString((relative.empty() ? file.filename() : relative).generic_string());
    };

    PendingImports found;
    int failed = 0;
    std::vector<ImportFailure> leftOut;
    // Refused by this scan, not by an earlier one of the session.
    std::vector<ImportFailure> newlyRefused;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ListedFile& file = files[i];
        watchedFolderScan_.report(QStringLiteral("Analyse %1/%2…").arg(i + 1).arg(files.size()),
                                  double(i) / double(files.size()));
        // A file unchanged since the last scan, whose outcome is known, is not read again.
        if (const auto known = scannedFiles_.find(file.path);
            known != scannedFiles_.end() && known->second.stamp == file.stamp && unchangedSince(file)) {
            if (!known->second.duplicateOf) {
                ++failed;
                leftOut.push_back({shownName(file.path), known->second.failure});
                continue;
            }
            const Uuid activity = *known->second.duplicateOf;
            auto looking = offMainThread([repository, activity] { return repository->fetchTitle(activity).has_value(); });
            auto stillHeld = co_await looking;
            if (stillHeld && *stillHeld.value) {
                ++alreadyImported;
                leftOut.push_back({shownName(file.path), known->second.failure});
                continue;
            }
        }
        // What an earlier scan of the session refused, unchanged since (a
        // dangling link, whose stamp no scan can read, among them), is read
        // again but said once, until it changes or reads otherwise.
        std::optional<QString> refusedBefore;
        if (const auto known = scannedFiles_.find(file.path);
            known != scannedFiles_.end() && !known->second.duplicateOf && known->second.stamp == file.stamp)
            refusedBefore = known->second.failure;
        ImportService* importer = &hub_.importer();
        const std::filesystem::path path = file.path;
        auto proposing = offMainThread([importer, path] { return importer->proposeImport(path); });
        auto outcome = co_await proposing;
        if (!outcome) {
            ++failed;
            const FailureText failure = describeFailure(outcome.error);
            const QString reason = QString::fromStdString(failure.description);
            leftOut.push_back({shownName(path), reason});
            if (refusedBefore != reason) {
                consoleLine("Corvel: prepareImport failed for " + path.filename().string() + ": "
                            + failure.representation);
                newlyRefused.push_back({shownName(path), reason});
            }
            scannedFiles_[path] = {file.stamp, std::nullopt, reason};
        } else if (outcome.value->duplicateOfActivityId) {
            ++alreadyImported;
            const QString reason = outcome.value->duplicateIsSameFile ? alreadyStoredReason() : probableDuplicateReason();
            leftOut.push_back({shownName(path), reason});
            scannedFiles_[path] = {file.stamp, outcome.value->duplicateOfActivityId, reason};
        } else {
            scannedFiles_.erase(path);
            proposedFiles_[path] = file.stamp;
            dismissedFiles_.erase(path);
            found.push_back(std::move(*outcome.value));
        }
    }

    const bool foundNothing = found.empty();
    // A file an import took while this scan read it (a batch of « Tout
    // importer » running) is no longer among the proposals once stored: what
    // is pending or being imported now, then what the store holds, each file
    // is in one of them, whenever its import ends.
    std::set<std::string> takenDigests;
    std::set<std::filesystem::path> takenFiles(importsInFlight_.begin(), importsInFlight_.end());
    for (const auto& proposal : hub_.pendingImports())
        takenDigests.insert(proposal.fileSHA256);
    std::vector<std::string> digests;
    for (const ImportProposal& p : found)
        digests.push_back(p.fileSHA256);
    auto lookingUp = offMainThread([repository, digests] {
        std::set<std::string> stored;
        for (const std::string& digest : digests)
            if (repository->findActivityBySourceDigest(digest))
                stored.insert(digest);
        return stored;
    });
    auto storedNow = co_await lookingUp;
    for (const auto& proposal : hub_.pendingImports())
        takenDigests.insert(proposal.fileSHA256);
    takenFiles.insert(importsInFlight_.begin(), importsInFlight_.end());
    std::erase_if(found, [&](const ImportProposal& p) {
        if (storedNow && storedNow.value->contains(p.fileSHA256)) {
            ++alreadyImported;
            proposedFiles_.erase(p.sourceURL);
            return true;
        }
        return takenDigests.contains(p.fileSHA256) || takenFiles.contains(p.sourceURL);
    });
    const auto appended = found.size();
    PendingImports pending = hub_.pendingImports();
    pending.insert(pending.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    hub_.setPendingImports(std::move(pending));

    QString summary = QStringLiteral("%1 nouveau(x)").arg(appended);
    if (alreadyImported > 0)
        summary += QStringLiteral(" · %1 déjà importé(s)").arg(alreadyImported);
    if (failed > 0)
        summary += QStringLiteral(" · %1 échec(s)").arg(failed);
    // A scan the user asked for ends with what it left out and why; an
    // automatic one says the files it refused that no scan of this session
    // had said yet (a pipe, a device, a file too large), once.
    if (!automatic && alreadyImported > 0 && foundNothing && failed == 0)
        hub_.setImportError(QStringLiteral("Tous les fichiers (%1) sont déjà importés.").arg(alreadyImported));
    else if (!automatic && failed > 0)
        hub_.setImportError(importFailureSummary(leftOut));
    else if (!automatic)
        hub_.setImportError(QString());
    else if (automatic && !newlyRefused.empty() && userScansWaiting_ == 0)
        hub_.setImportError(importFailureSummary(newlyRefused));

    watchedFolderScan_.finish(summary);
    co_return true;
}

} // namespace corvel
