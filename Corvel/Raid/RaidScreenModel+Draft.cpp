// The draft of the raid's own fields, its participants and its cover, and their saving.
#include "Corvel/Raid/RaidScreenModel.h"

#include <QPointer>

#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/FailureText.h"
#include "Corvel/Style/CoverImage.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"

namespace corvel {

// Keeps the edited copy of the raid, draft_, apart from the stored one, raid_, and writes it
// through the raid's column writer. Each change copies the draft, alters the copy and hands it to
// setDraft, which signals only a real difference. Text edits stop there and wait for saveDraft or
// saveDraftIfChanged, whereas participant and cover changes save at once and take any pending text
// edits with them. When a write succeeds, raid_ is brought up to date and the library revision
// goes up, which makes the model reload.
bool RaidScreenModel::hasChanges() const
{
    const Raid* stored = raid();
    return stored && raidHasChanges(draft_, *stored);
}

void RaidScreenModel::setDraft(Raid draft)
{
    if (draft == draft_)
        return;
    draft_ = std::move(draft);
    emit draftChanged();
}

void RaidScreenModel::setDraftName(const QString& name)
{
    Raid next = draft_;
    next.name = name.toStdString();
    setDraft(std::move(next));
}

void RaidScreenModel::setDraftPlace(const QString& place)
{
    Raid next = draft_;
    next.place = place.isEmpty() ? std::nullopt : std::optional(place.toStdString());
    setDraft(std::move(next));
}

void RaidScreenModel::setDraftNotes(const QString& notes)
{
    Raid next = draft_;
    next.notes = notes.isEmpty() ? std::nullopt : std::optional(notes.toStdString());
    setDraft(std::move(next));
}

void RaidScreenModel::saveDraft()
{
    // Until the first read is in, the draft is a blank raid with only its id, and writing that
    // would overwrite the stored fields.
    if (!raid())
        return;
    Raid copy = draft_;
    copy.updatedAt = now();
    QPointer<RaidScreenModel> self(this);
    writer_->write({[copy](SqliteActivityRepository& repository) {
                        // The dates follow the stages: the store's own are kept.
                        Raid next = copy;
                        for (const Raid& r : repository.fetchRaids())
                            if (r.id == copy.id) {
                                next.startDate = r.startDate;
                                next.endDate = r.endDate;
                                // Taken from the store as well, so that a draft older than a
                                // change of publication does not undo it.
                                next.isPublished = r.isPublished;
                            }
                        repository.updateRaid(next);
                    },
                    [self, copy](std::exception_ptr failure, bool replaced) {
                        if (!self || replaced)
                            return;
                        if (failure) {
                            self->reportExportError(QStringLiteral("Échec de l'enregistrement du raid : ") +
                                                    QString::fromStdString(describeFailure(failure).description));
                            return;
                        }
                        // The screen may show another raid by now, and raid_ then belongs to that
                        // one; the revision below still goes up, as the write did reach the store.
                        if (self->raid_ && self->raid_->id == copy.id) {
                            Raid stored = copy;
                            stored.startDate = self->raid_->startDate;
                            stored.endDate = self->raid_->endDate;
                            stored.isPublished = self->raid_->isPublished;
                            self->raid_ = std::move(stored);
                            emit self->raidChanged();
                        }
                        // Lists and the raid's other screens read the new name and fields.
                        AppServices& hub = self->services_;
                        hub.setLibraryRevision(hub.libraryRevision() + 1);
                    }});
}

void RaidScreenModel::saveDraftIfChanged()
{
    if (hasChanges())
        saveDraft();
}

QCoro::Task<> RaidScreenModel::whenSaved()
{
    // The local copy keeps this writer alive through the wait, even if showRaid puts another one
    // in writer_ meanwhile.
    auto writer = writer_;
    auto idle = writer->whenIdle();
    co_await idle;
}

// ---- Participants and cover

void RaidScreenModel::addParticipant(RaidParticipant participant)
{
    Raid next = draft_;
    appendParticipant(next, std::move(participant));
    setDraft(std::move(next));
    saveDraft();
}

void RaidScreenModel::replaceParticipant(const RaidParticipant& participant)
{
    Raid next = draft_;
    // The qualified name reaches the free function, which the method of the same name hides here.
    if (!corvel::replaceParticipant(next, participant))
        return;
    setDraft(std::move(next));
    saveDraft();
}

void RaidScreenModel::removeParticipant(const Uuid& participantId)
{
    Raid next = draft_;
    corvel::removeParticipant(next, participantId);
    setDraft(std::move(next));
    saveDraft();
}

QCoro::Task<> RaidScreenModel::importCover(QString path)
{
    auto alive = alive_;
    const Uuid shown = raidId_;
    const QByteArray jpeg = co_await downscaledJPEGDataFromFile(path, CoverSide::raid);
    if (!*alive || shown != raidId_ || jpeg.isEmpty())
        co_return;
    // The draft is copied only after the wait, so edits made while the picture was being read are
    // kept.
    Raid next = draft_;
    next.coverImageData = std::vector<std::uint8_t>(jpeg.begin(), jpeg.end());
    setDraft(std::move(next));
    saveDraft();
}

void RaidScreenModel::removeCover()
{
    Raid next = draft_;
    next.coverImageData.reset();
    setDraft(std::move(next));
    saveDraft();
}

} // namespace corvel
