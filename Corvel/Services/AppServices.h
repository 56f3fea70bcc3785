#pragma once
// The one application-wide service hub. It owns the long-lived services of the
// library (the store, the files, the importers, the defaults, the web
// services) and the services that run the application's jobs, by job: the
// import flows (`ImportFlows`), the library-wide jobs (`LibraryJobs`) and the
// track and route edits (`TrackEdits`). Each job's progress is a `JobProgress`
// of its service; the hub publishes, as observable properties, what they
// share: the pending import proposals, the last failure, the last outcome of
// the maintenance jobs, the reorganisation plan and two change counters that
// tell the screens when to reload. It takes paths, never asks for them: the
// open and save panels are the shell's.
//
// Lives on the main thread. Its asynchronous operations are coroutines that run
// every call into the store, the files or the network on the thread pool and
// come back to the main thread to publish; they never throw. A property
// notifies only when its value really changes (an optional text is a QString
// whose null value means "none"), except `pendingImports` and `plannedReorg`,
// which notify on every write.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/Services/CloudPreferences.h"
#include "Corvel/Services/ElevationEnrichmentResult.h"
#include "Corvel/Services/ImportFlows.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Services/TrackEdits.h"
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

class ItemEdits;
class PageBuilds;
class PhotoLibraryJobs;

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
    Q_PROPERTY(QString lastMaintenanceSummary READ lastMaintenanceSummary WRITE setLastMaintenanceSummary NOTIFY lastMaintenanceSummaryChanged)
    Q_PROPERTY(qint64 libraryRevision READ libraryRevision WRITE setLibraryRevision NOTIFY libraryRevisionChanged)
    Q_PROPERTY(int pendingReorganizeCount READ pendingReorganizeCount WRITE setPendingReorganizeCount NOTIFY pendingReorganizeCountChanged)
    Q_PROPERTY(std::optional<corvel::PlannedReorganization> plannedReorg READ plannedReorg WRITE setPlannedReorg NOTIFY plannedReorgChanged)
    Q_PROPERTY(QString settingsSaveFailure READ settingsSaveFailure NOTIFY settingsSaveFailureChanged)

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
    const std::shared_ptr<DriveContainer>& driveContainer() const noexcept { return driveContainer_; }
    FileStorageService& storage() noexcept { return *storage_; }
    SqliteActivityRepository& repository() noexcept { return *repository_; }
    ImportService& importer() noexcept { return *importer_; }
    AppleHealthImporter& healthImporter() noexcept { return *healthImporter_; }
    StravaArchiveImporter& stravaImporter() noexcept { return *stravaImporter_; }
    const StravaAPI& stravaAPI() const noexcept { return stravaAPI_; }
    /// Set once the hub is going: long work on the pool stops at its next step.
    std::shared_ptr<std::atomic<bool>> closing() const { return closing_; }
    Settings& defaults() noexcept { return *defaults_; }
    /// The key-value mirror store in the synced folder.
    Settings& keyValueStore() noexcept { return *keyValueStore_; }
    CloudPreferences& cloudPreferences() noexcept { return *cloudPreferences_; }
    ConnectorRouter& router() noexcept { return *router_; }
    const ElevationEnricher& elevationEnricher() const noexcept { return *elevationEnricher_; }
    ReverseGeocoder& reverseGeocoder() noexcept { return *reverseGeocoder_; }
    /// The photo library (its index beside the store) and its rescans.
    PhotoLibraryJobs& photoLibrary() noexcept { return *photoLibrary_; }

    // The web services default to the shared ones; tests point them at local
    // servers. The hub does not own what it is given: it must outlive the hub.
    void setRouter(std::unique_ptr<ConnectorRouter> router) { router_ = std::move(router); }
    void setElevationEnricher(const ElevationEnricher& enricher) noexcept { elevationEnricher_ = &enricher; }
    void setReverseGeocoder(ReverseGeocoder& geocoder) noexcept { reverseGeocoder_ = &geocoder; }
    // Strava: the tests' own sign-in service and web client.
    void setStrava(std::unique_ptr<StravaAuthService> strava) { strava_ = std::move(strava); }
    void setStravaAPI(StravaAPI api) { stravaAPI_ = std::move(api); }

    // ---- The services, by job: their operations are called on them

    ImportFlows& imports() noexcept { return *imports_; }
    LibraryJobs& libraryJobs() noexcept { return *libraryJobs_; }
    TrackEdits& trackEdits() noexcept { return *trackEdits_; }
    /// Every editor's writes of an item's fields, in order.
    ItemEdits& itemEdits() noexcept { return *itemEdits_; }
    /// The web pages' builders over the store, for the exports' workers.
    PageBuilds pages() noexcept;

    // ---- Observable state

    const PendingImports& pendingImports() const noexcept { return pendingImports_; }
    void setPendingImports(PendingImports value);
    QString importError() const { return importError_; }
    void setImportError(const QString& value);
    qint64 importedCount() const noexcept { return importedCount_; }
    void setImportedCount(qint64 value);
    /// The outcome of the last job of the maintenance and organisation panes.
    QString lastMaintenanceSummary() const { return lastMaintenanceSummary_; }
    void setLastMaintenanceSummary(const QString& value);
    qint64 libraryRevision() const noexcept { return libraryRevision_; }
    void setLibraryRevision(qint64 value);
    int pendingReorganizeCount() const noexcept { return pendingReorganizeCount_; }
    void setPendingReorganizeCount(int value);
    const std::optional<PlannedReorganization>& plannedReorg() const noexcept { return plannedReorg_; }
    void setPlannedReorg(std::optional<PlannedReorganization> value);
    /// What the user reads while a settings file cannot be written (a full
    /// disk): that the changes stand and will be saved once it can be; null
    /// while both stores save.
    QString settingsSaveFailure() const { return settingsSaveFailure_; }
    /// That text for one store's failure (`synced`: the synced folder's).
    static QString settingsSaveFailureText(const Settings::SaveFailure& failure, bool synced);

