/*
 * Runs the commands of the activity screen and holds the state they report: busy flags, sheet
 * flags, error texts, the saved notice and the calendar mark. Commands come in through trigger or
 * through the window model's token signals, and most are coroutines that start at once and run on
 * after their task object is dropped. Setters compare before they emit, so views hear of real
 * changes and then read the state again. Since the model can be destroyed during a wait, the
 * commands that touch it afterwards check a QPointer first. The calendar commands also compare the
 * activity, its generation and a toggle count before they store an answer.
 */
#include "Corvel/Activity/ActivityActionsModel.h"

#include <QPointer>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Shell/FileManager.h"

#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/GpxExport.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/LibrarySteps.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace R = ActivityDetailRules;

namespace {

// The error must not be null, since it is rethrown to find its type. The specific types come
// before std::exception because the first handler that matches wins. An export error without a
// localized text falls back to its what() string.
QString exportFailureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExportError& e) {
        const QString text = localizedDescription(e.kind());
        return text.isEmpty() ? QString::fromUtf8(e.what()) : text;
    } catch (const CalendarError& e) {
        return QString::fromStdString(localizedDescription(e));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erreur inconnue.");
    }
}

// Only an ExportError of kind userCancelled counts. Any other exception, of whatever type, reads
// as a real failure.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExportError& e) {
        return e.kind() == ExportErrorKind::userCancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

ActivityActionsModel::ActivityActionsModel(ActivityDetailModel& screen) : screen_(screen)
{
    // The renaming set belongs to the list, yet it decides a button's state, so its changes are
    // passed on as this model's own signal.
    if (WindowListModel* list = screen_.environment().listVM)
        connect(list, &WindowListModel::renamingChanged, this, &ActivityActionsModel::actionsChanged);
    watchCounters();
}

// The inputs are gathered afresh on each call and nothing is cached, so whoever changes one of
// them has to see that actionsChanged or the screen's derivedChanged goes out.
std::vector<ActionButtonState> ActivityActionsModel::actionButtons() const
{
    R::ActionInputs in;
    in.hasTrack = screen_.hasTrack();
    in.isRenaming = screen_.environment().listVM && screen_.environment().listVM->isRenaming(screen_.activity().id);
    in.isReprocessing = isReprocessing_;
    in.isExportingPDF = isExportingPDF_;
    in.isExportingWeb = isExportingWeb_;
    in.hasPdfService = true;
    in.hasWebService = true;
    in.isCalendarBusy = isCalendarBusy_;
    in.calendarSaved = calendarSaved_;
    in.isExportingVideo = isExportingVideo_;
    in.hasVideoService = true;
    return R::actionButtons(in);
}

// The web export and the video only raise the flag of their options sheet; the other actions start
// their work directly. The returned tasks are dropped on purpose: a QCoro task runs without being
// awaited.
void ActivityActionsModel::trigger(ActivityAction action)
{
    switch (action) {
    case ActivityAction::renameFromRoute: renameFromRoute(); break;
    case ActivityAction::repair: reprocessSource(); break;
    case ActivityAction::exportGPX: exportGPX(); break;
    case ActivityAction::exportPDF: exportPDF(); break;
    case ActivityAction::exportWeb:
        // A second click while the flag is still up emits nothing; closeSheets has to lower it
        // first.
        if (setIfChanged(showWebExportOptions_, true))
            emit sheetsChanged();
        break;
    case ActivityAction::calendar: toggleCalendar(); break;
    case ActivityAction::video:
        if (setIfChanged(showVideoOptions_, true))
            emit sheetsChanged();
        break;
    case ActivityAction::share: share(); break;
    }
}

