/*
 * Gives the registry two factories, one for list models and one for main window content, which
 * hold the hub and the registry by reference, so both must outlive any call to them.
 */
#include "Corvel/App/LibraryWindow.h"

#include "Corvel/App/ContentView.h"
#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowRegistry.h"

namespace corvel {

void installLibraryWindow(WindowRegistry& registry, AppServices& services)
{
    registry.setFeatureAvailable(ShellFeature::mapImageExport, true);
    registry.setListModelFactory([&services](SqliteActivityRepository&) -> std::unique_ptr<WindowListModel> {
        return std::make_unique<LibraryModel>(services);
    });
    registry.setMainContentFactory([&registry](MainWindow& window) { new ContentView(window, registry); });
}

} // namespace corvel
