// The folder library: its index across rescans, media keys, the window and
// radius query, attached items and the place of an item on the track.

#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

#include <atomic>
#include <map>
#include <set>
#include <span>
#include <thread>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Routing/GeodesicDistance.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Media/VideoProbe.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace service = PhotoLibraryService;

constexpr double T = 1718000000; // 2024-06-10 06:13:20 UTC

PhotoLibrary::Options optionsIn(const test::TempDir& dir)
{
    PhotoLibrary::Options options;
    options.folders = {dir / "Photos"};
    options.indexFile = dir / "data" / "PhotoLibrary.sqlite";
    options.thumbnailCache = dir / "cache" / "PhotoThumbnails";
    options.privateFolder = dir / "private" / "CorvelPhotos";
    fs::create_directories(options.folders.front());
    return options;
}

Coordinate moved(Coordinate from, double azimuth, double meters)
{
    double latitude = 0;
    double longitude = 0;
    GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, azimuth, meters, latitude, longitude);
    return {latitude, longitude};
}

std::optional<PhotoAsset> byName(const PhotoLibrary& library, const std::string& name)
{
    for (auto& item : library.assetsCreatedBetween(dateFromSeconds(0), dateFromSeconds(4e9), false))
        if (item.fileName == name)
            return item;
    return std::nullopt;
}

test::ExifFields dated(std::string dateTime)
{
    test::ExifFields fields;
    fields.dateTimeOriginal = std::move(dateTime);
    fields.offset = "+02:00";
    return fields;
}

class PhotoLibraryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    PhotoLibrary::Options options = optionsIn(dir);
    fs::path photos = options.folders.front();
};

TEST_F(PhotoLibraryTest, ExifDateOffsetAndPositionAreIndexed)
{
    test::writeJpeg(photos / "IMG_1.JPG", 64, 48,
                    {"2024:06:10 08:13:20", "9", "+02:00", 45.832622, 6.865175, 0});
    test::writeJpeg(photos / "IMG_2.JPG", 64, 48, {"2024:06:10 08:13:20", "2", "+02:00", {}, {}, 6});
    test::writeJpeg(photos / "IMG_3.JPG", 64, 48);
    PhotoLibrary library(options);
    const auto report = library.rescan();
    EXPECT_EQ(report, (PhotoLibrary::ScanReport{3, 0, 0, 0}));

    const auto first = byName(library, "IMG_1.JPG");
    ASSERT_TRUE(first && first->creationDate && first->location);
    EXPECT_NEAR(secondsSince1970(*first->creationDate), T + 0.9, 1e-6);
    EXPECT_NEAR(first->location->latitude, 45.832622, 1e-8);
    EXPECT_NEAR(first->location->longitude, 6.865175, 1e-8);
    EXPECT_EQ(first->mediaType, PhotoMediaType::image);
    EXPECT_EQ(first->localIdentifier.size(), 36U);
    // Orientation 6 shows the stored picture a quarter turned.
    const auto second = byName(library, "IMG_2.JPG");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pixelWidth, 48);
    EXPECT_EQ(second->pixelHeight, 64);

    // The key keeps the whole seconds: T + 0.9 s and T + 0.2 s share it.
    EXPECT_EQ(service::mediaKey(*first), "IMG_1.JPG|1718000000");
    EXPECT_EQ(service::makeMediaIdentity(*second).key, "IMG_2.JPG|1718000000");
    // The undated third photo is indexed, but lies in no window.
    EXPECT_EQ(library.count(), 3U);
    EXPECT_FALSE(byName(library, "IMG_3.JPG"));
}

TEST(MediaIdentityTest, KeysOfDatesNamesAndIdentifiers)
{
    PhotoAsset asset;
    asset.localIdentifier = "0A6C3B1E-6F10-4C2B-9F43-1D2E3F405162";
    asset.fileName = "IMG_1.JPG";
    EXPECT_EQ(service::mediaKey(asset), "IMG_1.JPG|");
    EXPECT_EQ(service::mediaIdentity(asset), (MediaIdentity{"IMG_1.JPG|", "IMG_1.JPG", std::nullopt}));
    asset.creationDate = dateFromSeconds(T + 0.9);
    EXPECT_EQ(service::mediaKey(asset), "IMG_1.JPG|1718000000");
    asset.creationDate = dateFromSeconds(T + 0.2);
    EXPECT_EQ(service::mediaKey(asset), "IMG_1.JPG|1718000000");
    // Without a resource, the identifier stands for the file name.
    asset.fileName.clear();
    EXPECT_EQ(service::mediaKey(asset), asset.localIdentifier + "|1718000000");
}

TEST(MediaMetadataTest, ExifDatesAndIso6709Positions)
{
    EXPECT_EQ(MediaMetadataReader::exifDate("2024:06:10 08:13:20", "", "+02:00"), dateFromSeconds(T));
    EXPECT_EQ(MediaMetadataReader::exifDate("2024:06:10 01:13:20", "5", "-05:00"), dateFromSeconds(T + 0.5));
    {
        // Without an offset, the civil time of the system's zone (summer time in Paris).
        test::TimeZoneScope paris("Europe/Paris");
        EXPECT_EQ(MediaMetadataReader::exifDate("2024:06:10 08:13:20", "", ""), dateFromSeconds(T));
    }
    EXPECT_FALSE(MediaMetadataReader::exifDate("    :  :     :  :  ", "", ""));
    EXPECT_FALSE(MediaMetadataReader::exifDate("2024:13:10 08:13:20", "", ""));

    const auto paris = VideoProbe::iso6709("+48.8566+002.3522+035.000/");
    ASSERT_TRUE(paris);
    EXPECT_DOUBLE_EQ(paris->latitude, 48.8566);
    EXPECT_DOUBLE_EQ(paris->longitude, 2.3522);
    const auto south = VideoProbe::iso6709("-33.8688+151.2093/");
    ASSERT_TRUE(south);
    EXPECT_DOUBLE_EQ(south->latitude, -33.8688);
    // libavformat prints the numbers it reads back in the process locale.
    EXPECT_EQ(VideoProbe::iso6709("+48,8566+002,3522/"), paris);
    EXPECT_FALSE(VideoProbe::iso6709("48.8566,2.3522"));
    EXPECT_FALSE(VideoProbe::iso6709("+98.0+002.0/"));
}

