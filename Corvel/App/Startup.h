#pragma once
// What main() wires together, in order: the application's identity, the
// parts plugged into the window registry (the settings window, the library,
// the screen of each kind of item), then the first main window.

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

} // namespace corvel
