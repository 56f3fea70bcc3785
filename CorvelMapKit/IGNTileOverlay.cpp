/*
 * Turns a layer and a tile position into a WMTS GetTile address. The constructor looks up the
 * layer's parameters once and keeps them, and tileURL combines them with the position without
 * changing any member. The key decides two things together: with one, the address takes the
 * private path and carries the apikey item; without one, it takes the plain path and has no such
 * item.
 */
#include "CorvelMapKit/IGNTileOverlay.h"

#include <string>

#include <QUrlQuery>
#include <QtGlobal>

namespace corvel {

IGNTileOverlay::IGNTileOverlay(MapLayer layer, const TileServers& servers)
{
    const auto identifier = ignLayerIdentifier(layer);
    // The identifier is dereferenced below, so a layer without one must stop here; qFatal does not
    // return.
    if (!isIGN(layer) || !identifier) {
        const std::string name(caseName(layer));
        qFatal("IGNTileOverlay can only be created for IGN layers; got %s", name.c_str());
    }
    layerIdentifier_ = std::string(*identifier);
    format_ = std::string(ignFormat(layer));
    tileMatrixSet_ = std::string(ignTileMatrixSet(layer));
    apiKey_ = ignApiKey(layer, servers);
    host_ = servers.ign;
    maximumZ_ = maxZoom(layer);
}

QUrl IGNTileOverlay::tileURL(int x, int y, int z) const
{
    QUrl url(QString::fromStdString(host_ + (apiKey_ ? "/private/wmts" : "/wmts")));
    QUrlQuery query;
    if (apiKey_)
        query.addQueryItem(QStringLiteral("apikey"), QString::fromStdString(*apiKey_));
    query.addQueryItem(QStringLiteral("SERVICE"), QStringLiteral("WMTS"));
    query.addQueryItem(QStringLiteral("REQUEST"), QStringLiteral("GetTile"));
    query.addQueryItem(QStringLiteral("VERSION"), QStringLiteral("1.0.0"));
    query.addQueryItem(QStringLiteral("LAYER"), QString::fromStdString(layerIdentifier_));
    query.addQueryItem(QStringLiteral("STYLE"), QStringLiteral("normal"));
    query.addQueryItem(QStringLiteral("FORMAT"), QString::fromStdString(format_));
    query.addQueryItem(QStringLiteral("TILEMATRIXSET"), QString::fromStdString(tileMatrixSet_));
    query.addQueryItem(QStringLiteral("TILEMATRIX"), QString::number(z));
    query.addQueryItem(QStringLiteral("TILEROW"), QString::number(y));
    query.addQueryItem(QStringLiteral("TILECOL"), QString::number(x));
    url.setQuery(query);
    return url;
}

} // namespace corvel
