#pragma once
// "Segments": the section's header (its chevron, "Tout supprimer" while there
// are segments, the "Découper" menu), then the segments table, or the hint
// while there is none. Absent for the stationary types and without a track.
// Each time it is shown it reads the stored segments again; the two custom
// cuts ask their value in a small dialog.

#include <QDialog>
#include <QWidget>

#include "Corvel/Activity/ActivitySegmentsModel.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace corvel {

class ActivityDetailModel;
class ActivitySectionHeader;
class ActivitySegmentsTable;
class RoundedPanel;

/// "Découper par distance" or "Découper par dénivelé positif": a text field and its message.
class SegmentCutDialog final : public QDialog {
    Q_OBJECT

public:
    SegmentCutDialog(SegmentCutItem::Kind kind, QWidget* parent);
    QLineEdit* field() const noexcept { return field_; }
    QPushButton* confirmButton() const noexcept { return confirm_; }

private:
    QLineEdit* field_;
    QPushButton* confirm_;
};

class ActivitySegmentsSection final : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySegmentsSection(ActivityDetailModel& model, QWidget* parent = nullptr);

    ActivitySectionHeader* header() const noexcept { return header_; }
    QPushButton* clearButton() const noexcept { return clear_; }
    QToolButton* cutButton() const noexcept { return cut_; }
    QMenu* cutMenu() const noexcept { return menu_; }
    ActivitySegmentsTable* table() const noexcept { return table_; }
    QLabel* hint() const noexcept { return hint_; }
    QLabel* errorLabel() const noexcept { return error_; }
    /// Opens the custom dialog of that kind, its text emptied.
    SegmentCutDialog* openCustomCut(SegmentCutItem::Kind kind);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshVisibility();

    ActivityDetailModel& model_;
    ActivitySectionHeader* header_;
    QPushButton* clear_;
    QToolButton* cut_;
    QMenu* menu_;
    QLabel* hint_;
    QLabel* error_;
    RoundedPanel* panel_;
    ActivitySegmentsTable* table_;
};

} // namespace corvel
