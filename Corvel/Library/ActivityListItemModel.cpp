/*
 * Gives the list view rows that are positions in the library snapshot, and turns the selected ids
 * into ranges of those rows. Marks per snapshot position link the two: `markSelected` sets them
 * when the ids or the library change, and `selection` reads them through the current rows. A new
 * filter, sort or search therefore replaces only `rows_`, while a changed library renews
 * positions, marks and rows, in that order.
 */
#include "Corvel/Library/ActivityListItemModel.h"

namespace corvel {

ActivityListItemModel::ActivityListItemModel(LibraryModel& listVM, QObject* parent)
    : QAbstractListModel(parent), listVM_(listVM)
{
    // Before the rows are recomputed: the view puts the selection back then.
    connect(&listVM_.snapshot(), &LibrarySnapshot::allActivitiesChanged, this, [this] {
        // The map holds positions in the previous snapshot; emptying it makes `markSelected` build
        // it again.
        positions_.clear();
        markSelected();
    });
    // Slots run in the order they were connected, so the marks are fresh when this one emits
    // `rowsRecomputed`.
    connect(&listVM_.snapshot(), &LibrarySnapshot::allActivitiesChanged, this, &ActivityListItemModel::recompute);
    for (auto signal : {&LibraryChoices::scopeChanged, &LibraryChoices::activeSmartFilterChanged,
                        &LibraryChoices::activeTypeChanged, &LibraryChoices::activeYearChanged,
                        &LibraryChoices::filtersChanged, &LibraryChoices::sortOrderChanged,
                        &LibraryChoices::searchTextChanged})
        connect(&listVM_.choices(), signal, this, &ActivityListItemModel::recompute);
    rows_ = listVM_.choices().filteredIndices();
}

void ActivityListItemModel::recompute()
{
    beginResetModel();
    rows_ = listVM_.choices().filteredIndices();
    endResetModel();
    emit rowsRecomputed();
}

int ActivityListItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const ActivitySummary* ActivityListItemModel::summaryAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    const std::size_t at = rows_[static_cast<std::size_t>(row)];
    const ActivitySummaries& all = listVM_.snapshot().allActivities();
    // Between a library change and `recompute` a row may point past a shortened snapshot; it then
    // yields null.
    return at < all.size() ? &all[at] : nullptr;
}

std::optional<int> ActivityListItemModel::rowOf(const Uuid& id) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (const ActivitySummary* s = summaryAt(static_cast<int>(i)); s && s->id == id)
            return static_cast<int>(i);
    return std::nullopt;
}

void ActivityListItemModel::setSelectedIds(const IdSet& ids)
{
    selectedIds_ = ids;
    markSelected();
}

void ActivityListItemModel::markSelected()
{
    const ActivitySummaries& all = listVM_.snapshot().allActivities();
    // Built at the first non-empty selection and kept until the library changes, so later
    // selections cost only their own lookups.
    if (positions_.empty() && !selectedIds_.empty()) {
        positions_.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            positions_.emplace(all[i].id, i);
    }
    marks_.assign(all.size(), 0);
    // Ids the library does not hold get no mark but stay in `selectedIds_`, and are marked if a
    // later snapshot has them.
    for (const Uuid& id : selectedIds_)
        if (const auto at = positions_.find(id); at != positions_.end())
            marks_[at->second] = 1;
}

QItemSelection ActivityListItemModel::selection() const
{
    QItemSelection selection;
    if (selectedIds_.empty())
        return selection;
    const std::size_t end = marks_.size();
    const int rows = static_cast<int>(rows_.size());
    int first = -1;
    // Runs one step past the last row, where nothing counts as selected, to close a range that
    // reaches the end. With rows 1, 2 and 4 of five marked, it yields 1–2 at row 3 and 4–4 at the
    // extra step 5.
    for (int row = 0; row <= rows; ++row) {
        const std::size_t at = row < rows ? rows_[static_cast<std::size_t>(row)] : end;
        const bool selected = at < end && marks_[at];
        if (selected && first < 0)
            first = row;
        if (!selected && first >= 0) {
            selection.select(index(first), index(row - 1));
            first = -1;
        }
    }
    return selection;
}

QVariant ActivityListItemModel::data(const QModelIndex& index, int role) const
{
    const ActivitySummary* s = summaryAt(index.row());
    if (!s)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(s->title);
    case IdRole: return QString::fromStdString(s->id.toString());
    default: return {};
    }
}

Qt::ItemFlags ActivityListItemModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace corvel
