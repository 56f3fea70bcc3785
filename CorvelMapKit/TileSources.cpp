/*
 * Turns a layer and tile numbers into addresses, and a tile's bytes into an image. The function
 * that tileAddresses returns captures its overlay or its templates by value, so the choice between
 * WMTS and templates is made once per layer, not per tile.
 */
#include "CorvelMapKit/TileSources.h"

#include <QBuffer>
#include <QImageReader>

#include "CorvelMapKit/IGNTileOverlay.h"

namespace corvel {

std::optional<QUrl> templateTileURL(std::string_view urlTemplate, int z, int x, int y)
{
    const std::string text = fillTemplate(urlTemplate, z, x, y);
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // A relative text such as "tiles/3/4/2.png" is a valid QUrl, hence the separate tests for
    // scheme and host.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl ignTileURL(MapLayer layer, int z, int x, int y, const TileServers& servers)
{
    return IGNTileOverlay(layer, servers).tileURL(x, y, z);
}

TileAddressFunction tileAddresses(MapLayer layer, const TileServers& servers)
{
    if (isIGN(layer)) {
        IGNTileOverlay overlay(layer, servers);
        // The overlay takes x, y, z, while the functions here take z first.
        return [overlay](int z, int x, int y) { return TileAddress{overlay.tileURL(x, y, z)}; };
    }
    return [templates = tileTemplates(layer, servers)](int z, int x, int y) {
        TileAddress address;
        for (const std::string& t : templates) {
            auto url = templateTileURL(t, z, x, y);
            // One unusable template voids the whole address, so a tile is never shown with a layer
            // missing.
            if (!url)
                return TileAddress{};
            address.push_back(std::move(*url));
        }
        return address;
    };
}

std::optional<QImage> decodeTile(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is read from the header before anything is decoded: a body
    // that does not announce it, or announces more than a tile, is refused.
    const QSize announced = reader.size();
    if (!announced.isValid() || announced.width() > maxTileSide || announced.height() > maxTileSide)
        return std::nullopt;
    // The decoded size is checked again, since only the header's claim was tested above.
    QImage image = reader.read();
    if (image.isNull() || image.width() > maxTileSide || image.height() > maxTileSide)
        return std::nullopt;
    return image;
}

} // namespace corvel
