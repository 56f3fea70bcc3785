#pragma once
// The one entry to the library store: every read and write of activities,
// stages and raids goes through an operation of this object, which returns
// plain value records and never a stored row.
//
// Every operation is synchronous, runs as one transaction on a connection of
// its own (taken from the PersistenceController's pool), and either commits
// whole or leaves nothing; any thread may call any operation at any time.
// Failures are thrown as StoreError carrying the statement and SQLite's
// message. An identifier that matches no row is no error: reads give nothing,
// writes change nothing. Single-attribute writes stamp `updatedAt` with the
// current time also when the value did not change.
//
// Split by concern: +Fetch (whole activities), +Attributes (one attribute),
// +Maintenance (track rewrite, reprocessing, library-wide work), +Figures
// (the figures' cache), +Stages, +Raids, +Trash (deleted activities that may
// still come back).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Store/ActivityRepository.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/ReprocessResult.h"
#include "CorvelCore/Store/SourceRecomputeEntry.h"
#include "CorvelCore/Store/StoredFileOwners.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPoint.h"

namespace corvel {

struct Stage;
struct RouteWaypoint;
struct Raid;
class FileStorageService;

/// An activity whose stored figures are to be computed again, as read.
struct FigureEntry {
    Uuid id;
    ActivityType type = ActivityType::other;
    std::optional<std::string> typeText; ///< the stored type, as written
    std::optional<Date> updatedAt;
    std::optional<std::string> deviceTotals; ///< as stored (DeviceTotalsCodec)
};

class SqliteActivityRepository final : public ActivityRepository, public StoredFileOwners {
public:
    using Bytes = std::vector<std::uint8_t>;

    /// `persistence` must outlive the repository.
    explicit SqliteActivityRepository(const PersistenceController& persistence) : persistence_(persistence) {}

    const PersistenceController& persistence() const noexcept { return persistence_; }

    // ---- Whole activities (+Fetch)

    /// Every activity that reads as a summary, newest start first. Rows that
    /// lack a required attribute or hold an unknown type or format are left out.
    std::vector<ActivitySummary> fetchSummaries();
    /// The summary of one activity, as `fetchSummaries` gives it.
    std::optional<ActivitySummary> fetchSummary(const Uuid& id);
    std::optional<Uuid> findDuplicate(Date startDate, double distance) override;
    std::optional<Uuid> findActivityBySourceDigest(const std::string& digest) override;
    std::optional<Uuid> findActivityByStravaId(const std::string& stravaId) override;
    /// The Strava identifiers of those of `ids` that came from Strava.
    std::vector<std::string> fetchStravaIds(const std::vector<Uuid>& ids);
    bool isSourceFileNamed(const std::string& relativePath) override;
    /// Whether the FIT or TCX file is the original of a GPX rendition an
    /// activity names (an edited track's, beside it, of its name, numbered
    /// or not): kept as recorded, though no activity names it. `besides`'s
    /// rendition is not counted.
    bool isRenditionOriginal(const std::string& relativePath, const std::optional<Uuid>& besides = std::nullopt);
    void createActivity(const ActivityCreationPayload& payload) override;
    void updateIsCourse(const Uuid& id, bool value);
    void updateIsEditableRoute(const Uuid& id, bool value);
    /// No check that the start precedes the end.
    void updateDates(const Uuid& id, Date startDate, Date endDate);
    /// Sets `isCourse` of every activity from the shape of its track (a
    /// non-empty track without timestamps is a route); `updatedAt` is kept.
    /// The number of activities changed.
    std::int64_t reconcileCourses();
    /// Deletes the row and its stage rows together; its track file stays.
    void deleteActivity(const Uuid& id);
    /// The number of activity rows deleted (the trash empties too); stages, raids and filters stay.
    /// The files they named that had no record become this store's, to go with them.
    std::int64_t deleteAllActivities();
    /// Start of the newest activity imported from Strava.
    std::optional<Date> latestStravaStartDate();

    // ---- One attribute (+Attributes)

    std::optional<std::string> fetchTitle(const Uuid& id);
    std::optional<Bytes> fetchMediaState(const Uuid& id);
    std::optional<Bytes> fetchPOIData(const Uuid& id);
    std::optional<Bytes> fetchTrackData(const Uuid& id);
    std::optional<Bytes> fetchSensorData(const Uuid& id);
    std::optional<Bytes> fetchCoverImageData(const Uuid& id);
    std::optional<Bytes> fetchRouteWaypointsData(const Uuid& id);
    std::optional<Bytes> fetchVideoLayoutData(const Uuid& id);
    std::optional<Bytes> fetchSegmentsData(const Uuid& id);
    std::optional<std::string> fetchWebPublishedURL(const Uuid& id);
    std::optional<std::string> fetchWebPublishConfig(const Uuid& id);
    std::optional<std::string> fetchFilmPublishedURL(const Uuid& id);
    /// The activity a copy was made from (reversed, split, merged, simplified,
    /// cleaned), when it says so and that identifier reads.
    std::optional<Uuid> fetchEditedFromActivityId(const Uuid& id);

