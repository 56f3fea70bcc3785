#pragma once
// The one application-wide service hub. It owns the long-lived services of the
// library and publishes, as observable properties, what the screens show of the
// work it runs: pending import proposals, the last failure, one running flag
// and one progress text per long job, the summaries of the last jobs and two
// change counters that tell the screens when to reload.
//
// Lives on the main thread. Its asynchronous operations are coroutines that run
// every call into the store, the files or the network on the thread pool and
// come back to the main thread to publish; they never throw. A property
// notifies only when its value really changes (an optional text is a QString
// whose null value means "none"), except `pendingImports` and `plannedReorg`,
// which notify on every write.
//
// Split by concern: +Imports (review of picked files), +WatchedFolder,
// +Health (Apple Health export), +StravaArchive (Strava bulk export),
// +TrackEdits (copy-making edits, repair, route from an activity), +Routes
// (new, duplicated and reversed routes), +StoredFiles (keeping the stored file
// of an edited track in step), +Rerouting, +Elevation, +Maintenance (the
// library-wide jobs), +LibraryJobs (rebuild from the files, deletion of
// everything), +RaidCopy, +Reorganization (moving stored files to the pattern).

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/Services/CloudPreferences.h"
#include "Corvel/Services/ElevationEnrichmentResult.h"
#include "CorvelCore/Import/AppleHealthImporter.h"
#include "CorvelCore/Import/ElevationEnricher.h"
#include "CorvelCore/Import/ImportProposal.h"
#include "CorvelCore/Import/ImportService.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Import/StravaArchiveImporter.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Routing/Coordinate.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SourceRecomputeEntry.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/RouteWaypoint.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "strava/StravaAPI.h"
#include "strava/StravaAuthService.h"

namespace corvel {

using PendingImports = std::vector<ImportProposal>;

/// The last computed reorganisation plan: the pattern it was made for and its moves.
struct PlannedReorganization {
    OrganizationPattern pattern;
    std::vector<ReorganizationMove> moves;
};

class AppServices final : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvel::PendingImports pendingImports READ pendingImports WRITE setPendingImports NOTIFY pendingImportsChanged)
    Q_PROPERTY(QString importError READ importError WRITE setImportError NOTIFY importErrorChanged)
    Q_PROPERTY(qint64 importedCount READ importedCount WRITE setImportedCount NOTIFY importedCountChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool isPreparingImports READ isPreparingImports WRITE setIsPreparingImports NOTIFY isPreparingImportsChanged)
    Q_PROPERTY(QString preparingImportProgress READ preparingImportProgress WRITE setPreparingImportProgress NOTIFY preparingImportProgressChanged)
    Q_PROPERTY(bool isScanningHealthExport READ isScanningHealthExport WRITE setIsScanningHealthExport NOTIFY isScanningHealthExportChanged)
    Q_PROPERTY(QString healthScanProgress READ healthScanProgress WRITE setHealthScanProgress NOTIFY healthScanProgressChanged)
    Q_PROPERTY(bool isScanningWatchedFolder READ isScanningWatchedFolder WRITE setIsScanningWatchedFolder NOTIFY isScanningWatchedFolderChanged)
    Q_PROPERTY(QString watchedFolderProgress READ watchedFolderProgress WRITE setWatchedFolderProgress NOTIFY watchedFolderProgressChanged)
    Q_PROPERTY(QString lastWatchedFolderSummary READ lastWatchedFolderSummary WRITE setLastWatchedFolderSummary NOTIFY lastWatchedFolderSummaryChanged)
    Q_PROPERTY(bool isRenamingAll READ isRenamingAll WRITE setIsRenamingAll NOTIFY isRenamingAllChanged)
    Q_PROPERTY(QString renameAllProgress READ renameAllProgress WRITE setRenameAllProgress NOTIFY renameAllProgressChanged)
    Q_PROPERTY(bool isDeletingAll READ isDeletingAll WRITE setIsDeletingAll NOTIFY isDeletingAllChanged)
    Q_PROPERTY(bool isRecalculatingSources READ isRecalculatingSources WRITE setIsRecalculatingSources NOTIFY isRecalculatingSourcesChanged)
    Q_PROPERTY(QString recalcSourcesProgress READ recalcSourcesProgress WRITE setRecalcSourcesProgress NOTIFY recalcSourcesProgressChanged)
    Q_PROPERTY(bool isReprocessing READ isReprocessing WRITE setIsReprocessing NOTIFY isReprocessingChanged)
    Q_PROPERTY(QString reprocessProgress READ reprocessProgress WRITE setReprocessProgress NOTIFY reprocessProgressChanged)
    Q_PROPERTY(bool isForcingCloudKitResync READ isForcingCloudKitResync WRITE setIsForcingCloudKitResync NOTIFY isForcingCloudKitResyncChanged)
    Q_PROPERTY(QString cloudKitResyncProgress READ cloudKitResyncProgress WRITE setCloudKitResyncProgress NOTIFY cloudKitResyncProgressChanged)
    Q_PROPERTY(QString lastMaintenanceSummary READ lastMaintenanceSummary WRITE setLastMaintenanceSummary NOTIFY lastMaintenanceSummaryChanged)
    Q_PROPERTY(qint64 libraryRevision READ libraryRevision WRITE setLibraryRevision NOTIFY libraryRevisionChanged)
    Q_PROPERTY(bool isReorganizing READ isReorganizing WRITE setIsReorganizing NOTIFY isReorganizingChanged)
    Q_PROPERTY(QString reorganizeProgress READ reorganizeProgress WRITE setReorganizeProgress NOTIFY reorganizeProgressChanged)
    Q_PROPERTY(int pendingReorganizeCount READ pendingReorganizeCount WRITE setPendingReorganizeCount NOTIFY pendingReorganizeCountChanged)
    Q_PROPERTY(bool isSyncingStrava READ isSyncingStrava WRITE setIsSyncingStrava NOTIFY isSyncingStravaChanged)
    Q_PROPERTY(QString stravaSyncProgress READ stravaSyncProgress WRITE setStravaSyncProgress NOTIFY stravaSyncProgressChanged)
    Q_PROPERTY(QString lastStravaSyncSummary READ lastStravaSyncSummary WRITE setLastStravaSyncSummary NOTIFY lastStravaSyncSummaryChanged)
    Q_PROPERTY(std::optional<corvel::PlannedReorganization> plannedReorg READ plannedReorg WRITE setPlannedReorg NOTIFY plannedReorgChanged)

