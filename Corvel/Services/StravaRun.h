#pragma once
// One Strava synchronisation run, for its files alone: the run and its calls
// of the API (+StravaSync), the listing of the history (+StravaListing) and
// the activities imported (+StravaImports).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <QString>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/ImportFlows.h"
#include "Corvel/Services/StravaSyncPlace.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelQt/OffMainThread.h"
#include "strava/StravaError.h"
#include "strava/StravaRateLimit.h"

namespace corvel {

namespace StravaCalls {

// Waits for a service that says "not now" (502, 503, 504) before the call
// counts as failed, each as Retry-After says (within fifteen minutes), else
// growing, never past a minute.
constexpr int unavailableWaits = 4;

/// The kind of a Strava error, or nothing for any other failure.
std::optional<StravaErrorKind> stravaKind(const std::exception_ptr& error);
std::chrono::milliseconds unavailableWait(std::optional<std::chrono::seconds> retryAfter, int waited);
/// A failure worth waiting out and asking again: a service that says "not
/// now", or an answer cut or stalled on its way.
bool isPassing(const std::exception_ptr& error);
/// Waits `wait` out, the run's line saying meanwhile that Strava does not
/// answer and when it is asked again, then what it said before. A run not
/// started yet (its first token) starts on that line.
QCoro::Task<> waitSaid(JobProgress& progress, Pause pause, std::chrono::milliseconds wait);
/// A valid access token (`refused`: the API refused that one), its token
/// endpoint waited out as the API is when it says "not now". Nothing when
/// there is none; `unreachable` then tells whether Strava could not be reached.
QCoro::Task<std::optional<std::string>> accessToken(StravaAuthService& strava, JobProgress& progress, Pause pause,
                                                    bool& unreachable, std::optional<std::string> refused = std::nullopt);

/// One call of the API with a valid token, as often as it is worth: a token
/// refused (401) is refreshed once and the call made again; a service that
/// says "not now", or an answer cut on its way, is waited for a few times.
/// Nothing when no token is left (the service says why: an error, or a
/// connection to renew; `unreachable`: Strava could not be reached for one);
/// else the call's last outcome. The limits of its last answer go into `limits`.
template <typename Call>
QCoro::Task<std::optional<Outcome<std::invoke_result_t<const Call&, const std::string&, StravaRateLimit*>>>>
callStrava(StravaAuthService& strava, JobProgress& progress, Pause pause, StravaRateLimit& limits, bool& unreachable,
           Call call)
{
    auto asking = accessToken(strava, progress, pause, unreachable);
    std::optional<std::string> token = co_await asking;
    if (!token)
        co_return std::nullopt;
    bool refreshed = false;
    int waited = 0;
    while (true) {
        auto rate = std::make_shared<StravaRateLimit>();
        auto running = offMainThread([call, token = *token, rate] { return call(token, rate.get()); });
        auto outcome = co_await running;
        limits = *rate;
        if (outcome)
            co_return outcome;
        const auto kind = stravaKind(outcome.error);
        if (kind == StravaErrorKind::unauthorized && !refreshed) {
            refreshed = true;
            auto again = accessToken(strava, progress, pause, unreachable, *token);
            token = co_await again;
            if (!token)
                co_return std::nullopt;
            continue;
        }
        if (isPassing(outcome.error) && waited < unavailableWaits) {
            const auto wait = unavailableWait(limits.retryAfter, waited);
            ++waited;
            auto waiting = waitSaid(progress, pause, wait);
            co_await waiting;
            continue;
        }
        co_return outcome;
    }
}

} // namespace StravaCalls

/// One run of the synchronisation: where the listing is, what waits to be
/// imported and what the run met so far. Its steps are the run's algorithm:
/// begin, then batches of pages listed and their activities imported, then
/// the run's last words.
struct ImportFlows::StravaRun {
    explicit StravaRun(ImportFlows& owner)
        : flows(owner), strava(owner.hub_.strava()), defaults(owner.hub_.defaults())
    {
    }

