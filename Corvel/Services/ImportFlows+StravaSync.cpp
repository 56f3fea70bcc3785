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
// goes on, and goes on then by itself.
#include "Corvel/Services/ImportFlows.h"

#include "Corvel/Services/AppServices.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "Corvel/Services/FailureText.h"
#include "Corvel/Services/StravaSyncPlace.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/DateFormatting.h"
#include "CorvelCore/Platform/HttpClient.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelQt/OffMainThread.h"
#include "strava/StravaError.h"
#include "strava/StravaRateLimit.h"

namespace corvel {

namespace {

constexpr int pageSize = 50;
// Pages listed before the activities they hold are imported.
constexpr int pagesPerBatch = 60;
constexpr int reloadStride = 10;
constexpr std::chrono::milliseconds pauseAfterActivity{250};
// Waits for a service that says "not now" (502, 503, 504) before the call
// counts as failed, each as Retry-After says, else growing, never past a minute.
constexpr int unavailableWaits = 4;
constexpr std::chrono::seconds longestUnavailableWait{60};

enum class ActivityOutcome { noStreams, imported, alreadyPresent };


/// The kind of a Strava error, or nothing for any other failure.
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
    const std::chrono::seconds wait = retryAfter ? *retryAfter : std::chrono::seconds(5 << waited);
    return std::clamp<std::chrono::seconds>(wait, std::chrono::seconds(1), longestUnavailableWait);
}

/// A failure worth waiting out and asking again: a service that says "not
/// now", or an answer cut or stalled on its way.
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

/// Waits `wait` out, the run's line saying meanwhile that Strava does not
/// answer and when it is asked again, then what it said before. A run not
/// started yet (its first token) starts on that line.
QCoro::Task<> waitSaid(JobProgress& progress, Pause pause, std::chrono::milliseconds wait)
{
    const bool running = progress.running();
    const QString line = progress.summary();
    const QString waiting =
        QStringLiteral("Strava ne répond pas, nouvel essai dans %1 s").arg((wait.count() + 999) / 1000);
    if (running)
        progress.report(waiting);
    else
        progress.start(waiting);
    co_await pause(wait);
    if (running)
        progress.report(line);
}

/// A valid access token (`refused`: the API refused that one), its token
/// endpoint waited out as the API is when it says "not now". Nothing when
/// there is none; `unreachable` then tells whether Strava could not be reached.
QCoro::Task<std::optional<std::string>> accessToken(StravaAuthService& strava, JobProgress& progress, Pause pause,
                                                    bool& unreachable, std::optional<std::string> refused = std::nullopt)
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


std::optional<double> laterStart(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::max(*a, *b);
}

std::optional<double> earlierStart(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}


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
    std::shared_ptr<PrivateTemporaryFolder> folder;

    /// A limit, a lost token or a service that stays away: nothing more is asked.
    bool stopped() const { return blockedUntil || tokenLost || unavailable || unreachable; }

    static QString unreachableSentence()
    {
        return fromUtf8(StravaAuthService::unreachableText())
            + QStringLiteral(" Les activités restantes seront importées lors de votre prochaine synchronisation.");
    }
    /// `text`, then the run's counts when it counted anything.
    QString withCounts(QString text) const
    {
        if (imported > 0 || alreadyPresent > 0 || !failedIds.empty() || gone > 0)
            text += QStringLiteral(" ") + stravaCountsText(imported, alreadyPresent, failedIds.size(), gone)
                + QStringLiteral(".");
        return text;
    }

    void scheduleResume(Date at)
    {
        const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(at - flows.stravaClock_());
        // A run started meanwhile (by the user) makes this start do nothing.
        flows.stravaResumeTimer_(std::max(delay, std::chrono::milliseconds(0)),
                                 [owner = &flows] { return owner->syncStrava(); });
    }

    void close(const QString& summary)
    {
        flows.stravaSync_.finish(summary);
        flows.hub_.cloudPreferences().setStravaLastSyncRun(secondsSince1970(now()));
    }

    void keep()
    {
        if (waiting.empty())
            defaults.remove(PreferenceKeys::stravaSyncRetries);
        else
            defaults.set(PreferenceKeys::stravaSyncRetries, encodeRetries(waiting));
        defaults.set(PreferenceKeys::stravaSyncListing, place.write());
    }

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

