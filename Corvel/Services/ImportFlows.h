#pragma once
// The import flows of the hub: picked or dropped files turned into proposals
// for the review, their confirmation, the watched folder, the Apple Health
// export and the Strava bulk export. They take paths: the panels that choose
// them are the shell's. The proposals, the import error and the counters they
// change are the hub's.
//
// Split by concern: ImportFlows.cpp (review of picked files), +WatchedFolder,
// +Health (Apple Health export), +StravaArchive (Strava bulk export),
// +StravaSync (the Strava account's synchronisation).

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Corvel/Services/JobProgress.h"
#include "CorvelCore/Import/ImportProposal.h"
#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Track/ActivityType.h"
#include "CorvelCore/Track/TrackPoint.h"
#include "CorvelQt/Pause.h"
#include "strava/StravaAPI.h"

namespace corvel {

class AppServices;

class ImportFlows final : public QObject {
    Q_OBJECT

public:
    explicit ImportFlows(AppServices& hub);

    /// A file's size and modification time: what tells that it changed.
    struct FileStamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;

        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    /// What a scan found when it last read a file: the activity it
    /// duplicates, if any, and the sentence that says why it was left out.
    struct ScannedFile {
        FileStamp stamp;
        std::optional<Uuid> duplicateOf;
        QString failure;
    };


    // ---- Progress of each flow

    /// The analysis of picked files into proposals.
    JobProgress& preparing() noexcept { return preparing_; }
    /// The scan of an Apple Health export.
    JobProgress& healthScan() noexcept { return healthScan_; }
    /// The scans of the watched folder and the Strava bulk export; its summary
    /// is the last one's outcome.
    JobProgress& watchedFolderScan() noexcept { return watchedFolderScan_; }
    /// Whether that job's last run (or the one running) is a Strava bulk
    /// export's import rather than a scan of the watched folder.
    bool lastScanWasStravaArchive() const noexcept { return stravaArchiveLast_; }
    /// The Strava account's synchronisation: running while a run lasts, its
    /// line the progress, then the run's result sentence.
    JobProgress& stravaSync() noexcept { return stravaSync_; }

    /// True while a confirmation imports a proposal.
    bool isImporting() const noexcept { return !importsInFlight_.empty() || batchImporting_; }

    // ---- Import review

    /// Turns the files into proposals that replace the pending list.
    QCoro::Task<> prepareImport(std::vector<std::filesystem::path> files);
    /// Imports one proposal with the user's edits; nothing when that file is
    /// already being imported.
    QCoro::Task<> confirmImport(ImportProposal proposal, ActivityType type, QString title, bool isCourse);
    /// Imports every pending proposal in order, stopping at the first failure;
    /// a file already being imported is skipped. A file without a type of its
    /// own takes `chosenType` when the user chose one, else the type its own
    /// import proposes ("Autre").
    QCoro::Task<> confirmAllPendingImports(std::optional<ActivityType> chosenType);
    void dismissPending(const ImportProposal& proposal);
    /// Drops every pending proposal but those being imported.
    void dismissAllPending();

    // ---- Watched folder (+WatchedFolder)

    /// Scans the stored watched folder as a scan asked for by the user; false
    /// when none is stored (the caller then asks for one).
    QCoro::Task<bool> scanStoredWatchedFolder();
    /// Stores `folder` as the watched folder (when a bookmark can be made) and
    /// scans it as a scan asked for by the user.
    QCoro::Task<> chooseAndScanWatchedFolder(std::filesystem::path folder);
    /// The scan started when the main window shows or becomes active.
    QCoro::Task<> autoScanWatchedFolder();
    /// Every track file of the folder and its subfolders that the library
    /// does not hold is proposed, whatever its modification time; `since`
    /// only spares the reading of files unchanged since then whose outcome
    /// this session already knows. Automatic scans leave out the files whose
    /// proposal the user dismissed, until they change. False when the folder
    /// could not be listed, or, automatic, when another scan runs (a user's
    /// waits for it).
    QCoro::Task<bool> scanWatchedFolder(std::filesystem::path folder, bool automatic, std::optional<Date> since);
    /// A track file (by extension) changed strictly after `since`, when given.
    static bool isNewImportableFile(const std::filesystem::path& file, std::optional<Date> since);

    // ---- Apple Health export (+Health)

    QCoro::Task<> scanAppleHealthExport(std::filesystem::path folder);

    // ---- Strava bulk export (+StravaArchive)

