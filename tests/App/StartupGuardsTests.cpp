// What start-up does before the hub exists, with real files: the home kept to
// its owner, a store that cannot be opened explained and left untouched, and
// one instance per home.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QLockFile>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <cstdlib>

#include "Corvel/App/SingleInstance.h"
#include "Corvel/App/StartupGuards.h"
#include "Corvel/Raid/RaidGpxExport.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Shell/GpxExport.h"
#include "Corvel/Shell/PageFolderPrompts.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/PersistenceController.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/HubFixtures.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "video/Film/TrackVideoExporter.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

std::string readFileBytes(const fs::path& file)
{
    if (!fs::is_regular_file(file))
        return fs::is_directory(file) ? "(dossier)" : "(absent)";
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const fs::path& p)
{
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

/// CORVEL_HOME for the test's life, and the process's creation mask put back.
class HomeScope {
public:
    explicit HomeScope(const fs::path& home) : mask_(::umask(022))
    {
        ::umask(mask_);
        ::setenv("CORVEL_HOME", home.c_str(), 1);
    }
    ~HomeScope()
    {
        ::unsetenv("CORVEL_HOME");
        ::umask(mask_);
    }

private:
    mode_t mask_;
};

// Files an older run left open to every local user are tightened at start,
// and everything the application then creates (the store with its WAL, the
// settings, the synced key-value file, the folders) is its owner's alone; a
// link out of the home is neither followed nor changed.
TEST(StartupGuards, EverythingInTheHomeIsTheOwnersAlone)
{
    test::TempDir root;
    test::TempDir outside;
    HomeScope scope(root.path());
    ::umask(022);
    fs::create_directories(root / "data/Drive/Documents/2024");
    fs::create_directories(root / "config");
    fs::create_directories(root / "cache/tiles");
    for (const char* file : {"data/Drive/Documents/2024/old.gpx", "config/Settings.json", "cache/tiles/0.png"})
        std::ofstream(root / file) << (std::string(file).ends_with(".json") ? "{}" : "x");
    const fs::path theirs = outside / "shared.gpx";
    std::ofstream(theirs) << "x";
    fs::permissions(theirs, fs::perms(0644));
    fs::create_symlink(theirs, root / "data/Drive/Documents/link.gpx");

    keepHomePrivate();
    {
        AppServices hub(AppServices::Folders::under(root.path()));
        hub.defaults().set(PreferenceKeys::pauseRadiusMeters, 30.0);
        hub.persistence().write([](StoreConnection& c) { c.execute("CREATE TABLE probe(x)"); });
        ASSERT_TRUE(fs::exists(root / "data/Corvel.sqlite-wal"));
        EXPECT_EQ(modeOf(root / "data/Corvel.sqlite-wal"), 0600u);
    }
    ASSERT_TRUE(fs::exists(root / "data/Drive/KeyValueStore.json"));
    std::map<std::string, mode_t> loose;
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        if (entry.is_symlink())
            continue;
        const mode_t wanted = entry.is_directory() ? 0700 : 0600;
        if (modeOf(entry.path()) != wanted)
            loose[fs::relative(entry.path(), root.path()).string()] = modeOf(entry.path());
    }
    EXPECT_EQ(loose, (std::map<std::string, mode_t>{}));
    EXPECT_EQ(modeOf(root.path()), 0700u);
    EXPECT_EQ(modeOf(theirs), 0644u);
}

