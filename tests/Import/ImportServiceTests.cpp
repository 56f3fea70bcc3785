#include "CorvelCore/Import/ImportService.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "CorvelCore/Import/ArchiveError.h"
#include "CorvelCore/Import/FITParseError.h"
#include "CorvelCore/Import/Gzip.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/Text.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/DriveContainer.h"
#include "CorvelCore/Store/OrganizationPattern.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/RouteWaypointCodec.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/Import/FitBuilder.h"
#include "tests/Import/ImportStore.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/BareFit.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

const std::string recordedGPX = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator=" Garmin Connect
" xmlns="http://www.topografix.com/GPX/1/1">
 <trk><name>Tour du lac</name><type>hiking</type><trkseg>
  <trkpt lat="45.900000" lon="6.120000"><ele>450</ele><time>2024-07-05T08:00:00Z</time></trkpt>
  <trkpt lat="45.901000" lon="6.121000"><ele>455</ele><time>2024-07-05T08:01:00Z</time></trkpt>
  <trkpt lat="45.902000" lon="6.122000"><ele>462</ele><time>2024-07-05T08:02:00Z</time></trkpt>
  <trkpt lat="45.903000" lon="6.123000"><ele>470</ele><time>2024-07-05T08:03:00Z</time></trkpt>
 </trkseg></trk>
</gpx>
)";

// A planned route: no time anywhere, 200 points going north, three waypoints.
std::string routeGPX(int points = 200)
{
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="Corvel" xmlns="http://www.topografix.com/GPX/1/1">
 <wpt lat="45.9500" lon="6.1000"><name>Col</name><type>stage-stop</type></wpt>
 <wpt lat="45.9500" lon="6.1650"><name>Ferme</name><type>Stage-Stop</type></wpt>
 <wpt lat="45.9005" lon="6.1000"><name>Parking</name></wpt>
 <trk><name></name><trkseg>
)";
    for (int i = 0; i < points; ++i)
        text += "  <trkpt lat=\"" + Numbers::formatFixed(45.9 + i * 0.0005, 6) + "\" lon=\"6.100000\"><ele>"
            + Numbers::format(500 + i) + "</ele></trkpt>\n";
    return text + " </trkseg></trk>\n</gpx>\n";
}

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The real store whose insert is made to fail.
class FailingInsert final : public ActivityRepository {
public:
    explicit FailingInsert(ActivityRepository& real) : real_(real) {}
    std::optional<Uuid> findDuplicate(Date start, double distance) override
    {
        return real_.findDuplicate(start, distance);
    }
    std::optional<Uuid> findActivityByStravaId(const std::string& id) override
    {
        return real_.findActivityByStravaId(id);
    }
    void createActivity(const ActivityCreationPayload&) override { throw std::runtime_error("disk full"); }

private:
    ActivityRepository& real_;
};

class ImportServiceTest : public ::testing::Test, protected test::ImportStore {
protected:
    fs::path inbox(const std::string& name, const std::string& text)
    {
        const auto file = dir / "inbox" / name;
        writeText(file, text);
        return file;
    }
};

