// The photo library's identities on real files and real file systems: a
// burst sorted by hand, a photo edited and renamed, a chosen folder that
// becomes a mount, a copy made while its disk is away, two disks in turn on
// one device node without udev's names. Mounting needs root: those parts
// are skipped without it.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <string>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include "CorvelRender/Photos/PhotoIndex.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "tests/Render/PhotoDisks.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace service = PhotoLibraryService;

test::ExifFields datedFields(std::string dateTime)
{
    test::ExifFields fields;
    fields.dateTimeOriginal = std::move(dateTime);
    fields.offset = "+02:00";
    return fields;
}

// A picture of noise: no two seeds compress alike, and it weighs some 100 KB.
QImage noise(unsigned seed, int width = 320, int height = 240)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(static_cast<int>(random() % 256), static_cast<int>(random() % 256), 90));
    return image;
}

std::string bytesOf(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 92);
    return bytes.toStdString();
}

std::string segment(unsigned char marker, const std::string& content)
{
    const std::size_t length = content.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)}
           + content;
}

// The shots of a burst as a camera writes them: its maker data and preview
// first (70 KB, the same in every shot), then the picture, padded by a
// comment so that every shot has one size; with `endsAlike`, 70 KB of data
// the camera adds after the picture, the same in every shot too.
void writeBurst(const std::vector<fs::path>& paths, bool endsAlike = false)
{
    std::string maker = "MAKERNOTE";
    for (std::size_t i = 0; maker.size() < 70'000; ++i)
        maker += static_cast<char>(i * 7 % 251);
    const std::string header = segment(0xE2, maker.substr(0, 65'000)) + segment(0xE2, maker.substr(65'000));
    std::vector<std::string> pictures;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        pictures.push_back(bytesOf(noise(static_cast<unsigned>(100 + i))));
        largest = std::max(largest, pictures.back().size());
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::ofstream out(paths[i], std::ios::binary);
        out << "\xFF\xD8" << header << segment(0xFE, std::string(largest - pictures[i].size(), ' '))
            << pictures[i].substr(2);
        if (endsAlike)
            out << maker;
    }
}

// Many shots of one burst: the camera's 70 KB first, then the shot's own
// number, then one picture (over 64 KiB) that ends every shot alike. All are
// of one size; only their middles tell them apart.
void writeAlikeShots(const std::vector<fs::path>& paths)
{
    std::string maker = "MAKERNOTE";
    for (std::size_t i = 0; maker.size() < 70'000; ++i)
        maker += static_cast<char>(i * 7 % 251);
    const std::string header = segment(0xE2, maker.substr(0, 65'000)) + segment(0xE2, maker.substr(65'000));
    const std::string picture = bytesOf(noise(7));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::ofstream out(paths[i], std::ios::binary);
        out << "\xFF\xD8" << header << segment(0xFE, "shot " + std::to_string(1'000'000 + i)) << picture.substr(2);
    }
}

std::map<std::string, std::string> idsByName(const PhotoLibrary& library)
{
    std::map<std::string, std::string> ids;
    for (const PhotoAsset& a : library.allAssets())
        ids[a.fileName] = a.localIdentifier;
    return ids;
}

std::string idAt(const PhotoLibrary& library, const fs::path& path)
{
    for (const PhotoAsset& a : library.allAssets())
        if (a.path == path)
            return a.localIdentifier;
    return {};
}

std::string outputOf(const std::string& command);
bool hasTool(const std::string& tool);

class PhotoIdentityTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path photos = dir / "Photos";
    PhotoLibrary::Options options = [this] {
        PhotoLibrary::Options o;
        o.folders = {photos};
        o.indexFile = dir / "data" / "PhotoLibrary.sqlite";
        o.thumbnailCache = dir / "cache" / "PhotoThumbnails";
        o.privateFolder = dir / "private" / "CorvelPhotos";
        fs::create_directories(photos);
        return o;
    }();
};

