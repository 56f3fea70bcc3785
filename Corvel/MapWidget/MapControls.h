#pragma once
// The small controls every map screen places over its map: the base-layer
// menu, the track colouring menu, the IGN slope overlay button with its
// popover, the cluster that lines them up, and the full-screen button. They
// keep no settings: the host owns the values and hears of changes by signals.

#include <QFrame>
#include <QToolButton>

#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"

class QAction;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QSlider;

namespace corvel {

/// A menu item's label with a check mark on the current value.
namespace CheckmarkLabel {
void apply(QAction& action, const QString& title, bool selected);
}

/// "12 %", "13 %" for 0.125 (halves away from zero), "100 %".
QString opacityPercentText(double opacity);

class LayerPicker : public QToolButton {
    Q_OBJECT
public:
    explicit LayerPicker(QWidget* parent = nullptr);
    MapLayer layer() const noexcept { return layer_; }
    void setLayer(MapLayer layer);
    /// The item of a layer; none for the slope map, never offered as a base layer.
    QAction* actionFor(MapLayer layer) const;
signals:
    void layerChosen(MapLayer layer);

private:
    void refresh();
    MapLayer layer_ = MapLayer::ignScan25;
    std::vector<std::pair<MapLayer, QAction*>> actions_;
};

class TrackColorControl : public QToolButton {
    Q_OBJECT
public:
    explicit TrackColorControl(QWidget* parent = nullptr);
    TrackColorMode mode() const noexcept { return mode_; }
    void setMode(TrackColorMode mode);
    QAction* actionFor(TrackColorMode mode) const;
signals:
    void modeChosen(TrackColorMode mode);

private:
    void refresh();
    TrackColorMode mode_ = TrackColorMode::uniform;
    std::vector<std::pair<TrackColorMode, QAction*>> actions_;
};

class SlopeOverlayControl : public QToolButton {
    Q_OBJECT
public:
    explicit SlopeOverlayControl(QWidget* parent = nullptr);
    void setValues(bool enabled, double opacity);
    bool isOverlayEnabled() const noexcept { return enabled_; }
    double opacity() const noexcept { return opacity_; }
    /// Opens the popover below the button (what pressing it does).
    void showPopover();
    QFrame* popover() const noexcept { return popover_; }
signals:
    void enabledChanged(bool enabled);
    void opacityChanged(double opacity);

private:
    void refresh();
    bool enabled_ = false;
    double opacity_ = 0.6;
    QFrame* popover_;
    QCheckBox* toggle_;
    QWidget* sliderRow_;
    QSlider* slider_;
    QLabel* percent_;
};

class MapFullscreenButton : public QToolButton {
    Q_OBJECT
public:
    explicit MapFullscreenButton(QWidget* parent = nullptr);
};

class MapControlCluster : public QWidget {
    Q_OBJECT
public:
    explicit MapControlCluster(Qt::Orientation axis = Qt::Horizontal, QWidget* trailing = nullptr,
                               QWidget* parent = nullptr);
    void setAxis(Qt::Orientation axis);
    void setLayer(MapLayer layer);

    LayerPicker* layerPicker() const noexcept { return layers_; }
    TrackColorControl* colorControl() const noexcept { return colors_; }
    SlopeOverlayControl* slopeControl() const noexcept { return slope_; }

private:
    QBoxLayout* box_;
    LayerPicker* layers_;
    TrackColorControl* colors_;
    SlopeOverlayControl* slope_;
};

} // namespace corvel
