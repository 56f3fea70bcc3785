// Track edits: the copy-making edits (reverse, duplicate, split, simplify,
// merge, clean), the repair of a track from its stored file, and the route
// made from an activity in place.
//
// Every copy takes the same road: the new points are written as a GPX file in
// the temporary directory, with what it keeps of the device's count
// (RecordingCopies), imported like a confirmed file (so the copy has its own
// stored file, statistics and identifier), linked to its source, and the
// temporary file is removed whatever happens.
#include "Corvel/Services/TrackEdits.h"

#include "Corvel/Services/AppServices.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Track/RecordingCopies.h"
#include "CorvelCore/Track/Stage.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelCore/Track/TrackOperations.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

const QString trackNotFound = QStringLiteral("Trace introuvable.");
const QString trackTooShort = QStringLiteral("Trace trop courte.");

/// The prefixed text of a failure, also written to the console.
QString failureText(const QString& prefix, const char* operation, const std::exception_ptr& error)
{
    const FailureText failure = describeFailure(error);
    consoleLine(std::string("Corvel: ") + operation + " failed: " + failure.representation);
    return prefix + QString::fromStdString(failure.description);
}

/// The source's recording (track, parts, the device's count) as the edit
/// makes it, or the failure text.
struct EditedPoints {
    RecordingCopies::Recording recording;
    QString failure; ///< null on success
};

/// An edit of a recording: its track, where its parts begin and what the
/// copy keeps of the device's count.
using PartedEdit = std::function<RecordingCopies::Recording(const RecordingCopies::Recording&)>;

/// Fetches and decodes the activity's track and what the device counted of
/// it, then applies `edit`, all off the main thread.
QCoro::Task<EditedPoints> loadEdited(AppServices& hub, Uuid id, QString prefix, const char* operation,
                                     PartedEdit edit)
{
    SqliteActivityRepository* repository = &hub.repository();
    auto loading = offMainThread([repository, id, edit = std::move(edit)]() -> std::optional<RecordingCopies::Recording> {
        const auto blob = repository->fetchTrackData(id);
        if (!blob)
            return std::nullopt;
        RecordingCopies::Recording recording{TrackPointCodec::decodeParted(*blob),
                                             DeviceTotalsCodec::decode(repository->fetchDeviceTotals(id))};
        if (!edit)
            return recording;
        return edit(recording);
    });
    auto loaded = co_await loading;
    if (!loaded)
        co_return EditedPoints{{}, failureText(prefix, operation, loaded.error)};
    if (!*loaded.value)
        co_return EditedPoints{{}, trackNotFound};
    co_return EditedPoints{std::move(**loaded.value), QString()};
}

/// What one copy on the road gave.
struct CopyResult {
    std::optional<Uuid> created; ///< the copy, also when a later step failed
    QString failure;             ///< null on success
};

/// The copy's word on its sources: the edit made of `claims` (their digests
/// filled in from `sources`, one each) and the first source, to link it to.
struct CopyOrigin {
    std::vector<CopySource> claims;
    std::vector<Uuid> sources;
};

QCoro::Task<CopyResult> makeEditedCopy(AppServices& hub, ActivitySummary source, RecordingCopies::Recording track,
                                       std::string title, bool link, QString prefix, const char* operation,
                                       CopyOrigin origin)
{
    struct Made {
        Uuid id;
        std::exception_ptr linkError;
    };
    ImportService* importer = &hub.importer();
    SqliteActivityRepository* repository = &hub.repository();
    FileStorageService* storage = &hub.storage();
    auto making = offMainThread([importer, repository, storage, source, sourceId = source.id,
                                 type = source.activityType, isCourse = source.isCourse, track = std::move(track),
                                 title = std::move(title), link, origin = std::move(origin)]() -> Made {
        // A recording without positions (a treadmill run, a pool swim) is copied with its figures.
        const auto summary = track.track.points.empty() ? storedFigures(source) : std::nullopt;
        Made made{importAsCopy(*importer, title, type, track, isCourse, std::filesystem::temp_directory_path(), summary,
                               copySources(*repository, *storage, origin.claims, origin.sources)),
                  nullptr};
        if (link) {
            try {
                repository->updateEditedFromActivityId(made.id, sourceId);
            } catch (...) {
                made.linkError = std::current_exception();
            }
        }
        return made;
    });
    auto made = co_await making;
    if (!made)
        co_return CopyResult{std::nullopt, failureText(prefix, operation, made.error)};
    if (made.value->linkError)
        co_return CopyResult{made.value->id, failureText(prefix, operation, made.value->linkError)};
    co_return CopyResult{made.value->id, QString()};
}

