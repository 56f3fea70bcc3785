// The repository against the same work done by bare SQLite calls: the list of
// summaries over a library of 10,000 activities, and creating activities.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>

#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

// Times listing and creating activities through the repository, on databases in temporary folders.
// The two fetch benchmarks share one library, which library() builds on first use and fills
// through the repository itself, so both read the same rows of the same file, the bare one over a
// connection of its own. The creation benchmark works in a separate database, so its inserts leave
// the row count of the shared one unchanged. Tracks are encoded before the timed loops and reused
// for each activity.
constexpr int libraryActivities = 10000;

// Starts lie 3,600 s apart by i, so no two activities tie when sorted by startDate: i = 2 starts
// at 1.6e9 + 7200 and ends 1,800 s later.
ActivityCreationPayload payload(int i, const std::vector<std::uint8_t>& track)
{
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Sortie " + std::to_string(i);
    p.activityType = ActivityType::cyclingRoad;
    p.sourceFileName = "2024/05/sortie-" + std::to_string(i) + ".gpx";
    p.startDate = dateFromSeconds(1.6e9 + i * 3600.0);
    p.endDate = dateFromSeconds(1.6e9 + i * 3600.0 + 1800);
    // Filled by position, so the values depend on the order of the fields in ActivityStats. They
    // are fixed figures, not computed from the track.
    p.stats = ActivityStats{42000, 1800, 1700, 500, 480, 23.3, 40, 12, 140.0, 170.0, BoundingBox{45, 46, 6, 7}};
    p.trackData = track;
    p.sourceApp = "Garmin Edge 530";
    return p;
}

std::vector<std::uint8_t> sampleTrack()
{
    Track points(500);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].latitude = 45 + 1e-4 * static_cast<double>(i);
        points[i].longitude = 6 + 1e-4 * static_cast<double>(i);
        points[i].altitude = 1000;
        points[i].timestamp = dateFromSeconds(1.6e9 + static_cast<double>(i));
    }
    return TrackPointCodec::encode(points);
}

struct Library {
    Library() : controller(dir / "Corvel.sqlite"), repository(controller)
    {
        const auto track = sampleTrack();
        for (int i = 0; i < libraryActivities; ++i)
            repository.createActivity(payload(i, track));
    }
    // The declaration order matters: the directory exists before the controller opens a file in
    // it, and the repository is destroyed before the controller it was built on, the directory
    // last.
    test::TempDir dir;
    PersistenceController controller;
    SqliteActivityRepository repository;
};

// Built on the first call and kept until exit. The benchmark library may run a function several
// times while it settles the iteration count, and a local library would be refilled each time.
Library& library()
{
    static Library instance;
    return instance;
}

void BM_FetchSummaries(benchmark::State& state)
{
    auto& lib = library();
    for (auto _ : state) {
        auto summaries = lib.repository.fetchSummaries();
        benchmark::DoNotOptimize(summaries.data());
    }
    state.SetItemsProcessed(state.iterations() * libraryActivities);
}
BENCHMARK(BM_FetchSummaries)->Unit(benchmark::kMillisecond);

// The same columns and rows through the C interface, each value copied out.
void BM_FetchSummariesBareSqlite(benchmark::State& state)
{
    auto& lib = library();
    sqlite3* db = nullptr;
    sqlite3_open_v2(lib.controller.file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The loop below reads columns by number, so this order and those indexes must change
    // together: 0 is id, 3 startDate, 17 sourceFileName, 26 the cover. The CASE yields null for a
    // row that is not a course, so its image is not returned.
    const char* sql =
        "SELECT id, title, activityType, startDate, endDate, sourceFileFormat, tags, distance, duration, "
        "movingDuration, elevationGain, elevationLoss, avgSpeed, maxSpeed, maxSlope, avgHeartRate, "
        "maxHeartRate, sourceFileName, sourceApp, notes, raidId, isCourse, webPublishedURL, "
        "filmPublishedURL, isStagedRoute, isEditableRoute, CASE WHEN isCourse <> 0 THEN coverImageData END "
        "FROM Activity ORDER BY startDate DESC";
    sqlite3_stmt* statement = nullptr;
    // Prepared once, outside the loop, so the timing covers stepping and copying but not compiling
    // the SQL.
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    for (auto _ : state) {
        std::vector<ActivitySummary> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ActivitySummary s;
            // SQLite's text pointer lasts only until the next step, so the string must take a
            // copy. A null column would give a null pointer, which std::string does not accept;
            // payload() sets title, sourceFileName and sourceApp on every row.
            s.title = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
            s.startDate = dateFromSeconds(sqlite3_column_double(statement, 3));
            s.endDate = dateFromSeconds(sqlite3_column_double(statement, 4));
            s.distance = sqlite3_column_double(statement, 7);
            s.duration = sqlite3_column_double(statement, 8);
            s.movingDuration = sqlite3_column_double(statement, 9);
            s.elevationGain = sqlite3_column_double(statement, 10);
            s.elevationLoss = sqlite3_column_double(statement, 11);
            s.avgSpeed = sqlite3_column_double(statement, 12);
            s.maxSpeed = sqlite3_column_double(statement, 13);
            s.maxSlope = sqlite3_column_double(statement, 14);
            s.avgHeartRate = sqlite3_column_double(statement, 15);
            s.maxHeartRate = sqlite3_column_double(statement, 16);
            s.sourceFileName = reinterpret_cast<const char*>(sqlite3_column_text(statement, 17));
            s.sourceApp = reinterpret_cast<const char*>(sqlite3_column_text(statement, 18));
            s.isCourse = sqlite3_column_int(statement, 21) != 0;
            // The byte count of a null column is 0, so a null and an empty URL both count as
            // unpublished.
            s.isPublished = sqlite3_column_bytes(statement, 22) > 0 || sqlite3_column_bytes(statement, 23) > 0;
            // Only the presence of a cover is recorded; its bytes are not copied.
            if (sqlite3_column_type(statement, 26) == SQLITE_BLOB)
                s.coverImageData.emplace();
            if (auto id = Uuid::parse(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))))
                s.id = *id;
            rows.push_back(std::move(s));
        }
        // Rewinds the statement so that the next iteration runs the query again from its first
        // row.
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(rows.data());
    }
    // Must come before the close: sqlite3_close refuses a connection that still has an unfinalized
    // statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * libraryActivities);
}
BENCHMARK(BM_FetchSummariesBareSqlite)->Unit(benchmark::kMillisecond);

void BM_CreateActivity(benchmark::State& state)
{
    test::TempDir dir;
    PersistenceController controller(dir / "Corvel.sqlite");
    SqliteActivityRepository repository(controller);
    const auto track = sampleTrack();
    int i = 0;
    for (auto _ : state)
        repository.createActivity(payload(i++, track));
    state.SetItemsProcessed(state.iterations());
}
// A fixed count makes each run grow the table from empty to 1,000 rows, so timings compare the
// same sizes. Building the payload, with its copy of the track bytes, is timed too.
BENCHMARK(BM_CreateActivity)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
