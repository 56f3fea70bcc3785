#pragma once
// The stage editor: while loading a progress indicator; without the stage
// "Étape introuvable"; else a scrolling column with the title, the planned
// date, the stage's map (the shown range, the stage coloured, the connectors
// in orange) with its height grip, the statistics, the departure box, the
// elevation chart with its handles, the hint, the arrival section and the
// notes. A thin view over `StageEditorModel` and its section models (the
// arrival, the settings); it commits the edits when it goes off screen. Shown
// in the stage window and in the route screen's stage inspector.

#include <QWidget>

#include "Corvel/Map/StageColoredMap.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Route/StageEditorModel.h"

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;

namespace corvel {

class StageArrivalSection;
class DragResizeHandle;
class StageColoredMap;
class StageDepartureBox;
class StageEditorChart;
class StageStatisticsRow;

class StageEditorView final : public QWidget {
    Q_OBJECT
public:
    StageEditorView(StageEditorModel::Inputs inputs, QWidget* parent = nullptr);
    ~StageEditorView() override;

    StageEditorModel& model() noexcept { return *model_; }
    /// Another stage of the same route, loaded in place.
    void showStage(const Uuid& stageId);
    void setTileSource(TrackMapView::TileSource source);

    StageColoredMap* map() const noexcept { return map_; }
    StageEditorChart* chart() const noexcept { return chart_; }
    StageStatisticsRow* statistics() const noexcept { return stats_; }
    StageDepartureBox* departureBox() const noexcept { return departure_; }
    StageArrivalSection* arrival() const noexcept { return arrival_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* placingHint() const noexcept { return placingHint_; }
    QPlainTextEdit* notes() const noexcept { return notes_; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    /// 0 loading, 1 not found, 2 the editor.
    int page() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshPage();
    void refreshStages();
    void refreshMap();
    void refreshHighlight();
    void refreshSettings();
    void placeHint();

    StageEditorModel* model_;
    QStackedWidget* pages_;
    QScrollArea* scroll_;
    QLabel* title_;
    QLabel* date_;
    StageColoredMap* map_;
    QLabel* placingHint_;
    DragResizeHandle* grip_;
    StageStatisticsRow* stats_;
    StageDepartureBox* departure_;
    StageEditorChart* chart_;
    StageArrivalSection* arrival_;
    QPlainTextEdit* notes_;
    bool started_ = false;
    /// Shown since the last commit: going off screen commits.
    bool shownSinceCommit_ = false;
    StageColoredMap::Inputs mapInputs_;
    TrackMapView::Inputs trackInputs_;
    std::string mapKey_;
};

} // namespace corvel
