#include "Corvel/Services/CloudPreferences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"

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
constexpr CloudPreferences::MirroredKey mirrored(const PreferenceKey<double>& key, double minimum, double maximum)
{
    return {key.name, CloudPreferences::ValueKind::number, minimum, maximum};
}
constexpr CloudPreferences::MirroredKey mirrored(const PreferenceKey<std::string>& key, bool (*accepts)(std::string_view))
{
    return {key.name, CloudPreferences::ValueKind::string, 0, 0, accepts};
}

bool isMapLayer(std::string_view text) { return fromRawValue<MapLayer>(text).has_value(); }
bool isTrackColorMode(std::string_view text) { return fromRawValue<TrackColorMode>(text).has_value(); }
// The film templates: none yet, or a JSON list.
bool isTemplateList(std::string_view text)
{
    if (text.empty())
        return true;
    const auto json = JsonText::parse(text);
    return json && json->is_array();
}
bool isTemplateIdentifier(std::string_view text) { return !text.empty(); }

void logRefused(std::string_view key, std::string_view where)
{
    consoleLine("Corvel: the value of " + std::string(key) + " in " + std::string(where)
                + " is of another kind or out of its range; it is not used");
}

// A time of the last Strava run: seconds since 1970, before the year 2286;
// anything else (NaN, 1e308, a negative time) reads as no run.
double usableSyncTime(double seconds)
{
    if (seconds >= 0 && seconds < 1e10)
        return seconds;
    if (seconds != 0)
        logRefused(keys::stravaLastSyncRun.name, "a settings file");
    return 0;
}
} // namespace

// The ranges are the settings panes' (the pause steppers: 1 to 60 min, 10 to 150 m).
const std::array<CloudPreferences::MirroredKey, 10> CloudPreferences::mirroredKeys = {{
    mirrored(keys::defaultMapLayer, &isMapLayer),
    mirrored(keys::photosSelectedByDefault),
    mirrored(keys::photosOnMapEnabled),
    mirrored(keys::trackColorMode, &isTrackColorMode),
    mirrored(keys::slopeOverlayEnabled),
    mirrored(keys::slopeOverlayOpacity, 0, 1),
    mirrored(keys::videoUserTemplates, &isTemplateList),
    mirrored(keys::videoSelectedTemplate, &isTemplateIdentifier),
    mirrored(keys::pauseThresholdMinutes, 1, 60),
    mirrored(keys::pauseRadiusMeters, 10, 150),
}};

std::optional<SettingValue> CloudPreferences::acceptedValue(const MirroredKey& entry,
                                                            const std::optional<SettingValue>& stored)
{
    if (!stored)
        return std::nullopt;
    switch (entry.kind) {
    case ValueKind::string:
        if (const auto* text = std::get_if<std::string>(&*stored))
            if (!entry.acceptsText || entry.acceptsText(*text))
                return stored;
        return std::nullopt;
    case ValueKind::boolean:
        if (std::holds_alternative<bool>(*stored))
            return stored;
        return std::nullopt;
    case ValueKind::number: {
        std::optional<double> number;
        if (const auto* d = std::get_if<double>(&*stored))
            number = *d;
        else if (const auto* i = std::get_if<std::int64_t>(&*stored))
            number = static_cast<double>(*i);
        // NaN fails both comparisons.
        if (number && *number >= entry.minimum && *number <= entry.maximum)
            return SettingValue(*number);
        return std::nullopt;
    }
    }
    return std::nullopt;
}

namespace {

bool contains(const std::vector<std::string>& list, std::string_view key)
{
    return std::find(list.begin(), list.end(), key) != list.end();
}

// `value` under `key` in `to`, as changed when `from` last changed it: a copy
// from one store to the other, or a value written again, is no new change,
// and a later change made elsewhere (another machine's, in a share that was
// away) still wins over it. Now when `from` holds no time for the key.
void copyWithTime(Settings& to, std::string_view key, SettingValue value, const Settings& from)
{
    if (const auto at = from.changedAt(key))
        to.adopt(key, std::move(value), *at);
    else
        to.set(key, std::move(value));
}
} // namespace