public:
    /// Where the hub keeps its files.
    struct Folders {
        std::filesystem::path storeFile;    ///< the SQLite library store
        std::filesystem::path driveRoot;    ///< the Drive container (its "Documents" folder holds the tracks)
        std::filesystem::path settingsFile; ///< the user defaults
        std::filesystem::path keyValueFile; ///< the synced key-value mirror store

        /// The user's folders: the shared store's file, and the Drive and
        /// config folders of AppFolders.
        static Folders standard();
        /// The same layout under one root, as CORVEL_HOME lays it out.
        static Folders under(const std::filesystem::path& root);
    };

    /// The one hub, made on the first call (on the main thread) over the
    /// user's folders and kept for the life of the process. A store that
    /// cannot be opened stops the program.
    static AppServices& shared();

    /// A hub over the given folders, with a store of its own (the tests' own
    /// hubs over temporary ones).
    explicit AppServices(const Folders& folders, QObject* parent = nullptr);
    ~AppServices() override;

    // ---- Services

    StravaAuthService& strava() noexcept { return *strava_; }
    PersistenceController& persistence() noexcept { return *persistence_; }
    const std::shared_ptr<DriveContainer>& iCloudContainer() const noexcept { return iCloudContainer_; }
    FileStorageService& storage() noexcept { return *storage_; }
    SqliteActivityRepository& repository() noexcept { return *repository_; }
    ImportService& importer() noexcept { return *importer_; }
    AppleHealthImporter& healthImporter() noexcept { return *healthImporter_; }
    StravaArchiveImporter& stravaImporter() noexcept { return *stravaImporter_; }
    const StravaAPI& stravaAPI() const noexcept { return stravaAPI_; }
    Settings& defaults() noexcept { return *defaults_; }
    CloudPreferences& cloudPreferences() noexcept { return *cloudPreferences_; }
    ConnectorRouter& router() noexcept { return *router_; }
    const ElevationEnricher& elevationEnricher() const noexcept { return *elevationEnricher_; }
    ReverseGeocoder& reverseGeocoder() noexcept { return *reverseGeocoder_; }

    // The web services default to the shared ones; tests point them at local
    // servers. The hub does not own what it is given: it must outlive the hub.
    void setRouter(std::unique_ptr<ConnectorRouter> router) { router_ = std::move(router); }
    void setElevationEnricher(const ElevationEnricher& enricher) noexcept { elevationEnricher_ = &enricher; }
    void setReverseGeocoder(ReverseGeocoder& geocoder) noexcept { reverseGeocoder_ = &geocoder; }

    // ---- Observable state

    const PendingImports& pendingImports() const noexcept { return pendingImports_; }
    void setPendingImports(PendingImports value);
    QString importError() const { return importError_; }
    void setImportError(const QString& value);
    qint64 importedCount() const noexcept { return importedCount_; }
    void setImportedCount(qint64 value);
    /// True while a confirmation imports a proposal.
    bool isImporting() const noexcept { return !importsInFlight_.empty() || batchImporting_; }
    bool isPreparingImports() const noexcept { return isPreparingImports_; }
    void setIsPreparingImports(bool value);
    QString preparingImportProgress() const { return preparingImportProgress_; }
    void setPreparingImportProgress(const QString& value);
    bool isScanningHealthExport() const noexcept { return isScanningHealthExport_; }
    void setIsScanningHealthExport(bool value);
    QString healthScanProgress() const { return healthScanProgress_; }
    void setHealthScanProgress(const QString& value);
    bool isScanningWatchedFolder() const noexcept { return isScanningWatchedFolder_; }
    void setIsScanningWatchedFolder(bool value);
    QString watchedFolderProgress() const { return watchedFolderProgress_; }
    void setWatchedFolderProgress(const QString& value);
    QString lastWatchedFolderSummary() const { return lastWatchedFolderSummary_; }
    void setLastWatchedFolderSummary(const QString& value);
    bool isRenamingAll() const noexcept { return isRenamingAll_; }
    void setIsRenamingAll(bool value);
    QString renameAllProgress() const { return renameAllProgress_; }
    void setRenameAllProgress(const QString& value);
    bool isDeletingAll() const noexcept { return isDeletingAll_; }
    void setIsDeletingAll(bool value);
    bool isRecalculatingSources() const noexcept { return isRecalculatingSources_; }
    void setIsRecalculatingSources(bool value);
    QString recalcSourcesProgress() const { return recalcSourcesProgress_; }
    void setRecalcSourcesProgress(const QString& value);
    bool isReprocessing() const noexcept { return isReprocessing_; }
    void setIsReprocessing(bool value);
    QString reprocessProgress() const { return reprocessProgress_; }
    void setReprocessProgress(const QString& value);
    bool isForcingCloudKitResync() const noexcept { return isForcingCloudKitResync_; }
    void setIsForcingCloudKitResync(bool value);
    QString cloudKitResyncProgress() const { return cloudKitResyncProgress_; }
    void setCloudKitResyncProgress(const QString& value);
    QString lastMaintenanceSummary() const { return lastMaintenanceSummary_; }
    void setLastMaintenanceSummary(const QString& value);
    qint64 libraryRevision() const noexcept { return libraryRevision_; }
    void setLibraryRevision(qint64 value);
    bool isReorganizing() const noexcept { return isReorganizing_; }
    void setIsReorganizing(bool value);
    QString reorganizeProgress() const { return reorganizeProgress_; }
    void setReorganizeProgress(const QString& value);
    int pendingReorganizeCount() const noexcept { return pendingReorganizeCount_; }
    void setPendingReorganizeCount(int value);
    bool isSyncingStrava() const noexcept { return isSyncingStrava_; }
    void setIsSyncingStrava(bool value);
    QString stravaSyncProgress() const { return stravaSyncProgress_; }
    void setStravaSyncProgress(const QString& value);
    QString lastStravaSyncSummary() const { return lastStravaSyncSummary_; }
    void setLastStravaSyncSummary(const QString& value);
    const std::optional<PlannedReorganization>& plannedReorg() const noexcept { return plannedReorg_; }
    void setPlannedReorg(std::optional<PlannedReorganization> value);

    // ---- Import review (+Imports)

    /// The open panel of track files; starts `prepareImport` with the chosen files.
    void importFiles();
    /// Turns the files into proposals that replace the pending list.
    QCoro::Task<> prepareImport(std::vector<std::filesystem::path> files);
    /// Imports one proposal with the user's edits; nothing when that file is
    /// already being imported.
    QCoro::Task<> confirmImport(ImportProposal proposal, ActivityType type, QString title, bool isCourse);
    /// Imports every pending proposal in order, stopping at the first failure;
    /// a file already being imported is skipped.
    QCoro::Task<> confirmAllPendingImports(ActivityType fallbackType);
    void dismissPending(const ImportProposal& proposal);
    /// Drops every pending proposal but those being imported.
    void dismissAllPending();

    // ---- Watched folder (+WatchedFolder)

    /// Scans the stored watched folder, or asks for one first.
    void importFromWatchedFolder();
    /// Stores `folder` as the watched folder (when a bookmark can be made) and
    /// scans it as a scan asked for by the user.
    QCoro::Task<> chooseAndScanWatchedFolder(std::filesystem::path folder);
    /// The scan started when the main window shows or becomes active.
    QCoro::Task<> autoScanWatchedFolder();
    /// False when the folder could not be listed.
    QCoro::Task<bool> scanWatchedFolder(std::filesystem::path folder, bool automatic, std::optional<Date> since);
    /// A track file (by extension) changed strictly after `since`, when given.
    static bool isNewImportableFile(const std::filesystem::path& file, std::optional<Date> since);

    // ---- Apple Health export (+Health)

    /// The open panel of the export folder; starts `scanAppleHealthExport`.
    void importAppleHealthExport();
    QCoro::Task<> scanAppleHealthExport(std::filesystem::path folder);

    // ---- Strava bulk export (+StravaArchive)

    /// The open panel of the export (zip or folder); starts `importStravaArchive`.
    void importStravaExport();
    QCoro::Task<> importStravaArchive(std::filesystem::path url, ActivityType fallbackType);

    // ---- Track edits (+TrackEdits). Failures go to importError.

    /// Rebuilds the activity's track, dates and statistics from its stored file.
    QCoro::Task<bool> repairSource(Uuid id);
    QCoro::Task<bool> reverseActivity(ActivitySummary source);
    QCoro::Task<bool> duplicateActivity(ActivitySummary source);
    QCoro::Task<bool> splitActivity(ActivitySummary source, std::int64_t index);
    /// `tolerance` in metres.
    QCoro::Task<bool> simplifyActivity(ActivitySummary source, double tolerance);
    /// `mergedPoints` as the merge sheet built them; linked to the earliest source.
    QCoro::Task<bool> mergeActivities(Track mergedPoints, std::vector<ActivitySummary> sources);
    /// `maxSpeed` in metres per second.
    QCoro::Task<bool> cleanActivity(ActivitySummary source, double maxSpeed);
    /// Makes the activity a staged route in place; its identifier, or none.
    QCoro::Task<std::optional<Uuid>> createRouteFromActivity(Uuid id);

    // ---- Routes (+Routes)

    QCoro::Task<std::optional<Uuid>> newRoute();
    QCoro::Task<bool> duplicateRoute(ActivitySummary route);
    QCoro::Task<bool> reverseRoute(Uuid id);

    // ---- Stored files of edited tracks (+StoredFiles)

    /// Replaces the points of the activity's stored GPX file, keeping its name,
    /// creator and waypoints; every failure ends it silently.
    QCoro::Task<> rewriteStoredGPX(SourceRecomputeEntry entry, Track points);
    /// After an in-place edit of the stored track: makes the stored file carry
    /// the same points, so that re-reading it does not undo the edit.
    QCoro::Task<> keepStoredFileInStep(Uuid id, Track points);

    // ---- Rerouting (+Rerouting)

    /// Saves the edited waypoints and the line (routed here when it has fewer
    /// than 2 coordinates) as the route's new track.
    QCoro::Task<bool> rerouteRoute(Uuid id, std::vector<RouteWaypoint> waypoints, std::vector<Coordinate> line);
    QCoro::Task<std::vector<RouteWaypoint>> loadRouteWaypoints(Uuid id);
    /// A routed path with altitudes between two points; at least two points.
    QCoro::Task<Track> routeBetween(Coordinate start, Coordinate end);

    // ---- Elevation (+Elevation)

    QCoro::Task<ElevationEnrichmentResult> enrichElevation(Uuid id);
    /// Starts, without waiting, the background fill of a just-routed track's
    /// altitudes; cancels the one still running.
    void scheduleElevationRefresh(Uuid id, Track points, std::optional<std::vector<std::uint8_t>> waypointsData);
    /// The last refresh started (finished or not), for those who must wait for it.
    std::optional<QCoro::Task<>>& elevationTask() noexcept { return elevationTask_; }

    // ---- Library-wide jobs (+Maintenance)

    QCoro::Task<> renameAllFromRoute();
    QCoro::Task<> recalculateSources();
    QCoro::Task<> reprocessAll();

    // ---- Rebuild and deletion of the whole library (+LibraryJobs)

    /// Creates an activity for every track file of the Drive folder that the
    /// library does not hold yet, leaving the files where they lie.
    QCoro::Task<> reconstructLibrary();
    /// Deletes every activity and every file of the Drive folder.
    QCoro::Task<> deleteAll();

    // ---- Raid copy (+RaidCopy)

    /// A copy of the raid named "… (copie)" holding a copy of each member with
    /// a usable track, in the given order; false when it stopped on a failure
    /// (in importError).
    QCoro::Task<bool> duplicateRaid(Raid raid, std::vector<ActivitySummary> members);

    // ---- Reorganisation of the stored files (+Reorganization)

    /// Plans the moves that put every stored file where the default pattern
    /// places it and keeps them; their number, or nothing when the plan could
    /// not be made.
    QCoro::Task<std::optional<int>> planReorganization();
    /// Carries out the kept plan, recording each activity's new path as its
    /// file moves.
    QCoro::Task<> applyReorganization();

