// The library-wide jobs over a real hub, store and Drive folder: source
// recalculation and reprocessing over libraries of imported GPX files, and the
// renaming of every activity against a Nominatim stand-in on 127.0.0.1.
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Import/GeocodeThrottler.h"
#include "CorvelCore/Import/NominatimGeocoder.h"
#include "CorvelCore/Import/ReverseGeocoder.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// Builds small libraries by importing generated GPX files, runs one library job on each and
// compares both what the job announced on the way and what it left in the store. Library does the
// importing and can make store writes fail; runObserved starts a Job through its member pointers
// and fills an Observed from the hub's signals. Tests import first, then damage files or block
// columns, then run, since the set-up itself needs working files and writes. Import order matters:
// it sets a timed track's start hour and so its place in a list sorted by date.
struct TrackFile {
    std::string creator = "Appli";
    std::optional<std::string> typeText = std::nullopt; ///< the track's <type>
    bool timed = true;
    int points = 5;
    double latitude = 45.0;
};

// Points 0.002° apart going north from `latitude`, 6°E; timed ones start at
// 00:00 UTC on 1 May 2024 plus `hour` hours, one point a minute.
std::string gpxText(const TrackFile& f, int hour)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"" + f.creator
        + "\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk>";
    if (f.typeText)
        body += "<type>" + *f.typeText + "</type>";
    body += "<trkseg>";
    for (int k = 0; k < f.points; ++k) {
        body += fmt::format("<trkpt lat=\"{:.4f}\" lon=\"6.0000\"><ele>{}</ele>", f.latitude + 0.002 * k, 1000 + 5 * k);
        // Hours past 23 move to the next day: hour 30 at k = 2 gives 2024-05-02T06:02:00Z. The
        // point index is the minute, so a timed track must stay within 60 points, and the date
        // stays in May up to hour 743.
        if (f.timed)
            body += fmt::format("<time>2024-05-{:02d}T{:02d}:{:02d}:00Z</time>", 1 + hour / 24, hour % 24, k);
        body += "</trkpt>";
    }
    return body + "</trkseg></trk></gpx>\n";
}

// Replaces the whole content if the file exists, which damage() relies on to break a stored file.
// Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
// statement, so the file is complete on return.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A hub over its own folders; activities made by really importing files.
class Library {
public:
    Uuid add(const TrackFile& f, ActivityType type, ActivityOrigin origin = ActivityOrigin::manualImport,
             const std::string& title = "Sortie")
    {
        // The import index doubles as file name and start hour, so no two timed tracks of a
        // library share their times and later imports are newer.
        const int hour = count_++;
        const auto file = files / fmt::format("trace-{}.gpx", hour);
        writeText(file, gpxText(f, hour));
        const auto proposal = hub.importer().proposeImportWithHints(file, std::nullopt, std::nullopt, origin, std::nullopt);
        return hub.importer().commitImport(proposal, type, title);
    }

    std::filesystem::path storedFile(const Uuid& id)
    {
        // The hub's own stored file, which the jobs reread, and not the one in `files` that was
        // imported. The id must be that of an imported activity, since the entry is dereferenced
        // at once.
        return hub.storage().fileURL(hub.repository().fetchSourceRecomputeEntry(id)->relativePath);
    }

    ActivitySummary summary(const Uuid& id)
    {
        for (auto& s : hub.repository().fetchSummaries())
            if (s.id == id)
                return s;
        ADD_FAILURE() << "no activity " << id.toString();
        return {};
    }

    /// Every update of `column` of that activity fails in the store itself.
    void refuseUpdates(const std::string& column, const Uuid& id)
    {
        // SQLite fires this trigger when an UPDATE names the column, even with an unchanged value;
        // ABORT undoes that statement and hands its text to the caller as the error message. The
        // WHEN clause leaves the other activities writable. The trigger is named after the column,
        // so one library can refuse a given column once.
        hub.persistence().write([&](StoreConnection& c) {
            c.execute("CREATE TRIGGER refuse_" + column + " BEFORE UPDATE OF " + column + " ON Activity WHEN OLD.id = '"
                      + id.toString() + "' BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
        });
    }

    // The folders come before the hub: it is built on `home`, and members are destroyed in reverse
    // order, so the hub goes first.
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};

private:
    int count_ = 0;
};

