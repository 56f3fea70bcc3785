#include "Corvel/App/Startup.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <utility>

#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/LibraryWindow.h"
#include "Corvel/App/SingleInstance.h"
#include "Corvel/App/StartupGuards.h"
#include "Corvel/Map/MapModeScreen.h"
#include "Corvel/Raid/RaidScreen.h"
#include "Corvel/Route/RouteScreen.h"
#include "Corvel/Route/StageEditorScreen.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/LibraryJobs.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Statistics/StatisticsScreen.h"
#include "CorvelCore/Import/ElevationEnricher.h"
#include "CorvelCore/Import/GeocodeThrottler.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/ServiceHosts.h"
#include "CorvelCore/Routing/ConnectorRouter.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelQt/OffMainThread.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel {

namespace {

// The file dialogs' kinds of entries (their "Type" column), which Qt's French
// catalogue leaves in English.
class FileKindTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const std::pair<const char*, const char*> texts[] = {
            {"Folder", "Dossier"}, {"Drive", "Lecteur"}, {"Shortcut", "Raccourci"}, {"Unknown", "Inconnu"}};
        for (const auto& [english, french] : texts)
            if (qstrcmp(source, english) == 0)
                return QString::fromUtf8(french);
        return {};
    }
};

// Qt reads a picture by name (the style's PNG icons of a menu bar or a
// search field's clear button, first drawn by the first window) by asking
// every image-format plugin first, loading each one: some 14 ms. A worker
// loads them while the main thread builds its window.
void loadImagePluginsAside()
{
    (void)offMainThread([] {
        QByteArray nothing;
        QBuffer buffer(&nothing);
        buffer.open(QIODevice::ReadOnly);
        QImageReader(&buffer).canRead();
    });
}

} // namespace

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
    QCoreApplication::installTranslator(new FileKindTexts(QCoreApplication::instance()));
}

namespace {

// The hub's router, elevation and reverse geocoding over `hosts`.
void useServiceHosts(AppServices& hub, SecretStore& secrets, const ServiceHosts& hosts)
{
    ConnectorRouter::Configuration routing;
    routing.endpoints = {hosts.osrm, hosts.ign, hosts.openRouteService, hosts.graphHopper, hosts.brouter};
    hub.setRouter(std::make_unique<ConnectorRouter>(hub.defaults(), secrets, std::move(routing)));
    // The program's one hub keeps them until it ends.
    static const ElevationEnricher enricher(
        ElevationEnricher::Configuration{.ignBaseUrl = hosts.ign, .openTopoDataBaseUrl = hosts.openTopoData});
    static const NominatimGeocoder nominatim(NominatimGeocoder::Configuration{.baseUrl = hosts.nominatim});
    static ReverseGeocoder geocoder(nominatim, GeocodeThrottler::shared());
    hub.setElevationEnricher(enricher);
    hub.setReverseGeocoder(geocoder);
}

} // namespace

void installParts(CorvelApp& app, SecretStore& secrets)
{
    WindowRegistry& windows = app.windows();
    AppServices& hub = app.services();
    // Before the first map: the settings' tile servers, then the environment's.
    setConfiguredTileServers(tileServersFromConfiguration(hub.defaults().value(PreferenceKeys::tileServers)));
    // Before the first request: the web services' hosts, from the settings and
    // then the environment, for the hub's services and for those the screens
    // make themselves (place search, naming).
    const ServiceHosts hosts = serviceHostsFromConfiguration(hub.defaults().value(PreferenceKeys::serviceHosts));
    setConfiguredServiceHosts(hosts);
    useServiceHosts(hub, secrets, hosts);
    // "Préférences…" opens the settings window, which the update gate never covers.
    windows.setSettingsWindowFactory([&hub, &secrets] { return new PreferencesView(hub, secrets); });
    installLibraryWindow(windows, hub);
    // The item screens: one registration per screen folder.
    registerActivityScreen(windows);
    registerRouteScreen(windows);
    registerStageScreen(windows);
    registerRaidScreen(windows);
    // The main window's other modes: one registration per screen folder too.
    registerStatisticsScreen(windows);
    registerMapModeScreen(windows);
    // The stored figures follow the pause settings, from the start on.
    hub.libraryJobs().keepFiguresFresh();
    // A store an older version made reads its files again, in the background.
    hub.libraryJobs().rereadAfterUpgrade();
}

MainWindow* openFirstWindow(CorvelApp& app)
{
    MainWindow* first = app.windows().openMainWindow();
    QObject::connect(first, &GatedWindow::normalContentShown, &app, [&app] { app.exportShellState(); });
    app.keepExportingShellState();
    return first;
}

int runApplication(int argc, char** argv)
{
    keepHomePrivate();
    QApplication qtApp(argc, argv);
    loadImagePluginsAside();
    describeApplication();
    // One instance per home: a second one hands over to the first.
    SingleInstance instance(SingleInstance::standardRuntimeFolder(), AppFolders::dataFolder());
    if (!instance.acquire()) {
        instance.askFirstToShow();
        showAlreadyOpen();
        return EXIT_SUCCESS;
    }
    if (!openStoreOrExplain(PersistenceController::defaultStoreFile(), [] { PersistenceController::openShared(); }))
        return EXIT_FAILURE;
    // The only instance, before any film of its own: what killed films left goes.
    Film::sweepLeftovers({});
    CorvelApp app(AppServices::shared(), UpdateGate::shared());
    // Once: a settings file found damaged was kept aside and replaced.
    tellDamagedSettings(app.services().defaults(), app.services().keyValueStore());
    moveRoutingKeysToKeyring(app.services().defaults(), SecretStore::shared());
    installParts(app, SecretStore::shared());
    openFirstWindow(app);
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&app] { app.showFrontWindow(); });
    return QApplication::exec();
}

} // namespace corvel
