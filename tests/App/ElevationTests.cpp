// Altitudes of stored tracks over a real hub and store: the on-demand
// enrichment of an activity and the background refresh of a routed track,
// against elevation services served on 127.0.0.1.
#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Corvel/Services/AppServices.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Services/FailureText.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Track/ActivityStats.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/HubFixtures.h"
#include "tests/Platform/LoopbackServer.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The tracks of these tests go north from 45.000°N in steps of 0.002°; the
// served terrain rises 100 m per step from 1,000 m there.
double terrainAt(double latitude) { return 1000 + std::round((latitude - 45) * 50000); }

// Gives points without altitudes, northward along 6° east. `routedLine(45.0)` spans terrain from
// 1,000 to 1,400 m and `routedLine(45.01)` from 1,500 to 1,900 m, so the altitudes alone tell
// which line was saved.
Track routedLine(double firstLatitude, int count = 5)
{
    Track line;
    for (int i = 0; i < count; ++i)
        line.push_back(TrackPoint{firstLatitude + 0.002 * i, 6.0, {}, {}, {}, {}, {}});
    return line;
}

// A missing altitude stays empty instead of becoming 0, so a comparison tells "none" from sea
// level.
std::vector<std::optional<double>> altitudesOf(const Track& points)
{
    std::vector<std::optional<double>> out;
    for (const auto& p : points)
        out.push_back(p.altitude);
    return out;
}

// Works from the latitudes the points hold now, even after a trip through a file. `terrainAt`
// rounds to whole metres and one metre is 0.00002°, so tiny coordinate differences vanish.
std::vector<std::optional<double>> terrainOf(const Track& points)
{
    std::vector<std::optional<double>> out;
    for (const auto& p : points)
        out.push_back(terrainAt(p.latitude));
    return out;
}

// An item that cannot be read becomes 0 instead of being dropped, so the answer keeps one altitude
// per requested position. An empty parameter gives an empty list.
std::vector<double> latitudesIn(const std::string& list)
{
    std::vector<double> out;
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, '|'))
        out.push_back(Numbers::parseDouble(item).value_or(0));
    return out;
}

std::string fileBytes(const std::filesystem::path& file)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string, so two missing files would compare equal; a caller that needs the file must check
    // for content.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A small timed TCX ride with the altitudes a barometer gave.
std::filesystem::path writeElevationTcx(const std::filesystem::path& file)
{
    std::string body = "<?xml version=\"1.0\"?><TrainingCenterDatabase "
                       "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\"><Activities>"
                       "<Activity Sport=\"Biking\"><Id>2024-05-07T07:00:00Z</Id><Lap><Track>";
    // Same latitudes as the GPX tracks but altitudes of 700 to 704 m, well below the served 1,000
    // to 1,400 m, so a recorded value cannot be taken for a fetched one.
    for (int i = 0; i < 5; ++i)
        body += fmt::format("<Trackpoint><Time>2024-05-07T07:{:02d}:00Z</Time><Position><LatitudeDegrees>{:.4f}"
                            "</LatitudeDegrees><LongitudeDegrees>6.0000</LongitudeDegrees></Position>"
                            "<AltitudeMeters>{}</AltitudeMeters></Trackpoint>",
                            i, 45.0 + 0.002 * i, 700 + i);
    body += "</Track></Lap><Creator><Name>Edge 530</Name></Creator></Activity></Activities></TrainingCenterDatabase>";
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(file, std::ios::binary) << body;
    return file;
}

/// A GPX track of five timed points with a creator, a name and one waypoint.
std::filesystem::path writeNamedGpx(const std::filesystem::path& file)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<gpx version=\"1.1\" creator=\"Montre Alpine\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                       "<metadata><name>Col du Lautaret</name></metadata>"
                       "<wpt lat=\"45.0040\" lon=\"6.0010\"><name>Refuge</name></wpt>"
                       "<trk><name>Col du Lautaret</name><trkseg>";
    // Recorded altitudes run from 1,000 to 1,020 m. Only the first equals the served terrain; the
    // other four change when the track is enriched.
    for (int i = 0; i < 5; ++i)
        body += fmt::format("<trkpt lat=\"{:.4f}\" lon=\"6.0000\"><ele>{}</ele><time>2024-05-03T07:{:02d}:00Z</time>"
                            "</trkpt>",
                            45.0 + 0.002 * i, 1000 + 5 * i, i);
    body += "</trkseg></trk></gpx>\n";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << body;
    return file;
}

