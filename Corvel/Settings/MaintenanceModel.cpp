/*
 * Maps the pane's five jobs onto the hub's library jobs and passes their change signals on as a
 * single `changed`. `start` launches a job, while `progress` and `outcome` read its state back
 * from the hub on each call, so the model caches nothing. Five jobs share four progress records,
 * which is why rebuild and deletion are treated apart. `contents` is the one query that goes to
 * the store, on a worker.
 */
#include "Corvel/Settings/MaintenanceModel.h"

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

MaintenanceModel::MaintenanceModel(AppServices& services, QObject* parent) : QObject(parent), services_(services)
{
    LibraryJobs& jobs = services_.libraryJobs();
    // Four records cover the five jobs. The signal doesn't say which one moved, so a listener has
    // to read them all again.
    for (JobProgress* job : {&jobs.renaming(), &jobs.sourceRecalculation(), &jobs.reprocessing(), &jobs.wholeLibrary()})
        connect(job, &JobProgress::changed, this, &MaintenanceModel::changed);
    connect(&services_, &AppServices::lastMaintenanceSummaryChanged, this, &MaintenanceModel::changed);
}

void MaintenanceModel::start(Job job)
{
    LibraryJobs& jobs = services_.libraryJobs();
    switch (job) {
    case renaming:
        jobs.renameAllFromRoute();
        return;
    case sources:
        jobs.recalculateSources();
        return;
    case reprocessing:
        jobs.reprocessAll();
        return;
    case rebuild:
        jobs.reconstructLibrary();
        return;
    case deletion:
        jobs.deleteAll();
        return;
    }
}

const JobProgress& MaintenanceModel::progress(Job job) const
{
    LibraryJobs& jobs = services_.libraryJobs();
    switch (job) {
    case renaming:
        return jobs.renaming();
    case sources:
        return jobs.sourceRecalculation();
    case reprocessing:
        return jobs.reprocessing();
    case rebuild:
    // Both take over the whole library and report through the same record, returned below.
    case deletion:
        break;
    }
    return jobs.wholeLibrary();
}

QCoro::Task<std::optional<MaintenanceModel::Contents>> MaintenanceModel::contents() const
{
    // The worker captures the repository pointer, not the model, and nothing after the wait reads
    // a member. The repository itself must last until the count is done.
    SqliteActivityRepository* repository = &services_.repository();
    auto counting = offMainThread([repository] {
        Contents counted;
        // Each summary counts once, as a route or as an activity: ten summaries with three courses
        // give 3 routes and 7 activities.
        for (const ActivitySummary& s : repository->fetchSummaries())
            ++(s.isCourse ? counted.routes : counted.activities);
        return counted;
    });
    auto counted = co_await counting;
    if (!counted)
        co_return std::nullopt;
    co_return std::optional<Contents>(*counted.value);
}

QString MaintenanceModel::lastSummary() const { return services_.lastMaintenanceSummary(); }

QString MaintenanceModel::outcome(Job job) const
{
    // The rebuild and the deletion share one progress record: each keeps its own outcome.
    if (job == rebuild)
        return services_.libraryJobs().rebuildOutcome();
    if (job == deletion)
        return services_.libraryJobs().deletionOutcome();
    const JobProgress& own = progress(job);
    // While the job runs its summary is a progress line, not an outcome, so null is returned.
    if (own.running())
        return QString();
    // An error wins over a summary; the test is for null, so an error that is empty but not null
    // would still be returned.
    return own.error().isNull() ? own.summary() : own.error();
}

} // namespace corvel
