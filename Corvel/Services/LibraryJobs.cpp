// The two whole-library jobs of the recovery and danger boxes: rebuilding the
// library from the track files already in the Drive folder (after the store
// lost its records), and deleting every activity with every file. Both run
// under one progress (`wholeLibrary`); a rebuild refuses to start while either runs, and a
// deletion while a rebuild runs (deleting the files under a rebuild that is
// creating activities for them would leave activities without files).
#include "Corvel/Services/LibraryJobs.h"

#include "Corvel/Services/AppServices.h"

#include <QStringList>

#include <string>
#include <utility>
#include <vector>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

enum class RebuiltFile { created, duplicate, deferred };

// A GPX file this program wrote on its own, without a recording application's
// name: a copy the user made, another activity than the recording it shares
// its start and distance with.
bool isWrittenHere(const ImportProposal& proposal)
{
    const auto& creator = proposal.parsed.creator;
    return proposal.fileFormat == SourceFileFormat::gpx && creator
        && Text::lowercased(Text::trimmed(*creator)) == "corvel";
}

// Whether the activity's file is one this program wrote on its own (a copy).
bool isCopyMadeHere(ImportService& importer, SqliteActivityRepository& repository, FileStorageService& storage,
                    const Uuid& id)
{
    try {
        const auto summary = repository.fetchSummary(id);
        return summary && !summary->sourceFileName.empty()
            && isWrittenHere(importer.proposeImport(storage.fileURL(summary->sourceFileName)));
    } catch (...) {
        return false; // unreadable: not known as a copy
    }
}

QString failurePrefixed(const char* prefix, const std::exception_ptr& error)
{
    return QString::fromUtf8(prefix) + QString::fromStdString(describeFailure(error).description);
}

// Names a few of the files, « a », « b », « c » and n more.
QString someNames(const std::vector<std::string>& paths)
{
    constexpr std::size_t shown = 3;
    QStringList names;
    for (std::size_t i = 0; i < paths.size() && i < shown; ++i)
        names << QStringLiteral("« ") + QString::fromStdString(paths[i]) + QStringLiteral(" »");
    QString text = names.join(QStringLiteral(", "));
    if (paths.size() > shown)
        text += QStringLiteral(" et ") + QString::number(paths.size() - shown) + QStringLiteral(" autre(s)");
    return text;
}

// What the deletion of everything did and what it left in the synced folder:
// the library is emptied, the folder only of the files this library copied
// there; the others are said, never claimed gone.
QString deletionSummary(std::int64_t activities, const FolderEmptying& files)
{
    QString summary;
    if (files.left.empty() && files.inherited.empty() && files.notRemoved.empty())
        summary = QString::number(activities) + QStringLiteral(" activité(s) supprimée(s). Bibliothèque et fichiers vidés.");
    else
        summary = QString::number(activities) + QStringLiteral(" activité(s) supprimée(s), ")
                + QString::number(files.removed) + QStringLiteral(" fichier(s) supprimé(s). Bibliothèque vidée.");
    if (!files.notRemoved.empty())
        summary += QStringLiteral(" ") + QString::number(files.notRemoved.size())
                 + QStringLiteral(" fichier(s) n’ont pas pu être supprimés du dossier synchronisé : ")
                 + someNames(files.notRemoved) + QStringLiteral(".");
    if (!files.inherited.empty())
        summary += QStringLiteral(" ") + QString::number(files.inherited.size())
                 + QStringLiteral(" fichier(s) d’activités supprimées reste(nt) dans le dossier synchronisé (")
                 + someNames(files.inherited)
                 + QStringLiteral(") : ils y ont été rangés avant que Corvel ne note quels fichiers sont les siens, et "
                                  "un autre appareil qui partage ce dossier peut encore s’en servir ; Corvel ne les "
                                  "supprime donc pas.");
    if (!files.left.empty())
        summary += QStringLiteral(" ") + QString::number(files.left.size())
                 + QStringLiteral(" fichier(s) de traces reste(nt) dans le dossier synchronisé (") + someNames(files.left)
                 + QStringLiteral(") : aucune activité de la bibliothèque ne les utilisait (fichiers d’activités "
                                  "supprimées plus tôt, d’un autre appareil ou déposés à la main) et Corvel ne les "
                                  "supprime pas. « Reconstruire depuis les fichiers » les ramène dans la bibliothèque.");
    if (!files.links.empty()) {
        QStringList links;
        for (const std::string& link : files.links)
            links << QStringLiteral("« ") + QString::fromStdString(link) + QStringLiteral(" »");
        summary += QStringLiteral(" Corvel ne supprime rien à travers un lien symbolique : ce qui se trouve derrière ")
                 + links.join(QStringLiteral(", ")) + QStringLiteral(" est resté intact.");
    }
    return summary;
}

} // namespace

LibraryJobs::LibraryJobs(AppServices& hub) : hub_(hub) {}

