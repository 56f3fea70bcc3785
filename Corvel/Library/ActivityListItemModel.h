#pragma once
// The rows of the activity list for a QListView: the list model's filtered and
// sorted activities, recomputed whenever a field they depend on changes. Rows
// hold positions in the list model's snapshot, never copies of it.

#include <QAbstractListModel>
#include <QItemSelection>

#include <optional>
#include <unordered_map>
#include <vector>

#include "Corvel/Library/LibraryModel.h"

namespace corvel {

class ActivityListItemModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< the activity's identifier as canonical text
    };

    explicit ActivityListItemModel(LibraryModel& listVM, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// The summary shown in the row; null outside the rows.
    const ActivitySummary* summaryAt(int row) const;
    /// The row of the activity, if it is listed.
    std::optional<int> rowOf(const Uuid& id) const;
    /// The activities to select, kept as a mark per snapshot position: worked
    /// out when the set or the library changes, not on every keystroke.
    void setSelectedIds(const IdSet& ids);
    /// The listed rows of the selected activities, adjacent rows as one
    /// range, in one walk over the rows.
    QItemSelection selection() const;

signals:
    /// After the rows were recomputed (the view puts the selection back).
    void rowsRecomputed();

private:
    void recompute();

    LibraryModel& listVM_;
    std::vector<std::size_t> rows_;
    void markSelected();

    IdSet selectedIds_;
    std::vector<char> marks_;
    std::unordered_map<Uuid, std::size_t> positions_;
};

} // namespace corvel