// One of the jobs as its screen sees it.
struct Job {
    const char* name;
    // Pointers to members rather than bound calls, so that the same constant serves for the fresh
    // hub of each test.
    QCoro::Task<> (LibraryJobs::*run)();
    JobProgress& (LibraryJobs::*progress)();
    const char* progressPrefix;
    const char* progressSuffix;
    const char* emptyLibrary;
};

const Job recalculation{"recalculateSources", &LibraryJobs::recalculateSources,
                        &LibraryJobs::sourceRecalculation,
                        "Analyse ", "…", "Aucune activité à analyser."};
const Job reprocessing{"reprocessAll", &LibraryJobs::reprocessAll,
                       &LibraryJobs::reprocessing,
                       "Re-traitement ", "…", "Aucune activité à re-traiter."};
const Job renamingJob{"renameAllFromRoute", &LibraryJobs::renameAllFromRoute,
                   &LibraryJobs::renaming,
                   "Renommage ", "… (le débit du géocodage est limité, soyez patient)", "Aucune activité à renommer."};

// Position counts from 1: label(recalculation, 25, 30) is "Analyse 25/30…". The wording is held as
// UTF-8 bytes, hence fromUtf8 for the accents and the ellipsis.
QString label(const Job& job, int position, int total)
{
    return QString::fromUtf8(job.progressPrefix) + QString::number(position) + "/" + QString::number(total)
        + QString::fromUtf8(job.progressSuffix);
}

// What the screens are told while one run goes.
struct Observed {
    QStringList labels;         ///< every progress value, in order
    std::vector<bool> flags;    ///< every running-flag value, in order
    QStringList revisionLabels; ///< the progress label at each change of libraryRevision
    QStringList summaries;      ///< every lastMaintenanceSummary value, in order
    // Read inside the very notification that ends the run, so a match with the final summary
    // proves that it was set before the flag fell.
    QString summaryWhenFlagDropped;
    bool labelWithoutFlag = false;
    std::string log;            ///< standard error during the run
    qint64 revisionDelta = 0;
};

// Listens from before the start to after the end of one run. The handlers note the summary, the
// flag and the progress line as they stand when a signal arrives, which gives the order of events
// that the end state cannot show.
Observed runObserved(AppServices& hub, const Job& job)
{
    Observed seen;
    // Holds the connections: they are cut when it is destroyed, so no handler stays attached to
    // the hub after the return.
    QObject context;
    JobProgress& progress = (hub.libraryJobs().*job.progress)();
    // The line the screens show: the job's summary while it runs.
    const auto line = [&] { return progress.running() ? progress.summary() : QString(); };
    QString lastLine = line();
    bool lastRunning = progress.running();
    QObject::connect(&progress, &JobProgress::changed, &context, [&] {
        // In Qt a null string equals an empty one, so nullness is compared apart. That way a
        // running job with an empty line still differs from no running job.
        if (line().isNull() != lastLine.isNull() || line() != lastLine)
            seen.labels << (lastLine = line());
        if (!line().isNull() && !progress.running())
            seen.labelWithoutFlag = true;
        // The same signal also brings new lines, so the flag is noted only when it differs from
        // the last one seen.
        if (progress.running() != lastRunning) {
            seen.flags.push_back(lastRunning = progress.running());
            if (!progress.running())
                seen.summaryWhenFlagDropped = hub.lastMaintenanceSummary();
        }
    });
    QObject::connect(&hub, &AppServices::libraryRevisionChanged, &context, [&] { seen.revisionLabels << line(); });
    QObject::connect(&hub, &AppServices::lastMaintenanceSummaryChanged, &context,
                     [&] { seen.summaries << hub.lastMaintenanceSummary(); });
    const qint64 before = hub.libraryRevision();
    testing::internal::CaptureStderr();
    test::await((hub.libraryJobs().*job.run)());
    seen.log = testing::internal::GetCapturedStderr();
    seen.revisionDelta = hub.libraryRevision() - before;
    return seen;
}

// The closing null string is the line falling away with the running flag: two activities give
// "1/2", "2/2" and null, each position in the job's own wording.
QStringList everyLabel(const Job& job, int total)
{
    QStringList out;
    for (int i = 1; i <= total; ++i)
        out << label(job, i, total);
    return out << QString();
}

// Keeps only what a newline ends, so a last piece without one is dropped and a log message counts
// once its line is complete.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The damage both whole-library runs meet: two stored files gone, one unreadable.
const std::set<int> missingIds{10, 20};
// Like missingIds an import index, not an activity's id. All three stay clear of the special
// cases, which sit at 3 to 8.
const int brokenId = 12;

