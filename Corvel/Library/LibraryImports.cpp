// The hub's imports as the library window follows them.
#include "Corvel/Library/LibraryImports.h"

#include "Corvel/Library/LibraryModel.h"
#include "Corvel/Services/AppServices.h"

namespace corvel {

// Passes the window's import requests to the application services and relays the news of imports
// and copies back to it. The pending imports and the error are read from the services when asked,
// so what the window shows follows imports started elsewhere too. Connecting with `this` as
// receiver lets Qt drop the links when this object is destroyed.
LibraryImports::LibraryImports(LibraryModel& library)
    : library_(library)
{
    // What the window shows of the imports and copies, wherever they were asked.
    AppServices& services = library_.services();
    connect(&services, &AppServices::pendingImportsChanged, this, &LibraryImports::pendingImportsChanged);
    connect(&services, &AppServices::importErrorChanged, this, &LibraryImports::importErrorChanged);
    connect(&services.imports(), &ImportFlows::stravaArchiveImported, this, &LibraryImports::stravaArchiveImported);
    connect(&services.trackEdits(), &TrackEdits::copyMade, this, &LibraryImports::copyMade);
}

void LibraryImports::importFiles(std::vector<std::filesystem::path> files)
{
    library_.services().imports().prepareImport(std::move(files));
}

QCoro::Task<> LibraryImports::scanWatchedFolder()
{
    auto scanning = library_.services().imports().autoScanWatchedFolder();
    co_await scanning;
}

bool LibraryImports::hasPendingImports() const { return !library_.services().pendingImports().empty(); }

QString LibraryImports::importError() const { return library_.services().importError(); }

void LibraryImports::dismissImportError()
{
    AppServices& services = library_.services();
    // A null string stands for no error. The check avoids setting it again when there is nothing
    // to dismiss.
    if (!services.importError().isNull())
        services.setImportError(QString());
}

} // namespace corvel