TEST_F(ImportServiceTest, RecordedFileEndToEnd)
{
    const auto file = inbox("Lac.gpx", recordedGPX);
    const auto proposal = service.proposeImport(file);
    EXPECT_EQ(proposal.sourceURL, file);
    EXPECT_EQ(proposal.suggestedTitle, "Tour du lac");
    EXPECT_EQ(proposal.suggestedActivityType, ActivityType::hiking);
    EXPECT_EQ(proposal.fileFormat, SourceFileFormat::gpx);
    EXPECT_EQ(proposal.origin, ActivityOrigin::manualImport);
    EXPECT_EQ(proposal.sourceApp, "Garmin Connect");
    EXPECT_EQ(proposal.stravaId, std::nullopt);
    EXPECT_FALSE(proposal.suggestedIsCourse);
    EXPECT_EQ(proposal.duplicateOfActivityId, std::nullopt);
    ASSERT_EQ(proposal.fileSHA256.size(), 64u);
    EXPECT_EQ(proposal.fileSHA256.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string bytes = contents(file);
    const auto digest = Digest::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(proposal.fileSHA256, Text::lowercased(Digest::toHex(digest)));
    EXPECT_EQ(proposal.parsed.points.size(), 4u);
    EXPECT_GT(proposal.stats.distance, 300);
    EXPECT_EQ(proposal.stats.duration, 180);

    const Uuid id = service.commitImport(proposal, ActivityType::walking, "Lac d’Annecy");
    const auto summaries = repository.fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    const auto& stored = summaries[0];
    EXPECT_EQ(stored.id, id);
    EXPECT_EQ(stored.title, "Lac d’Annecy");
    EXPECT_EQ(stored.activityType, ActivityType::walking);
    EXPECT_EQ(stored.startDate, UtcCalendar::date(2024, 7, 5, 8, 0, 0));
    EXPECT_EQ(stored.endDate, UtcCalendar::date(2024, 7, 5, 8, 3, 0));
    EXPECT_EQ(stored.sourceApp, "Garmin Connect");
    EXPECT_FALSE(stored.isCourse);
    EXPECT_DOUBLE_EQ(stored.distance, proposal.stats.distance);

    // The copy sits at the pattern's path inside the container, byte for byte.
    const ActivityDescriptor descriptor{id, stored.startDate, ActivityType::walking, "Lac d’Annecy", SourceFileFormat::gpx};
    const std::string expectedPath = OrganizationPattern::defaultPattern().render(descriptor, ZonedCalendar::utc());
    EXPECT_EQ(stored.sourceFileName, expectedPath);
    EXPECT_EQ(stored.sourceFileName.rfind("2024/07/2024-07-05_", 0), 0u) << stored.sourceFileName;
    EXPECT_TRUE(stored.sourceFileName.ends_with(".gpx"));
    const fs::path copy = dir / "Drive" / "Documents" / stored.sourceFileName;
    ASSERT_TRUE(fs::exists(copy)) << copy;
    EXPECT_EQ(contents(copy), bytes);
    EXPECT_EQ(TrackPointCodec::decodePointsOnly(*repository.fetchTrackData(id)), proposal.parsed.points);

    // The same file again is seen as a duplicate; a Strava identifier that
    // matches nothing still leads to the start-and-distance lookup.
    EXPECT_EQ(service.proposeImport(file).duplicateOfActivityId, id);
    const auto hinted = service.proposeImportWithHints(file, ActivityType::running, std::string(), ActivityOrigin::strava,
                                                       std::string("123456"));
    EXPECT_EQ(hinted.duplicateOfActivityId, id);
    EXPECT_EQ(hinted.suggestedActivityType, ActivityType::running);
    EXPECT_EQ(hinted.suggestedTitle, "Tour du lac");
    EXPECT_EQ(hinted.origin, ActivityOrigin::strava);
    EXPECT_EQ(hinted.stravaId, "123456");

    // Re-reading the stored copy gives the same dates and track.
    const auto again = service.reprocess(copy, ActivityOrigin::manualImport);
    EXPECT_EQ(again.startDate, stored.startDate);
    EXPECT_EQ(again.endDate, stored.endDate);
    EXPECT_EQ(again.trackData, *repository.fetchTrackData(id));
    EXPECT_EQ(again.sourceApp, "Garmin Connect");
    EXPECT_EQ(again.suggestedType, ActivityType::hiking);
    EXPECT_EQ(again.stats, proposal.stats);
    EXPECT_EQ(service.detectSourceApp(copy, ActivityOrigin::strava), "Garmin Connect");
}

TEST_F(ImportServiceTest, RouteWithoutTimesBecomesACourseWithItsWaypoints)
{
    const auto file = inbox("Boucle du Semnoz.gpx", routeGPX());
    const auto before = now();
    const auto proposal = service.proposeImport(file);
    EXPECT_TRUE(proposal.suggestedIsCourse);
    EXPECT_EQ(proposal.suggestedTitle, "Boucle du Semnoz"); // empty track name: the file name
    EXPECT_EQ(proposal.sourceApp, std::nullopt);            // the product's own name
    const Uuid id = service.commitImport(proposal, ActivityType::hiking, "Semnoz");
    const auto summaries = repository.fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0].isCourse);
    EXPECT_FALSE(summaries[0].isEditableRoute); // 200 points
    EXPECT_GE(summaries[0].startDate, before);
    EXPECT_EQ(summaries[0].startDate, summaries[0].endDate);
    for (const auto& point : TrackPointCodec::decodePointsOnly(*repository.fetchTrackData(id)))
        EXPECT_FALSE(point.timestamp || point.heartRate || point.cadence || point.power);

    const auto waypoints = RouteWaypointCodec::decode(*repository.fetchRouteWaypointsData(id));
    std::vector<std::pair<std::string, RouteWaypoint::Role>> named;
    for (const auto& w : waypoints)
        if (w.name)
            named.emplace_back(*w.name, w.role);
    // In track order: the parking by the start, the col in the middle; the
    // farm, 5 km off, is anchored at its nearest point.
    ASSERT_EQ(named.size(), 3u);
    std::map<std::string, RouteWaypoint::Role> roles(named.begin(), named.end());
    EXPECT_EQ(roles["Col"], RouteWaypoint::Role::stageStop);
    EXPECT_EQ(roles["Ferme"], RouteWaypoint::Role::poi);
    EXPECT_EQ(roles["Parking"], RouteWaypoint::Role::stageStop);
    EXPECT_TRUE(std::any_of(waypoints.begin(), waypoints.end(),
                            [](const RouteWaypoint& w) { return w.role == RouteWaypoint::Role::shaping; }));

    // 99 points make an editable route, 100 do not.
    for (const auto& [count, editable] : {std::pair{99, true}, std::pair{100, false}}) {
        const auto small = service.proposeImport(inbox("r" + std::to_string(count) + ".gpx", routeGPX(count)));
        const Uuid smallId = service.createActivityWithoutCopy(small, "x/r.gpx", ActivityType::hiking, "r");
        for (const auto& s : repository.fetchSummaries())
            if (s.id == smallId) {
                EXPECT_EQ(s.isEditableRoute, editable) << count;
                EXPECT_EQ(s.sourceFileName, "x/r.gpx");
            }
    }
}

