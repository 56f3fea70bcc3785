// Two stores over one synced folder, as two machines that share it with a
// file-sync tool: each keeps its own copies, touches only the files it made,
// and tidies only what its own killed runs left. Real stores, real files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/FileStorageService.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "tests/Store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

void putText(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string textOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ActivityDescriptor outing(const std::string& title)
{
    return ActivityDescriptor{Uuid::random(), UtcCalendar::date(2024, 7, 5, 9), ActivityType::hiking, title,
                              SourceFileFormat::gpx};
}

/// One machine: its own store, and its file storage over the shared folder.
struct Machine {
    Machine(const fs::path& home, const std::shared_ptr<DriveContainer>& drive)
        : persistence(home / "Corvel.sqlite"), repository(persistence),
          storage(drive, OrganizationPattern::defaultPattern())
    {
        storage.setOwners(&repository);
    }
    std::string importCopy(const fs::path& source, const ActivityDescriptor& descriptor)
    {
        return storage.storeNewFile(source, descriptor,
                                    [this](const std::string& path) { return !repository.isSourceFileNamed(path); });
    }
    PersistenceController persistence;
    SqliteActivityRepository repository;
    FileStorageService storage;
};

struct SharedFolder : testing::Test {
    test::TempDir dir;
    std::shared_ptr<DriveContainer> drive = std::make_shared<DriveContainer>(dir / "Drive");
    fs::path documents = dir / "Drive" / "Documents";
    Machine a{dir / "a", drive};
    Machine b{dir / "b", drive};

    fs::path source(const std::string& name, const std::string& text)
    {
        putText(dir / "imports" / name, text);
        return dir / "imports" / name;
    }
};

// The same file imported on both machines gives each its own copy; then
// nothing the first machine does to its files (a move, a rewrite, a deletion,
// emptying its library) reaches the second's, which it may not change either.
TEST_F(SharedFolder, EachMachineKeepsItsOwnCopyAndChangesOnlyItsOwnFiles)
{
    const auto src = source("sortie.gpx", "<gpx>sortie</gpx>");
    const std::string ofA = a.importCopy(src, outing("Lac Blanc"));
    const std::string ofB = b.importCopy(src, outing("Lac Blanc"));
    EXPECT_EQ(ofA, "2024/07/2024-07-05_rando_lac-blanc.gpx");
    EXPECT_EQ(ofB, "2024/07/2024-07-05_rando_lac-blanc_2.gpx");
    EXPECT_TRUE(a.storage.ownsFile(ofA));
    EXPECT_FALSE(a.storage.ownsFile(ofB));
    EXPECT_TRUE(b.storage.ownsFile(ofB));

    // What one machine may not do to the other's file.
    EXPECT_TRUE(a.storage.applyReorganization({{Uuid::random(), ofB, "2024/ailleurs.gpx"}}).empty());
    const std::vector<std::uint8_t> bytes{'x'};
    try {
        a.storage.writeFile(ofB, bytes);
        ADD_FAILURE() << "another store's file was rewritten";
    } catch (const FileStorageError& e) {
        EXPECT_EQ(e.kind(), FileStorageErrorKind::notOwned);
    }
    a.storage.deleteFile(ofB);
    EXPECT_EQ(textOf(documents / ofB), "<gpx>sortie</gpx>");
    // A reorganisation plans no move of another store's file.
    const ReorganizationEntry theirs{outing("Autre titre"), ofB};
    EXPECT_TRUE(a.storage.planReorganization({theirs}, OrganizationPattern::defaultPattern(), true).empty());

    // Its own file moves, and the record follows it.
    const auto moved = a.storage.applyReorganization({{Uuid::random(), ofA, "2024/07/renomme.gpx"}});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(a.storage.ownsFile("2024/07/renomme.gpx"));
    EXPECT_FALSE(a.storage.ownsFile(ofA));

    a.storage.deleteAllFiles();
    EXPECT_FALSE(fs::exists(documents / "2024/07/renomme.gpx"));
    EXPECT_EQ(textOf(documents / ofB), "<gpx>sortie</gpx>");
    EXPECT_TRUE(a.repository.ownedFiles().empty());
    EXPECT_EQ(b.repository.ownedFiles(), (std::vector<std::string>{ofB}));
}

// A copy a killed import left is taken again by this machine's new import of
// the same file, never another machine's copy of it at that path.
TEST_F(SharedFolder, OnlyOnesOwnUnnamedCopyIsTakenAgain)
{
    const auto src = source("sortie.gpx", "<gpx>tuée</gpx>");
    const std::string left = a.importCopy(src, outing("Lac Blanc")); // no activity recorded: killed
    FileStorageService restarted(drive, OrganizationPattern::defaultPattern());
    restarted.setOwners(&a.repository);
    const auto again = restarted.storeNewFile(
        src, outing("Lac Blanc"), [&](const std::string& path) { return !a.repository.isSourceFileNamed(path); });
    EXPECT_EQ(again, left);
    EXPECT_EQ(b.importCopy(src, outing("Lac Blanc")), "2024/07/2024-07-05_rando_lac-blanc_2.gpx");
}

// A start after a killed run removes this store's temporary files made
// before it, reports its copies that no activity names, forgets its records
// of files that never arrived, and leaves every other file alone: the user's,
// another store's temporary file, one of an older version without a key.
TEST_F(SharedFolder, AStartTidiesOnlyWhatThisStoresKilledRunsLeft)
{
    const std::string keyA = a.repository.ownerKey();
    const std::string keyB = b.repository.ownerKey();
    ASSERT_EQ(keyA.size(), 8u);
    ASSERT_NE(keyA, keyB);
    const auto src = source("sortie.gpx", "<gpx>copie</gpx>");
    const std::string unnamed = a.importCopy(src, outing("Sans activité"));
    a.repository.claimFile("2024/07/jamais-arrive.gpx");

    const fs::path folder = documents / "2024/07";
    const fs::path own = folder / (".corvel-" + keyA + "-Ab12Cd");
    const std::set<fs::path> others{folder / (".corvel-" + keyB + "-Xy34Zw"), folder / ".corvel-Q1w2E3",
                                    folder / ".notes-de-l-utilisateur", folder / "trace-de-l-utilisateur.gpx"};
    for (const fs::path& file : others)
        putText(file, "pas à Corvel");
    putText(own, "moitié d'une copie");
    const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& file : others)
        fs::last_write_time(file, before);
    fs::last_write_time(own, before);
    const fs::path ownButNewer = folder / (".corvel-" + keyA + "-Nouv01");
    putText(ownButNewer, "en cours");

    const LeftoverReport report = a.storage.cleanUpLeftovers(
        before + std::chrono::minutes(30), [&](const std::string& path) { return !a.repository.isSourceFileNamed(path); });
    EXPECT_EQ(report.temporaryFilesRemoved, 1);
    EXPECT_EQ(report.unnamedCopies, (std::vector<std::string>{unnamed}));
    EXPECT_EQ(report.recordsForgotten, 1);
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(ownButNewer));
    for (const fs::path& file : others)
        EXPECT_EQ(textOf(file), "pas à Corvel") << file;
    EXPECT_TRUE(fs::exists(documents / unnamed));
    EXPECT_FALSE(a.repository.ownsFile("2024/07/jamais-arrive.gpx"));
    EXPECT_TRUE(a.repository.ownsFile(unnamed));
}

