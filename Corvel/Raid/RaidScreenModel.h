#pragma once
// The state of one raid screen, without widgets: the stored raid and its
// working copy (the draft, saved only on the screen's explicit triggers
// through the raid's one column writer), its members (both read from the
// store through the raid's item session at each library revision, so no
// library list is needed behind it; stage edits go through the item edits),
// the map tracks, the publication state, the GPX export, the calendar action and the alert
// "Export du raid". The sections' views read it and forward the user's
// actions to it. Main thread; store, files and calendar work run off it.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Corvel/Raid/RaidDetailViewModel.h"
#include "Corvel/Raid/RaidScreenLoader.h"
#include "Corvel/Raid/RaidStageLayouts.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelMapKit/MapLayer.h"
#include "CorvelMapKit/TrackOverlayInput.h"

namespace corvel {

class AppNavigationModel;
class AppServices;
class CalendarExportService;
class ItemSession;
class ColumnWriter;
class MapOverviewModel;
class SettingsWatch;
class WindowModel;

class RaidScreenModel final : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        AppServices& services;
        Uuid raidId;
        AppNavigationModel& navigation;
        WindowModel* window = nullptr;
        bool isStandaloneWindow = false;
        /// The calendar service, made on first use (the desktop's shared one by default).
        std::function<CalendarExportService&()> calendar;
        /// Shows a folder in the file manager (the desktop's by default).
        std::function<void(const std::filesystem::path&)> reveal;
        /// The screen's item session (none: the model makes its own).
        std::shared_ptr<ItemSession> session = nullptr;
    };

    explicit RaidScreenModel(Inputs inputs, QObject* parent = nullptr);
    ~RaidScreenModel() override;

    /// Takes another raid in place: new draft, and whatever was still being
    /// read for the previous raid is dropped when it arrives.
    void showRaid(const Uuid& raidId);

    const Uuid& raidId() const noexcept { return raidId_; }
    bool isStandaloneWindow() const noexcept { return standalone_; }
    /// The raid and its members are being read from the store (at an opening or a new revision).
    bool isLoading() const noexcept { return isLoading_; }
    /// Ready once the raid and its members read last are in.
    QCoro::Task<> whenLoaded();
    /// The raid as stored (as read last); none before the first read or once it left the library.
    const Raid* raid() const;
    const Raid& draft() const noexcept { return draft_; }
    /// The library entries of the raid by start date, as read last.
    const std::vector<ActivitySummary>& members() const noexcept { return members_; }
    bool hasChanges() const;

    AppNavigationModel& navigation() noexcept { return navigation_; }
    WindowModel* window() noexcept { return window_; }
    AppServices& services() noexcept { return services_; }
    RaidDetailViewModel& publication() noexcept { return publication_; }
    RaidScreenLoader& loader() noexcept { return loader_; }
    ItemSession& session() noexcept { return *session_; }
    /// The stages' film layouts and the sheet that edits one.
    RaidStageLayouts& stageLayouts() noexcept { return *stageLayouts_; }
    /// The stored layouts of the stages shown are still being read. A read
    /// may land before the call that asked for it returns, so this state, not
    /// a signal, says when they are in.
    bool isReadingLayouts() const noexcept { return isReadingLayouts_; }

    // ---- The draft

    void setDraftName(const QString& name);
    /// An empty text stores no place; any other text is kept as typed.
    void setDraftPlace(const QString& place);
    /// An empty text stores no notes.
    void setDraftNotes(const QString& notes);
    /// Hands a copy of the draft to the raid's writer; the list model's raid follows on success.
    void saveDraft();
    void saveDraftIfChanged();
    /// Ready once every save asked so far has been written or has failed.
    QCoro::Task<> whenSaved();

    // ---- Participants and cover (each saves)

    void addParticipant(RaidParticipant participant);
    /// Nothing changes and nothing is saved when the participant is gone.
    void replaceParticipant(const RaidParticipant& participant);
    void removeParticipant(const Uuid& participantId);
    /// Reads and reduces the picture (longest side 1,600 px), then saves; a file
    /// that is not a picture leaves the cover as it was.
    QCoro::Task<> importCover(QString path);
    void removeCover();

    // ---- Stages and map

    /// Selects the stage and shows the inspector; a stage no longer in the raid is ignored.
    void inspectStage(const Uuid& id);
    /// Takes the stage out of the raid, through the item edits.
    void removeStage(const Uuid& id);
    /// Puts the activities into the raid, through the item edits.
    void addStages(std::vector<Uuid> ids);
    /// The stages' tracks read so far, in the stages' order: they arrive one
    /// by one, the first as soon as it is read.
    const std::vector<TrackOverlayInput>& tracks() const noexcept { return tracks_; }
    /// What each stage's page shows (in stage order), worked out with the
    /// map's tracks; none until they are known for the stages as they are now.
    std::optional<std::vector<Pages::PageFigures>> stagePageFigures() const;
    /// No track has arrived yet for the stages shown.
    bool isLoadingMap() const noexcept { return isLoadingMap_; }
    /// Some stages' tracks are still being read.
    bool isReadingTracks() const noexcept { return isReadingTracks_; }
    MapLayer layer() const noexcept { return layer_; }
    void setLayer(MapLayer layer);
    TrackColorMode colorMode() const;
    /// The first member in the window's selection, or none.
    std::optional<ActivitySummary> selectedMember() const;
    /// The model of the raid window's full-window map (the stages read through
    /// the screen's session); only with a window model.
    std::unique_ptr<MapOverviewModel> makeFullscreenMap() const;

    // ---- Exports and calendar

    bool isExporting() const noexcept { return isExporting_; }
    double exportProgress() const noexcept { return exportProgress_; }
    const QString& exportStatus() const noexcept { return exportStatus_; }
    /// What the toolbar shows while exporting: the status, else "13 %".
    QString exportProgressText() const;
    const std::optional<QString>& exportError() const noexcept { return exportError_; }
    void clearExportError();
    /// Shows a failure of another export (the film) in the same alert.
    void reportExportError(const QString& message);
    /// Disabled while exporting or when the raid has no stages.
    bool canExport() const { return !isExporting_ && !members_.empty(); }
    /// One GPX file per stage into a new folder named after the raid inside `chosen`.
    QCoro::Task<> exportStagesGPX(std::filesystem::path chosen);
    /// Another export (the web site) shows its progress in the toolbar: starts or moves it.
    void reportExport(double fraction, const QString& status);
    /// Ends that export; a failure goes to the alert "Export du raid".
    void endExport(std::optional<QString> error);
    /// A copy of the stored raid and its stages (the window's duplicate command).
    QCoro::Task<> duplicate();

    bool calendarSaved() const noexcept { return calendarSaved_; }
    bool isCalendarBusy() const noexcept { return isCalendarBusy_; }
    QCoro::Task<> refreshCalendarState();
    /// Puts the raid and each stage into the calendar, or takes them out.
    QCoro::Task<> toggleCalendar();