// Three shots of one size and time whose first 64 KiB are the same (and,
// for some cameras, their last 64 KiB too), sorted by hand into other
// folders and names: each keeps its own identifier, and the favourite stays
// with its picture.
TEST_F(PhotoIdentityTest, ABurstSortedByHandKeepsEachShotsIdentity)
{
    // Shots alike in their first 64 KiB, and in their last 64 KiB too.
    for (const bool endsAlike : {false, true}) {
        SCOPED_TRACE(endsAlike ? "ends alike" : "heads alike");
        const fs::path photos = dir / (endsAlike ? "EndsAlike" : "HeadsAlike");
        PhotoLibrary::Options options = this->options;
        options.folders = {photos};
        options.indexFile = dir / "data" / (photos.filename().string() + ".sqlite");
        fs::create_directories(photos);
        const std::vector<fs::path> shots{photos / "DSC_0001.JPG", photos / "DSC_0002.JPG", photos / "DSC_0003.JPG"};
        const fs::path later = dir / (photos.filename().string() + "-DSC_0004.JPG"); // a fourth shot, still on the card
        writeBurst({shots[0], shots[1], shots[2], later}, endsAlike);
        ASSERT_EQ(fs::file_size(shots[0]), fs::file_size(shots[2]));
        ASSERT_GT(fs::file_size(shots[0]), 128U * 1024);
        // A card's time, to the second, alike for the whole burst.
        const auto when = fs::last_write_time(shots[0]);
        for (const fs::path& shot : {shots[0], shots[1], shots[2], later})
            fs::last_write_time(shot, when);
        PhotoLibrary library(options);
        ASSERT_EQ(library.rescan().added, 3U);
        const auto ids = idsByName(library);
        ASSERT_TRUE(library.setFavorite(ids.at("DSC_0002.JPG"), true));

        fs::create_directories(photos / "keep");
        fs::create_directories(photos / "rejects");
        fs::rename(shots[1], photos / "keep" / "best.jpg");
        fs::rename(shots[0], photos / "rejects" / "x1.jpg");
        fs::rename(shots[2], photos / "rejects" / "x3.jpg");
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 3, 0, 0}));
        EXPECT_EQ(idAt(library, photos / "keep" / "best.jpg"), ids.at("DSC_0002.JPG"));
        EXPECT_EQ(idAt(library, photos / "rejects" / "x1.jpg"), ids.at("DSC_0001.JPG"));
        EXPECT_EQ(idAt(library, photos / "rejects" / "x3.jpg"), ids.at("DSC_0003.JPG"));
        for (const PhotoAsset& a : library.allAssets())
            EXPECT_EQ(a.isFavorite, a.fileName == "best.jpg") << a.fileName;
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 3}));

        // Started again, the next sorting too.
        PhotoLibrary again(options);
        fs::rename(photos / "rejects" / "x3.jpg", photos / "keep" / "second.jpg");
        fs::rename(photos / "rejects" / "x1.jpg", photos / "x1.jpg");
        EXPECT_EQ(again.rescan(), (PhotoLibrary::ScanReport{0, 2, 0, 1}));
        EXPECT_EQ(idAt(again, photos / "keep" / "second.jpg"), ids.at("DSC_0003.JPG"));
        EXPECT_EQ(idAt(again, photos / "x1.jpg"), ids.at("DSC_0001.JPG"));
        EXPECT_EQ(idAt(again, photos / "keep" / "best.jpg"), ids.at("DSC_0002.JPG"));

        // A reject deleted as the burst's fourth shot, of the same size and
        // time, comes from the card: another picture, another item.
        fs::remove(photos / "x1.jpg");
        fs::copy_file(later, photos / "DSC_0004.JPG");
        fs::last_write_time(photos / "DSC_0004.JPG", when);
        EXPECT_EQ(again.rescan(), (PhotoLibrary::ScanReport{1, 0, 1, 2}));
        EXPECT_FALSE(service::asset(again, ids.at("DSC_0001.JPG")));
        const std::string fourth = idAt(again, photos / "DSC_0004.JPG");
        EXPECT_NE(fourth, "");
        EXPECT_NE(fourth, ids.at("DSC_0001.JPG"));
    }
}

// A whole burst of alike shots sorted by hand into folders under new names,
// in another order than they were taken: every shot keeps its identifier
// and its favourite.
TEST_F(PhotoIdentityTest, AWholeBurstSortedByHandKeepsEveryShotsIdentity)
{
    constexpr std::size_t count = 400;
    std::vector<fs::path> shots;
    for (std::size_t i = 0; i < count; ++i)
        shots.push_back(photos / fmt::format("DSC_{:04}.JPG", i));
    writeAlikeShots(shots);
    ASSERT_EQ(fs::file_size(shots.front()), fs::file_size(shots.back()));
    ASSERT_GT(fs::file_size(shots.front()), 128U * 1024);
    const auto when = fs::last_write_time(shots.front());
    for (const fs::path& shot : shots)
        fs::last_write_time(shot, when);
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, count);
    const auto ids = idsByName(library);
    for (std::size_t i = 0; i < count; i += 7)
        ASSERT_TRUE(library.setFavorite(ids.at(shots[i].filename().string()), true));

    std::map<fs::path, std::string> expected;
    for (std::size_t i = count; i-- > 0;) {
        const fs::path folder = photos / (i % 3 == 0 ? "keep" : "rejects") / fmt::format("{:02}", i % 10);
        fs::create_directories(folder);
        const fs::path moved = folder / fmt::format("sorted-{:04}.jpg", count - i);
        fs::rename(shots[i], moved);
        expected[moved] = ids.at(shots[i].filename().string());
    }
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, count, 0, 0}));
    std::size_t favourites = 0;
    for (const PhotoAsset& a : library.allAssets()) {
        ASSERT_TRUE(expected.contains(a.path)) << a.path;
        EXPECT_EQ(a.localIdentifier, expected.at(a.path)) << a.path;
        favourites += a.isFavorite ? 1 : 0;
    }
    EXPECT_EQ(favourites, (count + 6) / 7);
    for (std::size_t i = 0; i < count; i += 7)
        EXPECT_TRUE(service::asset(library, ids.at(shots[i].filename().string()))->isFavorite);
}