void bumpRevision(AppServices& hub) { hub.setLibraryRevision(hub.libraryRevision() + 1); }

/// What distinguishes the one-copy edits.
struct OneCopyEdit {
    const char* operation;
    QString prefix;
    std::string suffix;
    QString tooShort;
    bool link;
    PartedEdit edit;
    CopySource claim; ///< the edit as the copy's file names it
};

/// The copy made, when the whole edit succeeded.
QCoro::Task<std::optional<Uuid>> editIntoOneCopy(AppServices& hub, ActivitySummary source, OneCopyEdit edit)
{
    auto loading = loadEdited(hub, source.id, edit.prefix, edit.operation, std::move(edit.edit));
    EditedPoints edited = co_await loading;
    if (!edited.failure.isNull()) {
        hub.setImportError(edited.failure);
        co_return std::nullopt;
    }
    // Only a copy of the whole keeps a recording without positions.
    const bool wholeWithoutPoints = !edit.edit && edited.recording.track.points.empty() && storedFigures(source);
    if (edited.recording.track.points.size() < 2 && !wholeWithoutPoints) {
        hub.setImportError(edit.tooShort);
        co_return std::nullopt;
    }
    const std::string title = markedTitle(source.title, edit.suffix);
    CopyOrigin origin{{edit.claim}, {source.id}};
    auto making = makeEditedCopy(hub, std::move(source), std::move(edited.recording), title, edit.link, edit.prefix,
                                 edit.operation, std::move(origin));
    const CopyResult copy = co_await making;
    // A copy that exists is shown, even when its link could not be saved.
    if (copy.created) {
        bumpRevision(hub);
        emit hub.trackEdits().copyMade(*copy.created);
    }
    if (!copy.failure.isNull()) {
        hub.setImportError(copy.failure);
        co_return std::nullopt;
    }
    co_return std::optional<Uuid>(copy.created);
}

QCoro::Task<bool> succeeded(QCoro::Task<std::optional<Uuid>> edit)
{
    const std::optional<Uuid> copy = co_await edit;
    co_return copy.has_value();
}

} // namespace

TrackEdits::TrackEdits(AppServices& hub) : hub_(hub) {}

QCoro::Task<bool> TrackEdits::repairSource(Uuid id)
{
    const QString unusable = QStringLiteral("Activité sans fichier source exploitable.");
    const QString prefix = QStringLiteral("Échec de la réparation : ");
    SqliteActivityRepository* repository = &hub_.repository();
    auto fetching = offMainThread([repository, id] { return repository->fetchSourceRecomputeEntry(id); });
    auto fetched = co_await fetching;
    if (!fetched || !*fetched.value) {
        hub_.setImportError(unusable);
        co_return false;
    }
    const SourceRecomputeEntry entry = **fetched.value;

    FileStorageService* storage = &hub_.storage();
    // A file moved in the synced folder is found again by its digest.
    auto resolving = offMainThread([storage, repository, id = entry.id, path = entry.relativePath] {
        return locateSourceFile(*storage, *repository, id, path);
    });
    auto resolved = co_await resolving;
    if (!resolved) {
        hub_.setImportError(failureText(prefix, "repairSource", resolved.error));
        co_return false;
    }
    if (!*resolved.value) {
        hub_.setImportError(QStringLiteral("Fichier source introuvable dans le dossier synchronisé."));
        co_return false;
    }

    ImportService* importer = &hub_.importer();
    auto repairing = offMainThread([importer, repository, entry, file = **resolved.value] {
        // A file without any time (a route) keeps the activity's dates rather
        // than taking the moment of the repair.
        std::optional<ImportService::StoredDates> stored;
        if (const auto s = repository->fetchSummary(entry.id))
            stored = ImportService::StoredDates{s->startDate, s->endDate};
        // A file that is no device's own record keeps the count the store holds.
        const ReprocessResult result =
            importer->reprocess(file, entry.origin, stored, entry.activityType,
                                DeviceTotalsCodec::decode(repository->fetchDeviceTotals(entry.id)));
        // Only a type the user never chose gives way to the file's.
        std::optional<ActivityType> override;
        if (entry.activityType == ActivityType::other && result.suggestedType &&
            *result.suggestedType != ActivityType::other)
            override = result.suggestedType;
        repository->applyReprocessResult(entry.id, result, override);
    });
    auto repaired = co_await repairing;
    if (!repaired) {
        hub_.setImportError(failureText(prefix, "repairSource", repaired.error));
        co_return false;
    }
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    co_return true;
}

