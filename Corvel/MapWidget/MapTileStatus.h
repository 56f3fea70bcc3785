#pragma once
// The map's state, said discreetly over the map: a small pill at the bottom
// that reads "Chargement de la carte…" while the view's tiles are awaited
// (only once they have been awaited a moment, so a pan does not flicker it)
// and "Carte indisponible" with a retry button once they could not be had;
// hidden as soon as tiles arrive.

#include <QFrame>

#include "CorvelMapKit/View/MapTileLayer.h"

class QLabel;
class QPushButton;
class QTimer;

namespace corvel {

class MapTileStatus final : public QFrame {
    Q_OBJECT
public:
    /// How long tiles are awaited before the loading line shows.
    static constexpr int loadingDelayMs = 600;

    explicit MapTileStatus(QWidget* map);

    /// Follows the base layer's state.
    void follow(MapTileLayer::State state);
    /// Keeps the pill at the bottom centre of the map, above the attribution.
    void place();

signals:
    void retryRequested();

private:
    void showNow(MapTileLayer::State state);

    QLabel* text_;
    QPushButton* retry_;
    QTimer* delay_;
    MapTileLayer::State state_ = MapTileLayer::State::ready;
};

} // namespace corvel
