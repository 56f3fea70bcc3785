#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Waits for the store's own thread, at most a few seconds.
bool waitForFileWrites(const Settings& s, std::uint64_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (s.fileWrites() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return s.fileWrites() >= count;
}

std::vector<std::string> sorted(std::vector<std::string> keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST(Settings, KeepsEachKindAcrossARestart)
{
    test::TempDir dir;
    const auto file = dir / "sub/settings.json";
    {
        Settings s(file);
        s.set("text", SettingValue(std::string("ign_scan25")));
        s.set("flag", SettingValue(true));
        s.set("ratio", SettingValue(0.6));
        s.set("count", SettingValue(std::int64_t(42)));
        s.set("when", SettingValue(dateFromSeconds(1720000000.25)));
        s.set("blob", SettingValue(SettingData{0, 1, 255}));
        s.set("nan", SettingValue(std::nan("")));
    }
    Settings s(file);
    EXPECT_EQ(s.string("text"), "ign_scan25");
    EXPECT_TRUE(s.boolean("flag"));
    EXPECT_DOUBLE_EQ(s.number("ratio"), 0.6);
    EXPECT_EQ(s.integer("count"), 42);
    EXPECT_EQ(s.date("when"), dateFromSeconds(1720000000.25));
    EXPECT_EQ(s.data("blob"), (SettingData{0, 1, 255}));
    EXPECT_TRUE(std::isnan(s.number("nan")));
    // Readings of another kind.
    EXPECT_EQ(s.string("flag"), std::nullopt);
    EXPECT_EQ(s.date("ratio"), std::nullopt);
    EXPECT_FALSE(s.boolean("missing"));
    EXPECT_EQ(s.number("missing"), 0);
    EXPECT_DOUBLE_EQ(s.number("flag"), 1);
}

TEST(Settings, NotifiesAfterEveryWriteAndRemoves)
{
    test::TempDir dir;
    Settings s(dir / "s.json");
    std::vector<std::string> seen;
    const int token = s.addObserver([&](const std::vector<std::string>& keys) {
        // The value is already stored when observers run.
        EXPECT_TRUE(keys.size() == 1);
        seen.push_back(keys[0] + (s.contains(keys[0]) ? "+" : "-"));
    });
    s.set("a", SettingValue(1.0));
    s.set("a", SettingValue(1.0)); // same value: still announced
    s.remove("a");
    s.removeObserver(token);
    s.set("b", SettingValue(2.0));
    EXPECT_EQ(seen, (std::vector<std::string>{"a+", "a+", "a-"}));
    s.flush();
    EXPECT_FALSE(Settings(dir / "s.json").contains("a"));
    EXPECT_TRUE(Settings(dir / "s.json").contains("b"));
}

TEST(Settings, ReloadAnnouncesWhatAnotherWriterChanged)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    Settings here(file);
    here.set("keep", SettingValue(std::string("x")));
    here.set("drop", SettingValue(1.0));
    here.flush();

    Settings other(file); // another machine sharing the synced file
    other.set("keep", SettingValue(std::string("x")));
    other.set("new", SettingValue(true));
    other.remove("drop");
    other.flush();

    std::vector<std::string> announced;
    here.addObserver([&](const std::vector<std::string>& keys) { announced = keys; });
    auto changed = here.reload();
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"drop", "new"}));
    EXPECT_EQ(announced.size(), 2u);
    EXPECT_TRUE(here.boolean("new"));
    EXPECT_TRUE(here.reload().empty());
}

