#include "Corvel/Services/AppServices.h"

#include <QThreadPool>

#include <utility>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

AppServices::Folders AppServices::Folders::standard()
{
    return {PersistenceController::defaultStoreFile(), AppFolders::driveFolder(),
            AppFolders::configFolder() / "Settings.json", AppFolders::driveFolder() / "KeyValueStore.json"};
}

AppServices::Folders AppServices::Folders::under(const std::filesystem::path& root)
{
    const auto data = root / "data";
    return {data / "Corvel.sqlite", data / "Drive", root / "config" / "Settings.json",
            data / "Drive" / "KeyValueStore.json"};
}

AppServices& AppServices::shared()
{
    // A function-local static: one instance, made once even by concurrent first calls.
    static AppServices* const hub = new AppServices(Folders::standard(), &PersistenceController::shared(), nullptr);
    return *hub;
}

AppServices::AppServices(const Folders& folders, QObject* parent) : AppServices(folders, nullptr, parent) {}

AppServices::AppServices(const Folders& folders, PersistenceController* store, QObject* parent)
    : QObject(parent),
      strava_(std::make_unique<StravaAuthService>()),
      // A store that cannot be opened stops the program here, after the
      // Strava service exists and before any file storage or import service.
      ownedPersistence_(store ? nullptr : PersistenceController::openOrExit(folders.storeFile)),
      persistence_(store ? store : ownedPersistence_.get()),
      iCloudContainer_(std::make_shared<DriveContainer>(folders.driveRoot)),
      storage_(std::make_unique<FileStorageService>(iCloudContainer_, OrganizationPattern::defaultPattern())),
      repository_(std::make_unique<SqliteActivityRepository>(*persistence_)),
      importer_(std::make_unique<ImportService>(*storage_, *repository_)),
      healthImporter_(std::make_unique<AppleHealthImporter>()),
      stravaImporter_(std::make_unique<StravaArchiveImporter>()),
      defaults_(std::make_unique<Settings>(folders.settingsFile)),
      keyValueStore_(std::make_unique<Settings>(folders.keyValueFile)),
      cloudPreferences_(std::make_unique<CloudPreferences>(*defaults_, *keyValueStore_)),
      router_(std::make_unique<ConnectorRouter>(*defaults_, SecretStore::shared())),
      elevationEnricher_(&ElevationEnricher::shared()),
      reverseGeocoder_(&ReverseGeocoder::shared())
{
}

AppServices::~AppServices()
{
    // Work of the hub still running on the pool (a background refresh that
    // nobody awaits) uses its store and files: they go only once it is done.
    QThreadPool::globalInstance()->waitForDone();
}

void AppServices::setImportError(const QString& value)
{
    setIfChanged(importError_, value, this, &AppServices::importErrorChanged);
}
void AppServices::setImportedCount(qint64 value)
{
    setIfChanged(importedCount_, value, this, &AppServices::importedCountChanged);
}
void AppServices::setIsPreparingImports(bool value)
{
    setIfChanged(isPreparingImports_, value, this, &AppServices::isPreparingImportsChanged);
}
void AppServices::setPreparingImportProgress(const QString& value)
{
    setIfChanged(preparingImportProgress_, value, this, &AppServices::preparingImportProgressChanged);
}
void AppServices::setIsScanningHealthExport(bool value)
{
    setIfChanged(isScanningHealthExport_, value, this, &AppServices::isScanningHealthExportChanged);
}
void AppServices::setHealthScanProgress(const QString& value)
{
    setIfChanged(healthScanProgress_, value, this, &AppServices::healthScanProgressChanged);
}
void AppServices::setIsScanningWatchedFolder(bool value)
{
    setIfChanged(isScanningWatchedFolder_, value, this, &AppServices::isScanningWatchedFolderChanged);
}
void AppServices::setWatchedFolderProgress(const QString& value)
{
    setIfChanged(watchedFolderProgress_, value, this, &AppServices::watchedFolderProgressChanged);
}
void AppServices::setLastWatchedFolderSummary(const QString& value)
{
    setIfChanged(lastWatchedFolderSummary_, value, this, &AppServices::lastWatchedFolderSummaryChanged);
}
void AppServices::setIsRenamingAll(bool value)
{
    setIfChanged(isRenamingAll_, value, this, &AppServices::isRenamingAllChanged);
}
void AppServices::setRenameAllProgress(const QString& value)
{
    setIfChanged(renameAllProgress_, value, this, &AppServices::renameAllProgressChanged);
}
void AppServices::setIsDeletingAll(bool value)
{
    setIfChanged(isDeletingAll_, value, this, &AppServices::isDeletingAllChanged);
}
void AppServices::setIsRecalculatingSources(bool value)
{
    setIfChanged(isRecalculatingSources_, value, this, &AppServices::isRecalculatingSourcesChanged);
}
void AppServices::setRecalcSourcesProgress(const QString& value)
{
    setIfChanged(recalcSourcesProgress_, value, this, &AppServices::recalcSourcesProgressChanged);
}
void AppServices::setIsReprocessing(bool value)
{
    setIfChanged(isReprocessing_, value, this, &AppServices::isReprocessingChanged);
}
void AppServices::setReprocessProgress(const QString& value)
{
    setIfChanged(reprocessProgress_, value, this, &AppServices::reprocessProgressChanged);
}
void AppServices::setIsForcingCloudKitResync(bool value)
{
    setIfChanged(isForcingCloudKitResync_, value, this, &AppServices::isForcingCloudKitResyncChanged);
}
void AppServices::setCloudKitResyncProgress(const QString& value)
{
    setIfChanged(cloudKitResyncProgress_, value, this, &AppServices::cloudKitResyncProgressChanged);
}
void AppServices::setLastMaintenanceSummary(const QString& value)
{
    setIfChanged(lastMaintenanceSummary_, value, this, &AppServices::lastMaintenanceSummaryChanged);
}
void AppServices::setLibraryRevision(qint64 value)
{
    setIfChanged(libraryRevision_, value, this, &AppServices::libraryRevisionChanged);
}
void AppServices::setIsReorganizing(bool value)
{
    setIfChanged(isReorganizing_, value, this, &AppServices::isReorganizingChanged);
}
void AppServices::setReorganizeProgress(const QString& value)
{
    setIfChanged(reorganizeProgress_, value, this, &AppServices::reorganizeProgressChanged);
}
void AppServices::setPendingReorganizeCount(int value)
{
    setIfChanged(pendingReorganizeCount_, value, this, &AppServices::pendingReorganizeCountChanged);
}
void AppServices::setIsSyncingStrava(bool value)
{
    setIfChanged(isSyncingStrava_, value, this, &AppServices::isSyncingStravaChanged);
}
void AppServices::setStravaSyncProgress(const QString& value)
{
    setIfChanged(stravaSyncProgress_, value, this, &AppServices::stravaSyncProgressChanged);
}
void AppServices::setLastStravaSyncSummary(const QString& value)
{
    setIfChanged(lastStravaSyncSummary_, value, this, &AppServices::lastStravaSyncSummaryChanged);
}
void AppServices::setPlannedReorg(std::optional<PlannedReorganization> value)
{
    plannedReorg_ = std::move(value);
    emit plannedReorgChanged();
}

} // namespace corvel