/// The French description the hub gives for what `failing` throws.
template <typename F>
std::string descriptionOf(F failing)
{
    // Goes through `describeFailure`, so a test using it checks that the right failure is
    // reported, not how it is worded. If nothing is thrown the test fails and the text is empty.
    try {
        failing();
    } catch (...) {
        return describeFailure(std::current_exception()).description;
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

/// Lets every call the hub sent to the thread pool end and every coroutine
/// waiting on one resume, so that a refresh that should stop has stopped.
void settleElevation()
{
    // One round is not enough: an event handled here can resume a coroutine that sends another
    // call to the pool. Nothing counts the pending work, so the number of rounds is a fixed
    // margin.
    for (int round = 0; round < 20; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// Runs a hub against two altitude services on a local server. The handlers run on the server's
// threads while the test drives the hub, so the counters are atomic, and the gate and the served
// terrain are read and changed under `mutex`.
class ElevationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.http.Get("/altimetrie/1.0/calcul/alti/rest/elevation.json",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            // Counted before the gate, so a held request already shows in the
                            // count.
                            ++ignRequests;
                            const auto latitudes = latitudesIn(req.get_param_value("lat"));
                            std::unique_lock lock(mutex);
                            // The latitude has travelled as text, hence the tolerance. The wait
                            // releases the mutex, which lets `openGate` take it and other requests
                            // be answered meanwhile; after 20 s the request goes on even if the
                            // gate stays shut.
                            if (gatedLatitude && !latitudes.empty() && std::abs(latitudes[0] - *gatedLatitude) < 1e-7)
                                gateOpened.wait_for(lock, 20s, [this] { return !gatedLatitude; });
                            if (!ignAnswers) {
                                res.status = 500;
                                return;
                            }
                            std::string body = "{\"elevations\":[";
                            for (std::size_t k = 0; k < latitudes.size(); ++k) {
                                // An unknown altitude is sent as -99999 rather than left out, so
                                // the answer still has one entry per point.
                                // `CountsOnlyTheAltitudesThatCameBack` relies on the enricher
                                // taking that value as no altitude.
                                const auto z = terrain(latitudes[k]);
                                body += fmt::format("{}{{\"lon\":6,\"lat\":{},\"z\":{}}}", k ? "," : "", latitudes[k],
                                                    z.value_or(-99999.0));
                            }
                            res.set_content(body + "]}", "application/json");
                        });
        // The second service fails every request, so any new altitude comes from the first one;
        // the counter only shows that it was asked.
        server.http.Get("/v1/aster30m", [this](const httplib::Request&, httplib::Response& res) {
            ++otdRequests;
            res.status = 500;
        });
        server.start();

        ElevationEnricher::Configuration configuration;
        configuration.ignBaseUrl = server.base();
        configuration.openTopoDataBaseUrl = server.base();
        configuration.openTopoDataPause = 0ns;
        // As long as the gate can hold a request, so that the client does not give up on a held
        // one while the test is still working.
        configuration.requestTimeout = 20000ms;
        // Built here and not with the fixture's members, because the configuration needs the
        // address of the server just started.
        enricher.emplace(configuration);
        hub.setElevationEnricher(*enricher);
    }

    // A test that stops at a failed assertion may leave the gate shut; opening it keeps a handler
    // from waiting out its 20 s.
    void TearDown() override { openGate(); }

    void serveNothing()
    {
        std::lock_guard lock(mutex);
        ignAnswers = false;
    }
    void serveTerrain(std::function<std::optional<double>(double)> f)
    {
        std::lock_guard lock(mutex);
        terrain = std::move(f);
    }
    /// Holds the altitude request whose first point lies at `latitude`.
    void holdRequestAt(double latitude)
    {
        // Works on requests that reach the gate afterwards, so call it before scheduling the
        // refresh to be held.
        std::lock_guard lock(mutex);
        gatedLatitude = latitude;
    }
    void openGate()
    {
        {
            // The inner block frees the mutex before the notification, so a woken handler can take
            // it at once.
            std::lock_guard lock(mutex);
            gatedLatitude.reset();
        }
        gateOpened.notify_all();
    }

    Uuid import(AppServices& into, const std::filesystem::path& file)
    {
        // Goes through the proposal and the commit like an ordinary import. The suggested activity
        // type is used when there is one, otherwise hiking.
        const auto proposal = into.importer().proposeImport(file);
        return into.importer().commitImport(proposal, proposal.suggestedActivityType.value_or(ActivityType::hiking),
                                            "Sortie");
    }
    Uuid import(const std::filesystem::path& file) { return import(hub, file); }

    // Reads the store anew at each call. The activity must exist and have a track, since the
    // result is dereferenced unchecked.
    Track storedTrack(const Uuid& id) { return TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id)); }
    ActivitySummary summary(const Uuid& id)
    {
        // Fetches the summaries again at each call, so the figures are those stored now. An
        // unknown id fails the test and gives an empty summary.
        for (auto& s : hub.repository().fetchSummaries())
            if (s.id == id)
                return s;
        ADD_FAILURE() << "no such activity";
        return {};
    }
    std::filesystem::path storedFile(const Uuid& id)
    {
        // The path is asked of the store each time because it can change: enriching a TCX activity
        // makes it point to a GPX file.
        return hub.storage().fileURL(hub.repository().fetchSourceRecomputeEntry(id)->relativePath);
    }
    void refuseTrackWrites()
    {
        // Only updates of the `trackData` column are refused; reads and writes of other columns
        // still work. The trigger stays for the rest of the test, so nothing after it can store a
        // track.
        hub.persistence().connection()->execute("CREATE TRIGGER refuse BEFORE UPDATE OF trackData ON Activity "
                                                "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    }
    ElevationEnrichmentResult enrich(const Uuid& id) { return corvel::waitOrThrow(hub.trackEdits().enrichElevation(id)); }
    // Call it only after something has scheduled a refresh, as the task is dereferenced unchecked.
    void awaitRefresh() { corvel::waitOrThrow(*hub.trackEdits().elevationTask()); }

    test::LoopbackServer server;
    std::atomic<int> ignRequests = 0;
    std::atomic<int> otdRequests = 0;
    std::mutex mutex;
    std::condition_variable gateOpened;
    // Empty means that no request is held.
    std::optional<double> gatedLatitude;
    bool ignAnswers = true;
    std::function<std::optional<double>(double)> terrain = [](double latitude) { return terrainAt(latitude); };

    test::TempDir home;
    test::TempDir files;
    // Outlives the hubs that are given it.
    std::optional<ElevationEnricher> enricher;
    AppServices hub{AppServices::Folders::under(home.path())};
};

// ---- enrichElevation

TEST_F(ElevationTest, StoresTheAltitudesAndTheStatisticsComputedFromThem)
{
    const Uuid id = import(test::writeGpx(files / "col.gpx", 1, "Col du Lautaret"));
    // The track, the climb and the revision are read first because the enrichment replaces them.
    const Track before = storedTrack(id);
    const double gainBefore = summary(id).elevationGain;
    const qint64 revision = hub.libraryRevision();

    EXPECT_EQ(enrich(id), ElevationEnrichmentResult::updated(5, 5));

    const Track after = storedTrack(id);
    ASSERT_EQ(after.size(), before.size());
    // Written out instead of computed with `terrainOf`, so a mistake in `terrainAt` would show
    // too: 45.006 gives 1000 + 0.006 × 50000 = 1300.
    EXPECT_EQ(altitudesOf(after), (std::vector<std::optional<double>>{1000.0, 1100.0, 1200.0, 1300.0, 1400.0}));
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].timestamp, before[i].timestamp);
        EXPECT_EQ(after[i].latitude, before[i].latitude);
    }
    const ActivitySummary stored = summary(id);
    EXPECT_GT(stored.elevationGain, gainBefore);
    // The figures must be those of the points now stored; otherwise the lists and the track would
    // disagree.
    EXPECT_EQ(stored.elevationGain, ActivityStats::fromPoints(after).elevationGain);
    EXPECT_EQ(stored.maxSlope, ActivityStats::fromPoints(after).maxSlope);
    // Exactly one step: track and figures are announced as a single change.
    EXPECT_EQ(hub.libraryRevision(), revision + 1);
    EXPECT_TRUE(hub.importError().isNull());
}

