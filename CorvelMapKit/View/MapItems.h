#pragma once
// Photo and point-of-interest markers as a screen hands them to the track map.

#include <QColor>
#include <QImage>
#include <QString>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelMapKit/View/MapGeometry.h"

namespace corvel {

struct PhotoMapItem {
    QString id; ///< the photo library's identifier, handed back when the marker is clicked
    Coordinate coordinate;
    QImage image; ///< thumbnail; null for none
    bool isVideo = false;
};

struct MapPOIItem {
    Uuid id;
    Coordinate coordinate;
    QString title;
    QString systemImage; ///< symbol name of the marker's glyph
    QColor color;        ///< marker tint
};

} // namespace corvel