    // Nothing clears the attribute.
    void updateMediaState(const Uuid& id, const std::optional<Bytes>& value);
    void updatePOIData(const Uuid& id, const std::optional<Bytes>& value);
    /// Kept within the title limit (`limitedTitle`), as createActivity() keeps it.
    void updateTitle(const Uuid& id, const std::string& value);
    void updateSourceFileName(const Uuid& id, const std::string& value);
    /// The stored file and its format, in one write.
    void updateSourceFile(const Uuid& id, const std::string& relativePath, SourceFileFormat format);
    /// Takes the type itself, so only a type that every list knows is stored.
    void updateActivityType(const Uuid& id, ActivityType value);
    void updateSourceApp(const Uuid& id, const std::optional<std::string>& value);
    void updateCoverImageData(const Uuid& id, const std::optional<Bytes>& value);
    void updateEditedFromActivityId(const Uuid& id, const Uuid& editedFrom);
    void updateRouteWaypointsData(const Uuid& id, const std::optional<Bytes>& value);
    void updateVideoLayoutData(const Uuid& id, const std::optional<Bytes>& value);
    void updateSegmentsData(const Uuid& id, const std::optional<Bytes>& value);
    void updateNotes(const Uuid& id, const std::string& value);
    /// Both in one write; no settings clears `webPublishConfig`.
    void updateWebPublication(const Uuid& id, const std::string& url, const std::optional<std::string>& config);
    void clearWebPublication(const Uuid& id);
    void updateFilmPublishedURL(const Uuid& id, const std::string& url);

    // ---- Track rewrite, reprocessing, maintenance (+Maintenance)

    /// New track blob and statistics; dates, type and the rest stay.
    void updateTrack(const Uuid& id, const Bytes& trackData, const ActivityStats& stats);
    /// The same for a track whose altitudes alone changed: what the device
    /// counted (deviceTotals) is kept, but for its climb.
    void updateTrackAltitudes(const Uuid& id, const Bytes& trackData, const ActivityStats& stats);
    /// What the device counted of the activity's recording (DeviceTotalsCodec text), if anything.
    std::optional<std::string> fetchDeviceTotals(const Uuid& id);
    /// The same, only while the stored route waypoints are `waypointsData`
    /// byte for byte, checked in the write's own transaction: a track derived
    /// from a route never lands over a later save of it. Returns whether it was written.
    bool updateTrackOfWaypoints(const Uuid& id, const Bytes& trackData, const ActivityStats& stats,
                                const Bytes& waypointsData);
    /// Dates, statistics, track, sensor series (empty clears it), recording
    /// application, and the type when one is given; nothing for a result
    /// that keeps the stored row (`ReprocessResult::keepsStored`).
    void applyReprocessResult(const Uuid& id, const ReprocessResult& result, std::optional<ActivityType> type);
    /// One entry per activity with a usable source file, in storage order.
    std::vector<SourceRecomputeEntry> fetchSourceRecomputeEntries();
    /// The same for the activities still to be read again from their files
    /// after an upgrade of the store (`PendingReread`), in storage order.
    std::vector<SourceRecomputeEntry> fetchPendingRereads();
    /// Crosses the activity off the re-reading after an upgrade.
    void clearPendingReread(const Uuid& id);
    std::optional<SourceRecomputeEntry> fetchSourceRecomputeEntry(const Uuid& id);
    /// Stamps `updatedAt` of every activity present when the call starts, in
    /// batches of `batchSize` rows (oldest `createdAt` first), each batch its
    /// own transaction, so that the next synchronisation sends every activity
    /// again. `progress(done, total)` is called on the calling thread after
    /// each batch. Returns the number of rows really stamped (rows deleted
    /// meanwhile are not); 0 and no progress for an empty library. A
    /// non-positive batch size throws std::invalid_argument. A failing batch
    /// throws; the batches before it stay stamped.
    std::int64_t touchAllActivities(std::int64_t batchSize,
                                    const std::function<void(std::int64_t done, std::int64_t total)>& progress);

    // ---- The figures' cache (+Figures)

