/*
 * Keeps the drafts and the cover of the activity shown, and sends the edits of its fields to the
 * item edits. An edit of a field first pushes an undo step made of two bound writers, one for the
 * value before and one for the value after, then asks for the write itself. Those writers hold the
 * activity's identifier and not the screen, so a step still works once another activity is shown.
 * Code that touches this model from a step checks a QPointer and the identifier first. Title,
 * notes, type and kind await their write through the screen; the cover goes through the same
 * writer as its steps.
 */
#include "Corvel/Activity/ActivityHeaderModel.h"

#include <QPointer>
#include <QUndoCommand>

#include <utility>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Style/CoverImage.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace R = ActivityDetailRules;

namespace {

/// One undo step of an activity's field. Its first redo is the edit itself,
/// already asked for when the step is pushed.
class ActivityFieldStep final : public QUndoCommand {
public:
    ActivityFieldStep(const QString& name, std::function<void()> undo, std::function<void()> redo)
        : QUndoCommand(name), undo_(std::move(undo)), redo_(std::move(redo))
    {
    }
    void undo() override { undo_(); }
    void redo() override
    {
        // QUndoStack::push calls redo at once. The exchange yields true that first time and clears
        // the flag, so the write runs from the second redo on; without it each recorded edit would
        // be sent twice.
        if (!std::exchange(first_, false))
            redo_();
    }

private:
    std::function<void()> undo_, redo_;
    bool first_ = true;
};

/// An edit that a step asks for. It needs nothing of the screen, which may
/// show another activity by then, or be gone: the step lasts in the window's
/// library steps. Its failure shows in the window's list, as the screen's own.
QCoro::Task<> stepEdit(QPointer<WindowListModel> list, QCoro::Task<ItemEdits::Failure> edit)
{
    const ItemEdits::Failure failure = co_await edit;
    // The window may have closed during the wait, so the list is tested only now.
    if (failure && list)
        list->setError(*failure);
}

} // namespace

void ActivityHeaderModel::recordStep(const QString& name, std::function<void()> undo, std::function<void()> redo)
{
    // The stack takes ownership of the step and drops any undone steps that could still be redone.
    screen_.undoStack().push(new ActivityFieldStep(name, std::move(undo), std::move(redo)));
}

template <typename Value, typename Write>
std::function<void(Value)> ActivityHeaderModel::stepWriter(Write write) const
{
    // The identifier is read when the writer is made, not when it runs, so a writer must be made
    // while the activity it edits is still the one shown. The task started inside is not awaited:
    // a QCoro task begins at once and runs on by itself, and stepEdit reports its failure.
    return [hub = screen_.environment().services, list = QPointer<WindowListModel>(screen_.environment().listVM),
            id = screen_.activity().id, write](Value value) {
        stepEdit(list, write(hub->itemEdits(), id, std::move(value)));
    };
}

ActivityHeaderModel::ActivityHeaderModel(ActivityDetailModel& screen) : screen_(screen)
{
    resetDrafts();
}

// Absent notes become an empty draft. The setters signal only a real change, so resetting to the
// same texts is silent.
void ActivityHeaderModel::resetDrafts()
{
    setNotesDraft(QString::fromStdString(screen_.activity().notes.value_or(std::string())));
    setTitleDraft(QString::fromStdString(screen_.activity().title));
}

void ActivityHeaderModel::forgetCover()
{
    if (coverData_) {
        coverData_.reset();
        emit coverDataChanged();
    }
}

// ---- Title, notes, type, kind

void ActivityHeaderModel::setTitleDraft(const QString& text)
{
    if (setIfChanged(titleDraft_, text))
        emit titleDraftChanged();
}

// Only the change from focused to not focused commits; a repeated false does nothing. The flag is
// stored before the commit, so code run by it already sees the new state.
void ActivityHeaderModel::setTitleFocused(bool focused)
{
    const bool lost = titleFocused_ && !focused;
    titleFocused_ = focused;
    if (lost)
        commitTitle();
}