QCoro::Task<std::optional<Uuid>> TrackEdits::reverseActivity(ActivitySummary source)
{
    auto editing = editIntoOneCopy(hub_, std::move(source),
                                   {"reverseActivity", QStringLiteral("Échec de l'inversion : "), " (sens inversé)",
                                    trackTooShort, true, RecordingCopies::reversed, {{}, CopyEdit::reverse}});
    co_return co_await editing;
}

QCoro::Task<bool> TrackEdits::duplicateActivity(ActivitySummary source)
{
    auto editing = succeeded(editIntoOneCopy(hub_, std::move(source),
                                             {"duplicateActivity", QStringLiteral("Échec de la duplication : "),
                                              " (copie)", trackTooShort, false, nullptr, {{}, CopyEdit::copy}}));
    co_return co_await editing;
}

QCoro::Task<std::optional<Uuid>> TrackEdits::simplifyActivity(ActivitySummary source, double tolerance)
{
    auto editing = editIntoOneCopy(
        hub_, std::move(source),
        {"simplifyActivity", QStringLiteral("Échec de la simplification : "), " (simplifié)",
         QStringLiteral("Résultat trop court."), true,
         [tolerance](const RecordingCopies::Recording& r) { return RecordingCopies::simplified(r, tolerance); },
         {{}, CopyEdit::simplify, tolerance}});
    co_return co_await editing;
}

QCoro::Task<bool> TrackEdits::cleanActivity(ActivitySummary source, double maxSpeed)
{
    auto editing = succeeded(editIntoOneCopy(
        hub_, std::move(source),
        {"cleanActivity", QStringLiteral("Échec du nettoyage : "), " (nettoyé)",
         QStringLiteral("Résultat trop court."), true,
         [maxSpeed](const RecordingCopies::Recording& r) { return RecordingCopies::cleaned(r, maxSpeed); },
         {{}, CopyEdit::clean, maxSpeed}}));
    co_return co_await editing;
}

