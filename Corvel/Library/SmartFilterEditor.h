#pragma once
// The sheet in which the user names a smart filter, chooses whether all or one
// of its rules must hold and edits the rules, with a live count of the loaded
// activities and routes that match. It edits a copy (`draft`) and writes
// nothing: "Enregistrer" hands the draft over, and the window keeps the sheet
// open with the failure's text when the save fails.

#include <QDialog>

#include "CorvelCore/Store/SmartFilter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvel {

class LibraryModel;

class SmartFilterEditor final : public QDialog {
    Q_OBJECT

public:
    SmartFilterEditor(LibraryModel& listVM, SmartFilter filter, QWidget* parent = nullptr);

    const SmartFilter& draft() const noexcept { return draft_; }
    /// Shows why the last save failed; an empty text hides it.
    void setFailure(const QString& text);

signals:
    void saveRequested(const corvel::SmartFilter& draft);
    void cancelRequested();

protected:
    void reject() override;

private:
    void rebuildRules();
    QWidget* makeRuleRow(std::size_t index);
    QWidget* makeValueControl(std::size_t index);
    void draftChanged();

    LibraryModel& listVM_;
    SmartFilter draft_;
    QLineEdit* name_;
    QComboBox* matchAll_;
    QVBoxLayout* rules_;
    QLabel* count_;
    QLabel* failure_;
    QPushButton* save_;
};

} // namespace corvel

Q_DECLARE_METATYPE(corvel::SmartFilter)
