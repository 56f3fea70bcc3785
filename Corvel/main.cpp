// The process entry: the Qt application, then Corvel's application object and
// its first main window.
#include <QApplication>
#include <QIcon>

#include <clocale>

#include "Corvel/Library/ContentView.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/CorvelApp.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Settings/PreferencesView.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/SecretStore.h"

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvel"));
    QApplication::setOrganizationDomain(QStringLiteral("velmont.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.velmont.Corvel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvel.svg")));
    std::setlocale(LC_ALL, "");

    corvel::CorvelApp app(corvel::AppServices::shared(), corvel::UpdateGate::shared());
    // "Préférences…" opens the settings window, which the update gate never covers.
    app.windows().setSettingsWindowFactory(
        [] { return new corvel::PreferencesView(corvel::AppServices::shared(), corvel::SecretStore::shared()); });
    corvel::installLibraryWindow(app.windows(), corvel::AppServices::shared());
    corvel::MainWindow* first = app.windows().openMainWindow();
    QObject::connect(first, &corvel::GatedWindow::normalContentShown, &app, [&app] { app.exportShellState(); });
    app.keepExportingShellState();
    return QApplication::exec();
}
