#pragma once
// "Notes": the free text of the activity with its "Enregistrer" button
// (enabled once the text differs from the stored notes), then the source line
// and the source file line, each broken over as many lines as it needs.

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace corvel {

class ActivityDetailModel;
class ActivitySectionHeader;
class WrappingLabel;

class ActivityNotesSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivityNotesSection(ActivityDetailModel& model, QWidget* parent = nullptr);
    QPlainTextEdit* editor() const noexcept { return editor_; }
    QPushButton* saveButton() const noexcept { return save_; }
    WrappingLabel* sourceLine() const noexcept { return source_; }
    WrappingLabel* sourceFileLine() const noexcept { return file_; }

private:
    void refresh();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    QPushButton* save_;
    QPlainTextEdit* editor_;
    WrappingLabel* source_;
    WrappingLabel* file_;
};

} // namespace corvel