    QCoro::Task<> importStravaArchive(std::filesystem::path url, ActivityType fallbackType);

    // ---- Strava account (+StravaSync)

    /// Imports the athlete's Strava activities with a GPS trace: the whole
    /// history, walked back from the newest over as many runs as Strava's
    /// request limits need, then the new ones. A run stops before a limit,
    /// says when it goes on and goes on by itself then; where the listing got
    /// to and what it listed are kept in the settings, so no page is listed
    /// twice. A start while a run goes on does nothing. Never throws.
    QCoro::Task<> syncStrava();
    /// How the synchronisation pauses after each activity (tests: no wait).
    void setStravaPause(Pause pause) { stravaPause_ = std::move(pause); }
    /// The clock of the request limits (tests: their own).
    void setStravaClock(std::function<Date()> clock) { stravaClock_ = std::move(clock); }
    /// Calls `fire` once `delay` has passed, replacing any earlier call not
    /// made yet (by default a timer on the event loop; tests: their own,
    /// which may await the run that `fire` starts).
    using ResumeTimer =
        std::function<void(std::chrono::milliseconds delay, std::function<QCoro::Task<>()> fire)>;
    void setStravaResumeTimer(ResumeTimer timer) { stravaResumeTimer_ = std::move(timer); }
    /// What is left of the history, for the pane: null when nothing is left
    /// or no run has begun it.
    QString stravaBacklogText() const;
    /// When the run stopped by a limit goes on, if it waits.
    std::optional<Date> stravaResumeTime() const;
    /// "Limite de requêtes Strava atteinte : reprise à 15:45." while a
    /// stopped run waits (after a restart too), or the sentence of a run
    /// planned after a service that stayed away ("…, prévue à 20:08."); else nothing.
    QString stravaResumeText() const;
    /// Forgets where the account's listing got to, what it listed and did not
    /// import yet, and a waiting resumption: the account is being
    /// disconnected, and the next one signed in may be another athlete's.
    void forgetStravaAccount();
    /// Activities of these Strava identifiers were deleted from the library:
    /// no synchronisation fetches them again, after a new sign-in too.
    void noteStravaDeletions(const std::vector<std::string>& stravaIds);
    /// Activities of these Strava identifiers are back in the library (a
    /// deletion undone): no longer among those deleted.
    void forgetStravaDeletions(const std::vector<std::string>& stravaIds);
    /// The track points of an activity's streams, timed from its start.
    static Track stravaTrack(const StravaActivitySummary& summary, const std::vector<StravaStreamPoint>& points);

signals:
    void isImportingChanged();
    /// A Strava bulk export's import ended with this summary.
    void stravaArchiveImported(const QString& summary);

private:
    void removePending(const std::filesystem::path& sourceURL);
    /// Marks the file as being imported; false when it already is.
    bool beginImport(const std::filesystem::path& sourceURL);
    void endImport(const std::filesystem::path& sourceURL);
    /// The resume timer by default, one timer on the event loop, set for
    /// the stored resume time when a run waits for it.
    void setUpStravaResume();
    /// Resolves the stored watched folder off the main thread (renewing a stale bookmark).
    QCoro::Task<std::optional<std::filesystem::path>> resolveWatchedFolder();
    /// One Strava run's state and its steps (StravaRun.h).
    struct StravaRun;

    AppServices& hub_;
    JobProgress preparing_;
    JobProgress healthScan_;
    JobProgress watchedFolderScan_;
    JobProgress stravaSync_;
    bool stravaSyncStarted_ = false;
    Pause stravaPause_ = timerPause;
    std::function<Date()> stravaClock_ = [] { return now(); };
    QTimer stravaResume_;
    std::function<QCoro::Task<>()> stravaResumeFire_;
    ResumeTimer stravaResumeTimer_;
    /// The source files of the proposals whose import runs.
    std::vector<std::filesystem::path> importsInFlight_;
    bool batchImporting_ = false;
    bool stravaArchiveLast_ = false;
    /// The watched folder's files already read this session that gave no proposal.
    std::map<std::filesystem::path, ScannedFile> scannedFiles_;
    /// Scans the user asked for that wait for the one running.
    int userScansWaiting_ = 0;
    /// The watched folder's files proposed this session, as they were then.
    std::map<std::filesystem::path, FileStamp> proposedFiles_;
    /// Those of them whose proposal the user dismissed.
    std::map<std::filesystem::path, FileStamp> dismissedFiles_;
};

} // namespace corvel
