// The Strava run's imports: each activity listed, oldest first, written from
// its streams as a GPX file and passed through the ordinary proposal and
// commit; one the library holds already costs no request.
#include "Corvel/Services/StravaRun.h"

#include <algorithm>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/AtomicFile.h"
#include "CorvelCore/Platform/Log.h"

namespace corvel {

namespace {

// Takes the waiting activities oldest first and brings them into the library one at a time on the
// run's coroutine, with the fetching, writing and committing done inside callStrava.
// importActivity answers with a Next that steers the loop in importListed, and puts in a shared
// set the ids that need no further work. Those ids leave the waiting list before it is stored, so
// failures and activities not reached stay for later. A false result means the run has already
// been closed here, and finish() must not follow.
constexpr int importsPerReload = 10;
// Awaited only after an activity was imported or found to be a duplicate by its proposal; the
// other paths go on without it.
constexpr std::chrono::milliseconds pauseAfterActivity{250};

// How a fetch ends when nothing throws; failures come back as the exception held in the call's
// result instead.
enum class ActivityOutcome { noStreams, imported, alreadyPresent };

} // namespace

QCoro::Task<bool> ImportFlows::StravaRun::importListed()
{
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.startDate < b.startDate; });
    std::vector<StravaActivitySummary> batch;
    // An activity that failed stays in the waiting list, so without this test each further batch
    // of the same run would ask for it again.
    for (const StravaActivitySummary& s : waiting)
        if (!failedIds.contains(s.id))
            batch.push_back(s);
    // The folder is made only once there is something to write, and a later batch reuses it.
    if (!batch.empty() && !stopped() && !folder) {
        auto making = offMainThread([] { return std::make_shared<PrivateTemporaryFolder>(); });
        auto made = co_await making;
        // syncStrava returns at once on false, so the waiting list is stored, the views are
        // refreshed and the run is closed here.
        if (!made) {
            keep();
            if (imported > 0)
                bumpRevision();
            close(QStringLiteral("Échec de la récupération : ") + fromUtf8(describeFailure(made.error).description));
            co_return false;
        }
        folder = std::move(*made.value);
    }
    // Added up over the batches; finish() reads zero as nothing new to import.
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
    // The stored list shrinks only here, after the batch. If the program quits midway, activities
    // already imported are still listed, and the library lookup then passes over them.
    std::erase_if(waiting, [&](const auto& s) { return done.contains(s.id); });
    keep();
    co_return true;
}

// The summary is taken by value so that the coroutine owns it across its suspensions; done belongs
// to importListed, which awaits this call and so outlives it.
QCoro::Task<ImportFlows::StravaRun::Next> ImportFlows::StravaRun::importActivity(StravaActivitySummary summary,
                                                                                 std::set<std::int64_t>& done)
{
    // An activity the library holds by its Strava identifier costs no
    // request: a history walked again (over a library synchronised
    // before) asks only for its pages.
    auto looking = offMainThread([store = repository, id = std::to_string(summary.id)] {
        return store->findActivityByStravaId(id).has_value();
    });
    auto known = co_await looking;
    // A lookup that failed counts as not known: the activity is fetched, and the proposal can
    // still find the duplicate.
    if (known && *known.value) {
        done.insert(summary.id);
        ++alreadyPresent;
        // With 10 per reload, the revision moves at 10, 20 and so on. The test above zero matters
        // because 0 % 10 is 0 too; what follows the last multiple is left to finish().
        if (imported > 0 && imported % importsPerReload == 0)
            bumpRevision();
        co_return Next::nextActivity;
    }
    // The assignment is the test: a time set here stops the batch before any request, and finish()
    // schedules the resume from it.
    if ((blockedUntil = limits.blockedUntil(flows.stravaClock_(), false)))
        co_return Next::stopBatch;
    ImportService* importer = &flows.hub_.importer();
    // The folder's shared pointer is captured by copy, so the folder outlives the work that writes
    // in it.
    auto importing = callStrava([api = *api, summary, importer, folder = folder](const std::string& token,
                                                                                 StravaRateLimit* rate) {
        const auto points = api.streams(token, summary.id, rate);
        if (points.empty())
            return ActivityOutcome::noStreams;
        const std::optional<ActivityType> type = activityTypeFromStravaSportType(summary.sportType);
        const Track track = stravaTrack(summary, points);
        const auto document = GPXWriter::write(summary.name, type, track);
        const std::filesystem::path file = folder->path() / ("strava-" + std::to_string(summary.id) + ".gpx");
        // Declared before the write, so the GPX file goes on every way out, a throw from the write
        // or the commit included. The error_code form of remove keeps a failed removal from
        // throwing out of the destructor.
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
        // Reached when the identifier lookup found nothing but the import itself recognises the
        // activity; nothing is committed.
        if (proposal.duplicateOfActivityId)
            return ActivityOutcome::alreadyPresent;
        importer->commitImport(proposal, type.value_or(ActivityType::other), summary.name);
        return ActivityOutcome::imported;
    });
    auto called = co_await importing;
    // No token could be had, so no answer exists to examine. The batch ends normally, which stores
    // the list, and finish() chooses the last words.
    if (!called) {
        tokenLost = true;
        co_return Next::stopBatch;
    }
    auto& outcome = *called;
    if (!outcome) {
        const auto kind = StravaCalls::stravaKind(outcome.error);
        // This ends the whole run without finish(), so the steps finish() would take are made
        // here, the done ids being removed first because importListed returns without doing it.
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
            // Stored with the listing's place by the next keep(); enqueue() refuses these ids
            // afterwards.
            place.gone.insert(summary.id);
            ++gone;
            consoleLine("Corvel: Strava no longer has activity " + std::to_string(summary.id));
            co_return Next::nextActivity;
        }
        // Left out of done on purpose: the activity remains in the stored list for the next run,
        // while failedIds bars it from this one. Errors that are not a StravaError have no kind
        // and end here too.
        failedIds.insert(summary.id);
        consoleLine("Corvel: Strava sync failed for " + std::to_string(summary.id) + ": " +
                    describeFailure(outcome.error).representation);
        co_return Next::nextActivity;
    }
    // Set before the outcome is examined, so an activity without streams also leaves the list,
    // though no counter records it.
    done.insert(summary.id);
    if (*outcome.value == ActivityOutcome::noStreams)
        co_return Next::nextActivity;
    if (*outcome.value == ActivityOutcome::imported)
        ++imported;
    else
        ++alreadyPresent;
    // Made after an activity already present too, as after an import.
    if (imported > 0 && imported % importsPerReload == 0)
        bumpRevision();
    co_await flows.stravaPause_(pauseAfterActivity);
    co_return Next::nextActivity;
}

} // namespace corvel
