// Writing a page folder: refused places, confirmation, the replaced folder
// holding only the page, and the report of old content that stayed.

#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <fstream>

#include "CorvelRender/Pages/PageFolderWriter.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

const std::map<std::string, QByteArray> page{{"index.html", "<html></html>"}, {"images/carte.png", "png"}};

struct HomeScope {
    explicit HomeScope(const fs::path& home)
    {
        if (const char* h = std::getenv("HOME"))
            old = h;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeScope() { ::setenv("HOME", old.c_str(), 1); }
    std::string old;
};

std::set<std::string> tree(const fs::path& root)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string());
    return out;
}

} // namespace

TEST(PageFolderWriter, RefusesHomeRootAndDownloads)
{
    test::TempDir dir;
    HomeScope home(dir.path());
    for (const fs::path& p : {fs::path("/"), dir.path(), dir.path() / "Downloads", dir.path() / "Téléchargements",
                              dir.path().parent_path()})
        EXPECT_TRUE(PageFolderWriter::refusal(p)) << p;
    EXPECT_FALSE(PageFolderWriter::refusal(dir.path() / "Documents" / "Sortie"));
    EXPECT_THROW(PageFolderWriter::write(dir.path(), page, true), PageFolderError);
    EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(PageFolderWriter, ReplacesAnExistingFolderOnlyOnceConfirmed)
{
    test::TempDir dir;
    fs::path target = dir / "Sortie - Col";
    fs::create_directories(target / "old");
    std::ofstream(target / "old" / "notes.txt") << "kept until confirmed";
    EXPECT_TRUE(PageFolderWriter::needsConfirmation(target));
    EXPECT_THROW(PageFolderWriter::write(target, page, false), PageFolderError);
    EXPECT_TRUE(fs::exists(target / "old" / "notes.txt"));

    auto result = PageFolderWriter::write(target, page, true);
    EXPECT_FALSE(result.staleWarning);
    EXPECT_EQ(tree(target), (std::set<std::string>{"index.html", "images", "images/carte.png"}));
    EXPECT_EQ(tree(dir.path()).size(), 4u);  // no temporary sibling left
}

TEST(PageFolderWriter, OldContentThatCannotBeRemovedIsReported)
{
    test::TempDir dir;
    fs::path target = dir / "Sortie";
    fs::create_directories(target);
    auto result = PageFolderWriter::write(target, page, true, [](const fs::path& p) {
        throw fs::filesystem_error("suppression impossible", p, std::make_error_code(std::errc::permission_denied));
    });
    ASSERT_TRUE(result.staleWarning);
    EXPECT_NE(result.staleWarning->find("n’a pas pu être supprimé"), std::string::npos);
    EXPECT_TRUE(fs::exists(target / "index.html"));
}

TEST(PageFolderWriter, RefusesPathsThatLeaveTheFolder)
{
    test::TempDir dir;
    EXPECT_THROW(PageFolderWriter::write(dir / "p", {{"../evil.html", "x"}}, false), PageFolderError);
    EXPECT_FALSE(fs::exists(dir / "evil.html"));
    EXPECT_FALSE(fs::exists(dir / "p"));
}
