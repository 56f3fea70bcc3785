#pragma once
// The route's events in the desktop's calendar: whether they are there, the
// toolbar button's toggle (add the dated stages, or remove every event the
// route may have put there) and its failure.
//
// Main thread; a section model of `RouteDetailModel`, over the route's session.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvel {

class CalendarExportService;
class RouteDetailModel;

class RouteCalendarModel final : public QObject {
    Q_OBJECT
public:
    /// `calendar` is first asked on the pool, since opening the desktop's
    /// calendar waits on its server.
    RouteCalendarModel(RouteDetailModel& screen, std::function<CalendarExportService&()> calendar);

    bool isCalendarBusy() const noexcept { return isCalendarBusy_; }
    bool calendarSaved() const noexcept { return calendarSaved_; }
    const std::optional<QString>& calendarError() const noexcept { return calendarError_; }
    void clearCalendarError();
    QCoro::Task<> refreshCalendarState();
    QCoro::Task<> toggleCalendarEvents();

signals:
    void calendarChanged();

private:
    QCoro::Task<CalendarExportService*> calendarService();

    RouteDetailModel& screen_;
    std::function<CalendarExportService&()> calendarGetter_;
    CalendarExportService* calendar_ = nullptr;
    bool isCalendarBusy_ = false;
    bool calendarSaved_ = false;
    std::optional<QString> calendarError_;
};

} // namespace corvel
