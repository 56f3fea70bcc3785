#pragma once
// "Points d'intérêt": the collapsible section that lists the named points
// placed along the track (symbol, name, kind, position, edit and delete), the
// "Ajouter" button, and the editor sheets it opens. Shown for an activity
// with a track.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "Corvel/Activity/ActivityPoiModel.h"
#include "Corvel/MapWidget/TrackMapView.h"

class QLabel;
class QPushButton;

namespace corvel {

class ActivityDetailModel;
class ActivityPoiEditor;
class ActivitySectionHeader;
class PlaceSearchService;

/// The rows of the points, painted; a click on a row's pencil or bin runs it.
class ActivityPoiList final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityPoiList(ActivityDetailModel& screen, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {200, sizeHint().height()}; }
    QRect rowRect(int row) const;
    QRect editRect(int row) const;
    QRect deleteRect(int row) const;

signals:
    void editRequested(int row);
    void deleteRequested(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    ActivityDetailModel& screen_;
};

class ActivityPoiSection final : public QWidget {
    Q_OBJECT

public:
    ActivityPoiSection(ActivityDetailModel& screen, std::optional<TrackMapView::TileSource> tiles,
                       QWidget* parent = nullptr);
    ~ActivityPoiSection() override;

    ActivityPoiSectionModel& model() const noexcept { return *model_; }
    ActivitySectionHeader* header() const noexcept { return header_; }
    QPushButton* addButton() const noexcept { return add_; }
    QLabel* countLabel() const noexcept { return count_; }
    QLabel* emptyText() const noexcept { return empty_; }
    ActivityPoiList* list() const noexcept { return list_; }
    /// The sheet open, if any.
    ActivityPoiEditor* editor() const;
    /// The services of the name suggestion (tests: a loopback server).
    void setLookups(PoiLookups lookups);

    /// Opens the sheet for a new point (none) or for the point of that row.
    ActivityPoiEditor* openEditor(std::optional<int> row);

private:
    void refresh();
    PoiLookups lookups();

    ActivityDetailModel& screen_;
    std::optional<TrackMapView::TileSource> tiles_;
    std::unique_ptr<ActivityPoiSectionModel> model_;
    ActivitySectionHeader* header_;
    QLabel* count_;
    QPushButton* add_;
    QLabel* empty_;
    ActivityPoiList* list_;
    QPointer<ActivityPoiEditor> editor_;
    std::optional<PoiLookups> lookups_;
    std::unique_ptr<PlaceSearchService> search_;
};

} // namespace corvel