// A tag added by another program (exiv2), then the file renamed, in one go:
// the item keeps its identifier and favourite, as its burst sibling of the
// same capture keeps its own; a picture encoded anew is another item.
TEST_F(PhotoIdentityTest, APhotoEditedAndRenamedKeepsItsIdentity)
{
    test::writeJpeg(photos / "IMG_1.JPG", noise(1, 640, 480), datedFields("2024:06:10 08:13:20"));
    test::writeJpeg(photos / "IMG_2.JPG", noise(2, 640, 480), datedFields("2024:06:10 08:13:20"));
    test::writeJpeg(photos / "IMG_3.JPG", noise(3, 640, 480), datedFields("2024:06:10 08:13:21"));
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, 3U);
    const auto ids = idsByName(library);
    ASSERT_TRUE(library.setFavorite(ids.at("IMG_1.JPG"), true));
    ASSERT_TRUE(library.setFavorite(ids.at("IMG_3.JPG"), true));

    const auto sizeBefore = fs::file_size(photos / "IMG_1.JPG");
    const std::string tag = "exiv2 -M'set Exif.Image.Artist Camille Dupont' -M'set Exif.Image.ImageDescription Au sommet' '"
                            + (photos / "IMG_1.JPG").string() + "'";
    ASSERT_EQ(std::system(tag.c_str()), 0);
    ASSERT_NE(fs::file_size(photos / "IMG_1.JPG"), sizeBefore) << "the edit changed the header";
    fs::rename(photos / "IMG_1.JPG", photos / "Sommet.JPG");
    // Encoded anew (another picture's bytes, the same capture), then renamed.
    test::writeJpeg(photos / "IMG_3.JPG", noise(30, 640, 480), datedFields("2024:06:10 08:13:21"));
    fs::rename(photos / "IMG_3.JPG", photos / "Refait.JPG");

    const auto report = library.rescan();
    EXPECT_EQ(report.updated, 1U);
    EXPECT_EQ(report.added, 1U);
    EXPECT_EQ(report.removed, 1U);
    const auto edited = service::asset(library, ids.at("IMG_1.JPG"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->fileName, "Sommet.JPG");
    EXPECT_TRUE(edited->isFavorite);
    EXPECT_EQ(idAt(library, photos / "IMG_2.JPG"), ids.at("IMG_2.JPG"));
    EXPECT_FALSE(service::asset(library, ids.at("IMG_3.JPG")));
    EXPECT_NE(idAt(library, photos / "Refait.JPG"), "");
}

// The Pictures folder made a mount after it was indexed (its photos moved
// onto a share mounted there): started while the share is not mounted yet,
// the emptied folder is away, every row and favourite kept; mounted, they
// are back under the same identifiers.
TEST_F(PhotoIdentityTest, AChosenFolderThatBecomesAMountKeepsItsRowsUntilTheMountIsThere)
{
    fs::create_directories(photos / "2024");
    for (int i = 0; i < 12; ++i)
        test::writeJpeg(photos / (i < 6 ? "" : "2024") / ("P" + std::to_string(i) + ".JPG"), 32, 32,
                        datedFields("2024:06:10 08:13:" + std::to_string(10 + i)));
    std::map<std::string, std::string> ids;
    {
        PhotoLibrary library(options);
        ASSERT_EQ(library.rescan().added, 12U);
        ids = idsByName(library);
        for (const char* name : {"P1.JPG", "P4.JPG", "P9.JPG"})
            ASSERT_TRUE(library.setFavorite(ids.at(name), true));
    }
    const fs::path share = dir / "partage";
    fs::rename(photos, share);
    fs::create_directories(photos);
    {
        PhotoLibrary library(options);
        for (int scan = 0; scan < 2; ++scan) {
            EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 0}));
            EXPECT_EQ(library.count(), 12U);
            EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{photos});
        }
        for (const auto& [name, id] : ids) {
            const auto kept = service::asset(library, id);
            ASSERT_TRUE(kept) << name;
            EXPECT_FALSE(kept->available) << name;
            EXPECT_EQ(kept->isFavorite, name == "P1.JPG" || name == "P4.JPG" || name == "P9.JPG") << name;
        }
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting the share needs root";
    ASSERT_EQ(::mount(share.c_str(), photos.c_str(), nullptr, MS_BIND, nullptr), 0);
    struct Unmount {
        fs::path point;
        ~Unmount() { ::umount2(point.c_str(), MNT_DETACH); }
    } unmount{photos};
    PhotoLibrary library(options);
    library.rescan();
    EXPECT_EQ(library.count(), 12U);
    EXPECT_TRUE(library.lastScanFolders().unavailable.empty());
    for (const auto& [name, id] : ids) {
        const auto back = service::asset(library, id);
        ASSERT_TRUE(back) << name;
        EXPECT_TRUE(back->available) << name;
        EXPECT_EQ(back->isFavorite, name == "P1.JPG" || name == "P4.JPG" || name == "P9.JPG") << name;
    }
    EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 12}));
}

// While a card is away, a copy of one of its photos into another chosen
// folder is an item of its own; the card back, its photo is its own item
// again, favourite and all.
TEST_F(PhotoIdentityTest, ACopyMadeWhileItsDiskIsAwayIsAnotherItem)
{
    const fs::path card = dir / "media" / "Carte";
    test::PluggableDisk disk(dir / "disk", card);
    if (!disk.ready())
        GTEST_SKIP() << disk.why();
    for (int i = 0; i < 3; ++i)
        test::writeJpeg(disk.content() / ("DSC_000" + std::to_string(i) + ".JPG"), noise(static_cast<unsigned>(10 + i)),
                        datedFields("2024:06:10 09:00:0" + std::to_string(i)));
    ASSERT_TRUE(disk.plug());
    options.folders = {photos, card};
    PhotoLibrary library(options);
    ASSERT_EQ(library.rescan().added, 3U);
    const auto ids = idsByName(library);
    ASSERT_TRUE(library.setFavorite(ids.at("DSC_0001.JPG"), true));

    ASSERT_TRUE(disk.unplug());
    fs::copy_file(disk.content() / "DSC_0001.JPG", photos / "DSC_0001.JPG", fs::copy_options::none);
    fs::copy_file(disk.content() / "DSC_0002.JPG", photos / "Copie.JPG");
    fs::last_write_time(photos / "Copie.JPG", fs::last_write_time(disk.content() / "DSC_0002.JPG"));
    EXPECT_EQ(library.rescan().added, 2U);
    EXPECT_EQ(library.count(), 5U);
    EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{card});
    const auto away = service::asset(library, ids.at("DSC_0001.JPG"));
    ASSERT_TRUE(away);
    EXPECT_FALSE(away->available);
    EXPECT_TRUE(away->isFavorite);
    EXPECT_FALSE(service::asset(library, idAt(library, photos / "DSC_0001.JPG"))->isFavorite);

    ASSERT_TRUE(disk.plug());
    library.rescan();
    EXPECT_EQ(library.count(), 5U);
    EXPECT_TRUE(library.lastScanFolders().unavailable.empty());
    for (int i = 0; i < 3; ++i) {
        const std::string name = "DSC_000" + std::to_string(i) + ".JPG";
        EXPECT_EQ(idAt(library, card / name), ids.at(name)) << name;
    }
    EXPECT_TRUE(service::asset(library, ids.at("DSC_0001.JPG"))->isFavorite);
    EXPECT_TRUE(service::asset(library, ids.at("DSC_0001.JPG"))->available);
    EXPECT_NE(idAt(library, photos / "Copie.JPG"), ids.at("DSC_0002.JPG"));
}

