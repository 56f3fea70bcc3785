#pragma once
// The menu bar of the main and item windows: the application menu, the File
// group (new raid, new route, imports, exports), the Edit group (track
// operations), the View group (visualisation modes, map reload), the
// "Activité" menu on the selection and the Help menu. The commands keep no
// state: each one calls the hub, posts a notification, changes the key
// window's navigation model, calls one of its window model's operations or
// increments one of its counters. Items follow the key window's selection,
// sidebar destination, mode and list live. The commands of a part not built
// yet stay shown and disabled until that part says it is there
// (`WindowRegistry::setFeatureAvailable`).

#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <set>

#include "CorvelCore/Platform/Uuid.h"

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace corvel {

class OpenPanel;
class SoftwareUpdater;
class WindowModel;
class WindowRegistry;

class AppMenuCommands final : public QObject {
    Q_OBJECT

public:
    /// Builds `window`'s menu bar; the commands live as long as the window.
    AppMenuCommands(WindowRegistry& registry, SoftwareUpdater& updater, QMainWindow& window);
    /// Builds into `bar` (the tests' own, without any window).
    AppMenuCommands(WindowRegistry& registry, SoftwareUpdater& updater, QMenuBar& bar, QObject* parent);

    /// The item of that object name ("newRaid", "exportGPX", "duplicate" …).
    QAction* action(const QString& name) const { return actions_.value(name); }
    QMenu* menu(const QString& name) const { return menus_.value(name); }
    /// The focused window model the commands act on; the registry's key
    /// window model unless a test sets another.
    WindowModel* window() const;
    void setWindowModel(WindowModel* model);

    /// The open panel of the import commands (Qt file dialogs over the window
    /// unless a test gives its own).
    void setOpenPanel(std::shared_ptr<OpenPanel> panel);

    /// Re-evaluates every enabled state and the duplicate item's title.
    void refresh();

    /// "Nouveau parcours…": a new route, then its selection in that window.
    QCoro::Task<> newRoute(QPointer<WindowModel> model);

private:
    void build(QMenuBar& bar, QWidget* shortcutScope);
    QAction* add(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut = {});
    void watch(WindowModel* model);
    std::set<Uuid> selection() const;

    WindowRegistry& registry_;
    SoftwareUpdater& updater_;
    QPointer<WindowModel> window_;
    std::shared_ptr<OpenPanel> openPanel_;
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QList<QMetaObject::Connection> modelConnections_;
};

} // namespace corvel
