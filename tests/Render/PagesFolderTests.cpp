// Writing a page folder: refused places, confirmation, the replaced folder
// holding only the page, the report of old content that stayed, and the
// French reason of a folder that cannot be written (a read-only disk, a full
// one, a path through a file), with nothing left behind.

#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/mount.h>
#include <unistd.h>

#include "CorvelRender/Pages/PageFolderWriter.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

namespace {

// Keys are paths relative to the page's folder, values the bytes of each file; the second entry
// makes the writer create a subfolder.
const std::map<std::string, QByteArray> folderPage{{"index.html", "<html></html>"}, {"images/carte.png", "png"}};

// Points HOME at another folder for the length of a scope and puts the former value back at its
// end. The environment belongs to the whole process, so the object must live as long as the calls
// that look up the home folder.
struct HomeScope {
    explicit HomeScope(const fs::path& home)
    {
        // The value is copied into a string before setenv runs, since the pointer from getenv may
        // no longer be valid after the variable is changed.
        if (const char* h = std::getenv("HOME"))
            old = h;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeScope() { ::setenv("HOME", old.c_str(), 1); }
    std::string old;
};

// Lists files and folders at every depth by their path relative to root, hidden ones included, so
// that a leftover working folder shows up in a comparison. It compares names, not contents.
std::set<std::string> tree(const fs::path& root)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(fs::relative(e.path(), root).string());
    return out;
}

// Writes with the replacement already confirmed and returns the message of the refusal, or an
// empty string when the write succeeds. Other exceptions pass through and fail the test.
std::string failureOf(const fs::path& target, const std::map<std::string, QByteArray>& files)
{
    try {
        PageFolderWriter::write(target, files, true);
    } catch (const PageFolderError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(PageFolderWriter, AFolderThatCannotBeWrittenSaysWhyInFrenchAndLeavesNothing)
{
    // Mounting needs privileges an ordinary user lacks, so the test is skipped for them instead of
    // failing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    test::TempDir dir;
    // A page whose photo does not fit on a disk of 64 kB.
    std::map<std::string, QByteArray> big = folderPage;
    // 512 KiB on a disk of 64 kB cannot fit, whereas the small files of the same page can.
    big["images/etape-5.jpg"] = QByteArray(512 * 1024, 'x');

    struct Case {
        const char* name;
        const char* options;
        unsigned long flags;
        const std::map<std::string, QByteArray>* files;
        const char* expected;
    };
    // The same target fails for two different reasons: the first disk is mounted read-only and
    // refuses even a small page, the second is writable but too small. The braces hold the place
    // of the target's path, known only once the temporary folder exists.
    const Case cases[] = {
        {"lecture-seule", "size=1m", MS_RDONLY, &folderPage, "Impossible d’écrire la page dans « {} » : le disque est en lecture seule."},
        {"plein", "size=64k", 0, &big, "Impossible d’écrire la page dans « {} » : le disque est plein."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path disk = dir / c.name;
        test::SmallDisk mounted(disk, c.options, c.flags);
        ASSERT_TRUE(mounted.mounted()) << mounted.error();
        const fs::path target = disk / "Ma page";
        std::string expected = c.expected;
        expected.replace(expected.find("{}"), 2, target.string());
        EXPECT_EQ(failureOf(target, *c.files), expected);
        EXPECT_TRUE(tree(disk).empty());  // no hidden working folder stays behind
    }

    // An old page on the full disk stays whole.
    const fs::path disk = dir / "plein-remplace";
    test::SmallDisk mounted(disk, "size=64k", 0);
    ASSERT_TRUE(mounted.mounted()) << mounted.error();
    // The first write needs no confirmation because nothing stands at the target yet.
    PageFolderWriter::write(disk / "Ma page", folderPage, false);
    const auto before = tree(disk);
    // The replacement fails for lack of space while the old page is still in its place, so the
    // listing afterwards must equal the one taken before it.
    EXPECT_NE(failureOf(disk / "Ma page", big).find("le disque est plein"), std::string::npos);
    EXPECT_EQ(tree(disk), before);
}

TEST(PageFolderWriter, APathThroughAFileNamesTheFile)
{
    test::TempDir dir;
    const fs::path file = dir / "notes.txt";
    std::ofstream(file) << "pas un dossier";
    // One target lies directly under the file, the other two levels below it. Both messages must
    // name notes.txt as the obstacle, not the nearest missing folder.
    for (const fs::path& target : {file / "Ma page", file / "Sites" / "Ma page"}) {
        SCOPED_TRACE(target.string());
        EXPECT_EQ(failureOf(target, folderPage), "Impossible de créer le dossier « " + target.string() + " » : « "
                                               + file.string() + " » est un fichier, pas un dossier.");
    }
    EXPECT_EQ(tree(dir.path()), (std::set<std::string>{"notes.txt"}));
}

TEST(PageFolderWriter, RefusesHomeRootAndDownloads)
{
    test::TempDir dir;
    // The temporary folder plays the home folder, so the real one takes no part in what follows.
    HomeScope home(dir.path());
    // Refused are the root of the disk, the home folder, its download folder under the English and
    // the French name, and the folder that contains the home. The download folders do not exist
    // here: the path alone decides.
    for (const fs::path& p : {fs::path("/"), dir.path(), dir.path() / "Downloads", dir.path() / "Téléchargements",
                              dir.path().parent_path()})
        EXPECT_TRUE(PageFolderWriter::refusal(p)) << p;
    EXPECT_FALSE(PageFolderWriter::refusal(dir.path() / "Documents" / "Sortie"));
    // The writer applies the refusal itself, even when replacement is confirmed, so a caller that
    // did not ask refusal() first cannot replace the home folder.
    EXPECT_THROW(PageFolderWriter::write(dir.path(), folderPage, true), PageFolderError);
    EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(PageFolderWriter, ReplacesAnExistingFolderOnlyOnceConfirmed)
{
    test::TempDir dir;
    fs::path target = dir / "Sortie - Col";
    fs::create_directories(target / "old");
    std::ofstream(target / "old" / "notes.txt") << "kept until confirmed";
    EXPECT_TRUE(PageFolderWriter::needsConfirmation(target));
    // Without confirmation the write throws before it touches the old content.
    EXPECT_THROW(PageFolderWriter::write(target, folderPage, false), PageFolderError);
    EXPECT_TRUE(fs::exists(target / "old" / "notes.txt"));

    auto result = PageFolderWriter::write(target, folderPage, true);
    EXPECT_FALSE(result.staleWarning);
    // The new page replaces the folder and is not merged into it: the old subfolder is gone.
    EXPECT_EQ(tree(target), (std::set<std::string>{"index.html", "images", "images/carte.png"}));
    // The folder itself and its three entries make 4.
    EXPECT_EQ(tree(dir.path()).size(), 4u);  // no temporary sibling left
}

// Every file of the new page, in folders of any depth, is whole under its
// name once the write returns (each flushed, with its folders, before the
// page takes the old one's place); the old page is gone and nothing hidden
// stays beside.
TEST(PageFolderWriter, AReplacedPageIsWholeInEveryFolder)
{
    test::TempDir dir;
    const fs::path target = dir / "Sortie";
    fs::create_directories(target / "images");
    std::ofstream(target / "index.html") << "ancienne page";
    std::ofstream(target / "images" / "vieille.png") << "vieille";
    // Three MiB and 17 bytes, so the length is not a round number of blocks.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats only every 251 bytes, so a block that is lost, repeated or moved by a
    // power of two changes the content.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 31 % 251);
    // Covers the bottom of a three-level folder chain and a file of no bytes, which must exist all
    // the same.
    const std::map<std::string, QByteArray> files{{"index.html", "<html>nouvelle</html>"},
                                                  {"images/carte.png", large},
                                                  {"donnees/etapes/1/points.json", "[1,2,3]"},
                                                  {"vide.txt", QByteArray()}};
    const auto result = PageFolderWriter::write(target, files, true);
    EXPECT_FALSE(result.staleWarning);
    for (const auto& [relative, bytes] : files) {
        std::ifstream in(target / relative, std::ios::binary);
        const std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(read, bytes.toStdString()) << relative;
    }
    EXPECT_EQ(tree(target), (std::set<std::string>{"index.html", "images", "images/carte.png", "donnees",
                                                   "donnees/etapes", "donnees/etapes/1",
                                                   "donnees/etapes/1/points.json", "vide.txt"}));
    // The page's folder and its eight entries make 9.
    EXPECT_EQ(tree(dir.path()).size(), 9u) << "no hidden sibling left";
}

TEST(PageFolderWriter, OldContentThatCannotBeRemovedIsReported)
{
    test::TempDir dir;
    fs::path target = dir / "Sortie";
    fs::create_directories(target);
    // The last argument takes the place of the step that removes the old folder, and here it
    // throws. By then the new page is in place, so the failure is returned as a warning in the
    // result and not thrown as an error.
    auto result = PageFolderWriter::write(target, folderPage, true, [](const fs::path& p) {
        throw fs::filesystem_error("suppression impossible", p, std::make_error_code(std::errc::permission_denied));
    });
    ASSERT_TRUE(result.staleWarning);
    EXPECT_NE(result.staleWarning->find("n’a pas pu être supprimé"), std::string::npos);
    EXPECT_TRUE(fs::exists(target / "index.html"));
}

TEST(PageFolderWriter, RefusesPathsThatLeaveTheFolder)
{
    test::TempDir dir;
    // A relative name that climbs out of the folder makes the whole write fail, before either the
    // outside file or the page's own folder is created.
    EXPECT_THROW(PageFolderWriter::write(dir / "p", {{"../evil.html", "x"}}, false), PageFolderError);
    EXPECT_FALSE(fs::exists(dir / "evil.html"));
    EXPECT_FALSE(fs::exists(dir / "p"));
}