TEST_F(PhotoLibraryTest, RescanFollowsRenameDeletionAndEdit)
{
    test::writeJpeg(photos / "A.JPG", 32, 32, dated("2024:06:10 08:13:20"));
    test::writeJpeg(photos / "B.JPG", 32, 32, dated("2024:06:10 08:13:21"));
    test::writeJpeg(photos / "C.JPG", 32, 32, dated("2024:06:10 08:13:22"));
    fs::create_directories(photos / "2024");
    test::writeJpeg(photos / "2024" / "D.JPG", 32, 32, dated("2024:06:10 08:13:23"));
    // Hidden entries and symbolic links are not the library's.
    fs::create_directories(photos / ".thumbnails");
    test::writeJpeg(photos / ".thumbnails" / "E.JPG", 32, 32, dated("2024:06:10 08:13:24"));
    fs::create_symlink(photos / "A.JPG", photos / "link.JPG");
    fs::create_directory_symlink(photos / "2024", photos / "link-2024");
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{4, 0, 0, 0}));
    const auto a = byName(library, "A.JPG");
    const auto c = byName(library, "C.JPG");
    const auto d = byName(library, "D.JPG");
    ASSERT_TRUE(a && c && d);
    ASSERT_TRUE(library.setFavorite(c->localIdentifier, true));

    fs::rename(photos / "A.JPG", photos / "A-renamed.JPG");
    fs::remove(photos / "B.JPG");
    test::writeJpeg(photos / "C.JPG", 40, 30, dated("2024:06:10 09:00:00"));
    fs::last_write_time(photos / "C.JPG", fs::last_write_time(photos / "C.JPG") + std::chrono::seconds(5));

    std::vector<double> progress;
    EXPECT_EQ(library.rescan([&](double f) { progress.push_back(f); }), (PhotoLibrary::ScanReport{0, 2, 1, 1}));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(library.count(), 3U);
    const auto renamed = byName(library, "A-renamed.JPG");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->localIdentifier, a->localIdentifier);
    EXPECT_EQ(service::mediaKey(*renamed), "A-renamed.JPG|1718000000");
    const auto edited = service::asset(library, c->localIdentifier);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->creationDate, dateFromSeconds(T + 2800));
    EXPECT_EQ(edited->pixelWidth, 40);
    EXPECT_TRUE(edited->isFavorite);
    EXPECT_EQ(service::asset(library, d->localIdentifier), d);
    EXPECT_FALSE(service::asset(library, "00000000-0000-4000-8000-000000000000"));

    // Nothing changed: nothing is read again.
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
    // A folder taken off the list takes its items with it.
    PhotoLibrary::Options narrower = options;
    narrower.folders = {photos / "2024"};
    PhotoLibrary only2024(narrower);
    EXPECT_EQ(only2024.rescan(), (PhotoLibrary::ScanReport{0, 0, 2, 1}));
}

// A rescan keeps the index's rows for the next one: what was written to the
// index beside it (by the library itself, another process, another library
// over the same file) is read again, never taken from what it kept.
TEST_F(PhotoLibraryTest, ARescanSeesWhatWasWrittenToTheIndexBesideIt)
{
    test::writeJpeg(photos / "A.JPG", 32, 32, dated("2024:06:10 08:13:20"));
    test::writeJpeg(photos / "B.JPG", 32, 32, dated("2024:06:10 08:13:21"));
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{2, 0, 0, 0}));
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 2}));

    // A copy the library indexed itself, with the date it was given.
    test::writeJpeg(photos / "C.JPG", 32, 32, dated("2024:06:10 08:13:22"));
    const std::string c = library.addFile(photos / "C.JPG", dateFromSeconds(T + 600), std::nullopt);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
    EXPECT_EQ(service::asset(library, c)->creationDate, dateFromSeconds(T + 600));

    // Another process forgot one row and marked another to be read again.
    {
        StoreConnection other(options.indexFile.string());
        other.execute("DELETE FROM items WHERE file_name = 'A.JPG';"
                      "UPDATE items SET mtime = -1 WHERE file_name = 'B.JPG';");
    }
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{1, 1, 0, 1}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));

    // Another library over the same index, its folders elsewhere, removed them all.
    PhotoLibrary::Options elsewhere = options;
    elsewhere.folders = {dir / "Elsewhere"};
    fs::create_directories(elsewhere.folders.front());
    ASSERT_EQ(PhotoLibrary(elsewhere).rescan(), (PhotoLibrary::ScanReport{0, 0, 3, 0}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{3, 0, 0, 0}));
    EXPECT_EQ(library.count(), 3U);
}

// The rows a rescan wrote are kept for the next one as the index holds
// them: after each change the next rescan reads nothing again, a file moved
// twice (its time touched, so only its kept content tells it) keeps its
// identifier, a removed file put back is a new item, and a library reading
// the index afresh sees the same.
TEST_F(PhotoLibraryTest, TheRowsARescanWroteAreKeptAsTheIndexHoldsThem)
{
    test::writeJpeg(photos / "A.JPG", 32, 32, dated("2024:06:10 08:13:20"));
    test::writeJpeg(photos / "B.JPG", 32, 32, dated("2024:06:10 08:13:21"));
    fs::create_directories(photos / "Sub");
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{2, 0, 0, 0}));
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 2}));
    const std::string a = byName(library, "A.JPG")->localIdentifier;
    const std::string b = byName(library, "B.JPG")->localIdentifier;
    const auto touched = [](const fs::path& path, int seconds) {
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    };

    // Edited, then added: read once each.
    test::writeJpeg(photos / "B.JPG", 40, 30, dated("2024:06:10 09:00:00"));
    touched(photos / "B.JPG", 5);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 1, 0, 1}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 2}));
    test::writeJpeg(photos / "C.JPG", 32, 32, dated("2024:06:10 08:13:22"));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{1, 0, 0, 2}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));

    // Moved twice, its time touched each time.
    fs::rename(photos / "A.JPG", photos / "Sub" / "A2.JPG");
    touched(photos / "Sub" / "A2.JPG", 7);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 1, 0, 2}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
    fs::rename(photos / "Sub" / "A2.JPG", photos / "A3.JPG");
    touched(photos / "A3.JPG", 9);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 1, 0, 2}));
    EXPECT_EQ(byName(library, "A3.JPG")->localIdentifier, a);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));

    // Removed, then put back: another item.
    const fs::path aside = dir / "B-aside.JPG";
    fs::rename(photos / "B.JPG", aside);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 1, 2}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 2}));
    fs::rename(aside, photos / "B.JPG");
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{1, 0, 0, 2}));
    EXPECT_NE(byName(library, "B.JPG")->localIdentifier, b);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
    EXPECT_EQ(library.count(), 3U);

    // A library reading the index afresh finds it as the kept rows said.
    EXPECT_EQ(PhotoLibrary(options).rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
}

