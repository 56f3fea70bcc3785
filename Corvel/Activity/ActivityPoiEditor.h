#pragma once
// The sheet of one point of interest: its name with the suggestion button and
// its kind, the track on the map with the chosen spot, the profile on which a
// click or a drag places the point, the position and altitude there, and
// "Annuler" / "Valider". It stores nothing: "Valider" hands the finished
// point to the section.

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

#include "Corvel/Activity/ActivityPoiModel.h"
#include "CorvelCharts/ChartRenderer.h"
#include "Corvel/MapWidget/TrackMapView.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace corvel {

class LayerPicker;

/// The editor's profile: area and line of the altitudes against kilometres, the point as an orange
/// rule, drawn by the chart layer. The profile's content is built when the profile changes; a new
/// position only moves the rule.
class PoiProfileChart final : public QWidget {
    Q_OBJECT

public:
    explicit PoiProfileChart(ActivityPoiEditorModel& model, QWidget* parent = nullptr);
    /// The plot's x position of a distance in kilometres, and back (tests click there).
    double positionOfKilometres(double kilometres) const;
    const ChartRenderer& renderer() const noexcept { return renderer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void refresh();
    void place(QPointF position);

    ActivityPoiEditorModel& model_;
    ChartRenderer renderer_;
    /// The profile the content was built from (its points and count).
    const void* builtFrom_ = nullptr;
    std::size_t builtCount_ = 0;
};

class ActivityPoiEditor final : public QDialog {
    Q_OBJECT

public:
    ActivityPoiEditor(ActivityDetailModel& screen, std::optional<TrackPOI> poi, PoiLookups lookups,
                      std::optional<TrackMapView::TileSource> tiles, QWidget* parent = nullptr);
    ~ActivityPoiEditor() override;

    ActivityPoiEditorModel& model() const noexcept { return *model_; }
    QLineEdit* nameField() const noexcept { return name_; }
    QComboBox* kindPicker() const noexcept { return kind_; }
    QPushButton* suggestButton() const noexcept { return suggest_; }
    /// The small progress indicator the button shows while a name is looked for.
    QProgressBar* suggestProgress() const noexcept { return suggestBusy_; }
    LayerPicker* layerPicker() const noexcept { return layers_; }
    QPushButton* validateButton() const noexcept { return validate_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    PoiProfileChart* profileChart() const noexcept { return chart_; }
    TrackMapView* map() const noexcept { return map_; }
    QLabel* positionLabel() const noexcept { return position_; }
    QLabel* altitudeLabel() const noexcept { return altitude_; }
    /// The track area shows the map and profile (not the placeholder or the progress).
    bool showsTrack() const;
    bool showsPlaceholder() const;

    /// Called with the finished point by "Valider"; the host closes the sheet.
    std::function<void(TrackPOI)> onSave;
    std::function<void()> onCancel;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void refresh();
    void refreshMap();

    std::unique_ptr<ActivityPoiEditorModel> model_;
    QLineEdit* name_;
    QComboBox* kind_;
    QPushButton* suggest_;
    QProgressBar* suggestBusy_;
    QLabel* suggestNote_;
    QStackedWidget* area_;
    QWidget* loading_;
    QWidget* placeholder_;
    QWidget* track_;
    TrackMapView* map_;
    LayerPicker* layers_;
    PoiProfileChart* chart_;
    QLabel* position_;
    QLabel* altitudeIcon_;
    QLabel* altitude_;
    QPushButton* cancel_;
    QPushButton* validate_;
    std::vector<TrackLine> lines_; ///< the track, built once
    bool started_ = false;
    bool mapFitted_ = false;
};

} // namespace corvel
