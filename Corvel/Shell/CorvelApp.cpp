/*
 * Sets up the application shell: the update command, the window registry with its menu bars, and a
 * folder prepared in the background. The constructor builds the updater and registry first, since
 * the menu installer uses both for each window it receives. exportShellState separately writes a
 * JSON description of the main windows when an environment variable names a file.
 */
#include "Corvel/Shell/CorvelApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrent>

#include <cstdlib>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/AppMenuCommands.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/VersionBadge.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"

namespace corvel {

void SoftwareUpdater::checkForUpdates()
{
    gate_.check();
    // Read after the check. An invalid address or a scheme other than https opens nothing.
    const QUrl page = gate_.downloadURL();
    if (page.isValid() && page.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(page);
}

CorvelApp::CorvelApp(AppServices& services, UpdateGate& gate, QObject* parent)
    : QObject(parent), services_(services), updateGate_(gate),
      updaterController_(std::make_unique<SoftwareUpdater>(gate)),
      windows_(std::make_unique<WindowRegistry>(services, gate))
{
    windows_->setMenuBarInstaller([this](QMainWindow& window) {
        new AppMenuCommands(*windows_, *updaterController_, window);
    });
    // Nobody waits for the Drive folder's preparation, nor reads its outcome.
    const std::filesystem::path drive = AppFolders::driveFolder();
    // The path is captured by value and the app object not at all, so the task can outlast the
    // constructor and even the object.
    QThreadPool::globalInstance()->start([drive] {
        prepareUbiquityContainer(drive.empty() ? std::nullopt : std::optional<std::filesystem::path>(drive));
    });
}

CorvelApp::~CorvelApp() = default;

void CorvelApp::prepareUbiquityContainer(const std::optional<std::filesystem::path>& driveRoot)
{
    if (!driveRoot) {
        consoleLine("Corvel: ubiquity container 'iCloud.com.velmont.Corvel' unavailable");
        return;
    }
    consoleLine("Corvel: ubiquity container resolved at " + driveRoot->string());
    const std::filesystem::path documents = *driveRoot / "Documents";
    // A failure to create the folder isn't reported; the marker then fails to open and nothing is
    // written.
    std::error_code ignored;
    std::filesystem::create_directories(documents, ignored);
    QSaveFile marker(QString::fromStdString((documents / ".initialized").string()));
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write("Corvel initialized\n");
        // QSaveFile replaces the target only on commit, so an interrupted write leaves no partial
        // marker.
        marker.commit();
    }
}

void CorvelApp::exportShellState() const
{
    const char* file = std::getenv("CORVEL_SHELL_STATE");
    if (file == nullptr || *file == '\0')
        return;
    Json windows = Json::array();
    const auto describe = [&windows](const char* kind, const GatedWindow& window) {
        Json entry = Json::object();
        entry["kind"] = kind;
        entry["title"] = window.windowTitle().toStdString();
        // The badge is read only while the window shows its normal content; otherwise the entry
        // carries an empty string and updateRequired is true.
        entry["badge"] = window.showsNormalContent() ? window.badge()->text().toStdString() : std::string();
        entry["updateRequired"] = !window.showsNormalContent();
        windows.push_back(std::move(entry));
    };
    for (MainWindow* window : windows_->mainWindows())
        describe("main", *window);
    Json state = Json::object();
    state["windows"] = std::move(windows);
    const auto text = JsonText::dump(state);
    QSaveFile out(QString::fromLocal8Bit(file));
    // If the dump yields no text, the file isn't opened and an earlier export stays as it was.
    if (text && out.open(QIODevice::WriteOnly)) {
        out.write(text->data(), static_cast<qint64>(text->size()));
        out.commit();
    }
}

} // namespace corvel