// A library kept open through many rescans, files removed, added and moved
// at each, keeps in memory the rows the index holds: the rows let go make
// room for others, the next rescan finds every file unchanged, a moved file
// keeps its identifier, and a library reading the index afresh agrees.
TEST_F(PhotoLibraryTest, RowsKeptThroughManyComingsAndGoingsStayTheIndexs)
{
    const auto write = [&](int n) {
        char date[32];
        std::snprintf(date, sizeof date, "2024:06:10 %02d:%02d:%02d", 8 + n / 3600, n / 60 % 60, n % 60);
        const fs::path folder = photos / std::to_string(n % 4);
        fs::create_directories(folder);
        const fs::path path = folder / ("IMG_" + std::to_string(n) + ".JPG");
        test::writeJpeg(path, 16, 12, dated(date));
        return path;
    };
    std::vector<fs::path> live;
    int next = 0;
    for (; next < 120; ++next)
        live.push_back(write(next));
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{120, 0, 0, 0}));
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 30; ++i)
            fs::remove(live[static_cast<std::size_t>(i)]);
        live.erase(live.begin(), live.begin() + 30);
        for (int i = 0; i < 30; ++i, ++next)
            live.push_back(write(next));
        // Moved into another folder under another name.
        const fs::path from = live.front();
        const std::string id = byName(library, from.filename().string())->localIdentifier;
        const fs::path to = photos / std::to_string((round + 1) % 4) / ("MOVED_" + std::to_string(round) + ".JPG");
        fs::rename(from, to);
        live.front() = to;
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{30, 1, 30, 89})) << "round " << round;
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 120})) << "round " << round;
        const auto moved = byName(library, to.filename().string());
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->localIdentifier, id);
    }
    EXPECT_EQ(library.count(), 120U);
    EXPECT_EQ(PhotoLibrary(options).rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 120}));
}

// A folder of more entries than one read of the folder gives (as a camera's
// import tool leaves thousands in one folder) is listed whole: every photo
// among the other files and the folder in their midst is found, once.
TEST_F(PhotoLibraryTest, AFolderOfThousandsOfEntriesIsListedWhole)
{
    constexpr int count = 1'500;
    const fs::path model = dir / "model.jpg";
    test::writeJpeg(model, 16, 12, dated("2024:06:10 08:13:20"));
    const fs::path folder = photos / "Import";
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string stem = "Imported from the camera card " + std::to_string(i);
        fs::copy_file(model, folder / (stem + ".JPG"));
        if (i % 10 == 0)
            std::ofstream(folder / (stem + ".txt")) << "note";
        if (i == count / 2) {
            fs::create_directories(folder / "Inside");
            fs::copy_file(model, folder / "Inside" / "Within.JPG");
        }
    }
    PhotoLibrary library(options);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{count + 1, 0, 0, 0}));
    EXPECT_EQ(library.count(), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, count + 1}));
    EXPECT_EQ(PhotoLibrary(options).rescan(), (PhotoLibrary::ScanReport{0, 0, 0, count + 1}));
}

// A library that reads a large index afresh (a process's first rescan) reads
// its rows in parts beside the walk: every row is found whatever part it
// fell in, rowids left apart by deletions included; the rows another
// connection deleted come back as new items, the others keep their
// identifiers; the thumbnail cache keeps the thumbnails of the items there.
TEST_F(PhotoLibraryTest, ALargeIndexReadAfreshFindsEveryRowAndKeepsItsThumbnails)
{
    constexpr int count = 9'000;
    const fs::path model = dir / "model.jpg";
    test::writeJpeg(model, 16, 12, dated("2024:06:10 08:13:20"));
    for (int i = 0; i < count; ++i) {
        const fs::path folder = photos / std::to_string(i % 30);
        if (i < 30)
            fs::create_directories(folder);
        fs::copy_file(model, folder / ("IMG_" + std::to_string(i) + ".JPG"));
    }
    const auto identifiers = [&] {
        std::map<std::string, std::string> byPath;
        StoreConnection index(options.indexFile.string());
        auto rows = index.prepare("SELECT path, id FROM items");
        while (rows.step())
            byPath.emplace(rows.text(0).value_or(""), rows.text(1).value_or(""));
        return byPath;
    };
    ASSERT_EQ(PhotoLibrary(options).rescan(), (PhotoLibrary::ScanReport{count, 0, 0, 0}));
    const auto before = identifiers();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(PhotoLibrary(options).rescan(), (PhotoLibrary::ScanReport{0, 0, 0, count}));
    EXPECT_EQ(identifiers(), before);

    // A thumbnail of an item there, and one of an item the index never held.
    const auto thumbnailOf = [&](const std::string& id) {
        const std::string digest = Digest::toHex(
            Digest::sha256(std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size())));
        return options.thumbnailCache / (digest.substr(0, 16) + "-40x40-" + std::string(24, 'a') + ".jpg");
    };
    // Every seventh row forgotten by another connection: rowids with gaps.
    {
        StoreConnection other(options.indexFile.string());
        other.execute("DELETE FROM items WHERE rowid % 7 = 0");
    }
    const auto left = identifiers();
    const std::size_t forgotten = before.size() - left.size();
    ASSERT_GT(forgotten, 1'000U);
    fs::create_directories(options.thumbnailCache);
    const fs::path kept = thumbnailOf(left.rbegin()->second);
    const fs::path stray = thumbnailOf("not-an-item");
    std::ofstream(kept) << "thumbnail";
    std::ofstream(stray) << "thumbnail";
    PhotoLibrary afresh(options);
    EXPECT_EQ(afresh.rescan(), (PhotoLibrary::ScanReport{forgotten, 0, 0, count - forgotten}));
    EXPECT_EQ(afresh.count(), static_cast<std::size_t>(count));
    const auto after = identifiers();
    std::size_t same = 0;
    for (const auto& [path, id] : after)
        same += before.at(path) == id ? 1 : 0;
    EXPECT_EQ(same, count - forgotten);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_EQ(afresh.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, count}));
}

