#pragma once
// The screens of a main window's modes beside the list's items: the
// statistics and the map mode. One factory per mode is set on the window
// registry at start-up, as the item screens' are; the main window's detail
// column builds its mode's screen through it and hands it what the list shows
// at each change. A mode without a factory shows an empty detail column.

#include <functional>
#include <optional>
#include <vector>

#include "Corvel/Shell/AppNavigationModel.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"

class QWidget;

namespace corvel {

class AppServices;
class GatedWindow;
class WindowModel;

/// What a mode's screen is built with. The references outlive the screen.
struct ModeScreenContext {
    VisualizationMode mode;
    AppServices& services;
    /// The main window's model: its list, counters, exports and full-screen flags.
    WindowModel& window;
    AppNavigationModel& navigation;
    /// The window the screen sits in (the parent of its sheets).
    GatedWindow& host;
    /// The widget the screen is built under; the detail column takes it over.
    QWidget* parent;
    /// Shows an activity in the activities mode (a record or a track picked on the screen).
    std::function<void(const Uuid&)> openActivity;
};

/// What the main window's list shows, handed to the mode's screen at each change.
struct ModeInputs {
    /// The selected listed activities in list order, or every listed one.
    std::vector<ActivitySummary> shown;
    /// Every listed one (the selected raid's stages while a raid is selected in the raids list).
    std::vector<ActivitySummary> listed;
    bool selectionActive = false;
    /// The route first in the selection, if it is one.
    std::optional<ActivitySummary> route;
};

/// What a mode's factory builds.
struct ModeScreen {
    QWidget* widget = nullptr;
    /// Takes what the list shows now (called once the screen is placed, then at each change).
    std::function<void(const ModeInputs&)> show;
    /// Whether the screen is built anew at each entry into its mode (the statistics start
    /// over); otherwise it stays, hidden, while another mode shows.
    bool freshAtEachEntry = false;
};

using ModeScreenFactory = std::function<ModeScreen(const ModeScreenContext&)>;

} // namespace corvel
