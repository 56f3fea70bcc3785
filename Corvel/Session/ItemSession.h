#pragma once
// What one open item's screen and all its sections share: the item shown, the
// loads that publish only while it is still shown, its stored track read and
// decoded once per library revision, the one `TrackFocus` of every map and
// chart of the screen, and the rule that picks and remembers its map layer.
// The window registry makes one per screen it builds and hands it over in the
// `ScreenContext`; the screen keeps it (shared) as long as it lives. A screen
// that takes another item in place calls `show`. Main thread; no widgets.

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Corvel/Session/ItemIdentity.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelMapKit/View/TrackFocus.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

class AppServices;
class Settings;

/// An item's stored track as read once for its screen.
struct LoadedTrack {
    Uuid id;
    std::int64_t revision = 0;
    std::vector<std::uint8_t> blob; ///< empty when the item has no stored track
    Track points;                   ///< empty when absent, unreadable or empty
    std::vector<std::size_t> partStarts; ///< the points where the recording resumed
};

class ItemSession final : public QObject {
    Q_OBJECT

public:
    using TrackFuture = QFuture<Outcome<std::shared_ptr<const LoadedTrack>>>;

    /// `reader` none: the hub's store.
    ItemSession(AppServices& hub, ItemIdentity identity, TrackReader reader = {}, QObject* parent = nullptr);
    ~ItemSession() override;

    AppServices& hub() const noexcept { return hub_; }
    /// How the session reads stored tracks (on a worker); a screen that shows
    /// several items' tracks (a raid's stages) reads them through it too.
    const TrackReader& trackReader() const noexcept { return reader_; }

    // ---- The item shown

    const ItemIdentity& identity() const noexcept { return identity_; }
    /// Another item in place: the loads under way stop publishing, the track
    /// is read anew and the focus is cleared. The same identity changes nothing.
    void show(ItemIdentity identity);
    /// One per item shown; a load that started under another publishes nothing.
    std::uint64_t generation() const noexcept { return generation_; }
    bool isCurrent(std::uint64_t generation) const noexcept { return generation == generation_; }

    /// Runs `work` on a worker, then `publish(value)` on the main thread if
    /// `owner` is still there and the session still shows the item it started
    /// for. A work that throws publishes nothing. True when it published.
    /// A `work` or `publish` lambda that owns anything (a shared track, a
    /// string) goes into a named task awaited after: g++ 12 destroys a lambda
    /// written inside a co_await expression twice.
    template <typename Work, typename Publish>
    QCoro::Task<bool> load(QObject* owner, Work work, Publish publish);
    /// The same for a task already started (the photo library's saves and
    /// exports): awaits it, then `publish(value)` on the same terms.
    template <typename T, typename Publish>
    QCoro::Task<bool> land(QObject* owner, QCoro::Task<T> task, Publish publish);

    // ---- The stored track

    /// The item's track at the current library revision, read and decoded once
    /// and shared by every caller (one read in flight at a time); an absent,
    /// unreadable or undecodable track gives empty points.
    QCoro::Task<std::shared_ptr<const LoadedTrack>> track();
    /// The last track read for the item shown at the current revision; none before.
    std::shared_ptr<const LoadedTrack> loadedTrack() const;
    /// Starts the read if needed and gives its future, for work that chains on it on the pool.
    TrackFuture trackFuture();

    // ---- The screen's maps and charts

    /// Hover, selected point and range of every map and chart of the screen.
    TrackFocus& focus() noexcept { return focus_; }

    /// The map layer's stored key for the item shown, by the one rule of every
    /// kind: the item's own choice, else (a stage) its route's, else the kind's last choice.
    std::string layerRaw() const;
    /// Remembers a choice for the item and as the kind's last choice.
    void setLayerRaw(const std::string& raw);
    static std::string layerRaw(const Settings& defaults, const ItemIdentity& item);
    static void setLayerRaw(Settings& defaults, const ItemIdentity& item, const std::string& raw);

signals:
    void identityChanged();
    /// `loadedTrack` changed.
    void trackChanged();

private:
    AppServices& hub_;
    ItemIdentity identity_;
    TrackReader reader_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const LoadedTrack> track_;
    std::optional<TrackFuture> pending_;
    Uuid pendingId_;
    std::int64_t pendingRevision_ = -1;
    TrackFocus focus_;
};

template <typename Work, typename Publish>
QCoro::Task<bool> ItemSession::load(QObject* owner, Work work, Publish publish)
{
    QPointer<ItemSession> self(this);
    QPointer<QObject> alive(owner);
    const std::uint64_t generation = generation_;
    auto running = offMainThread(std::move(work));
    auto outcome = co_await running;
    if (!self || !alive || !self->isCurrent(generation) || !outcome.value)
        co_return false;
    publish(std::move(*outcome.value));
    co_return true;
}

template <typename T, typename Publish>
QCoro::Task<bool> ItemSession::land(QObject* owner, QCoro::Task<T> task, Publish publish)
{
    QPointer<ItemSession> self(this);
    QPointer<QObject> alive(owner);
    const std::uint64_t generation = generation_;
    std::optional<T> value;
    try {
        value.emplace(co_await std::move(task));
    } catch (const std::exception&) {
        // As with `load`: a task that throws publishes nothing.
    }
    if (!self || !alive || !self->isCurrent(generation) || !value)
        co_return false;
    publish(std::move(*value));
    co_return true;
}

} // namespace corvel
