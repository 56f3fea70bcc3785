#pragma once
// One participant of a raid: its round picture (the photo, else its
// initials), and the sheet in which it is created or changed. The sheet works
// on its own copy and hands the result to the action it was given.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>

#include "CorvelCore/Track/RaidParticipant.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvel {

class OpenPanel;

class ParticipantAvatar final : public QWidget {
    Q_OBJECT
public:
    ParticipantAvatar(int size, QWidget* parent = nullptr);
    void setParticipant(const RaidParticipant& participant);
    /// Draws the avatar of `participant` in `rect` (the list's chips use it too).
    static void paint(QPainter& painter, const QRectF& rect, const RaidParticipant& participant,
                      const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RaidParticipant participant_;
};

class RaidParticipantEditor final : public QDialog {
    Q_OBJECT
public:
    /// Without `onDelete` the participant is new: no "Supprimer".
    RaidParticipantEditor(RaidParticipant participant, std::function<void(RaidParticipant)> onSave,
                          std::function<void()> onDelete, QWidget* parent = nullptr);
    ~RaidParticipantEditor() override;

    /// Tests hand their own panel.
    void setOpenPanel(std::shared_ptr<OpenPanel> panel) { panel_ = std::move(panel); }
    const RaidParticipant& participant() const noexcept { return participant_; }
    /// Reads and reduces a picture (256 px), then shows it; not a picture: nothing changes.
    void usePicture(const QString& path);

    QLineEdit* nameField() const noexcept { return name_; }
    QPushButton* pickButton() const noexcept { return pick_; }
    QPushButton* removePictureButton() const noexcept { return removePicture_; }
    QPushButton* saveButton() const noexcept { return save_; }
    QPushButton* deleteButton() const noexcept { return delete_; }

private:
    void refresh();

    RaidParticipant participant_;
    std::function<void(RaidParticipant)> onSave_;
    std::function<void()> onDelete_;
    std::shared_ptr<OpenPanel> panel_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ParticipantAvatar* avatar_;
    QPushButton* pick_;
    QPushButton* removePicture_;
    QLineEdit* name_;
    QPushButton* delete_ = nullptr;
    QPushButton* save_;
};

} // namespace corvel
