#pragma once
// The raid screen's own texts, each bound to the raid's draft: the title block
// (name, place, the dates of its stages) and the notes editor.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace corvel {

class RaidScreenModel;

class RaidTitleBlock final : public QWidget {
    Q_OBJECT
public:
    explicit RaidTitleBlock(RaidScreenModel& model, QWidget* parent = nullptr);
    QLineEdit* nameField() const noexcept { return name_; }
    QLineEdit* placeField() const noexcept { return place_; }
    QLabel* datesLabel() const noexcept { return dates_; }

private:
    void refresh();

    RaidScreenModel& model_;
    QLineEdit* name_;
    QLineEdit* place_;
    QLabel* dates_;
};

class RaidNotesEditor final : public QWidget {
    Q_OBJECT
public:
    explicit RaidNotesEditor(RaidScreenModel& model, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const noexcept { return editor_; }

private:
    RaidScreenModel& model_;
    QPlainTextEdit* editor_;
};

} // namespace corvel