void damage(Library& library, const std::vector<Uuid>& ids)
{
    for (int i : missingIds)
        std::filesystem::remove(library.storedFile(ids[static_cast<std::size_t>(i)]));
    // Cut off within an attribute: the file is found but cannot be parsed, so it must count as a
    // failure and not as missing. The store's rows stay untouched by both kinds of damage.
    writeText(library.storedFile(ids[brokenId]), "<gpx><trk><trkseg><trkpt lat=");
}

// One walk over the 30 activities of a damaged library: every label in turn
// under the flag, the lists reloaded at the 25th and at the end, the summary
// there before the flag drops, one log line for the unreadable file.
void expectDamagedWalk(Library& library, const Observed& seen, const Job& job, const QStringList& revisionLabels,
                       const std::string& logStart)
{
    EXPECT_EQ(seen.summaryWhenFlagDropped, library.hub.lastMaintenanceSummary());
    EXPECT_EQ(seen.labels, everyLabel(job, 30));
    EXPECT_EQ(seen.flags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(seen.labelWithoutFlag);
    EXPECT_EQ(seen.revisionLabels, revisionLabels);
    const auto log = lines(seen.log);
    // The two missing files are counted in the summary without a log line. ASSERT leaves the
    // function when the count is wrong, before log[0] is read.
    ASSERT_EQ(log.size(), 1u) << seen.log;
    EXPECT_TRUE(startsWith(log[0], logStart)) << log[0];
}

// The special case of a library made at that import index, if any.
template <typename Special>
const Special* specialAt(const std::vector<Special>& specials, int index)
{
    // The pointer leads into the vector passed in, so it holds only while that vector lives
    // unchanged. Each test has its own Special type; an `index` member is what they must share.
    const auto it = std::find_if(specials.begin(), specials.end(), [&](const Special& s) { return s.index == index; });
    return it == specials.end() ? nullptr : &*it;
}

// ---- Both jobs over the stored files

TEST(MaintenanceJobs, EmptyLibraryTellsSoAndLeavesTheRevision)
{
    for (const Job* job : {&recalculation, &reprocessing, &renamingJob}) {
        SCOPED_TRACE(job->name);
        Library library;
        // Gives the job something to clear: the first value heard must be the null string, the
        // second the empty-library text.
        library.hub.setLastMaintenanceSummary("résumé précédent");
        const Observed seen = runObserved(library.hub, *job);
        EXPECT_EQ(seen.summaries, (QStringList{QString(), QString::fromUtf8(job->emptyLibrary)}));
        EXPECT_EQ(seen.summaryWhenFlagDropped, QString::fromUtf8(job->emptyLibrary));
        EXPECT_EQ(seen.flags, (std::vector<bool>{true, false}));
        // The flag rises and falls, yet the line stays null throughout: no position is announced
        // when there is nothing to walk.
        EXPECT_TRUE(seen.labels.isEmpty());
        // Once ended the job shows its outcome, the pane's summary.
        EXPECT_FALSE((library.hub.libraryJobs().*job->progress)().running());
        EXPECT_EQ((library.hub.libraryJobs().*job->progress)().summary(), QString::fromUtf8(job->emptyLibrary));
        EXPECT_EQ(seen.revisionDelta, 0);
        EXPECT_EQ(seen.log, "");
    }
}

TEST(MaintenanceJobs, RecalculationRewritesEverySourceAndTypesScenicAndRedpoint)
{
    Library library;
    auto& repository = library.hub.repository();
    struct Special {
        int index;
        TrackFile file;
        ActivityType type;
        ActivityOrigin origin;
        std::optional<std::string> sourceApp; // after the run
        ActivityType typeAfter;
    };
    // Only 3 and 4 change type: their creator implies one and they are unclassified. Scenic at 5
    // updates the source but leaves running alone, and Komoot at 6 implies no type. At 7 the
    // Strava origin wins over the creator; at 8 the program's own name as creator leaves no
    // source, so the old text is cleared.
    const std::vector<Special> specials{
        {3, {.creator = "Scenic"}, ActivityType::other, ActivityOrigin::manualImport, "Scenic", ActivityType::motorcycle},
        {4, {.creator = "Redpoint"}, ActivityType::other, ActivityOrigin::manualImport, "Redpoint", ActivityType::climbing},
        {5, {.creator = "Scenic"}, ActivityType::running, ActivityOrigin::manualImport, "Scenic", ActivityType::running},
        {6, {.creator = "Komoot"}, ActivityType::other, ActivityOrigin::manualImport, "Komoot", ActivityType::other},
        {7, {.creator = "Corvel"}, ActivityType::other, ActivityOrigin::strava, "Strava", ActivityType::other},
        {8, {.creator = "Corvel"}, ActivityType::hiking, ActivityOrigin::manualImport, std::nullopt, ActivityType::hiking},
    };
    std::vector<Uuid> ids;
    for (int i = 0; i < 30; ++i) {
        const Special* special = specialAt(specials, i);
        // Each ordinary file has its own creator, so a source written to the wrong activity would
        // show in the last loop.
        ids.push_back(!special
                          ? library.add({.creator = fmt::format("Appli {}", i)}, ActivityType::cyclingRoad)
                          : library.add(special->file, special->type, special->origin));
    }
    // What an older import did not record.
    for (const Uuid& id : ids)
        repository.updateSourceApp(id, "ancien");
    damage(library, ids);

    const Observed seen = runObserved(library.hub, recalculation);

    // 30 activities less 2 missing and 1 unreadable leave 27 updates. The 2 reclassified are
    // counted among the 27.
    EXPECT_EQ(library.hub.lastMaintenanceSummary(),
              "27 mise(s) à jour · 2 reclassée(s) par type · 2 fichier(s) introuvable(s) · 1 échec(s)");
    expectDamagedWalk(library, seen, recalculation, {"Analyse 25/30…", "Analyse 30/30…"},
                      "Corvel: recalc source failed for " + ids[brokenId].toString() + ": ");

    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const ActivitySummary s = library.summary(ids[static_cast<std::size_t>(i)]);
        const Special* special = specialAt(specials, i);
        if (missingIds.contains(i) || i == brokenId) {
            EXPECT_EQ(s.sourceApp, "ancien");
        } else if (special) {
            EXPECT_EQ(s.sourceApp, special->sourceApp);
            EXPECT_EQ(s.activityType, special->typeAfter);
        } else {
            EXPECT_EQ(s.sourceApp, fmt::format("Appli {}", i));
            EXPECT_EQ(s.activityType, ActivityType::cyclingRoad);
        }
    }
}

