#include "Corvel/Services/CloudPreferences.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

#include "CorvelCore/Store/OrganizationPattern.h"

namespace corvel {

const std::array<CloudPreferences::MirroredKey, 10> CloudPreferences::mirroredKeys = {{
    {"defaultMapLayer", ValueKind::string},
    {"photosSelectedByDefault", ValueKind::boolean},
    {"photosOnMapEnabled", ValueKind::boolean},
    {"trackColorMode", ValueKind::string},
    {"slopeOverlayEnabled", ValueKind::boolean},
    {"slopeOverlayOpacity", ValueKind::number},
    {"videoUserTemplates", ValueKind::string},
    {"videoSelectedTemplate", ValueKind::string},
    {"pauseThresholdMinutes", ValueKind::number},
    {"pauseRadiusMeters", ValueKind::number},
}};

namespace {
constexpr const char* patternKey = "organizationPattern";
constexpr const char* stravaKey = "stravaLastSyncRun";

bool contains(const std::vector<std::string>& keys, std::string_view key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}
} // namespace

CloudPreferences::CloudPreferences(Settings& defaults, Settings& store, QObject* parent)
    : QObject(parent), defaults_(defaults), store_(store)
{
    organizationPattern_ = QString::fromStdString(OrganizationPattern::defaultPattern().templateText());

    const double cloud = store_.number(stravaKey);
    const double local = defaults_.number(stravaKey);
    stravaLastSyncRun_ = cloud <= local ? local : cloud;

    // Written at every start, whether or not anything differs.
    const std::string pattern = organizationPattern_.toStdString();
    store_.set(patternKey, SettingValue(pattern));
    defaults_.set(patternKey, SettingValue(pattern));
    store_.set(stravaKey, SettingValue(stravaLastSyncRun_));
    defaults_.set(stravaKey, SettingValue(stravaLastSyncRun_));

    for (const auto& entry : mirroredKeys) {
        if (store_.contains(entry.key))
            pullFromCloud(entry);
        else if (defaults_.contains(entry.key))
            pushToCloud(entry);
    }

    // Observers run on the writer's thread: come back to the main thread, and
    // do nothing if the mirror is gone by then.
    QPointer<CloudPreferences> self(this);
    defaultsObserver_ = defaults_.addObserver([self](const std::vector<std::string>&) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self] { if (self) self->handleDefaultsChange(); }, Qt::QueuedConnection);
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
    // Our own writes leave the file equal to what we hold: no keys change.
    const auto changed = store_.reload();
    if (!changed.empty())
        handleExternalChange(changed);
}

void CloudPreferences::setStravaLastSyncRun(double value)
{
    if (value == stravaLastSyncRun_) // NaN never equals: always written
        return;
    stravaLastSyncRun_ = value;
    store_.set(stravaKey, SettingValue(value));
    defaults_.set(stravaKey, SettingValue(value));
    emit stravaLastSyncRunChanged();
}

void CloudPreferences::setOrganizationPattern(const QString& value)
{
    if (value == organizationPattern_)
        return;
    organizationPattern_ = value;
    const std::string text = value.toStdString();
    store_.set(patternKey, SettingValue(text));
    defaults_.set(patternKey, SettingValue(text));
    emit organizationPatternChanged();
}

void CloudPreferences::handleExternalChange(const std::vector<std::string>& changedKeys)
{
    if (changedKeys.empty())
        return;
    if (contains(changedKeys, patternKey)) {
        if (const auto text = store_.string(patternKey); text && QString::fromStdString(*text) != organizationPattern_)
            setOrganizationPattern(QString::fromStdString(*text));
    }
    if (contains(changedKeys, stravaKey)) {
        // Here the cloud wins even when earlier: only the start takes the later.
        const double cloud = store_.number(stravaKey);
        if (cloud != stravaLastSyncRun_)
            setStravaLastSyncRun(cloud);
    }
    for (const auto& entry : mirroredKeys)
        if (contains(changedKeys, entry.key))
            pullFromCloud(entry);
}

void CloudPreferences::handleDefaultsChange()
{
    for (const auto& entry : mirroredKeys)
        if (localDiffersFromCloud(entry))
            pushToCloud(entry);
}

void CloudPreferences::pullFromCloud(const MirroredKey& entry)
{
    if (!store_.contains(entry.key))
        return;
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
