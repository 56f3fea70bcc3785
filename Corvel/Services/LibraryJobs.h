#pragma once
// The library-wide jobs of the hub: renaming every activity from its places,
// recomputing the sources, re-reading every stored file, rebuilding the
// library from the Drive folder, deleting everything, copying a raid,
// reorganising the stored files, and keeping the stored file of an edited
// track in step. Each file or member is one worker call, strictly one after
// another. The last outcome shown by the maintenance pane, the plan and the
// counters they change are the hub's.
//
// Split by concern: LibraryJobs.cpp (rebuild and deletion), +Maintenance,
// +RaidCopy, +Reorganization, +StoredFiles, +Figures.

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

#include "Corvel/Services/JobProgress.h"
#include "CorvelCore/Store/SourceRecomputeEntry.h"
#include "CorvelCore/Track/ActivitySummary.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace corvel {

class AppServices;

class LibraryJobs final : public QObject {
    Q_OBJECT

public:
    explicit LibraryJobs(AppServices& hub);

    // ---- Progress of each job

    JobProgress& renaming() noexcept { return renaming_; }
    JobProgress& sourceRecalculation() noexcept { return sourceRecalculation_; }
    JobProgress& reprocessing() noexcept { return reprocessing_; }
    /// The rebuild and the deletion of everything, which never run together;
    /// only the rebuild reports a line.
    JobProgress& wholeLibrary() noexcept { return wholeLibrary_; }
    /// What the last rebuild and the last deletion of everything ended with
    /// (what they did, or their failure), each its own; null for none, and
    /// from its start until its end.
    QString rebuildOutcome() const { return rebuildOutcome_; }
    QString deletionOutcome() const { return deletionOutcome_; }
    JobProgress& reorganization() noexcept { return reorganization_; }
    /// The figures computed again under the pause settings; a line only for a long run.
    JobProgress& figures() noexcept { return figures_; }

    // ---- Library-wide jobs (+Maintenance)

    QCoro::Task<> renameAllFromRoute();
    QCoro::Task<> recalculateSources();
    QCoro::Task<> reprocessAll();
    /// After an upgrade of the store, reads again the files of the activities
    /// it marked, as "Re-traiter les fichiers" does, under its progress (the
    /// user's titles, types, notes, media and publications stay), so that they
    /// hold what an import of their files gives now; each is crossed off once
    /// done, and a run stopped midway goes on at the next start. Nothing while
    /// the synced folder is away or the re-reading runs.
    QCoro::Task<> rereadAfterUpgrade();

    // ---- Rebuild and deletion of the whole library

    /// Creates an activity for every track file of the Drive folder that the
    /// library does not hold yet, leaving the files where they lie.
    QCoro::Task<> reconstructLibrary();
    /// Deletes every activity and every file of the Drive folder.
    QCoro::Task<> deleteAll();

    // ---- Raid copy (+RaidCopy)

    /// A copy of the raid named "… (copie)" holding a copy of each member with
    /// a usable track, in the given order; false when it stopped on a failure
    /// (in importError).
    QCoro::Task<bool> duplicateRaid(Raid raid, std::vector<ActivitySummary> members);

    // ---- Reorganisation of the stored files (+Reorganization)

    /// Plans the moves that put every stored file where the default pattern
    /// places it and keeps them; their number, or nothing when the plan could
    /// not be made.
    QCoro::Task<std::optional<int>> planReorganization();
    /// Carries out the kept plan, recording each activity's new path as its
    /// file moves.
    QCoro::Task<> applyReorganization();

    // ---- Stored files of edited tracks (+StoredFiles)

    /// Replaces the track of the activity's stored GPX file (a segment per
    /// part), keeping its name, creator and waypoints; every failure ends it silently.
    QCoro::Task<> rewriteStoredGPX(SourceRecomputeEntry entry, TrackPointCodec::PartedTrack track);
    /// After an in-place edit of the stored track: makes the stored file carry
    /// the same points and parts, so that re-reading it does not undo the edit.
    QCoro::Task<> keepStoredFileInStep(Uuid id, TrackPointCodec::PartedTrack track);

    // ---- The figures' cache (+Figures)

    /// Computes again, off the main thread, the stored figures of every
    /// activity computed under another pause rule or type than the settings'
    /// and its own, and gives the importer the settings' rule; the library's
    /// revision moves on when any changed. Returns how many were written.
    QCoro::Task<int> refreshFigures();
    /// From now on, refreshes the figures at once, whenever the pause settings
    /// change and after every change of the library (the program's start
    /// calls it; a run asked for while one runs follows it).
    void keepFiguresFresh();

private:
    void startFigureRefresh();

    AppServices& hub_;
    JobProgress renaming_;
    JobProgress sourceRecalculation_;
    JobProgress reprocessing_;
    JobProgress wholeLibrary_;
    QString rebuildOutcome_;
    QString deletionOutcome_;
    JobProgress reorganization_;
    JobProgress figures_;
    bool figuresWatched_ = false;
    bool figureRefreshRunning_ = false;
    bool figureRefreshAgain_ = false;
    bool figureRefreshWrote_ = false;
};

} // namespace corvel