TEST_F(ElevationTest, AWalkInPartsKeepsItsPartsAndItsLengthInTheStoreAndInItsFile)
{
    // A walk recorded in three parts: its length is that of the parts, not of the steps between them.
    const Uuid id = import(std::filesystem::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx");
    const TrackPointCodec::PartedTrack before = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    // The first part is not listed, so three parts have two starts.
    ASSERT_EQ(before.partStarts.size(), 2U);
    const ActivitySummary imported = summary(id);
    EXPECT_NEAR(imported.distance, 14'900, 100);

    const auto total = static_cast<int>(before.points.size());
    EXPECT_EQ(enrich(id), ElevationEnrichmentResult::updated(total, total));

    const TrackPointCodec::PartedTrack after = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    EXPECT_EQ(after.partStarts, before.partStarts);
    const ActivitySummary stored = summary(id);
    // Positions and times are untouched, so length and durations must be identical, not merely
    // close.
    EXPECT_EQ(stored.distance, imported.distance);
    EXPECT_EQ(stored.duration, imported.duration);
    EXPECT_EQ(stored.movingDuration, imported.movingDuration);
    EXPECT_EQ(stored.elevationGain, ActivityStatsCalculator::compute(after.points, after.partStarts, {}).elevationGain);

    // The file the library keeps is rewritten a segment per part: read again,
    // and repaired from it, the walk is still 14.9 km in three parts.
    const ParsedTrack reread = GPXParser::parseFile(storedFile(id));
    EXPECT_EQ(reread.partStarts, before.partStarts);
    // One metre of tolerance, because these coordinates have been written to the file as text and
    // parsed again.
    EXPECT_NEAR(ActivityStatsCalculator::compute(reread.points, reread.partStarts, {}).distance, imported.distance, 1);
    // The repair takes the track from the rewritten file, so a file that had lost its segments
    // would now spoil the store as well.
    EXPECT_TRUE(corvel::waitOrThrow(hub.trackEdits().repairSource(id)));
    EXPECT_NEAR(summary(id).distance, imported.distance, 1);
    EXPECT_EQ(TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id)).partStarts, before.partStarts);
}