TEST_F(ImportServiceTest, RecordedTrackCommittedAsCourseLosesTimesButKeepsItsStatistics)
{
    const auto proposal = service.proposeImport(inbox("Lac.gpx", recordedGPX));
    const Uuid id = service.commitImport(proposal, ActivityType::hiking, "Lac", true);
    const auto summary = repository.fetchSummaries().at(0);
    EXPECT_TRUE(summary.isCourse);
    EXPECT_EQ(summary.duration, 180);
    for (const auto& point : TrackPointCodec::decodePointsOnly(*repository.fetchTrackData(id)))
        EXPECT_FALSE(point.timestamp);
    // Its track can no longer give them: no change of the pause settings computes them again.
    EXPECT_TRUE(repository.fetchStaleFigures(PauseRule{10, 40}).empty());
}

TEST_F(ImportServiceTest, FailedInsertRemovesTheCopy)
{
    FailingInsert failing(repository);
    ImportService withFailingStore(storage, failing);
    const auto proposal = withFailingStore.proposeImport(inbox("Lac.gpx", recordedGPX));
    EXPECT_THROW(withFailingStore.commitImport(proposal, ActivityType::hiking, "Lac"), std::runtime_error);
    EXPECT_TRUE(storage.listFiles().empty());
    EXPECT_TRUE(repository.fetchSummaries().empty());
}

// A run killed between the copy into the synced folder and the store's commit
// left the file with no activity naming it; importing that file again takes
// the copy over instead of storing a second one beside it. A file of other
// bytes, or one an activity names, is never taken.
TEST_F(ImportServiceTest, ACopyLeftByAKilledImportIsTakenOverNotDoubled)
{
    const auto proposal = service.proposeImport(inbox("Lac.gpx", recordedGPX));
    const ActivityDescriptor descriptor{Uuid::random(), proposal.parsed.points.front().timestamp.value(),
                                        ActivityType::hiking, "Lac", proposal.fileFormat};
    {
        FileStorageService killedRun{container, OrganizationPattern::defaultPattern()};
        killedRun.storeFile(proposal.sourceURL, descriptor);
    }
    ASSERT_EQ(storage.listFiles().size(), 1u);
    const std::string orphan = storage.listFiles().front().relativePath;

    FileStorageService nextRun{container, OrganizationPattern::defaultPattern()};
    ImportService next{nextRun, repository};
    const Uuid id = next.commitImport(proposal, ActivityType::hiking, "Lac");
    ASSERT_EQ(storage.listFiles().size(), 1u);
    EXPECT_EQ(repository.fetchSummaries().at(0).sourceFileName, orphan);
    EXPECT_EQ(repository.fetchSummaries().at(0).id, id);

    // Now the file is named by an activity: a second import of it is a copy of its own.
    next.commitImport(proposal, ActivityType::hiking, "Lac");
    EXPECT_EQ(storage.listFiles().size(), 2u);

    // A file of other bytes at the path is someone else's.
    test::TempDir other;
    auto otherContainer = std::make_shared<DriveContainer>(other / "Drive");
    FileStorageService otherStorage{otherContainer, OrganizationPattern::defaultPattern()};
    const auto foreign = otherContainer->fileURL(orphan);
    writeText(foreign, "pas le même fichier");
    PersistenceController otherStore{other / "Corvel.sqlite"};
    SqliteActivityRepository otherRepository{otherStore};
    ImportService third{otherStorage, otherRepository};
    third.commitImport(proposal, ActivityType::hiking, "Lac");
    EXPECT_EQ(otherStorage.listFiles().size(), 2u);
    EXPECT_EQ(contents(foreign), "pas le même fichier");
    EXPECT_NE(otherRepository.fetchSummaries().at(0).sourceFileName, orphan);
}

TEST_F(ImportServiceTest, ReprocessOfAFileWithoutTimesKeepsTheStoredDates)
{
    const auto file = inbox("route.gpx", routeGPX(10));
    const ImportService::StoredDates stored{UtcCalendar::date(2023, 5, 1, 9), UtcCalendar::date(2023, 5, 1, 12)};
    const auto result = service.reprocess(file, ActivityOrigin::manualImport, stored);
    EXPECT_EQ(result.startDate, stored.startDate);
    EXPECT_EQ(result.endDate, stored.endDate);
    // A file with times takes its own.
    const auto timed = service.reprocess(inbox("Lac.gpx", recordedGPX), ActivityOrigin::manualImport, stored);
    EXPECT_EQ(timed.startDate, UtcCalendar::date(2024, 7, 5, 8));
}

TEST_F(ImportServiceTest, ChoosesTheReaderByExtensionAndFailsOnUnreadableFiles)
{
    const auto upper = inbox("LAC.GPX", recordedGPX);
    EXPECT_EQ(service.proposeImport(upper).fileFormat, SourceFileFormat::gpx);
    struct Case {
        std::string name;
        std::string extension;
    };
    for (const Case& c : {Case{"lac.kml.gz", "kml.gz"}, Case{"lac.gz", "gz"}, Case{"lac", ""}, Case{"lac.KML", "kml"}}) {
        try {
            service.proposeImport(inbox(c.name, recordedGPX));
            ADD_FAILURE() << c.name;
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportErrorKind::unsupportedFormat);
            EXPECT_EQ(error.extension(), c.extension);
            EXPECT_FALSE(localizedDescription(error).empty());
        }
    }
    EXPECT_EQ(ImportError::unsupportedFormat("gz"), ImportError::unsupportedFormat("gz"));
    EXPECT_FALSE(ImportError::unsupportedFormat("gz") == ImportError::unsupportedFormat("zip"));
    fs::create_directories(dir / "folder.gpx");
    for (const fs::path& path : {dir / "missing.gpx", dir / "folder.gpx"}) {
        try {
            service.proposeImport(path);
            ADD_FAILURE() << path;
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportErrorKind::fileNotReadable) << path;
            EXPECT_EQ(localizedDescription(error), "Le fichier ne peut pas être lu.");
        }
    }
}