TEST(Settings, ABrokenFileReadsAsEmpty)
{
    test::TempDir dir;
    { std::ofstream(dir / "bad.json") << "{not json"; }
    Settings s(dir / "bad.json");
    EXPECT_FALSE(s.contains("anything"));
    s.set("k", SettingValue(std::string("v")));
    s.flush();
    EXPECT_EQ(Settings(dir / "bad.json").string("k"), "v");
}

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A settings file that does not read whole is kept beside the new one, byte
// for byte, and every setting read before the damage is kept: the watched
// folder, its last scan, the install id are not lost to one missing brace.
TEST(Settings, ADamagedFileIsKeptAsideAndWhatPrecedesTheDamageIsKept)
{
    const std::string head =
        R"({"watchedImportFolder.bookmark": {"type": "data", "value": "L2hvbWUvY2FtaWxsZS9HUFM="},)"
        R"( "watchedImportFolder.lastScanDate": {"type": "date", "value": 1720000000.5},)"
        R"( "updateInstallID": {"type": "string", "value": "6F9619FF-8B86-D011-B42D-00CF4FC964FF"})";
    const std::vector<std::string> all{"updateInstallID", "watchedImportFolder.bookmark",
                                       "watchedImportFolder.lastScanDate"};
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> kept;
    } cases[] = {
        {"closing brace missing", head, all},
        {"cut inside a value", head + R"(, "pauseRadiusMeters": {"type": "dou)", all},
        {"cut inside a key's object", head.substr(0, head.find("1720000000")), {"watchedImportFolder.bookmark"}},
        {"trailing garbage", head + "} \x01\x02", all},
        {"garbage", "\x89PNG\r\n\x1a\n\x00\x00garbage", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "Settings.json";
        { std::ofstream(file, std::ios::binary) << c.text; }
        std::vector<std::string> kept;
        {
            Settings s(file);
            ASSERT_TRUE(s.damagedFile().has_value());
            const auto& damaged = *s.damagedFile();
            EXPECT_EQ(damaged.keptAs.parent_path(), dir.path());
            EXPECT_TRUE(damaged.keptAs.filename().string().starts_with("Settings.json.damaged-"))
                << damaged.keptAs;
            EXPECT_EQ(fileText(damaged.keptAs), c.text);
            EXPECT_EQ(sorted(damaged.recoveredKeys), c.kept);
            for (const auto& key : c.kept)
                EXPECT_TRUE(s.contains(key)) << key;
            ASSERT_TRUE(waitForFileWrites(s, 1)) << "the new file is written at once";
        }
        Settings again(file);
        EXPECT_FALSE(again.damagedFile().has_value()) << "told once";
        for (const auto& key : c.kept)
            EXPECT_TRUE(again.contains(key)) << key;
        if (std::find(c.kept.begin(), c.kept.end(), "watchedImportFolder.lastScanDate") != c.kept.end())
            EXPECT_EQ(again.date("watchedImportFolder.lastScanDate"), dateFromSeconds(1720000000.5));
    }
}

// A value of a kind this program cannot read (a newer program's) is kept in
// the file through every save until this program writes the key itself; a
// text that is no number gives a catalogue key its default, never 0.
TEST(Settings, KeepsWhatItCannotReadAndNeverTurnsATextIntoZero)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    {
        std::ofstream(file) << R"({"newer": {"type": "colour", "value": [1, 2]},)"
                               R"( "pauseThresholdMinutes": {"type": "string", "value": "cinq"}})";
    }
    Settings s(file);
    EXPECT_FALSE(s.damagedFile().has_value());
    EXPECT_TRUE(s.contains("newer"));
    EXPECT_EQ(s.object("newer"), std::nullopt);
    EXPECT_EQ(s.value(PreferenceKeys::pauseThresholdMinutes), 5.0);
    s.set("other", SettingValue(1.0));
    s.flush();
    EXPECT_NE(fileText(file).find("colour"), std::string::npos);
    {
        Settings otherMachine(file); // a save that merges keeps it too
        otherMachine.set("more", SettingValue(true));
    }
    s.set("other", SettingValue(2.0));
    s.flush();
    EXPECT_NE(fileText(file).find("colour"), std::string::npos);
    s.set("newer", SettingValue(std::string("mine")));
    s.flush();
    EXPECT_EQ(fileText(file).find("colour"), std::string::npos);
    EXPECT_EQ(Settings(file).string("newer"), "mine");
}