// A recording whose device counted its own distance and time (a lap of
// 1,500 m in 540 s over positions that zigzag for 3 km): new altitudes give
// a new climb, and the device's count stays the figures, at once and after
// every later refresh of them.
TEST_F(ElevationTest, TheDevicesOwnCountOutlivesNewAltitudes)
{
    std::string points;
    // One point per second, each 0.5 m further north and 5 m to the other side. A step is about
    // 5.02 m, so 599 steps make some 3,010 m, twice the 1,500 m the lap declares. The divisors are
    // metres per degree of latitude and, at 45°, of longitude.
    for (int i = 0; i < 600; ++i)
        points += fmt::format("<Trackpoint><Time>2024-07-01T09:{:02}:{:02}Z</Time><Position><LatitudeDegrees>{}"
                              "</LatitudeDegrees><LongitudeDegrees>{}</LongitudeDegrees></Position></Trackpoint>",
                              i / 60, i % 60, Numbers::format(45 + 0.5 * i / 111'195.0),
                              Numbers::format(6 + (i % 2) * 5 / 78'700.0));
    const auto file = files / "lac.tcx";
    std::ofstream(file) << "<?xml version=\"1.0\"?><TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/"
                           "TrainingCenterDatabase/v2\"><Activities><Activity Sport=\"Other\"><Id>2024-07-01T09:00:00Z"
                           "</Id><Lap StartTime=\"2024-07-01T09:00:00Z\"><TotalTimeSeconds>540</TotalTimeSeconds>"
                           "<DistanceMeters>1500</DistanceMeters><Track>"
                        << points << "</Track></Lap></Activity></Activities></TrainingCenterDatabase>";
    const Uuid id = import(file);
    // The rest makes sense only if the import took the lap's own figures and not the 3 km of the
    // positions.
    ASSERT_DOUBLE_EQ(summary(id).distance, 1500);
    ASSERT_DOUBLE_EQ(summary(id).movingDuration, 540);

    const auto total = static_cast<int>(storedTrack(id).size());
    EXPECT_EQ(enrich(id), ElevationEnrichmentResult::updated(total, total));
    // The first pass checks what the enrichment stored, the second what `refreshStaleFigures` made
    // of it.
    for (int refresh = 0; refresh < 2; ++refresh) {
        const ActivitySummary stored = summary(id);
        EXPECT_DOUBLE_EQ(stored.distance, 1500) << refresh;
        EXPECT_DOUBLE_EQ(stored.movingDuration, 540) << refresh;
        // The elapsed time still comes from the points, 09:00:00 to 09:09:59, and not from the
        // lap's 540 s.
        EXPECT_DOUBLE_EQ(stored.duration, 599) << refresh;
        const Track after = storedTrack(id);
        EXPECT_NEAR(stored.elevationGain, ActivityStatsCalculator::elevationGainLoss(after).first, 1e-9) << refresh;
        refreshStaleFigures(hub.repository(), PauseRule::read(hub.defaults()), {}, {});
    }
}

TEST_F(ElevationTest, CountsOnlyTheAltitudesThatCameBack)
{
    // Neither service knows the middle point: it keeps its recorded altitude.
    serveTerrain([](double latitude) -> std::optional<double> {
        // The latitude was parsed from the request's text, so it is matched within a tolerance and
        // not exactly.
        if (std::abs(latitude - 45.004) < 1e-7)
            return std::nullopt;
        return terrainAt(latitude);
    });
    const Uuid id = import(test::writeGpx(files / "trou.gpx", 1));

    // The first number counts the altitudes received, the second the points of the track.
    EXPECT_EQ(enrich(id), ElevationEnrichmentResult::updated(4, 5));
    EXPECT_EQ(altitudesOf(storedTrack(id)),
              (std::vector<std::optional<double>>{1000.0, 1100.0, 1010.0, 1300.0, 1400.0}));
    // The point the first service could not answer is passed on to the second in one request,
    // which fails.
    EXPECT_EQ(otdRequests, 1);
}

TEST_F(ElevationTest, FewerThanTwoAltitudesStoreNothing)
{
    struct Case {
        const char* name;
        std::function<void()> serve;
    };
    const std::vector<Case> cases = {
        {"no service answers", [this] { serveNothing(); }},
        {"one altitude", [this] {
             serveTerrain([](double latitude) -> std::optional<double> {
                 if (std::abs(latitude - 45.0) < 1e-7)
                     return 2000.0;
                 return std::nullopt;
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid id = import(test::writeGpx(files / (std::string(c.name) + ".gpx"), 2));
        // Track, figures, file and revision are captured before the call, since each must be found
        // unchanged after it.
        const auto blob = hub.repository().fetchTrackData(id);
        const auto statistics = summary(id);
        const auto file = fileBytes(storedFile(id));
        const qint64 revision = hub.libraryRevision();
        c.serve();

        EXPECT_EQ(enrich(id), ElevationEnrichmentResult::noElevation());
        EXPECT_EQ(hub.repository().fetchTrackData(id), blob);
        EXPECT_EQ(summary(id).elevationGain, statistics.elevationGain);
        EXPECT_EQ(fileBytes(storedFile(id)), file);
        EXPECT_EQ(hub.libraryRevision(), revision);
    }
}

TEST_F(ElevationTest, FailuresStoreNothing)
{
    const Bytes garbage = {'G', 'P', 'X', 'P', 9, 9, 9};
    const Track onePoint = routedLine(45.0, 1);
    struct Case {
        const char* name;
        // Prepares the activity; gives the expected text.
        std::function<std::string(const Uuid&)> prepare;
        // When set, the call gets a random id instead of that of the imported activity.
        bool unknown = false;
    };
    // The case that refuses writes has to stay last: its trigger remains in the shared store, and
    // two of the cases before it need `updateTrack` to work.
    const std::vector<Case> cases = {
        {"unknown activity", [](const Uuid&) { return std::string("Trace introuvable."); }, true},
        {"one point",
         [&, this](const Uuid& id) {
             hub.repository().updateTrack(id, TrackPointCodec::encode(onePoint), ActivityStats::fromPoints(onePoint));
             return std::string("Trace trop courte.");
         }},
        {"unreadable track",
         [&, this](const Uuid& id) {
             hub.repository().updateTrack(id, garbage, ActivityStats::zero());
             return descriptionOf([&] { (void)TrackPointCodec::decodePointsOnly(garbage); });
         }},
        {"store refuses the write",
         [this](const Uuid& id) {
             refuseTrackWrites();
             // Reading still works under the trigger. The write tried next fails the way the
             // enrichment's own will, which gives the text to expect.
             const Track track = storedTrack(id);
             return descriptionOf([&] { hub.repository().updateTrack(id, TrackPointCodec::encode(track), {}); });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Imported even for the unknown id, so the checks below can see that a stored activity was
        // not touched in its place.
        const Uuid stored = import(test::writeGpx(files / (std::string(c.name) + ".gpx"), 3));
        const Uuid id = c.unknown ? Uuid::random() : stored;
        const std::string expected = c.prepare(id);
        // Read after `prepare`, which may itself replace the track.
        const auto blob = hub.repository().fetchTrackData(stored);
        const qint64 revision = hub.libraryRevision();
        const int requests = ignRequests;

        const auto result = enrich(id);
        EXPECT_EQ(result, ElevationEnrichmentResult::failed(expected)) << result.message;
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(hub.repository().fetchTrackData(stored), blob);
        EXPECT_EQ(hub.libraryRevision(), revision);
        EXPECT_TRUE(hub.importError().isNull());
        // A refused write is discovered only once the altitudes are there. The other failures are
        // known from the stored track alone, so they must not cost a request.
        if (std::string(c.name) != "store refuses the write") {
            EXPECT_EQ(ignRequests, requests) << "asked the services for nothing to store";
        }
    }
}

TEST_F(ElevationTest, TheStoredGpxFileCarriesTheAltitudesAndKeepsItsContent)
{
    const Uuid id = import(writeNamedGpx(files / "lautaret.gpx"));
    const auto file = storedFile(id);

    ASSERT_EQ(enrich(id), ElevationEnrichmentResult::updated(5, 5));

    // A GPX file is rewritten in place, so the activity keeps its path.
    EXPECT_EQ(storedFile(id), file);
    const ParsedTrack rewritten = GPXParser::parseFile(file);
    EXPECT_EQ(altitudesOf(rewritten.points), terrainOf(rewritten.points));
    EXPECT_EQ(rewritten.name, "Col du Lautaret");
    EXPECT_EQ(rewritten.creator, "Montre Alpine");
    ASSERT_EQ(rewritten.waypoints.size(), 1u);
    EXPECT_EQ(rewritten.waypoints[0].name, "Refuge");
    // Re-reading the file, as a reprocess does, keeps the altitudes.
    const auto reread = hub.importer().reprocess(file, ActivityOrigin::manualImport);
    EXPECT_EQ(altitudesOf(TrackPointCodec::decodePointsOnly(reread.trackData)), altitudesOf(storedTrack(id)));
}

TEST_F(ElevationTest, ATcxOriginalStaysAsRecorded)
{
    const Uuid id = import(writeElevationTcx(files / "sortie.tcx"));
    // Kept from before the enrichment, because the activity points to another file afterwards.
    const auto original = storedFile(id);
    const std::string recorded = fileBytes(original);
    // `fileBytes` gives an empty string for a file it cannot open; without this check the
    // comparison below could pass on nothing.
    ASSERT_FALSE(recorded.empty());

    ASSERT_EQ(enrich(id), ElevationEnrichmentResult::updated(5, 5));

    EXPECT_EQ(altitudesOf(storedTrack(id)), terrainOf(storedTrack(id)));
    EXPECT_EQ(fileBytes(original), recorded);
    // The activity now reads from a GPX rendition beside it, with the altitudes.
    const auto rendition = storedFile(id);
    EXPECT_EQ(rendition.parent_path(), original.parent_path());
    EXPECT_EQ(rendition.extension(), ".gpx");
    // A later reprocess reads the rendition, so it must give the stored altitudes and not the 700
    // m of the TCX file.
    const auto reread = hub.importer().reprocess(rendition, ActivityOrigin::manualImport);
    EXPECT_EQ(altitudesOf(TrackPointCodec::decodePointsOnly(reread.trackData)), altitudesOf(storedTrack(id)));
}

// ---- scheduleElevationRefresh

class ElevationRefreshTest : public ElevationTest {
protected:
    /// A route whose stored waypoints are `waypoints`, with a routed line without altitudes.
    Uuid route(const std::optional<Bytes>& storedWaypoints)
    {
        // The counter gives each route its own file name, so one test can create several. The
        // imported points, which have altitudes, are then replaced by the bare line.
        const Uuid id = import(test::writeGpx(files / (fmt::format("route{}.gpx", ++routes)), 4));
        const Track line = routedLine(45.0);
        hub.repository().updateTrack(id, TrackPointCodec::encode(line), ActivityStats::fromPoints(line));
        if (storedWaypoints)
            hub.repository().updateRouteWaypointsData(id, storedWaypoints);
        return id;
    }

    // The two values differ by one byte. The refresh is judged only on whether the stored bytes
    // equal those captured at routing, so they need not describe real waypoints.
    const Bytes waypoints = {'[', '1', ']'};
    const Bytes edited = {'[', '2', ']'};
    int routes = 0;
};

TEST_F(ElevationRefreshTest, SavesOnlyWhenTheWaypointsAreThoseOfTheRouting)
{
    struct Case {
        const char* name;
        std::optional<Bytes> stored;
        std::optional<Bytes> captured;
        bool saves;
    };
    const Bytes a = waypoints;
    const Bytes b = edited;
    // Both sides must be present and equal. Two missing values do not count as a match: without
    // waypoints there is nothing to prove that the line is still the current one.
    const std::vector<Case> cases = {
        {"unchanged waypoints", a, a, true},
        {"waypoints edited meanwhile", b, a, false},
        {"no stored waypoints", std::nullopt, a, false},
        {"routed without waypoints", a, std::nullopt, false},
        {"neither", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid id = route(c.stored);
        const auto blob = hub.repository().fetchTrackData(id);
        const qint64 revision = hub.libraryRevision();
        const Track line = routedLine(45.0);

        hub.trackEdits().scheduleElevationRefresh(id, line, c.captured);
        awaitRefresh();

        if (c.saves) {
            const Track saved = storedTrack(id);
            EXPECT_EQ(altitudesOf(saved), terrainOf(line));
            EXPECT_EQ(summary(id).elevationGain, ActivityStats::fromPoints(saved).elevationGain);
            // The line had no altitudes before, and its new ones rise from 1,000 to 1,400 m.
            EXPECT_GT(summary(id).elevationGain, 0);
            EXPECT_EQ(hub.libraryRevision(), revision + 1);
        } else {
            EXPECT_EQ(hub.repository().fetchTrackData(id), blob);
            EXPECT_EQ(hub.libraryRevision(), revision);
        }
        // Whatever the outcome, the refresh leaves the waypoints as they were.
        EXPECT_EQ(hub.repository().fetchRouteWaypointsData(id), c.stored);
    }
}

TEST_F(ElevationRefreshTest, WaypointsEditedWhileTheAltitudesAreFetchedStopTheSave)
{
    const Uuid id = route(waypoints);
    const auto blob = hub.repository().fetchTrackData(id);
    const qint64 revision = hub.libraryRevision();
    // The answer is held until the edit below is stored, so the waypoints are sure to differ by
    // the time the altitudes arrive.
    holdRequestAt(45.0);

    hub.trackEdits().scheduleElevationRefresh(id, routedLine(45.0), waypoints);
    hub.repository().updateRouteWaypointsData(id, edited);
    openGate();
    awaitRefresh();

    // The altitudes were asked for, so it is the save that was stopped and not the request.
    EXPECT_EQ(ignRequests, 1);
    EXPECT_EQ(hub.repository().fetchTrackData(id), blob);
    EXPECT_EQ(hub.libraryRevision(), revision);
}

TEST_F(ElevationRefreshTest, ASecondRoutingCancelsTheFirstRefresh)
{
    // Whichever altitudes come back first, only the second routing's are saved.
    for (const bool firstArrivesFirst : {true, false}) {
        SCOPED_TRACE(firstArrivesFirst ? "first altitudes arrive first" : "second altitudes arrive first");
        const Uuid id = route(waypoints);
        const auto blob = hub.repository().fetchTrackData(id);
        const qint64 revision = hub.libraryRevision();
        const Track firstLine = routedLine(45.0);
        const Track secondLine = routedLine(45.01);
        // Holds the routing whose altitudes must come last, recognised by the latitude of its
        // first point.
        holdRequestAt(firstArrivesFirst ? secondLine[0].latitude : firstLine[0].latitude);

        hub.trackEdits().scheduleElevationRefresh(id, firstLine, waypoints);
        // Kept here so that the test can wait for it; the hub only keeps the last.
        QCoro::Task<> first = std::move(*hub.trackEdits().elevationTask());
        hub.trackEdits().scheduleElevationRefresh(id, secondLine, waypoints);

        if (firstArrivesFirst) {
            corvel::waitOrThrow(first);
            // The first refresh has ended, yet nothing is written while the second still waits for
            // its altitudes.
            EXPECT_EQ(hub.repository().fetchTrackData(id), blob);
            EXPECT_EQ(hub.libraryRevision(), revision);
            openGate();
            awaitRefresh();
        } else {
            awaitRefresh();
            openGate();
            corvel::waitOrThrow(first);
        }
        // Gives a late save by the cancelled refresh the time to happen, so the checks below would
        // see it.
        settleElevation();

        // Two requests show that the first refresh had really started. The exchange also resets
        // the counter for the next pass.
        EXPECT_EQ(ignRequests.exchange(0), 2);
        EXPECT_EQ(altitudesOf(storedTrack(id)), terrainOf(secondLine));
        EXPECT_EQ(hub.libraryRevision(), revision + 1);
    }
}

TEST_F(ElevationRefreshTest, ARefusedSaveStillMakesTheListsReload)
{
    const Uuid id = route(waypoints);
    const auto blob = hub.repository().fetchTrackData(id);
    const qint64 revision = hub.libraryRevision();
    refuseTrackWrites();

    hub.trackEdits().scheduleElevationRefresh(id, routedLine(45.0), waypoints);
    awaitRefresh();

    EXPECT_EQ(hub.repository().fetchTrackData(id), blob);
    // Unlike a failed on-demand enrichment, which leaves the revision alone, a refused background
    // save still raises it by one.
    EXPECT_EQ(hub.libraryRevision(), revision + 1);
    EXPECT_TRUE(hub.importError().isNull());
}

TEST_F(ElevationRefreshTest, TheSavedAltitudesReachTheStoredFile)
{
    const Uuid id = route(waypoints);
    const Track line = routedLine(45.0);

    hub.trackEdits().scheduleElevationRefresh(id, line, waypoints);
    awaitRefresh();

    // Read from the file and not from the store, since a later reprocess would start from it.
    const ParsedTrack rewritten = GPXParser::parseFile(storedFile(id));
    EXPECT_EQ(altitudesOf(rewritten.points), terrainOf(line));
}

TEST_F(ElevationRefreshTest, ARefreshOutlivingItsHubSavesNothing)
{
    // A home of its own, which stays on disk after the hub is destroyed and can be opened again.
    test::TempDir otherHome;
    auto other = std::make_unique<AppServices>(AppServices::Folders::under(otherHome.path()));
    other->setElevationEnricher(*enricher);
    const Uuid id = import(*other, test::writeGpx(files / "seule.gpx", 5));
    other->repository().updateRouteWaypointsData(id, waypoints);
    const auto blob = other->repository().fetchTrackData(id);

    other->trackEdits().scheduleElevationRefresh(id, routedLine(45.0), waypoints);
    // Taken out of the hub, so that destroying the hub does not destroy the task the test has to
    // wait for.
    QCoro::Task<> refresh = std::move(*other->trackEdits().elevationTask());
    // Destroyed while the refresh is still pending; the enricher, owned by the fixture, lives on.
    other.reset();
    corvel::waitOrThrow(refresh);
    settleElevation();

    EXPECT_EQ(ignRequests, 1);
    // A new hub on the same folders shows what was really stored.
    AppServices reopened{AppServices::Folders::under(otherHome.path())};
    EXPECT_EQ(reopened.repository().fetchTrackData(id), blob);
}

} // namespace
} // namespace corvel