QCoro::Task<> LibraryJobs::reconstructLibrary()
{
    if (wholeLibrary_.running())
        co_return;
    rebuildOutcome_ = QString();
    wholeLibrary_.start();
    hub_.setLastMaintenanceSummary(QString());
    hub_.setImportError(QString());
    const auto finish = [this] {
        rebuildOutcome_ = hub_.lastMaintenanceSummary();
        wholeLibrary_.finish(hub_.lastMaintenanceSummary());
    };

    FileStorageService* storage = &hub_.storage();
    auto listing = offMainThread([storage] { return storage->listFiles(); });
    auto listed = co_await listing;
    if (!listed) {
        hub_.setImportError(failurePrefixed("Échec de la reconstruction : ", listed.error));
        rebuildOutcome_ = hub_.importError();
        wholeLibrary_.finish();
        co_return;
    }
    const std::vector<StoredFile> files = std::move(*listed.value);
    if (files.empty()) {
        hub_.setLastMaintenanceSummary(QStringLiteral("Aucun fichier à reconstruire."));
        finish();
        co_return;
    }

    int created = 0;
    int duplicates = 0;
    int failures = 0;
    ImportService* importer = &hub_.importer();
    SqliteActivityRepository* repository = &hub_.repository();
    const std::size_t total = files.size();
    // The files this program wrote on its own (copies) come after the
    // recordings: a copy met first would take the place of its original.
    std::vector<const StoredFile*> copies;
    const auto rebuildOne = [&](const StoredFile& file, bool deferCopies) -> QCoro::Task<> {
        // Analysed and inserted in one call, so that the next file already
        // meets this one's activity when it looks for a duplicate.
        auto rebuilding = offMainThread([importer, repository, storage, file, deferCopies] {
            // Named by an activity, or by one in the trash that may come back:
            // already in the library, whatever its content says.
            if (repository->isSourceFileNamed(file.relativePath))
                return RebuiltFile::duplicate;
            const ImportProposal proposal = importer->proposeImport(file.location);
            if (proposal.duplicateOfActivityId && proposal.duplicateIsSameFile)
                return RebuiltFile::duplicate;
            if (isWrittenHere(proposal)) {
                if (deferCopies)
                    return RebuiltFile::deferred;
            } else if (proposal.duplicateOfActivityId
                       && !isCopyMadeHere(*importer, *repository, *storage, *proposal.duplicateOfActivityId)) {
                // Another file of the same outing: the device's file beside
                // the GPX of its edited track. An original whose copy stayed
                // comes back beside it.
                return RebuiltFile::duplicate;
            }
            importer->createActivityWithoutCopy(proposal, file.relativePath,
                                                proposal.suggestedActivityType.value_or(ActivityType::other),
                                                proposal.suggestedTitle);
            // The file is now this activity's, this store's as an imported
            // one's is: « Tout supprimer » takes it with the activity. Recorded
            // after the activity, so that a run killed between leaves no record
            // that a start would take for a killed import's copy to remove.
            if (!repository->inheritsFile(file.relativePath))
                repository->claimFile(file.relativePath);
            return RebuiltFile::created;
        });
        auto rebuilt = co_await rebuilding;
        if (!rebuilt) {
            ++failures;
            consoleLine("Corvel: reconstruction échouée pour " + file.location.filename().string() + ": "
                        + describeFailure(rebuilt.error).representation);
        } else if (*rebuilt.value == RebuiltFile::duplicate) {
            ++duplicates;
        } else if (*rebuilt.value == RebuiltFile::deferred) {
            copies.push_back(&file);
        } else {
            ++created;
        }
    };
    for (std::size_t i = 0; i < total; ++i) {
        wholeLibrary_.report(QStringLiteral("Reconstruction ") + QString::number(i + 1) + QStringLiteral("/")
                                 + QString::number(total) + QStringLiteral("…"),
                             double(i) / double(total));
        co_await rebuildOne(files[i], true);
    }
    for (const StoredFile* copy : copies) // none is deferred again
        co_await rebuildOne(*copy, false);

    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    QString summary = QString::number(created) + QStringLiteral(" activité(s) reconstruite(s)");
    if (duplicates > 0)
        summary += QStringLiteral(" · ") + QString::number(duplicates) + QStringLiteral(" doublon(s) ignoré(s)");
    if (failures > 0)
        summary += QStringLiteral(" · ") + QString::number(failures) + QStringLiteral(" échec(s)");
    hub_.setLastMaintenanceSummary(summary);
    finish();
}

QCoro::Task<> LibraryJobs::deleteAll()
{
    if (wholeLibrary_.running())
        co_return;
    deletionOutcome_ = QString();
    // What an earlier rebuild made goes with everything: its count is no longer said.
    rebuildOutcome_ = QString();
    wholeLibrary_.start();
    hub_.setLastMaintenanceSummary(QString());
    hub_.setImportError(QString());

    SqliteActivityRepository* repository = &hub_.repository();
    auto deletingActivities = offMainThread([repository] { return repository->deleteAllActivities(); });
    auto deleted = co_await deletingActivities;
    if (!deleted) {
        hub_.setImportError(failurePrefixed("Échec de la suppression : ", deleted.error));
        deletionOutcome_ = hub_.importError();
        wholeLibrary_.finish();
        co_return;
    }

    FileStorageService* storage = &hub_.storage();
    auto deletingFiles = offMainThread([storage] { return storage->deleteAllFiles(); });
    auto filesDeleted = co_await deletingFiles;
    if (!filesDeleted) {
        hub_.setImportError(failurePrefixed("Échec de la suppression : ", filesDeleted.error));
        deletionOutcome_ = hub_.importError();
        // The activities are gone all the same: the lists must not keep showing them.
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
        wholeLibrary_.finish();
        co_return;
    }

    hub_.cloudPreferences().setStravaLastSyncRun(0);
    hub_.imports().stravaSync().reset();
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    const QString summary = deletionSummary(*deleted.value, *filesDeleted.value);
    hub_.setLastMaintenanceSummary(summary);
    deletionOutcome_ = summary;
    wholeLibrary_.finish(hub_.lastMaintenanceSummary());
}

} // namespace corvel
