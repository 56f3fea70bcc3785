#pragma once
// Calls back on the main thread when one of the given keys of a Settings store
// changes, whoever wrote it (a pane, the settings mirror, another process on
// reload). The store's observers run on the writer's thread, so the change is
// posted, never acted on inside the notification.

#include <QObject>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/Settings.h"

namespace corvel {

class SettingsWatch final : public QObject {
public:
    /// `keys` are stored names (`PreferenceKeys::….name`).
    SettingsWatch(Settings& settings, std::initializer_list<std::string_view> keys, std::function<void()> changed,
                  QObject* parent);
    /// The keys `concerns` says yes to (keys made from a prefix and a name).
    SettingsWatch(Settings& settings, std::function<bool(std::string_view key)> concerns,
                  std::function<void()> changed, QObject* parent);
    ~SettingsWatch() override;

private:
    Settings& settings_;
    int token_;
};

} // namespace corvel