// Two ext4 disks in turn on one loop device, as two cards in one reader,
// with no /dev/disk/by-uuid: each is told by its own file system's UUID (or,
// of UUIDs of zeros, by the seed its folders' hashes were drawn with), so
// the other one in its place leaves its rows unavailable, and it back takes
// them again, favourites and all.
TEST_F(PhotoIdentityTest, TwoDisksInTurnOnOneDeviceNodeWithoutUdevAreToldApart)
{
    std::string why;
    const bool ran = test::withoutUdevNames([&] {
        // Disks of their own UUIDs, and disks whose UUID is zeros (which udev names nowhere either).
        for (const std::string uuid : {"", "00000000-0000-0000-0000-000000000000"}) {
            SCOPED_TRACE(uuid.empty() ? "own UUIDs" : "UUIDs of zeros");
            const std::string kind = uuid.empty() ? "own" : "zeros";
            const fs::path point = dir / ("media-" + kind) / "Disque";
            options.indexFile = dir / "data" / (kind + ".sqlite");
            test::LoopNode node;
            ASSERT_TRUE(node.ready()) << node.why();
            ASSERT_TRUE(test::LoopNode::makeExt4(dir / (kind + "-a.img"), uuid)
                        && test::LoopNode::makeExt4(dir / (kind + "-b.img"), uuid))
                << "mkfs.ext4";
            ASSERT_TRUE(node.plug(dir / (kind + "-a.img"), point));
            fs::create_directories(point / "DCIM");
            for (int i = 0; i < 6; ++i)
                test::writeJpeg(point / "DCIM" / ("DSC_000" + std::to_string(i) + ".JPG"), 32, 32,
                                datedFields("2024:06:10 08:13:2" + std::to_string(i)));
            options.folders = {photos, point};
            PhotoLibrary library(options);
            ASSERT_EQ(library.rescan().added, 6U);
            const auto idsOfA = idsByName(library);
            ASSERT_TRUE(library.setFavorite(idsOfA.at("DSC_0001.JPG"), true));
            ASSERT_TRUE(library.setFavorite(idsOfA.at("DSC_0004.JPG"), true));
            ASSERT_TRUE(node.unplug());

            // B on the same node, one of its names one of A's.
            ASSERT_TRUE(node.plug(dir / (kind + "-b.img"), point));
            fs::create_directories(point / "DCIM");
            test::writeJpeg(point / "DCIM" / "DSC_0001.JPG", 48, 40, datedFields("2025:01:01 10:00:00"));
            test::writeJpeg(point / "DCIM" / "B.JPG", 48, 40, datedFields("2025:01:01 10:00:01"));
            library.rescan();
            // B's photo under the name of one of A's is an item of its own.
            EXPECT_EQ(library.count(), 8U) << "A's six kept, B's own two beside them";
            EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{point / "DCIM"});
            for (const auto& [name, id] : idsOfA) {
                const auto kept = service::asset(library, id);
                ASSERT_TRUE(kept) << name;
                EXPECT_FALSE(kept->available) << name;
                EXPECT_EQ(kept->isFavorite, name == "DSC_0001.JPG" || name == "DSC_0004.JPG") << name;
            }
            const std::string ofB = idAt(library, point / "DCIM" / "B.JPG");
            ASSERT_NE(ofB, "");
            const auto sameName = service::asset(library, idAt(library, point / "DCIM" / "DSC_0001.JPG"));
            ASSERT_TRUE(sameName);
            EXPECT_TRUE(sameName->available);
            EXPECT_NE(sameName->localIdentifier, idsOfA.at("DSC_0001.JPG"));
            EXPECT_FALSE(sameName->isFavorite);
            ASSERT_TRUE(node.unplug());

            // A back, B away.
            ASSERT_TRUE(node.plug(dir / (kind + "-a.img"), point));
            PhotoLibrary restarted(options);
            restarted.rescan();
            EXPECT_EQ(restarted.count(), 8U);
            for (const auto& [name, id] : idsOfA) {
                const auto back = service::asset(restarted, id);
                ASSERT_TRUE(back) << name;
                EXPECT_TRUE(back->available) << name;
                EXPECT_EQ(back->path, point / "DCIM" / name);
                EXPECT_EQ(back->isFavorite, name == "DSC_0001.JPG" || name == "DSC_0004.JPG") << name;
            }
            EXPECT_FALSE(service::asset(restarted, ofB)->available);
            EXPECT_FALSE(service::asset(restarted, sameName->localIdentifier)->available);
            EXPECT_EQ(restarted.lastScanFolders().unavailable, std::vector<fs::path>{point / "DCIM"});
            node.unplug();
        }
    }, why);
    if (!ran)
        GTEST_SKIP() << why;
}