// A file whose name runs to 10,000 characters gets a title cut at the limit
// (between two characters, with "…"); one at the limit keeps it whole.
TEST_F(ImportServiceTest, AFilesNameAsLongAsABookIsCutAtTheTitleLimit)
{
    std::string longName;
    while (longName.size() < 10000)
        longName += "Étape ";
    std::string gpx = recordedGPX;
    gpx.replace(gpx.find("Tour du lac"), 11, longName);
    const auto proposal = service.proposeImport(inbox("Long.gpx", gpx));
    EXPECT_EQ(Text::codePointCount(proposal.suggestedTitle), titleMaxCharacters);
    EXPECT_TRUE(proposal.suggestedTitle.ends_with("…"));
    EXPECT_TRUE(Text::isValidUtf8(proposal.suggestedTitle));
    EXPECT_TRUE(longName.starts_with(proposal.suggestedTitle.substr(0, proposal.suggestedTitle.size() - 3)));

    std::string exact;
    for (std::size_t i = 0; i < titleMaxCharacters; ++i)
        exact += "é";
    EXPECT_EQ(limitedTitle(exact), exact);
    EXPECT_EQ(Text::codePointCount(limitedTitle(exact + "x")), titleMaxCharacters);
    EXPECT_EQ(limitedTitle("Tour du lac"), "Tour du lac");
}

TEST_F(ImportServiceTest, AnAppleHealthRouteFileOpenedOnItsOwnGetsAFrenchTitle)
{
    // Its own name is "Route 2024-01-15 10:00am".
    const ImportProposal health = service.proposeImport(
        fs::path(CORVEL_REALDATA_DIR) / "apple-health-thirdparty-synthetic/workout-routes/route_2024-01-15_10.00am.gpx");
    EXPECT_EQ(health.suggestedTitle, "Itinéraire — 15 janv. 2024, 10:00");
}

TEST_F(ImportServiceTest, ReadsTrackFilesCompressedWhole)
{
    const auto bytes = reinterpret_cast<const std::uint8_t*>(recordedGPX.data());
    const test::Bytes gz = test::makeGzip(std::span<const std::uint8_t>(bytes, recordedGPX.size()));
    const auto packed = inbox("Lac.GPX.gz", std::string(gz.begin(), gz.end()));
    const ImportProposal proposal = service.proposeImport(packed);
    EXPECT_EQ(proposal.fileFormat, SourceFileFormat::gpx);
    EXPECT_EQ(proposal.parsed.points.size(), 4u);
    EXPECT_EQ(proposal.suggestedTitle, "Tour du lac");
    // A real device's file as Strava exports it.
    const ImportProposal ride = service.proposeImport(fs::path(CORVEL_REALDATA_DIR) / "goldencheetah/14582164182.fit.gz");
    EXPECT_EQ(ride.fileFormat, SourceFileFormat::fit);
    EXPECT_GT(ride.parsed.points.size(), 100u);
    EXPECT_GT(ride.stats.distance, 1000);
    // Not gzip at all: refused with the archive reader's error, which names the file's fault.
    EXPECT_THROW(service.proposeImport(inbox("plain.gpx.gz", recordedGPX)), ArchiveError);
    // A damaged one (its CRC-32 no longer that of its content) is refused, not read as a sound track.
    test::Bytes damaged = gz;
    damaged[damaged.size() - 6] ^= 0x10;
    try {
        service.proposeImport(inbox("damaged.gpx.gz", std::string(damaged.begin(), damaged.end())));
        ADD_FAILURE() << "a damaged gzip file was read";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveErrorKind::damagedMember);
    }
}

