// The Strava run's listing: the history walked back page after page by the
// start date of the oldest activity listed, then what started after the
// newest one, its place kept so that no page is listed twice.
#include "Corvel/Services/StravaRun.h"

#include <algorithm>
#include <cmath>

namespace corvel {

namespace {

constexpr int pageSize = 50;
// Pages listed before the activities they hold are imported.
constexpr int pagesPerBatch = 60;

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

} // namespace

void ImportFlows::StravaRun::enqueue(const StravaActivitySummary& s)
{
    if (s.hasGPS && !place.gone.contains(s.id) && !deletedHere.contains(s.id) && queued.insert(s.id).second)
        waiting.push_back(s);
}

QCoro::Task<bool> ImportFlows::StravaRun::listPages()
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
        auto listing = callStrava([api = *api, query](const std::string& token, StravaRateLimit* rate) {
            return api.listActivities(token, query.after, int(query.page), pageSize, query.before, rate);
        });
        auto called = co_await listing;
        if (!called) {
            tokenLost = true;
            break;
        }
        auto& listed = *called;
        if (!listed) {
            const auto kind = StravaCalls::stravaKind(listed.error);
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

ImportFlows::StravaRun::PageQuery ImportFlows::StravaRun::nextPageQuery(bool walking)
{
    PageQuery query;
    if (walking) {
        if (place.before)
            query.before = dateFromSeconds(*place.before);
    } else {
        // Fixed at the listing's first page only: with no start known (an
        // account empty until now) it stays unset, and the pages go on.
        if (!place.forwardAfter && place.forwardPage <= 1) {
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

void ImportFlows::StravaRun::takePage(const std::vector<StravaActivitySummary>& summaries, bool walking)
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

QCoro::Task<> ImportFlows::StravaRun::endOnListingFailure(std::optional<StravaErrorKind> kind, std::exception_ptr error)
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
    // A service that stayed away: the next run is set, and said.
    if (kind == StravaErrorKind::unavailable) {
        close(withCounts(plannedSentence(fromUtf8(description), planNextRun())));
        co_return;
    }
    close(kind ? fromUtf8(description) : QStringLiteral("Échec de la récupération : ") + fromUtf8(description));
}

} // namespace corvel