class AnswerPanel final : public SavePanel {
public:
    explicit AnswerPanel(fs::path answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> choose(const QString&, const QString&, const QStringList&) override { return answer_; }

private:
    fs::path answer_;
};

// Under the usual mask of 022, what the user exports where they chose (a GPX
// file, a page folder, a film, a raid's GPX folder) is 0644 and its folders
// 0755, as any program's saved files are, while everything in the home (the
// store, the settings, the films' private cache) stays its owner's alone.
TEST(StartupGuards, ExportsFollowTheUsersMaskWhileTheHomeStaysPrivate)
{
    test::TempDir root;
    test::TempDir out;
    HomeScope scope(root.path());
    ::umask(022);
    keepHomePrivate();
    AppServices hub(AppServices::Folders::under(root.path()));
    const fs::path source = test::writeGpx(out / "source" / "sortie.gpx", 1, "Sortie");
    test::await(hub.imports().prepareImport({source}));
    ASSERT_EQ(hub.pendingImports().size(), 1u);
    test::await(hub.imports().confirmImport(hub.pendingImports()[0], ActivityType::hiking, "Sortie", false));
    const auto summaries = hub.repository().fetchSummaries();
    ASSERT_EQ(summaries.size(), 1u);

    std::map<std::string, mode_t> exported;
    const auto note = [&](const fs::path& path) {
        exported[fs::relative(path, out.path()).string()] = modeOf(path);
        if (fs::is_directory(path))
            for (const auto& entry : fs::recursive_directory_iterator(path))
                exported[fs::relative(entry.path(), out.path()).string()] = modeOf(entry.path());
    };

    AnswerPanel gpxPanel(out / "sortie.gpx");
    const fs::path gpx = waitOrThrow(exportActivityAsGPX(summaries[0], hub.repository(), gpxPanel));
    note(gpx);

    const auto written = waitOrThrow(writeChosenPageFolder(
        out / "page", {{"index.html", "<html>"}, {"etape-1/index.html", "<html>"}}, {}));
    EXPECT_TRUE(written.written);
    note(out / "page");

    // A film is made in the private cache, then moved where the user chose.
    const fs::path films = Film::privateFolder({});
    const fs::path made = films / "track-film-test.mp4";
    std::ofstream(made) << "film";
    Film::moveInto(made, out / "film.mp4");
    note(out / "film.mp4");

    const auto raid = writeRaidGPXFiles(hub.repository(), out.path(), "Raid", summaries, {});
    EXPECT_FALSE(raid.folderFailure);
    ASSERT_EQ(raid.written.size(), 1u);
    note(raid.folder);

    EXPECT_EQ(exported, (std::map<std::string, mode_t>{{"sortie.gpx", 0644},
                                                       {"page", 0755},
                                                       {"page/index.html", 0644},
                                                       {"page/etape-1", 0755},
                                                       {"page/etape-1/index.html", 0644},
                                                       {"film.mp4", 0644},
                                                       {"Raid", 0755},
                                                       {"Raid/Sortie.gpx", 0644}}));

    hub.defaults().set(PreferenceKeys::pauseRadiusMeters, 30.0);
    hub.defaults().flush();
    ASSERT_TRUE(fs::exists(root / "data/Corvel.sqlite"));
    ASSERT_TRUE(fs::exists(root / "config/Settings.json"));
    ASSERT_TRUE(fs::is_directory(root / "cache"));
    std::map<std::string, mode_t> loose;
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
        if (entry.is_symlink())
            continue;
        const mode_t wanted = entry.is_directory() ? 0700 : 0600;
        if (modeOf(entry.path()) != wanted)
            loose[fs::relative(entry.path(), root.path()).string()] = modeOf(entry.path());
    }
    EXPECT_EQ(loose, (std::map<std::string, mode_t>{}));
}

struct BrokenStore {
    const char* name;
    const char* expected; // the first sentence of the window
    std::function<void(const fs::path&)> make;
};