QCoro::Task<> ActivityHeaderModel::commitTitle()
{
    QPointer<ActivityHeaderModel> self(this);
    const R::TitleCommit commit = R::commitTitle(titleDraft_.toStdString(), screen_.activity().title);
    switch (commit.kind) {
    // Only this case puts the stored title back in the field; the next one leaves the draft as
    // typed.
    case R::TitleCommit::Kind::revert: setTitleDraft(QString::fromStdString(screen_.activity().title)); co_return;
    case R::TitleCommit::Kind::nothing: co_return;
    case R::TitleCommit::Kind::rename: break;
    }
    const Uuid id = screen_.activity().id;
    const auto renameTo = stepWriter<std::string>(
        [](ItemEdits& edits, const Uuid& item, std::string title) { return edits.rename(item, std::move(title)); });
    // The bind copies both titles now, before the rename is asked for. After a change from "A" to
    // "B", undo writes "A" and redo writes "B", whatever the activity holds by then.
    recordStep(QStringLiteral("Renommer"), std::bind(renameTo, screen_.activity().title),
               std::bind(renameTo, commit.title));
    co_await screen_.awaitEdit(screen_.environment().services->itemEdits().rename(id, commit.title));
}

void ActivityHeaderModel::setNotesDraft(const QString& text)
{
    if (setIfChanged(notesDraft_, text))
        emit notesDraftChanged();
}

bool ActivityHeaderModel::canSaveNotes() const
{
    // With no stored notes and an empty draft both sides are empty, so there is nothing to save.
    return notesDraft_ != QString::fromStdString(screen_.activity().notes.value_or(std::string()));
}

QCoro::Task<> ActivityHeaderModel::saveNotes()
{
    QPointer<ActivityHeaderModel> self(this);
    const Uuid id = screen_.activity().id;
    // The notes shown follow the step's value while the activity is shown: the field shows what is stored.
    const auto store = stepWriter<std::optional<std::string>>(
        [](ItemEdits& edits, const Uuid& item, std::optional<std::string> notes) {
            return edits.updateNotes(item, std::move(notes));
        });
    // Undoing after a switch to another activity still stores the old notes under their own
    // identifier, but leaves the draft on screen alone.
    const auto writeNotes = [self = QPointer<ActivityHeaderModel>(this), id, store](std::optional<std::string> notes) {
        if (self && self->screen_.activity().id == id)
            self->setNotesDraft(QString::fromStdString(notes.value_or(std::string())));
        store(std::move(notes));
    };
    // The value before is bound as an optional, so undo brings back absent notes as absent. The
    // value after is always a text, even when the draft is empty.
    recordStep(QStringLiteral("Modifier les notes"), std::bind(writeNotes, screen_.activity().notes),
               std::bind(writeNotes, notesDraft_.toStdString()));
    co_await screen_.awaitEdit(screen_.environment().services->itemEdits().updateNotes(id, notesDraft_.toStdString()));
}

QCoro::Task<> ActivityHeaderModel::changeType(ActivityType type)
{
    QPointer<ActivityHeaderModel> self(this);
    const Uuid id = screen_.activity().id;
    // Choosing the type already set records no step, since undoing it would change nothing; the
    // request below is sent all the same.
    if (const ActivityType before = screen_.activity().activityType; before != type) {
        const auto retype = stepWriter<ActivityType>(
            [](ItemEdits& edits, const Uuid& item, ActivityType to) { return edits.changeType(item, to); });
        recordStep(QStringLiteral("Changer le type"), std::bind(retype, before), std::bind(retype, type));
    }
    co_await screen_.awaitEdit(screen_.environment().services->itemEdits().changeType(id, type));
}

QCoro::Task<> ActivityHeaderModel::setIsCourse(bool isCourse)
{
    QPointer<ActivityHeaderModel> self(this);
    const Uuid id = screen_.activity().id;
    if (screen_.activity().isCourse != isCourse) {
        const auto setKind = stepWriter<bool>(
            [](ItemEdits& edits, const Uuid& item, bool course) { return edits.setIsCourse(item, course); });
        // The two kinds are opposites and differ here, so the negation is the value before. The
        // step is named after the target: true gives "Changer en parcours".
        recordStep(isCourse ? QStringLiteral("Changer en parcours") : QStringLiteral("Changer en activité réelle"),
                   std::bind(setKind, !isCourse), std::bind(setKind, isCourse));
    }
    co_await screen_.awaitEdit(screen_.environment().services->itemEdits().setIsCourse(id, isCourse));
}

