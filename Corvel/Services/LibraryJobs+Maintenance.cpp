// The library-wide jobs of the maintenance pane: renaming every activity from
// its places, recomputing the source application of every stored file, and
// re-reading every stored file. Each walks the library one activity at a time,
// every store, file and network call on the thread pool; one activity's failure
// only counts it, the walk goes on.
#include "Corvel/Services/LibraryJobs.h"

#include "Corvel/Services/AppServices.h"

#include <exception>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Import/RouteNamer.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// The lists reload once per this many entries whose file exists, and at the end.
constexpr std::size_t sourceReloadStride = 25;
// The renaming reloads the lists once per this many positions that reached a title write.
constexpr std::size_t renameReloadStride = 10;

struct BatchCounts {
    int main = 0;
    int reclassified = 0;
    int missing = 0;
    int failed = 0;
};

// What differs between the two jobs that re-read the stored files.
struct BatchTexts {
    QString emptyLibrary;
    QString progressPrefix;
    QString mainCount;
    std::string logPrefix;
};

// The failure of one entry's work, if any (a task cannot carry a bare exception_ptr).
struct EntryOutcome {
    std::exception_ptr failure;
};

QString summaryOf(const BatchCounts& counts, const QString& mainCount)
{
    QString summary = QString::number(counts.main) + mainCount;
    const auto append = [&](int count, const char* text) {
        if (count > 0)
            summary += QStringLiteral(" · ") + QString::number(count) + QString::fromUtf8(text);
    };
    append(counts.reclassified, " reclassée(s) par type");
    append(counts.missing, " fichier(s) introuvable(s)");
    append(counts.failed, " échec(s)");
    return summary;
}

// The type that an activity typed `other` takes from the application that
// recorded it: those two record one kind of activity each.
std::optional<ActivityType> typeOfSource(const std::optional<std::string>& sourceApp)
{
    const auto source = sourceApp ? ActivitySource::fromSourceApp(std::string_view(*sourceApp))
                                  : ActivitySource::fromSourceApp(std::nullopt);
    switch (source.kind()) {
    case ActivitySource::Kind::scenic: return ActivityType::motorcycle;
    case ActivitySource::Kind::redpoint: return ActivityType::climbing;
    default: return std::nullopt;
    }
}

QCoro::Task<EntryOutcome> recalculateOne(AppServices& hub, SourceRecomputeEntry entry,
                                               std::filesystem::path file, BatchCounts& counts)
{
    ImportService* importer = &hub.importer();
    SqliteActivityRepository* repository = &hub.repository();
    auto detecting = offMainThread(
        [importer, file, origin = entry.origin] { return importer->detectSourceApp(file, origin); });
    auto detected = co_await detecting;
    if (!detected)
        co_return EntryOutcome{detected.error};
    const std::optional<std::string> sourceApp = *detected.value;

    // Written also when unchanged, so that every readable file stamps its activity.
    auto writingSource = offMainThread([repository, id = entry.id, sourceApp] {
        repository->updateSourceApp(id, sourceApp);
    });
    auto sourceWritten = co_await writingSource;
    if (!sourceWritten)
        co_return EntryOutcome{sourceWritten.error};
    ++counts.main;

    if (entry.activityType != ActivityType::other)
        co_return EntryOutcome{};
    const auto type = typeOfSource(sourceApp);
    if (!type)
        co_return EntryOutcome{};
    auto writingType = offMainThread([repository, id = entry.id, type = *type] {
        repository->updateActivityType(id, type);
    });
    auto typeWritten = co_await writingType;
    if (!typeWritten)
        co_return EntryOutcome{typeWritten.error};
    ++counts.reclassified;
    co_return EntryOutcome{};
}

using DatesById = std::unordered_map<std::string, ImportService::StoredDates>;

QCoro::Task<EntryOutcome> reprocessOne(AppServices& hub, SourceRecomputeEntry entry,
                                             std::filesystem::path file, std::optional<ImportService::StoredDates> dates,
                                             bool reclassify, BatchCounts& counts)
{
    ImportService* importer = &hub.importer();
    SqliteActivityRepository* repository = &hub.repository();
    auto reading = offMainThread([importer, repository, id = entry.id, file, origin = entry.origin, dates,
                                  type = entry.activityType] {
        // A file that is no device's own record keeps the count the store holds.
        return importer->reprocess(file, origin, dates, type, DeviceTotalsCodec::decode(repository->fetchDeviceTotals(id)));
    });
    auto reread = co_await reading;
    if (!reread)
        co_return EntryOutcome{reread.error};

    // Only an unclassified activity takes the type its file suggests.
    std::optional<ActivityType> newType;
    if (reclassify && entry.activityType == ActivityType::other && reread.value->suggestedType
        && *reread.value->suggestedType != ActivityType::other) {
        newType = reread.value->suggestedType;
        ++counts.reclassified;
    }
    auto writing = offMainThread([repository, id = entry.id, result = std::move(*reread.value), newType] {
        repository->applyReprocessResult(id, result, newType);
    });
    auto written = co_await writing;
    if (!written)
        co_return EntryOutcome{written.error};
    ++counts.main;
    co_return EntryOutcome{};
}