TEST(Settings, ATextThatIsNotUtf8NeverStopsTheSaves)
{
    test::TempDir dir;
    const auto file = dir / "settings.json";
    {
        Settings s(file);
        s.set("folder", SettingValue(std::string("/home/l\xe9" "a/traces")));
        s.set("after", SettingValue(std::int64_t(7)));
        s.set("folder2", SettingValue(std::string("ok")));
    }
    Settings s(file);
    EXPECT_EQ(s.integer("after"), 7);
    EXPECT_EQ(s.string("folder2"), "ok");
    EXPECT_EQ(s.string("folder"), "/home/l\xef\xbf\xbd" "a/traces");
}

TEST(Settings, ReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    test::TempDir dir;
    const auto file = dir / "settings.json";
    Settings s(file);
    for (int i = 0; i < 5; ++i) {
        s.set("count", SettingValue(std::int64_t(i)));
        s.flush();
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    EXPECT_EQ(Settings(file).integer("count"), 4);
}

TEST(Settings, ABurstOfWritesIsWrittenOnceItSettles)
{
    test::TempDir dir;
    const auto file = dir / "settings.json";
    Settings s(file);
    // A held-down stepper: steps faster than the settling, each read back at once.
    for (int step = 1; step <= 20; ++step) {
        s.set("pauseRadiusMeters", SettingValue(10.0 + 5 * step));
        EXPECT_EQ(s.number("pauseRadiusMeters"), 10.0 + 5 * step);
    }
    EXPECT_EQ(s.fileWrites(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));

    ASSERT_TRUE(waitForFileWrites(s, 1));
    EXPECT_EQ(Settings(file).number("pauseRadiusMeters"), 110.0);
    // A second write would still be pending: the flush would make it now.
    s.flush();
    EXPECT_EQ(s.fileWrites(), 1u);
}

TEST(Settings, FlushAndTheDestructorWriteWhatIsPending)
{
    test::TempDir dir;
    const auto file = dir / "settings.json";
    {
        Settings s(file);
        s.flush(); // nothing pending: nothing written
        EXPECT_EQ(s.fileWrites(), 0u);
        s.set("first", SettingValue(std::int64_t(1)));
        s.set("first", SettingValue(std::int64_t(2)));
        s.flush();
        EXPECT_EQ(s.fileWrites(), 1u);
        EXPECT_EQ(Settings(file).integer("first"), 2);
        s.set("second", SettingValue(std::string("avant de quitter")));
    }
    const Settings reread(file);
    EXPECT_EQ(reread.integer("first"), 2);
    EXPECT_EQ(reread.string("second"), "avant de quitter");
}

TEST(Settings, WritesFromSeveralThreadsAllReachTheFile)
{
    test::TempDir dir;
    const auto file = dir / "settings.json";
    {
        Settings s(file);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&s, t] {
                for (int i = 0; i < 50; ++i)
                    s.set("k" + std::to_string(t), SettingValue(std::int64_t(i)));
            });
        for (auto& w : writers)
            w.join();
    }
    const Settings reread(file);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread.integer("k" + std::to_string(t)), 49) << t;
}

