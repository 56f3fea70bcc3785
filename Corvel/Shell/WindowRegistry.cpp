/*
 * Opens the application's top-level windows, finds them again, and supplies them with the models,
 * screens and menu bars plugged in beforehand. The opening functions record a new window and pass
 * it to `track` before placing and showing it, so that activation already recognises it. Focus
 * changes lead through `followActiveWindow` to `setKeyWindow`; the key window decides which model
 * the menu commands get and over which window the next one is centred. Plugs are read when a
 * window or screen is made, so they must be set before the first opening.
 */
#include "Corvel/Shell/WindowRegistry.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/WindowPlacement.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"

namespace corvel {

WindowRegistry::WindowRegistry(AppServices& services, UpdateGate& gate, QObject* parent)
    : QObject(parent), services_(services), gate_(gate)
{
    // The signal's two widgets are ignored: the slot asks for the active window itself, which also
    // covers the focus going to no widget.
    connect(qApp, &QApplication::focusChanged, this, &WindowRegistry::followActiveWindow);
    // Quitting closes no window first: the main window's place is kept here too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // One geometry is stored for all main windows, so the loop stops at the first visible one,
        // in the order of opening.
        for (const auto& window : mainWindows_)
            if (window && window->isVisible()) {
                saveMainWindowGeometry(*window);
                break;
            }
    });
}

// Windows are held by guarded pointers only, so the registry's end deletes none of them.
WindowRegistry::~WindowRegistry() = default;

void WindowRegistry::setSettingsWindowFactory(SettingsWindowFactory factory)
{
    settingsWindowFactory_ = std::move(factory);
    emit settingsWindowFactoryChanged();
}

void WindowRegistry::setScreenFactory(ItemKind kind, ScreenFactory factory)
{
    // An empty factory unregisters the kind. Storing it instead would make `hasScreenFactory`
    // answer true and `makeScreen` call an empty function, which throws.
    if (factory)
        screenFactories_[kind] = std::move(factory);
    else
        screenFactories_.erase(kind);
}

ItemScreen WindowRegistry::makeScreen(const ScreenContext& context) const
{
    const auto found = screenFactories_.find(context.kind);
    if (found == screenFactories_.end())
        return ItemScreen{};
    // The caller's context is constant, so a copy carries the session; one already set in it is
    // replaced.
    ScreenContext withSession = context;
    const ItemIdentity identity{context.kind, context.id,
                                context.stage ? std::optional<Uuid>(context.stage->stageId) : std::nullopt};
    // Made only once a factory is found, and anew on each call: two screens of the same item do
    // not share a session through here.
    withSession.session = std::make_shared<ItemSession>(services_, identity, trackReader_);
    return found->second(withSession);
}

void WindowRegistry::setModeScreenFactory(VisualizationMode mode, ModeScreenFactory factory)
{
    if (factory)
        modeScreenFactories_[mode] = std::move(factory);
    else
        modeScreenFactories_.erase(mode);
}

ModeScreen WindowRegistry::makeModeScreen(const ModeScreenContext& context) const
{
    const auto found = modeScreenFactories_.find(context.mode);
    return found == modeScreenFactories_.end() ? ModeScreen{} : found->second(context);
}

void WindowRegistry::setFeatureAvailable(ShellFeature feature, bool available)
{
    // `insert` and `erase` both tell whether the set changed, so declaring the same state twice
    // emits nothing.
    const bool changed = available ? availableFeatures_.insert(feature).second : availableFeatures_.erase(feature) > 0;
    if (changed)
        emit featuresChanged();
}

void WindowRegistry::setPdfReportExport(PdfReportExport exporter)
{
    pdfReportExport_ = std::move(exporter);
    // Stored before the feature is declared, so that a slot of `featuresChanged` making a model
    // already gets the new exporter. An empty exporter withdraws the feature. Models made earlier
    // are not updated here.
    setFeatureAvailable(ShellFeature::pdfReport, static_cast<bool>(pdfReportExport_));
}

std::unique_ptr<WindowModel> WindowRegistry::makeWindowModel()
{
    SqliteActivityRepository& repository = services_.repository();
    // Without a list factory the model is built with a null list.
    std::unique_ptr<WindowListModel> list = listModelFactory_ ? listModelFactory_(repository) : nullptr;
    auto model = std::make_unique<WindowModel>(repository, std::move(list));
    model->setPdfReportExport(pdfReportExport_);
    return model;
}

MainWindow* WindowRegistry::openMainWindow()
{
    // Read before the new window is recorded, else it would never be true. Destroyed windows do
    // not count, so a main window opened after the last one is gone is a first one again.
    const bool first = mainWindows().empty();
    QWidget* over = first ? nullptr : keyWindow_.data();
    auto* window = new MainWindow(makeWindowModel(), gate_);
    window->setUpdateAction(updateAction_);
    if (menuBarInstaller_)
        menuBarInstaller_(*window);
    if (mainContentFactory_)
        mainContentFactory_(*window);
    // Recorded after the plugs have filled it: until here `mainWindows` does not list it.
    mainWindows_.emplace_back(window);
    track(window);
    window->installEventFilter(this);
    // The first window opens where the last one closed (size, place, screen,
    // maximised); the others over the window they come from.
    const auto saved = services_.defaults().value(PreferenceKeys::mainWindowGeometry);
    // Only the first window reads the saved place. `restoreGeometry` returns false on data it
    // cannot use, and the default placement below takes over.
    if (first && saved && window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*saved)))) {
        WindowPlacement::keepOnScreen(*window);
    } else {
        // The size is a wish: in an available area of 1280 × 720, 40 pixels go to the title bar
        // and the window gets 1280 × 680, if its minimum allows.
        WindowPlacement::place(*window, QSize(1280, 800), over);
    }
    window->show();
    return window;
}