// Two tmpfs in turn on one mount point (the second may take the device
// number the first left): the first one's rows are kept unavailable.
TEST_F(PhotoIdentityTest, AnotherTmpfsInTheFirstOnesPlaceLeavesItsRowsUnavailable)
{
    const fs::path point = dir / "media" / "Memoire";
    fs::create_directories(point);
    std::string why;
    const bool ran = test::withoutUdevNames([&] {
        ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=4m"), 0);
        for (int i = 0; i < 4; ++i)
            test::writeJpeg(point / ("A" + std::to_string(i) + ".JPG"), 32, 32, datedFields("2024:06:10 08:13:2" + std::to_string(i)));
        options.folders = {photos, point};
        PhotoLibrary library(options);
        ASSERT_EQ(library.rescan().added, 4U);
        const auto ids = idsByName(library);
        ASSERT_TRUE(library.setFavorite(ids.at("A2.JPG"), true));
        ASSERT_EQ(::umount(point.c_str()), 0);
        ASSERT_EQ(::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=4m"), 0);
        test::writeJpeg(point / "A2.JPG", 48, 40, datedFields("2025:01:01 10:00:00"));
        test::writeJpeg(point / "B.JPG", 48, 40, datedFields("2025:01:01 10:00:01"));
        library.rescan();
        EXPECT_EQ(library.count(), 6U) << "A's four kept, B's own two beside them";
        for (const auto& [name, id] : ids) {
            const auto kept = service::asset(library, id);
            ASSERT_TRUE(kept) << name;
            EXPECT_FALSE(kept->available) << name;
            EXPECT_EQ(kept->isFavorite, name == "A2.JPG") << name;
        }
        EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{point});
        ::umount(point.c_str());
    }, why);
    if (!ran)
        GTEST_SKIP() << why;
}

// Two cards of one camera, one after the other in one reader at one place,
// the same names on both (DCIM/100CANON/IMG_0000…): A with 38 photos, three
// of them favourites, indexed; A out, B in with 38 other photos under A's
// names: each an item of its own, A's rows kept unavailable beside them, and
// so they stay when the program starts again; A and B in turn: each card's
// rows take their files again, identifiers and favourites, the other's
// wait. Photos deleted on A while it is there go; every photo on A tagged
// at once is read again under its identifier; A emptied and filled again
// gets its new photos indexed: a card with a serial is the same card (its
// old rows go), a card of none cannot be told from another (they wait).
void twoCardsInTurn(PhotoLibrary::Options options, const fs::path& point, const std::function<bool(char)>& plug,
                    const std::function<bool()>& unplug, bool named)
{
    using Report = PhotoLibrary::ScanReport;
    const fs::path dcim = point / "DCIM" / "100CANON";
    const auto name = [](int i) { return fmt::format("IMG_{:04}.JPG", i); };
    const auto fill = [&](int count, unsigned seed, const std::string& day) {
        fs::create_directories(dcim);
        for (int i = 0; i < count; ++i)
            test::writeJpeg(dcim / name(i), noise(seed + static_cast<unsigned>(i)),
                            datedFields(fmt::format("{} 08:{:02}:{:02}", day, i / 60, i % 60)));
    };
    const auto expectCard = [&](const PhotoLibrary& library, const std::map<std::string, std::string>& ids,
                                const std::set<std::string>& favourites, bool available) {
        for (const auto& [file, id] : ids) {
            const auto row = service::asset(library, id);
            ASSERT_TRUE(row) << file;
            EXPECT_EQ(row->available, available) << file;
            EXPECT_EQ(row->path, dcim / file);
            EXPECT_EQ(row->isFavorite, favourites.contains(file)) << file;
        }
    };
    const std::set<std::string> favouritesOfA{name(3), name(17), name(30)};
    const std::set<std::string> favouritesOfB{name(5)};
    ASSERT_TRUE(plug('A'));
    fill(38, 0, "2024:06:10");
    options.folders = {point};
    std::map<std::string, std::string> idsOfA;
    {
        PhotoLibrary library(options);
        ASSERT_EQ(library.rescan().added, 38U);
        idsOfA = idsByName(library);
        for (const std::string& favourite : favouritesOfA)
            ASSERT_TRUE(library.setFavorite(idsOfA.at(favourite), true));
    }
    ASSERT_TRUE(unplug());

    ASSERT_TRUE(plug('B'));
    fill(38, 1000, "2025:01:01");
    std::map<std::string, std::string> idsOfB;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "B in" : "started again with B still in");
        PhotoLibrary library(options);
        EXPECT_EQ(library.rescan(), (pass == 0 ? Report{38, 0, 0, 0} : Report{0, 0, 0, 38}));
        EXPECT_EQ(library.count(), 76U) << "A's 38 kept, B's own 38 beside them";
        EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{dcim});
        expectCard(library, idsOfA, favouritesOfA, false);
        if (pass == 0) {
            for (int i = 0; i < 38; ++i) {
                idsOfB[name(i)] = idAt(library, dcim / name(i));
                EXPECT_NE(idsOfB[name(i)], "") << name(i);
                EXPECT_NE(idsOfB[name(i)], idsOfA.at(name(i))) << name(i);
            }
            ASSERT_TRUE(library.setFavorite(idsOfB.at(name(5)), true));
        } else {
            // A's photo deleted while B is in: B's file in its place is not touched.
            const std::vector<std::string> ofA{idsOfA.at(name(7))};
            EXPECT_EQ(library.moveToTrash(ofA), 0U);
            EXPECT_TRUE(fs::exists(dcim / name(7)));
            EXPECT_TRUE(service::asset(library, idsOfA.at(name(7))));
        }
        expectCard(library, idsOfB, favouritesOfB, true);
    }
    ASSERT_TRUE(unplug());

    const std::string turns = "ABA";
    for (std::size_t turn = 0; turn < turns.size(); ++turn) {
        const char card = turns[turn];
        SCOPED_TRACE(std::string("card ") + card + " back");
        ASSERT_TRUE(plug(card));
        PhotoLibrary library(options);
        EXPECT_EQ(library.rescan(), (Report{0, 38, 0, 0})) << "each row back in its place, read again";
        EXPECT_EQ(library.count(), 76U);
        EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{dcim});
        expectCard(library, idsOfA, favouritesOfA, card == 'A');
        expectCard(library, idsOfB, favouritesOfB, card == 'B');
        EXPECT_EQ(PhotoLibrary(options).rescan(), (Report{0, 0, 0, 38}));
        if (turn + 1 < turns.size())
            ASSERT_TRUE(unplug());
    }

    // A in: two photos deleted there go, the other card's rows stay.
    PhotoLibrary library(options);
    fs::remove(dcim / name(5));
    fs::remove(dcim / name(17));
    EXPECT_EQ(library.rescan(), (Report{0, 0, 2, 36}));
    EXPECT_EQ(library.count(), 74U);
    EXPECT_FALSE(service::asset(library, idsOfA.at(name(17))));
    EXPECT_TRUE(service::asset(library, idsOfB.at(name(17))));
    const auto favourites = [&] {
        const auto all = library.allAssets();
        return std::count_if(all.begin(), all.end(), [](const PhotoAsset& a) { return a.isFavorite; });
    };
    EXPECT_EQ(favourites(), 3) << "A's two left and B's";

    // Every photo on A tagged at once by another program: read again, each under its identifier.
    ASSERT_EQ(std::system(("exiv2 -M'set Exif.Image.Artist Camille Dupont' '" + dcim.string() + "'/*.JPG").c_str()), 0);
    EXPECT_EQ(library.rescan(), (Report{0, 36, 0, 0}));
    EXPECT_EQ(library.count(), 74U);
    EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{dcim});
    EXPECT_TRUE(service::asset(library, idsOfA.at(name(3)))->available);
    EXPECT_TRUE(service::asset(library, idsOfA.at(name(3)))->isFavorite);

    // A emptied and filled again: five new shots under its first names.
    for (const auto& entry : fs::directory_iterator(dcim))
        fs::remove(entry.path());
    fill(5, 5000, "2025:03:01");
    const auto report = library.rescan();
    EXPECT_EQ(report.added, 5U);
    EXPECT_EQ(report.removed, named ? 36U : 0U);
    for (int i = 0; i < 5; ++i) {
        const auto shot = service::asset(library, idAt(library, dcim / name(i)));
        ASSERT_TRUE(shot) << name(i);
        EXPECT_TRUE(shot->available) << name(i);
        EXPECT_FALSE(shot->isFavorite) << name(i);
        EXPECT_NE(shot->localIdentifier, idsOfA.at(name(i))) << name(i);
        EXPECT_NE(shot->localIdentifier, idsOfB.at(name(i))) << name(i);
    }
    EXPECT_EQ(library.count(), named ? 43U : 79U) << "a card of no serial emptied is not told from another: A's wait";
    EXPECT_EQ(favourites(), named ? 1 : 3);
    ASSERT_TRUE(unplug());
}

