#pragma once
// The application: the service hub, the update gate, the updater behind
// "Rechercher les mises à jour…" and "Mettre à jour", the window registry and
// the menus. Made once by main() after the QApplication (the parts are then
// plugged into its registry, see Startup.h); lives for the whole process.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvel {

class AppServices;
class SoftwareUpdater;
class UpdateGate;
class WindowRegistry;

class CorvelApp final : public QObject {
    Q_OBJECT

public:
    CorvelApp(AppServices& services, UpdateGate& gate, QObject* parent = nullptr);
    ~CorvelApp() override;

    AppServices& services() const noexcept { return services_; }
    UpdateGate& updateGate() const noexcept { return updateGate_; }
    SoftwareUpdater& updaterController() const noexcept { return *updaterController_; }
    WindowRegistry& windows() const noexcept { return *windows_; }

    /// Makes the "Documents" folder of the Drive folder and writes its
    /// ".initialized" marker, with one console line naming the folder; none
    /// (no folder can be found) gives the "unavailable" line. Any thread.
    static void prepareDriveFolder(const std::optional<std::filesystem::path>& driveRoot);

    /// Brings the key window forward (raised, restored, activated), else the
    /// first main window, else a new main window: what a second instance asks.
    void showFrontWindow();

    /// When CORVEL_SHELL_STATE names a file, writes there the open windows'
    /// kinds, titles, badge texts and the titles of the rows their list
    /// shows, and the named buttons and text fields of every visible window
    /// with their place on the screen, and the control with the keyboard as a
    /// screen reader names it (the end-to-end tests read it).
    void exportShellState() const;
    /// The same, again whenever that state changes, until the application ends.
    void keepExportingShellState();

private:
    AppServices& services_;
    UpdateGate& updateGate_;
    std::unique_ptr<SoftwareUpdater> updaterController_;
    std::unique_ptr<WindowRegistry> windows_;
    mutable std::string lastExport_;
};

} // namespace corvel