TEST(Settings, ReloadReportsAForeignChangeWhileAWriteOfOursIsPending)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    Settings here(file);
    here.set("shared", SettingValue(std::string("ancien")));
    here.set("untouched", SettingValue(1.0));
    here.flush();

    here.set("mine", SettingValue(std::string("en attente")));
    here.set("shared", SettingValue(std::string("le mien")));
    {
        Settings other(file); // another machine, which knows nothing of ours
        other.set("theirs", SettingValue(true));
        other.set("untouched", SettingValue(2.0));
    }
    std::vector<std::string> announced;
    here.addObserver([&](const std::vector<std::string>& keys) { announced = keys; });
    EXPECT_EQ(sorted(here.reload()), (std::vector<std::string>{"theirs", "untouched"}));
    EXPECT_EQ(sorted(announced), (std::vector<std::string>{"theirs", "untouched"}));
    // Our pending values are ours still, and reach the file beside theirs.
    EXPECT_EQ(here.string("mine"), "en attente");
    EXPECT_EQ(here.string("shared"), "le mien");
    here.flush();
    const Settings reread(file);
    EXPECT_EQ(reread.string("mine"), "en attente");
    EXPECT_EQ(reread.string("shared"), "le mien");
    EXPECT_TRUE(reread.boolean("theirs"));
    EXPECT_EQ(reread.number("untouched"), 2.0);
}

TEST(Settings, AWriteKeepsWhatAnotherProcessWroteMeanwhileAndReloadAnnouncesIt)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    Settings here(file);
    here.set("base", SettingValue(1.0));
    here.flush();
    here.set("mine", SettingValue(true));
    {
        Settings other(file);
        other.set("theirs", SettingValue(std::string("x")));
        other.remove("base");
    }
    here.flush(); // no reload in between
    {
        const Settings reread(file);
        EXPECT_TRUE(reread.boolean("mine"));
        EXPECT_EQ(reread.string("theirs"), "x");
        EXPECT_FALSE(reread.contains("base"));
    }
    EXPECT_EQ(sorted(here.reload()), (std::vector<std::string>{"base", "theirs"}));
    EXPECT_FALSE(here.contains("base"));
}

TEST(Settings, ReloadDoesNotReadBackOurOwnWrite)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    Settings s(file);
    // A number that is not a number differs from itself: read back, it would
    // be announced as changed at every reload.
    s.set("nan", SettingValue(std::nan("")));
    s.set("text", SettingValue(std::string("x")));
    s.flush();
    EXPECT_TRUE(s.reload().empty());
    EXPECT_TRUE(s.reload().empty());
    EXPECT_EQ(s.string("text"), "x");
}

// Two processes saving one file at once, each flushing every change: what
// one wrote is never replaced by the other's file read before it, and a
// reload never undoes a change of one's own.
namespace {

constexpr int rounds = 120;

void saveRounds(const std::filesystem::path& file, const std::string& who, std::vector<std::string>& undone)
{
    Settings s(file);
    for (int i = 0; i < rounds; ++i) {
        s.set(who + std::to_string(i), SettingValue(std::int64_t(i)));
        s.set(who + "-pane", SettingValue(std::int64_t(i)));
        s.flush();
        s.reload();
        if (s.integer(who + "-pane") != i)
            undone.push_back(who + "-pane at round " + std::to_string(i));
    }
}

} // namespace

namespace {

/// Starts this test program again, running only the disabled test `name`
/// with CORVEL_SETTINGS_CHILD_FILE naming `file`; its process id, 0 when it
/// could not start.
pid_t spawnChild(const std::string& name, const std::filesystem::path& file)
{
    const std::string filter = "--gtest_filter=" + name;
    const std::string environment = "CORVEL_SETTINGS_CHILD_FILE=" + file.string();
    std::vector<char*> arguments{const_cast<char*>("/proc/self/exe"),
                                 const_cast<char*>("--gtest_also_run_disabled_tests"), const_cast<char*>(filter.c_str()),
                                 nullptr};
    std::vector<char*> variables;
    for (char** v = environ; *v != nullptr; ++v)
        variables.push_back(*v);
    variables.push_back(const_cast<char*>(environment.c_str()));
    variables.push_back(nullptr);
    pid_t child = 0;
    return ::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments.data(), variables.data()) == 0 ? child
                                                                                                            : 0;
}

/// Waits for the file another process makes, at most a minute.
bool waitForFile(const std::filesystem::path& file)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return std::filesystem::exists(file);
}

void putText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