// A card back from the camera: 35 of its 38 photos deleted there, three
// kept (two of them favourites), ten new shots under the camera's next
// names. The same card: the kept photos keep their identifiers and
// favourites, the deleted ones' rows go, the new shots are items, and no
// folder is said unavailable.
void aCardBackWithDeletedAndNewPhotos(PhotoLibrary::Options options, const fs::path& point,
                                      const std::function<bool(char)>& plug, const std::function<bool()>& unplug)
{
    const fs::path dcim = point / "DCIM" / "100CANON";
    const auto name = [](int i) { return fmt::format("IMG_{:04}.JPG", i); };
    const auto shoot = [&](int from, int to) {
        fs::create_directories(dcim);
        for (int i = from; i < to; ++i)
            test::writeJpeg(dcim / name(i), noise(static_cast<unsigned>(i)),
                            datedFields(fmt::format("2024:06:10 09:{:02}:{:02}", i / 60, i % 60)));
    };
    const std::set<int> kept{3, 17, 30};
    ASSERT_TRUE(plug('A'));
    shoot(0, 38);
    options.folders = {point};
    std::map<std::string, std::string> ids;
    {
        PhotoLibrary library(options);
        ASSERT_EQ(library.rescan().added, 38U);
        ids = idsByName(library);
        ASSERT_TRUE(library.setFavorite(ids.at(name(3)), true));
        ASSERT_TRUE(library.setFavorite(ids.at(name(17)), true));
    }
    ASSERT_TRUE(unplug());
    // In the camera.
    ASSERT_TRUE(plug('A'));
    for (int i = 0; i < 38; ++i)
        if (!kept.contains(i))
            fs::remove(dcim / name(i));
    shoot(38, 48);
    ASSERT_TRUE(unplug());

    ASSERT_TRUE(plug('A'));
    {
        PhotoLibrary library(options);
        EXPECT_EQ(library.rescan(), (PhotoLibrary::ScanReport{10, 0, 35, 3}));
        EXPECT_EQ(library.count(), 13U) << "no row of a deleted photo left";
        EXPECT_EQ(library.lastScanFolders().unavailable, std::vector<fs::path>{});
        for (const int i : kept) {
            const auto row = service::asset(library, ids.at(name(i)));
            ASSERT_TRUE(row) << name(i);
            EXPECT_TRUE(row->available) << name(i);
            EXPECT_EQ(row->isFavorite, i != 30) << name(i);
        }
        for (int i = 38; i < 48; ++i)
            EXPECT_NE(idAt(library, dcim / name(i)), "") << name(i);
        EXPECT_EQ(PhotoLibrary(options).rescan(), (PhotoLibrary::ScanReport{0, 0, 0, 13}));
    }
    ASSERT_TRUE(unplug());
}

