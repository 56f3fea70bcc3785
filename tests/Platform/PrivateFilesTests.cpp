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

} // namespace
} // namespace corvel