// Creating a route pushes no undo step. Model, list and navigation are held by QPointer because
// each may be gone after a wait, and each is tested again before use.
QCoro::Task<> ActivityHeaderModel::makeRouteFromTrack()
{
    QPointer<ActivityHeaderModel> self(this);
    QPointer<AppNavigationModel> navigation = screen_.environment().navigation;
    if (!navigation)
        co_return;
    QPointer<WindowListModel> list = screen_.environment().listVM;
    const std::optional<Uuid> route = co_await screen_.environment().services->trackEdits().createRouteFromActivity(screen_.activity().id);
    if (!self)
        co_return;
    if (!route)
        co_return;
    // The list is reloaded before the selection, so that the new route can be in it when the
    // sidebar is told to select it.
    if (list)
        co_await list->reload();
    if (navigation)
        navigation->selectCourse(*route);
}

// ---- Cover

void ActivityHeaderModel::setCover(std::optional<QByteArray> data)
{
    // The cover shown follows the step's value while the activity is shown.
    const auto store = stepWriter<std::optional<QByteArray>>(
        [](ItemEdits& edits, const Uuid& item, std::optional<QByteArray> cover) {
            // An absent cover stays absent through the conversion, and that is how a removal is
            // told from an image.
            std::optional<std::vector<std::uint8_t>> bytes;
            if (cover)
                bytes.emplace(cover->begin(), cover->end());
            return edits.setCoverImage(item, std::move(bytes));
        });
    const auto coverTo = [self = QPointer<ActivityHeaderModel>(this), id = screen_.activity().id,
                          store](std::optional<QByteArray> cover) {
        // The order of the tests matters: setIfChanged also assigns, so it may run only once the
        // activity is known to be the one shown.
        if (self && self->screen_.activity().id == id && setIfChanged(self->coverData_, cover))
            emit self->coverDataChanged();
        store(std::move(cover));
    };
    // The step must be recorded before coverTo runs, because coverTo overwrites the cover that
    // undo has to bring back. An identical cover adds no step.
    if (coverData_ != data)
        recordStep(data ? QStringLiteral("Changer la photo de couverture") : QStringLiteral("Retirer la photo"),
                   std::bind(coverTo, coverData_), std::bind(coverTo, data));
    // The step skips its first redo, so this call is the edit itself, and its failure goes to the
    // window's list.
    coverTo(std::move(data));
}

// Stores a cover for a given activity without touching the one shown and without an undo step, as
// the activity may no longer be on screen.
QCoro::Task<> ActivityHeaderModel::saveCover(Uuid id, std::optional<QByteArray> data)
{
    std::optional<std::vector<std::uint8_t>> bytes;
    if (data)
        bytes.emplace(data->begin(), data->end());
    co_await screen_.awaitEdit(screen_.environment().services->itemEdits().setCoverImage(id, std::move(bytes)));
}

QCoro::Task<> ActivityHeaderModel::pickCover(QString path)
{
    QPointer<ActivityHeaderModel> self(this);
    const Uuid id = screen_.activity().id;
    // Taken before the scaling starts, so that the test after it can tell whether the screen has
    // moved on.
    const std::uint64_t generation = screen_.generation();
    const QByteArray jpeg = co_await downscaledJPEGDataFromFile(path, CoverSide::activity);
    if (!self)
        co_return;
    if (jpeg.isEmpty())
        co_return;
    if (screen_.isCurrent(id, generation)) {
        setCover(jpeg);
        co_return;
    }
    // The screen moved on meanwhile: the picked photo still belongs to the activity it was picked for.
    co_await saveCover(id, jpeg);
    if (!self)
        co_return;
}


QCoro::Task<> ActivityHeaderModel::loadCover()
{
    // The first function works from the repository and an identifier taken beforehand and uses no
    // member of this model; the second alone writes the cover shown.
    co_await screen_.trackedLoad(
        this,
        [&repository = screen_.environment().services->repository(), id = screen_.activity().id]() -> std::optional<QByteArray> {
            // A missing cover, an empty one and a read that throws all give none, so a failed read
            // shows as no cover.
            try {
                if (auto data = repository.fetchCoverImageData(id); data && !data->empty())
                    return QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
            } catch (...) {
            }
            return std::nullopt;
        },
        [this](std::optional<QByteArray> cover) {
            if (setIfChanged(coverData_, std::move(cover)))
                emit coverDataChanged();
        });
}

} // namespace corvel
