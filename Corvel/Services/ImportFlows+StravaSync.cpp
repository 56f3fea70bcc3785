// Strava synchronisation. The athlete's whole history is listed back from the
// newest activity, page after page by the start date of the oldest one listed
// (so pages never shift as new activities come), then what started after the
// newest one listed. The activities with a GPS trace that a page lists wait in
// the settings until imported, each written from its streams as a GPX file
// and passed through the ordinary proposal and commit, oldest first; the
// listing's place is kept beside them, so that a run stopped anywhere (the
// request limits, a sign-in to renew, the program closed) lists no page again.
// Activities that failed stay and are tried again by the next run; one Strava
// no longer has (deleted after it was listed) is said once and kept out of
// every later run. A service that says "not now" (its API or its token
// endpoint), or an answer cut on its way, is waited out and asked again. A run never
// sends a request that Strava's limits would refuse: it stops, says when it
// goes on, and goes on then by itself. Here: the run's calls of the API, its
// beginning and its last words.
#include "Corvel/Services/StravaRun.h"

#include <algorithm>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/UtcCalendar.h"

namespace corvel {

namespace {

// Without Retry-After, waits grow up to a minute; a service that says how
// long is waited as it asks, within Strava's shortest window.
constexpr std::chrono::seconds longestUnavailableWait{60};

QString stravaCountsText(int imported, int alreadyPresent, std::size_t failed, int gone)
{
    QString text = QStringLiteral("%1 importée(s) · %2 déjà présente(s)").arg(imported).arg(alreadyPresent);
    if (failed > 0)
        text += QStringLiteral(" · %1 échec(s)").arg(failed);
    if (gone > 0)
        text += QStringLiteral(" · %1 supprimée(s) sur Strava depuis la liste, ignorée(s)").arg(gone);
    return text;
}

} // namespace

namespace StravaCalls {

std::optional<StravaErrorKind> stravaKind(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StravaError& e) {
        return e.kind();
    } catch (...) {
        return std::nullopt;
    }
}

std::chrono::milliseconds unavailableWait(std::optional<std::chrono::seconds> retryAfter, int waited)
{
    if (retryAfter)
        return std::clamp<std::chrono::seconds>(*retryAfter, std::chrono::seconds(1), StravaRateLimit::quarterLength);
    return std::clamp<std::chrono::seconds>(std::chrono::seconds(5 << waited), std::chrono::seconds(1),
                                            longestUnavailableWait);
}

bool isPassing(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StravaError& e) {
        return e.kind() == StravaErrorKind::unavailable;
    } catch (const HttpError& e) {
        return e.kind() == HttpErrorKind::transferFailed || e.kind() == HttpErrorKind::timedOut;
    } catch (...) {
        return false;
    }
}

QCoro::Task<> waitSaid(JobProgress& progress, Pause pause, std::chrono::milliseconds wait)
{
    const bool running = progress.running();
    const QString line = progress.summary();
    const auto seconds = (wait.count() + 999) / 1000;
    const QString waiting = seconds < 120
        ? QStringLiteral("Strava ne répond pas, nouvel essai dans %1 s").arg(seconds)
        : QStringLiteral("Strava ne répond pas, nouvel essai dans %1 min").arg((seconds + 59) / 60);
    if (running)
        progress.report(waiting);
    else
        progress.start(waiting);
    co_await pause(wait);
    if (running)
        progress.report(line);
}

QCoro::Task<std::optional<std::string>> accessToken(StravaAuthService& strava, JobProgress& progress, Pause pause,
                                                    bool& unreachable, std::optional<std::string> refused)
{
    for (int waited = 0;; ++waited) {
        auto asking = strava.validAccessToken(refused);
        std::optional<std::string> token = co_await asking;
        if (token || !strava.refreshUnavailable())
            co_return token;
        if (waited == unavailableWaits) {
            unreachable = true;
            co_return std::nullopt;
        }
        auto waiting = waitSaid(progress, pause, unavailableWait(strava.refreshUnavailable()->retryAfter, waited));
        co_await waiting;
    }
}

} // namespace StravaCalls

Track ImportFlows::stravaTrack(const StravaActivitySummary& summary, const std::vector<StravaStreamPoint>& points)
{
    Track track;
    track.reserve(points.size());
    for (const StravaStreamPoint& p : points) {
        TrackPoint point{p.latitude, p.longitude, p.altitude, {}, p.heartRate, p.cadence, p.power};
        if (p.timeOffset)
            point.timestamp = addSeconds(summary.startDate, *p.timeOffset);
        track.push_back(point);
    }
    return track;
}

QString ImportFlows::StravaRun::unreachableSentence()
{
    return fromUtf8(StravaAuthService::unreachableText())
        + QStringLiteral(" Les activités restantes seront importées lors de votre prochaine synchronisation.");
}

Date ImportFlows::StravaRun::planNextRun()
{
    // As long as the service last asked, never sooner than Strava's quarter
    // nor past its day: the run goes on then by itself.
    const std::optional<std::chrono::seconds> said =
        unreachable && strava.refreshUnavailable() ? strava.refreshUnavailable()->retryAfter : limits.retryAfter;
    const double wait =
        std::max(double(StravaRateLimit::quarterLength.count()), double(said.value_or(std::chrono::seconds(0)).count()));
    const Date current = flows.stravaClock_();
    const Date at = std::min(addSeconds(current, wait), StravaRateLimit::latestResume(current));
    // Kept as a limit's time is, so that a program quit meanwhile still
    // makes the run it promised, at its time, and says it.
    place.resumeAt = secondsSince1970(at);
    place.plannedAfter = unreachable ? "unreachable" : "unavailable";
    defaults.set(PreferenceKeys::stravaSyncListing, place.write());
    scheduleResume(at);
    return at;
}

