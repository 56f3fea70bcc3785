#include "Corvel/App/CorvelApp.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QThreadPool>

#include <cstdlib>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ItemEdits.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/SoftwareUpdater.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/VersionBadge.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/Style.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"

namespace corvel {

CorvelApp::CorvelApp(AppServices& services, UpdateGate& gate, QObject* parent)
    : QObject(parent), services_(services), updateGate_(gate),
      updaterController_(std::make_unique<SoftwareUpdater>(gate)),
      windows_(std::make_unique<WindowRegistry>(services, gate))
{
    // A dark desktop's palette may leave its placeholder role black.
    Style::keepPlaceholderReadable();
    windows_->setUpdateAction([this] { updaterController_->checkForUpdates(); });
    windows_->setMenuBarInstaller([this](QMainWindow& window) {
        new AppMenuCommands(*windows_, *updaterController_, window);
    });
    // Nobody waits for the Drive folder's preparation, nor reads its outcome.
    // The hub's own container: a hub over other folders (a test's) never
    // writes into the user's.
    const auto& container = services.driveContainer();
    std::optional<std::filesystem::path> drive = container ? container->locate() : std::nullopt;
    if (drive && drive->empty())
        drive.reset();
    QThreadPool::globalInstance()->start([drive = std::move(drive), container] {
        // An away folder (a share not mounted) is not made again in its bare mount point.
        if (drive && container && container->awayFolder())
            return;
        prepareDriveFolder(drive);
    });
}

CorvelApp::~CorvelApp()
{
    // The windows' undo steps go with them, and the deletions they could still
    // undo become final on the library's write queue: the program ends once
    // those are done, their files gone from the synced folder.
    windows_.reset();
    services_.itemEdits().writes().waitForDone();
}

void CorvelApp::prepareDriveFolder(const std::optional<std::filesystem::path>& driveRoot)
{
    if (!driveRoot) {
        consoleLine("Corvel: Drive folder unavailable");
        return;
    }
    consoleLine("Corvel: Drive folder at " + driveRoot->string());
    const std::filesystem::path documents = *driveRoot / "Documents";
    std::error_code ignored;
    std::filesystem::create_directories(documents, ignored);
    try {
        AtomicFile::write(documents / ".initialized", "Corvel initialized\n");
    } catch (const std::filesystem::filesystem_error&) {
        // Only a sign for the user's other machines: the drive works without it.
    }
}

void CorvelApp::showFrontWindow()
{
    QWidget* window = windows_->keyWindow();
    if (window == nullptr) {
        const auto mains = windows_->mainWindows();
        window = mains.empty() ? windows_->openMainWindow() : mains.front();
    }
    if (window == nullptr)
        return;
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

void CorvelApp::exportShellState() const
{
    const char* file = std::getenv("CORVEL_SHELL_STATE");
    if (file == nullptr || *file == '\0')
        return;
    Json windows = Json::array();
    const auto describe = [&windows](const char* kind, const GatedWindow& window) {
        Json entry = Json::object();
        entry["kind"] = kind;
        entry["title"] = window.windowTitle().toStdString();
        entry["badge"] = window.showsNormalContent() ? window.badge()->text().toStdString() : std::string();
        entry["updateRequired"] = !window.showsNormalContent();
        entry["active"] = window.isActiveWindow();
        windows.push_back(std::move(entry));
    };
    for (MainWindow* window : windows_->mainWindows()) {
        describe("main", *window);
        Json rows = Json::array();
        if (const WindowListModel* list = window->model().listVM())
            for (const ActivitySummary& s : list->filteredActivities())
                rows.push_back(s.title);
        windows.back()["listTitles"] = std::move(rows);
    }
    for (QWidget* top : QApplication::topLevelWidgets())
        if (const auto* item = qobject_cast<const ItemWindow*>(top); item && item->isVisible())
            describe("item", *item);
    Json controls = Json::array();
    const auto place = [&controls](const QWidget& w, const char* kind, const QString& text, QRect rect) {
        const QPoint origin = w.mapToGlobal(rect.topLeft());
        controls.push_back(Json{{"kind", kind},
                                {"name", w.objectName().toStdString()},
                                {"text", text.toStdString()},
                                {"window", w.window()->windowTitle().toStdString()},
                                {"enabled", w.isEnabled()},
                                {"x", origin.x()},
                                {"y", origin.y()},
                                {"width", rect.width()},
                                {"height", rect.height()}});
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (const QPushButton* b : top->findChildren<QPushButton*>())
            if (b->isVisible() && !b->objectName().isEmpty())
                place(*b, "button", b->text(), b->rect());
        for (const QLineEdit* e : top->findChildren<QLineEdit*>())
            if (e->isVisible() && !e->objectName().isEmpty())
                place(*e, "field", e->text(), e->rect());
        for (const QLabel* l : top->findChildren<QLabel*>())
            if (l->isVisible() && !l->objectName().isEmpty())
                place(*l, "label", l->text(), l->rect());
        // Painted widgets that say what they show through their accessible
        // name, such as the figure tiles.
        for (const QWidget* w : top->findChildren<QWidget*>())
            if (w->isVisible() && !w->objectName().isEmpty() && !w->accessibleName().isEmpty())
                place(*w, "named", w->accessibleName(), w->rect());
        // Menu titles and the items of an open menu, where a click opens or runs them.
        for (const QMenuBar* bar : top->findChildren<QMenuBar*>())
            if (bar->isVisible())
                for (QAction* action : bar->actions())
                    if (const QRect r = bar->actionGeometry(action); !r.isEmpty())
                        place(*bar, "menu", action->text(), r);
        if (const auto* menu = qobject_cast<const QMenu*>(top))
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isEnabled())
                    if (const QRect r = menu->actionGeometry(action); !r.isEmpty())
                        place(*menu, "menuItem", action->text(), r);
        // A list's first row, where a click selects it.
        for (QAbstractItemView* v : top->findChildren<QAbstractItemView*>()) {
            if (!v->isVisible() || v->objectName().isEmpty() || !v->model() || v->model()->rowCount() == 0)
                continue;
            const QRect row = v->visualRect(v->model()->index(0, 0));
            const QWidget& viewport = *v->viewport();
            const QPoint origin = viewport.mapTo(v, row.topLeft());
            place(*v, "firstRow", QString::number(v->model()->rowCount()), QRect(origin, row.size()));
        }
    }
    Json state = Json::object();
    // The control with the keyboard, as a screen reader names it.
    if (QWidget* focused = QApplication::focusWidget()) {
        QString name, value, labels;
        bool box = false;
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focused)) {
            box = a->role() == QAccessible::ComboBox;
            name = a->text(QAccessible::Name);
            value = a->text(QAccessible::Value);
            for (const auto& [label, relation] : a->relations(QAccessible::Label))
                labels += (labels.isEmpty() ? QString() : QStringLiteral(" ")) + label->text(QAccessible::Name);
        }
        state["focus"] = Json{{"id", QString::number(reinterpret_cast<quintptr>(focused), 16).toStdString()},
                              {"className", focused->metaObject()->className()},
                              {"name", focused->objectName().toStdString()},
                              {"accessibleName", name.toStdString()},
                              {"value", value.toStdString()},
                              {"labelledBy", labels.toStdString()},
                              {"box", box},
                              {"window", focused->window()->windowTitle().toStdString()}};
    }
    state["windows"] = std::move(windows);
    state["controls"] = std::move(controls);
    const auto text = JsonText::dump(state);
    if (!text || *text == lastExport_)
        return;
    try {
        AtomicFile::write(std::filesystem::path(file), *text);
        lastExport_ = *text;
    } catch (const std::filesystem::filesystem_error&) {
        // Tried again at the next look.
    }
}

void CorvelApp::keepExportingShellState()
{
    const char* file = std::getenv("CORVEL_SHELL_STATE");
    if (file == nullptr || *file == '\0')
        return;
    exportShellState();
    // Only a test asks for the file; a look five times a second is enough
    // for it to follow what it drives.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { exportShellState(); });
    // A keyboard walk follows each move of the focus at once.
    connect(qApp, &QApplication::focusChanged, this, [this] { exportShellState(); });
    timer->start(200);
}

} // namespace corvel
