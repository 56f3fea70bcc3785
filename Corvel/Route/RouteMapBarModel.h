#pragma once
// The route map's editing bar, without widgets: which controls it enables,
// whether a locked route may become editable (and why not), the lock request,
// the routing profile, the route commands, undo and redo, the save and the
// fit. A thin view (RouteMapToolbar) draws it and forwards the user's actions;
// the routing overlay's "Recalculer" goes through it too. Main thread.

#include <QObject>
#include <QString>

#include <string>

#include "Corvel/Route/RouteMapRules.h"

namespace corvel {

class RouteDetailModel;
class RouteEditingModel;

class RouteMapBarModel final : public QObject {
    Q_OBJECT
public:
    enum class RouteCommand { closeLoop, invalidateAllLegs };

    explicit RouteMapBarModel(RouteDetailModel& screen, QObject* parent = nullptr);

    RouteDetailModel& screen() noexcept { return screen_; }
    RouteEditingModel& routeModel() const noexcept;
    bool isEditable() const;

    RouteMapRules::BarEnabling barEnabling() const;
    bool makeEditableEnabled() const;
    std::string makeEditableHelp() const;
    /// The lock button: asks the screen's confirmation.
    void requestLockChange();
    /// The profile picker: the model's profile, the setting, and every leg unrouted (also when unchanged).
    void chooseProfile(const QString& raw);
    void performRouteCommand(RouteCommand command);
    void undo();
    void redo();
    void saveNow();
    void fitRoute();

signals:
    /// The editing bar's state: tool, counts, flags, undo steps, profile.
    void barChanged();

private:
    RouteDetailModel& screen_;
};

} // namespace corvel