// Memory cards of one camera, exFAT and NTFS, mounted through FUSE in one
// reader in turn, of no serial (volume serial 0: nothing names them, no
// UUID for udev, no file system id from FUSE) and with their serials; and
// folders that the library's seam says are on such a reader's card, which
// runs without root, in one reader or each time through another (another
// device node: "/dev/sdc1", "/dev/sdd1"…). Each card holds the same names.
TEST_F(PhotoIdentityTest, CardsOfOneCameraInOneReaderKeepEachOnesRows)
{
    using Scenario = std::function<void(PhotoLibrary::Options, const fs::path&, const std::function<bool(char)>&,
                                        const std::function<bool()>&)>;
    // The volume of the card in the reader at its n-th plug.
    using Reader = std::function<std::string(int plugs)>;
    const Reader oneReader = [](int) { return std::string("exfat:/dev/sdc1:8:33|/"); };
    const Reader anotherFuseReader = [](int plugs) {
        const int node = plugs % 3;
        return fmt::format("exfat:/dev/sd{}1:8:{}|/", static_cast<char>('c' + node), 33 + 16 * node);
    };
    struct Case {
        std::string name;
        Scenario scenario;
        Reader reader;
    };
    const std::vector<Case> scenarios{
        {"two cards in turn, no serial", [](auto... a) { twoCardsInTurn(a..., false); }, oneReader},
        {"a card back with deleted and new photos", [](auto... a) { aCardBackWithDeletedAndNewPhotos(a...); },
         oneReader},
        {"two cards in turn, no serial, each time through another reader",
         [](auto... a) { twoCardsInTurn(a..., false); }, anotherFuseReader},
        {"a card back through another reader with deleted and new photos",
         [](auto... a) { aCardBackWithDeletedAndNewPhotos(a...); }, anotherFuseReader},
    };
    for (std::size_t s = 0; s < scenarios.size(); ++s) {
        SCOPED_TRACE("folders through the seam: " + scenarios[s].name);
        const fs::path root = dir / ("seam-" + std::to_string(s));
        const fs::path point = root / "disk";
        fs::create_directories(point);
        bool plugged = false;
        int plugs = 0;
        PhotoLibrary::Options seam = options;
        seam.indexFile = dir / "data" / ("seam-" + std::to_string(s) + ".sqlite");
        seam.volumeOf = [&, reader = scenarios[s].reader](const fs::path& folder) {
            return plugged ? reader(plugs) : PhotoLibrary::volumeOf(folder);
        };
        char in = 0;
        scenarios[s].scenario(seam, point,
                            [&](char card) {
                                in = card;
                                ++plugs;
                                const fs::path kept = root / std::string(1, card);
                                fs::remove(point);
                                if (fs::exists(kept))
                                    fs::rename(kept, point);
                                else
                                    fs::create_directories(point);
                                plugged = true;
                                return true;
                            },
                            [&] {
                                fs::rename(point, root / std::string(1, in));
                                fs::create_directories(point);
                                plugged = false;
                                return true;
                            });
    }
    std::vector<std::string> missing;
    for (const std::string tool : {"mkfs.exfat", "tune.exfat", "mount.exfat-fuse", "mkntfs", "ntfs-3g"})
        if (!hasTool(tool))
            missing.push_back(tool);
    if (!missing.empty())
        GTEST_SKIP() << "not installed (scripts/setup.sh installs them): " << missing.front();
    std::string why;
    const bool ran = test::withoutUdevNames([&] {
        for (const std::string kind : {"exfat", "ntfs"})
            for (const bool serial : {false, true}) {
                const std::string cards = kind + (serial ? "-serial" : "-none");
                SCOPED_TRACE(cards);
                const fs::path cardA = dir / (cards + "-a.img");
                const fs::path cardB = dir / (cards + "-b.img");
                ASSERT_TRUE(test::LoopNode::makeCard(cardA, kind, serial) && test::LoopNode::makeCard(cardB, kind, serial));
                if (serial) {
                    ASSERT_NE(PhotoLibrary::fileSystemIdentity(cardA), "");
                    ASSERT_NE(PhotoLibrary::fileSystemIdentity(cardA), PhotoLibrary::fileSystemIdentity(cardB));
                } else {
                    ASSERT_EQ(PhotoLibrary::fileSystemIdentity(cardA), "");
                    ASSERT_EQ(PhotoLibrary::fileSystemIdentity(cardB), "");
                }
                test::LoopNode reader;
                ASSERT_TRUE(reader.ready()) << reader.why();
                const auto plug = [&, kind](char card) {
                    const fs::path point = dir / ("media-" + cards) / "disk";
                    const bool in = reader.plug(card == 'A' ? cardA : cardB, point, kind);
                    EXPECT_TRUE(in) << reader.why();
                    // As a desktop mounts it: through FUSE, the reader's device under it.
                    if (in)
                        EXPECT_EQ(outputOf("findmnt -n -o FSTYPE '" + point.string() + "'"), "fuseblk");
                    return in;
                };
                const auto unplug = [&] { return reader.unplug(); };
                PhotoLibrary::Options inTurn = options;
                inTurn.indexFile = dir / "data" / (cards + "-turn.sqlite");
                twoCardsInTurn(inTurn, dir / ("media-" + cards) / "disk", plug, unplug, serial);
                // The same card again, emptied, for the camera's deletions.
                ASSERT_TRUE(test::LoopNode::makeCard(cardA, kind, serial));
                PhotoLibrary::Options back = options;
                back.indexFile = dir / "data" / (cards + "-back.sqlite");
                aCardBackWithDeletedAndNewPhotos(back, dir / ("media-" + cards) / "disk", plug, unplug);
            }
    }, why);
    if (!ran)
        GTEST_SKIP() << why;
}