signals:
    void pendingImportsChanged();
    void importErrorChanged();
    void importedCountChanged();
    void isImportingChanged();
    void isPreparingImportsChanged();
    void preparingImportProgressChanged();
    void isScanningHealthExportChanged();
    void healthScanProgressChanged();
    void isScanningWatchedFolderChanged();
    void watchedFolderProgressChanged();
    void lastWatchedFolderSummaryChanged();
    void isRenamingAllChanged();
    void renameAllProgressChanged();
    void isDeletingAllChanged();
    void isRecalculatingSourcesChanged();
    void recalcSourcesProgressChanged();
    void isReprocessingChanged();
    void reprocessProgressChanged();
    void isForcingCloudKitResyncChanged();
    void cloudKitResyncProgressChanged();
    void lastMaintenanceSummaryChanged();
    void libraryRevisionChanged();
    void isReorganizingChanged();
    void reorganizeProgressChanged();
    void pendingReorganizeCountChanged();
    void isSyncingStravaChanged();
    void stravaSyncProgressChanged();
    void lastStravaSyncSummaryChanged();
    void plannedReorgChanged();

private:
    /// Over `store` when given (the shared controller), else over a store of its own.
    AppServices(const Folders& folders, PersistenceController* store, QObject* parent);
    void removePending(const std::filesystem::path& sourceURL);
    /// Marks the file as being imported; false when it already is.
    bool beginImport(const std::filesystem::path& sourceURL);
    void endImport(const std::filesystem::path& sourceURL);
    /// Resolves the stored watched folder off the main thread (renewing a stale bookmark).
    QCoro::Task<std::optional<std::filesystem::path>> resolveWatchedFolder();

    // Declared in the order of the start-up.
    std::unique_ptr<StravaAuthService> strava_;

    PendingImports pendingImports_;
    QString importError_;
    qint64 importedCount_ = 0;
    /// The source files of the proposals whose import runs.
    std::vector<std::filesystem::path> importsInFlight_;
    bool batchImporting_ = false;
    bool isPreparingImports_ = false;
    QString preparingImportProgress_;
    bool isScanningHealthExport_ = false;
    QString healthScanProgress_;
    bool isScanningWatchedFolder_ = false;
    QString watchedFolderProgress_;
    QString lastWatchedFolderSummary_;
    bool isRenamingAll_ = false;
    QString renameAllProgress_;
    bool isDeletingAll_ = false;
    bool isRecalculatingSources_ = false;
    QString recalcSourcesProgress_;
    bool isReprocessing_ = false;
    QString reprocessProgress_;
    bool isForcingCloudKitResync_ = false;
    QString cloudKitResyncProgress_;
    QString lastMaintenanceSummary_;
    qint64 libraryRevision_ = 0;
    bool isReorganizing_ = false;
    QString reorganizeProgress_;
    int pendingReorganizeCount_ = 0;
    bool isSyncingStrava_ = false;
    QString stravaSyncProgress_;
    QString lastStravaSyncSummary_;
    std::optional<PlannedReorganization> plannedReorg_;

    std::unique_ptr<PersistenceController> ownedPersistence_;
    PersistenceController* persistence_;
    std::shared_ptr<DriveContainer> iCloudContainer_;
    std::unique_ptr<FileStorageService> storage_;
    std::unique_ptr<SqliteActivityRepository> repository_;
    std::unique_ptr<ImportService> importer_;
    std::unique_ptr<AppleHealthImporter> healthImporter_;
    std::unique_ptr<StravaArchiveImporter> stravaImporter_;
    StravaAPI stravaAPI_;
    std::unique_ptr<Settings> defaults_;
    std::unique_ptr<Settings> keyValueStore_;
    std::unique_ptr<CloudPreferences> cloudPreferences_;
    std::unique_ptr<ConnectorRouter> router_;
    const ElevationEnricher* elevationEnricher_;
    ReverseGeocoder* reverseGeocoder_;
    std::optional<QCoro::Task<>> elevationTask_;
    /// Bumped by every refresh started: a refresh whose number is no longer
    /// the current one has been cancelled.
    std::uint64_t elevationGeneration_ = 0;
};

} // namespace corvel

Q_DECLARE_METATYPE(corvel::PendingImports)
Q_DECLARE_METATYPE(std::optional<corvel::PlannedReorganization>)
