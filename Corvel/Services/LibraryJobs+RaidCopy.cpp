// The copy of a raid: a new raid named "… (copie)" with the same details and
// participants, unpublished, and a copy of each member made from its track
// and its parts alone (through a GPX file imported like any other, so each copy gets
// its own stored file and statistics), attached to the new raid.
//
// The temporary GPX files live in a folder of their own that only the user
// may enter, removed with them whatever happens. Copies made before a failure
// stay in the library and are attached to the new raid all the same, so that
// nothing made is left loose.
#include "Corvel/Services/LibraryJobs.h"
#include "CorvelCore/Track/TitleLimit.h"

#include "Corvel/Services/AppServices.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

QString duplicationFailure(const std::exception_ptr& error)
{
    const FailureText failure = describeFailure(error);
    consoleLine("Corvel: duplicateRaid failed: " + failure.representation);
    return QStringLiteral("Échec de la duplication du raid : ") + QString::fromStdString(failure.description);
}

Raid copyOf(const Raid& raid)
{
    Raid copy = raid;
    copy.id = Uuid::random();
    copy.name = markedTitle(raid.name, " (copie)");
    copy.createdAt = now();
    copy.updatedAt = copy.createdAt;
    copy.isPublished = false;
    return copy;
}

} // namespace

QCoro::Task<bool> LibraryJobs::duplicateRaid(Raid raid, std::vector<ActivitySummary> members)
{
    SqliteActivityRepository* repository = &hub_.repository();
    ImportService* importer = &hub_.importer();
    FileStorageService* storage = &hub_.storage();
    const Raid copy = copyOf(raid);

    // The folder first: without it nothing is written.
    auto creating = offMainThread([repository, copy] {
        auto folder = std::make_shared<PrivateTemporaryFolder>();
        repository->createRaid(copy);
        return folder;
    });
    auto created = co_await creating;
    if (!created) {
        hub_.setImportError(duplicationFailure(created.error));
        co_return false;
    }
    const std::shared_ptr<PrivateTemporaryFolder> folder = std::move(*created.value);

    std::vector<Uuid> copies;
    std::exception_ptr failure;
    for (const ActivitySummary& member : members) {
        // Nothing when the member has no usable track: it is left out.
        auto copying = offMainThread([repository, importer, storage, folder, member]() -> std::optional<Uuid> {
            const auto blob = repository->fetchTrackData(member.id);
            if (!blob)
                return std::nullopt;
            RecordingCopies::Recording recording;
            try {
                recording.track = TrackPointCodec::decodeParted(*blob);
            } catch (...) {
                return std::nullopt;
            }
            // A stage without positions (a treadmill run, a pool swim) comes with its figures.
            const auto summary = recording.track.points.empty() ? storedFigures(member) : std::nullopt;
            if (recording.track.points.size() < 2 && !summary)
                return std::nullopt;
            // The same recording: the device's count and legs come along.
            recording.totals = DeviceTotalsCodec::decode(repository->fetchDeviceTotals(member.id));
            return importAsCopy(*importer, member.title, member.activityType, recording, member.isCourse,
                                folder->path(), summary,
                                copySources(*repository, *storage, {{{}, CopyEdit::copy}}, {member.id}));
        });
        auto copied = co_await copying;
        if (!copied) {
            failure = copied.error;
            break;
        }
        if (*copied.value)
            copies.push_back(**copied.value);
    }

    if (!copies.empty()) {
        auto attaching = offMainThread([repository, copies, raidId = copy.id] { repository->updateRaidId(copies, raidId); });
        auto attached = co_await attaching;
        if (!attached && !failure)
            failure = attached.error;
    }
    // The new raid and its copies are in the library, whatever came after.
    hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    if (failure) {
        hub_.setImportError(duplicationFailure(failure));
        co_return false;
    }
    co_return true;
}

} // namespace corvel
