/*
 * Checks that a file is replaced as a whole or left alone, with no temporary file staying behind
 * in either case. Each test works in its own temporary folder and judges the result by content,
 * permission bits and the number of entries left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "CorvelCore/Platform/AtomicFile.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened also reads as "", so an empty result alone does not prove that the
// file exists.
std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts direct entries, without going into subfolders.
std::size_t entriesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFile, ReplacesWholeKeepingTheModeAndLeavesNoTemporaryFile)
{
    test::TempDir dir;
    const auto file = dir / "a.json";
    { std::ofstream(file) << "old content, longer than the new"; }
    ::chmod(file.c_str(), 0640);
    AtomicFile::write(file, "new");
    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    const auto modeOf = [](const fs::path& p) {
        struct stat info {};
        EXPECT_EQ(::stat(p.c_str(), &info), 0);
        // The mask drops the file type bits that st_mode also carries.
        return info.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(file), 0640u);

    AtomicFile::write(dir / "empty", "");
    EXPECT_EQ(contentOf(dir / "empty"), "");
    // There was no earlier mode to keep here; the stat also proves that the empty file was made.
    EXPECT_EQ(modeOf(dir / "empty"), 0644u);
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    test::TempDir dir;
    // A missing parent folder is an error and is not created.
    EXPECT_THROW(AtomicFile::write(dir / "missing/a.json", "x"), fs::filesystem_error);
    EXPECT_EQ(entriesIn(dir.path()), 0u);

    // A folder in the way of the rename: the write fails after the temporary
    // file was made, which must go.
    fs::create_directories(dir / "taken/inside");
    EXPECT_THROW(AtomicFile::write(dir / "taken", "x"), fs::filesystem_error);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_TRUE(fs::is_directory(dir / "taken/inside"));

    EXPECT_NO_THROW(AtomicFile::syncFolder(dir.path()));
    EXPECT_THROW(AtomicFile::syncFile(dir / "nothing"), fs::filesystem_error);
}
