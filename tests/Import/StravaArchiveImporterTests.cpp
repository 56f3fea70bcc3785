#include <fstream>
#include <iterator>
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

void writeFile(const fs::path& p, const Bytes& b)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names(const StravaArchiveResult& r)
{
    std::vector<std::string> out;
    for (const auto& f : r.extractedFiles) {
        EXPECT_EQ(f.parent_path(), r.workingDirectory);
        out.push_back(f.filename().string());
    }
    return out;
}

// Removes the working folder a call made.
struct Cleanup {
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
    writeFile(dir / "export.zip",
              makeZip({{"activities/", {}},
                       {"activities/12345.gpx.gz", makeGzip(gpx), true},
                       {"activities/12346.FIT", bytesOf("fit bytes")},
                       {"activities/12347.gz", makeGzip(gpx)},                 // no track extension
                       {"activities/old/12348.gpx", gpx},                      // a subfolder of activities
                       {"export/activities/same.tcx", bytesOf("first")},
                       {"activities/same.tcx", bytesOf("second")},
                       {"myactivities/.hidden.gpx", gpx},                      // ends with the letters; dots kept
                       {"photos/1.jpg", bytesOf("jpeg")},
                       {"activities/broken.fit.gz", bytesOf("not gzip at all, really")},
                       {"activities/odd.gpx", gpx, false, {}, std::uint16_t(14)}, // unsupported method
                       {"12349.gpx", gpx}}));
    StravaArchiveImporter importer;
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    EXPECT_EQ(result.workingDirectory.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(result.workingDirectory.filename().string().starts_with("strava-import-"));
    EXPECT_EQ(names(result), (std::vector<std::string>{"12345.gpx", "12346.FIT", "same.tcx", "same.tcx", ".hidden.gpx"}));
    EXPECT_EQ(result.failedCount, 2u);
    EXPECT_EQ(readFile(result.workingDirectory / "12345.gpx"), gpx);
    EXPECT_EQ(readFile(result.workingDirectory / "same.tcx"), bytesOf("second"));
}

TEST(StravaArchiveImporter, NeverWritesOutsideTheWorkingFolder)
{
    TempDir dir;
    writeFile(dir / "export.zip", makeZip({{"activities/../../escape.gpx", bytesOf("a")},
                                           {"/activities/abs.gpx", bytesOf("b")},
                                           {"activities/..\\..\\win.gpx", bytesOf("c")}}));
    StravaArchiveImporter importer;
    // "../.." makes a folder part that does not end in "activities"; a leading
    // "/" only adds an empty folder; a backslash name is passed over.
    const auto result = importer.extractArchive(dir / "export.zip");
    Cleanup cleanup{result.workingDirectory};
    EXPECT_EQ(names(result), (std::vector<std::string>{"abs.gpx"}));
    EXPECT_FALSE(fs::exists(dir / "escape.gpx"));
    for (const auto& f : fs::recursive_directory_iterator(result.workingDirectory))
        EXPECT_EQ(f.path().parent_path(), result.workingDirectory);
}

TEST(StravaArchiveImporter, ThrowsBeforeMakingAFolderForUnreadableArchives)
{
    TempDir dir;
    writeFile(dir / "bad.zip", bytesOf("this is not a zip archive at all"));
    StravaArchiveImporter importer;
    EXPECT_THROW(importer.extractArchive(dir / "missing.zip"), fs::filesystem_error);
    EXPECT_THROW(importer.extractArchive(dir / "bad.zip"), ArchiveError);
}

TEST(StravaArchiveImporter, ChoosesTheFolderToRead)
{
    TempDir dir;
    fs::create_directories(dir / "export/activities");
    fs::create_directories(dir / "plain");
    EXPECT_EQ(StravaArchiveImporter::activitiesFolder(dir / "export/activities"), dir / "export/activities");
    EXPECT_EQ(StravaArchiveImporter::activitiesFolder(dir / "export"), dir / "export/activities");
    EXPECT_EQ(StravaArchiveImporter::activitiesFolder(dir / "plain"), dir / "plain");
}

TEST(StravaArchiveImporter, ReadsTheDirectChildrenOfAFolder)
{
    TempDir dir;
    const Bytes gpx = bytesOf("<gpx/>");
    writeFile(dir / "export/activities/1.gpx", gpx);
    writeFile(dir / "export/activities/2.tcx.GZ", makeGzip(bytesOf("<tcx/>")));
    writeFile(dir / "export/activities/.3.gpx", gpx);          // hidden: never taken
    writeFile(dir / "export/activities/sub/4.gpx", gpx);       // no descent
    writeFile(dir / "export/activities/5.fit.gz", bytesOf("not gzip, but long enough"));
    writeFile(dir / "export/activities/notes.txt", gpx);
    fs::create_directories(dir / "export/activities/folder.gpx"); // cannot be read as a file
    StravaArchiveImporter importer;
    const auto result = importer.extractFolder(dir / "export");
    Cleanup cleanup{result.workingDirectory};
    auto written = names(result);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"1.gpx", "2.tcx"}));
    EXPECT_EQ(result.failedCount, 2u);
    EXPECT_EQ(readFile(result.workingDirectory / "2.tcx"), bytesOf("<tcx/>"));

    const auto missing = importer.extractFolder(dir / "nowhere");
    Cleanup cleanupMissing{missing.workingDirectory};
    EXPECT_TRUE(missing.extractedFiles.empty());
    EXPECT_EQ(missing.failedCount, 0u);
    EXPECT_TRUE(fs::is_directory(missing.workingDirectory));
}

TEST(StravaArchiveImporter, ReadsTheRealExportFolders)
{
    const fs::path realdata = CORVEL_REALDATA_DIR;
    StravaArchiveImporter importer;

    const auto old = importer.extractFolder(realdata / "strava-export-2018");
    Cleanup cleanupOld{old.workingDirectory};
    EXPECT_EQ(old.failedCount, 0u);
    EXPECT_EQ(old.extractedFiles.size(), 10u);
    for (const auto& file : old.extractedFiles) {
        EXPECT_EQ(file.extension(), ".gpx");
        EXPECT_FALSE(GPXParser::parseFile(file).points.empty()) << file;
    }

    const auto current = importer.extractFolder(realdata / "strava-export-2024");
    Cleanup cleanupCurrent{current.workingDirectory};
    EXPECT_EQ(current.failedCount, 0u);
    ASSERT_EQ(current.extractedFiles.size(), 10u);
    for (const auto& file : current.extractedFiles) {
        EXPECT_EQ(file.extension(), ".fit") << file;
        const auto track = FITParser{}.parseFile(file);
        EXPECT_TRUE(!track.points.empty() || !track.sensorSamples.empty()) << file;
        EXPECT_EQ(track.creator, "Garmin") << file;
    }
}
