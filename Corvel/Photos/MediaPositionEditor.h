#pragma once
// The position sheet of a photo or video: the track on a map with the item's
// marker at the chosen position, the elevation profile with the rules of the
// time, GPS and chosen positions (drag on it to place the item), the figures
// at the position, the alignment buttons, and "Annuler" / "Valider". A thin
// view over `MediaPositionEditorModel`; it never writes anything itself.

#include <QDialog>

#include <functional>
#include <optional>

#include "CorvelCharts/ChartRenderer.h"
#include "Corvel/MapWidget/TrackMapView.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvel {

class ContentUnavailableView;
class MediaPositionEditorModel;

/// The profile of the sheet, through the chart layer, with its draggable rule.
class MediaPositionChart final : public QWidget {
    Q_OBJECT
public:
    explicit MediaPositionChart(MediaPositionEditorModel& model, QWidget* parent = nullptr);
    void refresh();
    const ChartRenderer& renderer() const noexcept { return renderer_; }
    QSize sizeHint() const override { return {520, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void dragAt(double x);
    MediaPositionEditorModel& model_;
    ChartRenderer renderer_;
};

class MediaPositionEditor final : public QDialog {
    Q_OBJECT
public:
    MediaPositionEditor(MediaPositionEditorModel& model, std::optional<TrackMapView::TileSource> tiles,
                        std::function<void(std::optional<double>)> onSave, std::function<void()> onCancel,
                        QWidget* parent = nullptr);

    MediaPositionEditorModel& model() const noexcept { return model_; }
    TrackMapView* map() const noexcept { return map_; }
    MediaPositionChart* chart() const noexcept { return chart_; }
    QLabel* warningLabel() const noexcept { return warning_; }
    QLabel* distanceLabel() const noexcept { return distance_; }
    QLabel* modeLabel() const noexcept { return mode_; }
    QPushButton* alignTimeButton() const noexcept { return alignTime_; }
    QPushButton* alignGpsButton() const noexcept { return alignGps_; }
    QPushButton* resetButton() const noexcept { return reset_; }
    QPushButton* saveButton() const noexcept { return save_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    ContentUnavailableView* unavailable() const noexcept { return unavailable_; }
    /// The body shown: the progress, the track, or the unavailable track.
    QWidget* body() const;

private:
    void refresh();

    MediaPositionEditorModel& model_;
    std::function<void(std::optional<double>)> onSave_;
    std::function<void()> onCancel_;
    QLabel* thumbnail_;
    QLabel* takenAt_;
    QLabel* warning_;
    QStackedWidget* stack_;
    QWidget* loading_;
    QWidget* content_;
    ContentUnavailableView* unavailable_;
    TrackMapView* map_;
    MediaPositionChart* chart_;
    QLabel* distance_;
    QLabel* time_;
    QLabel* altitude_;
    QLabel* mode_;
    QPushButton* alignTime_;
    QPushButton* alignGps_;
    QPushButton* reset_;
    QPushButton* save_;
    QPushButton* cancel_;
    std::vector<TrackLine> tracks_;
    bool tracksBuilt_ = false;
};

} // namespace corvel