void ActivityActionsModel::watchCounters()
{
    WindowModel* w = screen_.environment().window;
    if (!w)
        return;
    // Each reacts to a change of its counter, never to the value it has when the screen opens.
    auto sheet = [this](bool& flag) {
        // Without a track the command is ignored and the flag stays down. The flag is passed by
        // reference to a member, so the lambda can be shared by the five sheets.
        if (screen_.hasTrack() && setIfChanged(flag, true))
            emit sheetsChanged();
    };
    // Repair, elevation and duplicate start with or without a track, unlike the sheets, reverse
    // and share.
    connect(w, &WindowModel::repairTokenChanged, this, [this] { reprocessSource(); });
    connect(w, &WindowModel::elevationTokenChanged, this, [this] { generateElevation(); });
    connect(w, &WindowModel::splitTokenChanged, this, [this, sheet] { sheet(showSplitSheet_); });
    connect(w, &WindowModel::simplifyTokenChanged, this, [this, sheet] { sheet(showSimplifySheet_); });
    connect(w, &WindowModel::cleanTokenChanged, this, [this, sheet] { sheet(showCleanSheet_); });
    connect(w, &WindowModel::reverseTokenChanged, this, [this] {
        if (screen_.hasTrack())
            reverseTrack();
    });
    connect(w, &WindowModel::duplicateTokenChanged, this, [this] { duplicateActivity(); });
    connect(w, &WindowModel::webExportTokenChanged, this, [this, sheet] { sheet(showWebExportOptions_); });
    connect(w, &WindowModel::videoTokenChanged, this, [this, sheet] { sheet(showVideoOptions_); });
    connect(w, &WindowModel::shareTokenChanged, this, [this] {
        if (screen_.hasTrack())
            share();
    });
}

// Lowers the five flags together and emits once, even when none was up.
void ActivityActionsModel::closeSheets()
{
    showWebExportOptions_ = showVideoOptions_ = false;
    showSplitSheet_ = showSimplifySheet_ = showCleanSheet_ = false;
    emit sheetsChanged();
}

// Takes the flag itself by reference, so a busy flag changed through here cannot change without
// the buttons being told.
void ActivityActionsModel::setBusy(bool& flag, bool value)
{
    if (setIfChanged(flag, value))
        emit actionsChanged();
}

// An equal text emits nothing. For the same failure to be announced twice, clearExportError has to
// run in between.
void ActivityActionsModel::setExportError(QString text)
{
    if (setIfChanged(exportError_, std::move(text)))
        emit exportErrorChanged();
}

void ActivityActionsModel::clearExportError() { setExportError(QString()); }

void ActivityActionsModel::setElevationAlert(QString text)
{
    if (setIfChanged(elevationAlert_, std::move(text)))
        emit elevationAlertChanged();
}

void ActivityActionsModel::clearElevationAlert() { setElevationAlert(QString()); }

// Emits without comparing, so saving twice to the same file gives two notices.
void ActivityActionsModel::showSaved(QString text, std::filesystem::path file)
{
    saved_ = Saved{std::move(text), std::move(file)};
    emit savedNoticeChanged();
}

void ActivityActionsModel::clearSavedNotice()
{
    if (!saved_)
        return;
    saved_.reset();
    emit savedNoticeChanged();
}

void ActivityActionsModel::revealSaved(const std::filesystem::path& file) const
{
    if (reveal_)
        reveal_(file);
    else
        revealInFileManager(file);
}

// Only the step from false to true asks for the sheet. Lowering the flag is silent, and raising it
// twice asks once.
void ActivityActionsModel::setShareSheetPresented(bool value)
{
    if (setIfChanged(isShareSheetPresented_, value) && value)
        emit shareRequested();
}

MapLayer ActivityActionsModel::pdfLayer() const { return screen_.mapModel().mapLayer(); }

QString ActivityActionsModel::pdfFileName() const { return R::pdfFileName(screen_.activity().title); }

// No busy flag is set here: the button's busy state comes from the list's isRenaming, relayed
// through renamingChanged.
QCoro::Task<> ActivityActionsModel::renameFromRoute()
{
    if (screen_.environment().listVM)
        co_await screen_.environment().listVM->renameFromRoute(screen_.activity().id);
}

QCoro::Task<> ActivityActionsModel::reprocessSource()
{
    // The screen may close during either wait. The QPointer then reads null, and the coroutine
    // leaves without touching a member.
    QPointer<ActivityActionsModel> self(this);
    setBusy(isReprocessing_, true);
    co_await screen_.environment().services->trackEdits().repairSource(screen_.activity().id);
    if (!self)
        co_return;
    // The series are read again before the flag falls, so the button stays busy until the screen
    // has the repaired data.
    co_await screen_.reloadSensorSeries();
    if (!self)
        co_return;
    setBusy(isReprocessing_, false);
}

