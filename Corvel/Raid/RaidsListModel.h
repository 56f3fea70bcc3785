#pragma once
// The rows of the raids list: every raid of the library, or those whose
// dominant activity type is the sidebar's type, newest first and undated
// last, each with the number of its recorded activities (routes are not
// counted). Keeps no data of its own: rebuilt from the library model when it
// or the sidebar changes. Main thread, no widgets.

#include <QAbstractListModel>

#include <optional>
#include <utility>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

class LibraryModel;
class AppNavigationModel;

class RaidsListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { raidIdRole = Qt::UserRole + 1, countRole, publishedRole, coverRole };

    RaidsListModel(LibraryModel& list, AppNavigationModel& navigation, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<std::pair<Raid, int>>& rows() const noexcept { return rows_; }
    const Raid* raidAt(int row) const;
    std::optional<int> rowOf(const Uuid& raidId) const;
    /// "1 activité(s)".
    static QString countText(int count);

private:
    void refresh();

    LibraryModel& list_;
    AppNavigationModel& navigation_;
    std::vector<std::pair<Raid, int>> rows_;
};

} // namespace corvel