    /// The activities with a track whose figures were computed under another
    /// rule or type than `rule` and their own (or under none known); never
    /// those a device counted.
    std::vector<FigureEntry> fetchStaleFigures(const PauseRule& rule);
    /// Computes the activity's figures again from its stored track under
    /// `rule` and its type and writes them with their stamp, only while its
    /// track, type and `updatedAt` are still those the entry read (which
    /// stays). Returns whether it wrote. Throws TrackPointCodecError for a
    /// track that does not decode.
    bool refreshFigures(const FigureEntry& entry, const PauseRule& rule);

    // ---- The files this store made in the synced folder (+StoredFiles)

    std::string ownerKey() override;
    bool ownsFile(const std::string& relativePath) override;
    bool inheritsFile(const std::string& relativePath) override;
    void claimFile(const std::string& relativePath) override;
    void releaseFile(const std::string& relativePath) override;
    void fileMoved(const std::string& from, const std::string& to) override;
    std::vector<std::string> ownedFiles() override;
    std::vector<std::string> inheritedFiles() override;
    /// Whether this store names any file of the synced folder, made or inherited.
    bool hasStoredFiles();
    /// The activities whose file's digest is not known yet (stored before
    /// digests were kept, or given a new file since), with the path each names.
    std::vector<std::pair<Uuid, std::string>> fetchActivitiesWithoutDigest();
    /// Records the digest of the file at `relativePath`, unless the activity
    /// names another file by now.
    void recordSourceFileDigest(const Uuid& id, const std::string& relativePath, const std::string& digest);
    /// The SHA-256 (hexadecimal) of the file the activity was imported from;
    /// nothing for an activity stored before digests were kept.
    std::optional<std::string> fetchSourceFileDigest(const Uuid& id);
    /// The digests of every activity's file, trashed ones' too.
    std::vector<std::string> fetchSourceFileDigests();
    /// The activity names `to` where it named `from` (its file was found
    /// there); nothing changes when it names another path by now.
    void mendSourceFileName(const Uuid& id, const std::string& from, const std::string& to);

    // ---- The trash (+Trash)

    /// Moves the activities' rows and their stage rows into the trash, in one
    /// transaction, every column as it is (photos, segments, points of
    /// interest, raid); no other read sees them there. Their files stay. The
    /// identifiers moved, in the given order (those not stored are left out).
    std::vector<Uuid> trashActivities(const std::vector<Uuid>& ids);
    /// Brings trashed activities back as they were, in one transaction; a raid
    /// deleted meanwhile is no longer theirs. The identifiers brought back.
    std::vector<Uuid> restoreActivities(const std::vector<Uuid>& ids);
    /// Every trashed activity, oldest row first.
    std::vector<Uuid> fetchTrashedActivities();
    /// The file the trashed activity names when no other activity, listed or
    /// trashed, names it; nothing otherwise.
    std::optional<std::string> fileLeftByTrashed(const Uuid& id);
    /// The digest of the trashed activity's file when no other activity,
    /// listed or trashed, names the same bytes; nothing otherwise.
    std::optional<std::string> digestLeftByTrashed(const Uuid& id);
    /// Forgets the trashed activity and its stage rows, and with them this
    /// store's record of `fileLetGo`, which stays in the folder as a file of
    /// no activity, in one transaction.
    void purgeTrashed(const Uuid& id, const std::optional<std::string>& fileLetGo = std::nullopt);

    // ---- Stages (+Stages)

    /// The stage rows of the activity, ascending `order`; index ranges are 0.
    std::vector<Stage> fetchStages(const Uuid& activityId);
    /// Deletes the activity's stage rows and inserts the given ones, in one transaction.
    void replaceStages(const Uuid& activityId, const std::vector<Stage>& stages);
    /// Rewrites the row with the stage's id, `updatedAt` = now; nothing when missing.
    void updateStage(const Stage& stage);
    void deleteStages(const Uuid& activityId);
    /// The stages as the screens show them: index ranges from the stop
    /// waypoints, names from the route waypoints. Writes nothing.
    std::vector<Stage> loadStages(const Uuid& activityId, const Track& track);
    /// Makes every stage end a stop waypoint, stores the route waypoints and
    /// replaces the stage rows, all in one transaction. No `waypoints` reads
    /// the stored ones. Returns the stages as saved.
    std::vector<Stage> saveStages(const Uuid& activityId, const std::vector<Stage>& stages, const Track& track,
                                  const std::optional<std::vector<RouteWaypoint>>& waypoints);
    void updateIsStagedRoute(const Uuid& id, bool value);
    /// A route saved from its editor, in one transaction: the track of
    /// `points` and its statistics, the waypoints (`waypointsData`, their
    /// encoding) and the stage rows rebuilt over the new track from the stored
    /// ones (`Stage::rebuildForTrack`; rows that do not read count as none).
    /// No reader ever sees the new track beside the former waypoints.
    void saveEditedRoute(const Uuid& id, const Track& points, const Bytes& trackData,
                         std::span<const RouteWaypoint> waypoints, const Bytes& waypointsData);

