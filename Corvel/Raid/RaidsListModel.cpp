/*
 * Keeps a filtered copy of the library's raids and serves it to a view. Library and sidebar
 * signals all lead to refresh(), which builds the complete list again and swaps it in as one model
 * reset; the lookups and data() read the row vector that this leaves behind.
 */
#include "Corvel/Raid/RaidsListModel.h"

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/AppNavigationModel.h"

namespace corvel {

RaidsListModel::RaidsListModel(LibraryModel& list, AppNavigationModel& navigation, QObject* parent)
    : QAbstractListModel(parent), list_(list), navigation_(navigation)
{
    connect(&list_.snapshot(), &LibrarySnapshot::raidsChanged, this, &RaidsListModel::refresh);
    connect(&list_.snapshot(), &LibrarySnapshot::allActivitiesChanged, this, &RaidsListModel::refresh);
    connect(&navigation_, &AppNavigationModel::sidebarSelectionChanged, this, &RaidsListModel::refresh);
    refresh();
}

void RaidsListModel::refresh()
{
    // The new list is built aside, so the rows on show stay intact until the reset begins.
    auto next = list_.groups().raidsWithCounts();
    if (const auto type = navigation_.selectedActivityType())
        std::erase_if(next, [&](const auto& row) { return list_.groups().raidActivityType(row.first.id) != type; });
    // An unchanged list causes no reset, so a view keeps its selection and scroll position when a
    // signal changes nothing here.
    if (next == rows_)
        return;
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
}

int RaidsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const Raid* RaidsListModel::raidAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return &rows_[static_cast<std::size_t>(row)].first;
}

std::optional<int> RaidsListModel::rowOf(const Uuid& raidId) const
{
    // A linear search by identifier, because row numbers do not outlast a reset.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].first.id == raidId)
            return static_cast<int>(i);
    return std::nullopt;
}

QString RaidsListModel::countText(int count) { return QStringLiteral("%1 activité(s)").arg(count); }

QVariant RaidsListModel::data(const QModelIndex& index, int role) const
{
    const Raid* raid = raidAt(index.row());
    if (!raid)
        return {};
    // raidAt() has already checked the row, so this access stays in range.
    const int count = rows_[static_cast<std::size_t>(index.row())].second;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return QString::fromStdString(raid->name);
    case raidIdRole: return QString::fromStdString(raid->id.toString());
    case countRole: return count;
    case publishedRole: return raid->isPublished;
    case coverRole:
        if (!raid->coverImageData)
            return {};
        // This constructor copies the bytes, so the returned value outlives the next rebuild of
        // the rows.
        return QByteArray(reinterpret_cast<const char*>(raid->coverImageData->data()),
                          qsizetype(raid->coverImageData->size()));
    default: return {};
    }
}

} // namespace corvel
