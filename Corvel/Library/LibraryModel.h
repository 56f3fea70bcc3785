#pragma once
// The library window's list model: its parts by job, and the list's one error.
//
//   snapshot()  what was read from the store and what is derived from it alone
//   choices()   what narrows and orders the list, and the list they leave
//   edits()     the writes of its items, deletions among the window's steps
//   groups()    raids and smart filters
//   imports()   the imports and copies the window follows
//
// A QObject on the main thread without widgets; the window's list model
// (WindowListModel) that the window model and the menu commands reach, which
// it implements over its parts. Views and models of the library window reach
// the parts through the accessors. The parts' operations never throw: a
// failure leaves a French sentence in `error` ("Échec … : " and the store's
// description).

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <set>
#include <vector>

#include "Corvel/Library/LibraryChoices.h"
#include "Corvel/Library/LibraryEdits.h"
#include "Corvel/Library/LibraryGroups.h"
#include "Corvel/Library/LibraryImports.h"
#include "Corvel/Library/LibrarySnapshot.h"
#include "Corvel/Shell/WindowListModel.h"

namespace corvel {

class AppServices;
class Settings;

class LibraryModel final : public WindowListModel {
    Q_OBJECT
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)

public:
    /// Over the hub's store, defaults and geocoder; `services` outlives the model.
    explicit LibraryModel(AppServices& services, QObject* parent = nullptr);
    ~LibraryModel() override;

    AppServices& services() noexcept { return services_; }
    /// The settings store, for the window's views that keep their state in it.
    Settings& defaults() const;

    /// A null text means no error.
    QString error() const override { return error_; }
    void setError(const QString& value) override;
    /// The error `prefix` and the failure's description.
    void reportFailure(const QString& prefix, const std::exception_ptr& failure);

    LibrarySnapshot& snapshot() const noexcept { return *snapshot_; }
    LibraryChoices& choices() const noexcept { return *choices_; }
    LibraryEdits& edits() const noexcept { return *edits_; }
    LibraryGroups& groups() const noexcept { return *groups_; }
    LibraryImports& imports() const noexcept { return *imports_; }

private:
    // What the window model reads of the list, from the parts.
    const ActivitySummaries& allActivities() const noexcept override;
    const RaidList& raids() const noexcept override;
    ActivitySummaries filteredActivities() const override;
    QCoro::Task<> reload() override;
    QCoro::Task<> renameFromRoute(Uuid id) override;
    bool isRenaming(const Uuid& id) const override;
    QCoro::Task<> changeTypeOfSelection(IdSet ids, ActivityType type) override;
    QCoro::Task<> deleteActivities(std::vector<Uuid> ids) override;

    AppServices& services_;
    QString error_;

    std::unique_ptr<LibrarySnapshot> snapshot_;
    std::unique_ptr<LibraryChoices> choices_;
    std::unique_ptr<LibraryEdits> edits_;
    std::unique_ptr<LibraryGroups> groups_;
    std::unique_ptr<LibraryImports> imports_;
};

} // namespace corvel