TEST_F(PhotoLibraryTest, AFolderThatCannotBeListedWholeKeepsItsItemsAndFavourites)
{
    const fs::path disk = dir / "Disk";
    fs::create_directories(disk / "2024");
    test::writeJpeg(photos / "A.JPG", 32, 32, dated("2024:06:10 08:13:20"));
    test::writeJpeg(disk / "B.JPG", 32, 32, dated("2024:06:10 08:13:21"));
    test::writeJpeg(disk / "2024" / "C.JPG", 32, 32, dated("2024:06:10 08:13:22"));
    options.folders = {photos, disk};
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{3, 0, 0, 0}));
    const auto b = byName(library, "B.JPG");
    const auto c = byName(library, "C.JPG");
    ASSERT_TRUE(b && c);
    ASSERT_TRUE(library.setFavorite(b->localIdentifier, true));
    EXPECT_TRUE(library.lastScanFolders().unavailable.empty());
    EXPECT_EQ(library.lastScanFolders().listed.size(), 3U);

    // The disk away (unmounted, renamed): nothing of it is removed, all of it is marked.
    const fs::path away = dir / "Away";
    fs::rename(disk, away);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 1}));
    EXPECT_EQ(library.count(), 3U);
    EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{disk});
    EXPECT_EQ(library.lastScanFolders().missing, std::vector<fs::path>{disk});
    auto kept = service::asset(library, b->localIdentifier);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->available);
    EXPECT_TRUE(kept->isFavorite);
    EXPECT_TRUE(service::asset(library, byName(library, "A.JPG")->localIdentifier)->available);

    // Back: whole again under the same identifiers, the favourite with it.
    fs::rename(away, disk);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
    EXPECT_TRUE(library.lastScanFolders().unavailable.empty());
    const auto whole = service::asset(library, b->localIdentifier);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->path, b->path);
    EXPECT_EQ(whole->creationDate, b->creationDate);
    EXPECT_TRUE(whole->isFavorite);
    EXPECT_TRUE(whole->available);
    EXPECT_TRUE(service::asset(library, c->localIdentifier)->available);

    // A complete listing without a file removes it: a plain file took the subfolder's name.
    fs::rename(disk / "2024", dir / "2024-aside");
    {
        std::ofstream blocker(disk / "2024");
    }
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 1, 2}));

    // A folder this user cannot read (root reads everything: nothing to show there).
    if (::geteuid() != 0) {
        fs::create_directories(disk / "Locked");
        test::writeJpeg(disk / "Locked" / "D.JPG", 32, 32, dated("2024:06:10 08:13:23"));
        ASSERT_EQ(library.rescan().added, 1U);
        fs::permissions(disk / "Locked", fs::perms::none);
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 2}));
        EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{disk / "Locked"});
        EXPECT_FALSE(byName(library, "D.JPG")->available);
        fs::permissions(disk / "Locked", fs::perms::owner_all);
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));
        EXPECT_TRUE(byName(library, "D.JPG")->available);
    }
}

TEST_F(PhotoLibraryTest, AMountPointLeftEmptyKeepsItsItemsUntilItsDiskIsBack)
{
    // The disk is the chosen folder itself, or a folder inside a chosen one.
    struct Layout {
        const char* name;
        bool chosenIsMountPoint;
    };
    for (const Layout layout : {Layout{"chosen", true}, Layout{"inside", false}}) {
        SCOPED_TRACE(layout.name);
        const fs::path root = dir / layout.name;
        const fs::path mountPoint = layout.chosenIsMountPoint ? root / "media" / "Disque" : root / "Photos" / "Carte";
        test::PluggableDisk disk(root / "disk", mountPoint);
        if (!disk.ready())
            GTEST_SKIP() << disk.why();
        fs::create_directories(disk.content() / "2024");
        fs::create_directories(root / "Photos");
        test::writeJpeg(disk.content() / "A.JPG", 32, 32, dated("2024:06:10 08:13:20"));
        test::writeJpeg(disk.content() / "B.JPG", 32, 32, dated("2024:06:10 08:13:21"));
        test::writeJpeg(disk.content() / "2024" / "C.JPG", 32, 32, dated("2024:06:10 08:13:22"));
        test::writeJpeg(root / "Photos" / "D.JPG", 32, 32, dated("2024:06:10 08:13:23"));
        ASSERT_TRUE(disk.plug());
        PhotoLibrary::Options here = options;
        here.indexFile = root / "PhotoLibrary.sqlite";
        here.folders = {root / "Photos"};
        if (layout.chosenIsMountPoint)
            here.folders.push_back(mountPoint);
        std::map<std::string, std::string> ids;
        std::string favourite;
        {
            PhotoLibrary library(here);
            ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{4, 0, 0, 0}));
            for (const PhotoAsset& a : library.allAssets())
                ids[a.path.string()] = a.localIdentifier;
            favourite = ids.at((mountPoint / "B.JPG").string());
            ASSERT_TRUE(library.setFavorite(favourite, true));
        }

        // Started again with the disk away, its mount point an empty folder:
        // nothing goes, however many rescans, and the disk's folder is said away.
        ASSERT_TRUE(disk.unplug());
        ASSERT_TRUE(fs::is_directory(mountPoint) && fs::is_empty(mountPoint));
        {
            PhotoLibrary library(here);
            for (int scan = 0; scan < 2; ++scan) {
                EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 1}));
                EXPECT_EQ(library.count(), 4U);
                EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{mountPoint});
            }
            const auto kept = service::asset(library, favourite);
            ASSERT_TRUE(kept);
            EXPECT_TRUE(kept->isFavorite);
            EXPECT_FALSE(kept->available);
            EXPECT_TRUE(byName(library, "D.JPG")->available);

            // Back: whole, under the same identifiers, the favourite with it.
            ASSERT_TRUE(disk.plug());
            EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 4}));
            EXPECT_TRUE(library.lastScanFolders().unavailable.empty());
            for (const PhotoAsset& a : library.allAssets()) {
                EXPECT_EQ(ids[a.path.string()], a.localIdentifier) << a.path;
                EXPECT_TRUE(a.available) << a.path;
            }
            EXPECT_TRUE(service::asset(library, favourite)->isFavorite);

            // On its own disk, a file deleted is gone.
            fs::remove(disk.content() / "A.JPG");
            EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 1, 3}));
            // Emptied on its own disk: the user deleted them.
            if (!layout.chosenIsMountPoint) {
                fs::remove_all(disk.content() / "2024");
                fs::remove(disk.content() / "B.JPG");
                EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 2, 1}));
            }
        }
    }
}