signals:
    void pendingImportsChanged();
    void importErrorChanged();
    void importedCountChanged();
    void lastMaintenanceSummaryChanged();
    void libraryRevisionChanged();
    void pendingReorganizeCountChanged();
    void plannedReorgChanged();
    void settingsSaveFailureChanged();

private:
    void followSettingsSaves();

    /// Over `store` when given (the shared controller), else over a store of its own.
    AppServices(const Folders& folders, PersistenceController* store, QObject* parent);

    // Declared in the order of the start-up.
    std::unique_ptr<StravaAuthService> strava_;

    PendingImports pendingImports_;
    QString importError_;
    qint64 importedCount_ = 0;
    QString lastMaintenanceSummary_;
    qint64 libraryRevision_ = 0;
    int pendingReorganizeCount_ = 0;
    std::optional<PlannedReorganization> plannedReorg_;
    QString settingsSaveFailure_;
    std::vector<int> saveStateObservers_; // of the defaults, then of the key-value store

    std::unique_ptr<PersistenceController> ownedPersistence_;
    PersistenceController* persistence_;
    std::shared_ptr<DriveContainer> driveContainer_;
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
    /// Raised when the hub goes: the background work of its start stops at its next step.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    // Last: they work on everything above.
    std::unique_ptr<ImportFlows> imports_;
    std::unique_ptr<LibraryJobs> libraryJobs_;
    std::unique_ptr<TrackEdits> trackEdits_;
    ItemEdits* itemEdits_ = nullptr; // a child of the hub, deleted first in its destructor
    std::unique_ptr<PhotoLibraryJobs> photoLibrary_;
};

} // namespace corvel

Q_DECLARE_METATYPE(corvel::PendingImports)
Q_DECLARE_METATYPE(std::optional<corvel::PlannedReorganization>)
