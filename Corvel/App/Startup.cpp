#include "Corvel/App/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>

#include "Corvel/Activity/ActivityScreen.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/StageEditorScreen.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelMapKit/TileServers.h"

namespace corvel {

void describeApplication()
{
    QApplication::setApplicationName(QStringLiteral("Corvel"));
    QApplication::setOrganizationDomain(QStringLiteral("velmont.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.velmont.Corvel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvel.svg")));
    std::setlocale(LC_ALL, "");
    // The interface is French whatever the system's language: Qt's own
    // dialogs (file, colour, message boxes) through its French catalogue, and
    // dates, month and day names (the date pickers) through the default locale.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto* qtTexts = new QTranslator(QCoreApplication::instance());
    if (qtTexts->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qt"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
}

void installParts(CorvelApp& app, SecretStore& secrets)
{
    WindowRegistry& windows = app.windows();
    AppServices& hub = app.services();
    // Before the first map: the settings' tile servers, then the environment's.
    setConfiguredTileServers(tileServersFromConfiguration(hub.defaults().value(PreferenceKeys::tileServers)));
    // "Préférences…" opens the settings window, which the update gate never covers.
    windows.setSettingsWindowFactory([&hub, &secrets] { return new PreferencesView(hub, secrets); });
    installLibraryWindow(windows, hub);
    // The item screens: one registration per screen folder.
    registerActivityScreen(windows);
    registerRouteScreen(windows);
    registerStageScreen(windows);
}

MainWindow* openFirstWindow(CorvelApp& app)
{
    MainWindow* first = app.windows().openMainWindow();
    QObject::connect(first, &GatedWindow::normalContentShown, &app, [&app] { app.exportShellState(); });
    app.keepExportingShellState();
    return first;
}

} // namespace corvel