CloudPreferences::CloudPreferences(Settings& defaults, Settings& store, QObject* parent)
    : QObject(parent), defaults_(defaults), store_(store)
{
    organizationPattern_ = QString::fromStdString(OrganizationPattern::defaultPattern().templateText());

    const double cloud = usableSyncTime(store_.value(keys::stravaLastSyncRun));
    const double local = usableSyncTime(defaults_.value(keys::stravaLastSyncRun));
    stravaLastSyncRun_ = cloud <= local ? local : cloud;

    // Written at every start, whether or not anything differs; a value the
    // user defaults hold already keeps the time it was changed.
    const std::string pattern = organizationPattern_.toStdString();
    const std::optional<std::int64_t> patternAt = defaults_.object(keys::organizationPattern.name) == SettingValue(pattern)
        ? defaults_.changedAt(keys::organizationPattern.name)
        : std::nullopt;
    if (patternAt)
        defaults_.adopt(keys::organizationPattern.name, pattern, *patternAt);
    else
        defaults_.set(keys::organizationPattern, pattern);
    copyWithTime(store_, keys::organizationPattern.name, pattern, defaults_);
    Settings& newer = cloud <= local ? defaults_ : store_;
    Settings& older = cloud <= local ? store_ : defaults_;
    copyWithTime(newer, keys::stravaLastSyncRun.name, stravaLastSyncRun_, newer);
    copyWithTime(older, keys::stravaLastSyncRun.name, stravaLastSyncRun_, newer);

    reconcileMirrored();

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

void CloudPreferences::takeLaterSyncTime()
{
    // Where a synchronisation stands never goes back, whichever store brings
    // an earlier time (an old copy put back, a machine that had not seen the
    // last run): the later of the two stands in both, as at the start.
    const double cloud = usableSyncTime(store_.value(keys::stravaLastSyncRun));
    if (cloud > stravaLastSyncRun_)
        adoptStravaLastSyncRun(cloud, false);
    else if (stravaLastSyncRun_ > cloud)
        copyWithTime(store_, keys::stravaLastSyncRun.name, stravaLastSyncRun_, defaults_);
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
    if (contains(changedKeys, keys::stravaLastSyncRun.name))
        takeLaterSyncTime();
    for (const auto& entry : mirroredKeys)
        if (contains(changedKeys, entry.key))
            pullFromCloud(entry);
}

void CloudPreferences::syncedFolderBack()
{
    watchStoreFile();
    // The share's file merged with what could not be written meanwhile
    // (this machine's changes, kept to be saved): each key's later change
    // stands, whichever machine made it, and the result is written back.
    (void)store_.reload();
    takeLaterSyncTime();
    // The template takes its later change too: another machine's, written
    // while this one's share was away, is kept rather than written over.
    const std::string pattern = organizationPattern_.toStdString();
    const std::optional<std::string> synced = store_.string(keys::organizationPattern.name);
    if (synced != pattern) {
        const auto syncedAt = store_.changedAt(keys::organizationPattern.name);
        const auto localAt = defaults_.changedAt(keys::organizationPattern.name);
        if (synced && syncedAt && (!localAt || *syncedAt > *localAt))
            adoptOrganizationPattern(QString::fromStdString(*synced), false);
        else
            copyWithTime(store_, keys::organizationPattern.name, pattern, defaults_);
    }
    reconcileMirrored();
}

void CloudPreferences::reconcileMirrored()
{
    for (const auto& entry : mirroredKeys) {
        if (store_.contains(entry.key))
            pullFromCloud(entry);
        else if (defaults_.contains(entry.key))
            pushToCloud(entry);
    }
}

void CloudPreferences::handleDefaultsChange(const std::vector<std::string>& changedKeys)
{
    for (const auto& entry : mirroredKeys)
        if (contains(changedKeys, entry.key) && localDiffersFromCloud(entry)) {
            followSynced(entry);
            pushToCloud(entry);
        }
}

void CloudPreferences::followSynced(const MirroredKey& entry)
{
    // A change made here replaces the value the synced folder held, which was
    // there to see: it goes after that value's change, whatever this
    // machine's clock said of its own time (another machine's may be minutes
    // ahead, its change stamped later than this one that came after it).
    const auto local = defaults_.changedAt(entry.key);
    const auto synced = store_.changedAt(entry.key);
    const auto value = defaults_.object(entry.key);
    if (!local || !synced || *synced < *local || !value)
        return;
    pulling_ = true;
    defaults_.adopt(entry.key, *value, *synced + 1);
    pulling_ = false;
}


void CloudPreferences::pullFromCloud(const MirroredKey& entry)
{
    if (!store_.contains(entry.key))
        return;
    // Each key keeps its later change, whichever machine made it: a change
    // made here later than the synced one (not sent up yet: a share away, a
    // full disk, a quit before it went) is never undone by it, at the start
    // too; it goes up instead. A synced value without its time (an old copy
    // put back, a machine on an earlier version) is older than any change
    // with one; one of a kind this version cannot read stays, below.
    const auto local = defaults_.changedAt(entry.key);
    const auto synced = store_.changedAt(entry.key);
    const bool later = synced ? local && *local > *synced
                              : local && acceptedValue(entry, store_.object(entry.key)).has_value();
    if (later && defaults_.contains(entry.key)) {
        // Not over a value of a kind this version cannot read: that one stays.
        if (localDiffersFromCloud(entry) && acceptedValue(entry, store_.object(entry.key)))
            pushToCloud(entry);
        return;
    }
    // A value this version cannot use keeps the local one; it stays in the
    // synced file for the machine that wrote it.
    const auto value = acceptedValue(entry, store_.object(entry.key));
    if (!value) {
        logRefused(entry.key, "the synced settings");
        return;
    }
    pulling_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{pulling_};
    // Brought down with the time it was changed, so that it stays older than
    // the next change made here or elsewhere. One without its time is older
    // than any change: it is not given this machine's clock, which would put
    // it after a change another machine makes once it has seen it.
    defaults_.adopt(entry.key, *value, synced.value_or(0));
}

void CloudPreferences::pushToCloud(const MirroredKey& entry)
{
    if (!defaults_.contains(entry.key))
        return;
    const auto value = acceptedValue(entry, defaults_.object(entry.key));
    if (!value) {
        logRefused(entry.key, "the settings file");
        return;
    }
    // Sent up with the time it was changed here.
    copyWithTime(store_, entry.key, *value, defaults_);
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
