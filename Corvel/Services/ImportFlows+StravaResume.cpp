// The resume of a Strava run stopped at the request limits, and what the
// account's stopped run still has to do.
#include "Corvel/Services/StravaRun.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "strava/StravaRateLimit.h"

namespace corvel {

// Keeps the promise of a stopped Strava run: a single-shot timer calls syncStrava() at the time
// stored in the listing's place, including after a restart of the program. The same stored place
// and waiting list give the sentences that say when the run goes on and what remains. The settings
// are read afresh on each question, so these texts follow what the run last stored. The ids of
// activities deleted here are kept under a separate key, which a run reads when it begins.
void ImportFlows::setUpStravaResume()
{
    stravaResume_.setParent(this);
    stravaResume_.setObjectName(QStringLiteral("stravaResume"));
    stravaResume_.setSingleShot(true);
    // Qt's coarse timers may be off by 5 percent, which is 45 seconds on a 15 minute wait and
    // could start the run before its time.
    stravaResume_.setTimerType(Qt::PreciseTimer);
    connect(&stravaResume_, &QTimer::timeout, this, [this] {
        if (stravaResumeFire_)
            stravaResumeFire_();
    });
    // Starting a timer that is already active restarts it, and the callback is replaced with it,
    // so only the latest schedule fires.
    stravaResumeTimer_ = [this](std::chrono::milliseconds delay, std::function<QCoro::Task<>()> fire) {
        stravaResumeFire_ = std::move(fire);
        stravaResume_.start(delay);
    };
    // A program started while a stopped run waits goes on with it at its time.
    const auto at = stravaResumeTime();
    // Also taken when the stored time has passed: no run is then started from here.
    if (!at)
        return;
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(*at - stravaClock_());
    if (delay > std::chrono::milliseconds(0))
        stravaResumeTimer_(delay, [this] { return syncStrava(); });
}

// Empty when no time is stored or when it is not after the current one, so callers can treat a
// value as still to come.
std::optional<Date> ImportFlows::stravaResumeTime() const
{
    const auto place = StravaListingPlace::read(hub_.defaults().value(PreferenceKeys::stravaSyncListing));
    const Date current = stravaClock_();
    if (!place.resumeAt || dateFromSeconds(*place.resumeAt) <= current)
        return std::nullopt;
    // A time stored past Strava's longest window (a far Retry-After kept by
    // an earlier version) is that window's end: every limit is over by then.
    return std::min(dateFromSeconds(*place.resumeAt), StravaRateLimit::latestResume(current));
}

QString ImportFlows::stravaResumeText() const
{
    const auto at = stravaResumeTime();
    if (!at)
        return {};
    const auto place = StravaListingPlace::read(hub_.defaults().value(PreferenceKeys::stravaSyncListing));
    // planNextRun() writes this word when no token could be obtained; an empty plannedAfter
    // compares unequal and falls through.
    if (place.plannedAfter == "unreachable")
        return stravaPlannedSentence(StravaRun::unreachableSentence(), *at, stravaClock_());
    if (place.plannedAfter)
        return stravaPlannedSentence(fromUtf8(StravaError(StravaErrorKind::unavailable).description()), *at,
                                     stravaClock_());
    // A time without plannedAfter was set by finish() at a request limit.
    return stravaLimitSentence(*at, stravaClock_());
}

namespace {

/// Adds `stravaIds` to those deleted here (`deleted`), or takes them out.
void markStravaDeleted(Settings& defaults, const std::vector<std::string>& stravaIds, bool deleted)
{
    // The earlier set is kept for comparison, so the setting is written only on a real change.
    // With 5 and 7 stored, noting 7 writes nothing, while forgetting 7 writes 5 alone. Texts that
    // do not parse as integers are skipped.
    const std::set<std::int64_t> before = decodeStravaIds(defaults.value(PreferenceKeys::stravaDeletedActivities));
    std::set<std::int64_t> after = before;
    for (const std::string& text : stravaIds)
        if (const auto id = Numbers::parseInt64(text))
            deleted ? void(after.insert(*id)) : void(after.erase(*id));
    if (after != before)
        defaults.set(PreferenceKeys::stravaDeletedActivities, encodeStravaIds(after));
}

} // namespace

void ImportFlows::noteStravaDeletions(const std::vector<std::string>& stravaIds)
{
    markStravaDeleted(hub_.defaults(), stravaIds, true);
}

// Only lifts the bar: nothing is queued here, and an activity comes back only if a later page
// lists it.
void ImportFlows::forgetStravaDeletions(const std::vector<std::string>& stravaIds)
{
    markStravaDeleted(hub_.defaults(), stravaIds, false);
}

// The timer is stopped and its callback dropped so that no pending resume starts a run after the
// place is gone. The ids deleted here are not removed.
void ImportFlows::forgetStravaAccount()
{
    stravaResume_.stop();
    stravaResumeFire_ = nullptr;
    hub_.defaults().remove(PreferenceKeys::stravaSyncListing);
    hub_.defaults().remove(PreferenceKeys::stravaSyncRetries);
}

QString ImportFlows::stravaBacklogText() const
{
    const auto stored = hub_.defaults().value(PreferenceKeys::stravaSyncListing);
    if (!stored)
        return {};
    const auto place = StravaListingPlace::read(stored);
    const std::size_t waiting = decodeRetries(hub_.defaults().value(PreferenceKeys::stravaSyncRetries)).size();
    // Past this point a zero count means that the history is unfinished, so the zero is never
    // shown.
    if (waiting == 0 && place.historyListed)
        return {};
    const QString count = fromUtf8(Numbers::formatFrench(double(waiting), 0, 0)) +
                          (waiting == 1 ? QStringLiteral(" activité") : QStringLiteral(" activités"));
    QString history;
    // Without an oldest start no page has moved the walk yet, so the whole history is named
    // without a date.
    if (!place.historyListed)
        history = place.oldest ? QStringLiteral("l’historique avant le ") +
                                     fromUtf8(DateFormatting::formatPattern(dateFromSeconds(*place.oldest), "d MMMM y"))
                               : QStringLiteral("l’historique");
    if (history.isEmpty())
        return QStringLiteral("Reste à importer : ") + count + QStringLiteral(".");
    if (waiting == 0)
        return QStringLiteral("Reste à parcourir : ") + history + QStringLiteral(".");
    // Both remain: with 3 waiting and the history unfinished, the count comes first and the
    // history follows.
    return QStringLiteral("Reste à importer : ") + count + QStringLiteral(", puis ") + history +
           QStringLiteral(" à parcourir.");
}

} // namespace corvel