TEST(MaintenanceJobs, ReprocessingRereadsEveryFileAndTypesOnlyUnclassifiedActivities)
{
    Library library;
    auto& repository = library.hub.repository();
    struct Special {
        int index;
        TrackFile file;
        ActivityType type;
        ActivityType typeAfter;
    };
    // Unclassified activities take a type from the file: from its <type> at 3, from the creator at
    // 5. The running one at 4 keeps its type, a <type> of other at 6 is no change and is not
    // counted, and 7 shows that a track without times is reread like the rest.
    const std::vector<Special> specials{
        {3, {.typeText = "hiking"}, ActivityType::other, ActivityType::hiking},
        {4, {.typeText = "hiking"}, ActivityType::running, ActivityType::running},
        {5, {.creator = "Scenic"}, ActivityType::other, ActivityType::motorcycle},
        {6, {.typeText = "other"}, ActivityType::other, ActivityType::other},
        {7, {.timed = false}, ActivityType::other, ActivityType::other},
    };
    std::vector<Uuid> ids;
    for (int i = 0; i < 30; ++i) {
        const Special* special = specialAt(specials, i);
        ids.push_back(!special
                          ? library.add({.creator = fmt::format("Appli {}", i)}, ActivityType::other)
                          : library.add(special->file, special->type));
    }
    // Taken before the tracks are wiped: these are the values that the run has to bring back.
    std::vector<ActivitySummary> imported;
    for (const Uuid& id : ids)
        imported.push_back(library.summary(id));
    // With a distance of 0 the comparison after the run could not tell a reread track from a wiped
    // one.
    ASSERT_GT(imported[0].distance, 0);
    // A track that the readers of the time got wrong.
    for (const Uuid& id : ids) {
        repository.updateTrack(id, TrackPointCodec::encodePoints({}), ActivityStats::zero());
        repository.updateSourceApp(id, "ancien");
    }
    damage(library, ids);

    const Observed seen = runObserved(library.hub, reprocessing);

    EXPECT_EQ(library.hub.lastMaintenanceSummary(),
              "27 re-traitée(s) · 2 reclassée(s) par type · 2 fichier(s) introuvable(s) · 1 échec(s)");
    expectDamagedWalk(library, seen, reprocessing, {"Re-traitement 25/30…", "Re-traitement 30/30…"},
                      "Corvel: reprocess failed for " + ids[brokenId].toString() + ": ");

    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const ActivitySummary s = library.summary(ids[static_cast<std::size_t>(i)]);
        const auto track = TrackPointCodec::decodePointsOnly(*repository.fetchTrackData(ids[static_cast<std::size_t>(i)]));
        // Still wiped and still "ancien": nothing was written for these three.
        if (missingIds.contains(i) || i == brokenId) {
            EXPECT_EQ(s.distance, 0);
            EXPECT_TRUE(track.empty());
            EXPECT_EQ(s.sourceApp, "ancien");
            continue;
        }
        EXPECT_DOUBLE_EQ(s.distance, imported[static_cast<std::size_t>(i)].distance);
        EXPECT_EQ(track.size(), 5u);
        EXPECT_EQ(s.sourceApp, imported[static_cast<std::size_t>(i)].sourceApp);
        EXPECT_EQ(s.startDate, imported[static_cast<std::size_t>(i)].startDate);
        EXPECT_EQ(s.endDate, imported[static_cast<std::size_t>(i)].endDate);
        const Special* special = specialAt(specials, i);
        EXPECT_EQ(s.activityType, special ? special->typeAfter : ActivityType::other);
    }
}