TEST_F(PhotoLibraryTest, FoldersRenamedOverAndOverDuringRescansLoseNothing)
{
    // A file manager moving folders while the library walks them.
    constexpr int folders = 6;
    constexpr int perFolder = 8;
    for (int f = 0; f < folders; ++f) {
        fs::create_directories(photos / ("F" + std::to_string(f)) / "sub");
        for (int i = 0; i < perFolder; ++i)
            test::writeJpeg(photos / ("F" + std::to_string(f)) / (i % 2 == 0 ? "sub" : ".") / ("P" + std::to_string(i) + ".JPG"),
                            16 + f, 16 + i, dated("2024:06:10 08:" + std::to_string(10 + f) + ":" + std::to_string(10 + i)));
    }
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, static_cast<std::size_t>(folders * perFolder));
    std::set<std::string> ids;
    for (const PhotoAsset& a : library.allAssets())
        ids.insert(a.localIdentifier);

    std::atomic<bool> stop{false};
    std::thread mover([&] {
        for (long n = 0; !stop.load(); ++n) {
            const int f = static_cast<int>(n % folders);
            const fs::path a = photos / ("F" + std::to_string(f));
            const fs::path b = photos / ("Moved" + std::to_string(f));
            std::error_code ignored;
            fs::rename(a, b, ignored);
            fs::rename(b, a, ignored);
        }
    });
    for (int scan = 0; scan < 8; ++scan)
        EXPECT_EQ(library.rescan().removed, 0U) << scan;
    stop = true;
    mover.join();
    for (int scan = 0; scan < 3 && !library.lastScanFolders().settled; ++scan)
        library.rescan();
    library.rescan();
    std::set<std::string> after;
    for (const PhotoAsset& a : library.allAssets()) {
        after.insert(a.localIdentifier);
        EXPECT_TRUE(a.available) << a.path;
    }
    EXPECT_EQ(after, ids);
}

TEST_F(PhotoLibraryTest, TwinsRenamedInOneScanKeepTheirOwnDatesAndALinkedFolderIsFollowed)
{
    test::writeJpeg(photos / "A.JPG", 32, 32, dated("2024:06:10 08:13:20"));
    test::writeJpeg(photos / "B.JPG", 32, 32, dated("2024:06:10 09:13:20"));
    ASSERT_EQ(fs::file_size(photos / "A.JPG"), fs::file_size(photos / "B.JPG"));
    fs::last_write_time(photos / "B.JPG", fs::last_write_time(photos / "A.JPG"));
    // The chosen folder is a link to the photos: it is followed, the links inside it are not.
    const fs::path link = dir / "Linked";
    fs::create_directory_symlink(photos, link);
    options.folders = {link};
    PhotoLibrary library(options);
    ASSERT_TRUE(library.isReadable());
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{2, 0, 0, 0}));
    const auto a = byName(library, "A.JPG");
    const auto b = byName(library, "B.JPG");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->path, link / "A.JPG");

    // Both renamed at once: same size and time, told apart by what they hold.
    fs::rename(photos / "A.JPG", photos / "Z.JPG");
    fs::rename(photos / "B.JPG", photos / "Y.JPG");
    ASSERT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 2, 0, 0}));
    const auto z = service::asset(library, a->localIdentifier);
    const auto y = service::asset(library, b->localIdentifier);
    ASSERT_TRUE(z && y);
    EXPECT_EQ(z->fileName, "Z.JPG");
    EXPECT_EQ(z->creationDate, a->creationDate);
    EXPECT_EQ(y->fileName, "Y.JPG");
    EXPECT_EQ(y->creationDate, b->creationDate);
    // The former name still finds the item.
    const auto named = library.assetsNamed("A.JPG");
    ASSERT_EQ(named.size(), 1U);
    EXPECT_EQ(named.front().localIdentifier, a->localIdentifier);
}

// A folder chosen twice, itself and through a link to it: each file is one
// item; an index an earlier version wrote with each file twice keeps one
// row a file, and the favourite either had.
TEST_F(PhotoLibraryTest, AFolderChosenTwiceDirectlyAndThroughALinkListsEachFileOnce)
{
    for (int i = 0; i < 4; ++i)
        test::writeJpeg(photos / ("P" + std::to_string(i) + ".JPG"), 24, 24, dated("2024:06:10 08:13:2" + std::to_string(i)));
    fs::create_directories(photos / "2024");
    test::writeJpeg(photos / "2024" / "Q.JPG", 24, 24, dated("2024:06:10 08:14:00"));
    const fs::path link = dir / "Raccourci";
    fs::create_directory_symlink(photos, link);
    options.folders = {link};
    std::string favourite;
    {
        PhotoLibrary library(options);
        ASSERT_EQ(library.rescan().added, 5U);
        favourite = byName(library, "Q.JPG")->localIdentifier;
        ASSERT_TRUE(library.setFavorite(favourite, true));
    }
    // Chosen again, directly, then inside the first (its subfolder through the link).
    options.folders = {photos, link, link / "2024"};
    PhotoLibrary library(options);
    library.rescan();
    EXPECT_EQ(library.count(), 5U);
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 5}));
    const auto q = service::asset(library, favourite);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->isFavorite);
    EXPECT_TRUE(q->available);

    // What an earlier version left: the same file indexed under both paths,
    // the favourite on the second.
    ASSERT_TRUE(library.setFavorite(favourite, false));
    {
        StoreConnection index(options.indexFile.string());
        index.execute("INSERT INTO items (id, path, file_name, media_type, width, height, duration, favorite, size, mtime)"
                      " SELECT 'doublon', '" + (link / "P0.JPG").string() + "', file_name, media_type, width, height,"
                      " duration, 1, size, mtime FROM items WHERE file_name = 'P0.JPG'");
    }
    ASSERT_EQ(library.count(), 6U);
    EXPECT_EQ(library.rescan().removed, 1U);
    EXPECT_EQ(library.count(), 5U);
    const auto p0 = byName(library, "P0.JPG");
    ASSERT_TRUE(p0);
    EXPECT_EQ(p0->path, photos / "P0.JPG");
    EXPECT_TRUE(p0->isFavorite);
}

