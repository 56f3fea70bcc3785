#pragma once
// The state of the import review without widgets: always the first proposal
// of the hub's pending list, the user's edits of it (title, type, category),
// the naming of its title from its route, and the confirmations. A new first
// proposal takes its suggested type, title and category; the edits of the one
// shown survive every other change of the list. Main thread only; a setter
// notifies only on a real change.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>

#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class AppServices;
struct ImportProposal;

class ImportReviewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString editedTitle READ editedTitle WRITE setEditedTitle NOTIFY editedTitleChanged)
    Q_PROPERTY(bool editedIsCourse READ editedIsCourse WRITE setEditedIsCourse NOTIFY editedIsCourseChanged)
    Q_PROPERTY(bool isNaming READ isNaming NOTIFY isNamingChanged)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY canConfirmChanged)

public:
    explicit ImportReviewModel(AppServices& services, QObject* parent = nullptr);

    /// The proposal under review, or none when the list is empty.
    const ImportProposal* shown() const;
    std::size_t pendingCount() const;

    QString editedTitle() const { return editedTitle_; }
    void setEditedTitle(const QString& value);
    ActivityType editedType() const noexcept { return editedType_; }
    /// The user's choice of a type for the shown proposal.
    void setEditedType(ActivityType value);
    /// The type the user chose in the sheet since the shown proposal came, if any.
    std::optional<ActivityType> chosenType() const noexcept { return chosenType_; }
    bool editedIsCourse() const noexcept { return editedIsCourse_; }
    void setEditedIsCourse(bool value);
    /// True while the title is being named from the route.
    bool isNaming() const noexcept { return isNaming_; }
    /// False while an import runs: a press then would confirm a proposal twice.
    bool canConfirm() const;

    /// Names the shown proposal's title from its route through the reverse
    /// geocoder; nothing while a naming runs. A name that cannot be made
    /// leaves the title as it is.
    QCoro::Task<> nameFromRoute();
    /// Imports the shown proposal with the edits; nobody needs to wait.
    void confirm();
    /// Imports every pending proposal; those without a type of their own take
    /// the type chosen in the sheet, when one was, else their own proposal's.
    void confirmAll();
    void ignore();
    void dismissAll();

signals:
    /// The shown proposal or the number pending changed.
    void proposalChanged();
    void editedTitleChanged();
    void editedTypeChanged();
    void editedIsCourseChanged();
    void isNamingChanged();
    void canConfirmChanged();

private:
    void pendingChanged();
    void showType(ActivityType value);

    AppServices& services_;
    QString editedTitle_;
    ActivityType editedType_ = ActivityType::other;
    std::optional<ActivityType> chosenType_;
    bool editedIsCourse_ = false;
    bool isNaming_ = false;
    std::optional<std::filesystem::path> loadedFrom_;
};

} // namespace corvel
