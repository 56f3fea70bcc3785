// The two whole-library jobs of the recovery and danger boxes: rebuilding the
// library from the track files already in the Drive folder (after the store
// lost its records), and deleting every activity with every file. Both run
// under one progress (`wholeLibrary`); a rebuild refuses to start while either runs, and a
// deletion while a rebuild runs (deleting the files under a rebuild that is
// creating activities for them would leave activities without files).
#include "Corvel/Services/LibraryJobs.h"

#include "Corvel/Services/AppServices.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/PublicationsLeft.h"
#include "CorvelCore/Import/LibraryRebuild.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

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
    ImportService* importer = &hub_.importer();
    SqliteActivityRepository* repository = &hub_.repository();
    // The files listed and read once for their digests, by which copies name their sources.
    auto listing = offMainThread([storage, importer, repository] {
        std::vector<StoredFile> files = storage->listFiles();
        return std::pair{files, std::make_shared<LibraryRebuild>(*importer, *repository, files, storage->userTitles())};
    });
    auto listed = co_await listing;
    if (!listed) {
        hub_.setImportError(failurePrefixed("Échec de la reconstruction : ", listed.error));
        rebuildOutcome_ = hub_.importError();
        wholeLibrary_.finish();
        co_return;
    }
    const std::vector<StoredFile> files = std::move(listed.value->first);
    const std::shared_ptr<LibraryRebuild> rebuild = std::move(listed.value->second);
    if (files.empty()) {
        hub_.setLastMaintenanceSummary(QStringLiteral("Aucun fichier à reconstruire."));
        finish();
        co_return;
    }

    int created = 0;
    int duplicates = 0;
    int failures = 0;
    const std::size_t total = files.size();
    for (std::size_t i = 0; i < total; ++i) {
        wholeLibrary_.report(QStringLiteral("Reconstruction ") + QString::number(i + 1) + QStringLiteral("/")
                                 + QString::number(total) + QStringLiteral("…"),
                             double(i) / double(total));
        // Analysed and inserted in one call, so that the next file already
        // meets this one's activity when it looks for the same bytes.
        auto rebuilding = offMainThread([rebuild, file = files[i]] { return rebuild->rebuild(file); });
        auto rebuilt = co_await rebuilding;
        if (!rebuilt) {
            ++failures;
            consoleLine("Corvel: reconstruction échouée pour " + files[i].location.filename().string() + ": "
                        + describeFailure(rebuilt.error).representation);
        } else if (*rebuilt.value == LibraryRebuild::Outcome::duplicate) {
            ++duplicates;
        } else {
            ++created;
        }
    }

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
    FileStorageService* storage = &hub_.storage();
    Settings* defaults = &hub_.defaults();
    // Nothing here takes a page down: every page and film online stays
    // listed with its address, noted before its item goes (and forgotten
    // again when the store keeps it).
    auto deletingActivities = offMainThread([repository, storage, defaults] {
        std::vector<PublicationLeft> online;
        for (const ActivitySummary& item : repository->fetchSummaries())
            for (PublicationLeft& page : pagesOnline(*repository, item))
                online.push_back(std::move(page));
        const std::vector<PublicationLeft> before = publicationsLeft(*defaults);
        std::vector<std::string> fresh;
        for (const PublicationLeft& page : online)
            if (std::ranges::none_of(before, [&](const PublicationLeft& p) { return p.address == page.address; }))
                fresh.push_back(page.address);
        notePublicationsLeft(*defaults, online);
        const std::vector<std::string> digests = repository->fetchSourceFileDigests();
        std::int64_t deleted = 0;
        try {
            deleted = repository->deleteAllActivities();
        } catch (...) {
            forgetPublicationsLeft(*defaults, fresh);
            throw;
        }
        // The titles the user gave them go with them, whoever's files stay.
        storage->forgetUserTitles(digests);
        return std::pair(deleted, online.size());
    });
    auto deleted = co_await deletingActivities;
    if (!deleted) {
        hub_.setImportError(failurePrefixed("Échec de la suppression : ", deleted.error));
        deletionOutcome_ = hub_.importError();
        wholeLibrary_.finish();
        co_return;
    }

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
    const auto [activities, pagesLeft] = *deleted.value;
    QString summary = deletionSummary(activities, *filesDeleted.value);
    if (pagesLeft > 0)
        summary += QStringLiteral(" ") + QString::number(pagesLeft)
                 + QStringLiteral(" page(s) ou film(s) publié(s) reste(nt) en ligne, listé(s) dans les réglages "
                                  "(Général, « Pages restées en ligne »), d’où vous pourrez les retirer.");
    hub_.setLastMaintenanceSummary(summary);
    deletionOutcome_ = summary;
    wholeLibrary_.finish(hub_.lastMaintenanceSummary());
}

} // namespace corvel