TEST(SettingsChild, DISABLED_SavesItsRoundsBesideAnotherProcess)
{
    const char* file = std::getenv("CORVEL_SETTINGS_CHILD_FILE");
    ASSERT_NE(file, nullptr);
    std::ofstream(std::string(file) + ".ready").put('1');
    std::vector<std::string> undone;
    saveRounds(file, "child", undone);
    EXPECT_EQ(undone, std::vector<std::string>{});
}

TEST(Settings, TwoProcessesSavingOneFileTogetherLoseNoChange)
{
    test::TempDir dir;
    const auto file = dir / "KeyValueStore.json";
    const pid_t child = spawnChild("SettingsChild.DISABLED_SavesItsRoundsBesideAnotherProcess", file);
    ASSERT_NE(child, 0);
    // Both save together from the child's first round on.
    waitForFile(file.string() + ".ready");
    std::vector<std::string> undone;
    saveRounds(file, "parent", undone);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw one of its changes undone";
    EXPECT_EQ(undone, std::vector<std::string>{});

    const Settings reread(file);
    std::vector<std::string> lost;
    for (const std::string who : {"parent", "child"}) {
        for (int i = 0; i < rounds; ++i)
            if (reread.integer(who + std::to_string(i)) != i)
                lost.push_back(who + std::to_string(i));
        if (reread.integer(who + "-pane") != rounds - 1)
            lost.push_back(who + "-pane");
    }
    EXPECT_EQ(lost, std::vector<std::string>{});
}

// Of a key written in two stores over one file, the later change wins,
// whichever saves last; a store whose change lost announces the winner.
TEST(Settings, TheLaterChangeOfAKeyWinsWhicheverStoreSavesLast)
{
    struct Case {
        const char* name;
        std::int64_t firstSaverTime;
        std::int64_t lastSaverTime;
        const char* expected;
    };
    for (const Case c : {Case{"the last saver changed it later", 1000, 2000, "dernier"},
                         Case{"the first saver changed it later", 3000, 2000, "premier"}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "kvs.json";
        Settings first(file);
        Settings last(file);
        first.adopt("layer", SettingValue(std::string("premier")), c.firstSaverTime);
        last.adopt("layer", SettingValue(std::string("dernier")), c.lastSaverTime);
        first.flush();
        std::vector<std::string> announced;
        last.addObserver([&](const std::vector<std::string>& keys) { announced = keys; });
        last.flush();
        EXPECT_EQ(Settings(file).string("layer"), c.expected);
        EXPECT_EQ(last.string("layer"), c.expected);
        EXPECT_EQ(announced, std::strcmp(c.expected, "premier") == 0 ? std::vector<std::string>{"layer"}
                                                                     : std::vector<std::string>{});
        first.reload();
        EXPECT_EQ(first.string("layer"), c.expected);
    }
}

// Another machine's older copy of the file put in place by a sync tool:
// a change saved here stands, and is written again.
TEST(Settings, AnOlderCopyOfTheFilePutInPlaceNeverUndoesAChangeMadeHere)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    Settings here(file);
    here.set("pauseRadiusMeters", SettingValue(50.0));
    here.set("slopeOverlayEnabled", SettingValue(false));
    here.flush();
    std::filesystem::copy_file(file, dir / "older.json");
    here.set("pauseRadiusMeters", SettingValue(80.0));
    here.flush();
    {
        // The older copy, in which the other machine changed another key since.
        Settings older(dir / "older.json");
        older.set("slopeOverlayEnabled", SettingValue(true));
    }
    std::filesystem::rename(dir / "older.json", file);
    EXPECT_EQ(here.reload(), std::vector<std::string>{"slopeOverlayEnabled"});
    EXPECT_EQ(here.number("pauseRadiusMeters"), 80.0);
    here.flush();
    const Settings reread(file);
    EXPECT_EQ(reread.number("pauseRadiusMeters"), 80.0);
    EXPECT_TRUE(reread.boolean("slopeOverlayEnabled"));
}