// A photo's identity follows its content and its disk, not the device
// number of the moment: another disk on the same device node leaves the
// first one's items unavailable, and that disk back on another device
// number, its files renamed, takes them back, favourites and all. The
// file system's identity (its UUID) stands in through the library's seam.
TEST_F(PhotoLibraryTest, ADiskBackOnAnotherDeviceWithItsFilesRenamedOrAnotherOnItsNodeLosesNothing)
{
    const fs::path mountPoint = dir / "media" / "Disque";
    test::PluggableDisk diskA(dir / "diskA", mountPoint);
    if (!diskA.ready())
        GTEST_SKIP() << diskA.why();
    std::string mounted; // the UUID of the file system plugged on the mount point
    options.folders = {photos, mountPoint};
    options.volumeOf = [&](const fs::path& folder) {
        const std::string& text = folder.native();
        if (!mounted.empty() && text.compare(0, mountPoint.native().size(), mountPoint.native()) == 0)
            return "uuid:" + mounted + "|/";
        return PhotoLibrary::volumeOf(folder);
    };
    fs::create_directories(diskA.content() / "2024");
    for (int i = 0; i < 6; ++i)
        test::writeJpeg(diskA.content() / ("DSC_000" + std::to_string(i) + ".JPG"), 32, 32,
                        dated("2024:06:10 08:13:2" + std::to_string(i)));
    test::writeJpeg(diskA.content() / "2024" / "DSC_0100.JPG", 32, 32, dated("2024:06:11 08:00:00"));
    test::writeJpeg(photos / "Ici.JPG", 32, 32, dated("2024:06:12 08:00:00"));
    ASSERT_TRUE(diskA.plug());
    mounted = "AAAA-1111";
    struct stat onA {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &onA), 0);
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, 8U);
    std::map<std::string, std::string> idsOfA; // by content, as the old names say
    for (const PhotoAsset& a : library.allAssets())
        if (a.path.native().starts_with(mountPoint.native()))
            idsOfA[a.fileName] = a.localIdentifier;
    ASSERT_EQ(idsOfA.size(), 7U);
    ASSERT_TRUE(library.setFavorite(idsOfA.at("DSC_0001.JPG"), true));
    ASSERT_TRUE(library.setFavorite(idsOfA.at("DSC_0100.JPG"), true));

    // Another disk on the same device node (the same file system here, its
    // content changed for another disk's): one of its names is a name of A's.
    ASSERT_TRUE(diskA.unplug());
    mounted.clear();
    const fs::path stash = dir / "contenu-de-A";
    fs::copy(diskA.content(), stash, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(diskA.content()))
        fs::remove_all(entry.path());
    test::writeJpeg(diskA.content() / "DSC_0001.JPG", 48, 40, dated("2025:01:01 10:00:00"));
    test::writeJpeg(diskA.content() / "B.JPG", 48, 40, dated("2025:01:01 10:00:01"));
    ASSERT_TRUE(diskA.plug());
    mounted = "BBBB-2222";
    struct stat onB {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &onB), 0);
    ASSERT_EQ(onB.st_dev, onA.st_dev) << "the same device number";
    library.rescan();
    EXPECT_EQ(library.count(), 10U) << "A's seven kept, B's own two files beside them";
    for (const auto& [name, id] : idsOfA) {
        const auto kept = service::asset(library, id);
        ASSERT_TRUE(kept) << name;
        EXPECT_FALSE(kept->available) << name;
    }
    EXPECT_TRUE(service::asset(library, idsOfA.at("DSC_0001.JPG"))->isFavorite);
    EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{mountPoint});
    const auto b = byName(library, "B.JPG");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->available);
    // B's photo under the name of one of A's is an item of its own.
    std::string sameNameOfB;
    for (const PhotoAsset& a : library.allAssets())
        if (a.path == mountPoint / "DSC_0001.JPG" && a.available)
            sameNameOfB = a.localIdentifier;
    ASSERT_NE(sameNameOfB, "");
    EXPECT_NE(sameNameOfB, idsOfA.at("DSC_0001.JPG"));
    EXPECT_FALSE(service::asset(library, sameNameOfB)->isFavorite);

    // A back, on another device number, every file renamed.
    ASSERT_TRUE(diskA.unplug());
    mounted.clear();
    test::PluggableDisk diskA2(dir / "diskA2", mountPoint);
    ASSERT_TRUE(diskA2.ready());
    fs::create_directories(diskA2.content() / "2024");
    for (int i = 0; i < 6; ++i)
        fs::copy_file(stash / ("DSC_000" + std::to_string(i) + ".JPG"), diskA2.content() / ("IMG_" + std::to_string(i) + ".JPG"));
    fs::copy_file(stash / "2024" / "DSC_0100.JPG", diskA2.content() / "2024" / "IMG_100.JPG");
    ASSERT_TRUE(diskA2.plug());
    mounted = "AAAA-1111";
    struct stat onA2 {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &onA2), 0);
    ASSERT_NE(onA2.st_dev, onA.st_dev) << "another device number";
    library.rescan();
    EXPECT_EQ(library.count(), 10U) << "no row twice";
    for (const auto& [name, id] : idsOfA) {
        const auto back = service::asset(library, id);
        ASSERT_TRUE(back) << name;
        EXPECT_TRUE(back->available) << name;
        EXPECT_TRUE(back->fileName.starts_with("IMG_")) << name;
        EXPECT_EQ(back->isFavorite, name == "DSC_0001.JPG" || name == "DSC_0100.JPG") << name;
    }
    EXPECT_EQ(service::asset(library, idsOfA.at("DSC_0001.JPG"))->fileName, "IMG_1.JPG");
    EXPECT_FALSE(service::asset(library, b->localIdentifier)->available) << "B's disk is away now, its row kept";
    EXPECT_FALSE(service::asset(library, sameNameOfB)->available);
    EXPECT_EQ(service::asset(library, sameNameOfB)->path, mountPoint / "DSC_0001.JPG");
    EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{mountPoint});
}

