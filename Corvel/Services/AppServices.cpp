#include "Corvel/Services/AppServices.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <filesystem>
#include <memory>

#include <utility>

#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Services/PageBuilds.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Services/SyncedFolderWatch.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelQt/SecretsOffMain.h"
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

namespace {

// The Strava credentials and web site: the environment, then the settings file.
StravaOAuth stravaConfiguration(const std::filesystem::path& settingsFile)
{
    // A damaged file is left to the hub's own settings, which keep it aside
    // and tell the user: read here first, it would be kept aside unseen.
    std::error_code ec;
    if (std::filesystem::exists(settingsFile, ec)) {
        std::string text;
        try {
            text = readWholeFile(settingsFile, std::uintmax_t{16} << 20);
        } catch (const std::filesystem::filesystem_error&) {
        }
        const auto json = JsonText::parse(std::string_view(text));
        if (!json || !json->is_object()) {
            const Settings none(settingsFile.parent_path() / ".no-settings-file");
            return StravaOAuth::fromConfiguration(&none);
        }
    }
    const Settings settings(settingsFile);
    return StravaOAuth::fromConfiguration(&settings);
}

/// The key-value file of the synced folder, which is never written while the
/// folder is away: a file made in a bare mount point would be hidden by the
/// share once it is back.
std::unique_ptr<Settings> syncedSettings(const std::filesystem::path& file, const std::shared_ptr<DriveContainer>& container,
                                         SqliteActivityRepository* repository, const Settings& defaults)
{
    // A synced folder that held this store's files and is gone is away (a
    // share not mounted yet): never made again, empty, in its mount point.
    // An empty library holds no file there, but its shared settings file
    // was: a home whose earlier runs wrote it (every start writes the
    // organisation template to both stores), or that saw it in this run,
    // finds the share away while that file is missing too, so that neither
    // side's settings are written over or hidden in the bare mount point.
    std::error_code ec;
    auto sharedSettingsKnown = std::make_shared<std::atomic<bool>>(
        defaults.contains(PreferenceKeys::organizationPattern) || std::filesystem::exists(file, ec));
    container->setPresenceRecord([repository, file, sharedSettingsKnown] {
        if (repository->hasStoredFiles())
            return true;
        std::error_code missing;
        if (std::filesystem::exists(file, missing)) {
            *sharedSettingsKnown = true;
            return false;
        }
        return sharedSettingsKnown->load();
    });
    auto settings = std::make_unique<Settings>(file);
    settings->setSaveGuard([container] { return !container->awayFolder(); });
    return settings;
}

} // namespace

AppServices& AppServices::shared()
{
    // A function-local static: one instance, made once even by concurrent first calls.
    static AppServices* const hub = new AppServices(Folders::standard(), &PersistenceController::shared(), nullptr);
    return *hub;
}

AppServices::AppServices(const Folders& folders, QObject* parent) : AppServices(folders, nullptr, parent) {}

AppServices::AppServices(const Folders& folders, PersistenceController* store, QObject* parent)
    : QObject(parent),
      strava_(std::make_unique<StravaAuthService>(stravaConfiguration(folders.settingsFile))),
      // A store that cannot be opened stops the program here, after the
      // Strava service exists and before any file storage or import service.
      ownedPersistence_(store ? nullptr : PersistenceController::openOrExit(folders.storeFile)),
      persistence_(store ? store : ownedPersistence_.get()),
      driveContainer_(std::make_shared<DriveContainer>(folders.driveRoot)),
      storage_(std::make_unique<FileStorageService>(driveContainer_, OrganizationPattern::defaultPattern())),
      repository_(std::make_unique<SqliteActivityRepository>(*persistence_)),
      importer_(std::make_unique<ImportService>(*storage_, *repository_)),
      healthImporter_(std::make_unique<AppleHealthImporter>()),
      // Unpacked exports go beside the store, in the home's own folder
      // (0700), never in the temporary folder other users share.
      stravaImporter_(std::make_unique<StravaArchiveImporter>(StravaExtractionLimits{},
                                                              folders.storeFile.parent_path() / "Imports")),
      stravaAPI_(strava_->oauth().baseURL),
      defaults_(std::make_unique<Settings>(folders.settingsFile)),
      keyValueStore_(syncedSettings(folders.keyValueFile, driveContainer_, repository_.get(), *defaults_)),
      cloudPreferences_(std::make_unique<CloudPreferences>(*defaults_, *keyValueStore_)),
      router_(std::make_unique<ConnectorRouter>(*defaults_, SecretStore::shared())),
      elevationEnricher_(&ElevationEnricher::shared()),
      reverseGeocoder_(&ReverseGeocoder::shared()),
      imports_(std::make_unique<ImportFlows>(*this)),
      libraryJobs_(std::make_unique<LibraryJobs>(*this)),
      trackEdits_(std::make_unique<TrackEdits>(*this)),
      photoLibrary_(std::make_unique<PhotoLibraryJobs>(*defaults_, folders.storeFile.parent_path() / "PhotoLibrary.sqlite"))
{
    // Where a Strava synchronisation stands goes to disk at once: a crash
    // right after a run must not send it over the same activities again.
    for (Settings* settings : {defaults_.get(), keyValueStore_.get()})
        settings->writeAtOnce({std::string(PreferenceKeys::stravaLastSyncRun.name),
                               std::string(PreferenceKeys::stravaSyncRetries.name),
                               std::string(PreferenceKeys::stravaSyncListing.name)});
    // A save that fails (a full disk) is said in the window while it lasts.
    for (Settings* settings : {defaults_.get(), keyValueStore_.get()}) {
        QPointer<AppServices> self(this);
        saveStateObservers_.push_back(settings->addSaveStateObserver([self] {
            QMetaObject::invokeMethod(
                self.data(), [self] { if (self) self->followSettingsSaves(); }, Qt::QueuedConnection);
        }));
    }
    // The store says which files of the synced folder are its own: another
    // machine's are never moved, rewritten or deleted from here.
    storage_->setOwners(repository_.get());
    itemEdits_ = new ItemEdits(*this); // the hub's child, so that it goes with it at the latest
    // The deletions an earlier run left undoable (it was killed before they
    // were final) are final now, before any write of this one.
    this->itemEdits().finalizeEarlierDeletions();
    new SyncedFolderWatch(*this);
    // What an import killed with the program left (an export unpacked, often
    // hundreds of megabytes) goes now, off the main thread.
    QThreadPool::globalInstance()->start([importer = stravaImporter_.get()] { importer->removeLeftovers(); });
    // So does what an import killed midway left in the synced folder: this
    // store's temporary files, and its copies made before this start that no
    // activity names.
    QThreadPool::globalInstance()->start(
        [storage = storage_.get(), repository = repository_.get(),
         started = std::filesystem::file_time_type::clock::now()] {
            try {
                // The original of an edited track's rendition stays as recorded.
                const LeftoverReport report = storage->cleanUpLeftovers(started, [repository](const std::string& path) {
                    return !repository->isSourceFileNamed(path) && !repository->isRenditionOriginal(path);
                });
                for (const std::string& path : report.unnamedCopiesRemoved)
                    consoleLine("Corvel: a copy that no activity names, left by a killed import, is removed from the "
                                "synced folder: " + path);
            } catch (...) {
                consoleLine("Corvel: the synced folder could not be tidied after a killed run");
            }
        });
    // The files of activities stored before their digests were kept get
    // theirs, so that they too are found again once moved; a file at a time,
    // off the main thread, until the hub goes.
    QThreadPool::globalInstance()->start(
        [storage = storage_.get(), repository = repository_.get(), closing = closing_] {
            try {
                const int recorded = backfillSourceFileDigests(*storage, *repository, [closing] { return closing->load(); });
                if (recorded > 0)
                    consoleLine("Corvel: the digests of " + std::to_string(recorded) + " stored files were taken");
            } catch (...) {
                consoleLine("Corvel: the digests of the stored files could not all be taken");
            }
        });
}

