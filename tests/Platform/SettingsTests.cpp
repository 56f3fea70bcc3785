#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/support/TempDir.h"

using namespace corvel;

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
    EXPECT_FALSE(Settings(dir / "s.json").contains("a"));
}

TEST(Settings, ReloadAnnouncesWhatAnotherWriterChanged)
{
    test::TempDir dir;
    const auto file = dir / "kvs.json";
    Settings here(file);
    here.set("keep", SettingValue(std::string("x")));
    here.set("drop", SettingValue(1.0));

    Settings other(file); // another machine sharing the synced file
    other.set("keep", SettingValue(std::string("x")));
    other.set("new", SettingValue(true));
    other.remove("drop");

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
    EXPECT_EQ(Settings(dir / "bad.json").string("k"), "v");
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
    for (int i = 0; i < 5; ++i)
        s.set("count", SettingValue(std::int64_t(i)));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    EXPECT_EQ(Settings(file).integer("count"), 4);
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