    // ---- Raids (+Raids)

    /// Every raid, latest start first, undated raids last.
    std::vector<Raid> fetchRaids();
    /// The raid's name is kept within the title limit (`limitedTitle`), here and in updateRaid().
    void createRaid(const Raid& raid);
    /// Rewrites the raid's row (never creates it); publication attributes stay.
    void updateRaid(const Raid& raid);
    /// Unlinks the raid's activities and deletes its row, together.
    void deleteRaid(const Uuid& raidId);
    /// Sets (or with nothing, clears) `raidId` of the listed activities.
    void updateRaidId(const std::vector<Uuid>& activityIds, const std::optional<Uuid>& raidId);
    std::optional<std::string> fetchRaidWebPublishedURL(const Uuid& raidId);
    std::optional<std::string> fetchRaidWebPublishConfig(const Uuid& raidId);
    void updateRaidWebPublication(const Uuid& raidId, const std::string& url, const std::optional<std::string>& config);
    std::optional<std::string> fetchRaidFilmPublishedURL(const Uuid& raidId);
    void updateRaidFilmPublishedURL(const Uuid& raidId, const std::string& url);

private:
    const PersistenceController& persistence_;
};

/// Computes again, one activity at a time, the figures of every activity that
/// fetchStaleFigures() gives, until `stop` says so; `progress(done, total)`
/// after each. Returns how many were written.
int refreshStaleFigures(SqliteActivityRepository& repository, const PauseRule& rule, const std::function<bool()>& stop,
                        const std::function<void(std::size_t done, std::size_t total)>& progress);

/// Where the activity's file is: at its stored path when a file is there, else
/// a file of the synced folder with the digest kept at its import (another
/// machine or the user moved it), which the activity then names; nothing when
/// neither is found.
std::optional<std::filesystem::path> locateSourceFile(FileStorageService& storage, SqliteActivityRepository& repository,
                                                      const Uuid& id, const std::string& relativePath);

/// The FIT or TCX original an edited track's GPX rendition at `rendition` was
/// written beside (its name, numbered or not), when no activity names it and no
/// other activity's rendition claims it: the activity `id`'s own recording.
std::optional<std::string> renditionOriginal(FileStorageService& storage, SqliteActivityRepository& repository,
                                             const Uuid& id, const std::string& rendition);

/// Where `original` goes beside its rendition moved to `renditionTo`: the
/// rendition's new name, the original's extension.
std::string originalBeside(const std::string& original, const std::string& renditionTo);

/// Moves `original` beside its rendition, moved to `renditionTo`, as the
/// other moves go (never replacing, never through a link, another store's
/// file left, an inherited one copied). One of this store's that cannot
/// follow is let go where it lies: the start's sweep would take it for a copy
/// no activity names, and it is the device's own record.
void followRendition(FileStorageService& storage, SqliteActivityRepository& repository, const Uuid& id,
                     const std::string& original, const std::string& renditionTo);

/// Makes the deletion of trashed activities final: their rows go, and the
/// file each leaves (`fileLeftByTrashed`) stays where it lies, let go by this
/// store (nothing here moves or deletes it any more). With `removeFrom` (a
/// copy whose making was undone: its file is no one's) the file goes from
/// that folder first when this store made it, and one that could not be
/// removed stays in the trash for a later try. Returns those purged.
/// With `records`, the title and type kept there for each one's file
/// (`UserTitles`) go too, unless another activity names the same bytes.
std::vector<Uuid> finalizeTrashedActivities(SqliteActivityRepository& repository, const std::vector<Uuid>& ids,
                                            FileStorageService* removeFrom = nullptr,
                                            FileStorageService* records = nullptr);

/// Keeps the activity's title and type beside its file in the synced folder
/// (`UserTitles`), for a rebuild after the store is lost to give back;
/// nothing for an activity whose file's digest is not known. The store has
/// them already: a record that cannot be written is logged, never thrown.
void keepUserTitle(SqliteActivityRepository& repository, FileStorageService& storage, const Uuid& id);

/// Takes the digest of each activity's file that has none yet (stored before
/// digests were kept, or given a new file since), one file at a time, until
/// `stop` says so; a file not where its activity says is left for a later
/// run. Returns how many digests were recorded.
int backfillSourceFileDigests(FileStorageService& storage, SqliteActivityRepository& repository,
                              const std::function<bool()>& stop);

} // namespace corvel
