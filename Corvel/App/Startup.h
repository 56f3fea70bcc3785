#pragma once
// The program's run, which main() hands over to: the application's identity,
// the one instance per home, the store, the parts plugged into the window
// registry (the settings window, the library, the screen of each kind of
// item), then the first main window.

namespace corvel {

class CorvelApp;
class MainWindow;
class SecretStore;

/// The application's name, domain, desktop entry and icon, the user's locale
/// for the C library, and French for Qt's own texts and the default QLocale.
void describeApplication();

/// Plugs every part into `app`'s window registry, before any window opens.
/// A screen folder adds its one registration here (`registerActivityScreen(windows)`).
void installParts(CorvelApp& app, SecretStore& secrets);

/// Opens the first main window and, when CORVEL_SHELL_STATE asks for it,
/// exports the shell state from then on.
MainWindow* openFirstWindow(CorvelApp& app);

/// The whole run of the program, in order: a private home, the Qt
/// application, the single instance (a second one hands over and ends), the
/// store, the leftovers of killed films, the application with its parts, the
/// first window, the event loop. Returns the process's exit status.
int runApplication(int argc, char** argv);

} // namespace corvel
