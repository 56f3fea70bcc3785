#pragma once
// The one composition of a stacked tile (the platform-map stand-ins: a base and
// its labels), for the map views and the map exports alike. Pure: any thread.

#include <optional>
#include <vector>

#include <QImage>

namespace corvel::TileComposer {

/// The layers of one tile, bottom first, each none where it could not be had.
/// The tile is missing when its bottom layer is; an upper layer that is missing
/// is left out; a lone layer is the tile itself; several are drawn in order on
/// a white 256 × 256 canvas, each scaled smoothly to it.
std::optional<QImage> compose(std::vector<std::optional<QImage>> layers);

} // namespace corvel::TileComposer
