#pragma once
// What a window's model needs of the library list it owns. The library's list
// model (`LibraryModel`) implements it; the window model and the
// windows reach the list only through it. Main thread only; the operations
// report their failures in `error()` and never throw.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/Raid.h"

namespace corvel {

class SqliteActivityRepository;

class WindowListModel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WindowListModel() override = default;

    /// Every activity and route, newest start first.
    virtual const std::vector<ActivitySummary>& allActivities() const = 0;
    virtual const std::vector<Raid>& raids() const = 0;
    /// The listed summaries in display order.
    virtual std::vector<ActivitySummary> filteredActivities() const = 0;
    /// The list's error text; null for none.
    virtual QString error() const = 0;
    virtual void setError(const QString& text) = 0;

    virtual QCoro::Task<> reload() = 0;
    virtual QCoro::Task<> renameFromRoute(Uuid id) = 0;
    /// True while `renameFromRoute` works on this entry (`renamingChanged` after each change).
    virtual bool isRenaming(const Uuid& /*id*/) const { return false; }
    virtual QCoro::Task<> changeTypeOfSelection(std::set<Uuid> ids, ActivityType type) = 0;
    /// One deletion of them all, undoable among the window's library steps
    /// (none: it is final at once).
    virtual QCoro::Task<> deleteActivities(std::vector<Uuid> ids) = 0;

    /// Where the list records its undoable steps: its window's (`WindowModel::librarySteps`).
    void setLibrarySteps(QUndoStack* steps) { librarySteps_ = steps; }
    QUndoStack* librarySteps() const { return librarySteps_; }

signals:
    /// After every change of `allActivities`, `raids` or `filteredActivities`.
    void listChanged();
    void errorChanged();
    void renamingChanged();

private:
    QPointer<QUndoStack> librarySteps_;
};

/// Makes the list model of a new window over the store.
using WindowListModelFactory = std::function<std::unique_ptr<WindowListModel>(SqliteActivityRepository&)>;

} // namespace corvel