TEST(MaintenanceJobs, ListsReloadAfterEvery25thEntryWhoseFileExistsAndAtTheEnd)
{
    for (const Job* job : {&recalculation, &reprocessing}) {
        SCOPED_TRACE(job->name);
        Library library;
        for (int i = 0; i < 24; ++i)
            library.add({}, ActivityType::cyclingRoad);
        // 24 entries never reach the 25th, so the reload at the end is the only one.
        EXPECT_EQ(runObserved(library.hub, *job).revisionLabels, (QStringList{label(*job, 24, 24)}));

        library.add({}, ActivityType::cyclingRoad);
        // The 25th entry is also the last: its own reload and the closing one both come, under the
        // same label.
        EXPECT_EQ(runObserved(library.hub, *job).revisionLabels, (QStringList{label(*job, 25, 25), label(*job, 25, 25)}));

        for (int i = 0; i < 25; ++i)
            library.add({}, ActivityType::cyclingRoad);
        const auto entries = library.hub.repository().fetchSourceRecomputeEntries();
        ASSERT_EQ(entries.size(), 50u);
        // Index 24 is the 25th entry. With its file gone the reload at 25 falls away and is not
        // made up at 26, which shows that positions are counted and not files found; 50 and the
        // end give the two that remain.
        std::filesystem::remove(library.hub.storage().fileURL(entries[24].relativePath));
        const Observed seen = runObserved(library.hub, *job);
        EXPECT_EQ(seen.revisionLabels, (QStringList{label(*job, 50, 50), label(*job, 50, 50)}));
        EXPECT_TRUE(library.hub.lastMaintenanceSummary().endsWith(" · 1 fichier(s) introuvable(s)"))
            << library.hub.lastMaintenanceSummary().toStdString();
        EXPECT_EQ(seen.log, "");
    }
}

