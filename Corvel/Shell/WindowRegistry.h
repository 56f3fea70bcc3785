#pragma once
// The application's top-level windows: any number of main windows, at most
// one window per item identifier and per stage reference, and the one
// settings window. It knows the key (active) window and gives the menu
// commands that window's model: the main and item windows publish theirs, the
// stage and settings windows none. The parts built elsewhere plug in here: the
// library's list model and main window content, the screen of each kind of
// item and of each mode of a main window, the settings window, and the menu bar of the windows that carry one.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/ModeScreen.h"
#include "Corvel/Shell/StageWindowRef.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/Uuid.h"

class QMainWindow;
class QWidget;

namespace corvel {

class AppServices;
class ItemWindow;
class MainWindow;
class StageWindow;
class UpdateGate;
class WindowModel;

/// The parts whose menu commands wait for them: shown and disabled until the
/// part declares itself available.
enum class ShellFeature {
    pdfReport,      ///< "Exporter l'activité en PDF…"
    mapImageExport, ///< "Exporter la carte en PNG"
    webExport,      ///< "Exporter en page web…"
    video,          ///< "Créer une vidéo…"
    statistics,     ///< "Statistiques"
    mapOverview,    ///< "Vue d'ensemble"
    routePlanner,   ///< "Nouveau parcours…"
};

class WindowRegistry final : public QObject {
    Q_OBJECT

public:
    using MainContentFactory = std::function<void(MainWindow&)>;
    using SettingsWindowFactory = std::function<QWidget*()>;
    using MenuBarInstaller = std::function<void(QMainWindow&)>;

    WindowRegistry(AppServices& services, UpdateGate& gate, QObject* parent = nullptr);
    ~WindowRegistry() override;

    // ---- Plugs

    /// Makes the list model of every new window model.
    void setListModelFactory(WindowListModelFactory factory) { listModelFactory_ = std::move(factory); }
    /// Fills a new main window's content area and toolbar.
    void setMainContentFactory(MainContentFactory factory) { mainContentFactory_ = std::move(factory); }
    /// Builds the screen of one kind of item, wherever such an item shows (a
    /// main window's detail column, an item or a stage window); one per kind.
    void setScreenFactory(ItemKind kind, ScreenFactory factory);
    bool hasScreenFactory(ItemKind kind) const { return screenFactories_.contains(kind); }
    /// The screen that `context.kind`'s factory builds, handed a new item session; none without a factory.
    ItemScreen makeScreen(const ScreenContext& context) const;
    /// Builds the screen of a main window's mode (statistics, map mode); one per mode.
    void setModeScreenFactory(VisualizationMode mode, ModeScreenFactory factory);
    bool hasModeScreenFactory(VisualizationMode mode) const { return modeScreenFactories_.contains(mode); }
    /// The screen that `context.mode`'s factory builds; none without a factory.
    ModeScreen makeModeScreen(const ModeScreenContext& context) const;
    /// How the item sessions read stored tracks (tests count the reads); none: the hub's store.
    void setTrackReader(TrackReader reader) { trackReader_ = std::move(reader); }
    /// Makes the settings window (a top-level widget the registry keeps while open).
    void setSettingsWindowFactory(SettingsWindowFactory factory);
    bool hasSettingsWindowFactory() const noexcept { return static_cast<bool>(settingsWindowFactory_); }
    /// Gives the main and item windows their menu bar.
    void setMenuBarInstaller(MenuBarInstaller installer) { menuBarInstaller_ = std::move(installer); }
    /// What the update sheet's "Mettre à jour" runs in every main window.
    void setUpdateAction(std::function<void()> action) { updateAction_ = std::move(action); }
    /// What every new window model runs for "Exporter l'activité en PDF…"; declares the PDF report built.
    void setPdfReportExport(PdfReportExport exporter);
    /// Declares a part built: its menu commands follow their own rules from now on.
    void setFeatureAvailable(ShellFeature feature, bool available);
    bool isFeatureAvailable(ShellFeature feature) const { return availableFeatures_.contains(feature); }

    // ---- Opening

    /// A new window model over the hub's store, with its list model when one is plugged.
    std::unique_ptr<WindowModel> makeWindowModel();
    MainWindow* openMainWindow();
    /// The window of that activity, route or raid, opened or brought to the front.
    ItemWindow* openItemWindow(const Uuid& id);
    /// The window of that stage, opened or brought to the front.
    StageWindow* openStageWindow(const StageWindowRef& ref);
    /// The settings window, made on first use; none while no factory is plugged.
    QWidget* showSettingsWindow();

    // ---- What is open

    std::vector<MainWindow*> mainWindows() const;
    ItemWindow* itemWindow(const Uuid& id) const;
    StageWindow* stageWindow(const StageWindowRef& ref) const;
    QWidget* settingsWindow() const { return settingsWindow_; }

    /// The active window among ours, or none.
    QWidget* keyWindow() const { return keyWindow_; }
    /// The model the key window publishes: a main or item window's; none otherwise.
    WindowModel* keyWindowModel() const;
    /// Makes `window` the key window (the platform's activation calls it too).
    void setKeyWindow(QWidget* window);

    AppServices& services() const noexcept { return services_; }
    UpdateGate& gate() const noexcept { return gate_; }

signals:
    void keyWindowModelChanged();
    void settingsWindowFactoryChanged();
    void featuresChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void track(QWidget* window);
    void saveMainWindowGeometry(QWidget& window);
    void followActiveWindow();

    AppServices& services_;
    UpdateGate& gate_;
    WindowListModelFactory listModelFactory_;
    MainContentFactory mainContentFactory_;
    std::map<ItemKind, ScreenFactory> screenFactories_;
    std::map<VisualizationMode, ModeScreenFactory> modeScreenFactories_;
    TrackReader trackReader_;
    SettingsWindowFactory settingsWindowFactory_;
    MenuBarInstaller menuBarInstaller_;
    std::function<void()> updateAction_;
    PdfReportExport pdfReportExport_;
    std::vector<QPointer<MainWindow>> mainWindows_;
    std::map<Uuid, QPointer<ItemWindow>> itemWindows_;
    std::map<StageWindowRef, QPointer<StageWindow>> stageWindows_;
    QPointer<QWidget> settingsWindow_;
    QPointer<QWidget> keyWindow_;
    std::set<ShellFeature> availableFeatures_;
};

} // namespace corvel