QCoro::Task<bool> TrackEdits::splitActivity(ActivitySummary source, std::int64_t index)
{
    const QString prefix = QStringLiteral("Échec de la découpe : ");
    auto loading = loadEdited(hub_, source.id, prefix, "splitActivity", nullptr);
    EditedPoints loaded = co_await loading;
    if (!loaded.failure.isNull()) {
        hub_.setImportError(loaded.failure);
        co_return false;
    }
    auto [first, second] = RecordingCopies::split(loaded.recording, index);
    if (first.track.points.size() < 2 || second.track.points.size() < 2) {
        hub_.setImportError(QStringLiteral("Point de découpe trop proche d'une extrémité."));
        co_return false;
    }

    const auto cut = static_cast<double>(index);
    auto makingFirst = makeEditedCopy(hub_, source, std::move(first), markedTitle(source.title, " (1/2)"), true, prefix,
                                      "splitActivity", {{{{}, CopyEdit::split, cut, 1}}, {source.id}});
    const CopyResult one = co_await makingFirst;
    if (!one.failure.isNull()) {
        if (one.created)
            hub_.setLibraryRevision(hub_.libraryRevision() + 1);
        hub_.setImportError(one.failure);
        co_return false;
    }
    auto makingSecond = makeEditedCopy(hub_, source, std::move(second), markedTitle(source.title, " (2/2)"), true,
                                       prefix, "splitActivity", {{{{}, CopyEdit::split, cut, 2}}, {source.id}});
    const CopyResult two = co_await makingSecond;
    // The first part is in the library whatever became of the second.
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    if (!two.failure.isNull()) {
        hub_.setImportError(two.failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TrackEdits::mergeActivities(std::vector<MergePiece> pieces)
{
    std::size_t pointCount = 0;
    for (const MergePiece& piece : pieces)
        pointCount += piece.points ? piece.points->size() : 0;
    if (pointCount <= 1 || pieces.empty())
        co_return false;
    // The earliest start; among equal starts the first listed.
    const ActivitySummary* reference = &pieces.front().source;
    for (const MergePiece& piece : pieces)
        if (piece.source.startDate < reference->startDate)
            reference = &piece.source;
    const ActivitySummary source = *reference;
    const QString prefix = QStringLiteral("Échec de la fusion : ");

    // Each piece in order, as the merge's file names it.
    CopyOrigin origin;
    for (const MergePiece& piece : pieces) {
        origin.claims.push_back({{}, CopyEdit::merge, 0, 0, piece.reversed});
        origin.sources.push_back(piece.source.id);
    }
    // What the device counted of each piece, for the legs it keeps.
    SqliteActivityRepository* repository = &hub_.repository();
    auto joining = offMainThread([repository, pieces = std::move(pieces)] {
        std::vector<DeviceTotals> totals;
        totals.reserve(pieces.size());
        for (const MergePiece& piece : pieces)
            totals.push_back(DeviceTotalsCodec::decode(repository->fetchDeviceTotals(piece.source.id)));
        std::vector<RecordingCopies::Piece> joined;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            joined.push_back({pieces[i].points.get(), &pieces[i].partStarts, pieces[i].reversed, &totals[i],
                              pieces[i].source.activityType});
        return RecordingCopies::joined(joined);
    });
    auto joined = co_await joining;
    if (!joined) {
        hub_.setImportError(failureText(prefix, "mergeActivities", joined.error));
        co_return false;
    }
    const std::string title = mergedTitle(source.title);
    auto making = makeEditedCopy(hub_, source, std::move(*joined.value), title, true, prefix, "mergeActivities",
                                 std::move(origin));
    const CopyResult copy = co_await making;
    if (copy.created)
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    if (!copy.failure.isNull()) {
        hub_.setImportError(copy.failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<Uuid>> TrackEdits::createRouteFromActivity(Uuid id)
{
    const QString prefix = QStringLiteral("Échec de la création du parcours : ");
    auto loading = loadEdited(hub_, id, prefix, "createRouteFromActivity", nullptr);
    EditedPoints loaded = co_await loading;
    if (!loaded.failure.isNull()) {
        hub_.setImportError(loaded.failure);
        co_return std::nullopt;
    }
    if (loaded.recording.track.points.size() < 2) {
        hub_.setImportError(trackTooShort);
        co_return std::nullopt;
    }

    SqliteActivityRepository* repository = &hub_.repository();
    const auto pointCount = static_cast<std::int64_t>(loaded.recording.track.points.size());
    auto converting = offMainThread([repository, id, pointCount] {
        // Separate saves: a later failure leaves the earlier flags written.
        repository->updateIsCourse(id, true);
        repository->updateIsStagedRoute(id, true);
        // A failed read of the stages fails the operation rather than risk
        // replacing stages that exist.
        if (!repository->fetchStages(id).empty())
            return;
        const Date created = now();
        repository->replaceStages(id, {Stage(Uuid::random(), id, 0, "Étape 1", std::nullopt, 0, pointCount - 1,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, created, created)});
    });
    auto converted = co_await converting;
    if (!converted) {
        hub_.setImportError(failureText(prefix, "createRouteFromActivity", converted.error));
        co_return std::nullopt;
    }
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    co_return id;
}

} // namespace corvel
