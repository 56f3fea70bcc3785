#pragma once
// The library in the application's windows.

namespace corvel {

class AppServices;
class WindowRegistry;

/// Plugs the library into the registry: every window model gets an
/// LibraryModel over the hub, every main window a ContentView; the
/// PNG export of the map is declared available. The statistics and map modes'
/// screens are their folders' own registrations.
void installLibraryWindow(WindowRegistry& registry, AppServices& services);

} // namespace corvel
