#pragma once
// Mirrors ten settings between the user defaults and the key-value store in the
// synced folder, so that the machines sharing that folder keep them alike;
// writes the fixed organisation template to both stores at every start and
// keeps the later of the two times of the last Strava synchronisation.
// Lives on the main thread; store notifications are delivered there queued.
// A value it brings down from the store is not sent back up, and a store file
// it wrote itself is not read again. When the application quits, both stores
// write what is pending.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>

#include <array>
#include <memory>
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
    };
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

signals:
    void organizationPatternChanged();
    void stravaLastSyncRunChanged();

private:
    void adoptOrganizationPattern(const QString& value, bool toStore);
    void adoptStravaLastSyncRun(double value, bool toStore);
    void pullFromCloud(const MirroredKey& entry);
    void pushToCloud(const MirroredKey& entry);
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