TEST(MaintenanceJobs, AFailedStoreWriteCountsAsAFailureAndTheWalkGoesOn)
{
    struct Case {
        const char* name;
        const Job* job;
        TrackFile target;
        const char* refusedColumn;
        const char* summary;
        std::optional<std::string> targetSourceApp;
        const char* logPrefix;
    };
    // Two activities in each case. The refused source gives 1 update and 1 failure; the refused
    // type gives 2 updates and 1 failure, since the target is counted as updated before its type
    // write fails and then again as failed.
    const std::vector<Case> cases{
        {"source write", &recalculation, {.creator = "Scenic"}, "sourceApp", "1 mise(s) à jour · 1 échec(s)", "ancien",
         "Corvel: recalc source failed for "},
        // The source stays written; the type does not change.
        {"type write", &recalculation, {.creator = "Scenic"}, "activityType", "2 mise(s) à jour · 1 échec(s)", "Scenic",
         "Corvel: recalc source failed for "},
        // The type chosen before the write stays counted.
        {"result write", &reprocessing, {.typeText = "hiking"}, "trackData",
         "1 re-traitée(s) · 1 reclassée(s) par type · 1 échec(s)", "ancien", "Corvel: reprocess failed for "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library library;
        const Uuid target = library.add(c.target, ActivityType::other);
        const Uuid other = library.add({.creator = "Komoot"}, ActivityType::cyclingRoad);
        library.hub.repository().updateSourceApp(target, "ancien");
        // Comes after the "ancien" write above, which a trigger on sourceApp would refuse as well.
        library.refuseUpdates(c.refusedColumn, target);

        const Observed seen = runObserved(library.hub, *c.job);

        EXPECT_EQ(library.hub.lastMaintenanceSummary(), QString::fromUtf8(c.summary));
        const ActivitySummary t = library.summary(target);
        EXPECT_EQ(t.activityType, ActivityType::other);
        EXPECT_EQ(t.sourceApp, c.targetSourceApp);
        EXPECT_EQ(library.summary(other).sourceApp, "Komoot");
        const auto log = lines(seen.log);
        ASSERT_EQ(log.size(), 1u) << seen.log;
        EXPECT_TRUE(startsWith(log[0], c.logPrefix + target.toString() + ": ")) << log[0];
        // The store's own message, not a text of the hub's.
        EXPECT_NE(log[0].find("refusé"), std::string::npos) << log[0];
        // A failure inside the walk must not leave the job marked as running.
        EXPECT_FALSE((library.hub.libraryJobs().*c.job->progress)().running());
    }
}

TEST(MaintenanceJobs, AStoredPathOutsideTheContainerIsAFailureNotAMissingFile)
{
    struct Case {
        const Job* job;
        const char* summary;
        const char* logPrefix;
    };
    for (const Case& c : {Case{&recalculation, "1 mise(s) à jour · 1 échec(s)", "Corvel: recalc source failed for "},
                          Case{&reprocessing, "1 re-traitée(s) · 1 échec(s)", "Corvel: reprocess failed for "}}) {
        SCOPED_TRACE(c.job->name);
        Library library;
        const Uuid escaping = library.add({}, ActivityType::hiking);
        library.add({}, ActivityType::hiking);
        // A file beside the container's folder that the path would reach.
        writeText(library.home.path() / "data" / "Drive" / "evade.gpx", gpxText({}, 0));
        // The file this path leads to exists and is valid GPX, so neither its absence nor its
        // content can explain the failure.
        library.hub.repository().updateSourceFileName(escaping, "../evade.gpx");
        library.hub.repository().updateSourceApp(escaping, "ancien");

        const Observed seen = runObserved(library.hub, *c.job);

        EXPECT_EQ(library.hub.lastMaintenanceSummary(), QString::fromUtf8(c.summary));
        EXPECT_EQ(library.summary(escaping).sourceApp, "ancien");
        const auto log = lines(seen.log);
        ASSERT_EQ(log.size(), 1u) << seen.log;
        EXPECT_TRUE(startsWith(log[0], c.logPrefix + escaping.toString() + ": ")) << log[0];
        // Still a reload at the end.
        EXPECT_EQ(seen.revisionDelta, 1);
    }
}

// ---- Renaming from places

// Nominatim "jsonv2" answers by latitude: three towns along the test tracks
// going north from 45°N, nothing known elsewhere.
class NominatimStandIn {
public:
    // The route is registered before start(), so the first request already finds it. Unknown
    // places are answered too, with an error body, and count as requests.
    NominatimStandIn()
    {
        server.http.Get("/reverse", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The handler runs on the server's threads while the test reads the count, hence
                // the lock; its own scope frees it before the answer is built.
                std::lock_guard lock(mutex_);
                ++requests_;
            }
            // A missing or unreadable latitude becomes 0, outside the known band, and so gets the
            // no-result answer.
            const double latitude = Numbers::parseDouble(req.get_param_value("lat")).value_or(0);
            if (latitude < 44.9 || latitude > 45.1) {
                res.set_content(R"({"error":"Unable to geocode"})", "application/json");
                return;
            }
            // For the default track, 45.000 and 45.002 fall in the first town, 45.004 in the
            // second, 45.006 and 45.008 in the third.
            const char* town = latitude < 45.003 ? "Les Houches" : latitude < 45.006 ? "Chamonix" : "Argentière";
            res.set_content(fmt::format(R"({{"category":"place","type":"town","name":"{0}",)"
                                        R"("address":{{"town":"{0}","country":"France"}}}})",
                                        town),
                            "application/json");
        });
        server.start();
    }

    int requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    test::LoopbackServer server;