// The other process of the test below: it holds the file with the value
// saved, says so, and once the older copy is in place reads it again.
TEST(SettingsChild, DISABLED_HoldsTheValueWhileAnUnstampedCopyIsPutBack)
{
    const char* file = std::getenv("CORVEL_SETTINGS_CHILD_FILE");
    ASSERT_NE(file, nullptr);
    Settings s{std::filesystem::path(file)};
    ASSERT_EQ(s.number("pauseThresholdMinutes"), 9.0);
    putText(std::string(file) + ".ready", "1");
    ASSERT_TRUE(waitForFile(std::string(file) + ".putback"));
    EXPECT_EQ(s.reload(), std::vector<std::string>{"slopeOverlayEnabled"});
    EXPECT_EQ(s.number("pauseThresholdMinutes"), 9.0);
    s.flush();
}

// Two processes over one shared file, and a sync tool puts back a copy of it
// without the change times (an older copy, or a machine on an earlier
// version): the values it holds without a time are older than those changed
// here, in both processes and after a restart; what it holds of a key
// nobody here changed is taken.
TEST(Settings, AnUnstampedCopyPutBackNeverUndoesAChangeInEitherProcess)
{
    test::TempDir dir;
    const auto file = dir / "KeyValueStore.json";
    Settings here(file);
    here.set("pauseThresholdMinutes", SettingValue(9.0));
    here.flush();

    const pid_t child = spawnChild("SettingsChild.DISABLED_HoldsTheValueWhileAnUnstampedCopyIsPutBack", file);
    ASSERT_NE(child, 0);
    ASSERT_TRUE(waitForFile(file.string() + ".ready"));

    putText(dir / "older.json", R"({"pauseThresholdMinutes": {"type": "double", "value": 7.0},
                                    "slopeOverlayEnabled": {"type": "bool", "value": true}})");
    std::filesystem::rename(dir / "older.json", file);
    putText(file.string() + ".putback", "1");
    EXPECT_EQ(here.reload(), std::vector<std::string>{"slopeOverlayEnabled"});
    EXPECT_EQ(here.number("pauseThresholdMinutes"), 9.0);
    here.flush();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process took the older value";

    const Settings restarted(file);
    EXPECT_EQ(restarted.number("pauseThresholdMinutes"), 9.0);
    EXPECT_TRUE(restarted.changedAt("pauseThresholdMinutes"));
    EXPECT_TRUE(restarted.boolean("slopeOverlayEnabled"));

    // Put back while nobody runs, then a process that changed nothing saves:
    // the file's unstamped value stands against nothing and is kept.
    putText(file, R"({"pauseThresholdMinutes": {"type": "double", "value": 7.0}})");
    EXPECT_EQ(Settings(file).number("pauseThresholdMinutes"), 7.0);
}

// A file written by this build stays readable by older ones: each value's
// time is one more member beside its kind and value.
TEST(Settings, EachValueKeepsItsChangeTimeBesideItsKindAndValue)
{
    test::TempDir dir;
    const auto file = dir / "settings.json";
    {
        Settings s(file);
        s.adopt("layer", SettingValue(std::string("ign")), 1717171717000);
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"type\": \"string\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"value\": \"ign\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"changed\": 1717171717000"), std::string::npos) << text;
    EXPECT_EQ(Settings(file).changedAt("layer"), 1717171717000);
}

