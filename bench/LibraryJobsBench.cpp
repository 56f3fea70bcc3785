// Two whole-library jobs of the hub at their benchmark sizes: the rebuild of
// the library from the Drive folder's files (1,000 GPX files of 10,000 points
// each, against a library already holding 10,000 activities; files per second)
// and the planning of a reorganisation of 10,000 activities. Everything is
// generated into a temporary folder and removed at the end.


#include <qcoro/qcorotask.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/TrackPointCodec.h"

namespace fs = std::filesystem;

namespace {

// Both benchmarks here follow one course: open the application's services on a new temporary root,
// fill the store through the repository, then block on a library job until its task is done. The
// outcome is checked against the exact expected count, since a job that did less would look fast.
// The services live in an inner block so that they are gone before their folder is deleted, and a
// failure message is carried out of that block to be reported afterwards.
constexpr int libraryActivities = 10'000;

// Gives a new, empty folder; the caller must remove it. The process aborts if it cannot be made.
fs::path makeTempFolder()
{
    std::string tmpl = (fs::temp_directory_path() / "corvel-bench-library-jobs-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    return tmpl;
}

// 10,000 activities of a short track, one a day from 2000, each naming a
// file at a path the pattern does not give.
void fillLibrary(corvel::AppServices& hub)
{
    // Twenty points 0.001 degree of latitude apart, about 111 m, make some 2.1 km, in keeping with
    // the distance of 2,000 stored below.
    corvel::Track points;
    for (int i = 0; i < 20; ++i) {
        corvel::TrackPoint p;
        p.latitude = 44.0 + 0.001 * i;
        p.longitude = 4.0;
        points.push_back(p);
    }
    // Encoded once and given to every activity, so that filling the store does not repeat the
    // encoding.
    const auto blob = corvel::TrackPointCodec::encode(points);
    const corvel::Date first = corvel::UtcCalendar::date(2000, 1, 1, 8, 0);
    for (int i = 0; i < libraryActivities; ++i) {
        corvel::ActivityCreationPayload payload;
        payload.id = corvel::Uuid::random();
        payload.title = fmt::format("Sortie {}", i);
        payload.activityType = corvel::ActivityType::hiking;
        // Only a name in the store: no file is written at this path, so the rebuild finds just the
        // tracks written for it.
        payload.sourceFileName = fmt::format("ancien/{}.gpx", i);
        // The last activity, 9,999 days after the first, falls in May 2027, so none shares a day
        // with the tracks written from 2030 on.
        payload.startDate = first + std::chrono::duration<double>(86400.0 * i);
        payload.endDate = payload.startDate + std::chrono::duration<double>(3600.0);
        payload.stats.distance = 2000.0;
        payload.trackData = blob;
        hub.repository().createActivity(payload);
    }
}

// A track of `count` points, one every second from its own day of 2030.
void writeTrack(const fs::path& file, int index, int count)
{
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx creator=\"Bench\" version=\"1.1\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Trace "
        << index << "</name><trkseg>\n";
    const corvel::Date start = corvel::UtcCalendar::date(2030, 1, 1, 6, 0) + std::chrono::duration<double>(86400.0 * index);
    for (int i = 0; i < count; ++i) {
        // With 10,000 points a track runs from 06:00:00 to 08:46:39, so it ends well before the
        // next day's track begins.
        const corvel::Date at = start + std::chrono::duration<double>(1.0 * i);
        out << fmt::format("<trkpt lat=\"{:.7f}\" lon=\"{:.7f}\"><ele>{:.1f}</ele><time>{}</time></trkpt>\n",
                           45.0 + 0.00005 * i, 6.0 + 0.00003 * i, 500.0 + 50.0 * std::sin(i / 200.0),
                           corvel::UtcCalendar::formatRfc3339(at));
    }
    out << "</trkseg></trk></gpx>\n";
}

void BM_RebuildFromFiles(benchmark::State& state)
{
    // The two arguments come from the registration at the end: the number of files, then the
    // points in each.
    const int files = static_cast<int>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    const fs::path root = makeTempFolder();
    std::string failure;
    {
        corvel::AppServices hub(corvel::AppServices::Folders::under(root / "home"));
        fillLibrary(hub);
        const fs::path documents = hub.driveContainer()->documentsURL();
        for (int i = 0; i < files; ++i) {
            // The files are spread over twelve subfolders, 00 to 11, so the job has to descend
            // into them: file 25 goes to 01/trace-25.gpx. Making a folder that exists already is
            // no error.
            fs::create_directories(documents / fmt::format("{:02d}", i % 12));
            writeTrack(documents / fmt::format("{:02d}/trace-{}.gpx", i % 12, i), i, points);
        }
        // waitFor runs an event loop until the task completes, so the whole job falls within the
        // iteration.
        for (auto _ : state)
            QCoro::waitFor(hub.libraryJobs().reconstructLibrary());
        // The summary text is the only result checked, and it must match to the letter, here "1000
        // activité(s) reconstruite(s)". A change to that message has to be made here as well.
        const QString wanted = QString::number(files) + QStringLiteral(" activité(s) reconstruite(s)");
        if (hub.lastMaintenanceSummary() != wanted)
            failure = "rebuild ended with: " + hub.lastMaintenanceSummary().toStdString();
    }
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    // The library divides this by the elapsed time, so 1,000 files in 50 seconds would show as 20.
    // It counts the files of one pass, which fits the single iteration registered below.
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void BM_PlanReorganization(benchmark::State& state)
{
    const fs::path root = makeTempFolder();
    std::string failure;
    {
        corvel::AppServices hub(corvel::AppServices::Folders::under(root / "home"));
        fillLibrary(hub);
        // Stays empty if no plan is returned. An empty value never equals a number, so the check
        // below fails then too, and the message shows -1.
        std::optional<int> planned;
        // Only the last plan is kept. The check on it relies on planning moving nothing, as a
        // later pass must still find all 10,000 activities out of place.
        for (auto _ : state)
            planned = QCoro::waitFor(hub.libraryJobs().planReorganization());
        if (planned != libraryActivities)
            failure = fmt::format("{} moves planned", planned.value_or(-1));
    }
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    state.counters["activities"] = libraryActivities;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// A single pass, because a rebuild changes the library it starts from. It reads ten million points
// in all.
BENCHMARK(BM_RebuildFromFiles)->Args({1000, 10'000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// No iteration count is set, so the library repeats the planning until its timing is steady
// enough.
BENCHMARK(BM_PlanReorganization)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