void writeGarbage(const fs::path& file)
{
    std::mt19937 random(34);
    std::string bytes(8192, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A store of many pages, cut in the middle as by a full disk or a bad copy.
void writeTruncated(const fs::path& file)
{
    {
        PersistenceController store(file);
        store.write([](StoreConnection& c) {
            c.execute("CREATE TABLE filler(x BLOB)");
            for (int i = 0; i < 64; ++i)
                c.execute("INSERT INTO filler VALUES (zeroblob(4096))");
        });
    } // the last connection's close copies the log into the file
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    fs::resize_file(file, fs::file_size(file) / 2);
}

class UnopenableStore : public ::testing::TestWithParam<BrokenStore> {};

// The window says what happened and where the file is, in French, and the
// file is left byte for byte as it was: nothing is made over it.
TEST_P(UnopenableStore, IsExplainedAndLeftUntouched)
{
    test::TempDir home;
    const fs::path file = home / "Corvel.sqlite";
    GetParam().make(file);
    const std::string before = readFileBytes(file);

    std::vector<std::pair<QString, QString>> shown;
    const bool opened = openStoreOrExplain(
        file, [&] { PersistenceController store(file); },
        [&](const QString& title, const QString& text) { shown.emplace_back(title, text); });

    EXPECT_FALSE(opened);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Impossible d'ouvrir la bibliothèque");
    EXPECT_TRUE(shown[0].second.startsWith(QString::fromUtf8(GetParam().expected))) << shown[0].second.toStdString();
    EXPECT_TRUE(shown[0].second.contains(QString::fromStdString(file.string()))) << shown[0].second.toStdString();
    EXPECT_TRUE(shown[0].second.contains("laissé tel quel")) << shown[0].second.toStdString();
    // SQLite's English stays in the log.
    EXPECT_FALSE(shown[0].second.contains("Détail")) << shown[0].second.toStdString();
    EXPECT_EQ(readFileBytes(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnopenableStore,
    ::testing::Values(
        BrokenStore{"Garbled", "Le fichier de la bibliothèque est endommagé", writeGarbage},
        BrokenStore{"Truncated", "Le fichier de la bibliothèque est endommagé", writeTruncated},
        BrokenStore{"FolderInPlaceOfTheFile", "Le fichier de la bibliothèque, ou son dossier, n'est pas accessible",
                    [](const fs::path& file) { fs::create_directories(file); }},
        BrokenStore{"MadeByANewerCorvel",
                    "Cette bibliothèque a été enregistrée par une version plus récente de Corvel : cette version-ci "
                    "ne la modifiera pas.",
                    [](const fs::path& file) {
                        PersistenceController store(file);
                        store.write([](StoreConnection& c) { c.execute("PRAGMA user_version = 9"); });
                    }},
        BrokenStore{"ReadOnlyStore", "Le fichier de la bibliothèque, ou son dossier, n'est pas accessible",
                    [](const fs::path& file) {
                        { PersistenceController store(file); }
                        ::chmod(file.c_str(), 0400);
                    }}),
    [](const auto& param) { return std::string(param.param.name); });

// A data folder the user made read-only (0500) is neither made writable at
// start nor written: the window says it is not writable, as for a read-only
// mount, even to root, who could write there anyway.
TEST(StartupGuards, AFolderTheUserMadeReadOnlyStaysSoAndIsSaidNotWritable)
{
    test::TempDir root;
    HomeScope scope(root.path());
    const fs::path data = root / "data";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0500);
    keepHomePrivate();
    EXPECT_EQ(modeOf(data), 0500u);

    std::vector<QString> shown;
    const fs::path file = data / "Corvel.sqlite";
    EXPECT_FALSE(openStoreOrExplain(
        file, [&] { PersistenceController store(file); },
        [&](const QString&, const QString& text) { shown.push_back(text); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith("Le fichier de la bibliothèque, ou son dossier, n'est pas accessible en écriture"))
        << shown[0].toStdString();
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_EQ(modeOf(data), 0500u);
    SingleInstance instance(root / "run", data);
    EXPECT_TRUE(instance.acquire()) << "no lock is taken where nothing may be written; the store's window says why";
    EXPECT_TRUE(fs::is_empty(data));
    ::chmod(data.c_str(), 0700);
}

// A damaged settings file is replaced, kept beside the new one, and the user
// is told once, in French, what was kept, that the rest was reset and where
// the old file is.
TEST(StartupGuards, ADamagedSettingsFileIsToldOnceWithWhereTheOldOneIs)
{
    test::TempDir root;
    fs::create_directories(root / "config");
    const std::string damaged =
        R"({"watchedImportFolder.lastScanDate": {"type": "date", "value": 1720000000}, "pauseRadiusMeters": {"ty)";
    std::ofstream(root / "config/Settings.json") << damaged;
    std::vector<std::pair<QString, QString>> told;
    const auto present = [&](const QString& title, const QString& text) { told.emplace_back(title, text); };
    fs::path kept;
    {
        AppServices hub(AppServices::Folders::under(root.path()));
        ASSERT_TRUE(hub.defaults().damagedFile().has_value());
        kept = hub.defaults().damagedFile()->keptAs;
        EXPECT_EQ(readFileBytes(kept), damaged);
        EXPECT_EQ(hub.defaults().value(PreferenceKeys::watchedImportFolderLastScanDate), dateFromSeconds(1720000000));
        tellDamagedSettings(hub.defaults(), hub.keyValueStore(), present);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, "Réglages réinitialisés");
    EXPECT_EQ(told[0].second,
              QStringLiteral("Le fichier des réglages de Corvel était endommagé : Corvel l'a remplacé par un nouveau.\n\n"
                             "Les 1 réglage(s) lisibles avant l'endroit endommagé ont été gardés ; les autres ont repris "
                             "leur valeur par défaut.\n\nL'ancien fichier est conservé tel quel : %1")
                  .arg(QString::fromStdString(kept.string())));
    told.clear();
    {
        AppServices hub(AppServices::Folders::under(root.path()));
        tellDamagedSettings(hub.defaults(), hub.keyValueStore(), present);
        EXPECT_EQ(hub.defaults().value(PreferenceKeys::watchedImportFolderLastScanDate), dateFromSeconds(1720000000));
    }
    EXPECT_TRUE(told.empty());
}

// The open and save panels start in the folder last chosen in one of them,
// else in the home folder: never in the folder the program was started from.
TEST(Panels, OpenAndSavePanelsStartInTheLastFolderChosenElseHome)
{
    test::TempDir terminal;
    test::TempDir exports;
    const fs::path before = fs::current_path();
    fs::current_path(terminal.path());
    const auto startFolder = [](auto&& openPanel) {
        QString seen;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                seen = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        openPanel();
        return seen;
    };
    FileDialogSavePanel save;
    FileDialogOpenPanel open;
    rememberPanelChoice(QString::fromStdString((exports / "gone/film.mp4").string())); // a folder that is not there
    EXPECT_EQ(startFolder([&] { EXPECT_EQ(save.choose("Exporter", "sortie.gpx", {}), std::nullopt); }),
              QDir::homePath());
    rememberPanelChoice(QString::fromStdString((exports / "film.mp4").string()));
    const QString chosen = QString::fromStdString(exports.path().string());
    EXPECT_EQ(startFolder([&] { EXPECT_EQ(save.choose("Exporter", "sortie.gpx", {}), std::nullopt); }), chosen);
    EXPECT_EQ(startFolder([&] { EXPECT_TRUE(open.chooseFiles("Importer", {}).empty()); }), chosen);
    EXPECT_EQ(startFolder([&] { EXPECT_EQ(open.chooseFolder("Dossier", {}), std::nullopt); }), chosen);
    fs::current_path(before);
}

TEST(StartupGuards, AHealthyStoreOpensWithoutAWindow)
{
    test::TempDir home;
    bool shown = false;
    EXPECT_TRUE(openStoreOrExplain(
        home / "Corvel.sqlite", [&] { PersistenceController store(home / "Corvel.sqlite"); },
        [&](const QString&, const QString&) { shown = true; }));
    EXPECT_FALSE(shown);
}

// The second instance over one home is refused and reaches the first, which
// is asked for its window; another home runs beside them; the lock goes with
// the instance that held it, and one left by a process that died is taken over.
TEST(SingleInstance, OnePerHomeAndTheSecondBringsTheFirstForward)
{
    test::TempDir runtime;
    test::TempDir home;
    test::TempDir otherHome;
    {
        SingleInstance first(runtime.path(), home.path());
        ASSERT_TRUE(first.acquire());
        QSignalSpy asked(&first, &SingleInstance::showRequested);

        SingleInstance second(runtime.path(), home / "." );
        EXPECT_FALSE(second.acquire());
        EXPECT_TRUE(second.askFirstToShow());
        EXPECT_TRUE(asked.wait(5000));
        EXPECT_EQ(asked.count(), 1);

        SingleInstance elsewhere(runtime.path(), otherHome.path());
        EXPECT_TRUE(elsewhere.acquire());
        EXPECT_EQ(modeOf(first.socketPath().toStdString()) & 077, 0u);
    }
    {
        SingleInstance again(runtime.path(), home.path());
        EXPECT_TRUE(again.acquire());
    }

    // A process that took the lock and was killed before letting it go.
    SingleInstance probe(runtime.path(), home.path());
    const fs::path lockFile = fs::path(probe.socketPath().toStdString()).replace_extension(".lock");
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(QString::fromStdString(lockFile.string()));
        ::_exit(lock.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(fs::exists(lockFile));
    EXPECT_TRUE(probe.acquire());
}

// The socket's and the lock's name, from the data folder's SHA-256, stays the
// one earlier versions made: a running older instance is still found.
TEST(SingleInstance, TheHomesNameIsTheOneEarlierVersionsMade)
{
    test::TempDir runtime;
    const SingleInstance instance(runtime.path(), "/corvel-test-home/donnees");
    EXPECT_EQ(instance.socketPath().toStdString(), (runtime / "corvel-0fe98e40e5d97a71.sock").string());
}

// A second session (another login, `su`, a remote desktop) has a runtime
// folder of its own: the library's lock, beside the store, refuses it all the
// same while the first instance lives, whether in this process or another.
TEST(SingleInstance, ASecondSessionWithItsOwnRuntimeFolderIsRefused)
{
    test::TempDir home;
    test::TempDir firstSession;
    test::TempDir secondSession;
    {
        SingleInstance first(firstSession.path(), home.path());
        ASSERT_TRUE(first.acquire());
        SingleInstance second(secondSession.path(), home.path());
        EXPECT_FALSE(second.acquire());
        EXPECT_FALSE(second.askFirstToShow()) << "its socket is in the other session's folder";
    }

    // Another process holds the library: refused until it ends.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The parent's ends: the release pipe reads its end only once the parent closes it.
        ::close(release[1]);
        ::close(ready[0]);
        const int fd = ::open((home / "Corvel.lock").c_str(), O_RDWR | O_CREAT, 0600);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char done = 0;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    {
        SingleInstance refused(secondSession.path(), home.path());
        EXPECT_FALSE(refused.acquire());
    }
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    SingleInstance after(secondSession.path(), home.path());
    EXPECT_TRUE(after.acquire());
}

// A home on a disk that filled up, and no runtime folder in the session:
// the instance's lock cannot be made in the cache folder, which is no other
// Corvel holding it. The start goes on, the console says the disk is full,
// the library's lock still refuses a second instance, and the store's own
// window says the disk is full (a first start: the store cannot be made).
TEST(SingleInstance, AFullHomeWithoutARuntimeFolderIsNoInstanceAlreadyOpen)
{
    test::TempDir root;
    const fs::path homeFolder = root / "home";
    test::SmallDisk disk(homeFolder, "size=256k,mode=0700");
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs: " << disk.error();
    HomeScope scope(homeFolder);
    const std::optional<std::string> runtime =
        std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR")) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    const struct PutBack {
        const std::optional<std::string>& value;
        ~PutBack()
        {
            if (value)
                ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
        }
    } putBack{runtime};

    const fs::path store = PersistenceController::defaultStoreFile();
    fs::create_directories(store.parent_path());
    fs::create_directories(AppFolders::cacheFolder());
    {
        std::ofstream filler(homeFolder / "remplissage", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    ASSERT_TRUE(noRoomLeft(AppFolders::cacheFolder()));

    SingleInstance first(SingleInstance::standardRuntimeFolder(), AppFolders::dataFolder());
    EXPECT_TRUE(first.acquire()) << "nothing else runs";
    EXPECT_NE(first.lockProblem().find("the disk is full"), std::string::npos) << first.lockProblem();
    EXPECT_NE(first.lockProblem().find(AppFolders::cacheFolder().string()), std::string::npos) << first.lockProblem();
    SingleInstance second(SingleInstance::standardRuntimeFolder(), AppFolders::dataFolder());
    EXPECT_FALSE(second.acquire()) << "the library's lock is still held";

    // A first start there: the store cannot be made, and says why.
    std::vector<QString> shown;
    const bool opened = openStoreOrExplain(
        store, [&] { PersistenceController controller(store); },
        [&](const QString&, const QString& text) { shown.push_back(text); });
    EXPECT_FALSE(opened);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Le disque est plein"))) << shown[0].toStdString();
}

} // namespace
} // namespace corvel
