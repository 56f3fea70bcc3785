// The process entry: the Qt application, then Corvel's application object and
// its first main window.
#include <QApplication>
#include <QIcon>

#include <clocale>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/CorvelApp.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowRegistry.h"

int main(int argc, char** argv)
{
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvel"));
    QApplication::setOrganizationDomain(QStringLiteral("velmont.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.velmont.Corvel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corvel.svg")));
    std::setlocale(LC_ALL, "");

    corvel::CorvelApp app(corvel::AppServices::shared(), corvel::UpdateGate::shared());
    corvel::MainWindow* first = app.windows().openMainWindow();
    QObject::connect(first, &corvel::GatedWindow::normalContentShown, &app, [&app] { app.exportShellState(); });
    app.exportShellState();
    return QApplication::exec();
}
