#pragma once
// The library's groups that the sidebar lists: raids (what they hold, their
// creation, members, dates, names and deletion) and smart filters (what each
// matches, saving and deleting them).
//
// A part of LibraryModel (`groups()`), on the main thread without widgets. A
// raid's membership lives in its activities, so every change of it writes
// them and reloads the snapshot; a raid's dates follow its stages. The
// operations never throw: a failure becomes the list's error.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "Corvel/Library/LibrarySnapshot.h"
#include "Corvel/Services/ItemEdits.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

class LibraryModel;

class LibraryGroups final : public QObject {
    Q_OBJECT

public:
    explicit LibraryGroups(LibraryModel& library);

    // ---- Raids

    QString suggestedRaidName(const IdSet& ids) const;
    /// The new raid's identifier, or none on failure (then no raid is left behind).
    QCoro::Task<std::optional<Uuid>> createRaid(QString name, IdSet ids);
    QCoro::Task<> addToRaid(Uuid raidId, IdSet ids);
    QCoro::Task<> removeFromRaid(IdSet ids);
    QCoro::Task<> refreshRaidDates(Uuid raidId);
    QCoro::Task<> saveRaid(Raid raid);
    QCoro::Task<> renameRaid(Uuid raidId, QString name);
    QCoro::Task<> deleteRaid(Uuid raidId);
    /// The raids that the entries with these identifiers belong to, other than `except`.
    std::set<Uuid> raidsOf(const IdSet& ids, const std::optional<Uuid>& except = std::nullopt) const;
    /// Latest start first, undated raids last; counts exclude routes.
    std::vector<std::pair<Raid, int>> raidsWithCounts() const;
    /// The most frequent type of the raid's entries; ties go to the type declared first.
    std::optional<ActivityType> raidActivityType(const Uuid& raidId) const;
    std::vector<std::pair<ActivityType, int>> raidTypeCounts() const;

    // ---- Smart filters

    /// True when the filter was saved.
    QCoro::Task<bool> saveSmartFilter(SmartFilter filter);
    QCoro::Task<> deleteSmartFilter(Uuid id);
    /// The number of activities (routes excluded) that the filter matches.
    int smartFilterCount(const SmartFilter& filter) const;
    /// The same for every filter of the snapshot's `smartFilters`, in its order, in one walk.
    std::vector<int> smartFilterCounts() const;

private:
    /// Awaits a change of raid members; its failure becomes the list's error, else the snapshot is read again.
    QCoro::Task<> landMembership(QCoro::Task<ItemEdits::Failure> change);

    LibraryModel& library_;
};

} // namespace corvel
