#include "Corvel/Services/CloudPreferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/OrganizationPattern.h"

namespace corvel {

namespace {
namespace keys = PreferenceKeys;

constexpr CloudPreferences::ValueKind kindOf(const PreferenceKey<std::string>&)
{
    return CloudPreferences::ValueKind::string;
}
constexpr CloudPreferences::ValueKind kindOf(const PreferenceKey<bool>&) { return CloudPreferences::ValueKind::boolean; }
constexpr CloudPreferences::ValueKind kindOf(const PreferenceKey<double>&) { return CloudPreferences::ValueKind::number; }

template <class Key>
constexpr CloudPreferences::MirroredKey mirrored(const Key& key)
{
    return {key.name, kindOf(key)};
}
} // namespace

const std::array<CloudPreferences::MirroredKey, 10> CloudPreferences::mirroredKeys = {{
    mirrored(keys::defaultMapLayer),
    mirrored(keys::photosSelectedByDefault),
    mirrored(keys::photosOnMapEnabled),
    mirrored(keys::trackColorMode),
    mirrored(keys::slopeOverlayEnabled),
    mirrored(keys::slopeOverlayOpacity),
    mirrored(keys::videoUserTemplates),
    mirrored(keys::videoSelectedTemplate),
    mirrored(keys::pauseThresholdMinutes),
    mirrored(keys::pauseRadiusMeters),
}};

namespace {

bool contains(const std::vector<std::string>& list, std::string_view key)
{
    return std::find(list.begin(), list.end(), key) != list.end();
}
} // namespace

CloudPreferences::CloudPreferences(Settings& defaults, Settings& store, QObject* parent)
    : QObject(parent), defaults_(defaults), store_(store)
{
    organizationPattern_ = QString::fromStdString(OrganizationPattern::defaultPattern().templateText());

    const double cloud = store_.value(keys::stravaLastSyncRun);
    const double local = defaults_.value(keys::stravaLastSyncRun);
    stravaLastSyncRun_ = cloud <= local ? local : cloud;

    // Written at every start, whether or not anything differs.
    const std::string pattern = organizationPattern_.toStdString();
    store_.set(keys::organizationPattern, pattern);
    defaults_.set(keys::organizationPattern, pattern);
    store_.set(keys::stravaLastSyncRun, stravaLastSyncRun_);
    defaults_.set(keys::stravaLastSyncRun, stravaLastSyncRun_);

    for (const auto& entry : mirroredKeys) {
        if (store_.contains(entry.key))
            pullFromCloud(entry);
        else if (defaults_.contains(entry.key))
            pushToCloud(entry);
    }

    // Observers run on the writer's thread: come back to the main thread, and
    // do nothing if the mirror is gone by then. A write the mirror makes while
    // pulling runs its observers here, on the mirror's own thread, at once.
    QPointer<CloudPreferences> self(this);
    defaultsObserver_ = defaults_.addObserver(
        [self, mirror = this, home = std::this_thread::get_id()](const std::vector<std::string>& changedKeys) {
            if (std::this_thread::get_id() == home && mirror->pulling_)
                return;
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, changedKeys] { if (self) self->handleDefaultsChange(changedKeys); },
                Qt::QueuedConnection);
        });
    // Writes are saved once they settle; quitting must not lose the last ones.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            defaults_.flush();
            store_.flush();
        });
    watchStoreFile();
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &CloudPreferences::storeFileChanged);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CloudPreferences::storeFileChanged);
}

CloudPreferences::~CloudPreferences()
{
    defaults_.removeObserver(defaultsObserver_);
}

void CloudPreferences::watchStoreFile()
{
    // Saves replace the file by a rename, which drops a watch on the file
    // itself; the folder's watch catches the new file.
    // The store writes its file later than its first writes: its folder must
    // exist now for the watch to see another machine's file arrive.
    std::error_code ec;
    std::filesystem::create_directories(store_.file().parent_path(), ec);
    const QString file = QString::fromStdString(store_.file().string());
    const QString folder = QFileInfo(file).absolutePath();
    if (!watcher_.directories().contains(folder) && QFileInfo::exists(folder))
        watcher_.addPath(folder);
    if (!watcher_.files().contains(file) && QFileInfo::exists(file))
        watcher_.addPath(file);
}