namespace {

test::Bytes bytesOfFile(const fs::path& file)
{
    const std::string text = contents(file);
    return test::Bytes(text.begin(), text.end());
}

test::Bytes gzipOf(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return test::makeGzip(std::span<const std::uint8_t>(bytes, text.size()));
}

std::string textOf(const test::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string hexDigest(std::span<const std::uint8_t> bytes) { return Digest::toHex(Digest::sha256(bytes)); }

} // namespace

// A compressed file on its own (as a Strava export holds them) is stored
// decompressed, under the name of what it holds, with the digest of those
// bytes; the stored file then reads again, and the same file offered again,
// compressed or not, is the activity's own.
TEST_F(ImportServiceTest, ACompressedFileIsStoredDecompressedAndReadAgain)
{
    const auto plainCopies = [] {
        std::set<fs::path> found;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
            if (entry.path().filename().string().starts_with("corvel-plain-"))
                found.insert(entry.path());
        return found;
    };
    const auto plainBefore = plainCopies();
    const fs::path realdata(CORVEL_REALDATA_DIR);
    const struct {
        fs::path file;
        const char* storedExtension;
    } cases[] = {
        {realdata / "strava-export-2024/activities/12352754193.fit.gz", ".fit"},
        {realdata / "goldencheetah/14582164182.fit.gz", ".fit"},
        {inbox("Lac.gpx.gz", textOf(gzipOf(recordedGPX))), ".gpx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        const test::Bytes packed = bytesOfFile(c.file);
        const std::vector<std::uint8_t> content = Gzip::decompress(packed);
        const ImportProposal proposal = service.proposeImport(c.file);
        EXPECT_EQ(proposal.fileSHA256, hexDigest(content));
        EXPECT_FALSE(proposal.duplicateOfActivityId);
        const Uuid id = service.commitImport(proposal, ActivityType::cyclingRoad, "Sortie");

        const auto stored = repository.fetchSummary(id);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->sourceFileName.ends_with(c.storedExtension)) << stored->sourceFileName;
        const fs::path copy = storage.fileURL(stored->sourceFileName);
        EXPECT_EQ(bytesOfFile(copy), content) << "the stored file holds what its name says";
        EXPECT_EQ(repository.fetchSourceFileDigest(id), hexDigest(content));
        EXPECT_EQ(ImportService::trackFileContent(copy), content);

        const ReprocessResult again = service.reprocess(copy, ActivityOrigin::manualImport);
        EXPECT_EQ(TrackPointCodec::decodePointsOnly(again.trackData), proposal.parsed.points);
        EXPECT_EQ(again.startDate, ImportService::resolveStartDate(proposal.parsed));

        for (const fs::path& offered : {c.file, copy}) {
            const ImportProposal twice = service.proposeImport(offered);
            EXPECT_EQ(twice.duplicateOfActivityId, id) << offered;
            EXPECT_TRUE(twice.duplicateIsSameFile) << offered;
        }
    }
    EXPECT_EQ(plainCopies(), plainBefore) << "no decompressed copy is left behind";
}

// Earlier versions stored a ".fit.gz" imported on its own under a ".fit"
// name, its bytes still compressed, and kept their digest. Such a file reads
// by its bytes wherever it is read, and is still known by that digest.
TEST_F(ImportServiceTest, GzipBytesUnderAPlainNameReadAsTheTrackTheyHold)
{
    const fs::path ride = fs::path(CORVEL_REALDATA_DIR) / "strava-export-2024/activities/14175700249.fit.gz";
    const test::Bytes packedRide = bytesOfFile(ride);
    const test::Bytes packedLake = gzipOf(recordedGPX);
    const auto stored = [&](const std::string& name, const test::Bytes& bytes) {
        const fs::path file = dir / "Drive" / "Documents" / "2024" / name;
        writeText(file, textOf(bytes));
        return file;
    };
    const fs::path oldRide = stored("ride.fit", packedRide);
    const fs::path oldLake = stored("lac.gpx", packedLake);

    const ImportProposal fromExport = service.proposeImport(ride);
    const ImportProposal fromStore = service.proposeImport(oldRide);
    EXPECT_EQ(fromStore.fileFormat, SourceFileFormat::fit);
    EXPECT_EQ(fromStore.parsed.points, fromExport.parsed.points);
    EXPECT_EQ(fromStore.stats.distance, fromExport.stats.distance);
    EXPECT_EQ(service.reprocess(oldRide, ActivityOrigin::strava).trackData,
              service.reprocess(ride, ActivityOrigin::strava).trackData);
    EXPECT_EQ(service.detectSourceApp(oldRide, ActivityOrigin::strava), fromExport.sourceApp);
    const ImportProposal lake = service.proposeImport(oldLake);
    EXPECT_EQ(lake.suggestedTitle, "Tour du lac");
    EXPECT_EQ(lake.parsed.points.size(), 4u);
    EXPECT_EQ(ImportService::trackFileContent(oldLake), test::Bytes(recordedGPX.begin(), recordedGPX.end()));

    // The activity an earlier version made of it, with the compressed bytes' digest.
    ImportProposal earlier = fromStore;
    earlier.fileSHA256 = hexDigest(packedRide);
    const Uuid id = service.createActivityWithoutCopy(earlier, "2024/ride.fit", ActivityType::cyclingRoad, "Sortie");
    for (const fs::path& offered : {ride, oldRide}) {
        const ImportProposal again = service.proposeImport(offered);
        EXPECT_EQ(again.duplicateOfActivityId, id) << offered;
        EXPECT_TRUE(again.duplicateIsSameFile) << offered;
    }
}

// The digest decides first; start and distance still tell another file of
// the same outing. A route, without any time, is dated anew at each reading:
// only its bytes tell it again.
TEST_F(ImportServiceTest, TheSameBytesAreTheSameFileAndTheSameOutingIsADuplicate)
{
    const Uuid lake = service.commitImport(service.proposeImport(inbox("Lac.gpx", recordedGPX)), ActivityType::hiking, "Lac");
    std::string renamed = recordedGPX;
    renamed.replace(renamed.find("Tour du lac"), 11, "Autre nom");
    const ImportProposal other = service.proposeImport(inbox("Autre.gpx", renamed));
    EXPECT_EQ(other.duplicateOfActivityId, lake);
    EXPECT_FALSE(other.duplicateIsSameFile);

    const fs::path routeFile = inbox("Route.gpx", routeGPX());
    const ImportProposal route = service.proposeImport(routeFile);
    EXPECT_FALSE(route.duplicateOfActivityId);
    const Uuid drawn = service.commitImport(route, ActivityType::hiking, "Route");
    const ImportProposal again = service.proposeImport(routeFile);
    EXPECT_EQ(again.duplicateOfActivityId, drawn);
    EXPECT_TRUE(again.duplicateIsSameFile);
}

// Nothing to show and no day to put it on: refused, said in French, and
// nothing stored; a route (points without times) and a file of points stay
// welcome.
TEST_F(ImportServiceTest, AFileWithoutAnyPointOrTimeIsRefused)
{
    const fs::path realdata(CORVEL_REALDATA_DIR);
    // Two devices' files with nothing in them (one of 86 kB), and a bare one of ours, compressed or not.
    for (const fs::path& file : {realdata / "sports-lib/empty-activities.fit", realdata / "python-fitparse/DeveloperData.fit",
                                 inbox("sans-date.fit", test::fitWithoutPointOrTime()),
                                 inbox("sans-date.fit.gz", textOf(gzipOf(test::fitWithoutPointOrTime())))}) {
        SCOPED_TRACE(file.filename().string());
        try {
            service.proposeImport(file);
            ADD_FAILURE() << "read";
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportErrorKind::nothingRecorded);
            EXPECT_EQ(localizedDescription(error), "Le fichier ne contient ni point ni date : il n’y a rien à importer.");
        }
    }
    EXPECT_TRUE(repository.fetchSummaries().empty());
    EXPECT_NO_THROW(service.proposeImport(inbox("Route.gpx", routeGPX())));
}

