/*
 * Checks where a film may be written and what is left on disk when its making fails, is killed or
 * succeeds. FilmDestination is asked beforehand whether an output can hold a film;
 * Film::exportFilm and Film::moveInto are then run against small mounted disks that fill or
 * suffice; last, Film::privateFolder and Film::sweepLeftovers clear what a killed process left.
 * The tests judge by listing the folders afterwards, so a new kind of temporary file shows up as a
 * failure. Mounting needs root, and without it those tests are skipped.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "tests/Video/FilmTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "video/Film/FilmDestination.h"
#include "video/Film/RaidVideoExporter.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Folders are left out, so an empty private folder on the disk still counts as nothing left. The
// order is whatever the file system gives: compare the result only with lists of one name at most,
// or sort it. A root that does not exist throws.
std::vector<std::string> filesUnder(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), root).string());
    return files;
}

TEST(FilmDestinationTests, EachReasonAFilmCannotBeWrittenHasItsSentence)
{
    test::TempDir dir;
    const fs::path work = dir / "private";
    fs::create_directories(work);
    const fs::path file = dir / "notes.txt";
    std::ofstream(file) << "notes";
    fs::create_directories(dir / "dossier.mp4");
    struct Case {
        fs::path output;
        std::uintmax_t bytes;
        // No value means the film can be written. Otherwise the sentence names the nearest
        // obstacle: for notes.txt/sous/film.mp4 that is the file notes.txt, not the missing folder
        // under it.
        std::optional<std::string> problem;
    } cases[]{
        {dir / "film.mp4", 1'000'000, std::nullopt},
        {dir / "absent" / "film.mp4", 1, "Le dossier « " + (dir / "absent").string() + " » n'existe pas."},
        {file / "film.mp4", 1, "« " + file.string() + " » n'est pas un dossier."},
        {file / "sous" / "film.mp4", 1, "« " + file.string() + " » n'est pas un dossier."},
        {dir / "dossier.mp4", 1, "« " + (dir / "dossier.mp4").string() + " » est un dossier."},
        // More than the disk holds.
        {dir / "film.mp4", fs::space(dir.path()).available + (std::uintmax_t(1) << 40), "Le disque est plein."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.string());
        EXPECT_EQ(FilmDestination::problem(c.output, c.bytes, work), c.problem);
    }
    // The check leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_FALSE(fs::exists(dir / "film.mp4"));
    // A folder that refuses new files even to the superuser.
    EXPECT_EQ(FilmDestination::problem("/sys/film.mp4", 1, work), "Le dossier « /sys » est en lecture seule.");
}

TEST(FilmDestinationTests, AFilmToPublishIsNamedInThePrivateFolder)
{
    test::TempDir dir;
    Film::ExportEnvironment env;
    env.temporaryFolder = dir / "private";
    // An empty output path asks for a name made up in the private folder from the prefix, here
    // film-….mp4. The folder does not exist yet, so the check has to create it.
    const auto d = FilmDestination::check({}, "film-", 1000, env);
    EXPECT_FALSE(d.problem);
    EXPECT_EQ(d.output.parent_path(), env.temporaryFolder);
    EXPECT_TRUE(d.output.filename().string().starts_with("film-"));
    EXPECT_EQ(d.output.extension(), ".mp4");
    // Exactly 0700: the owner may do everything, group and others nothing. The mask drops the bits
    // beyond the nine plain permissions before comparing.
    EXPECT_EQ(fs::status(env.temporaryFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    // A private folder that cannot be made is told too.
    std::ofstream(dir / "fichier") << "x";
    // A folder cannot be made under a regular file. The output itself lies in a good folder, so
    // the problem can only come from the private one.
    env.temporaryFolder = dir / "fichier" / "private";
    const auto blocked = FilmDestination::check(dir / "film.mp4", "film-", 1000, env);
    EXPECT_TRUE(blocked.problem);
}

TEST(FilmDestinationTests, StaleTemporaryFilmsGoWhenTheFolderIsNextUsedAndRecentOnesStay)
{
    test::TempDir dir;
    Film::ExportEnvironment env;
    env.temporaryFolder = dir / "private";
    fs::create_directories(env.temporaryFolder);
    // An hour past a full day, so the age limit privateFolder applies must lie below 25 hours for
    // the stale files to go.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
    const std::vector<std::string> stale{"track-muted-A.mp4", "track-film-A.mp4", "raid-intro-A.mp4",
                                         "raid-stage-2-A.mp4", "raid-outro-A.mp4", "film-A.mp4"};
    // Each name escapes for one reason: track-muted-B.mp4 has a temporary film's name but is
    // recent, notes.mp4 is old but lacks a known prefix, and raid-stage-1-C.txt is old with a
    // known prefix but is no .mp4.
    const std::vector<std::string> kept{"track-muted-B.mp4", "notes.mp4", "raid-stage-1-C.txt"};
    for (const auto& name : stale) {
        std::ofstream(env.temporaryFolder / name) << "x";
        fs::last_write_time(env.temporaryFolder / name, old);
    }
    for (const auto& name : kept)
        std::ofstream(env.temporaryFolder / name) << "x";
    fs::last_write_time(env.temporaryFolder / "notes.mp4", old);
    fs::last_write_time(env.temporaryFolder / "raid-stage-1-C.txt", old);
    Film::privateFolder(env);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(env.temporaryFolder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST(FilmDiskFull, ADiskThatFillsMidFilmSaysSoInFrenchAndKeepsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    // The film is made on the small disk, or made elsewhere and copied onto it.
    for (const bool madeOnTheSmallDisk : {true, false}) {
        SCOPED_TRACE(madeOnTheSmallDisk ? "made there" : "copied there");
        test::TempDir dir;
        const fs::path disk = dir / "disk";
        // Keep this after dir: objects are destroyed in reverse order, and the mount point lies
        // inside dir.
        const test::SmallDisk small(disk, "size=320k,mode=0755");
        ASSERT_TRUE(small.mounted()) << small.error();
        Film::ExportEnvironment env;
        env.mapImage = test::noiseMap(); // a map that does not compress: the film outgrows the disk
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = madeOnTheSmallDisk ? disk / "private" : dir / "private";
        VideoConfig config;
        config.width = 640;
        config.height = 360;
        config.showIntro = false;
        config.showOutro = false;
        config.title = "Disque plein";
        testing::internal::CaptureStderr();
        std::optional<TrackVideoErrorKind> kind;
        try {
            waitOrThrow(Film::exportFilm(test::syntheticTrack(), {}, config, disk / "film.mp4", {}, env));
        } catch (const TrackVideoError& e) {
            kind = e.kind();
        }
        testing::internal::GetCapturedStderr();
        // An export that throws nothing leaves kind empty and fails here too. It must be an
        // ASSERT, since the next line dereferences kind.
        ASSERT_EQ(kind, TrackVideoErrorKind::diskFull);
        EXPECT_EQ(errorDescription(*kind), "Le disque est plein.");
        EXPECT_EQ(filesUnder(disk), std::vector<std::string>{});
        // When the film is made elsewhere, this looks at the other disk, where the finished film
        // waited to be copied; the line above looks only at the full one.
        EXPECT_EQ(filesUnder(env.temporaryFolder), std::vector<std::string>{});
    }
}

TEST(FilmDiskFull, TheCheckLetsAFilmThatFitsASmallDiskThroughAndRefusesOneThatDoesNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    VideoConfig config;
    config.width = 640;
    config.height = 360;
    config.showIntro = false;
    config.showOutro = false;
    config.title = "Petit disque";
    // One estimate serves twice: the check weighs it against both disks, and the film really made
    // must come out smaller, or the check could let through a film that does not fit.
    const std::uintmax_t estimate = FilmDestination::estimatedBytes(config.width, config.height, Film::trackFrames);
    // The film and its work copies on one small disk: 3 MiB holds it, 1 MiB does not.
    struct Case {
        const char* size;
        std::optional<std::string> problem;
    } cases[]{{"size=3m,mode=0755", std::nullopt}, {"size=1m,mode=0755", "Le disque est plein."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        test::TempDir dir;
        const fs::path disk = dir / "disk";
        const test::SmallDisk small(disk, c.size);
        ASSERT_TRUE(small.mounted()) << small.error();
        Film::ExportEnvironment env;
        env.mapImage = test::plainMap();
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = disk / "private";
        const FilmDestination::Destination d = FilmDestination::check(disk / "film.mp4", "film-", estimate, env);
        EXPECT_EQ(d.problem, c.problem);
        if (d.problem)
            continue;
        // What was let through is made there whole.
        testing::internal::CaptureStderr();
        waitOrThrow(Film::exportFilm(test::syntheticTrack(), {}, config, d.output, {}, env));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(test::probe(d.output).video.at(0).frames, Film::trackFrames);
        EXPECT_LT(fs::file_size(d.output), estimate);
    }
}

// A film copied to another disk (a rename cannot cross): once it is whole
// there, neither its part nor the record of the copy is left.
TEST(FilmDiskFull, AFilmCopiedToAnotherDiskLeavesNoRecordOfTheCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    test::TempDir dir;
    const fs::path disk = dir / "disk";
    const test::SmallDisk small(disk, "size=1m,mode=0755");
    ASSERT_TRUE(small.mounted()) << small.error();
    const fs::path folder = dir / "Films";
    fs::create_directories(folder);
    const fs::path film = folder / "track-film-A.mp4";
    std::ofstream(film, std::ios::binary) << std::string(200'000, 'x');
    Film::moveInto(film, disk / "Tour.mp4");
    EXPECT_EQ(fs::file_size(disk / "Tour.mp4"), 200'000U);
    EXPECT_EQ(filesUnder(disk), std::vector<std::string>{"Tour.mp4"});
    // The record of a copy is kept beside the source film, not at the destination, so it is looked
    // for here.
    for (const std::string& name : filesUnder(folder))
        EXPECT_FALSE(name.ends_with(".where")) << name;
}

// A new film over the user's earlier one. On another disk that fills during
// the copy, the earlier film stays whole and nothing else is left there; with
// room, the new one replaces it whole, copied across or renamed on its disk.
TEST(FilmDiskFull, AFilmReplacingAnEarlierOneLeavesOneOrTheOtherWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    test::TempDir dir;
    const fs::path disk = dir / "disk";
    const test::SmallDisk small(disk, "size=1m,mode=0755");
    ASSERT_TRUE(small.mounted()) << small.error();
    const fs::path folder = dir / "Films";
    fs::create_directories(folder);
    const auto bytes = [](std::size_t size, char fill) { return std::string(size, fill); };
    const auto put = [](const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    };
    const auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const fs::path output = disk / "Tour.mp4";
    put(output, bytes(300'000, 'a'));

    const fs::path tooLarge = folder / "track-film-A.mp4";
    // The disk holds 1,048,576 bytes. These 900,000 would fit alone, but not beside the earlier
    // 300,000, so the copy runs out of room only because the old film is kept until the new one is
    // whole. The 400,000 that follow do fit beside it.
    put(tooLarge, bytes(900'000, 'b'));
    std::optional<std::error_code> failure;
    try {
        Film::moveInto(tooLarge, output);
    } catch (const fs::filesystem_error& e) {
        failure = e.code();
    }
    // Two error codes are equal only if their categories match as well as their numbers, so the
    // exception must carry the generic category, not the system one.
    EXPECT_EQ(failure, std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(read(output), bytes(300'000, 'a')) << "the earlier film is whole";
    EXPECT_EQ(filesUnder(disk), std::vector<std::string>{"Tour.mp4"});

    const fs::path fits = folder / "track-film-B.mp4";
    put(fits, bytes(400'000, 'c'));
    Film::moveInto(fits, output);
    EXPECT_EQ(read(output), bytes(400'000, 'c'));

    const fs::path onItsDisk = disk / "track-film-C.mp4";
    put(onItsDisk, bytes(200'000, 'd'));
    Film::moveInto(onItsDisk, output);
    EXPECT_EQ(read(output), bytes(200'000, 'd'));
    EXPECT_EQ(filesUnder(disk), std::vector<std::string>{"Tour.mp4"});
    for (const std::string& name : filesUnder(folder))
        EXPECT_FALSE(name.ends_with(".where")) << name;
}

// A raid's title or end card that outgrows the disk says the same.
TEST(FilmDiskFull, ARaidCardThatOutgrowsTheDiskSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs root";
    test::TempDir dir;
    const fs::path disk = dir / "disk";
    const test::SmallDisk small(disk, "size=64k,mode=0755");
    ASSERT_TRUE(small.mounted()) << small.error();
    QImage card(640, 360, QImage::Format_RGB32);
    // A fixed seed gives the same noise on each run, and noise hardly compresses, so the clip
    // outgrows 64 KiB. The unsigned product wraps at 32 bits by design.
    std::uint32_t seed = 12345;
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The low bits of such a generator repeat quickly, the lowest simply alternating
            // between 0 and 1. Shifting by 8 drops them and leaves 24 bits for red, green and
            // blue.
            card.setPixel(x, y, seed >> 8);
        }
    testing::internal::CaptureStderr();
    std::optional<TrackVideoErrorKind> kind;
    try {
        RaidVideoExporter::writeStillClip(card, 640, 360, disk / "raid-intro.mp4", 3);
    } catch (const TrackVideoError& e) {
        kind = e.kind();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(kind, TrackVideoErrorKind::diskFull);
}

// The child of the kill test: a film made in the folder it is given, until it is killed.
TEST(FilmKill, DISABLED_ChildMakesAFilmUntilKilled)
{
    const QByteArray folder = qgetenv("CORVEL_FILM_KILL_FOLDER");
    // The DISABLED_ prefix keeps this out of normal runs. Someone who runs disabled tests by hand
    // has no folder set and is skipped here.
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by the kill test";
    Film::ExportEnvironment env;
    env.mapImage = test::plainMap();
    env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    env.temporaryFolder = folder.toStdString();
    VideoConfig config;
    config.title = "Interrompu";
    waitOrThrow(Film::exportFilm(test::syntheticTrack(), {}, config, env.temporaryFolder / "out.mp4", {}, env));
}

TEST(FilmKill, AKilledFilmLeavesNothingOnceTheNextFilmOrTheProgramStartsAndOtherRunsKeepTheirs)
{
    test::TempDir dir;
    const fs::path folder = dir / "Films";
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVEL_FILM_KILL_FOLDER", QString::fromStdString(folder.string()));
    child.setProcessEnvironment(environment);
    // A real process is needed because a kill gives it no chance to clean up. The child is this
    // same test program, told to run only the disabled test above.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=FilmKill.DISABLED_ChildMakesAFilmUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    // Read while the child runs: QProcess gives 0 once it has finished, and the names of the files
    // left are checked against this number.
    const auto killed = static_cast<long long>(child.processId());
    // Killed once its muted film is being written.
    auto writing = [&] {
        // The child makes the folder itself, so it may not exist at the first looks; with an error
        // code that means "not yet" instead of an exception.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with("track-muted-") && it->file_size(ec) > 100'000)
                return true;
        return false;
    };
    // Waits up to five minutes, but stops at once if the child ends by itself. The next line tells
    // the two apart, and shows the child's own messages if it ended too soon.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writing() || child.state() == QProcess::NotRunning; }, 300000));
    ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished());
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path());
    ASSERT_FALSE(left.empty()) << "the kill left the half-made film";
    EXPECT_FALSE(fs::exists(folder / "out.mp4"));
    // The owner's process number stands just before the extension, as in track-muted-….4242.mp4
    // for process 4242.
    for (const fs::path& file : left)
        EXPECT_NE(file.filename().string().find("." + std::to_string(killed) + ".mp4"), std::string::npos) << file;

    // A copy to another disk killed midway: its part beside the destination, its record in the folder.
    fs::create_directories(dir / "Vidéos");
    const fs::path part = dir / "Vidéos" / ".Tour.mp4.A1.part";
    std::ofstream(part) << "x";
    // The record's name carries the owner's number like a film's does, and its content is the path
    // of the part. That is how a part outside the private folder can be found again.
    std::ofstream(folder / ("copy-A1." + std::to_string(killed) + ".where")) << part.string() << '\n';
    // A record naming anything but a part is not followed.
    const fs::path notes = dir / "Vidéos" / "notes.txt";
    std::ofstream(notes) << "x";
    std::ofstream(folder / ("copy-A2." + std::to_string(killed) + ".where")) << notes.string() << '\n';
    // A run still going (process 1 never ends), this process, and a film named before the owner was.
    const std::string running = "track-film-B." + std::string("1") + ".mp4";
    const std::string mine = "raid-stage-2-C." + std::to_string(::getpid()) + ".mp4";
    // With no process number in its name, nobody can be shown to own it. It was written just now,
    // so its age does not condemn it either.
    const std::string unowned = "track-muted-D.mp4";
    for (const std::string& name : {running, mine, unowned})
        std::ofstream(folder / name) << "x";

    auto remaining = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // The next film's start removes what the killed run left and keeps what may still be another's work…
    Film::ExportEnvironment env;
    env.temporaryFolder = folder;
    Film::privateFolder(env);
    // The names must be listed in sorted order, as remaining() returns them: raid-stage-2-C,
    // track-film-B, track-muted-D. Both .where records are gone, even the one whose target was not
    // followed.
    EXPECT_EQ(remaining(), (std::vector<std::string>{mine, running, unowned}));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_TRUE(fs::exists(notes));
    // …and the program's start, before any film of its own, whatever is not a running process's.
    Film::sweepLeftovers(env);
    // The file bearing this process's own number goes too, and so does the one without an owner.
    // Calling this while the program is making a film would therefore delete that film's files.
    EXPECT_EQ(remaining(), std::vector<std::string>{running});
}

} // namespace
} // namespace corvel
