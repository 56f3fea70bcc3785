// Stored files of edited tracks: the rewrite of a stored GPX file keeping its
// name, creator and waypoints, the GPX rendition beside a FIT or TCX original,
// and the writer's kept content read back by the GPX reader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/TrackEditUtilities.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "tests/App/EditFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

const std::filesystem::path realdata = CORVEL_REALDATA_DIR;

/// The edited track: other places, other altitudes, no times.
Track editedPoints()
{
    // The same three points serve as input and as expected result, and they are compared exactly,
    // so the coordinates must survive being written as text and read back. The third point has no
    // altitude, which checks that a missing value stays missing instead of coming back as 0.
    return {{46.1, 7.1, 2000.0, {}, {}, {}, {}}, {46.2, 7.2, 2100.5, {}, {}, {}, {}}, {46.3, 7.3, {}, {}, {}, {}, {}}};
}

// Reduces a track to latitude and longitude, so that two tracks can be compared without regard to
// altitudes, times or sensor values.
std::vector<std::pair<double, double>> storedPositions(const Track& track)
{
    std::vector<std::pair<double, double>> out;
    for (const TrackPoint& p : track)
        out.emplace_back(p.latitude, p.longitude);
    return out;
}

TEST(GPXWriterKeptContent, TheReaderGivesBackTheCreatorAndTheWaypoints)
{
    // The creator mixes the characters XML must escape (ampersand, quotes, angle brackets,
    // apostrophe) with a non-ASCII letter. Among the waypoints, one has its optional values filled
    // in, one lacks a name and lies at a negative latitude, and one has only a name and a place,
    // so an absent value must be read back as absent and not as an empty string.
    GPXWriter::KeptContent kept;
    kept.creator = "Tom & Jerry \"GPS\" <v2> l'été";
    kept.waypoints = {
        {"Refuge <du> Pic & co", 45.5, 6.25, "stage-stop", "Lodge"},
        {std::nullopt, -12.125, 130.5, std::nullopt, "Flag, Blue"},
        {"Source", 45.0, 6.0, std::nullopt, std::nullopt},
    };
    const auto bytes = GPXWriter::write("Tour", ActivityType::hiking, editedPoints(), {}, kept);
    const ParsedTrack back = GPXParser::parse(std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(back.creator, kept.creator);
    EXPECT_EQ(back.waypoints, kept.waypoints);
    EXPECT_EQ(back.name, "Tour");
    EXPECT_EQ(back.points, editedPoints());

    // No creator, or a blank one, signs with the product name.
    for (const std::optional<std::string>& creator : {std::optional<std::string>{}, std::optional<std::string>{"  "}}) {
        const auto plain = GPXWriter::write("T", std::nullopt, editedPoints(), {}, {creator, {}, false, {}, {}});
        EXPECT_EQ(GPXParser::parse(std::span<const std::uint8_t>(plain)).creator, "Corvel");
        // Byte equality with the call that passes no kept content: a creator of two spaces is
        // treated exactly like a missing one.
        EXPECT_EQ(plain, GPXWriter::write("T", std::nullopt, editedPoints()));
    }
    // The byte 0xFF cannot occur in valid UTF-8, so a creator holding it cannot be put in a
    // readable document. The writer throws instead of returning bytes.
    EXPECT_THROW(GPXWriter::write("T", std::nullopt, editedPoints(), {}, {std::string("\xff"), {}, false, {}, {}}), GPXWriteError);
}

class StoredFilesTest : public ::testing::Test {
protected:
    // Order matters here: hub is built from home.path(), and members are destroyed in reverse, so
    // the hub is gone before its folders are removed.
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};

    // Dereferences the optional unchecked: use it only for an activity that still has a stored
    // file. The last test asks the repository directly for that reason.
    SourceRecomputeEntry entryOf(const Uuid& id) { return *hub.repository().fetchSourceRecomputeEntry(id); }
    // Looks the path up in the record at each call. Once an activity points at a rendition, this
    // gives the rendition, so a test that needs the original's path must keep it beforehand.
    std::filesystem::path storedFile(const Uuid& id) { return hub.storage().fileURL(entryOf(id).relativePath); }

    /// The files of the folder but the records of titles kept beside them (hidden).
    std::vector<std::filesystem::path> containerFiles()
    {
        std::vector<std::filesystem::path> out;
        const auto documents = AppServices::Folders::under(home.path()).driveRoot / "Documents";
        for (const auto& e : std::filesystem::recursive_directory_iterator(documents))
            if (e.is_regular_file() && e.path().parent_path().filename() != ".user-titles")
                out.push_back(e.path());
        // Directory iteration has no defined order. Sorting lets two listings, taken before and
        // after a job, be compared with ==.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The metadata name is padded with spaces, and the tests expect it trimmed. One waypoint has an
// escaped ampersand and a symbol, the other a type but no symbol.
const std::string waypointsHead =
    "<metadata><name> Col du Galibier </name></metadata>"
    "<wpt lat=\"45.064\" lon=\"6.408\"><name>Sommet &amp; vue</name><sym>Summit</sym><type>poi</type></wpt>"
    "<wpt lat=\"45.1\" lon=\"6.5\"><name>Étape</name><type>stage-stop</type></wpt>";

TEST_F(StoredFilesTest, RewriteKeepsNameCreatorAndWaypointsAroundTheNewPoints)
{
    test::GpxContent content;
    // Written already escaped because it goes into the XML as it stands; the checks below expect
    // the decoded form, Garmin & Co "Edge".
    content.creator = "Garmin &amp; Co &quot;Edge&quot;";
    content.head = waypointsHead;
    // Differs from the metadata name in the head, so the check on extractGPXName shows which of
    // the two the rewrite keeps.
    content.name = "Autre nom";
    const auto original = test::writeTrack(files / "galibier.gpx", test::northward(5), content);
    const Uuid id = test::importFile(hub, original, ActivityType::cyclingRoad, "Galibier");
    // Parsed now because the rewrite replaces this very file; the waypoints read here are what the
    // new file is compared with.
    const ParsedTrack before = GPXParser::parseFile(storedFile(id));

    test::run(hub.libraryJobs().rewriteStoredGPX(entryOf(id), {editedPoints(), {}}));

    const std::filesystem::path file = storedFile(id);
    const ParsedTrack after = GPXParser::parseFile(file);
    EXPECT_EQ(after.points, editedPoints());
    EXPECT_EQ(extractGPXName(test::readText(file)), "Col du Galibier");
    EXPECT_EQ(after.creator, "Garmin & Co \"Edge\"");
    EXPECT_EQ(after.waypoints, before.waypoints);
    ASSERT_EQ(after.waypoints.size(), 2u);
    // Comes from the type chosen at the import, ActivityType::cyclingRoad: the rewritten file
    // carries the activity's own type.
    EXPECT_EQ(after.activityHint, "cycling.road");
    // Rewritten again, it keeps the same name although waypoints come first.
    test::run(hub.libraryJobs().rewriteStoredGPX(entryOf(id), {editedPoints(), {}}));
    EXPECT_EQ(extractGPXName(test::readText(file)), "Col du Galibier");
    // A later source recalculation finds the recording application again.
    EXPECT_EQ(hub.importer().detectSourceApp(file, ActivityOrigin::manualImport), "Garmin & Co \"Edge\"");
    EXPECT_EQ(hub.importer().reprocess(file, ActivityOrigin::manualImport).sourceApp, "Garmin & Co \"Edge\"");
}

TEST_F(StoredFilesTest, WaypointsBeforeTheTrackDoNotRenameIt)
{
    // No metadata: the document's first name is a waypoint's.
    test::GpxContent content;
    // This name stands before the track's in the text, so taking the first name found would call
    // the track "Source".
    content.head = "<wpt lat=\"45.064\" lon=\"6.408\"><name>Source</name></wpt>";
    content.name = "Col du Galibier";
    const Uuid id = test::importFile(hub, test::writeTrack(files / "g.gpx", test::northward(5), content),
                                     ActivityType::hiking, "Galibier");
    test::run(hub.libraryJobs().rewriteStoredGPX(entryOf(id), {editedPoints(), {}}));
    const ParsedTrack after = GPXParser::parseFile(storedFile(id));
    EXPECT_EQ(after.name, "Col du Galibier");
    ASSERT_EQ(after.waypoints.size(), 1u);
    EXPECT_EQ(after.waypoints[0].name, "Source");
}

TEST_F(StoredFilesTest, ADocumentWithoutNameTakesTheFileName)
{
    const Uuid id = test::importFile(hub, test::writeTrack(files / "x.gpx", test::northward(4)),
                                     ActivityType::hiking, "Lac Blanc");
    test::run(hub.libraryJobs().rewriteStoredGPX(entryOf(id), {editedPoints(), {}}));
    const auto file = storedFile(id);
    // With no name in the document, the stem of the stored file is used. The creator, which the
    // document does have, is still kept.
    EXPECT_EQ(extractGPXName(test::readText(file)), file.stem().string());
    EXPECT_EQ(GPXParser::parseFile(file).creator, "Tests");
}

TEST_F(StoredFilesTest, ADocumentTheReaderRejectsKeepsOnlyItsName)
{
    const Uuid id = test::importFile(hub, test::writeTrack(files / "x.gpx", test::northward(4)),
                                     ActivityType::hiking, "Abîmée");
    // Replaces the stored file with XML cut off inside an attribute. The temporary stream is
    // flushed and closed at the end of the statement, so the rewrite sees the whole fragment.
    std::ofstream(storedFile(id), std::ios::binary)
        << "<gpx creator=\"Vieux GPS\"><wpt lat=\"1\" lon=\"2\"><name>Vieux</name></wpt><trk><trkseg><trkpt lat=";
    test::run(hub.libraryJobs().rewriteStoredGPX(entryOf(id), {editedPoints(), {}}));
    const ParsedTrack after = GPXParser::parseFile(storedFile(id));
    EXPECT_EQ(after.points, editedPoints());
    // The name can still be picked out of the raw text, here the waypoint's since it is the only
    // one. Creator and waypoints need a successful parse, so they are lost and the product name
    // signs the file.
    EXPECT_EQ(extractGPXName(test::readText(storedFile(id))), "Vieux");
    EXPECT_EQ(after.creator, "Corvel");
    EXPECT_TRUE(after.waypoints.empty());
}

TEST_F(StoredFilesTest, ARewriteOfAMissingFileCreatesNothing)
{
    const Uuid id = test::importFile(hub, test::writeTrack(files / "x.gpx", test::northward(4)),
                                     ActivityType::hiking, "Partie");
    // Only the file goes; the record still holds its path, so entryOf keeps working and both jobs
    // are given a path where nothing exists.
    std::filesystem::remove(storedFile(id));
    test::run(hub.libraryJobs().rewriteStoredGPX(entryOf(id), {editedPoints(), {}}));
    test::run(hub.libraryJobs().keepStoredFileInStep(id, {editedPoints(), {}}));
    EXPECT_FALSE(std::filesystem::exists(storedFile(id)));
    // An empty folder rules out a rendition under another name as well as the old file coming
    // back.
    EXPECT_TRUE(containerFiles().empty());
}

TEST_F(StoredFilesTest, AGpxSourceIsRewrittenInPlace)
{
    test::GpxContent content;
    content.head = waypointsHead;
    const Uuid id = test::importFile(hub, test::writeTrack(files / "x.gpx", test::northward(4), content),
                                     ActivityType::hiking, "Galibier");
    const SourceRecomputeEntry before = entryOf(id);
    test::run(hub.libraryJobs().keepStoredFileInStep(id, {editedPoints(), {}}));
    // An unchanged entry means the same path and format: a GPX source gets new contents, not a
    // second file. The count of one container file below confirms it.
    EXPECT_EQ(entryOf(id), before);
    const ParsedTrack after = GPXParser::parseFile(storedFile(id));
    EXPECT_EQ(after.points, editedPoints());
    EXPECT_EQ(after.creator, "Tests");
    EXPECT_EQ(after.waypoints.size(), 2u);
    EXPECT_EQ(containerFiles().size(), 1u);
    // The digest follows the new bytes: the file is found by it once moved.
    EXPECT_EQ(hub.repository().fetchSourceFileDigest(id), Digest::toHex(*Digest::sha256OfFile(storedFile(id))));
    // So does the title given at the import, which the file's name is not.
    const std::map<std::string, UserTitle> records = hub.storage().userTitles();
    // Titles are keyed by the digest of the file. After the rewrite there is one record, under the
    // new digest, so the old key was replaced and not left behind as a second entry.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, *hub.repository().fetchSourceFileDigest(id));
    EXPECT_EQ(records.begin()->second, (UserTitle{"Galibier", ActivityType::hiking}));
}

/// A small TCX recording whose device names itself.
std::filesystem::path writeTcx(const std::filesystem::path& file)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">"
                       "<Activities><Activity Sport=\"Running\"><Id>2024-05-03T08:00:00Z</Id>"
                       "<Lap StartTime=\"2024-05-03T08:00:00Z\"><Track>";
    // Four points one minute apart, each 0.002 degrees further north and one metre higher: i = 3
    // gives 08:03, latitude 45.006 and altitude 903. The time pattern has room for a single digit,
    // so i must stay below 10.
    for (int i = 0; i < 4; ++i)
        body += fmt::format("<Trackpoint><Time>2024-05-03T08:0{}:00Z</Time><Position><LatitudeDegrees>{:.3f}"
                            "</LatitudeDegrees><LongitudeDegrees>6.0</LongitudeDegrees></Position>"
                            "<AltitudeMeters>{}</AltitudeMeters></Trackpoint>",
                            i, 45.0 + 0.002 * i, 900 + i);
    body += "</Track></Lap><Creator><Name>Forerunner &amp; Co</Name></Creator></Activity></Activities>"
            "</TrainingCenterDatabase>\n";
    std::ofstream(file, std::ios::binary) << body;
    return file;
}

// One original format to run the rendition test on. The file is a function because the TCX
// recording has to be written into a folder that exists only while the test runs; the FIT one
// ignores the folder and returns a path in the real data.
struct Recording {
    const char* name;
    std::function<std::filesystem::path(const std::filesystem::path& folder)> file;
    SourceFileFormat format;
};

const std::vector<Recording> recordings = {
    {"tcx", [](const std::filesystem::path& folder) { return writeTcx(folder / "course.tcx"); }, SourceFileFormat::tcx},
    {"fit", [](const std::filesystem::path&) { return realdata / "gpsbabel" / "garmin-forerunner-10.fit"; },
     SourceFileFormat::fit},
};

TEST_F(StoredFilesTest, AFitOrTcxOriginalStaysAndTheActivityPointsAtAGpxRenditionBesideIt)
{
    for (const Recording& r : recordings) {
        SCOPED_TRACE(r.name);
        const Uuid id = test::importFile(hub, r.file(files.path()), ActivityType::running, std::string("Sortie ") + r.name);
        const SourceRecomputeEntry original = entryOf(id);
        ASSERT_EQ(original.format, r.format);
        const auto sourceApp = test::summaryOf(hub, id)->sourceApp;
        // Without an application on the original, the comparison after reprocessing would hold for
        // two empty values and prove nothing.
        ASSERT_TRUE(sourceApp.has_value());
        // Path and bytes are taken before the job, since storedFile(id) leads to the rendition
        // afterwards.
        const std::filesystem::path originalFile = storedFile(id);
        const std::string originalBytes = test::readText(originalFile);
        // The name beside the original is taken: the rendition takes the next free one.
        const auto taken = std::filesystem::path(originalFile).replace_extension(".gpx");
        std::ofstream(taken) << "pas une trace";

        test::run(hub.libraryJobs().keepStoredFileInStep(id, {editedPoints(), {}}));

        const SourceRecomputeEntry now = entryOf(id);
        EXPECT_EQ(now.format, SourceFileFormat::gpx);
        // An original stored as "x.tcx" whose neighbour "x.gpx" is taken gives "x_2.gpx", in the
        // same folder.
        const auto expectedPath = std::filesystem::path(original.relativePath).replace_extension().string() + "_2.gpx";
        EXPECT_EQ(now.relativePath, expectedPath);
        EXPECT_EQ(test::summaryOf(hub, id)->sourceFileFormat, SourceFileFormat::gpx);
        EXPECT_EQ(test::readText(originalFile), originalBytes);
        EXPECT_EQ(test::readText(taken), "pas une trace");

        const std::filesystem::path rendition = storedFile(id);
        EXPECT_EQ(storedPositions(GPXParser::parseFile(rendition).points), storedPositions(editedPoints()));
        EXPECT_EQ(hub.repository().fetchSourceFileDigest(id), Digest::toHex(*Digest::sha256OfFile(rendition)));
        const ReprocessResult again = hub.importer().reprocess(rendition, now.origin);
        // Reprocessing reads the rendition and not the original, so the recording application must
        // have been carried into the GPX for this to match.
        EXPECT_EQ(again.sourceApp, sourceApp);
        EXPECT_EQ(again.trackData, TrackPointCodec::encodePoints(editedPoints()));
    }
}

TEST_F(StoredFilesTest, ARenditionTheStoreCannotTakeIsRemovedAgain)
{
    const Uuid id = test::importFile(hub, writeTcx(files / "course.tcx"), ActivityType::running, "Sortie");
    const SourceRecomputeEntry original = entryOf(id);
    // Listed after the import, so it holds the original. The trigger is also created after it, and
    // from then on any update that sets sourceFileName is aborted.
    const auto before = containerFiles();
    test::execute(hub, "CREATE TRIGGER refuse BEFORE UPDATE OF sourceFileName ON Activity "
                       "BEGIN SELECT RAISE(ABORT, 'refusé'); END;");
    test::run(hub.libraryJobs().keepStoredFileInStep(id, {editedPoints(), {}}));
    EXPECT_EQ(entryOf(id), original);
    // The record could not be moved to a rendition, so the folder must list just what it did
    // before: a leftover GPX would be a file that no activity refers to.
    EXPECT_EQ(containerFiles(), before);
}

TEST_F(StoredFilesTest, AnActivityWithoutStoredFileIsLeftAlone)
{
    const Uuid id = test::importFile(hub, writeTcx(files / "course.tcx"), ActivityType::running, "Sortie");
    // Clears the reference but leaves the file on disk, so the listing below is not empty and must
    // stay the same.
    test::execute(hub, "UPDATE Activity SET sourceFileName = NULL WHERE id = '" + id.toString() + "'");
    const auto before = containerFiles();
    test::run(hub.libraryJobs().keepStoredFileInStep(id, {editedPoints(), {}}));
    // An id that no activity has must end the same way, without a new file.
    test::run(hub.libraryJobs().keepStoredFileInStep(Uuid::random(), {editedPoints(), {}}));
    EXPECT_EQ(containerFiles(), before);
    // A row without a file name yields no entry, just like a missing row.
    EXPECT_EQ(hub.repository().fetchSourceRecomputeEntry(id), std::nullopt);
}

} // namespace
} // namespace corvel