// A disk that refuses the save: the value stays in memory, the failure is
// told, later writes try again, and once there is room again the file gets
// every value without any further change. Two ways a disk refuses: a full
// small disk (mounting needs root) and a file size limit of the process.
TEST(Settings, ASaveOnAFullDiskKeepsTheValueSaysSoAndWritesItOnceThereIsRoom)
{
    struct Way {
        const char* name;
        bool smallDisk;
    };
    for (const Way way : {Way{"a full small disk", true}, Way{"a file size limit", false}}) {
        SCOPED_TRACE(way.name);
        test::TempDir dir;
        const auto folder = dir / "config";
        std::optional<test::SmallDisk> disk;
        if (way.smallDisk) {
            disk.emplace(folder, "size=64k");
            if (!disk->mounted())
                continue; // no tmpfs here: the size limit shows the same
        }
        const auto file = folder / "Settings.json";
        Settings s(file);
        s.set("layer", SettingValue(std::string("ancien")));
        s.flush();
        ASSERT_FALSE(s.saveFailure());
        // Told on the writer's thread, after the state it tells of has changed.
        std::atomic<int> told = 0;
        s.addSaveStateObserver([&told] { ++told; });

        // No room: the filler takes what is left, or the limit is below the file.
        rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (way.smallDisk) {
            std::ofstream filler(folder / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                ;
        } else {
            rlimit small = before;
            small.rlim_cur = 256;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const std::string longer(2000, 'n');
        s.set("layer", SettingValue("nouveau" + longer));
        s.flush();
        const auto failure = s.saveFailure();
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->diskFull) << failure->error.message();
        EXPECT_EQ(failure->file, file);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(s.string("layer"), "nouveau" + longer) << "kept in memory";
        // A later write tries again, and fails again without a word more.
        s.set("pauseRadiusMeters", SettingValue(80.0));
        s.flush();
        EXPECT_TRUE(s.saveFailure());
        EXPECT_EQ(told, 1);

        // Room again: the retry writes it all, with no further change.
        if (way.smallDisk)
            std::filesystem::remove(folder / "filler");
        else
            ::setrlimit(RLIMIT_FSIZE, &before);
        const auto deadline = std::chrono::steady_clock::now() + 4 * Settings::longestRetryDelay;
        while ((s.saveFailure() || told < 2) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(s.saveFailure());
        EXPECT_EQ(told, 2);
        const Settings restarted(file);
        EXPECT_EQ(restarted.string("layer"), "nouveau" + longer);
        EXPECT_EQ(restarted.number("pauseRadiusMeters"), 80.0);
    }
}

TEST(Settings, CatalogueKeysReadTheirKindOrTheirDefault)
{
    test::TempDir dir;
    Settings s(dir / "settings.json");
    // Absent: the defaults.
    EXPECT_EQ(s.value(PreferenceKeys::defaultMapLayer), "ign_scan25");
    EXPECT_TRUE(s.value(PreferenceKeys::photosSelectedByDefault));
    EXPECT_EQ(s.value(PreferenceKeys::slopeOverlayOpacity), 0.6);
    EXPECT_EQ(s.value(PreferenceKeys::updateLastKnownMinimumBuild), 0);
    EXPECT_EQ(s.value(PreferenceKeys::organizationPattern), std::nullopt);
    EXPECT_EQ(s.value(PreferenceKeys::watchedImportFolderLastScanDate), std::nullopt);

    // Written through the catalogue, stored under the names on disk.
    s.set(PreferenceKeys::defaultMapLayer, "osm");
    s.set(PreferenceKeys::photosSelectedByDefault, false);
    s.set(PreferenceKeys::pauseRadiusMeters, 55.0);
    s.set(PreferenceKeys::updateLastKnownMinimumBuild, std::int64_t{12});
    s.set(PreferenceKeys::mapLayerActivity(Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF").value()),
          "opentopomap");
    s.flush();
    const Settings reread(s.file());
    EXPECT_EQ(reread.string("defaultMapLayer"), "osm");
    EXPECT_EQ(reread.object("photosSelectedByDefault"), SettingValue(false));
    EXPECT_EQ(reread.number("pauseRadiusMeters"), 55.0);
    EXPECT_EQ(reread.integer("updateLastKnownMinimumBuild"), 12);
    EXPECT_EQ(reread.string("mapLayerActivity-6F9619FF-8B86-D011-B42D-00CF4FC964FF"), "opentopomap");

    // A value of another kind reads as the default, as the plain readings do.
    s.set("defaultMapLayer", SettingValue(true));
    s.set("photosSelectedByDefault", SettingValue(std::string("YES")));
    s.set("slopeOverlayOpacity", SettingValue(std::string("0.25")));
    EXPECT_EQ(s.value(PreferenceKeys::defaultMapLayer), "ign_scan25");
    EXPECT_TRUE(s.value(PreferenceKeys::photosSelectedByDefault));
    EXPECT_EQ(s.value(PreferenceKeys::slopeOverlayOpacity), 0.25);
    // A Boolean stored by another build as a number or a word reads as one
    // thing for every reader of the key (the photo section and the films).
    const std::pair<SettingValue, bool> booleans[] = {
        {SettingValue(false), false}, {SettingValue(0.0), false}, {SettingValue(std::int64_t{0}), false},
        {SettingValue(std::string("NO")), false}, {SettingValue(std::int64_t{1}), true},
        {SettingValue(std::string("YES")), true}, {SettingValue(true), true}};
    for (const auto& [stored, reading] : booleans) {
        s.set("photosSelectedByDefault", stored);
        EXPECT_EQ(s.value(PreferenceKeys::photosSelectedByDefault), reading);
    }
    s.remove(PreferenceKeys::pauseRadiusMeters);
    EXPECT_FALSE(s.contains(PreferenceKeys::pauseRadiusMeters));
    EXPECT_EQ(s.value(PreferenceKeys::pauseRadiusMeters), 40.0);
}

TEST(PauseRule, EveryReaderGetsTheStoredRuleOrEachKeysDefault)
{
    // One row per stored value of both keys; what the settings screen shows is what every export applies.
    struct Case {
        const char* what;
        std::optional<SettingValue> minutes;
        std::optional<SettingValue> metres;
        double expectedMinutes;
        double expectedMetres;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"absent", std::nullopt, std::nullopt, 5, 40},
        {"numbers", SettingValue(8.0), SettingValue(25.0), 8, 25},
        {"whole numbers", SettingValue(std::int64_t{12}), SettingValue(std::int64_t{90}), 12, 90},
        {"zero is no wait", SettingValue(0.0), SettingValue(40.0), 0, 40},
        {"numeric text", SettingValue(std::string("10")), SettingValue(std::string("55")), 10, 55},
        {"other text", SettingValue(std::string("dix")), SettingValue(std::string("")), 5, 40},
        {"not finite", SettingValue(inf), SettingValue(std::nan("")), 5, 40},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        Settings settings(dir / "Settings.json");
        settings.set(PreferenceKeys::pauseThresholdMinutes.name, c.minutes);
        settings.set(PreferenceKeys::pauseRadiusMeters.name, c.metres);
        const PauseRule rule = PauseRule::read(settings);
        EXPECT_EQ(rule.thresholdMinutes, c.expectedMinutes) << c.what;
        EXPECT_EQ(rule.thresholdSeconds(), c.expectedMinutes * 60) << c.what;
        EXPECT_EQ(rule.radiusMeters, c.expectedMetres) << c.what;
    }
    EXPECT_EQ(PauseRule{}, (PauseRule{5, 40}));
}

TEST(AppFolders, CorvelHomeHoldsEverything)
{
    test::TempDir dir;
    ::setenv("CORVEL_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(AppFolders::dataFolder(), dir.path() / "data");
    EXPECT_EQ(AppFolders::configFolder(), dir.path() / "config");
    EXPECT_EQ(AppFolders::driveFolder(), dir.path() / "data" / "Drive");
    ::unsetenv("CORVEL_HOME");
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(AppFolders::cacheFolder(), std::filesystem::path("/x/cache/Corvel"));
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    EXPECT_NE(AppFolders::cacheFolder(), std::filesystem::path("relative/Corvel"));
    ::unsetenv("XDG_CACHE_HOME");
}