private:
    std::mutex mutex_;
    int requests_ = 0;
};

// Allows 1000 requests in a window of one second, far more than these tests send, so the throttler
// stays in the path without slowing them.
GeocodeThrottler::Configuration quickThrottle()
{
    GeocodeThrottler::Configuration configuration;
    configuration.maxRequests = 1000;
    configuration.window = 1s;
    configuration.margin = 10ms;
    return configuration;
}

class RenameAllTest : public ::testing::Test {
protected:
    // Runs once the members exist, the server included, so the renamings in these tests ask the
    // local service.
    RenameAllTest() { library.hub.setReverseGeocoder(geocoder); }

    // Declared before the hub, which must not outlive them.
    NominatimStandIn service;
    NominatimGeocoder nominatim{NominatimGeocoder::Configuration{service.server.base(), "fr"}};
    GeocodeThrottler throttler{quickThrottle()};
    ReverseGeocoder geocoder{nominatim, throttler};
    Library library;
};

// The first and last towns of the default track; Chamonix in between is left out.
constexpr const char* placesTitle = "Les Houches → Argentière";

TEST_F(RenameAllTest, TitlesEveryActivityFromItsPlacesAndSkipsThoseWithoutOne)
{
    // The list comes newest first: import n (hour n) is at position 24 - n.
    std::vector<Uuid> ids;
    for (int n = 0; n < 25; ++n) {
        TrackFile file;
        if (n == 24)
            file.points = 1;           // position 0: one point is no route
        if (n == 19)
            file.latitude = 10.0;      // position 5: a place without a name
        // The last one already has the title it gets: written and counted again.
        ids.push_back(library.add(file, ActivityType::hiking, ActivityOrigin::manualImport,
                                  n == 0 ? placesTitle : "Sortie"));
    }
    library.refuseUpdates("title", ids[15]); // position 9: the write fails

    const Observed seen = runObserved(library.hub, renamingJob);

    // The 3 are the single point, the unnamed place and the refused write, so a failed write
    // counts as skipped in this job. The 22 include import 0, whose title does not change.
    EXPECT_EQ(library.hub.lastMaintenanceSummary(), "22 renommée(s) · 3 ignorée(s) sur 25.");
    EXPECT_EQ(seen.summaryWhenFlagDropped, library.hub.lastMaintenanceSummary());
    EXPECT_EQ(seen.labels, everyLabel(renamingJob, 25));
    EXPECT_EQ(seen.labels.front(), "Renommage 1/25… (le débit du géocodage est limité, soyez patient)");
    EXPECT_EQ(seen.flags, (std::vector<bool>{true, false}));
    EXPECT_FALSE(seen.labelWithoutFlag);
    // A failed write still reloads the lists at its position.
    EXPECT_EQ(seen.revisionLabels, (QStringList{label(renamingJob, 10, 25), label(renamingJob, 20, 25), label(renamingJob, 25, 25)}));
    for (int n = 0; n < 25; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(library.summary(ids[static_cast<std::size_t>(n)]).title, n == 24 || n == 19 || n == 15 ? "Sortie" : placesTitle);
    }
    // Same places, same answers: each place is asked once.
    EXPECT_EQ(service.requests(), 4);
}

TEST_F(RenameAllTest, AnActivityLeftWithoutTitleCausesNoReload)
{
    std::vector<Uuid> ids;
    // Latitude 10 lies outside the towns, so this activity finds no title; being the oldest it is
    // the tenth and last in the walk.
    for (int n = 0; n < 10; ++n)
        ids.push_back(library.add({.latitude = n == 0 ? 10.0 : 45.0}, ActivityType::hiking)); // the oldest: position 9

    const Observed seen = runObserved(library.hub, renamingJob);

    EXPECT_EQ(library.hub.lastMaintenanceSummary(), "9 renommée(s) · 1 ignorée(s) sur 10.");
    // A reload at the tenth position would show this label twice, as 25/25 appears twice for the
    // jobs over files. A single label means that the skipped entry caused none and that the
    // closing reload is the one seen.
    EXPECT_EQ(seen.revisionLabels, (QStringList{label(renamingJob, 10, 10)}));
    EXPECT_EQ(library.summary(ids[0]).title, "Sortie");
    EXPECT_EQ(library.summary(ids[9]).title, placesTitle);
}

} // namespace
} // namespace corvel
