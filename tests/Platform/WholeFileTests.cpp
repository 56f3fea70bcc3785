/*
 * Writes real files, a directory and a FIFO into a temporary directory and checks what
 * readWholeFile returns or throws for each. Successful reads are compared byte for byte. Refusals
 * go through a helper that turns the thrown filesystem_error into a plain error code, so that a
 * table can list path, limit and expected code side by side.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "CorvelCore/Platform/WholeFile.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// The code the reader refused `path` with, or nothing when it read it.
std::optional<std::errc> refusal(const fs::path& path, std::optional<std::uintmax_t> maximum = std::nullopt)
{
    try {
        readWholeFile(path, maximum);
        return std::nullopt;
    } catch (const fs::filesystem_error& error) {
        // The error must also name the refused file as its first path. A mismatch is recorded
        // here, and the code is still returned to the caller.
        EXPECT_EQ(error.path1(), path);
        return static_cast<std::errc>(error.code().value());
    }
}

} // namespace

TEST(WholeFile, ReadsEveryByteIntoEitherKindOfBuffer)
{
    test::TempDir dir;
    // Longer than one read, with NUL bytes and bytes above 127.
    std::string bytes;
    // 7 and 256 have no common factor, so the pattern runs through all 256 byte values before it
    // repeats.
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256));
    write(dir / "long.fit", bytes);
    write(dir / "empty.gpx", "");

    EXPECT_EQ(readWholeFile(dir / "long.fit"), bytes);
    EXPECT_EQ(readWholeFile<std::vector<std::uint8_t>>(dir / "long.fit"),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(readWholeFile(dir / "empty.gpx"), "");
    // The limit is inclusive.
    EXPECT_EQ(readWholeFile(dir / "long.fit", bytes.size()).size(), bytes.size());
}

TEST(WholeFile, RefusesWhatIsNoReadableRegularFileWithItsCode)
{
    test::TempDir dir;
    write(dir / "big.gpx", std::string(1000, 'x'));
    fs::create_directory(dir / "folder.gpx");
    // Asserted, because without the FIFO its case below would meet a missing file and report
    // another code.
    ASSERT_EQ(::mkfifo((dir / "pipe.gpx").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::optional<std::uintmax_t> maximum;
        std::errc code;
    };
    const Case cases[] = {
        {dir / "missing.gpx", std::nullopt, std::errc::no_such_file_or_directory},
        {dir / "folder.gpx", std::nullopt, std::errc::is_a_directory},
        // A FIFO without a writer would block a plain read for ever.
        {dir / "pipe.gpx", std::nullopt, std::errc::invalid_argument},
        {dir / "big.gpx", 999, std::errc::file_too_large},
    };
    // The 1000-byte file against a limit of 999 is one byte too long, the smallest excess that
    // must be refused.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.path, c.maximum), c.code) << c.path;
}
