#pragma once
// The screens of library items. One factory per kind of item (activity,
// route, raid, stage) is set on the window registry at start-up; the main
// window's detail column, the item windows and the stage windows all build
// their item's screen through it. A kind without a factory leaves those
// places as they are without a screen (an empty area once the item is found).

#include <functional>
#include <memory>
#include <optional>

#include "Corvel/Session/ItemIdentity.h"
#include "Corvel/Shell/StageWindowRef.h"
#include "CorvelCore/Platform/Uuid.h"

class QWidget;

namespace corvel {

class AppNavigationModel;
class AppServices;
class GatedWindow;
class ItemSession;
class WindowModel;
class WindowRegistry;

/// Where a screen sits.
enum class ScreenPlace {
    mainWindow,  ///< a main window's detail column
    itemWindow,  ///< the window of one activity, route or raid
    stageWindow, ///< the window of one stage
};

/// What a screen is built with. The references outlive the screen.
struct ScreenContext {
    ItemKind kind;
    ScreenPlace place;
    /// The activity, route or raid; for a stage, its route.
    Uuid id;
    /// The stage (set for a stage screen only).
    std::optional<StageWindowRef> stage;
    AppServices& services;
    /// Opens item and stage windows.
    WindowRegistry& windows;
    /// The model of the window the screen sits in: its list (`listVM()`), counters and exports.
    WindowModel& window;
    /// That window's navigation (selection, selected stage, inspector).
    AppNavigationModel& navigation;
    /// The window the screen sits in (the parent of its sheets).
    GatedWindow& host;
    /// The widget the screen is built under; its place takes it over.
    QWidget* parent;
    /// The item's session, made by the registry for this screen, which keeps it.
    std::shared_ptr<ItemSession> session = nullptr;

    bool isStandaloneWindow() const noexcept { return place != ScreenPlace::mainWindow; }
};

/// What a factory builds.
struct ItemScreen {
    QWidget* widget = nullptr;
    /// Set by a screen without an identity of its own: it takes another item
    /// of its kind in place when the main window's selection moves to it.
    /// Unset: another item gets a fresh screen.
    std::function<void(const Uuid&)> showItem;
};

/// Builds the screen of `context.id` (or `context.stage`); a null widget
/// leaves the place as it is without a screen.
using ScreenFactory = std::function<ItemScreen(const ScreenContext&)>;

} // namespace corvel
