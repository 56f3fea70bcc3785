#pragma once
// The outline of a locked route as a list model, without widgets: one row per
// `OutlineItem` (departure, points of interest, stage headers, stops, arrival)
// over the route screen's model, and the operations of its lines (selecting a
// stage, opening its window, renaming and removing it, naming stops and points
// of interest, deleting a point of interest). The items are built once per
// change of the stages, the track or the stored points (`RouteOutline` keeps
// the snapping and the stage figures), never on a paint; an edit that keeps
// the rows' identities only refreshes their data, so an open text field stays.

#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "Corvel/Route/RouteOutline.h"
#include "Corvel/Shell/StageWindowRef.h"

namespace corvel {

class RouteDetailModel;

class RouteOutlineModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, ///< int of OutlineItem::Kind
        IdRole,                      ///< "start", "poi-…", "stage-…", "stop-…"
        NumberRole,
        StatsRole,
        DateRole,
        OffTrackRole,
        StageIdRole, ///< canonical text, or null
        PoiIdRole,
        /// The point's name, or the name of the stage a stop ends ("" when none).
        NameRole,
        PlaceholderRole,
        /// The line's highlight: the selected stage's header, the selected point of interest.
        HighlightedRole,
        /// A header and the arrival are followed by a divider.
        DividerRole,
    };

    explicit RouteOutlineModel(RouteDetailModel& screen, QObject* parent = nullptr);

    /// The note of a stage's detours in its header; none unless set.
    void setOffTrackText(RouteOutline::OffTrackText text);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<OutlineItem>& items() const noexcept { return items_; }
    const OutlineItem* item(int row) const;
    int rowOf(const std::string& id) const;
    /// How many times the items were built (a rebuild follows a change of the data only).
    int builds() const noexcept { return builds_; }

    // ---- Operations of the lines
    /// A header's single click, a stop's or the arrival's click.
    void selectStage(int row);
    /// A header's double click: asks for the stage window of its stage.
    void openStageWindow(int row);
    /// "Renommer l'étape…": the rename dialog of the header's stage.
    void requestStageRename(int row);
    /// "Supprimer l'étape": enabled while the route has 2 stages or more.
    bool canRemoveStage(int row) const;
    void removeStage(int row);
    /// Whether a header's context menu has items (its stage is known).
    bool hasStageMenu(int row) const;
    /// Every keystroke of a stop's or a point's field.
    void setName(int row, const QString& text);
    /// Return in a field: the stages (and stored points) are stored.
    void commitName();
    void deletePoi(int row);

signals:
    /// The stage a line selected.
    void stageSelected(corvel::Uuid stageId);
    /// A header's double click; the route screen opens the stage window.
    void stageWindowRequested(corvel::StageWindowRef ref);

private:
    void rebuild();
    void refreshHighlights();
    /// The position in the stages of the line's stage; none when it is gone.
    std::optional<std::size_t> stagePosition(int row) const;

    RouteDetailModel& screen_;
    RouteOutline outline_;
    std::vector<OutlineItem> items_;
    int builds_ = 0;
};

} // namespace corvel
