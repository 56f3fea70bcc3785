/*
 * Builds small Strava exports, as ZIP archives or plain folders, and checks what the importer
 * unpacks from them. Each extraction returns a working folder, the files written there and the
 * members that failed; the tests compare names, order and contents, then delete the folder through
 * a guard, since a successful call leaves it to its caller. Damaged members are reported one by
 * one while the rest are still read, whereas an unreadable archive or a broken size limit ends the
 * whole call with an exception. Two tests also watch the parent folder, to see what stays behind
 * after a failure or a killed run.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <gtest/gtest.h>

#include "CorvelCore/Import/ArchiveError.h"
#include "CorvelCore/Import/FITParser.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/StravaArchiveImporter.h"
#include "tests/Import/ZipBuilder.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace corvel::test;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders as needed and replaces an existing file. The stream is a temporary,
// so the file is flushed and closed by the end of the statement and can be read at once.
void writeExport(const fs::path& p, const Bytes& b)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that cannot be opened reads as empty, so a comparison with the expected contents fails
// instead of throwing.
Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The written files, relative to the working folder.
std::vector<std::string> names(const StravaArchiveResult& r)
{
    std::vector<std::string> out;
    for (const auto& f : r.extractedFiles) {
        // Every test that lists names also checks here that no written file lies outside the
        // working folder. The importer's order is kept, and separators become "/".
        const auto relative = f.lexically_relative(r.workingDirectory);
        EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << f;
        out.push_back(relative.generic_string());
    }
    return out;
}

// Removes the working folder a call made.
struct Cleanup {
    // Set up straight after an extraction, so the folder also goes when a failed assertion leaves
    // the test early. The error code keeps the destructor from throwing, and an empty path removes
    // nothing.
    fs::path folder;
    ~Cleanup()
    {
        std::error_code ec;
        if (!folder.empty())
            fs::remove_all(folder, ec);
    }
};

} // namespace

TEST(StravaArchiveImporter, TakesTrackFilesOfActivitiesFoldersFromAnArchive)
{
    const Bytes gpx = bytesOf("<gpx>one</gpx>");
    TempDir dir;
    writeExport(dir / "export.zip",
              makeZip({{"activities/", {}},
                       {"activities/12345.gpx.gz", makeGzip(gpx), true},
                       {"activities/12346.FIT", bytesOf("fit bytes")},
                       {"activities/12347.gz", makeGzip(gpx)},                 // no track extension: named
                       {"activities/old/12348.gpx", gpx},                      // a subfolder of activities
                       {"export/activities/same.tcx", bytesOf("first")},
                       {"activities/same.tcx", bytesOf("second")},
                       {"myactivities/.hidden.gpx", gpx},                      // not the activities folder
                       {"Activities/.hidden.gpx", gpx},                        // it is, in capitals; dots kept
                       {"photos/activities/deep.gpx", gpx},                    // below the export's top folder
                       {"photos/1.jpg", bytesOf("jpeg")},
                       {"activities/broken.fit.gz", bytesOf("not gzip at all, really")},
                       {"activities/odd.gpx", gpx, false, {}, std::uint16_t(14)}, // unsupported method
                       {"12349.gpx", gpx}}));
    StravaArchiveImporter importer;
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    // Without a folder of its own, the importer works in the system's temporary directory.
    EXPECT_EQ(result.workingDirectory.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(result.workingDirectory.filename().string().starts_with("strava-import-"));
    // Files come in archive order, without their ".gz" and with their case kept. The second
    // same.tcx moves to a numbered folder instead of replacing the first.
    EXPECT_EQ(names(result),
              (std::vector<std::string>{"12345.gpx", "12346.FIT", "12348.gpx", "same.tcx", "2/same.tcx", ".hidden.gpx",
                                        "deep.gpx"}));
    // Only members of an activities folder can fail: the photo, the file at the top level and the
    // one under "myactivities" appear in neither list.
    EXPECT_EQ(result.failedMembers, (std::vector<std::string>{"activities/12347.gz", "activities/broken.fit.gz",
                                                              "activities/odd.gpx"}));
    EXPECT_EQ(readFile(result.workingDirectory / "12345.gpx"), gpx);
    EXPECT_EQ(readFile(result.workingDirectory / "same.tcx"), bytesOf("first"));
    EXPECT_EQ(readFile(result.workingDirectory / "2/same.tcx"), bytesOf("second"));
}

TEST(StravaArchiveImporter, EveryMemberOfTheActivitiesFolderIsReadOrNamed)
{
    const Bytes gpx = bytesOf("<gpx>one</gpx>");
    TempDir dir;
    // The first name needs its length spelled out, 11 + 3 + 1 + 4 = 19 characters, because a plain
    // literal would end at the NUL.
    writeExport(dir / "export.zip",
              makeZip({{std::string("activities/nul\0.gpx", 19), gpx},
                       {"activities\\win.gpx", gpx},           // a backslash for the folder's slash
                       {"activities/sub\\deeper.fit", bytesOf("fit")},
                       {"activities/sub/../up.gpx", gpx},       // no file may take such a name
                       {"ACTIVITIES/sub/2.tcx", bytesOf("tcx")},
                       {"myactivities/1.gpx", gpx},
                       {"activities.gpx", gpx}}));
    StravaArchiveImporter importer;
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    EXPECT_EQ(names(result), (std::vector<std::string>{"win.gpx", "deeper.fit", "2.tcx"}));
    // The NUL is shown as a replacement character, so the reported name stays printable.
    EXPECT_EQ(result.failedMembers,
              (std::vector<std::string>{"activities/nul\uFFFD.gpx", "activities/sub/../up.gpx"}));
    // The walk is recursive and sees folders too: with no repeated names, everything must sit
    // directly in the working folder.
    for (const auto& f : fs::recursive_directory_iterator(result.workingDirectory))
        EXPECT_EQ(f.path().parent_path(), result.workingDirectory);
}

// A recorded size of 2^62 bytes needs the 64-bit fields of Zip64. The importer must treat it as
// one bad member: neither trip the expansion limit, which would end the call, nor lose its place
// before 2.gpx.
TEST(StravaArchiveImporter, AZip64MemberWhoseSizesLieIsRefusedAlone)
{
    const Bytes gpx = bytesOf("<gpx>a track long enough to deflate</gpx>");
    TempDir dir;
    writeExport(dir / "export.zip",
              makeZip({{"activities/1.gpx", gpx, true},
                       {"activities/lying.gpx", gpx, true, std::uint64_t(1) << 62}, // 4 EiB from a few bytes
                       {"activities/2.gpx", gpx}},
                      {}, {.zip64 = true, .recordedCount = {}}));
    StravaArchiveImporter importer;
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    EXPECT_EQ(names(result), (std::vector<std::string>{"1.gpx", "2.gpx"}));
    EXPECT_EQ(result.failedMembers, (std::vector<std::string>{"activities/lying.gpx"}));
    EXPECT_EQ(readFile(result.workingDirectory / "2.gpx"), gpx);
}

TEST(StravaArchiveImporter, MembersOfOneNameEachKeepTheirFile)
{
    // Each keeps its name (the Strava identifier is read from it) in a
    // folder of its own.
    TempDir dir;
    // The third member differs only by ".gz", which unpacking removes, so it collides as well.
    writeExport(dir / "export.zip", makeZip({{"activities/a.gpx", bytesOf("<gpx>1</gpx>")},
                                           {"activities/a.gpx", bytesOf("<gpx>2</gpx>")},
                                           {"activities/a.gpx.gz", makeGzip(bytesOf("<gpx>3</gpx>"))}}));
    writeExport(dir / "folder/activities/a.gpx", bytesOf("<gpx>1</gpx>"));
    writeExport(dir / "folder/activities/a.gpx.gz", makeGzip(bytesOf("<gpx>2</gpx>")));
    StravaArchiveImporter importer;
    const auto archive = importer.extractArchive(dir / "export.zip");
    Cleanup cleanupArchive{archive.workingDirectory};
    EXPECT_EQ(names(archive), (std::vector<std::string>{"a.gpx", "2/a.gpx", "3/a.gpx"}));
    EXPECT_TRUE(archive.failedMembers.empty());
    // The contents are numbered from 1 in archive order, so file i must hold i + 1. This shows
    // that no file was overwritten or swapped.
    for (std::size_t i = 0; i < archive.extractedFiles.size(); ++i)
        EXPECT_EQ(readFile(archive.extractedFiles[i]), bytesOf("<gpx>" + std::to_string(i + 1) + "</gpx>"));

    const auto folder = importer.extractFolder(dir / "folder");
    Cleanup cleanupFolder{folder.workingDirectory};
    ASSERT_EQ(folder.extractedFiles.size(), 2u);
    EXPECT_NE(folder.extractedFiles[0], folder.extractedFiles[1]);
    // A directory is listed in no fixed order, so either file may have kept the plain folder. Only
    // the set of contents is certain.
    std::set<Bytes> contents{readFile(folder.extractedFiles[0]), readFile(folder.extractedFiles[1])};
    EXPECT_EQ(contents, (std::set<Bytes>{bytesOf("<gpx>1</gpx>"), bytesOf("<gpx>2</gpx>")}));
}

// An archive's failures carry the full member path, a folder's only the file name.
TEST(StravaArchiveImporter, NamesTheMembersThatFailed)
{
    const Bytes gpx = bytesOf("<gpx>a track long enough to deflate</gpx>");
    TempDir dir;
    // The second member is stored plainly but recorded as deflated, so it fails while being
    // unpacked; the third fails on its method. Neither stops the first from being written.
    writeExport(dir / "export.zip", makeZip({{"activities/1.gpx", gpx},
                                           {"activities/lying.gpx", gpx, false, {}, std::uint16_t(8)}, // not deflated
                                           {"activities/big.fit", gpx, false, {}, std::uint16_t(14)}}));
    writeExport(dir / "folder/activities/bad.gpx.gz", bytesOf("not gzip, but long enough"));
    StravaArchiveImporter importer;
    const auto archive = importer.extractArchive(dir / "export.zip");
    Cleanup cleanupArchive{archive.workingDirectory};
    EXPECT_EQ(names(archive), (std::vector<std::string>{"1.gpx"}));
    EXPECT_EQ(archive.failedMembers, (std::vector<std::string>{"activities/lying.gpx", "activities/big.fit"}));
    EXPECT_EQ(archive.failedCount(), 2u);

    const auto folder = importer.extractFolder(dir / "folder");
    Cleanup cleanupFolder{folder.workingDirectory};
    EXPECT_EQ(folder.failedMembers, (std::vector<std::string>{"bad.gpx.gz"}));
}

TEST(StravaArchiveImporter, NeverWritesOutsideTheWorkingFolder)
{
    TempDir dir;
    writeExport(dir / "export.zip", makeZip({{"activities/../../escape.gpx", bytesOf("a")},
                                           {"/activities/abs.gpx", bytesOf("b")},
                                           {"activities/..\\..\\win.gpx", bytesOf("c")}}));
    StravaArchiveImporter importer;
    // ".." below the activities folder makes a name no file may take: named,
    // never written; a leading "/" only adds an empty folder.
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    EXPECT_EQ(names(result), (std::vector<std::string>{"abs.gpx"}));
    // Backslashes count as separators, so the Windows form of ".." is refused too. Both members
    // are reported under the names they had in the archive.
    EXPECT_EQ(result.failedMembers,
              (std::vector<std::string>{"activities/../../escape.gpx", "activities/..\\..\\win.gpx"}));
    EXPECT_FALSE(fs::exists(dir / "escape.gpx"));
    // Listing the whole working folder also shows that the leading "/" left no extra folder level
    // behind.
    for (const auto& f : fs::recursive_directory_iterator(result.workingDirectory))
        EXPECT_EQ(f.path().parent_path(), result.workingDirectory);
}

TEST(StravaArchiveImporter, ThrowsBeforeMakingAFolderForUnreadableArchives)
{
    TempDir dir;
    writeExport(dir / "bad.zip", bytesOf("this is not a zip archive at all"));
    StravaArchiveImporter importer;
    // The two errors differ in type: a path that cannot be opened gives a filesystem error, a file
    // that is no ZIP an ArchiveError. Neither call returns a working folder, so there is nothing
    // to clean up.
    EXPECT_THROW(importer.extractArchive(dir / "missing.zip"), fs::filesystem_error);
    EXPECT_THROW(importer.extractArchive(dir / "bad.zip"), ArchiveError);
}

// A folder itself called "activities" is taken as it is, then one holding an "activities" folder
// gives that one, and any other folder is read directly.
TEST(StravaArchiveImporter, ChoosesTheFolderToRead)
{
    TempDir dir;
    fs::create_directories(dir / "export/activities");
    fs::create_directories(dir / "plain");
    EXPECT_EQ(StravaArchiveImporter::activitiesFolder(dir / "export/activities"), dir / "export/activities");
    EXPECT_EQ(StravaArchiveImporter::activitiesFolder(dir / "export"), dir / "export/activities");
    EXPECT_EQ(StravaArchiveImporter::activitiesFolder(dir / "plain"), dir / "plain");
}

// Reading a folder is stricter than reading an archive: hidden files and subfolders are skipped
// here, while an archive's are taken.
TEST(StravaArchiveImporter, ReadsTheDirectChildrenOfAFolder)
{
    TempDir dir;
    const Bytes gpx = bytesOf("<gpx/>");
    writeExport(dir / "export/activities/1.gpx", gpx);
    writeExport(dir / "export/activities/2.tcx.GZ", makeGzip(bytesOf("<tcx/>")));
    writeExport(dir / "export/activities/.3.gpx", gpx);          // hidden: never taken
    writeExport(dir / "export/activities/sub/4.gpx", gpx);       // no descent
    writeExport(dir / "export/activities/5.fit.gz", bytesOf("not gzip, but long enough"));
    writeExport(dir / "export/activities/notes.txt", gpx);
    fs::create_directories(dir / "export/activities/folder.gpx"); // cannot be read as a file
    StravaArchiveImporter importer;
    const auto result = importer.extractFolder(dir / "export");
    Cleanup cleanup{result.workingDirectory};
    auto written = names(result);
    // Sorted because the directory listing has no fixed order.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"1.gpx", "2.tcx"}));
    // The broken gzip and the directory named like a track. The hidden file, the one in the
    // subfolder and the text file are skipped without being counted.
    EXPECT_EQ(result.failedCount(), 2u);
    EXPECT_EQ(readFile(result.workingDirectory / "2.tcx"), bytesOf("<tcx/>"));

    // A folder that does not exist is no error: the result is empty, but its working folder has
    // been made and still has to be removed.
    const auto missing = importer.extractFolder(dir / "nowhere");
    Cleanup cleanupMissing{missing.workingDirectory};
    EXPECT_TRUE(missing.extractedFiles.empty());
    EXPECT_EQ(missing.failedCount(), 0u);
    EXPECT_TRUE(fs::is_directory(missing.workingDirectory));
}

// The older export holds GPX files and the newer one FIT files; all ten of each must unpack
// without a failure and then parse.
TEST(StravaArchiveImporter, ReadsTheRealExportFolders)
{
    const fs::path realdata = CORVEL_REALDATA_DIR;
    StravaArchiveImporter importer;

    const auto old = importer.extractFolder(realdata / "strava-export-2018");
    Cleanup cleanupOld{old.workingDirectory};
    EXPECT_EQ(old.failedCount(), 0u);
    EXPECT_EQ(old.extractedFiles.size(), 10u);
    for (const auto& file : old.extractedFiles) {
        EXPECT_EQ(file.extension(), ".gpx");
        EXPECT_FALSE(GPXParser::parseFile(file).points.empty()) << file;
    }

    const auto current = importer.extractFolder(realdata / "strava-export-2024");
    Cleanup cleanupCurrent{current.workingDirectory};
    EXPECT_EQ(current.failedCount(), 0u);
    ASSERT_EQ(current.extractedFiles.size(), 10u);
    for (const auto& file : current.extractedFiles) {
        EXPECT_EQ(file.extension(), ".fit") << file;
        const auto track = FITParser{}.parseFile(file);
        // A FIT activity may have no positions, as when recorded indoors, so sensor samples alone
        // are enough.
        EXPECT_TRUE(!track.points.empty() || !track.sensorSamples.empty()) << file;
        EXPECT_EQ(track.creator, "Garmin") << file;
    }
}

namespace {

// Points the temporary directory, where working folders are made, at a
// folder of the test's own, so that what a call leaves behind can be seen.
class TemporaryDirectoryOverride {
public:
    // The old value is copied before it is replaced, since the pointer from getenv need not
    // survive setenv. The environment belongs to the whole process, so no other thread should be
    // using it meanwhile.
    explicit TemporaryDirectoryOverride(const fs::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // A variable that was not set is removed again, not left behind as an empty one.
    ~TemporaryDirectoryOverride()
    {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    // Empty when TMPDIR was not set.
    std::optional<std::string> old_;
};

// Counts direct entries only, hidden ones included; a default-constructed iterator marks the end.
std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

// Each case breaks one limit, through an archive or a folder, and must end in the matching error
// with the temporary directory empty again.
TEST(StravaArchiveImporter, StopsAnExportThatExpandsPastItsLimitsAndLeavesNothingBehind)
{
    const Bytes zeros(std::size_t(8) << 20, 0); // 8 MiB that deflate to a few kilobytes
    const Bytes small = bytesOf("<gpx>small</gpx>");
    StravaExtractionLimits tight;
    // The 8 MiB of zeros go well past this 1 MiB allowance, so the ratio applies to them, while
    // the small track stays far below it.
    tight.ratioAllowance = std::size_t(1) << 20;
    StravaExtractionLimits tiny;
    // Each small track has 16 bytes: two make 32 and fit, the third makes 48 and goes past 40.
    tiny.maxTotalBytes = 40;
    StravaExtractionLimits fullDisk;
    // About 9.2 × 10^18 bytes must stay free, more than any disk offers, so even a 16-byte file is
    // refused.
    fullDisk.freeSpaceMargin = UINT64_MAX / 2;

    struct Case {
        const char* what;
        // Chooses how the members are laid out: as files for extractFolder, or zipped for
        // extractArchive.
        bool folder;
        std::vector<ZipMember> members;
        StravaExtractionLimits limits;
        ArchiveErrorKind kind;
    };
    const std::vector<Case> cases{
        {"deflated member recorded far larger than its bytes", false,
         {{"activities/1.gpx", small}, {"activities/bomb.gpx", zeros, true}}, tight, ArchiveErrorKind::expansionLimitExceeded},
        {"stored gzip that expands while written", false,
         {{"activities/1.gpx", small}, {"activities/bomb.gpx.gz", makeGzip(zeros)}}, tight,
         ArchiveErrorKind::expansionLimitExceeded},
        {"gzip file of a folder", true,
         {{"activities/1.gpx", small}, {"activities/bomb.fit.gz", makeGzip(zeros)}}, tight,
         ArchiveErrorKind::expansionLimitExceeded},
        {"total of the archive", false,
         {{"activities/1.gpx", small}, {"activities/2.gpx", small}, {"activities/3.gpx", small}}, tiny,
         ArchiveErrorKind::expansionLimitExceeded},
        {"total of a folder", true,
         {{"activities/1.gpx", small}, {"activities/2.gpx", small}, {"activities/3.gpx", small}}, tiny,
         ArchiveErrorKind::expansionLimitExceeded},
        {"free space of the archive", false, {{"activities/1.gpx", small}}, fullDisk, ArchiveErrorKind::insufficientSpace},
        {"free space of a folder", true, {{"activities/1.gpx", small}}, fullDisk, ArchiveErrorKind::insufficientSpace},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TempDir temporary;
        // Declared after both TempDirs, so they are made in the usual place and the variable is
        // restored before they are removed.
        const TemporaryDirectoryOverride override(temporary.path());
        StravaArchiveImporter importer(c.limits);
        std::optional<ArchiveError> error;
        try {
            if (c.folder) {
                // Only the path and contents are used here; the deflate flag means nothing for a
                // loose file, which is why the folder case brings contents already gzipped.
                for (const auto& m : c.members)
                    writeExport(dir / ("export/" + m.path), m.content);
                // The guard takes hold only if the call returns when it should have thrown. After
                // an exception, the importer alone is responsible for its folder.
                Cleanup cleanup{importer.extractFolder(dir / "export").workingDirectory};
            } else {
                writeExport(dir / "export.zip", makeZip(c.members));
                Cleanup cleanup{importer.extractArchive(dir / "export.zip").workingDirectory};
            }
        } catch (const ArchiveError& e) {
            error = e;
        }
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->kind(), c.kind) << c.what;
        // In most cases 1.gpx comes before the member that breaks the limit, so the importer must
        // also remove files it had already written.
        EXPECT_EQ(entriesIn(temporary.path()), 0u) << c.what;
    }
}

TEST(StravaArchiveImporter, KeepsWhatAnExportOfOrdinaryFilesHolds)
{
    // Text tracks compress about tenfold: well inside the ratio, even when the
    // allowance for small files is spent.
    std::string track = "<gpx>";
    // 20,000 points of about 39 characters make some 785 KB. The changing digits keep the text
    // from collapsing the way a run of zeros does.
    for (int i = 0; i < 20000; ++i)
        track += "<trkpt lat=\"45." + std::to_string(100000 + i * 37) + "\" lon=\"5." + std::to_string(200000 + i * 53) + "\"/>";
    track += "</gpx>";
    StravaExtractionLimits limits;
    // With no allowance the ratio counts from the first byte, for the deflated member and the gzip
    // file alike.
    limits.ratioAllowance = 0;
    TempDir dir;
    writeExport(dir / "export.zip", makeZip({{"activities/1.gpx", bytesOf(track), true},
                                           {"activities/2.gpx.gz", makeGzip(bytesOf(track))}}));
    StravaArchiveImporter importer(limits);
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    EXPECT_EQ(names(result), (std::vector<std::string>{"1.gpx", "2.gpx"}));
    EXPECT_EQ(readFile(result.workingDirectory / "2.gpx"), bytesOf(track));
}

TEST(StravaArchiveImporter, WorksInItsOwnersFolderAndRemovesWhatAKilledRunLeft)
{
    TempDir dir;
    writeExport(dir / "export.zip", makeZip({{"activities/1.gpx", bytesOf("<gpx>1</gpx>")}}));
    const fs::path work = dir / "cache/Imports";
    // A run killed while it imported: its working folder and what it unpacked.
    writeExport(work / "strava-import-0000/activities.gpx", bytesOf("276 MB, once"));
    // Leftovers are recognised by the "strava-import-" prefix, so another folder in the same place
    // must survive.
    writeExport(work / "other/kept.txt", bytesOf("not ours"));
    StravaArchiveImporter importer(StravaExtractionLimits{}, work);
    const auto first = importer.extractArchive(dir / "export.zip");
    Cleanup cleanupFirst{first.workingDirectory};
    EXPECT_FALSE(fs::exists(work / "strava-import-0000"));
    EXPECT_TRUE(fs::exists(work / "other/kept.txt"));
    EXPECT_EQ(first.workingDirectory.parent_path(), work);
    // The folder already existed, made by writeExport with default permissions, so the importer
    // has to narrow it to its owner. The mask drops special bits, such as set-group-ID, from the
    // comparison.
    EXPECT_EQ(fs::status(work).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(first.workingDirectory).permissions() & fs::perms::all, fs::perms::owner_all);
    // Once only: a later extraction leaves the working folder still in use.
    const auto second = importer.extractArchive(dir / "export.zip");
    Cleanup cleanupSecond{second.workingDirectory};
    EXPECT_TRUE(fs::exists(first.extractedFiles.at(0)));
    // This importer has already cleaned once, so the call must do nothing: both results still lie
    // in folders that carry the leftover prefix.
    importer.removeLeftovers();
    EXPECT_TRUE(fs::exists(second.extractedFiles.at(0)));

    // Called first at start, it does the same.
    writeExport(work / "strava-import-1111/x.fit", bytesOf("left"));
    // A new importer cleans the same folder again, so the once-only rule belongs to each importer
    // and not to the process. Calling this while another importer's results are in use would put
    // them at risk.
    StravaArchiveImporter atStart(StravaExtractionLimits{}, work);
    atStart.removeLeftovers();
    EXPECT_FALSE(fs::exists(work / "strava-import-1111"));
}
