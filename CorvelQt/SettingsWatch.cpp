#include "CorvelQt/SettingsWatch.h"

#include <QMetaObject>
#include <QPointer>

namespace corvel {

SettingsWatch::SettingsWatch(Settings& settings, std::initializer_list<std::string_view> watched,
                             std::function<void()> changed, QObject* parent)
    : QObject(parent), settings_(settings)
{
    std::set<std::string, std::less<>> keys;
    for (const std::string_view key : watched)
        keys.emplace(key);
    QPointer<SettingsWatch> self(this);
    token_ = settings_.addObserver([self, keys = std::move(keys), changed = std::move(changed)](
                                       const std::vector<std::string>& changedKeys) {
        bool concerned = false;
        for (const auto& key : changedKeys)
            concerned = concerned || keys.contains(key);
        if (!concerned || !self)
            return;
        // Dropped when the watch is gone before the event is delivered.
        QMetaObject::invokeMethod(self.data(), [changed] { changed(); }, Qt::QueuedConnection);
    });
}

SettingsWatch::~SettingsWatch() { settings_.removeObserver(token_); }

} // namespace corvel
