/*
 * Registers one observer with the store, filters the changed keys through a predicate and posts
 * the callback to the watch's own thread. A fixed key list becomes such a predicate, so both
 * constructors end in the same registration. The store is held by reference and must outlive the
 * watch, whose destructor removes the observer.
 */
#include "CorvelQt/SettingsWatch.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace corvel {

SettingsWatch::SettingsWatch(Settings& settings, std::initializer_list<std::string_view> watched,
                             std::function<void()> changed, QObject* parent)
    : SettingsWatch(
          settings,
          [keys = std::set<std::string, std::less<>>(watched.begin(), watched.end())](std::string_view key) {
              // The transparent comparator finds a view without building a string.
              return keys.contains(key);
          },
          std::move(changed), parent)
{
}

SettingsWatch::SettingsWatch(Settings& settings, std::function<bool(std::string_view)> concerns,
                             std::function<void()> changed, QObject* parent)
    : QObject(parent), settings_(settings)
{
    QPointer<SettingsWatch> self(this);
    token_ = settings_.addObserver([self, concerns = std::move(concerns), changed = std::move(changed)](
                                       const std::vector<std::string>& changedKeys) {
        // A batch gives one callback, however many of its keys match.
        const bool concerned = std::any_of(changedKeys.begin(), changedKeys.end(),
                                           [&](const std::string& key) { return concerns(key); });
        if (!concerned || !self)
            return;
        // Dropped when the watch is gone before the event is delivered.
        QMetaObject::invokeMethod(self.data(), [changed] { changed(); }, Qt::QueuedConnection);
    });
}

SettingsWatch::~SettingsWatch() { settings_.removeObserver(token_); }

} // namespace corvel
