#pragma once
// The activity screen's title, notes, type and kind, and its cover: the drafts
// of the title and the notes, the edits of the activity's fields through the
// hub's item edits (`AppServices::itemEdits`), the route made from the track, and the
// cover photo shown, picked and stored. Each edit of a field records an undo
// step on the screen's stack (`ActivityDetailModel::undoStack`) whose two
// sides write the value before and the value after through the same edits.
//
// Main thread; a section model of `ActivityDetailModel`, over the activity's session.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {

class ActivityDetailModel;

class ActivityHeaderModel final : public QObject {
    Q_OBJECT

public:
    explicit ActivityHeaderModel(ActivityDetailModel& screen);

    // ---- Title and notes

    const QString& titleDraft() const noexcept { return titleDraft_; }
    void setTitleDraft(const QString& text);
    void setTitleFocused(bool focused);
    bool isTitleFocused() const noexcept { return titleFocused_; }
    /// Trims the draft: empty restores the stored title, unchanged does nothing, else renames.
    QCoro::Task<> commitTitle();
    const QString& notesDraft() const noexcept { return notesDraft_; }
    void setNotesDraft(const QString& text);
    /// The draft differs from the stored notes (none counting as the empty text).
    bool canSaveNotes() const;
    QCoro::Task<> saveNotes();
    QCoro::Task<> changeType(ActivityType type);
    QCoro::Task<> setIsCourse(bool isCourse);
    /// Needs a navigation model: the new route is selected in the window's sidebar.
    QCoro::Task<> makeRouteFromTrack();

    // ---- Cover

    const std::optional<QByteArray>& coverData() const noexcept { return coverData_; }
    /// Shows the data at once, then stores them through the hub (none removes the cover).
    void setCover(std::optional<QByteArray> data);
    /// Scales the picked image file off the main thread and stores it; an unreadable file changes nothing.
    QCoro::Task<> pickCover(QString path);

signals:
    void titleDraftChanged();
    void notesDraftChanged();
    void coverDataChanged();

private:
    friend class ActivityDetailModel;
    /// The drafts of the activity shown, as stored.
    void resetDrafts();
    /// Another activity is shown: none of the previous one's cover.
    void forgetCover();
    QCoro::Task<> loadCover();
    QCoro::Task<> saveCover(Uuid id, std::optional<QByteArray> data);
    /// What writes a value of the field of the activity shown now, through
    /// `write(edits, id, value)`: by identifier, holding nothing of the screen.
    template <typename Value, typename Write>
    std::function<void(Value)> stepWriter(Write write) const;
    /// Pushes the step of an edit about to be asked for: `undo` and `redo` write
    /// the field's value before and after it.
    void recordStep(const QString& name, std::function<void()> undo, std::function<void()> redo);

    ActivityDetailModel& screen_;
    QString titleDraft_, notesDraft_;
    bool titleFocused_ = false;
    std::optional<QByteArray> coverData_;
};

} // namespace corvel
