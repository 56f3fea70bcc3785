#pragma once
// The content of a main window: sidebar, list and detail columns, the
// toolbar (mode picker, exit from full screen, stage panel, progress of the
// map export and of a web publication), the smart-filter editor and import
// review sheets and the error alert; it keeps the window's list in step with
// the library and asks for a scan of the watched folder when the window shows
// and whenever it becomes active. The detail column shows the selected item's
// screen from the registry's factory for its kind (an empty column while no
// factory serves it), and the screen of the statistics or map mode from the
// registry's factory for that mode.

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/SmartFilter.h"
#include "Corvel/Library/ImportSheetView.h"
#include "Corvel/Library/SmartFilterEditor.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/ModeScreen.h"

class QButtonGroup;
class QLabel;
class QSplitter;
#include <QMessageBox>
class QStackedWidget;
class QToolButton;

namespace corvel {

class ActivityListView;
class ContentColumns;
class LibraryModel;
class AppServices;
class ExportProgressLabel;

class MainWindow;
class MapOverviewView;
class SidebarView;
class StatisticsView;
class StagedRouteOverviewMap;

class WindowModel;
class WindowRegistry;

class ContentView final : public QWidget {
    Q_OBJECT

public:
    /// Fills `window` (content and toolbar); `openWindow` opens an item's window.
    /// Without a registry the detail column has no item or mode screens. The
    /// hub is only handed to the screens it builds; what the content itself
    /// reads comes from the window's models.
    ContentView(MainWindow& window, AppServices& services, std::function<void(const Uuid&)> openWindow,
                WindowRegistry* registry = nullptr);
    /// The same over the registry's hub, its item windows and its screen factories.
    ContentView(MainWindow& window, WindowRegistry& registry);

    LibraryModel& listVM() const noexcept { return listVM_; }
    SidebarView* sidebar() const noexcept { return sidebar_; }
    /// Which columns show, the sidebar's toggle.
    ContentColumns& columns() const noexcept { return *columns_; }
    ActivityListView* list() const noexcept { return list_; }
    SmartFilterEditor* filterEditor() const { return editor_; }
    ImportSheetView* importSheet() const { return importSheet_; }
    QMessageBox* errorAlert() const { return alert_; }
    /// The map mode's screens and the full-window raid map, once built.
    MapOverviewView* overviewMap() const;
    StagedRouteOverviewMap* routeMap() const;
    MapOverviewView* raidMap() const;
    /// The statistics mode's screen while that mode shows.
    StatisticsView* statisticsView() const;
    /// The item screen the detail column holds, if any.
    QWidget* itemScreen() const;

    /// Where the maps it builds from now on take their tiles (tests: a loopback server).
    void setMapTileSource(TrackMapView::TileSource source) { mapTiles_ = std::move(source); }

    /// The raid selected in the raids list's activities, earliest first.
    std::vector<ActivitySummary> raidStages() const;
    /// The selected listed activities in list order, or every listed one.
    std::vector<ActivitySummary> overviewActivities() const;

    /// The list model's scope, type, year and smart filter from the sidebar's destination.
    void applySidebarFilters();
    /// The task run each time the window's content comes on screen.
    QCoro::Task<> onDisplay();

private:
    void buildToolbar();
    void refreshToolbar();
    void refreshDetail();
    /// The activities mode's detail: the selected item's screen, or no screen.
    void refreshItemScreen();
    /// The screen of that item, kept or taken over in place when it shows one of its kind; none without a factory.
    QWidget* screenFor(ItemKind kind, const Uuid& id);
    void dropItemScreen();
    /// The mode's screen from the registry's factory for it, made on entry, fed what the list shows.
    void refreshModeScreen(VisualizationMode mode);
    void dropModeScreensBut(VisualizationMode mode);
    QWidget* modeScreen(VisualizationMode mode) const;
    ModeInputs modeInputs() const;
    void refreshColumns();
    void refreshRaidMap();
    /// The listed activity of the selection's first identifier, if the library has it.
    const ActivitySummary* firstSelected() const;
    void openActivity(const Uuid& id);
    void followEditingFilter();
    void followPendingImports();
    void followImportError();
    void showStravaArchiveSummary(const QString& summary);
    QCoro::Task<> saveEditedFilter(SmartFilter filter);

    MainWindow& window_;
    WindowModel& model_;
    AppServices& services_;
    WindowRegistry* registry_;
    LibraryModel& listVM_;
    SidebarView* sidebar_;
    ActivityListView* list_;
    QStackedWidget* listColumn_;
    QStackedWidget* detail_;
    QButtonGroup* modes_ = nullptr;
    QToolButton* exitFullscreen_ = nullptr;
    QToolButton* stagePanel_ = nullptr;
    ExportProgressLabel* mapProgress_ = nullptr;
    ExportProgressLabel* webProgress_ = nullptr;
    // The toolbar shows and hides its widgets through their actions.
    QAction* pickerAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QAction* stageAction_ = nullptr;
    QAction* mapProgressAction_ = nullptr;
    QAction* webProgressAction_ = nullptr;
    QSplitter* split_;
    ContentColumns* columns_;
    std::optional<TrackMapView::TileSource> mapTiles_;
    QPointer<MapOverviewView> raidMap_;
    /// The screens of the modes built so far and how to feed them.
    struct ShownMode {
        QPointer<QWidget> widget;
        std::function<void(const ModeInputs&)> show;
        bool freshAtEachEntry = false;
    };
    std::map<VisualizationMode, ShownMode> modeScreens_;
    /// The item screen shown in the detail column and what it shows.
    struct ShownScreen {
        ItemKind kind;
        Uuid id;
        QPointer<QWidget> widget;
        std::function<void(const Uuid&)> showItem;
    };
    std::optional<ShownScreen> screen_;
    QPointer<SmartFilterEditor> editor_;
    QPointer<ImportSheetView> importSheet_;
    QPointer<QMessageBox> alert_;
};

} // namespace corvel
