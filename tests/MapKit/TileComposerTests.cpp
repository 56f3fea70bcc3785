/*
 * Checks how the layers of one tile are merged: the first is the base, without which there is no
 * tile, and later ones are drawn over it when present.
 */
#include "CorvelMapKit/TileComposer.h"

#include <QColor>

#include <gtest/gtest.h>

namespace corvel {
namespace {

QImage solid(QColor colour, int side = 256)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(TileComposer, TheBaseMakesTheTileAndTheLabelsGoOverIt)
{
    const QColor imagery(0, 0, 200), labels(255, 0, 0), clear(0, 0, 0, 0);
    struct Case {
        const char* what;
        std::vector<std::optional<QImage>> layers;
        std::optional<QColor> centre; ///< none: no tile
    };
    const std::vector<Case> cases{
        {"nothing", {}, std::nullopt},
        {"no base", {std::nullopt, solid(labels)}, std::nullopt},
        {"a lone layer", {solid(imagery)}, imagery},
        {"labels missing", {solid(imagery), std::nullopt}, imagery},
        {"transparent labels", {solid(imagery), solid(clear)}, imagery},
        {"opaque labels", {solid(imagery), solid(labels)}, labels},
        {"a transparent base over white", {solid(clear), solid(clear)}, QColor(Qt::white)},
        {"a small upper layer is stretched", {solid(imagery), solid(labels, 128)}, labels},
    };
    for (const Case& c : cases) {
        const auto tile = TileComposer::compose(c.layers);
        ASSERT_EQ(tile.has_value(), c.centre.has_value()) << c.what;
        if (!tile)
            continue;
        // Pixel (200, 200) lies outside a 128-pixel square, so an upper layer drawn at its own
        // size in the corner would leave the imagery showing here.
        EXPECT_EQ(QColor(tile->pixel(200, 200)).rgb(), c.centre->rgb()) << c.what;
    }
    // A lone layer is the tile as it came, not a copy drawn again.
    const QImage base = solid(imagery, 200);
    // Copies of a QImage that share their data have the same cache key. The 200-pixel side shows
    // that a lone layer is not scaled either.
    EXPECT_EQ(TileComposer::compose({base})->cacheKey(), base.cacheKey());
}

} // namespace
} // namespace corvel
