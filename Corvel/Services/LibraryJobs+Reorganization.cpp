// Moving the stored track files to where the default organisation pattern
// places them now (after a title or a type changed): a plan computed without
// touching any file and kept in the hub, then its application.
//
// The application moves one file at a time and records the activity's new
// path as soon as its file has moved, so that a failure later in the run
// leaves no activity pointing at a file that is no longer there. A path that
// cannot be recorded has its file moved back. Every path goes through the
// Drive container, which refuses any that would reach outside its folder.
// The original FIT or TCX kept beside an edited track's rendition moves with
// it, under the same new name, so that the start's sweep still sees it beside.
#include "Corvel/Services/LibraryJobs.h"

#include "Corvel/Services/AppServices.h"

#include <filesystem>
#include <string>
#include <utility>

#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelQt/OffMainThread.h"

namespace corvel {

namespace {

// What became of one planned move.
enum class MoveResult { notMoved, recorded, movedBack, strayed };

} // namespace

QCoro::Task<std::optional<int>> LibraryJobs::planReorganization()
{
    const OrganizationPattern& pattern = OrganizationPattern::defaultPattern();
    SqliteActivityRepository* repository = &hub_.repository();
    FileStorageService* storage = &hub_.storage();
    auto planning = offMainThread([repository, storage, pattern] {
        // A list that cannot be read is a failed plan, not a tidy library.
        const std::vector<ActivitySummary> summaries = repository->fetchSummaries();
        std::vector<ReorganizationEntry> entries;
        entries.reserve(summaries.size());
        for (const ActivitySummary& s : summaries) {
            if (s.sourceFileName.empty())
                continue;
            entries.push_back({{s.id, s.startDate, s.activityType, s.title, s.sourceFileFormat}, s.sourceFileName});
        }
        return storage->planReorganization(entries, pattern, true);
    });
    auto planned = co_await planning;
    if (!planned) {
        consoleLine("Corvel: planReorganization failed: " + describeFailure(planned.error).representation);
        hub_.setPlannedReorg(PlannedReorganization{pattern, {}});
        hub_.setPendingReorganizeCount(0);
        co_return std::nullopt;
    }
    const int count = static_cast<int>(planned.value->size());
    hub_.setPlannedReorg(PlannedReorganization{pattern, std::move(*planned.value)});
    hub_.setPendingReorganizeCount(count);
    co_return count;
}

QCoro::Task<> LibraryJobs::applyReorganization()
{
    if (!hub_.plannedReorg() || hub_.plannedReorg()->moves.empty())
        co_return;
    const std::vector<ReorganizationMove> moves = hub_.plannedReorg()->moves;
    reorganization_.start(QStringLiteral("Réorganisation des fichiers…"));
    hub_.setLastMaintenanceSummary(QString());

    int recorded = 0;
    int failed = 0;
    std::exception_ptr stopped;
    for (const ReorganizationMove& move : moves) {
        // Taken on each turn: built with g++ 12 at -O2, a pointer declared
        // before this loop reached the lambda's copy as null.
        SqliteActivityRepository* repository = &hub_.repository();
        FileStorageService* storage = &hub_.storage();
        auto moving = offMainThread([repository, storage, move] {
            // An edited track's original goes with its rendition, or neither moves.
            const auto original = renditionOriginal(*storage, *repository, move.activityId, move.from);
            if (original) {
                std::error_code ec;
                if (std::filesystem::exists(storage->fileURL(originalBeside(*original, move.to)), ec) || ec) {
                    consoleLine("Corvel: reorganisation: the original's place is taken, " + move.from + " stays");
                    return MoveResult::notMoved;
                }
            }
            if (storage->applyReorganization({move}).empty())
                return MoveResult::notMoved;
            try {
                repository->updateSourceFileName(move.activityId, move.to);
                if (original)
                    followRendition(*storage, *repository, move.activityId, *original, move.to);
                return MoveResult::recorded;
            } catch (...) {
                consoleLine("Corvel: updateSourceFileName failed for " + move.activityId.toString() + ": "
                            + describeFailure(std::current_exception()).representation);
            }
            // The activity still names the old path: the file goes back there.
            try {
                if (!storage->applyReorganization({{move.activityId, move.to, move.from}}).empty())
                    return MoveResult::movedBack;
            } catch (...) {
            }
            consoleLine("Corvel: reorganisation left " + move.activityId.toString() + " at " + move.to);
            return MoveResult::strayed;
        });
        auto moved = co_await moving;
        if (!moved) {
            stopped = moved.error;
            break;
        }
        switch (*moved.value) {
        case MoveResult::notMoved: break;
        case MoveResult::recorded: ++recorded; break;
        case MoveResult::movedBack:
        case MoveResult::strayed: ++failed; break;
        }
    }

    if (stopped) {
        hub_.setLastMaintenanceSummary(QStringLiteral("Échec de la réorganisation : ")
                                  + QString::fromStdString(describeFailure(stopped).description));
        // The activities whose files moved before the failure name their new paths.
        if (recorded > 0)
            hub_.setLibraryRevision(hub_.libraryRevision() + 1);
    } else {
        hub_.setLibraryRevision(hub_.libraryRevision() + 1);
        QString summary = QString::number(recorded) + QStringLiteral(" fichier(s) réorganisé(s).");
        if (failed > 0)
            summary += QStringLiteral(" ") + QString::number(failed) + QStringLiteral(" échec(s).");
        hub_.setLastMaintenanceSummary(summary);
    }
    reorganization_.finish(hub_.lastMaintenanceSummary());
    hub_.setPlannedReorg(std::nullopt);
    hub_.setPendingReorganizeCount(0);
}

} // namespace corvel