    void enqueue(const StravaActivitySummary& s)
    {
        if (s.hasGPS && !place.gone.contains(s.id) && queued.insert(s.id).second)
            waiting.push_back(s);
    }

    /// Signed in and not held back by a limit: where the listing got to and
    /// what waits are read. False: the run ended here, and said why.
    QCoro::Task<bool> begin()
    {
        auto asking = accessToken(strava, flows.stravaSync_, flows.stravaPause_, unreachable);
        if (!(co_await asking)) {
            // A connection to renew says so in the account's own line, alone.
            flows.stravaSync_.finish(unreachable           ? unreachableSentence()
                                         : strava.needsRenewal() ? QString()
                                                                 : QStringLiteral("Non connecté à Strava."));
            co_return false;
        }
        place = StravaListingPlace::read(defaults.value(PreferenceKeys::stravaSyncListing));
        if (place.resumeAt && flows.stravaClock_() < dateFromSeconds(*place.resumeAt)) {
            // Strava would refuse every request until then: nothing is asked.
            const Date at = dateFromSeconds(*place.resumeAt);
            scheduleResume(at);
            flows.stravaSync_.finish(stravaLimitSentence(at, flows.stravaClock_()));
            co_return false;
        }
        // A run that goes on after a limit carries on with what was listed.
        const bool resuming = place.resumeAt.has_value();
        place.resumeAt.reset();
        flows.stravaSync_.start(QStringLiteral("Récupération de la liste des activités…"));

        waiting = decodeRetries(defaults.value(PreferenceKeys::stravaSyncRetries));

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

    /// One batch of pages listed into `waiting`; `pagesLeft` when the batch
    /// ended with pages still to list. False: the run ended on a failure.
    QCoro::Task<bool> listPages()
    {
        queued.clear();
        for (const StravaActivitySummary& s : waiting)
            queued.insert(s.id);
        pagesLeft = false;
        for (int pages = 0;; ++pages) {
            const bool walking = !place.historyListed;
            if (!walking && !forwardDue)
                break;
            if (pages == pagesPerBatch) {
                pagesLeft = true;
                break;
            }
            if ((blockedUntil = limits.blockedUntil(flows.stravaClock_(), false)))
                break;
            const PageQuery query = nextPageQuery(walking);
            auto listing = callStrava(strava, flows.stravaSync_, flows.stravaPause_, limits, unreachable,
                                      [api = *api, query](const std::string& token, StravaRateLimit* rate) {
                                          return api.listActivities(token, query.after, int(query.page), pageSize,
                                                                    query.before, rate);
                                      });
            auto called = co_await listing;
            if (!called) {
                tokenLost = true;
                break;
            }
            auto& listed = *called;
            if (!listed) {
                const auto kind = stravaKind(listed.error);
                if (kind == StravaErrorKind::rateLimited) {
                    blockedUntil = limits.blockedUntil(flows.stravaClock_(), true);
                    break;
                }
                auto ending = endOnListingFailure(kind, listed.error);
                co_await ending;
                co_return false;
            }
            takePage(*listed.value, walking);
            keep();
        }
        co_return true;
    }

    /// The next page's bound; the listing of what is newer fixes its start
    /// at its first page.
    PageQuery nextPageQuery(bool walking)
    {
        PageQuery query;
        if (walking) {
            if (place.before)
                query.before = dateFromSeconds(*place.before);
        } else {
            if (!place.forwardAfter) {
                place.forwardAfter = laterStart(
                    place.newest, latestInLibrary ? std::optional(secondsSince1970(*latestInLibrary)) : std::nullopt);
                place.forwardPage = 1;
            }
            if (place.forwardAfter)
                query.after = dateFromSeconds(*place.forwardAfter);
            query.page = place.forwardPage;
        }
        return query;
    }

    /// A page listed: its activities wait to be imported, and the listing's
    /// place moves on past it.
    void takePage(const std::vector<StravaActivitySummary>& summaries, bool walking)
    {
        std::optional<double> newest;
        std::optional<double> oldest;
        for (const StravaActivitySummary& s : summaries) {
            const double start = std::floor(secondsSince1970(s.startDate));
            newest = laterStart(newest, start);
            oldest = earlierStart(oldest, start);
        }
        if (walking) {
            // The walk ends on a page that lists nothing older than what
            // was seen and has nothing more to give, whatever bound the
            // server applied; every other page moves the bound back, so
            // that no page is asked twice.
            const bool older = oldest && (!place.oldest || *oldest < *place.oldest);
            if (summaries.empty() || (!older && summaries.size() < std::size_t(pageSize))) {
                for (const StravaActivitySummary& s : summaries)
                    if (!place.lastPage.contains(s.id))
                        enqueue(s);
                place.historyListed = true;
                place.before.reset();
                place.lastPage.clear();
            } else {
                std::set<std::int64_t> listedNow;
                for (const StravaActivitySummary& s : summaries) {
                    listedNow.insert(s.id);
                    if (!place.lastPage.contains(s.id))
                        enqueue(s);
                }
                // A full page of one second: what else starts then is
                // out of reach, the walk goes on before it.
                double next = older ? *oldest + 1 : *oldest;
                if (place.before && next >= *place.before)
                    next = *place.before - 1;
                place.newest = laterStart(place.newest, newest);
                place.oldest = earlierStart(place.oldest, oldest);
                place.before = next;
                place.lastPage = std::move(listedNow);
            }
        } else if (summaries.empty()) {
            place.newest = laterStart(place.newest, place.forwardNewest);
            place.forwardAfter.reset();
            place.forwardPage = 1;
            place.forwardNewest.reset();
            forwardDue = false;
        } else {
            for (const StravaActivitySummary& s : summaries)
                enqueue(s);
            place.forwardNewest = laterStart(place.forwardNewest, newest);
            ++place.forwardPage;
        }
    }

    /// A listing refused for another reason than the limits: what was
    /// reached is kept, and the run ends saying why.
    QCoro::Task<> endOnListingFailure(std::optional<StravaErrorKind> kind, std::exception_ptr error)
    {
        keep();
        if (imported > 0)
            bumpRevision();
        auto removing = removeFolder();
        co_await removing;
        if (kind == StravaErrorKind::unauthorized) {
            auto marking = strava.markRenewalNeeded();
            co_await marking;
            close(QString());
            co_return;
        }
        const std::string description = stravaFailureDescription(error);
        close(kind ? fromUtf8(description) : QStringLiteral("Échec de la récupération : ") + fromUtf8(description));
    }

    /// The activities listed, oldest first; those that failed in this run
    /// wait for the next one. False: the run ended on a failure.
    QCoro::Task<bool> importListed()
    {
        std::stable_sort(waiting.begin(), waiting.end(),
                         [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
        std::vector<StravaActivitySummary> batch;
        for (const StravaActivitySummary& s : waiting)
            if (!failedIds.contains(s.id))
                batch.push_back(s);
        if (!batch.empty() && !stopped() && !folder) {
            auto making = offMainThread([] { return std::make_shared<PrivateTemporaryFolder>(); });
            auto made = co_await making;
            if (!made) {
                keep();
                if (imported > 0)
                    bumpRevision();
                close(QStringLiteral("Échec de la récupération : ") + fromUtf8(describeFailure(made.error).description));
                co_return false;
            }
            folder = std::move(*made.value);
        }
        selected += batch.size();
        std::set<std::int64_t> done;
        const auto total = batch.size();
        for (std::size_t n = 0; n < total && !stopped(); ++n) {
            const StravaActivitySummary& summary = batch[n];
            flows.stravaSync_.report(QStringLiteral("Import %1/%2 : ").arg(n + 1).arg(total) + fromUtf8(summary.name));
            auto importing = importActivity(summary, done);
            const Next next = co_await importing;
            if (next == Next::runEnded)
                co_return false;
            if (next == Next::stopBatch)
                break;
        }
        std::erase_if(waiting, [&](const auto& s) { return done.contains(s.id); });
        keep();
        co_return true;
    }

    /// One activity: known already, or its streams fetched, written as a GPX
    /// file and imported. `done` takes it unless it is to be tried again.
    QCoro::Task<Next> importActivity(StravaActivitySummary summary, std::set<std::int64_t>& done)
    {
        // An activity the library holds by its Strava identifier costs no
        // request: a history walked again (over a library synchronised
        // before) asks only for its pages.
        auto looking = offMainThread([store = repository, id = std::to_string(summary.id)] {
            return store->findActivityByStravaId(id).has_value();
        });
        auto known = co_await looking;
        if (known && *known.value) {
            done.insert(summary.id);
            ++alreadyPresent;
            if (imported > 0 && imported % reloadStride == 0)
                bumpRevision();
            co_return Next::nextActivity;
        }
        if ((blockedUntil = limits.blockedUntil(flows.stravaClock_(), false)))
            co_return Next::stopBatch;
        ImportService* importer = &flows.hub_.importer();
        auto importing = callStrava(strava, flows.stravaSync_, flows.stravaPause_, limits, unreachable, [api = *api, summary, importer, folder = folder](
                                                                            const std::string& token, StravaRateLimit* rate) {
            const auto points = api.streams(token, summary.id, rate);
            if (points.empty())
                return ActivityOutcome::noStreams;
            const std::optional<ActivityType> type = activityTypeFromStravaSportType(summary.sportType);
            const Track track = stravaTrack(summary, points);
            const auto document = GPXWriter::write(summary.name, type, track);
            const std::filesystem::path file = folder->path() / ("strava-" + std::to_string(summary.id) + ".gpx");
            struct Remove {
                const std::filesystem::path& file;
                ~Remove()
                {
                    std::error_code ignored;
                    std::filesystem::remove(file, ignored);
                }
            } remove{file};
            AtomicFile::write(file, std::string_view(reinterpret_cast<const char*>(document.data()), document.size()));
            const ImportProposal proposal = importer->proposeImportWithHints(
                file, type, summary.name, ActivityOrigin::strava, std::to_string(summary.id));
            if (proposal.duplicateOfActivityId)
                return ActivityOutcome::alreadyPresent;
            importer->commitImport(proposal, type.value_or(ActivityType::other), summary.name);
            return ActivityOutcome::imported;
        });
        auto called = co_await importing;
        if (!called) {
            tokenLost = true;
            co_return Next::stopBatch;
        }
        auto& outcome = *called;
        if (!outcome) {
            const auto kind = stravaKind(outcome.error);
            if (kind == StravaErrorKind::unauthorized) {
                // Nothing more can be fetched until the user signs in
                // again; what was not reached waits for that.
                std::erase_if(waiting, [&](const auto& s) { return done.contains(s.id); });
                keep();
                if (imported > 0)
                    bumpRevision();
                auto removing = removeFolder();
                co_await removing;
                auto marking = strava.markRenewalNeeded();
                co_await marking;
                close(QString());
                co_return Next::runEnded;
            }
            if (kind == StravaErrorKind::rateLimited) {
                blockedUntil = limits.blockedUntil(flows.stravaClock_(), true);
                co_return Next::stopBatch;
            }
            if (kind == StravaErrorKind::unavailable) {
                // Waited out without an answer: what is left waits for the next run.
                unavailable = true;
                co_return Next::stopBatch;
            }
            if (kind == StravaErrorKind::notFound) {
                // Deleted on Strava since it was listed: said once by this
                // run, and never asked for again.
                done.insert(summary.id);
                place.gone.insert(summary.id);
                ++gone;
                consoleLine("Corvel: Strava no longer has activity " + std::to_string(summary.id));
                co_return Next::nextActivity;
            }
            failedIds.insert(summary.id);
            consoleLine("Corvel: Strava sync failed for " + std::to_string(summary.id) + ": " +
                        describeFailure(outcome.error).representation);
            co_return Next::nextActivity;
        }
        done.insert(summary.id);
        if (*outcome.value == ActivityOutcome::noStreams)
            co_return Next::nextActivity;
        if (*outcome.value == ActivityOutcome::imported)
            ++imported;
        else
            ++alreadyPresent;
        // Made after an activity already present too, as after an import.
        if (imported > 0 && imported % reloadStride == 0)
            bumpRevision();
        co_await flows.stravaPause_(pauseAfterActivity);
        co_return Next::nextActivity;
    }

    /// The run's last words: when it goes on after a limit, or what it did.
    QCoro::Task<> finish()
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
            close(withCounts(unreachableSentence()));
            co_return;
        }
        if (tokenLost && strava.needsRenewal()) {
            // The refresh was refused: the account's line asks for a new sign-in, alone.
            close(QString());
            co_return;
        }
        if (unavailable) {
            close(withCounts(fromUtf8(StravaError(StravaErrorKind::unavailable).description())));
            co_return;
        }
        if (selected == 0 && !tokenLost) {
            close(QStringLiteral("Aucune nouvelle activité avec trace GPS."));
            co_return;
        }
        close(stravaCountsText(imported, alreadyPresent, failedIds.size(), gone));
    }
};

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