namespace {

// Bytes this process has read through system calls so far (sparse holes
// included), so that a test can see how much of a file a refusal read.
std::uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// A file of `size` bytes, `head` then a hole of zeros that takes no disk.
fs::path sparseFile(const fs::path& file, std::uint64_t size, const std::string& head = {})
{
    writeText(file, head);
    fs::resize_file(file, size);
    return file;
}

std::string failureOf(ImportService& service, const fs::path& file)
{
    try {
        service.proposeImport(file);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "read";
}

} // namespace

// A zero-byte file is said to be empty, whatever its format, rather than
// malformed or too short.
TEST_F(ImportServiceTest, AnEmptyFileIsRefusedAsEmpty)
{
    for (const char* name : {"vide.gpx", "vide.tcx", "vide.fit"}) {
        try {
            service.proposeImport(inbox(name, ""));
            ADD_FAILURE() << name;
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportErrorKind::emptyFile) << name;
            EXPECT_EQ(localizedDescription(error), "Le fichier est vide.");
        }
    }
}

TEST_F(ImportServiceTest, TrackFilesAboveTheSizeCapAreRefusedUnread)
{
    for (const char* name : {"zeros.fit", "zeros.gpx", "zeros.tcx"}) {
        const auto file = sparseFile(dir / name, std::uint64_t(2) << 30);
        const auto before = bytesReadSoFar();
        try {
            service.proposeImport(file);
            ADD_FAILURE() << name;
        } catch (const ImportError& error) {
            EXPECT_EQ(error.kind(), ImportErrorKind::fileTooLarge) << name;
            EXPECT_NE(localizedDescription(error).find("1 Gio"), std::string::npos) << localizedDescription(error);
        }
        EXPECT_LT(bytesReadSoFar() - before, std::uint64_t(1) << 20) << name;
    }
    // Just under the cap is read as any file.
    EXPECT_EQ(failureOf(service, sparseFile(dir / "under.fit", maximumTrackFileSize)),
              FITParseError(FITParseErrorKind::invalidSignature).what());
}

TEST_F(ImportServiceTest, SparseFilesEndAtTheirFirstBadBytes)
{
    // Each is one byte under the cap, so that only its first bytes refuse it.
    const std::string gpxHead = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>";
    const std::string tcxHead = "<?xml version=\"1.0\"?>\n<TrainingCenterDatabase><Activities>";
    struct Case {
        const char* name;
        std::string head;
        std::string kind; // the start of the error's text
    };
    for (const Case& c : {Case{"zeros.fit", "", "invalidSignature"}, Case{"zeros.gpx", "", "xmlError"},
                          Case{"head.gpx", gpxHead, "xmlError"}, Case{"head.tcx", tcxHead, "xmlError"}}) {
        const auto file = sparseFile(dir / c.name, maximumTrackFileSize - 1, c.head);
        const auto before = bytesReadSoFar();
        const std::string failure = failureOf(service, file);
        EXPECT_TRUE(failure.starts_with(c.kind)) << c.name << ": " << failure;
        EXPECT_LT(bytesReadSoFar() - before, std::uint64_t(16) << 20) << c.name;
    }
}