// A file that moved (another machine's reorganisation of a file both named,
// the user's tidying) is found by its content's digest.
TEST_F(SharedFolder, AMovedFileIsFoundByItsDigest)
{
    const std::string text = "<gpx>déplacée</gpx>";
    const auto src = source("sortie.gpx", text);
    const std::string stored = a.importCopy(src, outing("Lac Blanc"));
    putText(documents / "autre/fichier.gpx", "<gpx>autre</gpx>");
    fs::create_directories(documents / "rangé");
    fs::rename(documents / stored, documents / "rangé/lac.gpx");
    const std::string digest =
        Digest::toHex(Digest::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    EXPECT_EQ(a.storage.findByDigest(digest), "rangé/lac.gpx");
    EXPECT_EQ(a.storage.findByDigest(std::string(64, '0')), std::nullopt);
}


/// A store as versions before files had owners left it: its activities
/// (identifier, path) and nothing known of whose files they are.
void writeStoreBeforeOwners(const fs::path& file, const std::vector<std::pair<Uuid, std::string>>& activities)
{
    PersistenceController store(file);
    store.write([&](StoreConnection& c) {
        c.execute("DROP TABLE LibraryIdentity; DROP TABLE StoredFile; "
                  "ALTER TABLE Activity DROP COLUMN sourceFileSHA256; ALTER TABLE Activity DROP COLUMN figureStamp; ALTER TABLE Activity DROP COLUMN deviceTotals; DROP TABLE TrashedActivity; DROP TABLE TrashedStage; PRAGMA user_version = 2");
        for (const auto& [id, path] : activities) {
            auto insert = c.prepare("INSERT INTO Activity (id, title, sourceFileName) VALUES (?1, 'Sortie', ?2)");
            insert.bind(1, id).bind(2, path);
            insert.run();
        }
    });
}

std::string digestOfText(const std::string& text)
{
    return Digest::toHex(Digest::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

// Two machines that shared the folder before files had owners both name the
// same file, and both inherit it: neither moves, rewrites or deletes it. A
// reorganisation gives the machine a copy of its own, a deletion lets the
// file go and leaves it, a new rendition goes beside it; the other machine's
// activity opens it all along. Their files' digests are taken afterwards.
TEST(SharedFolderBeforeOwners, AFileBothMachinesNamedIsNeverTakenFromEither)
{
    test::TempDir dir;
    auto drive = std::make_shared<DriveContainer>(dir / "Drive");
    const fs::path documents = dir / "Drive" / "Documents";
    const std::string sharedPath = "2024/07/2024-07-05_rando_lac-blanc.gpx";
    const std::string onlyA = "2024/07/2024-07-06_rando_seul.gpx";
    const std::string text = "<gpx>partagée</gpx>";
    putText(documents / sharedPath, text);
    putText(documents / onlyA, "<gpx>à A seul</gpx>");
    const Uuid ofA = Uuid::random(), ofB = Uuid::random(), aloneA = Uuid::random(), goneA = Uuid::random();
    writeStoreBeforeOwners(dir / "a" / "Corvel.sqlite",
                           {{ofA, sharedPath}, {aloneA, onlyA}, {goneA, "2024/07/disparu.gpx"}});
    writeStoreBeforeOwners(dir / "b" / "Corvel.sqlite", {{ofB, sharedPath}});
    struct Opened {
        Opened(const fs::path& file, const std::shared_ptr<DriveContainer>& drive)
            : persistence(file), repository(persistence), storage(drive, OrganizationPattern::defaultPattern())
        {
            storage.setOwners(&repository);
        }
        PersistenceController persistence;
        SqliteActivityRepository repository;
        FileStorageService storage;
    };
    Opened a(dir / "a" / "Corvel.sqlite", drive);
    Opened b(dir / "b" / "Corvel.sqlite", drive);
    for (Opened* m : {&a, &b}) {
        EXPECT_FALSE(m->storage.ownsFile(sharedPath));
        EXPECT_TRUE(m->repository.inheritsFile(sharedPath));
    }

    // The digests are taken once; an absent file is left for a later run.
    EXPECT_EQ(backfillSourceFileDigests(a.storage, a.repository, {}), 2);
    EXPECT_EQ(backfillSourceFileDigests(a.storage, a.repository, {}), 0);
    EXPECT_EQ(a.repository.fetchSourceFileDigest(ofA), digestOfText(text));
    EXPECT_EQ(a.repository.fetchSourceFileDigest(goneA), std::nullopt);
    EXPECT_EQ(backfillSourceFileDigests(b.storage, b.repository, [] { return true; }), 0) << "stopped at once";
    EXPECT_EQ(backfillSourceFileDigests(b.storage, b.repository, {}), 1);

    // A reorganises: its own copy, the file stays for B.
    const ReorganizationEntry entry{outing("Lac Noir"), sharedPath};
    const auto planned = a.storage.planReorganization({entry}, OrganizationPattern::defaultPattern(), true);
    ASSERT_EQ(planned.size(), 1u);
    const std::string moved = planned[0].to;
    ASSERT_EQ(a.storage.applyReorganization(planned).size(), 1u);
    a.repository.updateSourceFileName(ofA, moved);
    EXPECT_EQ(textOf(documents / moved), text);
    EXPECT_EQ(textOf(documents / sharedPath), text);
    EXPECT_TRUE(a.storage.ownsFile(moved));
    EXPECT_FALSE(a.repository.inheritsFile(sharedPath));
    EXPECT_EQ(locateSourceFile(b.storage, b.repository, ofB, sharedPath), documents / sharedPath);

    // What B may not do to it either: rewrite it in place, or delete it.
    const std::vector<std::uint8_t> bytes{'x'};
    EXPECT_THROW(b.storage.writeFile(sharedPath, bytes), FileStorageError);
    const fs::path rendition = dir / "rendu.gpx";
    putText(rendition, "<gpx>rendu</gpx>");
    const std::string beside = b.storage.storeFile(rendition, outing("Lac Blanc"), sharedPath);
    EXPECT_NE(beside, sharedPath);
    EXPECT_FALSE(b.repository.inheritsFile(sharedPath)) << "B names its rendition now";
    EXPECT_EQ(textOf(documents / sharedPath), text);

    // A file only A named is inherited all the same, and a deletion leaves it.
    a.storage.deleteFile(onlyA);
    EXPECT_TRUE(fs::exists(documents / onlyA));
    EXPECT_FALSE(a.repository.inheritsFile(onlyA));
    EXPECT_EQ(a.repository.inheritedFiles(), std::vector<std::string>{"2024/07/disparu.gpx"});

    // A start lets go of the inherited files no activity names any more.
    const auto report = a.storage.cleanUpLeftovers(fs::file_time_type::clock::now(), [](const std::string& path) {
        return path == "2024/07/disparu.gpx";
    });
    EXPECT_EQ(report.recordsForgotten, 1);
    EXPECT_TRUE(a.repository.inheritedFiles().empty());
    EXPECT_TRUE(report.unnamedCopies.empty());

    // A new file gives the activity a digest to take again.
    a.repository.updateSourceFile(ofA, moved, SourceFileFormat::gpx);
    EXPECT_EQ(a.repository.fetchSourceFileDigest(ofA), std::nullopt);
    EXPECT_EQ(backfillSourceFileDigests(a.storage, a.repository, {}), 1);
}

// A deletion made final keeps every file the trashed activities leave, this
// store's own among them: it lets go of its record of them, so that the next
// start's sweep of a killed import's unnamed copies keeps them too. An
// activity still listed keeps its file and this store its record of it.
// Only a copy whose making was undone takes its own file with it.
TEST_F(SharedFolder, AFinalDeletionKeepsTheFilesItLeavesAndLetsThemGo)
{
    const auto named = [&](const std::string& path) {
        auto p = test::makePayload();
        p.sourceFileName = path;
        a.repository.createActivity(p);
        return p.id;
    };
    const std::string own = a.importCopy(source("own.gpx", "<gpx>own</gpx>"), outing("Lac"));
    const std::string shared = a.importCopy(source("shared.gpx", "<gpx>shared</gpx>"), outing("Col"));
    const std::string theirs = b.importCopy(source("theirs.gpx", "<gpx>theirs</gpx>"), outing("Pic"));
    const std::string old = "2019/vieux.gpx";
    putText(documents / old, "<gpx>vieux</gpx>");
    a.persistence.write([&](StoreConnection& c) {
        c.prepare("INSERT INTO StoredFile (path, inherited) VALUES (?1, 1)").bind(1, old).run();
    });
    const std::string gone = a.importCopy(source("gone.gpx", "<gpx>gone</gpx>"), outing("Gué"));
    fs::remove(documents / gone);

    const std::vector<Uuid> trashed{named(own), named(shared), named(theirs), named(old), named(gone)};
    const Uuid stillListed = named(shared);
    ASSERT_EQ(a.repository.trashActivities(trashed), trashed);
    for (const std::string& path : {own, shared, theirs, old})
        EXPECT_TRUE(fs::exists(documents / path)) << path << ": a file stays while its deletion can be undone";

    EXPECT_EQ(finalizeTrashedActivities(a.repository, trashed), trashed);
    EXPECT_TRUE(a.repository.fetchTrashedActivities().empty());
    EXPECT_TRUE(a.repository.fetchSummary(stillListed));
    EXPECT_FALSE(a.repository.ownsFile(own));
    EXPECT_FALSE(a.repository.inheritsFile(old));
    EXPECT_TRUE(a.repository.ownsFile(shared));
    EXPECT_TRUE(b.repository.ownsFile(theirs));

    // The next start: everything made before it that no activity names is a
    // killed import's copy, unless this store let it go.
    const LeftoverReport report = a.storage.cleanUpLeftovers(
        fs::file_time_type::clock::now() + std::chrono::hours(1),
        [&](const std::string& path) { return !a.repository.isSourceFileNamed(path); });
    EXPECT_TRUE(report.unnamedCopiesRemoved.empty());
    for (const std::string& path : {own, shared, theirs, old})
        EXPECT_TRUE(fs::exists(documents / path)) << path << ": a final deletion keeps the track's file";
    EXPECT_EQ(textOf(documents / own), "<gpx>own</gpx>");

    // A copy an edit made, whose making was undone: its own file goes with it;
    // another machine's file that such a copy names stays.
    const std::string copy = a.importCopy(source("copie.gpx", "<gpx>copie</gpx>"), outing("Copie"));
    const std::vector<Uuid> undone{named(copy), named(theirs)};
    ASSERT_EQ(a.repository.trashActivities(undone), undone);
    EXPECT_EQ(finalizeTrashedActivities(a.repository, undone, &a.storage), undone);
    EXPECT_FALSE(fs::exists(documents / copy));
    EXPECT_FALSE(a.repository.ownsFile(copy));
    EXPECT_TRUE(fs::exists(documents / theirs));
    EXPECT_TRUE(a.repository.fetchTrashedActivities().empty());
}

// A folder of the synced folder that is a symbolic link to one of the user's
// own folders (with its hidden ".git" and ".keep"): an import refuses to write
// through it and says which link; a file an older version wrote there, and
// the folder's hidden entries, survive "Tout supprimer", which names the link
// and removes it no more than it follows it. A link that stays inside is
// written through, but nothing is deleted or moved through it.
TEST_F(SharedFolder, NothingIsWrittenOrDeletedThroughALinkOutOfTheFolder)
{
    const fs::path mine = dir / "mes-projets";
    putText(mine / ".git" / "HEAD", "ref: refs/heads/main\n");
    putText(mine / ".keep", "");
    putText(mine / "07" / "2024-07-05_rando_ancienne.gpx", "<gpx>écrit autrefois</gpx>");
    fs::create_directories(documents);
    fs::create_directory_symlink(mine, documents / "2024");
    const std::string oldCopy = "2024/07/2024-07-05_rando_ancienne.gpx";
    a.repository.claimFile(oldCopy);

    const auto src = source("sortie.gpx", "<gpx>sortie</gpx>");
    try {
        a.importCopy(src, outing("Lac Blanc"));
        ADD_FAILURE() << "the copy went through the link";
    } catch (const FileStorageError& e) {
        EXPECT_EQ(e.kind(), FileStorageErrorKind::throughLink);
        EXPECT_EQ(e.detail(), "2024");
    }
    EXPECT_FALSE(a.repository.ownsFile("2024/07/2024-07-05_rando_lac-blanc.gpx")) << "the claim is let go";
    // Neither moved out of the user's folder nor rewritten there.
    EXPECT_TRUE(a.storage.applyReorganization({{Uuid::random(), oldCopy, "2023/ancienne.gpx"}}).empty());
    EXPECT_THROW(a.storage.writeFile(oldCopy, std::vector<std::uint8_t>{'x'}), FileStorageError);

    EXPECT_EQ(a.storage.deleteAllFiles().links, std::vector<std::string>{"2024"});
    EXPECT_TRUE(fs::is_symlink(documents / "2024"));
    EXPECT_EQ(textOf(mine / ".git" / "HEAD"), "ref: refs/heads/main\n");
    EXPECT_TRUE(fs::exists(mine / ".keep"));
    EXPECT_EQ(textOf(mine / "07" / "2024-07-05_rando_ancienne.gpx"), "<gpx>écrit autrefois</gpx>");
    EXPECT_TRUE(a.repository.ownedFiles().empty()) << "what is behind the link is the user's now";

    // A link that leads inside the real tree: written through, never deleted through.
    fs::create_directories(documents / "archives" / "2023");
    fs::create_directory_symlink(documents / "archives" / "2023", documents / "2023");
    const ActivityDescriptor older{Uuid::random(), UtcCalendar::date(2023, 6, 1, 9), ActivityType::hiking, "Col",
                                   SourceFileFormat::gpx};
    const std::string inside = a.importCopy(src, older);
    EXPECT_EQ(textOf(documents / "archives" / "2023" / "06" / fs::path(inside).filename()), "<gpx>sortie</gpx>");
    a.storage.deleteFile(inside);
    EXPECT_TRUE(fs::exists(documents / "archives" / "2023" / "06" / fs::path(inside).filename()));
}

// A start removes this store's copies that no activity names when they were
// made before it (an import killed between the copy and its record, as 3 of
// 8 kills during a Strava export's import left), as it removes its temporary
// files; another store's, the user's, and a copy made since stay.
TEST_F(SharedFolder, AStartRemovesTheUnnamedCopiesAKilledImportLeft)
{
    const auto src = source("sortie.gpx", "<gpx>export</gpx>");
    const std::string killed = a.importCopy(src, outing("Export Strava"));
    const std::string ofB = b.importCopy(src, outing("Export Strava"));
    putText(documents / "2024/07/de-l-utilisateur.gpx", "<gpx/>");
    const auto started = fs::file_time_type::clock::now() + std::chrono::seconds(1);
    const std::string sinceStart = a.importCopy(source("autre.gpx", "<gpx>autre</gpx>"), outing("Autre"));
    fs::last_write_time(documents / sinceStart, started + std::chrono::seconds(1));

    // The next start: the same store, a new service.
    Machine restarted{dir / "a", drive};
    const LeftoverReport report = restarted.storage.cleanUpLeftovers(
        started, [&](const std::string& path) { return !restarted.repository.isSourceFileNamed(path); });
    EXPECT_EQ(report.unnamedCopiesRemoved, std::vector<std::string>{killed});
    EXPECT_EQ(report.unnamedCopies, std::vector<std::string>{sinceStart});
    EXPECT_FALSE(fs::exists(documents / killed));
    EXPECT_FALSE(a.repository.ownsFile(killed));
    EXPECT_EQ(textOf(documents / ofB), "<gpx>export</gpx>");
    EXPECT_TRUE(fs::exists(documents / "2024/07/de-l-utilisateur.gpx"));
    EXPECT_TRUE(fs::exists(documents / sinceStart));
}

// An edited recording's original kept beside its rendition follows it as the
// other moves go: this store's moves, an inherited one is copied and let go,
// another store's stays; one whose new place is taken is let go where it lies,
// never left for the start's sweep. One another activity's rendition claims stays.
TEST_F(SharedFolder, AnOriginalFollowsItsRenditionAsTheHouseRulesSay)
{
    struct Case {
        const char* name;
        std::string owner; // "a", "inherited", "b"
        bool placeTaken;
        bool moved;
        bool keptThere;
        bool ownedThere;
    };
    const std::vector<Case> cases{
        {"this store's", "a", false, true, false, false},
        {"inherited", "inherited", false, true, true, false},
        {"another store's", "b", false, false, true, false},
        {"its place taken", "a", true, false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "2024/rendu" + std::to_string(++n);
        const std::string rendition = stem + ".gpx", original = stem + ".fit";
        const std::string movedTo = "2025/range" + std::to_string(n) + ".gpx";
        const std::string beside = "2025/range" + std::to_string(n) + ".fit";
        putText(documents / rendition, "<gpx>rendu</gpx>");
        putText(documents / original, "appareil");
        a.repository.claimFile(rendition);
        if (c.owner == "a")
            a.repository.claimFile(original);
        else if (c.owner == "b")
            b.repository.claimFile(original);
        else
            a.persistence.write([&](StoreConnection& conn) {
                conn.prepare("INSERT INTO StoredFile (path, inherited) VALUES (?1, 1)").bind(1, original).run();
            });
        if (c.placeTaken)
            putText(documents / beside, "déjà là");
        auto payload = makePayload(1.7e9 + n * 1000);
        payload.sourceFileName = rendition;
        a.repository.createActivity(payload);

        const auto found = renditionOriginal(a.storage, a.repository, payload.id, rendition);
        ASSERT_EQ(found, original);
        EXPECT_EQ(originalBeside(original, movedTo), beside);
        fs::create_directories(documents / "2025");
        fs::rename(documents / rendition, documents / movedTo);
        a.repository.updateSourceFileName(payload.id, movedTo);
        followRendition(a.storage, a.repository, payload.id, *found, movedTo);

        EXPECT_EQ(fs::exists(documents / original), c.keptThere);
        EXPECT_FALSE(a.repository.ownsFile(original) || a.repository.inheritsFile(original)) << "nothing sweeps it";
        EXPECT_EQ(b.repository.ownsFile(original), c.owner == "b");
        EXPECT_EQ(textOf(documents / beside), c.moved ? "appareil" : c.placeTaken ? "déjà là" : "");
        EXPECT_EQ(a.repository.ownsFile(beside), c.moved);
    }
    // Another activity's rendition of the same name claims it: it stays.
    putText(documents / "2024/double.fit", "appareil");
    auto first = makePayload(1.8e9), second = makePayload(1.8e9 + 10);
    first.sourceFileName = "2024/double.gpx";
    second.sourceFileName = "2024/double_2.gpx";
    a.repository.createActivity(first);
    a.repository.createActivity(second);
    EXPECT_EQ(renditionOriginal(a.storage, a.repository, second.id, "2024/double_2.gpx"), std::nullopt);
}

} // namespace
} // namespace corvel