    /// A bound for a page of the listing: before it while walking the
    /// history, after it with a page number while listing what is newer.
    struct PageQuery {
        std::optional<Date> after;
        std::optional<Date> before;
        std::int64_t page = 1;
    };
    /// What a step over one activity leaves the batch to do.
    enum class Next { nextActivity, stopBatch, runEnded };

    ImportFlows& flows;
    StravaAuthService& strava;
    Settings& defaults;
    StravaListingPlace place;
    // The activities listed and not imported yet: those of earlier runs
    // (failed ones among them) and those this run lists.
    std::vector<StravaActivitySummary> waiting;
    // Those of `waiting` and of the pages listed in this batch.
    std::set<std::int64_t> queued;
    bool pagesLeft = false;
    SqliteActivityRepository* repository = nullptr;
    std::optional<Date> latestInLibrary;
    bool forwardDue = false;
    std::optional<StravaAPI> api;
    StravaRateLimit limits;
    std::optional<Date> blockedUntil;
    bool tokenLost = false;
    bool unavailable = false;
    // The token endpoint stayed away: no token could be had.
    bool unreachable = false;
    int imported = 0;
    int alreadyPresent = 0;
    // Activities Strava no longer had when asked for their streams.
    int gone = 0;
    std::size_t selected = 0;
    std::set<std::int64_t> failedIds;
    // Activities deleted from the library here.
    std::set<std::int64_t> deletedHere;
    std::shared_ptr<PrivateTemporaryFolder> folder;

    /// One call of the API through the run's token, line, limits and waits.
    template <typename Call>
    auto callStrava(Call call)
    {
        return StravaCalls::callStrava(strava, flows.stravaSync_, flows.stravaPause_, limits, unreachable,
                                       std::move(call));
    }

    /// A limit, a lost token or a service that stays away: nothing more is asked.
    bool stopped() const { return blockedUntil || tokenLost || unavailable || unreachable; }

    static QString unreachableSentence();
    /// After a service that stayed away: the next run set for later (kept
    /// in the listing's place, for a start to set it again), and its time.
    Date planNextRun();
    /// `sentence` (which ends on the next synchronisation) saying when it comes.
    QString plannedSentence(QString sentence, Date at) const;
    /// `text`, then the run's counts when it counted anything.
    QString withCounts(QString text) const;
    void scheduleResume(Date at);
    void close(const QString& summary);
    void keep();
    void bumpRevision() { flows.hub_.setLibraryRevision(flows.hub_.libraryRevision() + 1); }

    auto removeFolder()
    {
        const std::filesystem::path path = folder ? folder->path() : std::filesystem::path();
        return offMainThread([path] {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        });
    }

    /// Signed in and not held back by a limit: where the listing got to and
    /// what waits are read. False: the run ended here, and said why.
    QCoro::Task<bool> begin();

    // The listing (+StravaListing).
    void enqueue(const StravaActivitySummary& s);
    /// One batch of pages listed into `waiting`; `pagesLeft` when the batch
    /// ended with pages still to list. False: the run ended on a failure.
    QCoro::Task<bool> listPages();
    /// The next page's bound; the listing of what is newer fixes its start
    /// at its first page.
    PageQuery nextPageQuery(bool walking);
    /// A page listed: its activities wait to be imported, and the listing's
    /// place moves on past it.
    void takePage(const std::vector<StravaActivitySummary>& summaries, bool walking);
    /// A listing refused for another reason than the limits: what was
    /// reached is kept, and the run ends saying why.
    QCoro::Task<> endOnListingFailure(std::optional<StravaErrorKind> kind, std::exception_ptr error);

    // The imports (+StravaImports).
    /// The activities listed, oldest first; those that failed in this run
    /// wait for the next one. False: the run ended on a failure.
    QCoro::Task<bool> importListed();
    /// One activity: known already, or its streams fetched, written as a GPX
    /// file and imported. `done` takes it unless it is to be tried again.
    QCoro::Task<Next> importActivity(StravaActivitySummary summary, std::set<std::int64_t>& done);

    /// The run's last words: when it goes on after a limit, or what it did.
    QCoro::Task<> finish();
};

} // namespace corvel
