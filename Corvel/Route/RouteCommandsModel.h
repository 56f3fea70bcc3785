#pragma once
// The route's commands from the window's menu (reverse, split, duplicate)
// with their confirmations and the split sheet, and the lock alert's flag.
//
// Main thread; a section model of `RouteDetailModel`, over the route's session.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <cstdint>

namespace corvel {

class RouteDetailModel;

class RouteCommandsModel final : public QObject {
    Q_OBJECT
public:
    explicit RouteCommandsModel(RouteDetailModel& screen);

    bool showReverseConfirm() const noexcept { return showReverseConfirm_; }
    bool showSplitConfirm() const noexcept { return showSplitConfirm_; }
    bool showSplitSheet() const noexcept { return showSplitSheet_; }
    void reverseRequested();
    void splitRequested();
    void duplicateRequested();
    /// The answers of the confirmations and the sheet's closing.
    void confirmReverse(bool confirmed);
    void confirmSplit(bool confirmed);
    void closeSplitSheet();
    /// Splits the route at point `index` through the hub; true when it did.
    QCoro::Task<bool> split(std::int64_t index);

    bool showEditableRouteDialog() const noexcept { return showEditableRouteDialog_; }
    void setShowEditableRouteDialog(bool shown);

signals:
    /// Any of the alert and sheet flags.
    void alertsChanged();

private:
    QCoro::Task<> startReverse();
    QCoro::Task<> startDuplicate();

    RouteDetailModel& screen_;
    bool showEditableRouteDialog_ = false;
    bool showReverseConfirm_ = false;
    bool showSplitConfirm_ = false;
    bool showSplitSheet_ = false;
};

} // namespace corvel