// A card of no identity's volume names its reader's device node; read
// through another reader of its kind, it is still that card's folder.
TEST(CardReaders, AnotherNodeOfTheSameKindIsAnotherReaderOfTheCard)
{
    const auto node = [](unsigned major, unsigned minor) { return static_cast<std::int64_t>(::makedev(major, minor)); };
    const auto fatId = [](unsigned major, unsigned minor) {
        return fmt::format("fsid:{:016x}|/", static_cast<std::uint64_t>((minor & 0xFF) | (major << 8)));
    };
    const struct {
        std::string now, before;
        std::int64_t device;
        bool same;
    } cases[] = {
        {"exfat:/dev/sdd1:8:49|/", "exfat:/dev/sdc1:8:33|/", node(8, 49), true},
        {"exfat:/dev/sdc1:8:33|/", "exfat:/dev/sdc1:8:33|/", node(8, 33), false}, // the same reader
        {"exfat:/dev/sdd1:8:49|/", "ntfs:/dev/sdc1:8:33|/", node(8, 49), false},  // another kind of card
        {"exfat:/dev/sdd1:8:49|/", "exfat:/dev/sdc1:8:33|/DCIM", node(8, 49), false}, // another folder of it
        {"exfat:/dev/sdd1:8:49|/", "uuid:1234-ABCD|/", node(8, 49), false},     // a disk named by itself
        {fatId(8, 49), fatId(8, 33), node(8, 49), true},
        {fatId(8, 49), fatId(179, 1), node(8, 49), false}, // a node of another driver: a disk of its own
        {fatId(8, 49), "fsid:not-hex-at-all!|/", node(8, 49), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoIndex::sameKindOfReader(c.now, c.before, c.device), c.same) << c.now << " after " << c.before;
}

// The output of a command, its errors thrown away.
std::string outputOf(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

bool hasTool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Each kind of file system a disk is named by without udev, made in an image
// by its own tool: the identity read from its first sectors is the one
// blkid (udev's reader) gives, so a disk keeps its name with and without
// udev. An identity of zeros is none for blkid; an ext file system's is then
// the seed of its folders' hashes (two such disks stay two), another's none.
// A file of no file system has none.
TEST(FileSystemIdentityTest, EachKindReadsAsBlkidReadsIt)
{
    struct Case {
        const char* name;
        const char* tool;
        const char* options;
        int megabytes;
    };
    const std::vector<Case> cases = {
        {"ext4", "mkfs.ext4", "-q -F", 16},
        {"ext2", "mkfs.ext2", "-q -F", 16},
        {"ext4 of zeros", "mkfs.ext4", "-q -F -U 00000000-0000-0000-0000-000000000000", 16},
        {"XFS", "mkfs.xfs", "-q -f", 320},
        {"FAT12", "mkfs.vfat", "-F 12", 16},
        {"FAT16", "mkfs.vfat", "-F 16", 64},
        {"FAT32", "mkfs.vfat", "-F 32", 64},
        {"FAT32 of zeros", "mkfs.vfat", "-F 32 -i 00000000", 64},
        {"exFAT", "mkfs.exfat", "", 64},
        {"NTFS", "mkntfs", "-F -Q", 64},
        {"none", "", "", 1},
    };
    test::TempDir dir;
    std::vector<std::string> missing;
    for (const Case& c : cases) {
        const std::string tool = c.tool;
        if (!tool.empty() && !hasTool(tool)) {
            missing.push_back(tool);
            continue;
        }
        const fs::path image = dir / (std::string(c.name) + ".img");
        const std::string quoted = "'" + image.string() + "'";
        ASSERT_EQ(std::system(("truncate -s " + std::to_string(c.megabytes) + "M " + quoted).c_str()), 0) << c.name;
        if (!tool.empty())
            ASSERT_EQ(std::system((tool + " " + c.options + " " + quoted + " >/dev/null 2>&1").c_str()), 0) << c.name;
        const std::string blkid = outputOf("blkid -p -o value -s UUID " + quoted);
        const bool zeros = std::string_view(c.name).ends_with("of zeros");
        if (tool.empty() || zeros)
            EXPECT_EQ(blkid, "") << c.name;
        else
            EXPECT_NE(blkid, "") << c.name;
        // An ext file system of zeros is told by the seed of its folders' hashes, as dumpe2fs reads it.
        std::string expected = blkid;
        if (zeros && tool == "mkfs.ext4") {
            expected = "seed-" + outputOf("dumpe2fs -h " + quoted + " | sed -n 's/^Directory Hash Seed: *//p'");
            EXPECT_GT(expected.size(), 30U) << c.name;
        }
        EXPECT_EQ(PhotoLibrary::fileSystemIdentity(image), expected) << c.name;
    }
    EXPECT_EQ(PhotoLibrary::fileSystemIdentity(dir / "not there.img"), "");
    if (!missing.empty()) {
        std::string names;
        for (const std::string& tool : missing)
            names += " " + tool;
        GTEST_SKIP() << "not installed (scripts/setup.sh installs them):" << names;
    }
}

} // namespace
} // namespace corvel