// A bind mount on the same file system as its mount point: away, the empty
// folder it leaves has the same device number, but another mount (the place
// of the file system mounted there): its items are kept. A folder a mount
// covers keeps its own the same way while covered.
TEST_F(PhotoLibraryTest, ABindMountAndAFolderAMountCoversKeepTheirItemsWhileAway)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    const fs::path source = dir / "stockage" / "Photos";
    const fs::path mountPoint = dir / "mnt" / "Photos";
    fs::create_directories(source);
    fs::create_directories(mountPoint);
    for (int i = 0; i < 3; ++i)
        test::writeJpeg(source / ("S" + std::to_string(i) + ".JPG"), 32, 32, dated("2024:06:10 09:00:0" + std::to_string(i)));
    struct Mount {
        const fs::path& source;
        const fs::path& point;
        bool on = false;
        bool plug() { return on = ::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0; }
        bool unplug() { return !(on = ::umount2(point.c_str(), MNT_DETACH) != 0); }
        ~Mount()
        {
            if (on)
                ::umount2(point.c_str(), MNT_DETACH);
        }
    } bind{source, mountPoint};
    ASSERT_TRUE(bind.plug()) << std::strerror(errno);
    struct stat mountedInfo {};
    struct stat parentInfo {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &mountedInfo), 0);
    ASSERT_EQ(::stat(mountPoint.parent_path().c_str(), &parentInfo), 0);
    ASSERT_EQ(mountedInfo.st_dev, parentInfo.st_dev) << "one file system";
    options.folders = {mountPoint};
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, 3U);
    std::map<std::string, std::string> ids;
    for (const PhotoAsset& a : library.allAssets())
        ids[a.fileName] = a.localIdentifier;
    ASSERT_TRUE(library.setFavorite(ids.at("S1.JPG"), true));

    // Away: the empty folder left is on the same device; nothing goes.
    ASSERT_TRUE(bind.unplug());
    ASSERT_TRUE(fs::is_empty(mountPoint));
    for (int scan = 0; scan < 2; ++scan) {
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 0}));
        EXPECT_EQ(library.count(), 3U);
        EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{mountPoint});
    }
    EXPECT_TRUE(service::asset(library, ids.at("S1.JPG"))->isFavorite);
    EXPECT_FALSE(service::asset(library, ids.at("S1.JPG"))->available);

    // A file of the folder itself while nothing is mounted there, covered
    // once the mount is back: kept, unavailable, with its favourite.
    test::writeJpeg(mountPoint / "Dessous.JPG", 32, 32, dated("2024:06:10 10:00:00"));
    ASSERT_EQ(library.rescan().added, 1U);
    const std::string below = byName(library, "Dessous.JPG")->localIdentifier;
    ASSERT_TRUE(library.setFavorite(below, true));
    ASSERT_TRUE(bind.plug());
    library.rescan();
    EXPECT_EQ(library.count(), 4U);
    for (const auto& [name, id] : ids) {
        const auto back = service::asset(library, id);
        ASSERT_TRUE(back) << name;
        EXPECT_TRUE(back->available) << name;
    }
    EXPECT_TRUE(service::asset(library, ids.at("S1.JPG"))->isFavorite);
    EXPECT_FALSE(service::asset(library, below)->available);
    EXPECT_TRUE(service::asset(library, below)->isFavorite);
    EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{mountPoint});
}

class QueryTest : public PhotoLibraryTest {
protected:
    const Coordinate start{45.9, 6.1};
    std::vector<Coordinate> track;
    std::unique_ptr<PhotoLibrary> library;

    void SetUp() override
    {
        for (int i = 0; i < 10; ++i)
            track.push_back(moved(start, 90, 100.0 * i));
        library = std::make_unique<PhotoLibrary>(options);
    }

    std::string add(const std::string& name, double date, std::optional<Coordinate> location)
    {
        test::writeJpeg(photos / name, 8, 8);
        return library->addFile(photos / name, dateFromSeconds(date), location);
    }

    std::vector<std::string> names(const std::vector<PhotoAsset>& items)
    {
        std::vector<std::string> result;
        for (const auto& item : items)
            result.push_back(item.fileName);
        return result;
    }
};

TEST_F(QueryTest, WindowAndRadiusWithInclusiveBounds)
{
    const Coordinate onTrack = track[3];
    add("late-unlocated.JPG", T + 3600, std::nullopt);
    add("start.JPG", T, onTrack);
    add("far.JPG", T + 60, moved(track[9], 90, 301));
    add("before.JPG", T - 1, onTrack);
    add("after.JPG", T + 3601, onTrack);
    const Coordinate atEdge = moved(track[9], 90, 300);
    add("edge.JPG", T + 30, atEdge);

    const double edge = geodesicDistance(atEdge, track[9]);
    const auto found = service::fetchAssets(*library, dateFromSeconds(T), dateFromSeconds(T + 3600), track, edge);
    EXPECT_EQ(names(found), (std::vector<std::string>{"start.JPG", "edge.JPG", "late-unlocated.JPG"}));
    // Exactly at the radius is in; the least bit farther is out.
    const auto narrower = service::fetchAssets(*library, dateFromSeconds(T), dateFromSeconds(T + 3600), track,
                                               std::nextafter(edge, 0.0));
    EXPECT_EQ(names(narrower), (std::vector<std::string>{"start.JPG", "late-unlocated.JPG"}));
    EXPECT_EQ(names(service::fetchAssets(*library, dateFromSeconds(T), dateFromSeconds(T + 3600), track, 300)),
              (std::vector<std::string>{"start.JPG", "edge.JPG", "late-unlocated.JPG"}));

    // One instant is a window; start after end, or no track, give nothing.
    EXPECT_EQ(names(service::fetchAssets(*library, dateFromSeconds(T), dateFromSeconds(T), track, 300)),
              (std::vector<std::string>{"start.JPG"}));
    EXPECT_TRUE(service::fetchAssets(*library, dateFromSeconds(T + 1), dateFromSeconds(T), track, 300).empty());
    EXPECT_TRUE(service::fetchAssets(*library, dateFromSeconds(T), dateFromSeconds(T + 3600), {}, 300).empty());
}

TEST_F(QueryTest, LongTracksAreSampledEvenly)
{
    // Every coordinate far away but those named: the item near one of them is
    // found only when that coordinate is among the sampled ones.
    const Coordinate far{10, 10};
    auto trackNear = [&](std::size_t count, std::size_t index) {
        std::vector<Coordinate> coordinates(count, far);
        coordinates[index] = start;
        return coordinates;
    };
    add("here.JPG", T, start);
    const Date from = dateFromSeconds(T - 10);
    const Date to = dateFromSeconds(T + 10);
    // 5,000 coordinates: step 2.5, so entries 0, 2, 5, 7, 10, … are tested.
    for (const auto& [index, kept] : std::vector<std::pair<std::size_t, bool>>{
             {0, true}, {1, false}, {2, true}, {3, false}, {4, false}, {5, true}, {7, true}, {4997, true}, {4999, false}})
        EXPECT_EQ(service::fetchAssets(*library, from, to, trackNear(5000, index), 300).size(), kept ? 1U : 0U)
            << "index " << index;
    // 2,000 or fewer are tested whole.
    EXPECT_EQ(service::fetchAssets(*library, from, to, trackNear(2000, 1999), 300).size(), 1U);
    EXPECT_EQ(service::fetchAssets(*library, from, to, trackNear(2000, 1), 300).size(), 1U);
}