QCoro::Task<> ActivityActionsModel::generateElevation()
{
    QPointer<ActivityActionsModel> self(this);
    const ElevationEnrichmentResult result = co_await screen_.environment().services->trackEdits().enrichElevation(screen_.activity().id);
    if (!self)
        co_return;
    // New elevations show up by reloading the series; the two other outcomes end in the alert, a
    // failure with the message it brought.
    switch (result.kind) {
    case ElevationEnrichmentResult::Kind::updated: co_await screen_.reloadSensorSeries(); break;
    case ElevationEnrichmentResult::Kind::failed:
        setElevationAlert(QStringLiteral("Échec : ") + QString::fromStdString(result.message));
        break;
    case ElevationEnrichmentResult::Kind::noElevation:
        setElevationAlert(QStringLiteral(
            "Aucune altitude trouvée pour cette trace (hors couverture des données disponibles)."));
        break;
    }
}

QCoro::Task<> ActivityActionsModel::exportGPX()
{
    // The shared pointer keeps the panel alive through the wait, even if the window lets go of it.
    std::shared_ptr<SavePanel> panel = screen_.environment().window ? screen_.environment().window->savePanel() : nullptr;
    if (!panel)
        co_return;
    QPointer<ActivityActionsModel> self(this);
    auto exporting = outcomeOf(exportActivityAsGPX(screen_.activity(), screen_.environment().services->repository(), *panel));
    const auto exported = co_await exporting;
    // A cancelled save is the user's own choice and raises no alert.
    if (self && exported.error && !isCancellation(exported.error))
        setExportError(exportFailureText(exported.error));
}

QCoro::Task<> ActivityActionsModel::exportPDF()
{
    std::shared_ptr<SavePanel> panel = screen_.environment().window ? screen_.environment().window->savePanel() : nullptr;
    // A second call during an export returns before it touches the flag, so it cannot end the busy
    // state of the first.
    if (!panel || isExportingPDF_)
        co_return;
    QPointer<ActivityActionsModel> self(this);
    // The request is filled before the first wait, so the report describes the activity and the
    // layer shown at the click, even if the screen moves on.
    PDFReportRequest request;
    request.activity = screen_.activity();
    request.layer = pdfLayer();
    request.pauses = PauseRule::read(screen_.defaults());
    request.exportedAt = now();
    setBusy(isExportingPDF_, true);
    auto exporting =
        outcomeOf(exportActivityAsPDF(std::move(request), screen_.environment().services->repository(), *panel));
    const auto exported = co_await exporting;
    if (!self)
        co_return;
    if (exported.error) {
        setExportError(exportFailureText(exported.error));
    } else if (exported.value && *exported.value) {
        showSaved(QStringLiteral("PDF enregistré"), (*exported.value)->file);
        // The file is saved at this point; a remark about its map still goes through the export
        // error text, next to the saved notice.
        if (const QString notice = mapNotice((*exported.value)->plainMap, (*exported.value)->mapGaps);
            !notice.isEmpty())
            setExportError(notice);
    }
    setBusy(isExportingPDF_, false);
}

QCoro::Task<> ActivityActionsModel::toggleCalendar()
{
    QPointer<ActivityActionsModel> self(this);
    // The action works with the activity shown when it started, whatever the screen shows when it ends.
    const ActivitySummary activity = screen_.activity();
    // The generation tells two showings apart, even of the same activity, when the result comes
    // in.
    const std::uint64_t generation = screen_.generation();
    CalendarExportService* calendar = screen_.environment().calendar;
    if (!calendar)
        co_return;
    // Counted at the start and again at the end. A state read that noted 4 finds 5 during the
    // toggle and 6 after it, and is dropped either way.
    ++calendarToggles_;
    setBusy(isCalendarBusy_, true);
    // Fixed before the first wait, so the branch taken and the value stored at the end agree, even
    // if calendarSaved_ is reset meanwhile.
    const bool wasSaved = calendarSaved_;
    Outcome<std::monostate> done;
    if (wasSaved) {
        auto removing = outcomeOf(calendar->removeEvent(R::calendarKey(activity.id), activity.startDate));
        done = co_await removing;
    } else {
        std::optional<std::string> place;
        // The place is a bonus: with no points, or when the lookup fails, it stays empty and the
        // event is still written.
        if (std::shared_ptr<const LoadedTrack> loaded = co_await screen_.ensureTrack(); self && !loaded->points.empty()) {
            const TrackPoint first = loaded->points.front();
            ReverseGeocoder& geocoder = screen_.environment().services->reverseGeocoder();
            // The lookup runs off the main thread, so it gets its own copy of the point and does
            // not depend on the track staying loaded.
            auto naming = offMainThread([&geocoder, first] { return geocoder.placeName(first.latitude, first.longitude, false); });
            auto named = co_await naming;
            if (named.value)
                place = *named.value;
        }
        // Needed before the next line, which reaches through screen_ again after the waits above.
        if (!self)
            co_return;
        SqliteActivityRepository& repository = screen_.environment().services->repository();
        auto reading = offMainThread([&repository, id = activity.id] { return repository.fetchWebPublishedURL(id); });
        auto url = co_await reading;
        // A failed read counts as no published address and does not stop the event.
        std::optional<std::string> published = url.value ? *url.value : std::nullopt;
        auto saving = outcomeOf(calendar->upsert(R::calendarEvent(activity, std::move(place), std::move(published))));
        done = co_await saving;
    }
    if (!self)
        co_return;
    // On failure the mark keeps its old value. On success it flips only if the same showing of the
    // same activity is still on screen; the calendar itself has changed in both cases.
    if (done.error)
        setExportError(exportFailureText(done.error));
    else if (screen_.isCurrent(activity.id, generation) && setIfChanged(calendarSaved_, !wasSaved))
        emit actionsChanged();
    // Bumped before the busy flag falls, so a read begun during the toggle is already outdated
    // when that flag no longer rejects it.
    ++calendarToggles_;
    setBusy(isCalendarBusy_, false);
}