// The re-reading after an upgrade of the store is the re-reading of the
// files limited to the activities the upgrade marked, which keeps every type
// as it is (the user's choice, `other` included) and crosses each activity
// off once its turn is over, read, missing or failed.
enum class BatchWork { recalculateSources, reprocess, rereadAfterUpgrade };

// The walk shared by the jobs over the stored files: one entry at a time,
// a missing file counted without a word, a failure counted and logged.
QCoro::Task<> runSourceBatch(AppServices& hub, JobProgress& progress, BatchWork work, BatchTexts texts)
{
    const bool upgrade = work == BatchWork::rereadAfterUpgrade;
    // An upgrade shows itself only when it has files to read again.
    if (!upgrade) {
        progress.start();
        hub.setLastMaintenanceSummary(QString());
    }

    SqliteActivityRepository* repository = &hub.repository();
    const bool wantsDates = work != BatchWork::recalculateSources;
    auto fetching = offMainThread([repository, wantsDates, upgrade, container = hub.driveContainer()] {
        std::vector<SourceRecomputeEntry> entries;
        // While the synced folder is away (a share not mounted yet) the
        // marks of an upgrade wait for the next start.
        if (!upgrade)
            entries = repository->fetchSourceRecomputeEntries();
        else if (!container->awayFolder())
            entries = repository->fetchPendingRereads();
        // A timeless file (a route) keeps the dates the activity has; without
        // them each run would move it to the moment of the run.
        DatesById dates;
        if (wantsDates && !entries.empty()) {
            try {
                for (const ActivitySummary& s : repository->fetchSummaries())
                    dates.emplace(s.id.toString(), ImportService::StoredDates{s.startDate, s.endDate});
            } catch (...) {
                dates.clear();
            }
        }
        return std::make_pair(std::move(entries), std::move(dates));
    });
    auto fetched = co_await fetching;
    // A list that cannot be read is an empty library; an upgrade with
    // nothing left to read again says nothing.
    if (!fetched || fetched.value->first.empty()) {
        if (upgrade)
            co_return;
        hub.setLastMaintenanceSummary(texts.emptyLibrary);
        progress.finish(texts.emptyLibrary);
        co_return;
    }
    if (upgrade) {
        if (progress.running())
            co_return;
        progress.start();
        hub.setLastMaintenanceSummary(QString());
    }
    const std::vector<SourceRecomputeEntry> entries = std::move(fetched.value->first);
    const DatesById dates = std::move(fetched.value->second);

    BatchCounts counts;
    FileStorageService* storage = &hub.storage();
    const std::size_t total = entries.size();
    for (std::size_t i = 0; i < total; ++i) {
        const SourceRecomputeEntry& entry = entries[i];
        progress.report(texts.progressPrefix + QString::number(i + 1) + QStringLiteral("/") + QString::number(total)
                            + QStringLiteral("…"),
                        double(i) / double(total));

        // The stored path, or where the file of that digest moved to;
        // nothing when no file is found.
        auto locating = offMainThread([storage, repository, id = entry.id, path = entry.relativePath] {
            return locateSourceFile(*storage, *repository, id, path);
        });
        auto located = co_await locating;
        std::exception_ptr failure = located.error;
        if (located) {
            if (!*located.value) {
                ++counts.missing;
                if (upgrade) {
                    auto crossing = offMainThread([repository, id = entry.id] { repository->clearPendingReread(id); });
                    co_await crossing;
                }
                continue;
            }
            if (work == BatchWork::recalculateSources) {
                auto recalculating = recalculateOne(hub, entry, **located.value, counts);
                const EntryOutcome outcome = co_await recalculating;
                failure = outcome.failure;
            } else {
                std::optional<ImportService::StoredDates> stored;
                if (const auto it = dates.find(entry.id.toString()); it != dates.end())
                    stored = it->second;
                auto reprocessing = reprocessOne(hub, entry, **located.value, stored, !upgrade, counts);
                const EntryOutcome outcome = co_await reprocessing;
                failure = outcome.failure;
            }
        }
        if (failure) {
            ++counts.failed;
            consoleLine(texts.logPrefix + entry.id.toString() + ": " + describeFailure(failure).representation);
        }
        // Crossed off only now: a run stopped before reads this one again.
        if (upgrade) {
            auto crossing = offMainThread([repository, id = entry.id] { repository->clearPendingReread(id); });
            co_await crossing;
        }
        if ((i + 1) % sourceReloadStride == 0)
            hub.setLibraryRevision(hub.libraryRevision() + 1);
    }

    hub.setLibraryRevision(hub.libraryRevision() + 1);
    // The summary is there before the flag drops.
    const QString summary = summaryOf(counts, texts.mainCount);
    hub.setLastMaintenanceSummary(summary);
    progress.finish(summary);
}

} // namespace

