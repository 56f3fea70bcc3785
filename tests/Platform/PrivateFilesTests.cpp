// The home kept to its owner and what an export writes opened as the user's
// own creation mask opens it, on real files under a mask of 022.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "CorvelCore/Platform/PrivateFiles.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p)
{
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

/// The process's creation mask put back at the end of the test.
class MaskScope {
public:
    explicit MaskScope(mode_t mask) : before_(::umask(mask)) {}
    ~MaskScope() { ::umask(before_); }

private:
    mode_t before_;
};

TEST(PrivateFiles, NewFilesArePrivateAndExportsTakeTheUsersMask)
{
    MaskScope scope(022);
    EXPECT_EQ(PrivateFiles::userMask(), 022u) << "without restriction, the current mask";
    PrivateFiles::restrictNewFiles();
    PrivateFiles::restrictNewFiles(); // a second call does not take 077 for the user's
    EXPECT_EQ(PrivateFiles::userMask(), 022u);

    test::TempDir root;
    const fs::path outside = root / "outside.txt";
    std::ofstream(outside) << "x";
    EXPECT_EQ(modeOf(outside), 0600u);

    // An export as the writers leave it: a folder, a sub-folder, files, a link out.
    const fs::path page = root / "page";
    fs::create_directories(page / "etape-1");
    std::ofstream(page / "index.html") << "<html>";
    std::ofstream(page / "etape-1" / "index.html") << "<html>";
    fs::create_symlink(outside, page / "lien");
    ASSERT_EQ(modeOf(page / "etape-1"), 0700u);

    PrivateFiles::followUserMask(page);
    std::map<std::string, mode_t> modes;
    for (const auto& entry : fs::recursive_directory_iterator(page))
        if (!entry.is_symlink())
            modes[fs::relative(entry.path(), root.path()).string()] = modeOf(entry.path());
    EXPECT_EQ(modes, (std::map<std::string, mode_t>{{"page/etape-1", 0755},
                                                   {"page/etape-1/index.html", 0644},
                                                   {"page/index.html", 0644}}));
    EXPECT_EQ(modeOf(page), 0755u);
    EXPECT_EQ(modeOf(outside), 0600u) << "a link is not followed";

    const fs::path film = root / "film.mp4";
    std::ofstream(film) << "x";
    PrivateFiles::followUserMask(film);
    EXPECT_EQ(modeOf(film), 0644u);
    PrivateFiles::followUserMask(root / "absent"); // nothing, no failure
}

// Tightening takes the group's and others' permissions away and never adds
// the owner's: a folder or a file the user made read-only stays so, and says
// it may not be written.
TEST(PrivateFiles, TighteningOnlyTakesAwayAndAReadOnlyFolderStaysReadOnly)
{
    test::TempDir root;
    const struct {
        const char* name;
        bool folder;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"open-folder", true, 0755, 0700},       {"read-only-folder", true, 0500, 0500},
        {"group-folder", true, 0770, 0700},      {"private-folder", true, 0700, 0700},
        {"shared-file", false, 0644, 0600},      {"read-only-file", false, 0444, 0400},
        {"executable-file", false, 0755, 0700},
    };
    const fs::path top = root / "donnees";
    fs::create_directories(top);
    for (const auto& c : cases) {
        const fs::path path = top / c.name;
        if (c.folder)
            fs::create_directories(path);
        else
            std::ofstream(path) << "x";
        ::chmod(path.c_str(), c.before);
    }
    PrivateFiles::tighten(top);
    std::map<std::string, mode_t> modes, expected;
    for (const auto& c : cases) {
        modes[c.name] = modeOf(top / c.name);
        expected[c.name] = c.after;
    }
    EXPECT_EQ(modes, expected);
    EXPECT_FALSE(PrivateFiles::mayWrite(top / "read-only-folder"));
    EXPECT_FALSE(PrivateFiles::mayWrite(top / "read-only-file"));
    EXPECT_TRUE(PrivateFiles::mayWrite(top / "private-folder"));
    EXPECT_TRUE(PrivateFiles::mayWrite(top / "absent"));
    ::chmod((top / "read-only-folder").c_str(), 0700); // so that the folder can be removed
}

} // namespace
} // namespace corvel
