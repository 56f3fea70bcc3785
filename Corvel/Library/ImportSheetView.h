#pragma once
// The sheet that reviews pending imports one at a time, a thin view over its
// `ImportReviewModel`: the first proposal of the hub's pending list, with its
// title, type and category editable, its figures, a duplicate warning, and the
// buttons that import it, ignore it, import every proposal or drop them all.
// The import buttons are disabled while an import runs, so a proposal is never
// confirmed twice.

#include <QDialog>

#include "Corvel/Library/ImportReviewModel.h"
#include "CorvelCore/Track/ActivityType.h"

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QProgressBar;
class QToolButton;

namespace corvel {

class AppServices;
struct ImportProposal;

class ImportSheetView final : public QDialog {
    Q_OBJECT

public:
    explicit ImportSheetView(AppServices& services, QWidget* parent = nullptr);

    ImportReviewModel& model() noexcept { return model_; }
    QString editedTitle() const { return model_.editedTitle(); }
    ActivityType editedType() const noexcept { return model_.editedType(); }
    bool editedIsCourse() const noexcept { return model_.editedIsCourse(); }

protected:
    /// Closing the sheet other than by its buttons drops the pending proposals.
    void reject() override;

private:
    void showProposal();

    ImportReviewModel model_;

    QStackedWidget* pages_;
    QLabel* headerIcon_;
    QLabel* fileName_;
    QLabel* pendingCount_;
    QLineEdit* title_;
    QToolButton* naming_;
    QProgressBar* namingProgress_;
    QComboBox* type_;
    QPushButton* detected_;
    QButtonGroup* category_;
    QLabel* untimed_;
    QLabel* dateValue_;
    QLabel* distanceValue_;
    QLabel* gainValue_;
    QLabel* durationValue_;
    QFrame* duplicate_;
    QFrame* endCut_;
    QPushButton* ignore_;
    QPushButton* cancelAll_;
    QPushButton* importAll_;
    QPushButton* import_;
};

} // namespace corvel