QCoro::Task<> ActivityActionsModel::loadCalendarState()
{
    QPointer<ActivityActionsModel> self(this);
    CalendarExportService* calendar = screen_.environment().calendar;
    if (!calendar)
        co_return;
    // The activity, generation and toggle count are noted before the question is asked, to be
    // compared with their values when the answer comes.
    const Uuid id = screen_.activity().id;
    const std::uint64_t generation = screen_.generation();
    const std::uint64_t toggles = calendarToggles_;
    // Each way out with the model still alive calls endLoad once; a dropped answer reports
    // dropResult before it.
    screen_.beginLoad();
    const bool saved = co_await calendar->hasEvent(R::calendarKey(id));
    if (!self)
        co_return;
    // The answer is refused if the screen shows something else, if a toggle started or ended
    // meanwhile, or if one is still running. Any of these makes it older than the state it would
    // overwrite.
    if (!screen_.isCurrent(id, generation) || toggles != calendarToggles_ || isCalendarBusy_) {
        screen_.dropResult();
        screen_.endLoad();
        co_return;
    }
    if (setIfChanged(calendarSaved_, saved))
        emit actionsChanged();
    screen_.endLoad();
}

void ActivityActionsModel::forgetCalendarState()
{
    // Silent when the mark is already false, so changing between activities without an event does
    // not refresh the buttons.
    if (calendarSaved_) {
        calendarSaved_ = false;
        emit actionsChanged();
    }
}

QCoro::Task<> ActivityActionsModel::share()
{
    QPointer<ActivityActionsModel> self(this);
    auto writing = outcomeOf(writeTemporaryActivityGPX(screen_.activity(), screen_.environment().services->repository()));
    auto written = co_await writing;
    if (!self)
        co_return;
    // On failure the path and sheet flag of an earlier share stay as they were.
    if (!written.value) {
        setExportError(exportFailureText(written.error));
        co_return;
    }
    shareURL_ = std::move(*written.value);
    // Lowered first so that the next call sees a change. With the flag still up from an earlier
    // share, it would emit nothing for the new file.
    isShareSheetPresented_ = false;
    setShareSheetPresented(true);
}

QCoro::Task<> ActivityActionsModel::reverseTrack()
{
    // The services and the window are taken before the wait, and no member is read after it. The
    // copy is therefore recorded even when this model is gone, provided the window still exists.
    AppServices* hub = screen_.environment().services;
    QPointer<WindowModel> window = screen_.environment().window;
    auto reversing = hub->trackEdits().reverseActivity(screen_.activity());
    const std::optional<Uuid> copy = co_await reversing;
    // The copy is the window's step, which outlasts this screen.
    if (copy && window)
        recordCopy(window->librarySteps(), *hub, *copy, QStringLiteral("Inverser le sens de la trace"));
}

// Nothing follows the wait, so no lifetime check is needed.
QCoro::Task<> ActivityActionsModel::duplicateActivity() { co_await screen_.environment().services->trackEdits().duplicateActivity(screen_.activity()); }

} // namespace corvel
