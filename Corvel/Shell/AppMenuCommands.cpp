/*
 * Builds one menu bar and keeps its items in step with the key window. Items that refresh()
 * updates are kept in actions_ under a name, and the names used there must match those given in
 * build(). A triggered item acts on window_, the model last taken from the registry, and does
 * nothing when there is none. setWindowModel() moves the signal connections from the old model to
 * the new; each of those signals, like the opening of a menu, ends in refresh(), which works out
 * every state afresh.
 */
#include "Corvel/Shell/AppMenuCommands.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoGroup>
#include <QUndoStack>

#include <algorithm>
#include <string>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppLinks.h"
#include "Corvel/Shell/AppNotifications.h"
#include "Corvel/Shell/SoftwareUpdater.h"
#include "Corvel/Shell/ImportCommands.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Shell/UndoKeys.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Style/Icons.h"
#include "Corvel/Style/MenuText.h"
#include "CorvelCore/Platform/Text.h"

namespace corvel {

namespace {

// False for null, since qobject_cast passes null through. Subclasses count too; a spin box is
// listed because it holds the focus itself in place of its inner line edit.
bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

/// Ctrl+Backspace deletes a word in a text field: while one has the focus,
/// the field keeps the key and the menu's deletion does not run.
class TextFieldKeepsDeletion final : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, so it sees the events of every object; the cheap test of the
    // type comes first.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut.
        // Accepting it turns the key into an ordinary key press for that widget, so the menu's
        // action is not triggered.
        if (event->type() == QEvent::ShortcutOverride && isTextField(qobject_cast<QWidget*>(watched))) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Backspace && (key->modifiers() & Qt::ControlModifier))
                event->accept();
        }
        // The event still goes on to the field: accepting it only marks it, it does not swallow
        // it.
        return QObject::eventFilter(watched, event);
    }
};

/// Runs a standard editing slot ("cut", "copy", "paste", "selectAll") on the focused field.
void editFocused(const char* slot)
{
    // Called by name because the field classes have no common base that declares these slots.
    // Without a focused field nothing happens.
    if (QWidget* focus = QApplication::focusWidget(); focus && isTextField(focus))
        QMetaObject::invokeMethod(focus, slot);
}

/// "Tout sélectionner": the focused field's text, or every row of the
/// focused list that takes several (the library's activities).
void selectAllFocused()
{
    // May be null: the cast then fails and editFocused() checks again. A list that takes a single
    // row also falls through, and is ignored there as it is no text field.
    QWidget* focus = QApplication::focusWidget();
    if (auto* view = qobject_cast<QAbstractItemView*>(focus);
        view && (view->selectionMode() == QAbstractItemView::ExtendedSelection
                 || view->selectionMode() == QAbstractItemView::MultiSelection)) {
        view->selectAll();
        return;
    }
    editFocused("selectAll");
}

