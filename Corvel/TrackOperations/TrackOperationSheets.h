#pragma once
// The split, simplify, clean and merge sheets over their models, and the
// opening of the first three from the activity screen: when the screen's
// model raises one of its sheet flags (the menu commands' counters), the
// sheet opens over the screen's window for the activity shown; closing it
// lowers the flags again.

#include <QPointer>

#include <optional>
#include <vector>

#include "Corvel/TrackOperations/TrackOperationSheet.h"
#include "CorvelCore/Track/ActivitySummary.h"

class QLabel;
class QScrollArea;
class QSlider;
class QToolButton;

namespace corvel {

class ActivityDetailModel;
class AppServices;
class CleanTrackModel;
class MergeTracksModel;
class SimplifyTrackModel;
class SplitTrackModel;

class SplitTrackSheet final : public TrackOperationSheet {
    Q_OBJECT
public:
    static constexpr int sliderSteps = 10000;
    SplitTrackSheet(AppServices& hub, ActivitySummary activity, std::optional<TrackMapView::TileSource> tiles = {},
                    QWidget* parent = nullptr);
    SplitTrackModel& model() const noexcept { return *model_; }
    QSlider* slider() const noexcept { return slider_; }
    QLabel* positionLabel() const noexcept { return position_; }

protected:
    bool isTooShort() const override;
    void refreshPreview() override;

private:
    SplitTrackModel* model_;
    QSlider* slider_;
    QLabel* position_;
    bool linesSet_ = false;
};

class SimplifyTrackSheet final : public TrackOperationSheet {
    Q_OBJECT
public:
    /// Tenths of a metre.
    static constexpr int sliderSteps = 500;
    SimplifyTrackSheet(AppServices& hub, ActivitySummary activity, std::optional<TrackMapView::TileSource> tiles = {},
                       QWidget* parent = nullptr);
    SimplifyTrackModel& model() const noexcept { return *model_; }
    QSlider* slider() const noexcept { return slider_; }
    QLabel* valueLabel() const noexcept { return value_; }
    QLabel* countsLabel() const noexcept { return counts_; }

protected:
    bool isTooShort() const override;
    void refreshPreview() override;

private:
    SimplifyTrackModel* model_;
    QSlider* slider_;
    QLabel* value_;
    QLabel* counts_;
};

class CleanTrackSheet final : public TrackOperationSheet {
    Q_OBJECT
public:
    CleanTrackSheet(AppServices& hub, ActivitySummary activity, std::optional<TrackMapView::TileSource> tiles = {},
                    QWidget* parent = nullptr);
    CleanTrackModel& model() const noexcept { return *model_; }
    /// In tenths of km/h.
    QSlider* slider() const noexcept { return slider_; }
    QLabel* valueLabel() const noexcept { return value_; }
    QLabel* countLabel() const noexcept { return count_; }

protected:
    bool isTooShort() const override;
    void refreshPreview() override;

private:
    CleanTrackModel* model_;
    QSlider* slider_;
    QLabel* value_;
    QLabel* count_;
};

class MergeTracksSheet final : public TrackOperationSheet {
    Q_OBJECT
public:
    MergeTracksSheet(AppServices& hub, std::vector<ActivitySummary> activities,
                     std::optional<TrackMapView::TileSource> tiles = {}, QWidget* parent = nullptr);
    MergeTracksModel& model() const noexcept { return *model_; }
    /// One row per item, in list order: its reverse, up and down buttons.
    struct Row {
        QWidget* row;
        QLabel* title;
        QLabel* direction;
        QToolButton* reverse;
        QToolButton* up;
        QToolButton* down;
    };
    const std::vector<Row>& rows() const noexcept { return rows_; }

protected:
    void refreshPreview() override;

private:
    void rebuildRows();

    MergeTracksModel* model_;
    QScrollArea* scroll_;
    QWidget* list_;
    std::vector<Row> rows_;
};

/// Opens the split, simplify and clean sheets of `model`'s activity over
/// `host`'s window whenever the model raises their flags.
void attachTrackOperationSheets(QWidget& host, ActivityDetailModel& model,
                                std::optional<TrackMapView::TileSource> tiles);

} // namespace corvel