TEST_F(QueryTest, AttachedItemsAreFoundWithinTwoSeconds)
{
    const std::string sameSecond = add("IMG_1.JPG", T + 0.2, track[0]);
    add("IMG_2.JPG", T + 100, std::nullopt);
    add("IMG_3.JPG", T + 50, std::nullopt);
    const auto alreadyFound = service::asset(*library, sameSecond);
    ASSERT_TRUE(alreadyFound);

    std::vector<MediaPlacement> placements{
        {"IMG_2.JPG", T + 100.7, std::nullopt, std::nullopt, false, true},
        {"IMG_1.JPG", T + 0.9, std::nullopt, std::nullopt, false, true},
        {"IMG_3.JPG", T + 50, std::nullopt, std::nullopt, false, false}, // not attached
        {"IMG_9.JPG", std::nullopt, std::nullopt, std::nullopt, false, true}, // no date: never found
        {"IMG_3.JPG", T + 53, std::nullopt, std::nullopt, false, true}, // another second: another key
    };
    // IMG_1 (T + 0.2) has the key of the placement at T + 0.9 and lies in its window.
    EXPECT_EQ(names(service::fetchAttachedAssets(*library, placements, {})),
              (std::vector<std::string>{"IMG_1.JPG", "IMG_2.JPG"}));
    // What was already found is neither looked for nor returned again.
    EXPECT_EQ(names(service::fetchAttachedAssets(*library, placements, std::span(&*alreadyFound, 1))),
              (std::vector<std::string>{"IMG_2.JPG"}));
    placements.erase(placements.begin(), placements.begin() + 2);
    EXPECT_TRUE(service::fetchAttachedAssets(*library, placements, {}).empty());

    const auto one = service::findAsset(*library, "IMG_1.JPG", T + 0.9);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->localIdentifier, sameSecond);
    EXPECT_FALSE(service::findAsset(*library, "IMG_1.JPG", std::nullopt));
    EXPECT_FALSE(service::findAsset(*library, "IMG_1.JPG", T + 3.0));
}

TEST_F(QueryTest, APhotoKeptTwiceIsOneItemThatKnowsBothPlaces)
{
    fs::create_directories(photos / "copie");
    fs::create_directories(photos / "autre");
    const std::string first = add("IMG_7.JPG", T, track[2]);
    fs::copy_file(photos / "IMG_7.JPG", photos / "copie" / "IMG_7.JPG");
    library->addFile(photos / "copie" / "IMG_7.JPG", dateFromSeconds(T), track[2]);
    // Of the same name, size, date and dimensions but other bytes: another photo.
    std::string bytes;
    {
        std::ifstream in(photos / "IMG_7.JPG", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes[bytes.size() - 10] = static_cast<char>(bytes[bytes.size() - 10] ^ 0x01);
    std::ofstream(photos / "autre" / "IMG_7.JPG", std::ios::binary) << bytes;
    const std::string other = library->addFile(photos / "autre" / "IMG_7.JPG", dateFromSeconds(T), track[2]);
    // The same bytes under another name: another file the user keeps.
    fs::copy_file(photos / "IMG_7.JPG", photos / "IMG_9.JPG");
    library->addFile(photos / "IMG_9.JPG", dateFromSeconds(T), track[2]);

    const auto found = service::fetchAssets(*library, dateFromSeconds(T - 10), dateFromSeconds(T + 10), track, 300);
    ASSERT_EQ(names(found), (std::vector<std::string>{"IMG_7.JPG", "IMG_7.JPG", "IMG_9.JPG"}));
    EXPECT_EQ(found[0].localIdentifier, first);
    EXPECT_EQ(found[0].copies, (std::vector<fs::path>{photos / "copie" / "IMG_7.JPG"}));
    EXPECT_EQ(found[1].localIdentifier, other);
    EXPECT_TRUE(found[1].copies.empty());
    EXPECT_TRUE(found[2].copies.empty());
}

TEST_F(QueryTest, TheSameNameInTheSameSecondGivesTheFirstIndexed)
{
    fs::create_directories(photos / "b");
    const std::string first = add("IMG_5.JPG", T + 0.1, std::nullopt);
    test::writeJpeg(photos / "b" / "IMG_5.JPG", 8, 8);
    library->addFile(photos / "b" / "IMG_5.JPG", dateFromSeconds(T + 0.8), std::nullopt);
    const auto found = service::findAsset(*library, "IMG_5.JPG", T);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->localIdentifier, first);
}

TEST(TrackCoordinateTest, ManualThenOwnLocationThenTheTime)
{
    std::vector<TrackPoint> points;
    for (int i = 0; i < 3; ++i) {
        TrackPoint point;
        point.latitude = 45.0 + 0.01 * i;
        point.longitude = 6.0;
        point.timestamp = dateFromSeconds(T + 600.0 * i);
        points.push_back(point);
    }
    const MediaTrackResolver resolver(points);
    PhotoAsset asset;
    asset.fileName = "IMG_1.JPG";
    EXPECT_FALSE(service::trackCoordinate(asset, resolver, std::nullopt));

    // Taken 400 s into the 600 s between the second and third points: two thirds of the way.
    asset.creationDate = dateFromSeconds(T + 1000);
    const auto byTime = service::trackCoordinate(asset, resolver, std::nullopt);
    ASSERT_TRUE(byTime);
    EXPECT_NEAR(byTime->latitude, 45.01 + 0.01 * 400 / 600, 1e-12);
    EXPECT_EQ(byTime->longitude, 6.0);
    asset.location = Coordinate{44.5, 5.5};
    EXPECT_EQ(service::resolveTrackCoordinate(asset, resolver, std::nullopt), (Coordinate{44.5, 5.5}));
    EXPECT_EQ(service::trackCoordinateFromPoints(asset, points, 0.0), (Coordinate{45.0, 6.0}));
    const auto middle = service::trackCoordinate(asset, resolver, resolver.cumulative()[1]);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->latitude, 45.01, 1e-9);
}

} // namespace
} // namespace corvel
