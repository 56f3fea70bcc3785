#pragma once
// The slope class under each of a list of coordinates, read from the colour
// of the IGN ski-slope map there: the sampler downloads the slope tiles the
// points fall on (one at a time), keeps them decoded in memory for its whole
// life, and classifies the pixel under each point.
//
// A serialised worker on the main thread: its calls are coroutines that run
// one at a time up to their next wait, so the cache needs no lock. A tile
// that the server refuses (a 4xx answer, a body that is no image) is
// remembered as failed; a transport error or a 5xx answer is not, so a later
// call asks again.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include <qcoro/qcorotask.h>

#include "CorvelCore/Track/Coordinate.h"
#include "CorvelMapKit/SlopeBand.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"

namespace corvel {

class IGNSlopeSampler {
public:
    /// 256 × 256 pixels, four bytes each (RGBA, premultiplied), rows from the top.
    static constexpr std::size_t tileBytes = 262144;

    /// Its own session: `$XDG_CACHE_HOME/Corvel/slope-tiles`, 128 MiB on disk, 20 s.
    static TileSessionConfiguration defaultSessionConfiguration();

    /// A sampler with an empty cache over `session` (none: a session of its own).
    explicit IGNSlopeSampler(TileServers servers = configuredTileServers(), std::shared_ptr<TileSession> session = {});

    /// The sampler of the process, created on first use on the main thread.
    static IGNSlopeSampler& shared();

    /// One class per coordinate, in order; whatever cannot be read is `below30`. Never fails.
    QCoro::Task<std::vector<SlopeBand>> sample(std::vector<Coordinate> coordinates, int zoom);

    /// The decoded tile, or none. One request, no retry.
    QCoro::Task<std::optional<std::vector<std::uint8_t>>> fetchTile(int zoom, int column, int row);

    /// The image scaled to 256 × 256 into 262,144 bytes; none when it cannot be drawn.
    static std::optional<std::vector<std::uint8_t>> decodeTile(const QImage& image);

    /// Tiles held (decoded or failed), for tests.
    std::size_t cachedTileCount() const noexcept { return tileCache_.size(); }

private:
    enum class Outcome { decoded, refused, unavailable };
    struct Fetched {
        Outcome outcome = Outcome::unavailable;
        std::vector<std::uint8_t> bytes;
    };
    QCoro::Task<Fetched> fetch(int zoom, int column, int row);

    TileServers servers_;
    std::shared_ptr<TileSession> session_;
    std::map<std::string, std::vector<std::uint8_t>> tileCache_;
};

} // namespace corvel