void openHttps(const QUrl& url)
{
    // Without a site AppLinks gives an empty URL, which ends here silently, as does any scheme
    // other than https.
    if (url.isValid() && url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

} // namespace

// The window is the parent and so deletes this object; file dialogs open over it. The registry and
// the updater are used by later clicks and must live as long.
AppMenuCommands::AppMenuCommands(WindowRegistry& registry, SoftwareUpdater& updater, QMainWindow& window)
    : QObject(&window), registry_(registry), updater_(updater),
      openPanel_(std::make_shared<FileDialogOpenPanel>(&window))
{
    build(*window.menuBar(), &window);
}

// For a menu bar without a main window: the dialogs then have no parent, and the caller chooses
// the owner.
AppMenuCommands::AppMenuCommands(WindowRegistry& registry, SoftwareUpdater& updater, QMenuBar& bar, QObject* parent)
    : QObject(parent), registry_(registry), updater_(updater), openPanel_(std::make_shared<FileDialogOpenPanel>())
{
    build(bar, nullptr);
}

// The items look at openPanel_ when they are triggered, so a new panel also serves items that
// already exist. It must not be null, as they dereference it unchecked.
void AppMenuCommands::setOpenPanel(std::shared_ptr<OpenPanel> panel) { openPanel_ = std::move(panel); }

// The name is both the object name and the key in actions_. It has to be unique: a second action
// with the same name would replace the first, which refresh() could then no longer reach.
QAction* AppMenuCommands::add(QMenu* menu, const QString& name, const QString& title, const QKeySequence& shortcut)
{
    auto* action = menu->addAction(title);
    action->setObjectName(name);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    actions_.insert(name, action);
    return action;
}

// Called once by each constructor. The actions are made first, then the signals are connected, and
// the current window is taken last, since refresh() expects the actions to be there.
void AppMenuCommands::build(QMenuBar& bar, QWidget* shortcutScope)
{
    (void)shortcutScope;
    // A local static, so the filter is installed once for the process, however many menu bars are
    // built. The application object must already exist, and owns it.
    static TextFieldKeepsDeletion* const keeper = [] {
        auto* filter = new TextFieldKeepsDeletion(qApp);
        qApp->installEventFilter(filter);
        return filter;
    }();
    (void)keeper;

    // The import items capture the object behind this reference, not the local name, so they stay
    // valid after build() returns for as long as the registry's services live.
    AppServices& services = registry_.services();

    // ---- The application menu
    QMenu* app = bar.addMenu(QStringLiteral("Corvel"));
    menus_.insert(QStringLiteral("app"), app);
    connect(add(app, QStringLiteral("checkForUpdates"), QStringLiteral("Rechercher les mises à jour…")),
            &QAction::triggered, this, [this] { updater_.checkForUpdates(); });
    app->addSeparator();
    connect(add(app, QStringLiteral("preferences"), QStringLiteral("Préférences…"), QKeySequence(QStringLiteral("Ctrl+,"))),
            &QAction::triggered, this, [this] { registry_.showSettingsWindow(); });
    app->addSeparator();
    // Closing the windows, instead of calling quit(), lets each one answer its close event; a
    // window that refuses keeps the application running.
    connect(add(app, QStringLiteral("quit"), QStringLiteral("Quitter Corvel"), QKeySequence(QStringLiteral("Ctrl+Q"))),
            &QAction::triggered, qApp, &QApplication::closeAllWindows);

    // ---- File
    QMenu* file = bar.addMenu(QStringLiteral("Fichier"));
    menus_.insert(QStringLiteral("file"), file);
    file->setToolTipsVisible(true);
    connect(add(file, QStringLiteral("newWindow"), QStringLiteral("Nouvelle fenêtre"), QKeySequence(QStringLiteral("Ctrl+N"))),
            &QAction::triggered, this, [this] { registry_.openMainWindow(); });
    connect(add(file, QStringLiteral("closeWindow"), QStringLiteral("Fermer la fenêtre"), QKeySequence(QStringLiteral("Ctrl+W"))),
            &QAction::triggered, this, [] {
                // Acts on whichever window is active, the settings included, and not on window_;
                // null while another application has the focus.
                if (QWidget* active = QApplication::activeWindow())
                    active->close();
            });
    file->addSeparator();
    connect(add(file, QStringLiteral("newRaid"), QStringLiteral("Nouveau raid…"), QKeySequence(QStringLiteral("Ctrl+Shift+N"))),
            &QAction::triggered, this, [this] {
                // window_ is read at the click, not captured, so the item follows the key window.
                if (window_)
                    window_->requestNewRaid();
            });
    connect(add(file, QStringLiteral("newRoute"), QStringLiteral("Nouveau parcours…"), QKeySequence(QStringLiteral("Ctrl+Alt+N"))),
            &QAction::triggered, this, [this] {
                // The returned task is not awaited: it starts at once and goes on after this
                // handler has returned.
                if (window_)
                    newRoute(window_);
            });
    file->addSeparator();
    connect(add(file, QStringLiteral("importFiles"), QStringLiteral("Importer des fichiers GPX/FIT…"), QKeySequence(QStringLiteral("Ctrl+O"))),
            &QAction::triggered, this, [this, &services] { importFiles(services, *openPanel_); });
    // Hands over the shared pointer itself, unlike its neighbours, so the import can hold the
    // panel beyond this call.
    connect(add(file, QStringLiteral("importWatchedFolder"), QStringLiteral("Importer depuis HealthFit / dossier synchronisé…"),
                QKeySequence(QStringLiteral("Ctrl+Shift+O"))),
            &QAction::triggered, this, [this, &services] { importFromWatchedFolder(services, openPanel_); });
    connect(add(file, QStringLiteral("importHealth"), QStringLiteral("Importer depuis Apple Santé (export ZIP)…")),
            &QAction::triggered, this, [this, &services] { importAppleHealthExport(services, *openPanel_); });
    connect(add(file, QStringLiteral("importStrava"), QStringLiteral("Importer un export Strava (ZIP ou dossier)…")),
            &QAction::triggered, this, [this, &services] { importStravaExport(services, *openPanel_); });
    file->addSeparator();
    connect(add(file, QStringLiteral("exportGPX"), QStringLiteral("Exporter l'activité en GPX…"), QKeySequence(QStringLiteral("Ctrl+E"))),
            &QAction::triggered, this, [this] {
                if (window_)
                    window_->exportSelectedAsGPX();
            });
    connect(add(file, QStringLiteral("exportPDF"), QStringLiteral("Exporter l'activité en PDF…"),
                QKeySequence(QStringLiteral("Ctrl+Shift+P"))),
            &QAction::triggered, this, [this] {
                if (window_)
                    window_->exportSelectedAsPDF();
            });
    QMenu* png = file->addMenu(QStringLiteral("Exporter la carte en PNG"));
    png->menuAction()->setObjectName(QStringLiteral("exportPNG"));
    // A submenu is greyed through its menu action, so that action is entered by hand under the
    // name refresh() uses.
    actions_.insert(QStringLiteral("exportPNG"), png->menuAction());
    menus_.insert(QStringLiteral("exportPNG"), png);
    connect(add(png, QStringLiteral("exportPNGView"), QStringLiteral("Exporter la vue")), &QAction::triggered, this, [this] {
        if (window_)
            window_->requestMapExport(false);
    });
    connect(add(png, QStringLiteral("exportPNGRoute"), QStringLiteral("Exporter tout le parcours")), &QAction::triggered, this, [this] {
        if (window_)
            window_->requestMapExport(true);
    });

    // ---- Edit: the standard editing group, then the track operations
    QMenu* edit = bar.addMenu(QStringLiteral("Édition"));
    menus_.insert(QStringLiteral("edit"), edit);
    // The steps of the editor the key window shows. The screens hold the keys
    // (a second shortcut on them in the window would refuse both): the items
    // only show them.
    const auto step = [this, edit](const char* name, const QString& title, const char* keys, void (QUndoGroup::*run)()) {
        QAction* action = add(edit, QString::fromLatin1(name), title, QKeySequence(QString::fromLatin1(keys)));
        action->setShortcutContext(Qt::WidgetShortcut);
        // Undo and redo go to the group, which passes them to its active stack and does nothing
        // without one.
        connect(action, &QAction::triggered, this, [this, run] {
            if (window_)
                (window_->undoGroup().*run)();
        });
    };
    // The titles start without a step's name; refresh() adds it when there is something to undo or
    // redo.
    step("undo", undoMenuTitle({}), "Ctrl+Z", &QUndoGroup::undo);
    step("redo", redoMenuTitle({}), "Ctrl+Shift+Z", &QUndoGroup::redo);
    edit->addSeparator();
    // Standard keys take the platform's own combinations. The four items below look for the
    // focused widget when they are triggered, so they need no window model.
    connect(add(edit, QStringLiteral("cut"), QStringLiteral("Couper"), QKeySequence::Cut), &QAction::triggered, this,
            [] { editFocused("cut"); });
    connect(add(edit, QStringLiteral("copy"), QStringLiteral("Copier"), QKeySequence::Copy), &QAction::triggered, this,
            [] { editFocused("copy"); });
    connect(add(edit, QStringLiteral("paste"), QStringLiteral("Coller"), QKeySequence::Paste), &QAction::triggered, this,
            [] { editFocused("paste"); });
    connect(add(edit, QStringLiteral("selectAll"), QStringLiteral("Tout sélectionner"), QKeySequence::SelectAll),
            &QAction::triggered, this, [] { selectAllFocused(); });
    edit->addSeparator();
    // For items that only call one method of the key window. data() is needed because QPointer has
    // no ->* operator.
    const auto request = [this](QMenu* menu, const char* name, const QString& title, void (WindowModel::*operation)()) {
        connect(add(menu, QString::fromLatin1(name), title), &QAction::triggered, this, [this, operation] {
            if (window_)
                (window_.data()->*operation)();
        });
    };
    request(edit, "duplicate", QStringLiteral("Dupliquer"), &WindowModel::requestDuplicate);
    request(edit, "split", QStringLiteral("Découper la trace…"), &WindowModel::requestSplit);
    request(edit, "simplify", QStringLiteral("Simplifier la trace…"), &WindowModel::requestSimplify);
    request(edit, "clean", QStringLiteral("Nettoyer les points aberrants…"), &WindowModel::requestClean);
    request(edit, "reverse", QStringLiteral("Inverser le sens de la trace"), &WindowModel::requestReverse);
    request(edit, "merge", QStringLiteral("Fusionner les traces…"), &WindowModel::requestMerge);

    // ---- View
    QMenu* view = bar.addMenu(QStringLiteral("Présentation"));
    menus_.insert(QStringLiteral("view"), view);
    // The new mode comes back through visualizationModeChanged, which refreshes the menus:
    // choosing the map overview is thus what makes the PNG export available.
    const auto mode = [this](QMenu* menu, const char* name, const QString& title, const char* keys, VisualizationMode m) {
        connect(add(menu, QString::fromLatin1(name), title, QKeySequence(QString::fromLatin1(keys))), &QAction::triggered,
                this, [this, m] {
                    if (window_)
                        window_->navigation().setVisualizationMode(m);
                });
    };
    mode(view, "modeActivities", QStringLiteral("Activités"), "Ctrl+1", VisualizationMode::activities);
    mode(view, "modeStatistics", QStringLiteral("Statistiques"), "Ctrl+2", VisualizationMode::statistics);
    mode(view, "modeMapOverview", QStringLiteral("Vue d'ensemble"), "Ctrl+3", VisualizationMode::mapOverview);
    view->addSeparator();
    QAction* reload = add(view, QStringLiteral("reloadMaps"), QStringLiteral("Recharger les cartes"), QKeySequence(QStringLiteral("Ctrl+R")));
    reload->setToolTip(QStringLiteral("Re-télécharge les tuiles des cartes visibles (utile si une carte ne s'est pas chargée)"));
    // Qt menus show no tooltips unless asked to.
    view->setToolTipsVisible(true);
    // Posted to the shared notifications and not to window_, so it also works without a key
    // window.
    connect(reload, &QAction::triggered, this, [] { AppNotifications::shared().postReloadMapTiles(); });

    // ---- Activité
    QMenu* activity = bar.addMenu(QStringLiteral("Activité"));
    menus_.insert(QStringLiteral("activity"), activity);
    connect(add(activity, QStringLiteral("renameFromRoute"), QStringLiteral("Renommer d'après le parcours"),
                QKeySequence(QStringLiteral("Ctrl+Shift+R"))),
            &QAction::triggered, this, [this] {
                if (window_)
                    window_->renameFromRoute(selection());
            });
    QMenu* types = activity->addMenu(QStringLiteral("Changer le type"));
    types->menuAction()->setObjectName(QStringLiteral("changeType"));
    actions_.insert(QStringLiteral("changeType"), types->menuAction());
    menus_.insert(QStringLiteral("changeType"), types);
    for (const auto& [category, members] : groupedByCategory()) {
        // An empty category would leave an empty submenu.
        if (members.empty())
            continue;
        QMenu* target = types;
        std::vector<ActivityType> sorted = members;
        // A category with one type puts it directly in the parent menu; one with three gets a
        // submenu, sorted by the displayed names in the user's language and not by the order of
        // the enumeration.
        if (sorted.size() > 1) {
            target = types->addMenu(menuText(displayName(category)));
            std::sort(sorted.begin(), sorted.end(), [](ActivityType a, ActivityType b) {
                return Text::localizedCaseInsensitiveCompare(displayName(a), displayName(b)) < 0;
            });
        }
        for (const ActivityType type : sorted) {
            QAction* item = target->addAction(Icons::named(symbolName(type)), menuText(displayName(type)));
            // These items are not entered in actions_: refresh() greys the whole submenu as
            // "changeType". The name is built from the raw value, so it does not depend on the
            // displayed text.
            item->setObjectName(QStringLiteral("type:") + QString::fromUtf8(rawValue(type).data()));
            connect(item, &QAction::triggered, this, [this, type] {
                if (window_)
                    window_->changeType(selection(), type);
            });
        }
    }
    request(activity, "repair", QStringLiteral("Réparer (ré-analyser le fichier source)"), &WindowModel::requestRepair);
    request(activity, "elevation", QStringLiteral("Générer le profil altimétrique"), &WindowModel::requestElevation);
    activity->addSeparator();
    request(activity, "webExport", QStringLiteral("Exporter en page web…"), &WindowModel::requestWebExport);
    request(activity, "video", QStringLiteral("Créer une vidéo…"), &WindowModel::requestVideo);
    request(activity, "share", QStringLiteral("Partager…"), &WindowModel::requestShare);
    activity->addSeparator();
    // In a text field the filter above keeps this key, so deleting a word there does not delete
    // activities.
    connect(add(activity, QStringLiteral("delete"), QStringLiteral("Supprimer"), QKeySequence(QStringLiteral("Ctrl+Backspace"))),
            &QAction::triggered, this, [this] {
                if (window_)
                    window_->deleteActivities(selection());
            });

    // ---- Help
    QMenu* help = bar.addMenu(QStringLiteral("Aide"));
    menus_.insert(QStringLiteral("help"), help);
    connect(add(help, QStringLiteral("help"), QStringLiteral("Aide Corvel")), &QAction::triggered, this,
            [this] { openHttps(registry_.gate().environment().links.helpPage()); });

    // Both open pages of the product site: without one they would do nothing
    // visible, so they say why they cannot be chosen.
    if (!registry_.gate().environment().links.isConfigured()) {
        // Done once: refresh() never touches these two names, so they stay greyed for the life of
        // the menu bar. Both were added above, so the lookup cannot give null.
        for (const char* name : {"help", "checkForUpdates"}) {
            QAction* a = actions_.value(QString::fromLatin1(name));
            a->setEnabled(false);
            a->setToolTip(QStringLiteral("Aucun site web de Corvel n'est configuré (variable CORVEL_WEBSITE_URL)."));
        }
        app->setToolTipsVisible(true);
        help->setToolTipsVisible(true);
    }

    // Refreshing as a menu opens also catches state that changed without any of the watched
    // signals. The submenus in menus_ are included.
    for (QMenu* menu : menus_)
        connect(menu, &QMenu::aboutToShow, this, &AppMenuCommands::refresh);
    connect(&registry_, &WindowRegistry::keyWindowModelChanged, this,
            [this] { setWindowModel(registry_.keyWindowModel()); });
    // These two signals matter for items that depend on what the application offers, not on the
    // window: the preferences, and the items tied to a ShellFeature.
    connect(&registry_, &WindowRegistry::settingsWindowFactoryChanged, this, &AppMenuCommands::refresh);
    connect(&registry_, &WindowRegistry::featuresChanged, this, &AppMenuCommands::refresh);
    // The signal above reports later changes only; a window that is already the key one has to be
    // fetched here.
    setWindowModel(registry_.keyWindowModel());
    refresh();
}

WindowModel* AppMenuCommands::window() const { return window_; }

// Null is allowed and greys the items that need a window. Passing the same model again just renews
// its connections.
void AppMenuCommands::setWindowModel(WindowModel* model)
{
    // The old connections go first. Otherwise a window in the background would still refresh this
    // menu bar, and each return to a window would add another set.
    for (const auto& connection : modelConnections_)
        disconnect(connection);
    modelConnections_.clear();
    window_ = model;
    if (model)
        watch(model);
    refresh();
}

// Only appends to modelConnections_, so the caller must have emptied it. Every connection made
// here has to be added to that list, or it would outlast the switch to another window.
void AppMenuCommands::watch(WindowModel* model)
{
    AppNavigationModel& navigation = model->navigation();
    modelConnections_ << connect(&navigation, &AppNavigationModel::listSelectionChanged, this, &AppMenuCommands::refresh)
                      << connect(&navigation, &AppNavigationModel::sidebarSelectionChanged, this, &AppMenuCommands::refresh)
                      << connect(&navigation, &AppNavigationModel::visualizationModeChanged, this, &AppMenuCommands::refresh);
    // A window may have no list model; its selection and mode are followed all the same.
    if (WindowListModel* list = model->listVM())
        modelConnections_ << connect(list, &WindowListModel::listChanged, this, &AppMenuCommands::refresh);
    QUndoGroup& steps = model->undoGroup();
    // Two loops, because these signals carry a bool and those below a text, and one initializer
    // list cannot mix their types. refresh() takes no argument, so Qt drops the value.
    for (auto changed : {&QUndoGroup::canUndoChanged, &QUndoGroup::canRedoChanged})
        modelConnections_ << connect(&steps, changed, this, &AppMenuCommands::refresh);
    for (auto changed : {&QUndoGroup::undoTextChanged, &QUndoGroup::redoTextChanged})
        modelConnections_ << connect(&steps, changed, this, &AppMenuCommands::refresh);
    // Another editor coming to the front changes what both items refer to, even when neither stack
    // has moved.
    modelConnections_ << connect(&steps, &QUndoGroup::activeStackChanged, this, &AppMenuCommands::refresh);
    // Emitted from QObject's destructor, when the WindowModel part is already gone, so the handler
    // passes null and must not use the model.
    modelConnections_ << connect(model, &QObject::destroyed, this, [this] { setWindowModel(nullptr); });
}

// A copy, taken when an item is triggered, so later changes of the selection do not alter a
// command under way; empty without a window.
std::set<Uuid> AppMenuCommands::selection() const
{
    return window_ ? window_->navigation().listSelection() : std::set<Uuid>{};
}

// Without a model every condition below that asks for one is false, so those items are greyed
// without a separate branch.
void AppMenuCommands::refresh()
{
    WindowModel* model = window_;
    const bool hasSelection = model && !model->navigation().listSelection().empty();
    const bool canEditTrack = model && model->canEditTrack();
    const bool canEditActivityTrack = model && model->canEditActivityTrack();
    // Merging takes at least two activities: with one selected the item stays grey even if its
    // track can be edited.
    const bool canMerge = model && canEditActivityTrack && model->selectedActivities().size() >= 2;
    const bool mapOverviewShown = model && model->navigation().visualizationMode() == VisualizationMode::mapOverview;
    const auto built = [this](ShellFeature feature) { return registry_.isFeatureAvailable(feature); };
    const auto enable = [this](const char* name, bool enabled) {
        // An unknown name is passed over silently, so a misspelt one leaves its item as it was.
        if (QAction* a = actions_.value(QString::fromLatin1(name)))
            a->setEnabled(enabled);
    };

    // Opening the settings needs a factory for their window, which may be registered after the
    // menus were built; its signal brings us back here.
    enable("preferences", registry_.hasSettingsWindowFactory());
    QUndoGroup* steps = model ? &model->undoGroup() : nullptr;
    enable("undo", steps && steps->canUndo());
    enable("redo", steps && steps->canRedo());
    // Without a step the empty text gives the plain title again, the same as at the start.
    if (QAction* a = actions_.value(QStringLiteral("undo")))
        a->setText(undoMenuTitle(steps && steps->canUndo() ? steps->undoText() : QString()));
    if (QAction* a = actions_.value(QStringLiteral("redo")))
        a->setText(redoMenuTitle(steps && steps->canRedo() ? steps->redoText() : QString()));
    enable("newRaid", hasSelection);
    // Greyed, it says what it waits for.
    if (QAction* a = actions_.value(QStringLiteral("newRaid")))
        a->setToolTip(hasSelection ? QStringLiteral("Crée un raid des activités sélectionnées.")
                                   : QStringLiteral("Sélectionnez d'abord dans la liste les activités du raid."));
    // Depends on the planner alone: a new course starts from nothing, so no selection is asked
    // for.
    enable("newRoute", built(ShellFeature::routePlanner));
    enable("exportGPX", hasSelection);
    enable("exportPDF", hasSelection && built(ShellFeature::pdfReport));
    // Only the map overview can be exported as a picture, so the mode counts here and the
    // selection does not.
    enable("exportPNG", mapOverviewShown && built(ShellFeature::mapImageExport));
    enable("modeStatistics", built(ShellFeature::statistics));
    enable("modeMapOverview", built(ShellFeature::mapOverview));
    for (const char* name : {"renameFromRoute", "changeType", "repair", "elevation", "share", "delete"})
        enable(name, hasSelection);
    enable("webExport", hasSelection && built(ShellFeature::webExport));
    enable("video", hasSelection && built(ShellFeature::video));
    enable("duplicate", hasSelection);
    // Splitting and reversing follow canEditTrack(); the three operations after them follow the
    // separate condition for an activity's track.
    enable("split", canEditTrack);
    enable("reverse", canEditTrack);
    enable("simplify", canEditActivityTrack);
    enable("clean", canEditActivityTrack);
    enable("merge", canMerge);
    // The title comes from the model, as it can depend on what is selected; without a window it
    // falls back to the one given in build().
    if (QAction* duplicate = actions_.value(QStringLiteral("duplicate")))
        duplicate->setText(model ? model->duplicateTitle() : QStringLiteral("Dupliquer"));
}

// Creates a course, reloads the list, then selects the course. The window may close during either
// wait, so the model is held by QPointer and checked after each one. After the first wait no
// member of this object is used; keep it so, as the menu can go with its window.
QCoro::Task<> AppMenuCommands::newRoute(QPointer<WindowModel> model)
{
    if (!model)
        co_return;
    auto creating = registry_.services().trackEdits().newRoute();
    // The task is held in a local of the coroutine, which keeps it alive through the wait.
    const std::optional<Uuid> id = co_await creating;
    // No id means that no course was made, so nothing is reloaded or selected.
    if (!id || !model)
        co_return;
    // Reloaded before the selection, so that the list can already hold the course when it is
    // selected. Without a list this step is skipped.
    if (WindowListModel* list = model->listVM()) {
        auto reloading = list->reload();
        co_await reloading;
    }
    if (model)
        model->navigation().selectCourse(*id);
}

} // namespace corvel