void WindowRegistry::saveMainWindowGeometry(QWidget& window)
{
    // The geometry is binary, so Base64 turns it into text for the string setting. Each save
    // overwrites the last.
    services_.defaults().set(PreferenceKeys::mainWindowGeometry, window.saveGeometry().toBase64().toStdString());
}

bool WindowRegistry::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the window handles its close, while its geometry is still that of the
    // open window. The event is then passed on, not consumed.
    if (event->type() == QEvent::Close)
        if (auto* main = qobject_cast<MainWindow*>(watched))
            saveMainWindowGeometry(*main);
    return QObject::eventFilter(watched, event);
}

ItemWindow* WindowRegistry::openItemWindow(const Uuid& id)
{
    // Null for an unknown identifier and for a window already destroyed; both lead to a new one.
    if (ItemWindow* open = itemWindow(id)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // Taken before the new window is activated and becomes the key window itself.
    QWidget* over = keyWindow_.data();
    auto* window = new ItemWindow(id, makeWindowModel(), *this);
    if (menuBarInstaller_)
        menuBarInstaller_(*window);
    itemWindows_[id] = window;
    track(window);
    WindowPlacement::place(*window, QSize(), over);
    // Opened on the user's request: it comes to the front as the key window.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

StageWindow* WindowRegistry::openStageWindow(const StageWindowRef& ref)
{
    if (StageWindow* open = stageWindow(ref)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    QWidget* over = keyWindow_.data();
    // Unlike an item window, it gets no menu bar here, and `keyWindowModel` gives no model for it.
    auto* window = new StageWindow(ref, makeWindowModel(), *this);
    stageWindows_[ref] = window;
    track(window);
    WindowPlacement::place(*window, QSize(), over);
    // Opened on the user's request: it comes to the front as the key window.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QWidget* WindowRegistry::showSettingsWindow()
{
    if (!settingsWindow_) {
        if (!settingsWindowFactory_)
            return nullptr;
        QWidget* window = settingsWindowFactory_();
        if (!window)
            return nullptr;
        // Closing deletes the window and clears the guarded pointer, so the next call runs the
        // factory again.
        window->setAttribute(Qt::WA_DeleteOnClose);
        settingsWindow_ = window;
        track(window);
        WindowPlacement::place(*window, window->size(), keyWindow_.data());
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
    return settingsWindow_;
}

std::vector<MainWindow*> WindowRegistry::mainWindows() const
{
    std::vector<MainWindow*> result;
    // Skips pointers already cleared by a destruction whose entry is not erased yet.
    for (const auto& window : mainWindows_)
        if (window)
            result.push_back(window);
    return result;
}

ItemWindow* WindowRegistry::itemWindow(const Uuid& id) const
{
    const auto found = itemWindows_.find(id);
    return found == itemWindows_.end() ? nullptr : found->second.data();
}

StageWindow* WindowRegistry::stageWindow(const StageWindowRef& ref) const
{
    const auto found = stageWindows_.find(ref);
    return found == stageWindows_.end() ? nullptr : found->second.data();
}

WindowModel* WindowRegistry::keyWindowModel() const
{
    if (auto* main = qobject_cast<MainWindow*>(keyWindow_.data()))
        return &main->model();
    if (auto* item = qobject_cast<ItemWindow*>(keyWindow_.data()))
        return &item->model();
    return nullptr;
}

void WindowRegistry::setKeyWindow(QWidget* window)
{
    if (keyWindow_ == window)
        return;
    // Read before the key window changes. Models are compared, not windows: going from a stage
    // window to the settings changes the key window but emits nothing, as both have no model.
    WindowModel* before = keyWindowModel();
    keyWindow_ = window;
    if (keyWindowModel() != before)
        emit keyWindowModelChanged();
}

void WindowRegistry::track(QWidget* window)
{
    // Qt clears guarded pointers before it emits `destroyed`, so the dead entries are found by
    // being null. `window` is only compared here, not dereferenced: its derived parts are already
    // gone.
    connect(window, &QObject::destroyed, this, [this, window] {
        std::erase_if(mainWindows_, [](const QPointer<MainWindow>& w) { return w.isNull(); });
        std::erase_if(itemWindows_, [](const auto& entry) { return entry.second.isNull(); });
        std::erase_if(stageWindows_, [](const auto& entry) { return entry.second.isNull(); });
        // A null pointer may be the key window just destroyed, so listeners are told to ask again,
        // even if no window was key before.
        if (keyWindow_.isNull() || keyWindow_ == window) {
            keyWindow_ = nullptr;
            emit keyWindowModelChanged();
        }
    });
}

void WindowRegistry::followActiveWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return; // another application is in front: the last key window stays key
    QWidget* ours = nullptr;
    // Climbs from the active window through its parents, so that a dialog opened over a main
    // window keeps that main window key.
    for (QWidget* w = active; w; w = w->parentWidget()) {
        const bool known = std::any_of(mainWindows_.begin(), mainWindows_.end(), [w](const auto& m) { return m == w; }) ||
                           std::any_of(itemWindows_.begin(), itemWindows_.end(), [w](const auto& e) { return e.second == w; }) ||
                           std::any_of(stageWindows_.begin(), stageWindows_.end(), [w](const auto& e) { return e.second == w; }) ||
                           settingsWindow_ == w;
        if (known) {
            ours = w;
            break;
        }
    }
    // An active window with none of ours above it leaves the key window as it was.
    if (ours)
        setKeyWindow(ours);
}

} // namespace corvel
