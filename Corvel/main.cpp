// The process entry: the Qt application, then Corvel's application object
// with its parts plugged in, and its first main window.
#include <QApplication>

#include <cstdlib>

#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/SingleInstance.h"
#include "Corvel/App/Startup.h"
#include "Corvel/App/StartupGuards.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/UpdateGate.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "video/Film/TrackVideoExporter.h"

int main(int argc, char** argv)
{
    corvel::keepHomePrivate();
    QApplication qtApp(argc, argv);
    corvel::describeApplication();
    // One instance per home: a second one hands over to the first.
    corvel::SingleInstance instance(corvel::SingleInstance::standardRuntimeFolder(), corvel::AppFolders::dataFolder());
    if (!instance.acquire()) {
        instance.askFirstToShow();
        corvel::showAlreadyOpen();
        return EXIT_SUCCESS;
    }
    if (!corvel::openStoreOrExplain(corvel::PersistenceController::defaultStoreFile(),
                                    [] { corvel::PersistenceController::openShared(); }))
        return EXIT_FAILURE;
    // The only instance, before any film of its own: what killed films left goes.
    corvel::Film::sweepLeftovers({});
    corvel::CorvelApp app(corvel::AppServices::shared(), corvel::UpdateGate::shared());
    // Once: a settings file found damaged was kept aside and replaced.
    corvel::tellDamagedSettings(app.services().defaults(), app.services().keyValueStore());
    corvel::moveRoutingKeysToKeyring(app.services().defaults(), corvel::SecretStore::shared());
    corvel::installParts(app, corvel::SecretStore::shared());
    corvel::openFirstWindow(app);
    QObject::connect(&instance, &corvel::SingleInstance::showRequested, &app, [&app] { app.showFrontWindow(); });
    return QApplication::exec();
}