signals:
    void raidChanged();
    void draftChanged();
    void membersChanged();
    void tracksChanged();
    void stageFiguresChanged();
    void layerChanged();
    void exportChanged();
    void calendarChanged();
    void settingsChanged();
    void loadingChanged();

private:
    /// Reads the raid and its members again; only the newest read lands.
    void reload();
    /// Whether they changed.
    bool setMembers(std::vector<ActivitySummary> members);
    QCoro::Task<> moveStages(std::vector<Uuid> ids, std::optional<Uuid> into);
    void reloadTracksIfNeeded(bool force = false);
    void reloadStageLayouts();
    void setDraft(Raid draft);
    QCoro::Task<CalendarExportService*> calendarService();

    AppServices& services_;
    AppNavigationModel& navigation_;
    WindowModel* window_;
    bool standalone_;
    std::function<CalendarExportService&()> calendarGetter_;
    std::function<void(const std::filesystem::path&)> reveal_;
    CalendarExportService* calendar_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Uuid raidId_;
    std::optional<Raid> raid_;
    bool isLoading_ = true;
    /// The draft is taken from the first read of each raid shown.
    bool draftTaken_ = false;
    std::uint64_t loadRequest_ = 0;
    Raid draft_;
    std::vector<ActivitySummary> members_;
    std::shared_ptr<ColumnWriter> writer_;
    std::shared_ptr<ItemSession> session_;
    RaidDetailViewModel publication_;
    RaidScreenLoader loader_;
    std::unique_ptr<RaidStageLayouts> stageLayouts_;
    std::uint64_t layoutsRequest_ = 0;
    bool isReadingLayouts_ = false;
    SettingsWatch* watch_ = nullptr;

    std::vector<TrackOverlayInput> tracks_;
    bool isLoadingMap_ = true;
    bool isReadingTracks_ = false;
    /// The stage set and colour mode of the tracks shown or being read.
    std::optional<std::pair<std::vector<Uuid>, TrackColorMode>> tracksKey_;
    /// The stages and pause rule the tracks were last asked for, and the
    /// stages whose page figures are known.
    std::vector<ActivitySummary> tracksFor_;
    PauseRule tracksPauses_;
    std::vector<ActivitySummary> figuresFor_;
    std::vector<Pages::PageFigures> stageFigures_;
    MapLayer layer_ = MapLayer::ignScan25;

    bool isExporting_ = false;
    double exportProgress_ = 0;
    QString exportStatus_;
    std::optional<QString> exportError_;
    bool calendarSaved_ = false;
    bool isCalendarBusy_ = false;
};

} // namespace corvel
