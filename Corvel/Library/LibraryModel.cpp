// The parts, the list's error, and the window model's view of the list.
#include "Corvel/Library/LibraryModel.h"

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/FailureText.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

// The parts receive a reference to a model still being built, so their constructors must not call
// back into accessors such as allActivities(), which go through part pointers that may not be set
// yet.
LibraryModel::LibraryModel(AppServices& services, QObject* parent)
    : WindowListModel(parent),
      services_(services),
      snapshot_(std::make_unique<LibrarySnapshot>(*this)),
      choices_(std::make_unique<LibraryChoices>(*this)),
      edits_(std::make_unique<LibraryEdits>(*this)),
      groups_(std::make_unique<LibraryGroups>(*this)),
      imports_(std::make_unique<LibraryImports>(*this))
{
    // What the window model reads of the list changed.
    for (auto signal : {&LibrarySnapshot::allActivitiesChanged, &LibrarySnapshot::raidsChanged})
        connect(snapshot_.get(), signal, this, &WindowListModel::listChanged);
    // The braced list needs one common type, so the signals listed must share a signature. A
    // further choice that affects the shown list has to be added here for listChanged to follow
    // it.
    for (auto signal : {&LibraryChoices::scopeChanged, &LibraryChoices::activeSmartFilterChanged,
                        &LibraryChoices::activeTypeChanged, &LibraryChoices::activeYearChanged,
                        &LibraryChoices::filtersChanged, &LibraryChoices::sortOrderChanged,
                        &LibraryChoices::searchTextChanged})
        connect(choices_.get(), signal, this, &WindowListModel::listChanged);
    // Kept apart from listChanged, since a renaming in progress does not alter which entries are
    // listed.
    connect(edits_.get(), &LibraryEdits::renamingIdsChanged, this, &WindowListModel::renamingChanged);
}

// Defined here because `unique_ptr` needs the parts' complete types to destroy them.
LibraryModel::~LibraryModel() = default;

Settings& LibraryModel::defaults() const { return services_.defaults(); }

// Setting the text already held emits nothing, so the same failure twice in a row notifies once; a
// null text clears the error.
void LibraryModel::setError(const QString& value)
{
    setIfChanged(error_, value, this, &LibraryModel::errorChanged);
}

// The prefix brings its own " : ", as nothing is inserted between it and the description.
void LibraryModel::reportFailure(const QString& prefix, const std::exception_ptr& failure)
{
    setError(prefix + QString::fromStdString(describeFailure(failure).description));
}

const ActivitySummaries& LibraryModel::allActivities() const noexcept { return snapshot_->allActivities(); }

const RaidList& LibraryModel::raids() const noexcept { return snapshot_->raids(); }

ActivitySummaries LibraryModel::filteredActivities() const { return choices_->filteredActivities(); }

// Hands on the part's task without a coroutine of its own.
QCoro::Task<> LibraryModel::reload() { return snapshot_->reload(); }

QCoro::Task<> LibraryModel::renameFromRoute(Uuid id) { return edits_->renameFromRoute(id); }

bool LibraryModel::isRenaming(const Uuid& id) const { return edits_->isRenaming(id); }

QCoro::Task<> LibraryModel::changeTypeOfSelection(IdSet ids, ActivityType type)
{
    return edits_->changeTypeOfSelection(std::move(ids), type);
}

QCoro::Task<> LibraryModel::deleteActivities(std::vector<Uuid> ids)
{
    auto deleting = edits_->deleteActivities(std::move(ids));
    co_await deleting;
}

} // namespace corvel
