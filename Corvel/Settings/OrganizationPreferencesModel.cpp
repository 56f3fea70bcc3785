/*
 * Runs the folder and reorganisation work as coroutines and turns the results into properties
 * whose change signals tell the view to redraw. The watched folder is read and stored through the
 * settings inside offMainThread, while reorganisation goes through the library jobs. Where the
 * model is used again after an await, a QPointer is tested first. The check comes before the
 * apply: it only plans and reports whether there is anything to confirm.
 */
#include "Corvel/Settings/OrganizationPreferencesModel.h"

#include <optional>

#include <QPointer>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

OrganizationPreferencesModel::OrganizationPreferencesModel(AppServices& services, QObject* parent)
    : QObject(parent), services_(services)
{
}

QCoro::Task<> OrganizationPreferencesModel::refreshWatchedFolder()
{
    // The pane may close while the folder is read: nothing is set on a model gone since.
    QPointer<OrganizationPreferencesModel> self(this);
    // The lambda holds the settings pointer and not the model, so the read does not depend on the
    // model outliving it.
    Settings* defaults = &services_.defaults();
    auto resolving = offMainThread([defaults] { return WatchedFolderStore::resolveWatchedFolder(*defaults); });
    auto resolved = co_await resolving;
    if (!self)
        co_return;
    // Either the outcome of the call or the folder within it can be missing. Both give a null
    // path, which the pane shows as no folder configured.
    setWatchedFolderPath(resolved && *resolved.value ? QString::fromStdString((*resolved.value)->string()) : QString());
}

QCoro::Task<bool> OrganizationPreferencesModel::checkReorganization()
{
    QPointer<OrganizationPreferencesModel> self(this);
    // Both earlier verdicts are cleared before planning starts, so a stale one is not shown while
    // the count is awaited.
    setReorganizeAlreadyTidy(false);
    setReorganizeFailure(QString());
    auto planning = services_.libraryJobs().planReorganization();
    const std::optional<int> count = co_await planning;
    if (!self)
        co_return false;
    if (!count) {
        setReorganizeFailure(QStringLiteral("Impossible de préparer la réorganisation : la bibliothèque n'a pas pu "
                                            "être lue."));
        co_return false;
    }
    // A missing count was a failure above. Here 0 means tidy, while 12 returns true with both
    // verdicts still cleared.
    if (*count <= 0) {
        setReorganizeAlreadyTidy(true);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> OrganizationPreferencesModel::applyReorganization()
{
    auto applying = services_.libraryJobs().applyReorganization();
    co_await applying;
}

// The path is taken by value, so the coroutine owns it across the await and can still show it
// afterwards.
QCoro::Task<> OrganizationPreferencesModel::chooseFolder(std::filesystem::path folder)
{
    QPointer<OrganizationPreferencesModel> self(this);
    Settings* defaults = &services_.defaults();
    auto storing = offMainThread([defaults, folder] { return WatchedFolderStore::setWatchedFolder(*defaults, folder); });
    auto stored = co_await storing;
    if (!self)
        co_return;
    if (stored && *stored.value) {
        setFolderFailure(QString());
        setWatchedFolderPath(QString::fromStdString(folder.string()));
        co_return;
    }
    setFolderFailure(QStringLiteral("Ce dossier ne peut pas être surveillé : il est introuvable ou illisible."));
    // What is really stored, which the failed choice did not replace.
    auto refreshing = refreshWatchedFolder();
    // This read changes only the path, so the failure message set above stays visible.
    co_await refreshing;
}

void OrganizationPreferencesModel::forgetFolder()
{
    services_.defaults().remove(PreferenceKeys::watchedImportFolderBookmark);
    services_.defaults().remove(PreferenceKeys::watchedImportFolderLastScanDate);
    setFolderFailure(QString());
    setWatchedFolderPath(QString());
}

void OrganizationPreferencesModel::setWatchedFolderPath(const QString& value)
{
    setIfChanged(watchedFolderPath_, value, this, &OrganizationPreferencesModel::watchedFolderPathChanged);
}

void OrganizationPreferencesModel::setReorganizeAlreadyTidy(bool value)
{
    setIfChanged(reorganizeAlreadyTidy_, value, this, &OrganizationPreferencesModel::reorganizeAlreadyTidyChanged);
}

void OrganizationPreferencesModel::setReorganizeFailure(const QString& value)
{
    setIfChanged(reorganizeFailure_, value, this, &OrganizationPreferencesModel::reorganizeFailureChanged);
}

void OrganizationPreferencesModel::setFolderFailure(const QString& value)
{
    setIfChanged(folderFailure_, value, this, &OrganizationPreferencesModel::folderFailureChanged);
}

} // namespace corvel