QString ImportFlows::StravaRun::plannedSentence(QString sentence, Date at) const
{
    return stravaPlannedSentence(std::move(sentence), at, flows.stravaClock_());
}

QString ImportFlows::StravaRun::withCounts(QString text) const
{
    if (imported > 0 || alreadyPresent > 0 || !failedIds.empty() || gone > 0)
        text += QStringLiteral(" ") + stravaCountsText(imported, alreadyPresent, failedIds.size(), gone)
            + QStringLiteral(".");
    return text;
}

void ImportFlows::StravaRun::scheduleResume(Date at)
{
    // Never past the end of Strava's longest window (a longer timer would not fire).
    const Date current = flows.stravaClock_();
    const auto delay =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(at, StravaRateLimit::latestResume(current)) - current);
    // A run started meanwhile (by the user) makes this start do nothing.
    flows.stravaResumeTimer_(std::max(delay, std::chrono::milliseconds(0)),
                             [owner = &flows] { return owner->syncStrava(); });
}

void ImportFlows::StravaRun::close(const QString& summary)
{
    flows.stravaSync_.finish(summary);
    flows.hub_.cloudPreferences().setStravaLastSyncRun(secondsSince1970(now()));
}

void ImportFlows::StravaRun::keep()
{
    if (waiting.empty())
        defaults.remove(PreferenceKeys::stravaSyncRetries);
    else
        defaults.set(PreferenceKeys::stravaSyncRetries, encodeRetries(waiting));
    defaults.set(PreferenceKeys::stravaSyncListing, place.write());
}

QCoro::Task<bool> ImportFlows::StravaRun::begin()
{
    place = StravaListingPlace::read(defaults.value(PreferenceKeys::stravaSyncListing));
    auto asking = StravaCalls::accessToken(strava, flows.stravaSync_, flows.stravaPause_, unreachable);
    if (!(co_await asking)) {
        // A connection to renew says so in the account's own line, alone.
        flows.stravaSync_.finish(unreachable           ? plannedSentence(unreachableSentence(), planNextRun())
                                     : strava.needsRenewal() ? QString()
                                                             : QStringLiteral("Non connecté à Strava."));
        co_return false;
    }
    // A run started before a limit's time (by the user: the resume timer
    // starts it at its time) tries now: a refusal only sets the time again.
    // A run that goes on after a limit carries on with what was listed; one
    // planned after a service that stayed away is a run like any other.
    const bool resuming = place.resumeAt.has_value() && !place.plannedAfter;
    place.resumeAt.reset();
    place.plannedAfter.reset();
    flows.stravaSync_.start(QStringLiteral("Récupération de la liste des activités…"));

    waiting = decodeRetries(defaults.value(PreferenceKeys::stravaSyncRetries));
    // What was deleted here is never fetched again.
    deletedHere = decodeStravaIds(defaults.value(PreferenceKeys::stravaDeletedActivities));
    std::erase_if(waiting, [&](const StravaActivitySummary& s) { return deletedHere.contains(s.id); });

    // New activities are listed from the newest start known: the listing's,
    // or that of an activity from Strava already in the library (a bulk
    // export's count too).
    repository = &flows.hub_.repository();
    auto bounding = offMainThread([store = repository] { return store->latestStravaStartDate(); });
    auto bound = co_await bounding;
    latestInLibrary = bound ? *bound.value : std::nullopt;
    // Only a run that found the history listed lists what is newer (one that
    // walked it began at the newest), and not one that goes on after a limit.
    forwardDue = place.historyListed && !resuming;

    // One connection for the run's calls, which go one at a time.
    api = flows.hub_.stravaAPI().keepingConnection();
    co_return true;
}

QCoro::Task<> ImportFlows::StravaRun::finish()
{
    auto removing = removeFolder();
    co_await removing;
    if (imported > 0)
        bumpRevision();
    if (blockedUntil) {
        place.resumeAt = secondsSince1970(*blockedUntil);
        keep();
        close(withCounts(stravaLimitSentence(*blockedUntil, flows.stravaClock_())));
        scheduleResume(*blockedUntil);
        co_return;
    }
    if (unreachable) {
        close(withCounts(plannedSentence(unreachableSentence(), planNextRun())));
        co_return;
    }
    if (tokenLost && strava.needsRenewal()) {
        // The refresh was refused: the account's line asks for a new sign-in, alone.
        close(QString());
        co_return;
    }
    if (unavailable) {
        close(withCounts(
            plannedSentence(fromUtf8(StravaError(StravaErrorKind::unavailable).description()), planNextRun())));
        co_return;
    }
    if (selected == 0 && !tokenLost) {
        close(QStringLiteral("Aucune nouvelle activité avec trace GPS."));
        co_return;
    }
    close(stravaCountsText(imported, alreadyPresent, failedIds.size(), gone));
}

QCoro::Task<> ImportFlows::syncStrava()
{
    // Set before the first wait: a second start, even one made while this
    // run still waits for its first token, returns at once.
    if (stravaSync_.running() || stravaSyncStarted_)
        co_return;
    stravaSyncStarted_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{stravaSyncStarted_};

    StravaRun run(*this);
    auto beginning = run.begin();
    if (!(co_await beginning))
        co_return;
    for (;;) {
        auto listing = run.listPages();
        if (!(co_await listing))
            co_return;
        auto importing = run.importListed();
        if (!(co_await importing))
            co_return;
        if (run.stopped() || !run.pagesLeft)
            break;
    }
    auto finishing = run.finish();
    co_await finishing;
}

} // namespace corvel