QCoro::Task<> LibraryJobs::renameAllFromRoute()
{
    renaming_.start();
    hub_.setLastMaintenanceSummary(QString());

    SqliteActivityRepository* repository = &hub_.repository();
    auto fetching = offMainThread([repository] { return repository->fetchSummaries(); });
    auto fetched = co_await fetching;
    // A list that cannot be read is an empty library.
    if (!fetched || fetched.value->empty()) {
        hub_.setLastMaintenanceSummary(QStringLiteral("Aucune activité à renommer."));
        renaming_.finish(hub_.lastMaintenanceSummary());
        co_return;
    }
    const std::vector<ActivitySummary> summaries = std::move(*fetched.value);

    int retitled = 0;
    int skipped = 0;
    const std::size_t total = summaries.size();
    for (std::size_t i = 0; i < total; ++i) {
        const Uuid id = summaries[i].id;
        renaming_.report(QStringLiteral("Renommage ") + QString::number(i + 1) + QStringLiteral("/")
                             + QString::number(total)
                             + QStringLiteral("… (le débit du géocodage est limité, soyez patient)"),
                         double(i) / double(total));

        // Nothing when the activity has no track or it cannot be read.
        auto loading = offMainThread([repository, id]() -> std::optional<Track> {
            const auto blob = repository->fetchTrackData(id);
            if (!blob || blob->empty())
                return std::nullopt;
            return TrackPointCodec::decodePointsOnly(*blob);
        });
        auto loaded = co_await loading;
        if (!loaded || !*loaded.value) {
            ++skipped;
            continue;
        }
        // The geocoding throttle may hold the request for a while.
        ReverseGeocoder* geocoder = &hub_.reverseGeocoder();
        auto naming = offMainThread(
            [geocoder, points = std::move(**loaded.value)] { return RouteNamer::suggestTitle(points, *geocoder); });
        auto named = co_await naming;
        if (!named || !*named.value) {
            ++skipped;
            continue;
        }
        // Written even when it equals the current title.
        auto writing = offMainThread([repository, storage = &hub_.storage(), id, title = **named.value] {
            repository->updateTitle(id, title);
            // Beside its file too: the user asked for it, a rebuild gives it back.
            keepUserTitle(*repository, *storage, id);
        });
        auto written = co_await writing;
        if (written)
            ++retitled;
        else
            ++skipped;
        if (i % renameReloadStride == renameReloadStride - 1)
            hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    }

    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    hub_.setLastMaintenanceSummary(QString::number(retitled) + QStringLiteral(" renommée(s) · ") + QString::number(skipped)
                              + QStringLiteral(" ignorée(s) sur ") + QString::number(total) + QStringLiteral("."));
    renaming_.finish(hub_.lastMaintenanceSummary());
}

QCoro::Task<> LibraryJobs::recalculateSources()
{
    auto running = runSourceBatch(hub_, sourceRecalculation_, BatchWork::recalculateSources,
                                  {QStringLiteral("Aucune activité à analyser."), QStringLiteral("Analyse "), QStringLiteral(" mise(s) à jour"), "Corvel: recalc source failed for "});
    co_await running;
}

QCoro::Task<> LibraryJobs::rereadAfterUpgrade()
{
    // Never over the manual re-reading.
    if (reprocessing_.running())
        co_return;
    auto running = runSourceBatch(hub_, reprocessing_, BatchWork::rereadAfterUpgrade,
                                  {QString(), QStringLiteral("Mise à jour : relecture des fichiers "),
                                   QStringLiteral(" activité(s) relue(s) depuis leurs fichiers pour la mise à jour de "
                                                  "la bibliothèque"),
                                   "Corvel: the re-reading after the upgrade failed for "});
    co_await running;
}

QCoro::Task<> LibraryJobs::reprocessAll()
{
    if (reprocessing_.running())
        co_return;
    auto running = runSourceBatch(hub_, reprocessing_, BatchWork::reprocess,
                                  {QStringLiteral("Aucune activité à re-traiter."), QStringLiteral("Re-traitement "),
                                   QStringLiteral(" re-traitée(s)"), "Corvel: reprocess failed for "});
    co_await running;
}

} // namespace corvel
