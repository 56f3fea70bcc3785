#include <gtest/gtest.h>

#include <filesystem>

#include "Corvel/Services/FolderBookmark.h"
#include "Corvel/Services/WatchedFolderStore.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/support/TempDir.h"

using namespace corvel;
namespace fs = std::filesystem;

TEST(WatchedFolderStore, ResolvesRenewsAndForgets)
{
    test::TempDir dir;
    Settings defaults(dir / "settings.json");
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(defaults), std::nullopt); // nothing stored

    const fs::path folder = dir / "Tracks";
    fs::create_directory(folder);
    ASSERT_TRUE(WatchedFolderStore::setWatchedFolder(defaults, folder));
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(defaults), folder);

    // The folder replaced by another at the same path: stale, resolved and renewed.
    const auto before = defaults.data(PreferenceKeys::watchedImportFolderBookmark.name);
    fs::rename(folder, dir / "moved-away"); // kept, so the new folder cannot reuse its inode
    fs::create_directory(folder);
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(defaults), folder);
    const auto after = defaults.data(PreferenceKeys::watchedImportFolderBookmark.name);
    EXPECT_NE(before, after);
    EXPECT_FALSE(FolderBookmark::resolve(*after).isStale);

    // The folder gone: nothing, and the bookmark stays.
    fs::remove(folder);
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(defaults), std::nullopt);
    EXPECT_EQ(defaults.data(PreferenceKeys::watchedImportFolderBookmark.name), after);

    EXPECT_FALSE(WatchedFolderStore::setWatchedFolder(defaults, dir / "missing"));
    defaults.set(PreferenceKeys::watchedImportFolderBookmark.name, SettingValue(SettingData{'x'}));
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(defaults), std::nullopt);
}

TEST(WatchedFolderStore, LastScanDateIsADateOrNothing)
{
    test::TempDir dir;
    Settings defaults(dir / "settings.json");
    EXPECT_EQ(WatchedFolderStore::watchedFolderLastScanDate(defaults), std::nullopt);
    WatchedFolderStore::setWatchedFolderLastScanDate(defaults, dateFromSeconds(1700000000));
    EXPECT_EQ(WatchedFolderStore::watchedFolderLastScanDate(defaults), dateFromSeconds(1700000000));
    defaults.set(PreferenceKeys::watchedImportFolderLastScanDate.name, SettingValue(1700000000.0)); // a number, not a date
    EXPECT_EQ(WatchedFolderStore::watchedFolderLastScanDate(defaults), std::nullopt);
    WatchedFolderStore::setWatchedFolderLastScanDate(defaults, std::nullopt);
    EXPECT_FALSE(defaults.contains(PreferenceKeys::watchedImportFolderLastScanDate.name));
}

TEST(WatchedFolderStore, KeepsTheBytesOfAFolderNameThatIsNotUtf8)
{
    test::TempDir dir;
    Settings defaults(dir / "settings.json");
    // A name written by an older tool in Latin-1: "Trac\xe9s".
    const fs::path folder = dir.path() / std::string("Trac\xe9" "s");
    fs::create_directory(folder);
    ASSERT_TRUE(WatchedFolderStore::setWatchedFolder(defaults, folder));
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(defaults), folder);
    // Read back from the file, as at the next start.
    defaults.flush();
    Settings restarted(dir / "settings.json");
    EXPECT_EQ(WatchedFolderStore::resolveWatchedFolder(restarted), folder);
    EXPECT_FALSE(FolderBookmark::resolve(*restarted.data(PreferenceKeys::watchedImportFolderBookmark.name)).isStale);

    // A bookmark of an earlier version, with the path only, still resolves.
    const fs::path plain = dir / "Plain";
    fs::create_directory(plain);
    const std::string old = "{\"path\":\"" + plain.string() + "\"}";
    EXPECT_EQ(FolderBookmark::resolve(std::vector<std::uint8_t>(old.begin(), old.end())).folder, plain);
}
