#pragma once
// The stage editor's settings, without widgets: the map's base layer (the
// stage's own, read when a stage loads), the map's height and the routing
// profile of the arrival's connectors. A section model of `StageEditorModel`.
// Main thread.

#include <QObject>

#include <string>

#include "CorvelMapKit/MapLayer.h"

namespace corvel {

class AppServices;
class StageEditorModel;

class StageEditorSettingsModel final : public QObject {
    Q_OBJECT
public:
    StageEditorSettingsModel(AppServices& hub, StageEditorModel& editor);

    /// Reads the layer of the editor's stage (or the default of stages without one).
    void loadLayer();
    const std::string& layerRaw() const noexcept { return layerRaw_; }
    /// The stage's base layer; the slope map and an unknown text give SCAN 25.
    MapLayer layer() const;
    /// Stored for this stage and as the default of stages without a layer.
    void setLayer(MapLayer layer);
    double mapHeight() const;
    /// Adds `delta` to the map's height, kept within 160 … 700 and stored at once.
    void resizeMap(double delta);
    std::string engineRaw() const;
    void setEngineRaw(const std::string& raw);

signals:
    void settingsChanged();

private:
    AppServices& hub_;
    StageEditorModel& editor_;
    std::string layerRaw_ = "ign_scan25";
};

} // namespace corvel