AppServices::~AppServices()
{
    *closing_ = true;
    defaults_->removeSaveStateObserver(saveStateObservers_.at(0));
    keyValueStore_->removeSaveStateObserver(saveStateObservers_.at(1));
    // Work of the hub still running on the pool (a background refresh that
    // nobody awaits) uses its store and files: they go only once it is done.
    // So do the windows' keyring calls, which may use its settings.
    QThreadPool::globalInstance()->waitForDone();
    waitForSecretCalls();
    // The item edits' queue waits for its write in flight while the store is still there.
    delete itemEdits_;
}

QString AppServices::settingsSaveFailureText(const Settings::SaveFailure& failure, bool synced)
{
    const QString file = QString::fromStdString(failure.file.string());
    const QString which = synced ? QStringLiteral("les réglages partagés du dossier synchronisé")
                                 : QStringLiteral("les réglages de Corvel");
    if (failure.diskFull)
        return QStringLiteral("Le disque est plein : vos derniers changements n’ont pas pu être enregistrés dans %1 "
                              "(%2). Ils restent appliqués et seront enregistrés dès que de la place sera libérée.")
            .arg(which, file);
    QString why;
    if (failure.error == std::errc::read_only_file_system)
        why = QStringLiteral(" : le disque est en lecture seule");
    else if (failure.error == std::errc::permission_denied || failure.error == std::errc::operation_not_permitted)
        why = QStringLiteral(" : l’écriture y est refusée");
    return QStringLiteral("Vos derniers changements n’ont pas pu être enregistrés dans %1 (%2)%3. Ils restent "
                          "appliqués ; Corvel réessaie régulièrement de les enregistrer.")
        .arg(which, file, why);
}

void AppServices::followSettingsSaves()
{
    QStringList texts;
    if (const auto failure = defaults_->saveFailure())
        texts << settingsSaveFailureText(*failure, false);
    if (const auto failure = keyValueStore_->saveFailure())
        texts << settingsSaveFailureText(*failure, true);
    setIfChanged(settingsSaveFailure_, texts.isEmpty() ? QString() : texts.join(QStringLiteral("\n")), this,
                 &AppServices::settingsSaveFailureChanged);
}

void AppServices::setImportError(const QString& value)
{
    setIfChanged(importError_, value, this, &AppServices::importErrorChanged);
}
void AppServices::setImportedCount(qint64 value)
{
    setIfChanged(importedCount_, value, this, &AppServices::importedCountChanged);
}
void AppServices::setLastMaintenanceSummary(const QString& value)
{
    setIfChanged(lastMaintenanceSummary_, value, this, &AppServices::lastMaintenanceSummaryChanged);
}
void AppServices::setLibraryRevision(qint64 value)
{
    setIfChanged(libraryRevision_, value, this, &AppServices::libraryRevisionChanged);
}
void AppServices::setPendingReorganizeCount(int value)
{
    setIfChanged(pendingReorganizeCount_, value, this, &AppServices::pendingReorganizeCountChanged);
}
void AppServices::setPendingImports(PendingImports value)
{
    // Every write notifies, also an empty list over an empty list.
    pendingImports_ = std::move(value);
    emit pendingImportsChanged();
}
void AppServices::setPlannedReorg(std::optional<PlannedReorganization> value)
{
    plannedReorg_ = std::move(value);
    emit plannedReorgChanged();
}

PageBuilds AppServices::pages() noexcept { return PageBuilds(*repository_); }

} // namespace corvel
