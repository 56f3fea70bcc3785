#pragma once
// "Notes": the free text of the activity with its "Enregistrer" button
// (enabled once the text differs from the stored notes), then the source line
// and the source file line.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvel {

class ActivityDetailModel;
class ActivitySectionHeader;

class ActivityNotesSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityNotesSection(ActivityDetailModel& model, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const noexcept { return editor_; }
    QPushButton* saveButton() const noexcept { return save_; }
    QLabel* sourceLine() const noexcept { return source_; }

private:
    void refresh();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    QPushButton* save_;
    QPlainTextEdit* editor_;
    QLabel* source_;
    QLabel* file_;
};

} // namespace corvel
