#pragma once
// The "Maintenance" pane: five whole-library jobs of the hub, each in its box
// with an explanation, a start button and, while it runs, a progress line.
// The pane shows what its model says of the jobs and starts them through it.

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <vector>

#include "Corvel/Settings/MaintenanceModel.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace corvel {

class AppServices;

class MaintenanceView final : public QWidget {
    Q_OBJECT
public:
    explicit MaintenanceView(AppServices& services, QWidget* parent = nullptr);

    /// The deletion's confirmation while it is shown, else none.
    QMessageBox* deleteConfirmation() const { return confirmation_; }

private:
    struct Row {
        QPushButton* button;
        QProgressBar* spinner;
        QLabel* progress;
        QLabel* summary; ///< what the box's own job last ended with
    };

    void refresh();
    void confirmDeletion();
    /// The confirmation's text once the library is counted: how many activities and routes go.
    QCoro::Task<> sayWhatGoes(QPointer<QMessageBox> box);

    MaintenanceModel model_;
    std::vector<Row> rows_;
    QMessageBox* confirmation_ = nullptr;
};

} // namespace corvel