TEST(ImportServiceRules, SourceApplication)
{
    using Text = std::optional<std::string>;
    struct Case {
        Text creator;
        ActivityOrigin origin;
        Text expected;
    };
    const std::vector<Case> cases = {
        {" Garmin Edge 530\n", ActivityOrigin::manualImport, "Garmin Edge 530"},
        {"CORVEL", ActivityOrigin::manualImport, std::nullopt},
        {"CORVEL", ActivityOrigin::strava, "Strava"},
        {"", ActivityOrigin::strava, "Strava"},
        {" \n", ActivityOrigin::manualImport, std::nullopt},
        {std::nullopt, ActivityOrigin::manualImport, std::nullopt},
        {"StravaGPX", ActivityOrigin::strava, "StravaGPX"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportService::sourceApp(c.creator, c.origin), c.expected) << c.creator.value_or("-");
}

TEST(ImportServiceRules, TypeSuggestionFromTheHintThenTheCreator)
{
    ParsedTrack parsed;
    parsed.activityHint = "Mountain Bike";
    const auto fromHint = ImportService::suggestedType(parsed, SourceFileFormat::gpx);
    ParsedTrack underscored;
    underscored.activityHint = "mountain_bike";
    EXPECT_EQ(fromHint, ImportService::suggestedType(underscored, SourceFileFormat::gpx));
    ParsedTrack hiking;
    hiking.activityHint = "Hiking";
    hiking.creator = "Scenic";
    EXPECT_EQ(ImportService::suggestedType(hiking, SourceFileFormat::gpx), ActivityType::hiking);
    ParsedTrack scenic;
    scenic.creator = "Scenic";
    EXPECT_EQ(ImportService::suggestedType(scenic, SourceFileFormat::gpx), ActivityType::motorcycle);
    scenic.activityHint = "";
    EXPECT_EQ(ImportService::suggestedType(scenic, SourceFileFormat::gpx), ActivityType::motorcycle);
    ParsedTrack redpoint;
    redpoint.creator = "Redpoint";
    EXPECT_EQ(ImportService::suggestedType(redpoint, SourceFileFormat::fit), ActivityType::climbing);
    EXPECT_EQ(ImportService::suggestedType(ParsedTrack{}, SourceFileFormat::gpx), std::nullopt);
}

TEST(ImportServiceRules, StatisticsOfAPositionlessRecordingComeFromItsSummary)
{
    ParsedTrack parsed;
    parsed.summary = ParsedTrack::Summary{UtcCalendar::date(2024, 3, 1), 3600.0, 10000.0, std::nullopt, 5.5,
                                          std::nullopt, std::nullopt, 120.0, 80.0, std::nullopt};
    for (double hr : {120.0, 150.0, 135.0})
        parsed.sensorSamples.push_back(SensorSample{UtcCalendar::date(2024, 3, 1), hr, {}, {}, {}});
    const auto stats = ImportService::computeStats(parsed, {});
    EXPECT_EQ(stats.distance, 10000);
    EXPECT_EQ(stats.duration, 3600);
    EXPECT_EQ(stats.movingDuration, 3600);
    EXPECT_NEAR(stats.avgSpeed, 10000.0 / 3600.0, 1e-12);
    EXPECT_EQ(stats.maxSpeed, 5.5);
    EXPECT_EQ(stats.elevationGain, 120);
    EXPECT_EQ(stats.elevationLoss, 80);
    EXPECT_EQ(stats.maxSlope, 0);
    EXPECT_EQ(stats.avgHeartRate, 135.0);
    EXPECT_EQ(stats.maxHeartRate, 150.0);
    EXPECT_EQ(stats.boundingBox, BoundingBox::zero());
    parsed.summary->avgHeartRate = 140.0;
    EXPECT_EQ(ImportService::computeStats(parsed, {}).avgHeartRate, 140.0);
    EXPECT_EQ(ImportService::computeStats(ParsedTrack{}, {}), ActivityStats::zero());
    EXPECT_EQ(ImportService::resolveEndDate(parsed, UtcCalendar::date(2024, 3, 1)), UtcCalendar::date(2024, 3, 1, 1));

    // A pool swim's timer ran 2,116 s of its 2,354: that is its moving time.
    ParsedTrack pool;
    pool.summary = ParsedTrack::Summary{UtcCalendar::date(2024, 3, 1), 2354.0, 2100.0, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2116.0};
    const auto swim = ImportService::computeStats(pool, {});
    EXPECT_EQ(swim.duration, 2354);
    EXPECT_EQ(swim.movingDuration, 2116);
    EXPECT_NEAR(swim.avgSpeed, 2100.0 / 2116.0, 1e-12);
    // Without an elapsed time, the timer's is the duration too.
    pool.summary->duration = std::nullopt;
    EXPECT_EQ(ImportService::computeStats(pool, {}).duration, 2116);
}

TEST(ImportServiceRules, TheDevicesOwnDistanceHoldsForSwimsAndWhereThePathMissesIt)
{
    // 1,008 positions a second apart, 2.02 m from each other: a path of 2,034 m.
    ParsedTrack base;
    const Date start = UtcCalendar::date(2024, 7, 1, 9);
    for (int i = 0; i < 1008; ++i)
        base.points.push_back(TrackPoint{0, i * 2.02 / 111'194.9, std::nullopt, addSeconds(start, i), std::nullopt,
                                         std::nullopt, std::nullopt});
    const ActivityStats fromPath = ActivityStatsCalculator::compute(base.points, {}, {});
    ASSERT_NEAR(fromPath.distance, 2034, 2);
    struct Case {
        const char* hint;
        std::optional<double> device;
        bool holds;
    };
    for (const Case& c : {Case{"swimming", 985.0, true},       // positions that zigzag in the water
                          Case{"cycling", 985.0, true},        // a path far longer than the device measured
                          Case{"cycling", 4000.0, true},       // a path far shorter
                          Case{"cycling", 2120.0, false},      // a wheel's error: the path holds
                          Case{"swimming", 0.0, false},        // a device that counted nothing
                          Case{"swimming", std::nullopt, false}}) {
        ParsedTrack parsed = base;
        parsed.activityHint = c.hint;
        parsed.deviceDistance = c.device;
        parsed.deviceTimerTime = 1000.0;
        parsed.deviceMaxSpeed = 1.4;
        const ActivityStats stats = ImportService::computeStats(parsed, {});
        if (!c.holds) {
            // The path's distance (its every step, as the device took the
            // points, or between the positions the distance filter keeps: the
            // same to rounding); the device's timer still bounds the moving time.
            EXPECT_NEAR(stats.distance, fromPath.distance, 1e-6) << c.hint << " " << c.device.value_or(-1);
            EXPECT_EQ(stats.movingDuration, std::min(fromPath.movingDuration, 1000.0)) << c.hint;
            continue;
        }
        EXPECT_EQ(stats.distance, *c.device) << c.hint;
        EXPECT_EQ(stats.movingDuration, 1000) << c.hint;
        EXPECT_NEAR(stats.avgSpeed, *c.device / 1000, 1e-12) << c.hint;
        EXPECT_EQ(stats.maxSpeed, std::max(1.4, *c.device / 1000)) << c.hint;
        EXPECT_EQ(stats.duration, fromPath.duration) << c.hint;
        EXPECT_EQ(stats.elevationGain, fromPath.elevationGain) << c.hint;
    }
}

TEST(ImportServiceRules, ShapingWaypointsNextToAFileWaypointAreDropped)
{
    ParsedTrack parsed;
    for (int i = 0; i < 50; ++i)
        parsed.points.push_back(TrackPoint{45.0 + i * 0.001, 6.0, {}, {}, {}, {}, {}});
    const auto shaping = RouteWaypoint::waypointsFromTrack(parsed.points);
    ASSERT_EQ(shaping.size(), 2u); // a straight line: its two ends
    for (const auto& [index, kept] : {std::pair{1, false}, std::pair{2, true}}) {
        parsed.waypoints = {ParsedWaypoint{"Lavoir", 45.0 + index * 0.001, 6.0005, std::nullopt, std::nullopt}};
        const auto result = ImportService::routeWaypoints(parsed);
        ASSERT_EQ(result.size(), kept ? 3u : 2u) << index;
        EXPECT_EQ(result[kept ? 1 : 0].name, "Lavoir");
        EXPECT_EQ(result[kept ? 1 : 0].role, RouteWaypoint::Role::poi); // over 100 m from both ends
    }
}

} // namespace

