#pragma once
// The state of the overview map without its widgets: the activities it shows,
// their tracks loaded one after the other off the main thread through the
// reader its maker hands it (the view never sees the store), the counters of
// the running load, the map settings it shares with the other screens, and the
// PNG export that the window's map-export command asks for. Main thread only;
// each setter notifies only on a real change.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvel/Session/ItemIdentity.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelMapKit/View/MapImageExporter.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"

namespace corvel {

class SavePanel;
class Settings;
class SettingsWatch;
class WindowModel;

class MapOverviewModel final : public QObject {
    Q_OBJECT
public:
    /// What the map area shows.
    enum class Area { loading, map, empty };

    /// `tracks` reads each activity's stored track on a worker.
    MapOverviewModel(TrackReader tracks, WindowModel& window, Settings& defaults, bool forceFullscreen,
                     QObject* parent = nullptr);
    ~MapOverviewModel() override;

    /// The candidates, in the order of loading and drawing. A load starts when the
    /// load key differs from the last one started (or none was started yet).
    void setActivities(std::vector<ActivitySummary> activities);
    const std::vector<ActivitySummary>& activities() const noexcept { return activities_; }
    /// The shown identifiers sorted as text, joined with ",", then "|" and the raw colour setting.
    QString loadKey() const;

    // ---- Loaded state
    const std::vector<TrackOverlayInput>& tracks() const noexcept { return tracks_; }
    bool isLoading() const noexcept { return isLoading_; }
    int loadedCount() const noexcept { return loadedCount_; }
    int totalCount() const noexcept { return totalCount_; }
    /// How many loads have published their tracks (each hands the map one new list).
    int publishedLoads() const noexcept { return publishedLoads_; }
    Area area() const;
    /// "Choisissez une ou plusieurs activités." or "Aucune trace GPS dans la sélection.".
    QString emptyDescription() const;
    /// "N trace(s)".
    QString countText() const;
    /// "N / M traces chargées".
    QString loadingText() const;
    bool isFullscreen() const;
    bool forceFullscreen() const noexcept { return forceFullscreen_; }

    // ---- Map settings
    MapLayer layer() const noexcept { return layer_; }
    /// Shows the layer and stores its raw value as the default layer.
    void setLayer(MapLayer layer);
    /// The stored default layer (an unknown text and the slope map give SCAN 25), stored back.
    void restoreLayer();
    TrackColorMode trackColorMode() const;
    void setTrackColorMode(TrackColorMode mode);
    bool slopeOverlayEnabled() const;
    void setSlopeOverlayEnabled(bool enabled);
    double slopeOverlayOpacity() const;
    void setSlopeOverlayOpacity(double opacity);
    /// What the map receives: the opacity when the overlay is on, else 0.
    double mapSlopeOpacity() const;
    /// Asks the window for the full-screen map.
    void requestFullscreen();

    MapViewProxy& proxy() noexcept { return proxy_; }

    // ---- Export
    /// Where the export asks for a file (a Qt file dialog unless replaced).
    void setSavePanel(std::shared_ptr<SavePanel> panel);
    /// Where the exported image's tiles come from.
    void setExportEnvironment(MapImageExporter::ExportEnvironment environment);
    /// The clock of the proposed file name (tests fix it).
    void setClock(std::function<Date()> clock);
    /// Requests count only while the view is on screen.
    void setOnScreen(bool onScreen) { onScreen_ = onScreen; }
    /// What a change of the window's export counter does.
    void requestExport();
    /// The export itself; returns when it has ended (or did nothing).
    QCoro::Task<> exportPNG(bool wholeRoute);
    bool isExporting() const noexcept { return exporting_; }
    /// The tracks' rectangle grown by 6 % plus one point on each side; none for no point or one point.
    std::optional<MapRect> fullRouteRect() const;
    /// The text of the export alert; null for none.
    QString exportError() const { return exportError_; }
    void clearExportError();

    static QString proposedFileName(Date now);

signals:
    void tracksChanged();
    void loadingChanged();
    void countersChanged();
    void layerChanged();
    void settingsChanged();
    void fullscreenChanged();
    void exportErrorChanged();

private:
    QCoro::Task<> loadTracks();
    void setExportError(const QString& text);
    void endExport();

    TrackReader tracksReader_;
    WindowModel& window_;
    Settings& defaults_;
    bool forceFullscreen_;
    std::vector<ActivitySummary> activities_;
    std::optional<QString> startedKey_;
    std::uint64_t generation_ = 0;

    std::vector<TrackOverlayInput> tracks_;
    bool isLoading_ = true;
    int loadedCount_ = 0;
    int totalCount_ = 0;
    int publishedLoads_ = 0;
    MapLayer layer_ = MapLayer::ignScan25;
    MapViewProxy proxy_;

    std::shared_ptr<SavePanel> savePanel_;
    MapImageExporter::ExportEnvironment environment_;
    std::function<Date()> clock_;
    bool onScreen_ = true;
    bool exporting_ = false;
    QString exportError_;
    SettingsWatch* watch_;
};

} // namespace corvel
