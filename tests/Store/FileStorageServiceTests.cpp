/*
 * Exercises the storage of track files in a real temporary folder: importing, replacing, writing,
 * listing, deleting, and moving them to the names a pattern gives. The fixture joins a container
 * and a storage service over one Drive folder, and each test prepares files, calls the service and
 * reads the disk back. A common thread is that a taken name is not overwritten by another
 * activity's file: it is numbered or the move is skipped. Two tests run threads against a single
 * name to check that this also holds under concurrency.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextFile.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, as ofstream does not. The stream is a temporary, so it is
// flushed and closed by the end of the statement and the text can be read back at once. Binary
// mode keeps the bytes as given.
void writeText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

using test::readText;

// Each call draws a new id but keeps date, type and title, so all results render to
// 2024/07/2024-07-05_rando_lac-blanc.gpx under the default pattern. That is how the tests provoke
// name collisions between distinct activities.
ActivityDescriptor lacBlanc()
{
    return ActivityDescriptor{Uuid::random(), UtcCalendar::date(2024, 7, 5, 9), ActivityType::hiking, "Lac Blanc",
                              SourceFileFormat::gpx};
}

// The order of the members matters: container is built from dir, and storage from container.
// Destruction runs in reverse, so the temporary directory outlives the objects that use it.
class FileStorageServiceTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<DriveContainer> container = std::make_shared<DriveContainer>(dir.path() / "Drive");
    FileStorageService storage{container, OrganizationPattern::defaultPattern()};
    fs::path documents = dir.path() / "Drive" / "Documents";

    // Writes an import file beside Drive, outside the managed folder, so that it never shows up
    // among the stored files.
    fs::path source(const std::string& name, const std::string& text)
    {
        const auto p = dir.path() / "imports" / name;
        writeText(p, text);
        return p;
    }
};

TEST(FileStorageVariants, numberedVariantKeepsTheExtension)
{
    // The number goes before the last extension only: x.tar.gz becomes x.tar_999.gz. A dot in a
    // folder name is no extension, so a.b/c simply gets _3 at its end.
    EXPECT_EQ(numberedVariant("2024/07/2024-07-05_rando_lac-blanc.gpx", 2), "2024/07/2024-07-05_rando_lac-blanc_2.gpx");
    EXPECT_EQ(numberedVariant("a.b/c", 3), "a.b/c_3");
    EXPECT_EQ(numberedVariant("x.tar.gz", 999), "x.tar_999.gz");
}

TEST_F(FileStorageServiceTest, storesEachImportUnderTheFirstFreeName)
{
    const auto src = source("track.gpx", "<gpx>1</gpx>");
    const std::string base = "2024/07/2024-07-05_rando_lac-blanc";
    EXPECT_EQ(storage.storeFile(src, lacBlanc()), base + ".gpx");
    EXPECT_EQ(storage.storeFile(src, lacBlanc()), base + "_2.gpx");
    EXPECT_EQ(storage.storeFile(src, lacBlanc()), base + "_3.gpx");
    EXPECT_EQ(readText(documents / (base + "_3.gpx")), "<gpx>1</gpx>");
    // Storing from outside the folder copies; the source must still be there for the next import.
    EXPECT_EQ(readText(src), "<gpx>1</gpx>");

    // _2 is free again while _3 is taken: the next store takes _2.
    fs::remove(documents / (base + "_2.gpx"));
    // The search starts from the lowest number each time and keeps no counter. With _2 and _3 both
    // taken again, the store after this one gets _4.
    EXPECT_EQ(storage.storeFile(src, lacBlanc()), base + "_2.gpx");
    EXPECT_EQ(storage.storeFile(src, lacBlanc()), base + "_4.gpx");
}

TEST_F(FileStorageServiceTest, aCopyIsItsOwnersAloneWhateverTheSourcesMode)
{
    const auto src = source("shared.gpx", "<gpx>1</gpx>");
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace); // 0644
    const auto d = lacBlanc();
    const std::string stored = storage.storeFile(src, d);
    // Passing the stored path as the current one takes the replacing route, so the mode is checked
    // for a replaced file as well as for a new copy.
    const std::string replaced = storage.storeFile(source("again.gpx", "<gpx>2</gpx>"), d, stored);
    EXPECT_EQ(replaced, stored);
    // The second element is stored while the list is built and gets a numbered name, as the first
    // still holds the plain one.
    for (const std::string& relative : {stored, storage.storeFile(src, d)}) {
        // The mode must equal 0600 exactly; a plain file copy could carry over the source's 0644.
        const auto mode = fs::status(documents / relative).permissions();
        EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << relative;
    }
    EXPECT_EQ(fs::status(src).permissions() & fs::perms::others_read, fs::perms::others_read); // the source is left as it is
}

TEST_F(FileStorageServiceTest, concurrentStoresOfOneNameGetDistinctNames)
{
    const auto src = source("track.gpx", "<gpx/>");
    const auto d = lacBlanc();
    // Sized before any thread starts, so each thread writes its own element and the vector never
    // reallocates. No lock is needed on the test's side.
    std::vector<std::string> paths(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { paths[i] = storage.storeFile(src, d); });
    for (auto& t : threads)
        t.join();
    // A set drops duplicates, so equal sizes mean that the eight stores got eight different names.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    for (const auto& p : paths)
        EXPECT_EQ(readText(documents / p), "<gpx/>");
}

TEST_F(FileStorageServiceTest, allNineHundredNinetyNineNamesTakenIsAnErrorAndWritesNothing)
{
    const std::string base = "2024/07/2024-07-05_rando_lac-blanc";
    writeText(documents / (base + ".gpx"), "original");
    // The plain name and the numbers 2 to 999 make 999 names, which uses up the whole range the
    // service tries.
    for (int n = 2; n <= 999; ++n)
        writeText(documents / numberedVariant(base + ".gpx", n), "original " + std::to_string(n));
    const auto before = std::distance(fs::directory_iterator(documents / "2024/07"), fs::directory_iterator());

    try {
        storage.storeFile(source("t.gpx", "new"), lacBlanc());
        FAIL();
    } catch (const FileStorageError& e) {
        EXPECT_EQ(e.kind(), FileStorageErrorKind::collisionUnresolvable);
    }
    // The entry count shows that neither a file numbered 1000 nor a temporary file was left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents / "2024/07"), fs::directory_iterator()), before);
    EXPECT_EQ(readText(documents / (base + "_999.gpx")), "original 999");
    EXPECT_EQ(readText(documents / (base + ".gpx")), "original");
}

TEST_F(FileStorageServiceTest, missingSourceCreatesNothing)
{
    try {
        storage.storeFile(dir.path() / "nope.gpx", lacBlanc());
        FAIL();
    } catch (const FileStorageError& e) {
        EXPECT_EQ(e.kind(), FileStorageErrorKind::sourceNotFound);
    }
    // The source is checked before any folder is made, so a failed import leaves no empty year or
    // month folder.
    EXPECT_FALSE(fs::exists(documents / "2024"));
}

TEST_F(FileStorageServiceTest, storeWithACurrentPathMovesOrReplacesTheActivitysOwnFile)
{
    const auto d = lacBlanc();
    const std::string target = "2024/07/2024-07-05_rando_lac-blanc.gpx";
    // Same path: replaced by the new source.
    writeText(documents / target, "old");
    // The third argument names the file the activity already owns. Its name counts as free for
    // that activity, so the result is the same path and not a _2 variant.
    EXPECT_EQ(storage.storeFile(source("a.gpx", "new"), d, target), target);
    EXPECT_EQ(readText(documents / target), "new");
    // The source is the stored file itself: it stays whole.
    EXPECT_EQ(storage.storeFile(documents / target, d, target), target);
    // Here source and destination are one file; emptying the destination before reading the source
    // would lose the track.
    EXPECT_EQ(readText(documents / target), "new");

    // Another current path that is the source: the file is moved.
    fs::remove(documents / target);
    writeText(documents / "old/name.gpx", "mine");
    // The source is the activity's own stored file, so it is moved, not copied: the old path must
    // be gone, or the track would exist twice.
    EXPECT_EQ(storage.storeFile(documents / "old/name.gpx", d, std::string("old/name.gpx")), target);
    EXPECT_EQ(readText(documents / target), "mine");
    EXPECT_FALSE(fs::exists(documents / "old/name.gpx"));

    // Another current path with a new source: the target gets the new copy.
    writeText(documents / "old/other.gpx", "previous");
    // The target still holds "mine" from the step above and is not this call's current path, so
    // the new copy goes to _2.
    EXPECT_EQ(storage.storeFile(source("b.gpx", "fresh"), d, std::string("old/other.gpx")),
              "2024/07/2024-07-05_rando_lac-blanc_2.gpx");
    EXPECT_EQ(readText(documents / "2024/07/2024-07-05_rando_lac-blanc_2.gpx"), "fresh");
    EXPECT_EQ(readText(documents / target), "mine");
}

TEST_F(FileStorageServiceTest, deletePrunesEmptyFoldersButNeverDocuments)
{
    writeText(documents / "2024/07/a.gpx", "a");
    writeText(documents / "2024/07/.DS_Store", "x");
    writeText(documents / "2024/07/.cache/x", "x");
    // The hidden file and the hidden folder do not count as contents. 07 is removed along with
    // them, which leaves 2024 empty, so it goes too; the climb ends at Documents.
    storage.deleteFile("2024/07/a.gpx");
    EXPECT_FALSE(fs::exists(documents / "2024"));
    EXPECT_TRUE(fs::is_directory(documents));

    // A folder that still holds a visible file stays.
    writeText(documents / "2023/01/a.gpx", "a");
    writeText(documents / "2023/notes.txt", "keep");
    // 01 is empty and goes, but 2023 still holds notes.txt, which stops the climb there.
    storage.deleteFile("2023/01/a.gpx");
    EXPECT_FALSE(fs::exists(documents / "2023/01"));
    EXPECT_TRUE(fs::exists(documents / "2023/notes.txt"));

    // A file directly in Documents: nothing above it is touched.
    writeText(documents / "top.gpx", "a");
    storage.deleteFile("top.gpx");
    EXPECT_TRUE(fs::is_directory(documents));

    try {
        storage.deleteFile("2024/07/a.gpx");
        FAIL();
    } catch (const FileStorageError& e) {
        EXPECT_EQ(e.kind(), FileStorageErrorKind::fileNotFound);
    }
}

TEST_F(FileStorageServiceTest, pruningStaysStrictlyInsideTheFolder)
{
    // A folder outside whose path merely contains "/Documents".
    const auto outside = dir.path() / "Documents-elsewhere" / "Documents" / "empty";
    fs::create_directories(outside);
    // The file named here need not exist; pruning works on the folder above it. A test for the
    // text "/Documents" in the path would wrongly accept this one.
    storage.pruneEmptyFolders(outside / "gone.gpx");
    EXPECT_TRUE(fs::exists(outside));

    fs::create_directories(documents / "2024");
    // Once the dots are resolved this path lies in Drive, above Documents, so the starting point
    // must not be judged by its unresolved prefix.
    storage.pruneEmptyFolders(documents / "2024" / ".." / ".." / "gone.gpx");
    EXPECT_TRUE(fs::is_directory(documents));
    storage.pruneEmptyFolders(documents / "gone.gpx");
    EXPECT_TRUE(fs::is_directory(documents));
}

TEST_F(FileStorageServiceTest, pathsThatEscapeTheFolderAreRefused)
{
    writeText(dir.path() / "Drive" / "secret.gpx", "secret");
    const std::vector<std::uint8_t> bytes{'x'};
    // The first two climb out of Documents to a file that does exist, so the refusal cannot come
    // from a missing file. The last two name no file at all.
    for (const char* bad : {"../secret.gpx", "2024/../../secret.gpx", "", "/"}) {
        EXPECT_THROW(storage.deleteFile(bad), DriveError) << bad;
        EXPECT_THROW(storage.writeFile(bad, bytes), DriveError) << bad;
        EXPECT_THROW(storage.fileURL(bad), DriveError) << bad;
    }
    writeText(documents / "a.gpx", "a");
    // The destination is checked before the source is touched, so a.gpx stays where it was.
    EXPECT_THROW(storage.applyReorganization({{Uuid::random(), "a.gpx", "../escaped.gpx"}}), DriveError);
    EXPECT_TRUE(fs::exists(documents / "a.gpx"));
    EXPECT_EQ(readText(dir.path() / "Drive" / "secret.gpx"), "secret");
}

TEST_F(FileStorageServiceTest, writeReplacesAtomicallyAndNeedsItsFolder)
{
    const std::vector<std::uint8_t> first{'a', 'b'};
    const std::vector<std::uint8_t> second{'c'};
    fs::create_directories(documents / "2024");
    storage.writeFile("2024/x.gpx", first);
    storage.writeFile("2024/x.gpx", second);
    EXPECT_EQ(readText(documents / "2024/x.gpx"), "c");
    // A single entry means that no temporary file stays beside the result after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents / "2024"), fs::directory_iterator()), 1);
    // Writing does not create folders, unlike storing an import; a missing parent is reported as a
    // file system error.
    EXPECT_THROW(storage.writeFile("missing/x.gpx", first), fs::filesystem_error);
}

TEST_F(FileStorageServiceTest, aNewFileNeverReplacesOneThatIsThere)
{
    const std::vector<std::uint8_t> rendition{'n', 'e', 'w'};
    writeText(documents / "2024/x.gpx", "original");
    writeText(documents / "2024/x_2.gpx", "second");
    // x.gpx and x_2.gpx are taken, so the bytes go to x_3.gpx, and the returned path is the one
    // really used.
    EXPECT_EQ(storage.writeNewFile("2024/x.gpx", rendition), "2024/x_3.gpx");
    EXPECT_EQ(readText(documents / "2024/x.gpx"), "original");
    EXPECT_EQ(readText(documents / "2024/x_2.gpx"), "second");
    EXPECT_EQ(readText(documents / "2024/x_3.gpx"), "new");
    EXPECT_THROW(storage.writeNewFile("missing/x.gpx", rendition), fs::filesystem_error);

    // Imports storing under the same name at the same time keep their files.
    const auto src = source("track.gpx", "<gpx>import</gpx>");
    const auto d = lacBlanc();
    // Renders the very name storeFile will pick for d, so that both kinds of writer compete for
    // it.
    const std::string rendered = OrganizationPattern::defaultPattern().render(d, ZonedCalendar::utc());
    // writeNewFile needs its folder to exist, and its thread may run before a store has made it.
    fs::create_directories((documents / rendered).parent_path());
    std::vector<std::string> paths(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] {
            // Even indexes import and odd ones write a rendition. The same parity tells below
            // which content each path must hold, so a file overwritten by the other kind would
            // show up.
            paths[i] = i % 2 == 0 ? storage.storeFile(src, d) : storage.writeNewFile(rendered, rendition);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(readText(documents / paths[i]), i % 2 == 0 ? "<gpx>import</gpx>" : "new") << paths[i];
}

TEST_F(FileStorageServiceTest, listsVisibleTrackFilesByExtension)
{
    writeText(documents / "2024/07/x.gpx", "");
    writeText(documents / "2024/07/Y.FIT", "");
    writeText(documents / "2024/07/z.tcx", "");
    writeText(documents / "2024/07/notes.txt", "");
    writeText(documents / "2024/07/.hidden.gpx", "");
    writeText(documents / ".trash/old.gpx", "");
    std::set<std::string> listed;
    // Y.FIT shows that the extension is matched whatever its case. Hidden files are left out, and
    // so is a visible name inside a hidden folder, such as .trash/old.gpx.
    for (const auto& f : storage.listFiles()) {
        listed.insert(f.relativePath);
        EXPECT_EQ(f.location, documents / f.relativePath);
    }
    EXPECT_EQ(listed, (std::set<std::string>{"2024/07/x.gpx", "2024/07/Y.FIT", "2024/07/z.tcx"}));
}

TEST_F(FileStorageServiceTest, deleteAllEmptiesTheFolder)
{
    writeText(documents / "2024/07/x.gpx", "");
    writeText(documents / ".hidden", "");
    // Hidden entries go as well, but Documents itself stays, so that the service can go on storing
    // into it.
    storage.deleteAllFiles();
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_TRUE(fs::is_empty(documents));
}

ReorganizationEntry entry(const ActivityDescriptor& d, std::string current) { return {d, std::move(current)}; }

TEST_F(FileStorageServiceTest, planNumbersTargetsHeldByOtherEntries)
{
    // The pattern has neither day nor type, so the two activities render to the same path.
    const OrganizationPattern pattern("{year}/{title}.{ext}");
    const auto a = lacBlanc();
    const auto b = lacBlanc();
    const std::string target = "2024/lac-blanc.gpx";

    // The final true asks for a dry run. Entries are served in list order: a gets the plain name
    // and b gets _2. None of these files exists on disk, so the conflict is found from the entries
    // alone.
    auto plan = storage.planReorganization({entry(a, "x/a.gpx"), entry(b, "y/b.gpx")}, pattern, true);
    EXPECT_EQ(plan, (std::vector<ReorganizationMove>{{a.id, "x/a.gpx", target},
                                                     {b.id, "y/b.gpx", "2024/lac-blanc_2.gpx"}}));
    // b already stands on its target and needs no move. It keeps the name although it comes later
    // in the list, and a is numbered around it.
    plan = storage.planReorganization({entry(a, "x/a.gpx"), entry(b, target)}, pattern, true);
    EXPECT_EQ(plan, (std::vector<ReorganizationMove>{{a.id, "x/a.gpx", "2024/lac-blanc_2.gpx"}}));
    EXPECT_TRUE(storage.planReorganization({entry(a, target)}, pattern, true).empty());
    EXPECT_FALSE(fs::exists(documents / "2024")); // a dry run touches nothing
}

TEST_F(FileStorageServiceTest, planCarriedOutMovesFilesAndPrunes)
{
    const auto a = lacBlanc();
    writeText(documents / "old/a.gpx", "A");
    // With false the plan is carried out at once, and the returned moves tell where the file went.
    const auto moves = storage.planReorganization({entry(a, "old/a.gpx")}, OrganizationPattern::defaultPattern(), false);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(readText(documents / moves[0].to), "A");
    EXPECT_FALSE(fs::exists(documents / "old"));
}

TEST_F(FileStorageServiceTest, applySkipsMovesThatWouldOverwriteOrHaveNoSource)
{
    writeText(documents / "a.gpx", "A");
    writeText(documents / "b.gpx", "B");
    writeText(documents / "c/d.gpx", "D");
    const Uuid id = Uuid::random();
    const std::vector<ReorganizationMove> moves{
        {id, "a.gpx", "b.gpx"},         // destination taken
        {id, "gone.gpx", "new.gpx"},    // no source
        {id, "c/d.gpx", "2024/d.gpx"},  // carried out
    };
    // The result lists only the moves really done, so a caller can update its records from it. A
    // skipped move raises no error and does not stop those after it.
    EXPECT_EQ(storage.applyReorganization(moves), (std::vector<ReorganizationMove>{moves[2]}));
    EXPECT_EQ(readText(documents / "a.gpx"), "A");
    EXPECT_EQ(readText(documents / "b.gpx"), "B");
    EXPECT_FALSE(fs::exists(documents / "new.gpx"));
    EXPECT_EQ(readText(documents / "2024/d.gpx"), "D");
    EXPECT_FALSE(fs::exists(documents / "c"));

    // Carried out from a plan, a taken destination is skipped too, never replaced.
    writeText(documents / "2024/07/2024-07-05_rando_lac-blanc.gpx", "stranger");
    const auto d = lacBlanc();
    // The file in the way belongs to no entry, so planning does not number around it. The move is
    // then skipped when it is carried out, and the result is empty.
    const auto done = storage.planReorganization({entry(d, "a.gpx")}, OrganizationPattern::defaultPattern(), false);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(readText(documents / "2024/07/2024-07-05_rando_lac-blanc.gpx"), "stranger");
    EXPECT_EQ(readText(documents / "a.gpx"), "A");
}

TEST_F(FileStorageServiceTest, uniquePathTreatsTheCurrentPathAsFree)
{
    writeText(documents / "a.gpx", "");
    writeText(documents / "a_2.gpx", "");
    EXPECT_EQ(storage.uniquePath("a.gpx"), "a_3.gpx");
    EXPECT_EQ(storage.uniquePath("a.gpx", std::string("a.gpx")), "a.gpx");
    // a.gpx is taken by another file, so the search goes on to a_2.gpx, which is the caller's own
    // and therefore counts as free.
    EXPECT_EQ(storage.uniquePath("a.gpx", std::string("a_2.gpx")), "a_2.gpx");
    fs::create_directories(documents / "b.gpx");
    EXPECT_EQ(storage.uniquePath("b.gpx"), "b_2.gpx"); // a folder takes the name too
}

} // namespace
} // namespace corvel