namespace corvel {
namespace {

// A swim whose writer declares the session's distance and elapsed time
// sint32 and stores them negative, and its points: the list once showed
// "-20464934 m". Records: 253 time, 0/1 position; session: 2 start, 5 sport,
// 7 elapsed, 8 timer, 9 distance.
test::FitBuilder::Bytes swimWithSignedTotals()
{
    test::FitBuilder b;
    b.define(0, 20, {{253, 4, test::fit::uint32}, {0, 4, test::fit::sint32}, {1, 4, test::fit::sint32}});
    const std::uint32_t start = 1'000'000'000;
    for (std::uint32_t i = 0; i < 30; ++i)
        b.message(0, test::FitBuilder::le({{start + 20 * i, 4}, {536'870'912 + 400 * i, 4}, {71'582'788, 4}}));
    b.define(1, 18, {{2, 4, test::fit::uint32}, {5, 1, test::fit::enumType}, {7, 4, test::fit::sint32},
                     {8, 4, test::fit::sint32}, {9, 4, test::fit::sint32}});
    b.message(1, test::FitBuilder::le({{start, 4}, {5, 1}, {0xffffffff, 4}, {560'000, 4},
                                       {static_cast<std::uint32_t>(-2'046'493'400), 4}}));
    return b.build();
}

} // namespace

TEST_F(ImportServiceTest, AFitFileWithNegativeTotalsIsStoredWithThePointsFigures)
{
    const fs::path file = dir / "nage.fit";
    const test::FitBuilder::Bytes bytes = swimWithSignedTotals();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const ImportProposal proposal = service.proposeImport(file);
    const Uuid id = service.commitImport(proposal, ActivityType::swimming, "Nage");
    const auto stored = repository.fetchSummary(id);
    ASSERT_TRUE(stored);
    // 29 steps of 400 semicircles north (3.73 m each), 580 s.
    EXPECT_NEAR(stored->distance, 29 * 400 * (180.0 / 2147483648.0) * 111'195, 2);
    EXPECT_EQ(stored->duration, 580);
    EXPECT_GE(stored->movingDuration, 0);
    EXPECT_LE(stored->movingDuration, 560);
    const DeviceTotals kept = DeviceTotalsCodec::decode(repository.fetchDeviceTotals(id));
    EXPECT_EQ(kept.distance, std::nullopt);
    EXPECT_EQ(kept.timer, 560);

    // Read again from its stored file, the same.
    const ReprocessResult again = service.reprocess(storage.fileURL(stored->sourceFileName), ActivityOrigin::manualImport,
                                                    std::nullopt, ActivityType::swimming);
    EXPECT_EQ(again.stats.distance, stored->distance);
    EXPECT_EQ(again.stats.duration, 580);
}

} // namespace corvel
