#pragma once
// The tiles of one layer under a map view's camera. On every camera change the
// visible set is compared with what is requested: requests for tiles that left
// the view are cancelled, missing ones asked for centre first; decoded tiles
// sit in a byte-costed cache (decoding runs on the thread pool). A tile not yet
// at hand is drawn from a cached parent up to 4 levels up, scaled, else left to
// the background (`MapRenderer` draws them from `images()`). A tile answered
// 5xx or 429, or not answered in time, is asked again by the exports' rule
// (`tileRetryWait`) before it counts as failed; the layer's `state()` says
// whether the view's tiles are awaited or could not be had. Main thread: the session's.

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QCache>
#include <QImage>
#include <QObject>

#include <qcoro/qcorotask.h>

#include "CorvelMapKit/TileSession.h"
#include "CorvelMapKit/TileSources.h"
#include "CorvelMapKit/View/MapCamera.h"
#include "CorvelMapKit/View/MapScene.h"
#include "CorvelQt/Pause.h"

namespace corvel {

class MapTileLayer : public QObject {
    Q_OBJECT
public:
    using Key = TileKey;

    /// How far up a missing tile looks for a parent to stand in for it.
    static constexpr int parentLevels = 4;
    /// Retries of one tile's request after its first attempt, as an export's.
    static constexpr int retries = 3;

    /// What the tiles under the camera are.
    enum class State {
        ready,       ///< nothing awaited, and at least one tile at hand (or nothing to show)
        loading,     ///< tiles of the view are being asked for
        unavailable, ///< every tile of the view failed, none is at hand
    };

    /// `pause` is how the retries wait (none: a timer that giving the tile up
    /// ends; tests: a clock of their own).
    MapTileLayer(TileAddressFunction address, int maxZoom, TileSession& session,
                 QObject* parent = nullptr, Pause pause = {});
    ~MapTileLayer() override;

    /// The tile level whose pixels are about one device pixel at this camera zoom.
    static int tileZoom(double cameraZoom, double devicePixelRatio, int maxZoom) noexcept;
    /// The tiles that meet the view at level z, the centre's first.
    static std::vector<Key> visibleTiles(const MapCamera& camera, int z);

    /// Brings the requests in line with what the camera shows.
    void update(const MapCamera& camera, double devicePixelRatio);
    /// The decoded tiles at hand, for the scene the renderer draws; valid while the layer lives.
    TileImages images() const;
    /// Forgets every tile (decoded or failed) and asks for the visible ones again.
    void reload();

    /// The tiles asked for and not yet arrived or failed.
    std::set<Key> inFlight() const;
    bool hasTile(const Key& key) const { return cache_.contains(key); }
    State state() const noexcept { return state_; }

signals:
    /// A tile arrived: the view repaints.
    void tileArrived();
    void stateChanged();

private:
    QCoro::Task<> fetch(Key key, std::shared_ptr<TileCancellation> cancellation);
    void updateState();

    TileAddressFunction address_;
    int maxZoom_;
    TileSession& session_;
    QCache<Key, QImage> cache_;
    std::map<Key, std::shared_ptr<TileCancellation>> requests_;
    std::set<Key> failed_;
    MapCamera lastCamera_;
    double lastRatio_ = 1;
    std::vector<Key> visible_;
    Pause pause_;
    State state_ = State::ready;
};

} // namespace corvel
