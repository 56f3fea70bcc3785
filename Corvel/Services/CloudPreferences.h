#pragma once
// Mirrors ten settings between the user defaults and the key-value store in the
// synced folder, so that the machines sharing that folder keep them alike;
// writes the fixed organisation template to both stores at every start and
// keeps the later of the two times of the last Strava synchronisation, at the
// start, on a change of the store and when the synced folder is back.
// Each mirrored key has its kind and range: a value outside them, from either
// store, is neither brought down nor sent up (it is logged), and what this
// version cannot read stays in the synced file for the machine that wrote it.
// Lives on the main thread; store notifications are delivered there queued.
// A value it brings down from the store is not sent back up, a store file it
// wrote itself is not read again, and each key keeps its later change: a
// local change later than the store's value of its key is sent up rather
// than undone by it, at the start too, and a value copied from one store to
// the other keeps the time it was changed. When the application quits, both
// stores write what is pending.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Settings.h"

namespace corvel {

class CloudPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString organizationPattern READ organizationPattern NOTIFY organizationPatternChanged)
    Q_PROPERTY(double stravaLastSyncRun READ stravaLastSyncRun WRITE setStravaLastSyncRun NOTIFY stravaLastSyncRunChanged)

public:
    enum class ValueKind { string = 0, boolean = 1, number = 2 };
    struct MirroredKey {
        std::string_view key;
        ValueKind kind;
        /// A number's range, both ends included.
        double minimum = 0;
        double maximum = 0;
        /// A text's test (a known layer, colour mode, JSON text…); none: any text.
        bool (*acceptsText)(std::string_view) = nullptr;
    };
    /// The value under the key when it has the entry's kind and lies in its
    /// range; nothing otherwise (absent, another kind, "cinq" for a number,
    /// NaN, out of range, a layer this version does not know).
    static std::optional<SettingValue> acceptedValue(const MirroredKey& entry, const std::optional<SettingValue>& stored);
    static const std::array<MirroredKey, 10> mirroredKeys;

    /// Reconciles at once. `defaults` are the user defaults, `store` the
    /// key-value store; both outlive the mirror.
    CloudPreferences(Settings& defaults, Settings& store, QObject* parent = nullptr);
    ~CloudPreferences() override;

    QString organizationPattern() const { return organizationPattern_; }
    double stravaLastSyncRun() const { return stravaLastSyncRun_; }
    /// A different value (NaN always differs) goes to the key-value store, then
    /// to the user defaults.
    void setStravaLastSyncRun(double value);

    /// Handles a change of the key-value store made elsewhere (another machine).
    void handleExternalChange(const std::vector<std::string>& changedKeys);
    /// Handles a change of the user defaults: pushes those of the keys that
    /// are mirrored and differ.
    void handleDefaultsChange(const std::vector<std::string>& changedKeys);
    /// The synced folder is back after being away: the store merges its file
    /// with what it could not write meanwhile, and each key takes its later
    /// change, whichever machine made it.
    void syncedFolderBack();

signals:
    void organizationPatternChanged();
    void stravaLastSyncRunChanged();

private:
    void adoptOrganizationPattern(const QString& value, bool toStore);
    void adoptStravaLastSyncRun(double value, bool toStore);
    /// The later of the two stored times of the last Strava run, in both stores.
    void takeLaterSyncTime();
    /// Each mirrored key from the store, or to it when the store lacks it.
    void reconcileMirrored();
    void pullFromCloud(const MirroredKey& entry);
    void pushToCloud(const MirroredKey& entry);
    /// A change made here stamped after the synced value it replaces.
    void followSynced(const MirroredKey& entry);
    bool localDiffersFromCloud(const MirroredKey& entry) const;
    void watchStoreFile();
    void storeFileChanged();

    Settings& defaults_;
    Settings& store_;
    int defaultsObserver_ = 0;
    QFileSystemWatcher watcher_;
    QString organizationPattern_;
    double stravaLastSyncRun_ = 0;
    bool pulling_ = false; // writing the user defaults from the store
};

} // namespace corvel
