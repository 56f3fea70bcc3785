/*
 * Keeps the user's edits in step with the front of the pending list, which the services own. Each
 * change of that list runs `pendingChanged`, which reloads the edits only when another source file
 * has come to the front. The edits then go out through the confirmations, and the services' next
 * list change brings the following proposal.
 */
#include "Corvel/Library/ImportReviewModel.h"

#include <QPointer>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ImportFlows.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"
#include "Corvel/Services/ProposalDisplayTitle.h"
#include "CorvelCore/Import/RouteNamer.h"

namespace corvel {

ImportReviewModel::ImportReviewModel(AppServices& services, QObject* parent) : QObject(parent), services_(services)
{
    connect(&services_, &AppServices::pendingImportsChanged, this, &ImportReviewModel::pendingChanged);
    connect(&services_.imports(), &ImportFlows::isImportingChanged, this, &ImportReviewModel::canConfirmChanged);
    // The list may already hold proposals, and no signal will come for those.
    pendingChanged();
}

const ImportProposal* ImportReviewModel::shown() const
{
    const auto& pending = services_.pendingImports();
    return pending.empty() ? nullptr : &pending.front();
}

std::size_t ImportReviewModel::pendingCount() const { return services_.pendingImports().size(); }

bool ImportReviewModel::canConfirm() const { return !services_.imports().isImporting(); }

void ImportReviewModel::setEditedTitle(const QString& value)
{
    setIfChanged(editedTitle_, value, this, &ImportReviewModel::editedTitleChanged);
}

void ImportReviewModel::setEditedType(ActivityType value)
{
    // Recorded even when the value equals the type on show, since picking it is still a choice.
    chosenType_ = value;
    showType(value);
}

void ImportReviewModel::showType(ActivityType value)
{
    setIfChanged(editedType_, value, this, &ImportReviewModel::editedTypeChanged);
}

void ImportReviewModel::setEditedIsCourse(bool value)
{
    setIfChanged(editedIsCourse_, value, this, &ImportReviewModel::editedIsCourseChanged);
}

void ImportReviewModel::pendingChanged()
{
    const ImportProposal* p = shown();
    const std::optional<std::filesystem::path> front = p ? std::optional(p->sourceURL) : std::nullopt;
    // The source path tells proposals apart. With a, b pending, adding c keeps the edits of a;
    // removing a loads b. An emptied list clears the path, so the same file coming back is loaded
    // afresh.
    if (front != loadedFrom_) {
        loadedFrom_ = front;
        // The sheet's type was chosen for the proposal it showed, not for this one.
        chosenType_.reset();
        if (p) {
            // `showType` leaves `chosenType_` empty, as a suggestion is not a choice. It must come
            // before the title, which is built from `editedType_`.
            showType(p->suggestedActivityType.value_or(ActivityType::other));
            setEditedTitle(QString::fromStdString(displayTitle(*p, editedType_)));
            setEditedIsCourse(p->suggestedIsCourse);
        }
    }
    emit proposalChanged();
}

QCoro::Task<> ImportReviewModel::nameFromRoute()
{
    const ImportProposal* p = shown();
    if (!p || isNaming_)
        co_return;
    setIfChanged(isNaming_, true, this, &ImportReviewModel::isNamingChanged);
    // The model can be destroyed during the wait, so no member is touched after it until this
    // pointer is checked.
    QPointer<ImportReviewModel> self(this);
    ReverseGeocoder* geocoder = &services_.reverseGeocoder();
    // The points are copied into the task because the pending list may change while it runs.
    auto naming = offMainThread([geocoder, points = p->parsed.points] { return RouteNamer::suggestTitle(points, *geocoder); });
    auto named = co_await naming;
    if (!self)
        co_return;
    if (named && *named.value)
        setEditedTitle(QString::fromStdString(**named.value));
    setIfChanged(isNaming_, false, this, &ImportReviewModel::isNamingChanged);
}

void ImportReviewModel::confirm()
{
    if (const ImportProposal* p = shown())
        services_.imports().confirmImport(*p, editedType_, editedTitle_, editedIsCourse_);
}

// Passes the chosen type and not `editedType_`, which may hold a mere suggestion for the shown
// proposal.
void ImportReviewModel::confirmAll() { services_.imports().confirmAllPendingImports(chosenType_); }

void ImportReviewModel::ignore()
{
    if (const ImportProposal* p = shown())
        services_.imports().dismissPending(*p);
}

void ImportReviewModel::dismissAll() { services_.imports().dismissAllPending(); }

} // namespace corvel