void CloudPreferences::storeFileChanged()
{
    watchStoreFile();
    // A file the store wrote itself is not read again: no keys change.
    const auto changed = store_.reload();
    if (!changed.empty())
        handleExternalChange(changed);
}

void CloudPreferences::setStravaLastSyncRun(double value) { adoptStravaLastSyncRun(value, true); }

void CloudPreferences::adoptStravaLastSyncRun(double value, bool toStore)
{
    if (value == stravaLastSyncRun_) // NaN never equals: always written
        return;
    stravaLastSyncRun_ = value;
    if (toStore)
        store_.set(keys::stravaLastSyncRun, value);
    defaults_.set(keys::stravaLastSyncRun, value);
    emit stravaLastSyncRunChanged();
}

void CloudPreferences::adoptOrganizationPattern(const QString& value, bool toStore)
{
    if (value == organizationPattern_)
        return;
    organizationPattern_ = value;
    const std::string text = value.toStdString();
    if (toStore)
        store_.set(keys::organizationPattern, text);
    defaults_.set(keys::organizationPattern, text);
    emit organizationPatternChanged();
}

void CloudPreferences::handleExternalChange(const std::vector<std::string>& changedKeys)
{
    // What comes from the store goes to the user defaults only: the store
    // holds it already.
    if (changedKeys.empty())
        return;
    if (contains(changedKeys, keys::organizationPattern.name)) {
        if (const auto text = store_.value(keys::organizationPattern))
            adoptOrganizationPattern(QString::fromStdString(*text), false);
    }
    if (contains(changedKeys, keys::stravaLastSyncRun.name)) {
        // Here the cloud wins even when earlier: only the start takes the later.
        adoptStravaLastSyncRun(store_.value(keys::stravaLastSyncRun), false);
    }
    for (const auto& entry : mirroredKeys)
        if (contains(changedKeys, entry.key))
            pullFromCloud(entry);
}

void CloudPreferences::handleDefaultsChange(const std::vector<std::string>& changedKeys)
{
    for (const auto& entry : mirroredKeys)
        if (contains(changedKeys, entry.key) && localDiffersFromCloud(entry))
            pushToCloud(entry);
}

void CloudPreferences::pullFromCloud(const MirroredKey& entry)
{
    if (!store_.contains(entry.key))
        return;
    pulling_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{pulling_};
    switch (entry.kind) {
    case ValueKind::string:
        if (const auto text = store_.string(entry.key))
            defaults_.set(entry.key, SettingValue(*text));
        else
            defaults_.remove(entry.key);
        break;
    case ValueKind::boolean:
        defaults_.set(entry.key, SettingValue(store_.boolean(entry.key)));
        break;
    case ValueKind::number:
        defaults_.set(entry.key, SettingValue(store_.number(entry.key)));
        break;
    }
}

void CloudPreferences::pushToCloud(const MirroredKey& entry)
{
    if (!defaults_.contains(entry.key))
        return;
    switch (entry.kind) {
    case ValueKind::string:
        store_.set(entry.key, SettingValue(defaults_.string(entry.key).value_or(std::string())));
        break;
    case ValueKind::boolean:
        store_.set(entry.key, SettingValue(defaults_.boolean(entry.key)));
        break;
    case ValueKind::number:
        store_.set(entry.key, SettingValue(defaults_.number(entry.key)));
        break;
    }
}

bool CloudPreferences::localDiffersFromCloud(const MirroredKey& entry) const
{
    switch (entry.kind) {
    case ValueKind::string:
        return defaults_.string(entry.key).value_or(std::string()) != store_.string(entry.key).value_or(std::string());
    case ValueKind::boolean:
        return defaults_.boolean(entry.key) != store_.boolean(entry.key);
    case ValueKind::number:
        return defaults_.number(entry.key) != store_.number(entry.key);
    }
    return false;
}

} // namespace corvel
