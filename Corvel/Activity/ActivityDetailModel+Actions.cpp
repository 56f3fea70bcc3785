// The actions of the activity screen: its buttons, and what the window
// model's counters start for the activity shown.
#include "Corvel/Activity/ActivityDetailModel.h"

#include "Corvel/Activity/ActivityPdfExport.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Shell/WindowListModel.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/GpxExport.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/SetIfChanged.h"

namespace corvel {

namespace R = ActivityDetailRules;

namespace {

// Turns a caught failure into the text of the export alert. Anything not derived from
// std::exception ends as the general French message, so no failure goes without a text of its own
// for lack of a known type. The pointer must hold an exception.
QString describeFailure(const std::exception_ptr& error)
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

// Rethrows to look at the type; an exception that is no ExportError never counts as a
// cancellation.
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

// Builds the list from the current members each time. Without a list model isRenaming is simply
// false.
std::vector<ActionButtonState> ActivityDetailModel::actionButtons() const
{
    R::ActionInputs in;
    in.hasTrack = hasTrack();
    in.isRenaming = env_.listVM && env_.listVM->isRenaming(activity_.id);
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

// The calls return at their first wait and the rest runs later on the event loop, so a click does
// not block the screen. Results and failures come back through members and signals, not through
// the dropped tasks.
void ActivityDetailModel::trigger(ActivityAction action)
{
    switch (action) {
    case ActivityAction::renameFromRoute: renameFromRoute(); break;
    case ActivityAction::repair: reprocessSource(); break;
    case ActivityAction::exportGPX: exportGPX(); break;
    case ActivityAction::exportPDF: exportPDF(); break;
    case ActivityAction::exportWeb:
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

void ActivityDetailModel::watchCounters()
{
    // Without a window there are no counters to follow, and the actions are reached through
    // trigger alone.
    WindowModel* w = env_.window;
    if (!w)
        return;
    // Each reacts to a change of its counter, never to the value it has when the screen opens.
    auto sheet = [this](bool& flag) {
        // The track is tested when the counter changes, not when it is connected, so a track
        // loaded later is taken into account.
        if (hasTrack() && setIfChanged(flag, true))
            emit sheetsChanged();
    };
    connect(w, &WindowModel::repairTokenChanged, this, [this] { reprocessSource(); });
    connect(w, &WindowModel::elevationTokenChanged, this, [this] { generateElevation(); });
    connect(w, &WindowModel::splitTokenChanged, this, [this, sheet] { sheet(showSplitSheet_); });
    connect(w, &WindowModel::simplifyTokenChanged, this, [this, sheet] { sheet(showSimplifySheet_); });
    connect(w, &WindowModel::cleanTokenChanged, this, [this, sheet] { sheet(showCleanSheet_); });
    connect(w, &WindowModel::reverseTokenChanged, this, [this] {
        if (hasTrack())
            reverseTrack();
    });
    // Duplicating is not held back by a missing track, whereas reverse and share are.
    connect(w, &WindowModel::duplicateTokenChanged, this, [this] { duplicateActivity(); });
    connect(w, &WindowModel::webExportTokenChanged, this, [this, sheet] { sheet(showWebExportOptions_); });
    connect(w, &WindowModel::videoTokenChanged, this, [this, sheet] { sheet(showVideoOptions_); });
    connect(w, &WindowModel::shareTokenChanged, this, [this] {
        if (hasTrack())
            share();
    });
}

// Also the way to make a sheet available again: a flag left up would swallow the next request for
// it.
void ActivityDetailModel::closeSheets()
{
    showWebExportOptions_ = showVideoOptions_ = false;
    showSplitSheet_ = showSimplifySheet_ = showCleanSheet_ = false;
    emit sheetsChanged();
}

// Goes through setIfChanged, so setting a flag to the value it has does not make the buttons
// refresh.
void ActivityDetailModel::setBusy(bool& flag, bool value)
{
    if (setIfChanged(flag, value))
        emit actionsChanged();
}

void ActivityDetailModel::setExportError(QString text)
{
    if (setIfChanged(exportError_, std::move(text)))
        emit exportErrorChanged();
}

// Clearing goes through the same setter, so views hear of it, and the same message can then be
// announced again.
void ActivityDetailModel::clearExportError() { setExportError(QString()); }

void ActivityDetailModel::setPublication(std::optional<std::string> url, std::optional<std::string> config)
{
    // Both setters have to run, hence |= and not a short-circuiting ||, which would skip the
    // configuration once the address had changed. A change of both still gives one signal.
    bool changed = setIfChanged(publishedURL_, std::move(url));
    changed |= setIfChanged(publishConfigJSON_, std::move(config));
    if (changed)
        emit publicationChanged();
}

// Shares publicationChanged with the web page's address, so a listener has to read both to learn
// which one changed.
void ActivityDetailModel::setFilmPublishedURL(std::optional<std::string> url)
{
    if (setIfChanged(filmPublishedURL_, std::move(url)))
        emit publicationChanged();
}

void ActivityDetailModel::setElevationAlert(QString text)
{
    if (setIfChanged(elevationAlert_, std::move(text)))
        emit elevationAlertChanged();
}

void ActivityDetailModel::clearElevationAlert() { setElevationAlert(QString()); }

void ActivityDetailModel::setShareSheetPresented(bool value)
{
    // The second test keeps a closing sheet silent: the flag changes from true to false, but
    // nothing is requested.
    if (setIfChanged(isShareSheetPresented_, value) && value)
        emit shareRequested();
}

QString ActivityDetailModel::pdfFileName() const { return R::pdfFileName(activity_.title); }

QCoro::Task<> ActivityDetailModel::renameFromRoute()
{
    // Without a list model the action does nothing.
    if (env_.listVM)
        co_await env_.listVM->renameFromRoute(activity_.id);
}

QCoro::Task<> ActivityDetailModel::reprocessSource()
{
    // Checked after each wait, not once: the screen can close during the repair as well as during
    // the reload.
    QPointer<ActivityDetailModel> self(this);
    setBusy(isReprocessing_, true);
    co_await env_.services->repairSource(activity_.id);
    if (!self)
        co_return;
    co_await reloadSensorSeries();
    if (!self)
        co_return;
    // Reached only after the reload, so the repair button stays disabled over both steps.
    setBusy(isReprocessing_, false);
}

QCoro::Task<> ActivityDetailModel::generateElevation()
{
    QPointer<ActivityDetailModel> self(this);
    const ElevationEnrichmentResult result = co_await env_.services->enrichElevation(activity_.id);
    if (!self)
        co_return;
    // Only an update changes the stored track data, so only that case reloads the series. The
    // others leave the screen as it is and explain themselves in the alert.
    switch (result.kind) {
    case ElevationEnrichmentResult::Kind::updated: co_await reloadSensorSeries(); break;
    case ElevationEnrichmentResult::Kind::failed:
        setElevationAlert(QStringLiteral("Échec : ") + QString::fromStdString(result.message));
        break;
    case ElevationEnrichmentResult::Kind::noElevation:
        setElevationAlert(QStringLiteral(
            "Aucune altitude trouvée pour cette trace (hors couverture des données disponibles)."));
        break;
    }
}

QCoro::Task<> ActivityDetailModel::exportGPX()
{
    std::shared_ptr<SavePanel> panel = env_.window ? env_.window->savePanel() : nullptr;
    // Without a panel there is nowhere to ask for a file, so the export ends before it has changed
    // anything.
    if (!panel)
        co_return;
    QPointer<ActivityDetailModel> self(this);
    // The failure is carried out of the handler so that the lifetime check comes first; setting
    // the alert inside the handler could touch a screen that is gone.
    std::exception_ptr failure;
    try {
        co_await exportActivityAsGPX(activity_, env_.services->repository(), *panel);
    } catch (...) {
        failure = std::current_exception();
    }
    // Three conditions: the screen still exists, something failed, and it was not the user closing
    // the panel.
    if (self && failure && !isCancellation(failure))
        setExportError(describeFailure(failure));
}

QCoro::Task<> ActivityDetailModel::exportPDF()
{
    std::shared_ptr<SavePanel> panel = env_.window ? env_.window->savePanel() : nullptr;
    // The flag doubles as the lock. No wait lies between this test and setBusy below, so on the
    // main thread two exports cannot both pass.
    if (!panel || isExportingPDF_)
        co_return;
    QPointer<ActivityDetailModel> self(this);
    PDFReportRequest request;
    // Copied into the request, which is then moved into the export, so a later change of activity_
    // does not reach the report.
    request.activity = activity_;
    request.layer = pdfLayer();
    request.pauses = PDFReportRenderer::pauseSettings(&defaults());
    request.exportedAt = now();
    setBusy(isExportingPDF_, true);
    std::exception_ptr failure;
    try {
        auto exporting = exportActivityAsPDF(std::move(request), env_.services->repository(), *panel);
        co_await exporting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setExportError(describeFailure(failure));
    // Runs after success and failure alike, so a failed export leaves the button usable.
    setBusy(isExportingPDF_, false);
}

QCoro::Task<> ActivityDetailModel::toggleCalendar()
{
    QPointer<ActivityDetailModel> self(this);
    // The action works with the activity shown when it started, whatever the screen shows when it ends.
    const ActivitySummary activity = activity_;
    // Compared again at the end, together with the id: leaving an activity and coming back gives
    // the same id, and the generation can still tell the two apart.
    const std::uint64_t generation = generation_;
    CalendarExportService* calendar = env_.calendar;
    // Tested before the counter and the busy flag are touched, so this early exit has nothing to
    // undo.
    if (!calendar)
        co_return;
    ++calendarToggles_;
    setBusy(isCalendarBusy_, true);
    // Decides between removing and adding, and later gives the new value as its opposite. Reading
    // the member again after the waits could mix two activities.
    const bool wasSaved = calendarSaved_;
    std::exception_ptr failure;
    if (wasSaved) {
        try {
            co_await calendar->removeEvent(R::calendarKey(activity.id), activity.startDate);
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        std::optional<std::string> place;
        // self is tested inside the condition because ensureTrack is itself a wait; the members
        // used in the block must still exist.
        if (std::shared_ptr<const LoadedTrack> loaded = co_await ensureTrack(); self && !loaded->points.empty()) {
            const TrackPoint first = loaded->points.front();
            ReverseGeocoder& geocoder = env_.services->reverseGeocoder();
            auto naming = offMainThread([&geocoder, first] { return geocoder.placeName(first.latitude, first.longitude, false); });
            auto named = co_await naming;
            // A failed lookup leaves the place empty and goes on.
            if (named.value)
                place = *named.value;
        }
        // Covers both ways here, through the lookup and past it, before the services are used
        // again.
        if (!self)
            co_return;
        SqliteActivityRepository& repository = env_.services->repository();
        auto reading = offMainThread([&repository, id = activity.id] { return repository.fetchWebPublishedURL(id); });
        auto url = co_await reading;
        // An unreadable address is treated like a missing one, so the event is written without it.
        std::optional<std::string> published = url.value ? *url.value : std::nullopt;
        try {
            co_await calendar->upsert(R::calendarEvent(activity, std::move(place), std::move(published)));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    // A failure leaves calendarSaved_ alone. Example: with wasSaved false, a successful upsert
    // stores true and emits, but only if the activity and its generation are still the ones noted
    // at the start.
    if (failure)
        setExportError(describeFailure(failure));
    else if (activity_.id == activity.id && generation == generation_ && setIfChanged(calendarSaved_, !wasSaved))
        emit actionsChanged();
    // The second bump marks the end, so a read that began while the toggle ran no longer matches
    // the count.
    ++calendarToggles_;
    setBusy(isCalendarBusy_, false);
}

QCoro::Task<> ActivityDetailModel::share()
{
    QPointer<ActivityDetailModel> self(this);
    std::exception_ptr failure;
    std::filesystem::path file;
    try {
        file = co_await writeTemporaryActivityGPX(activity_, env_.services->repository());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Returns before shareURL_ is assigned, so a failed write neither replaces the earlier file
    // nor opens the sheet.
    if (failure) {
        setExportError(describeFailure(failure));
        co_return;
    }
    shareURL_ = file;
    // Set directly, without a signal, so that the setter below finds false and emits
    // shareRequested for the new file each time.
    isShareSheetPresented_ = false;
    setShareSheetPresented(true);
}

// Nothing is read from the screen after the wait, so it may close while the services work.
QCoro::Task<> ActivityDetailModel::reverseTrack() { co_await env_.services->reverseActivity(activity_); }

QCoro::Task<> ActivityDetailModel::duplicateActivity() { co_await env_.services->duplicateActivity(activity_); }

} // namespace corvel
