#pragma once
// The raid screen: its toolbar row (exports, calendar, inspector toggle), the
// column of sections over RaidScreenModel, the inspector that shows the
// selected stage's activity screen (slid over the column in the main window,
// beside it in a raid window of its own) and the alert "Export du raid".

#include <QPointer>
#include <QWidget>

#include <memory>

#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Raid/RaidFullscreenMap.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Shell/ItemScreen.h"
#include "CorvelCore/Platform/PreferenceKey.h"

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;

namespace corvel {

class FilmOptionsSheet;
class FilmController;
class RaidFilmPublicationCard;
class RaidWebPublicationCard;

class OpenPanel;
class RouteSection;
class RaidCoverView;
class RaidMapCard;
class RaidNotesEditor;
class RaidParticipantsGrid;
class RaidStageLayoutSheet;
class RaidStagesList;
class RaidStatisticsTiles;
class RaidTitleBlock;
class RaidWebSite;
class SlideOverInspector;

class RaidDetailView final : public QWidget {
    Q_OBJECT
public:
    /// `context` (its references) outlives the view.
    RaidDetailView(const ScreenContext& context, RaidScreenModel::Inputs inputs, QWidget* parent = nullptr);
    ~RaidDetailView() override;

    RaidScreenModel& model() noexcept { return *model_; }
    void setOpenPanel(std::shared_ptr<OpenPanel> panel);
    /// Tiles of the map card and of the full-window map from elsewhere than the public servers.
    void setTileSource(const TrackMapView::TileSource& source);
    /// The raid's map over the whole raid window while it is asked for; none otherwise.
    RaidFullscreenMap* fullscreenMap() const noexcept { return fullscreenMap_; }

    RaidCoverView& cover() const noexcept { return *cover_; }
    RaidTitleBlock& titleBlock() const noexcept { return *title_; }
    RaidStatisticsTiles& tiles() const noexcept { return *tiles_; }
    RaidParticipantsGrid& participants() const noexcept { return *participants_; }
    RaidMapCard& mapCard() const noexcept { return *map_; }
    RaidStagesList& stages() const noexcept { return *stages_; }
    RaidNotesEditor& notes() const noexcept { return *notes_; }
    QPushButton* gpxButton() const noexcept { return gpx_; }
    QPushButton* webButton() const noexcept { return web_; }
    QPushButton* calendarButton() const noexcept { return calendar_; }
    /// The spinners the web and calendar buttons show in place of their labels while they work.
    QProgressBar* webBusySpinner() const noexcept { return webSpinner_; }
    QProgressBar* calendarBusySpinner() const noexcept { return calendarSpinner_; }
    RaidWebSite& webSite() const noexcept { return *webSite_; }
    /// The Informations section's cards of the published site and film.
    RaidWebPublicationCard& webCard() const noexcept { return *webCard_; }
    RaidFilmPublicationCard& filmCard() const noexcept { return *filmCard_; }
    QPushButton* notesSaveButton() const noexcept { return notesSave_; }
    /// The activity screen of the stage in the inspector; none while closed.
    QWidget* stageScreen() const noexcept { return stageScreen_; }
    QMessageBox* exportAlert() const noexcept { return alert_; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }

    /// The folder panel and the GPX export (the toolbar button).
    void exportGPX();
    /// The sheet of the raid's web site (the toolbar button).
    void openWebSheet();
    /// The raid film: its controller and its options sheet (the toolbar button).
    FilmController& filmController() noexcept { return *filmController_; }
    void openFilmOptions();
    FilmOptionsSheet* filmSheet() const noexcept { return filmSheet_; }
    /// The sheet "Disposition de l'étape" while a stage's layout is edited.
    RaidStageLayoutSheet* layoutSheet() const noexcept { return layoutSheet_; }

private:
    RouteSection* section(const QString& title, std::string_view symbol, const PreferenceKey<bool>& key,
                             int spacing, QWidget* content);
    void refreshToolbar();
    void refreshInspector();
    void refreshAlert();
    void refreshSections();
    void refreshLayoutSheet();
    void refreshFullscreenMap();
    /// "raidInspectorWidth", within the slide-over's bounds.
    double storedInspectorWidth() const;

    ScreenContext context_;
    std::unique_ptr<RaidScreenModel> model_;
    std::shared_ptr<OpenPanel> panel_;
    QScrollArea* scroll_;
    QSplitter* split_ = nullptr;
    SlideOverInspector* slideOver_ = nullptr;
    QWidget* inspector_;
    QWidget* stageScreen_ = nullptr;
    std::optional<Uuid> inspectedStage_;

    QProgressBar* progress_;
    QLabel* progressText_;
    QPushButton* gpx_;
    QPushButton* web_;
    RaidWebSite* webSite_;
    QPushButton* film_;
    QPushButton* calendar_;
    QProgressBar* webSpinner_ = nullptr;
    QProgressBar* calendarSpinner_ = nullptr;
    QToolButton* inspectorToggle_;
    QPushButton* notesSave_;
    QLabel* noStages_;
    QLabel* stagesCaption_;
    QMessageBox* alert_ = nullptr;
    FilmController* filmController_ = nullptr;
    FilmOptionsSheet* filmSheet_ = nullptr;
    RaidStageLayoutSheet* layoutSheet_ = nullptr;
    QPointer<RaidFullscreenMap> fullscreenMap_;
    std::optional<TrackMapView::TileSource> tileSource_;

    RaidCoverView* cover_;
    RaidTitleBlock* title_;
    RaidStatisticsTiles* tiles_;
    RaidParticipantsGrid* participants_;
    RaidMapCard* map_;
    RaidStagesList* stages_;
    RaidNotesEditor* notes_;
    RaidWebPublicationCard* webCard_;
    RaidFilmPublicationCard* filmCard_;
    std::vector<std::pair<RouteSection*, PreferenceKey<bool>>> sections_;
};

} // namespace corvel
