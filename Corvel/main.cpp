// The process entry: the Qt application, then Corvel's application object
// with its parts plugged in, and its first main window.
#include <QApplication>

#include "Corvel/App/CorvelApp.h"
#include "Corvel/App/Startup.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/UpdateGate.h"
#include "CorvelCore/Platform/SecretStore.h"

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    corvel::describeApplication();
    corvel::CorvelApp app(corvel::AppServices::shared(), corvel::UpdateGate::shared());
    corvel::installParts(app, corvel::SecretStore::shared());
    corvel::openFirstWindow(app);
    return QApplication::exec();
}
