#pragma once
// The alerts and sheets of the route screen, each shown window-modal while its
// flag of the model is set: add a stage, recalculate the stages, rename a
// stage, lock or unlock the route, confirm a reverse or a split, the split
// sheet, and the "Calendrier" alert. Every button closes its alert.

#include <QObject>
#include <QPointer>

#include <QDialog>
class QWidget;

namespace corvel {

class RouteDetailModel;

class RouteAlerts final : public QObject {
    Q_OBJECT
public:
    /// Alerts open over `host`'s window.
    RouteAlerts(RouteDetailModel& model, QWidget& host);

    void openAddStageDialog();
    void openRecalcDialog();
    void openLockDialog();
    /// The dialog shown now, if any (tests press its buttons).
    QDialog* current() const noexcept { return current_; }

private:
    void follow();
    void show(QDialog* dialog);
    void openRename();
    void openReverseConfirm();
    void openSplitConfirm();
    void openSplitSheet();
    void openCalendarError();

    RouteDetailModel& model_;
    QWidget& host_;
    QPointer<QDialog> current_;
    QPointer<QDialog> rename_;
    QPointer<QDialog> reverse_;
    QPointer<QDialog> splitConfirm_;
    QPointer<QDialog> splitSheet_;
    QPointer<QDialog> calendar_;
    QPointer<QDialog> lock_;
};

} // namespace corvel
