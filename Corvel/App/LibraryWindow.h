#pragma once
// The library in the application's windows.

namespace corvel {

class AppServices;
class WindowRegistry;

/// Plugs the library into the registry: every window model gets an
/// ActivityListViewModel over the hub, every main window a ContentView; the
/// overview map and its PNG export are declared available.
void installLibraryWindow(WindowRegistry& registry, AppServices& services);

} // namespace corvel
