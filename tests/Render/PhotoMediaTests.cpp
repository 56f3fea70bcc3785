// Pictures, previews, favourites, saved copies and deletions of library items.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <exiv2/exiv2.hpp>

#include "CorvelCore/Platform/WholeFile.h"
#include "CorvelCore/Store/StoreConnection.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Media/FFmpegLibrary.h"
#include "CorvelRender/Photos/HeifLibrary.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace service = PhotoLibraryService;

constexpr double kMediaTime = 1718000000;

class PhotoMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options.folders = {dir / "Photos", dir / "More"};
        options.indexFile = dir / "data" / "PhotoLibrary.sqlite";
        options.thumbnailCache = dir / "cache" / "PhotoThumbnails";
        options.privateFolder = dir / "private" / "CorvelPhotos";
        for (const auto& folder : options.folders)
            fs::create_directories(folder);
        library = std::make_unique<PhotoLibrary>(options);
    }

    PhotoAsset add(const fs::path& path, int width, int height, double date, test::ExifFields exif = {},
                   QColor colour = QColor(40, 120, 200))
    {
        test::writeJpeg(path, width, height, exif, colour);
        const auto id = library->addFile(path, dateFromSeconds(date), std::nullopt);
        return *service::asset(*library, id);
    }

    static std::size_t filesIn(const fs::path& folder)
    {
        std::size_t count = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            count += it->is_regular_file() ? 1 : 0;
        return count;
    }

    test::TempDir dir;
    PhotoLibrary::Options options;
    std::unique_ptr<PhotoLibrary> library;
};

// Pictures waiting start by priority, then in the order asked; those handed
// to the pool while its thread was idle too (Qt's pool files those at 0).
TEST(PictureTurns, WaitingPicturesStartByPriorityThenInTheOrderAsked)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::mutex mutex;
    std::vector<std::string> started;
    auto ask = [&](int priority, std::string name) {
        PhotoImages::startInTurn(pool, priority, [&, name] {
            std::lock_guard lock(mutex);
            started.push_back(name);
        });
    };
    auto idle = [&] {
        pool.waitForDone(-1);
        started.clear();
    };
    ask(0, "first");
    idle();
    // Started once, the thread waits for work rather than ending.
    ASSERT_EQ(pool.activeThreadCount(), 0);

    // A cell asked while the thread idles, then the markers: the cell first.
    ask(PhotoImages::inViewPriority, "cell");
    for (int i = 0; i < 40; ++i)
        ask(PhotoImages::markerPriority, "marker");
    pool.waitForDone(-1);
    ASSERT_EQ(started.size(), 41U);
    EXPECT_EQ(started.front(), "cell");
    idle();

    // While the thread is held: the later cells before the earlier markers, the rest last.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    PhotoImages::startInTurn(pool, 9, [&] {
        holding = true;
        released.wait();
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ask(0, "rest");
    ask(PhotoImages::markerPriority, "marker 1");
    ask(PhotoImages::markerPriority, "marker 2");
    ask(PhotoImages::inViewPriority, "cell 1");
    ask(PhotoImages::inViewPriority, "cell 2");
    release.set_value();
    pool.waitForDone(-1);
    EXPECT_EQ(started, (std::vector<std::string>{"cell 1", "cell 2", "marker 1", "marker 2", "rest"}));
}

TEST_F(PhotoMediaTest, PicturesFitOrFillTheirSizeAndThumbnailsAreCached)
{
    const PhotoAsset wide = add(options.folders[0] / "wide.jpg", 2000, 1000, kMediaTime);
    test::ExifFields turned;
    turned.orientation = 6;
    const PhotoAsset tall = add(options.folders[0] / "tall.jpg", 400, 200, kMediaTime + 1, turned);

    const auto thumb = waitOrThrow(service::thumbnail(*library, wide, QSize(100, 100)));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(200, 100));
    EXPECT_EQ(filesIn(options.thumbnailCache), 1U);
    fs::path cached;
    for (const auto& entry : fs::recursive_directory_iterator(options.thumbnailCache))
        if (entry.is_regular_file())
            cached = entry.path();
    const auto written = fs::last_write_time(cached);
    // The second time comes from the cache, the same picture, which is not written again.
    const auto again = waitOrThrow(service::thumbnail(*library, wide, QSize(100, 100)));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), QSize(200, 100));
    EXPECT_EQ(filesIn(options.thumbnailCache), 1U);
    EXPECT_EQ(fs::last_write_time(cached), written);

    const auto full = waitOrThrow(service::fullImage(wide));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(1280, 640));
    const auto editing = waitOrThrow(service::editingImage(wide));
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->size(), QSize(2000, 1000)); // never enlarged
    // The file's orientation is applied: stored 400 × 200, shown 200 × 400.
    const auto upright = waitOrThrow(service::fullImage(tall));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(200, 400));
    const auto tallThumb = waitOrThrow(service::thumbnail(*library, tall, QSize(50, 50)));
    ASSERT_TRUE(tallThumb);
    EXPECT_EQ(tallThumb->size(), QSize(50, 100));

    QObject context;
    std::optional<QImage> delivered;
    int calls = 0;
    QEventLoop loop;
    service::requestImage(wide, 500, &context, [&](std::optional<QImage> image) {
        delivered = std::move(image);
        ++calls;
        loop.quit();
    });
    // A read done before the continuation is attached delivers inside the call.
    if (calls == 0)
        loop.exec();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->size(), QSize(500, 250));

    PhotoAsset missing = wide;
    missing.path = dir / "gone.jpg";
    EXPECT_FALSE(waitOrThrow(service::fullImage(missing)));
    EXPECT_FALSE(waitOrThrow(service::thumbnail(*library, missing, QSize(10, 10))));
}

// A picture of `ground` whose top-left quarter is red, so that turns and mirrorings show.
QImage redCornered(QSize size, QColor ground)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(ground);
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixel(x, y, qRgb(220, 20, 20));
    return image;
}

// The colour at the middle of each quarter: top left, top right, bottom left, bottom right.
std::array<QColor, 4> quarterColours(const QImage& image)
{
    const int w = image.width();
    const int h = image.height();
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4), image.pixelColor(w / 4, 3 * h / 4),
            image.pixelColor(3 * w / 4, 3 * h / 4)};
}

int redQuarterOf(const QImage& image)
{
    const auto colours = quarterColours(image);
    for (int i = 0; i < 4; ++i)
        if (colours[static_cast<std::size_t>(i)].red() > 170 && colours[static_cast<std::size_t>(i)].green() < 90)
            return i;
    return -1;
}

TEST_F(PhotoMediaTest, AThumbnailIsTheCameraPreviewWhenLargeEnoughTurnedAsThePhoto)
{
    // The photo is blue, its embedded preview green, both with a red top-left
    // quarter as stored; a thumbnail of 100 × 100 (filled) wants 150 × 100 of a
    // 600 × 400 photo as shown.
    const QColor blue(30, 60, 220);
    const QColor green(40, 200, 60);
    struct Case {
        int orientation;
        QSize preview; ///< none: no preview
        bool fromPreview;
        int red; ///< the quarter the red one shows in
    };
    const Case cases[] = {
        {1, QSize(300, 200), true, 0},
        {6, QSize(300, 200), true, 1},  // a quarter turn clockwise
        {8, QSize(300, 200), true, 2},  // a quarter turn anticlockwise
        {3, QSize(300, 200), true, 3},  // a half turn
        {2, QSize(150, 100), true, 1},  // mirrored, and just large enough
        {5, QSize(300, 200), true, 0},  // flipped and turned
        {1, QSize(120, 80), false, 0},  // too small for the size asked
        {6, QSize(144, 96), false, 1},  // too small across once turned
        {1, QSize(200, 200), false, 0}, // another shape (letterboxed, or an older crop)
        {1, QSize(), false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orientation << " " << c.preview.width() << "x" << c.preview.height());
        test::ExifFields exif;
        exif.orientation = c.orientation;
        const fs::path path = options.folders[0] / ("preview-" + std::to_string(++n) + ".jpg");
        test::writeJpeg(path, redCornered(QSize(600, 400), blue), exif,
                        c.preview.isValid() ? redCornered(c.preview, green) : QImage());
        const auto id = library->addFile(path, dateFromSeconds(kMediaTime + n), std::nullopt);
        const auto asset = service::asset(*library, id);
        ASSERT_TRUE(asset);

        const auto thumb = waitOrThrow(service::thumbnail(*library, *asset, QSize(100, 100)));
        ASSERT_TRUE(thumb);
        const bool quarter = c.orientation >= 5;
        EXPECT_EQ(thumb->size(), quarter ? QSize(100, 150) : QSize(150, 100));
        // The ground tells which picture was read; the red quarter, that it stands as the whole photo does.
        const QColor ground = quarterColours(*thumb)[redQuarterOf(*thumb) == 3 ? 0 : 3];
        EXPECT_EQ(ground.green() > ground.blue(), c.fromPreview) << ground.name().toStdString();
        const auto whole = PhotoImages::load(*asset, QSize(100, 100), PhotoImages::ContentMode::aspectFill);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->size(), thumb->size());
        EXPECT_EQ(redQuarterOf(*whole), c.red);
        EXPECT_EQ(redQuarterOf(*thumb), c.red);
    }
}

TEST_F(PhotoMediaTest, HeicPhotosAreReadThroughLibheif)
{
    test::ExifFields exif;
    exif.dateTimeOriginal = "2024:06:10 08:13:20";
    exif.offset = "+02:00";
    exif.latitude = 45.832622;
    exif.longitude = 6.865175;
    if (!test::writeHeic(options.folders[0] / "IMG_7.HEIC", 64, 48, exif))
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    ASSERT_EQ(library->rescan().added, 1U);
    const auto item = service::findAsset(*library, "IMG_7.HEIC", kMediaTime);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->mediaType, PhotoMediaType::image);
    EXPECT_EQ(item->pixelWidth, 64);
    EXPECT_EQ(item->pixelHeight, 48);
    ASSERT_TRUE(item->location);
    EXPECT_NEAR(item->location->latitude, 45.832622, 1e-8);
    const auto full = waitOrThrow(service::fullImage(*item));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(64, 48));
    EXPECT_GT(qRed(full->pixel(32, 24)), 150);
    const auto thumb = waitOrThrow(service::thumbnail(*library, *item, QSize(24, 24)));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(32, 24));

    // A photo with a thumbnail of its own: a small picture comes from it
    // (green), a larger one than it holds from the photo (red).
    ASSERT_TRUE(test::writeHeic(options.folders[0] / "IMG_8.HEIC", 64, 48, exif, 32));
    library->rescan();
    const auto withThumbnail = service::findAsset(*library, "IMG_8.HEIC", kMediaTime);
    ASSERT_TRUE(withThumbnail);
    struct Case {
        QSize asked;
        QSize given;
        bool fromThumbnail;
    };
    for (const Case& c : {Case{QSize(20, 20), QSize(27, 20), true}, Case{QSize(40, 40), QSize(53, 40), false}}) {
        const auto picture = waitOrThrow(service::thumbnail(*library, *withThumbnail, c.asked));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size(), c.given);
        const QColor middle = picture->pixelColor(picture->width() / 2, picture->height() / 2);
        EXPECT_EQ(middle.green() > middle.red(), c.fromThumbnail) << middle.name().toStdString();
    }
}

// iPhone photos and a video read while libheif and FFmpeg are not installed:
// listed, said unread for want of the library (named with its package), not
// damaged, and left alone by rescans while it is still missing; once it is
// installed, the next rescan reads them: all dated.
TEST_F(PhotoMediaTest, PhotosAndVideosReadWithoutTheirLibraryAreReadOnceItIsInstalled)
{
    test::ExifFields exif;
    exif.offset = "+02:00";
    for (int i = 0; i < 3; ++i) {
        exif.dateTimeOriginal = "2024:06:10 08:1" + std::to_string(i) + ":20";
        if (!test::writeHeic(options.folders[0] / ("IMG_" + std::to_string(i) + ".HEIC"), 64, 48, exif))
            GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    const bool clips = test::haveFFmpeg();
    if (clips) {
        test::ClipFields clip;
        clip.creationTime = "2024-06-10T06:20:00Z";
        test::writeClip(options.folders[1] / "IMG_3.MOV", clip);
    }
    const std::size_t items = clips ? 4 : 3;
    const auto undated = [&] {
        std::size_t count = 0;
        for (const PhotoAsset& asset : library->allAssets())
            count += !asset.creationDate;
        return count;
    };

    hideLibrariesForTesting({heif::soname, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)});
    EXPECT_EQ(library->rescan().added, items);
    for (const PhotoAsset& asset : library->allAssets()) {
        SCOPED_TRACE(asset.fileName);
        EXPECT_FALSE(asset.creationDate);
        EXPECT_EQ(asset.unreadableReason,
                  asset.mediaType == PhotoMediaType::video
                      ? "Vidéo non lue : il manque les bibliothèques de FFmpeg (paquets Debian "
                        "libavformat" AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR) ")."
                      : "Photo HEIC non lue : il manque la bibliothèque libheif (paquet Debian libheif1).");
    }
    PhotoLibrary::ScanReport still;
    still.unchanged = items;
    EXPECT_EQ(library->rescan(), still) << "nothing read again while the libraries are missing";

    hideLibrariesForTesting({});
    PhotoLibrary::ScanReport installed;
    installed.updated = items;
    EXPECT_EQ(library->rescan(), installed);
    EXPECT_EQ(undated(), 0U);
    for (const PhotoAsset& asset : library->allAssets())
        EXPECT_EQ(asset.unreadableReason, "") << asset.fileName;
    EXPECT_EQ(library->rescan(), still);

    // An index an earlier version wrote, which said them damaged at their
    // files' times: they are read once more, and dated.
    library.reset();
    {
        StoreConnection index(options.indexFile.string());
        index.execute("UPDATE items SET creation_date = NULL, unreadable = 'Photo illisible ou endommagée.';"
                      "UPDATE items SET unreadable = 'Vidéo illisible ou endommagée.' WHERE file_name LIKE '%.MOV';"
                      "PRAGMA user_version = 5;");
    }
    library = std::make_unique<PhotoLibrary>(options);
    EXPECT_EQ(library->rescan(), installed);
    EXPECT_EQ(undated(), 0U);
}

// The two loaders say alike what is missing: a whole sentence naming the
// Debian package to install, thrown by both, looked for again once it is back.
TEST(MissingLibraries, FFmpegAndLibheifSayWhatToInstall)
{
    struct Case {
        std::vector<std::string> hidden;
        std::function<void()> load;
        std::string said;
    };
    const std::string format = "libavformat" AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    const std::string scale = "libswscale" AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
    const std::string ffmpeg = "Les bibliothèques de FFmpeg, qui font les films et lisent les vidéos, manquent sur "
                               "cet ordinateur : installez ";
    const Case cases[] = {
        {{"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)}, [] { (void)ffmpeg::api(); },
         ffmpeg + "le paquet Debian " + format + "."},
        {{"libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)}, [] { (void)ffmpeg::api(); },
         ffmpeg + "le paquet Debian " + scale + "."},
        {{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)},
         [] { (void)ffmpeg::api(); }, ffmpeg + "les paquets Debian " + format + " et " + scale + "."},
        {{heif::soname}, [] { (void)heif::api(); },
         "La bibliothèque libheif, qui lit les photos HEIC des iPhone, manque sur cet ordinateur : installez le "
         "paquet Debian libheif1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        hideLibrariesForTesting(c.hidden);
        try {
            c.load();
            ADD_FAILURE() << "found";
        } catch (const MissingLibrary& e) {
            EXPECT_EQ(e.what(), c.said);
        }
        hideLibrariesForTesting({});
        EXPECT_NO_THROW(c.load());
    }
}

TEST_F(PhotoMediaTest, PreviewsOfTwoItemsOfOneNameAreTwoFiles)
{
    const PhotoAsset first = add(options.folders[0] / "IMG_0001.JPG", 64, 64, kMediaTime, {}, Qt::red);
    const PhotoAsset second = add(options.folders[1] / "IMG_0001.JPG", 64, 64, kMediaTime + 10, {}, Qt::green);

    const auto a = waitOrThrow(service::exportForPreview(*library, first));
    const auto b = waitOrThrow(service::exportForPreview(*library, second));
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->filename(), "IMG_0001.JPG");
    EXPECT_EQ(readWholeFile<std::string>(*a), readWholeFile<std::string>(first.path));
    EXPECT_EQ(readWholeFile<std::string>(*b), readWholeFile<std::string>(second.path));
    EXPECT_EQ(fs::status(options.privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(a->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // A second preview of the item is the file already there.
    const auto writeTime = fs::last_write_time(*a);
    EXPECT_EQ(waitOrThrow(service::exportForPreview(*library, first)), a);
    EXPECT_EQ(fs::last_write_time(*a), writeTime);

    // No resource, no preview and no folder; a link is not followed.
    PhotoAsset bare = first;
    bare.localIdentifier = "7F1F8E7A-1111-4222-8333-444455556666";
    bare.fileName.clear();
    EXPECT_FALSE(waitOrThrow(service::exportForPreview(*library, bare)));
    EXPECT_FALSE(fs::exists(service::previewFolder(*library, bare.localIdentifier)));
    PhotoAsset linked = first;
    linked.localIdentifier = "7F1F8E7A-1111-4222-8333-444455556667";
    linked.path = dir / "link.JPG";
    fs::create_symlink(first.path, linked.path);
    EXPECT_FALSE(waitOrThrow(service::exportForPreview(*library, linked)));
}

namespace {

std::uint32_t crc32Of(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data)
{
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

/// A small real PNG with a text chunk of `textBytes` bytes before its image
/// data, or after it (just before its end).
void writePngWithText(const fs::path& path, std::size_t textBytes, bool afterData = false)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const std::string bytes = png.toStdString();
    // After the signature and IHDR's 13 bytes with their length, type and CRC; or before IEND's 12 bytes.
    const std::size_t at = afterData ? bytes.size() - 12 : 8 + 25;
    const std::string text = chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(textBytes, 'x'));
    std::ofstream(path, std::ios::binary) << bytes.substr(0, at) << text << bytes.substr(at);
}

} // namespace

TEST_F(PhotoMediaTest, EveryListedFormatGetsAPictureAndBombsAreRefused)
{
    const fs::path photos = options.folders[0];
    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(QColor(200, 90, 40));
    ASSERT_TRUE(small.save(QString::fromStdString((photos / "a.webp").string()), "WEBP"));
    ASSERT_TRUE(small.save(QString::fromStdString((photos / "b.tif").string()), "TIFF"));
    {
        // 35 megapixels, past Qt's default allocation limit.
        QImage large(7000, 5000, QImage::Format_RGB32);
        large.fill(QColor(30, 90, 160));
        ASSERT_TRUE(large.save(QString::fromStdString((photos / "c.png").string()), "PNG", 100));
    }
    writePngWithText(photos / "d.png", 1u << 20);
    writePngWithText(photos / "e.png", 5u << 20);
    {
        // 60000 × 60000 announced, a few bytes given: a decompression bomb.
        std::string header = bigEndian(60000) + bigEndian(60000) + std::string{8, 2, 0, 0, 0};
        std::ofstream(photos / "f.png", std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header) << chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
            << chunk("IEND", "");
    }
    writePngWithText(photos / "g.png", 5u << 20, true);
    {
        // A one-pixel animation on an 11,500-pixel square canvas.
        const std::string frame = QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==").mid(12).toStdString();
        auto little = [](std::uint32_t value, int bytes) {
            std::string out;
            for (int i = 0; i < bytes; ++i)
                out += static_cast<char>(value >> (8 * i));
            return out;
        };
        const std::string vp8x = "VP8X" + little(10, 4) + std::string{'\x02', 0, 0, 0} + little(11499, 3) + little(11499, 3);
        const std::string anim = "ANIM" + little(6, 4) + std::string(4, '\xff') + std::string(2, '\0');
        const std::string payload = std::string(6, '\0') + little(0, 3) + little(0, 3) + little(100, 3) + std::string(1, '\0') + frame;
        const std::string anmf = "ANMF" + little(static_cast<std::uint32_t>(payload.size()), 4) + payload
                                 + (payload.size() % 2 != 0 ? std::string(1, '\0') : std::string());
        const std::string body = "WEBP" + vp8x + anim + anmf;
        std::ofstream(photos / "h.webp", std::ios::binary) << "RIFF" << little(static_cast<std::uint32_t>(body.size()), 4) << body;
    }
    library->rescan();
    auto item = [&](const std::string& name) {
        for (PhotoAsset& a : library->allAssets())
            if (a.fileName == name)
                return a;
        ADD_FAILURE() << name;
        return PhotoAsset{};
    };
    struct Case {
        const char* name;
        std::optional<QSize> thumbnail;
    };
    for (const Case& c : {Case{"a.webp", QSize(150, 100)}, Case{"b.tif", QSize(150, 100)}, Case{"c.png", QSize(140, 100)},
                          Case{"d.png", QSize(32, 24)}, Case{"e.png", std::nullopt}, Case{"f.png", std::nullopt},
                          Case{"g.png", std::nullopt}, Case{"h.webp", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const PhotoAsset asset = item(c.name);
        const auto picture = waitOrThrow(service::thumbnail(*library, asset, QSize(100, 100)));
        ASSERT_EQ(picture.has_value(), c.thumbnail.has_value());
        if (picture)
            EXPECT_EQ(picture->size(), *c.thumbnail);
    }
    // The refused text chunk is said, and no metadata was read from it.
    EXPECT_EQ(item("e.png").unreadableReason, "PNG refusé : texte intégré démesuré.");
    EXPECT_EQ(item("g.png").unreadableReason, "PNG refusé : texte intégré démesuré.") << "text after the image data";
    EXPECT_TRUE(item("d.png").unreadableReason.empty());
    EXPECT_EQ(item("c.png").pixelWidth, 7000);
    // The bomb stays beyond what the decoder may take.
    EXPECT_GE(QImageReader::allocationLimit(), PhotoImages::allocationLimitMegabytes);
    EXPECT_LT(static_cast<long long>(QImageReader::allocationLimit()) << 20, 60000LL * 60000LL * 4);
}

// A phone's folder with raw photos beside its JPEGs: each DNG is an item,
// its size the raw picture's (turned as it says), its date its own; its
// thumbnail is the JPEG copy the phone wrote in it, turned; one that holds
// none has no picture, but is listed. Tagged by another program and renamed
// in one go, a DNG keeps its identifier and its favourite.
TEST_F(PhotoMediaTest, RawDngPhotosAreIndexedAndShownByTheirPreview)
{
    const fs::path phone = options.folders[0];
    test::ExifFields shot;
    shot.dateTimeOriginal = "2024:06:10 08:13:20";
    shot.offset = "+02:00";
    test::writeJpeg(phone / "PXL_0001.jpg", 64, 48, shot);
    QImage preview(320, 240, QImage::Format_RGB32);
    preview.fill(QColor(200, 90, 40));
    shot.orientation = 6;
    test::writeDng(phone / "PXL_0001.dng", QSize(640, 480), 1, shot, preview);
    shot.orientation = 0;
    shot.dateTimeOriginal = "2024:06:10 08:14:00";
    test::writeDng(phone / "PXL_0002.DNG", QSize(640, 480), 2, shot);
    EXPECT_EQ(library->rescan().added, 3U);
    const auto named = [&](const std::string& name) {
        const auto items = library->assetsNamed(name);
        EXPECT_EQ(items.size(), 1U) << name;
        return items.empty() ? PhotoAsset{} : items.front();
    };
    const PhotoAsset raw = named("PXL_0001.dng");
    EXPECT_EQ(raw.mediaType, PhotoMediaType::image);
    EXPECT_EQ(raw.pixelWidth, 480);
    EXPECT_EQ(raw.pixelHeight, 640);
    ASSERT_TRUE(raw.creationDate);
    EXPECT_EQ(secondsSince1970(*raw.creationDate), secondsSince1970(*MediaMetadataReader::exifDate("2024:06:10 08:13:20", "", "+02:00")));
    const auto thumbnail = waitOrThrow(service::thumbnail(*library, raw, QSize(100, 100)));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(100, 133)) << "the preview's, turned a quarter";
    const QColor middle = thumbnail->pixelColor(50, 66);
    EXPECT_NEAR(middle.red(), 200, 12);
    EXPECT_NEAR(middle.green(), 90, 12);
    EXPECT_NEAR(middle.blue(), 40, 12);
    const PhotoAsset bare = named("PXL_0002.DNG");
    EXPECT_EQ(bare.pixelWidth, 640);
    EXPECT_TRUE(bare.creationDate);
    const auto small = waitOrThrow(service::thumbnail(*library, bare, QSize(100, 100)));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(32, 24)) << "its own thumbnail, the one picture in it";

    ASSERT_TRUE(library->setFavorite(raw.localIdentifier, true));
    const fs::path renamed = phone / "Vacances" / "Plage.dng";
    fs::create_directories(renamed.parent_path());
    ASSERT_EQ(std::system(("exiv2 -M'set Exif.Image.Artist Camille Dupont' '" + (phone / "PXL_0001.dng").string() + "'").c_str()), 0);
    fs::rename(phone / "PXL_0001.dng", renamed);
    EXPECT_EQ(library->rescan(), (PhotoLibrary::ScanReport{0, 1, 0, 2}));
    const PhotoAsset moved = named("Plage.dng");
    EXPECT_EQ(moved.localIdentifier, raw.localIdentifier);
    EXPECT_TRUE(moved.isFavorite);
    EXPECT_EQ(moved.path, renamed);
    EXPECT_EQ(library->count(), 3U);
}

// 200-megapixel photos as phones take them: a JPEG with and without the
// camera's preview, and a PNG, each a flat colour; thumbnails and pictures of
// them come, of their colour and size, made from the preview when it holds
// enough. Past what may be read reduced, or read reduced enough, nothing. How
// long they take and what they hold: LargePhotosBench.
TEST_F(PhotoMediaTest, TwoHundredMegapixelPhotosGetThumbnailsAndPictures)
{
    const fs::path photos = options.folders[0];
    const QSize large(16320, 12240);
    const QColor orange(200, 120, 40);
    const QColor green(40, 200, 60);
    QImage preview(512, 384, QImage::Format_RGB32);
    preview.fill(green);
    test::writeFlatJpeg(photos / "a.jpg", large, orange);
    test::writeFlatJpeg(photos / "b.jpg", large, orange, {}, preview);
    test::writeFlatPng(photos / "c.png", large, orange);
    // Beyond what may be read reduced.
    test::writeFlatJpeg(photos / "f.jpg", QSize(16384, 16384), orange);
    library->rescan();
    struct Case {
        const char* name;
        std::optional<QSize> thumbnail;
        std::optional<QSize> picture; ///< fitted in 1,280 pixels
        QColor colour;                ///< of the thumbnail
    };
    const QSize thumbnail(133, 100);
    const QSize picture(1280, 960);
    for (const Case& c : {Case{"a.jpg", thumbnail, picture, orange}, Case{"b.jpg", thumbnail, picture, green},
                          Case{"c.png", thumbnail, picture, orange}, Case{"f.jpg", std::nullopt, std::nullopt, {}}}) {
        SCOPED_TRACE(c.name);
        std::optional<PhotoAsset> asset;
        for (PhotoAsset& a : library->allAssets())
            if (a.fileName == c.name)
                asset = a;
        ASSERT_TRUE(asset);
        EXPECT_EQ(QSize(asset->pixelWidth, asset->pixelHeight), std::string(c.name) == "f.jpg" ? QSize(16384, 16384) : large);
        const auto thumb = waitOrThrow(service::thumbnail(*library, *asset, QSize(100, 100)));
        ASSERT_EQ(thumb.has_value(), c.thumbnail.has_value());
        const auto whole = waitOrThrow(service::fullImage(*asset));
        ASSERT_EQ(whole.has_value(), c.picture.has_value());
        if (!thumb)
            continue;
        EXPECT_EQ(thumb->size(), *c.thumbnail);
        EXPECT_EQ(whole->size(), *c.picture);
        const QColor seen = thumb->pixelColor(thumb->width() / 2, thumb->height() / 2);
        EXPECT_NEAR(seen.red(), c.colour.red(), 6);
        EXPECT_NEAR(seen.green(), c.colour.green(), 6);
        EXPECT_NEAR(seen.blue(), c.colour.blue(), 6);
        const QColor middle = whole->pixelColor(whole->width() / 2, whole->height() / 2);
        EXPECT_NEAR(middle.red(), orange.red(), 6) << "the whole picture, not the preview";
        EXPECT_NEAR(middle.green(), orange.green(), 6);
    }
}

// A preview that claims more pixels than its photo is no preview: the
// thumbnail is made from the photo (the time and memory it saves: the
// hostile pictures' bench).
TEST_F(PhotoMediaTest, APreviewLargerThanItsPhotoIsNotRead)
{
    const fs::path path = options.folders[0] / "claims.jpg";
    test::writeJpeg(path, 400, 300, {}, QColor(30, 60, 220));
    {
        // A 60,000 × 45,000 grey JPEG header over a few bytes of scan.
        const std::string claimed = std::string("\xff\xd8\xff\xdb\x00\x43\x00", 7) + std::string(64, '\x01')
                                    + std::string("\xff\xc0\x00\x0b\x08", 5) + bigEndian(45000).substr(2)
                                    + bigEndian(60000).substr(2) + std::string("\x01\x01\x11\x00", 4)
                                    + std::string("\xff\xc4\x00\x14\x00\x01", 6) + std::string(16, '\0')
                                    + std::string("\xff\xc4\x00\x14\x10\x01", 6) + std::string(16, '\0')
                                    + std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10)
                                    + std::string(64, '\0') + "\xff\xd9";
        auto file = Exiv2::ImageFactory::open(path.string());
        file->readMetadata();
        Exiv2::ExifData data = file->exifData();
        Exiv2::ExifThumb(data).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(claimed.data()),
                                                static_cast<long>(claimed.size()));
        file->setExifData(data);
        file->writeMetadata();
        Exiv2::PreviewManager previews(*file);
        const auto list = previews.getPreviewProperties();
        ASSERT_EQ(list.size(), 1U);
        ASSERT_EQ(list[0].width_, 60000U) << "the preview claims its size";
    }
    const auto id = library->addFile(path, dateFromSeconds(kMediaTime), std::nullopt);
    const auto thumb = waitOrThrow(service::thumbnail(*library, *service::asset(*library, id), QSize(100, 100)));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(133, 100));
    EXPECT_GT(thumb->pixelColor(60, 50).blue(), 180) << "the photo's own blue, not the preview's grey";
}

TEST_F(PhotoMediaTest, TheThumbnailCacheKeepsTheCurrentVersionsOfItemsStillThere)
{
    const fs::path photos = options.folders[0];
    test::writeJpeg(photos / "a.jpg", 64, 48);
    test::writeJpeg(photos / "b.jpg", 64, 48);
    library->rescan();
    const auto items = library->allAssets();
    ASSERT_EQ(items.size(), 2U);
    for (const PhotoAsset& a : items)
        ASSERT_TRUE(waitOrThrow(service::thumbnail(*library, a, QSize(40, 40))));
    EXPECT_EQ(filesIn(options.thumbnailCache), 2U);
    // A file from before the cache's naming goes too.
    std::ofstream(options.thumbnailCache / (std::string(64, 'a') + ".jpg")) << "old";

    // a changed (a new version of its thumbnail), b deleted.
    const PhotoAsset a = *std::find_if(items.begin(), items.end(), [](const PhotoAsset& x) { return x.fileName == "a.jpg"; });
    test::writeJpeg(photos / "a.jpg", 80, 48, {}, Qt::red);
    fs::last_write_time(photos / "a.jpg", fs::last_write_time(photos / "a.jpg") + std::chrono::seconds(5));
    ASSERT_TRUE(waitOrThrow(service::thumbnail(*library, a, QSize(40, 40))));
    EXPECT_EQ(filesIn(options.thumbnailCache), 4U);
    fs::remove(photos / "b.jpg");
    library->rescan();
    EXPECT_EQ(filesIn(options.thumbnailCache), 1U) << "a's current thumbnail only";
    ASSERT_TRUE(waitOrThrow(service::thumbnail(*library, a, QSize(60, 60))));
    EXPECT_EQ(filesIn(options.thumbnailCache), 2U);

    // Beyond the bound, the oldest go first.
    std::unordered_set<std::string> ids{a.localIdentifier};
    EXPECT_EQ(PhotoImages::pruneThumbnails(options.thumbnailCache, ids, 1), 2U);
    EXPECT_EQ(filesIn(options.thumbnailCache), 0U);
}

TEST_F(PhotoMediaTest, APreviewIsMadeAgainWhenTheFileChangedAndOldOnesGo)
{
    const PhotoAsset first = add(options.folders[0] / "IMG_1.JPG", 64, 64, kMediaTime, {}, Qt::red);
    const PhotoAsset other = add(options.folders[0] / "IMG_2.JPG", 64, 64, kMediaTime, {}, Qt::blue);
    const auto copy = waitOrThrow(service::exportForPreview(*library, first));
    const auto otherCopy = waitOrThrow(service::exportForPreview(*library, other));
    ASSERT_TRUE(copy && otherCopy);
    EXPECT_EQ(fs::last_write_time(*copy), fs::last_write_time(first.path));

    // Edited elsewhere: "Ouvrir" shows the file as it is now.
    test::writeJpeg(first.path, 96, 64, {}, Qt::green);
    fs::last_write_time(first.path, fs::last_write_time(first.path) + std::chrono::seconds(3));
    const auto again = waitOrThrow(service::exportForPreview(*library, first));
    ASSERT_TRUE(again);
    EXPECT_EQ(readWholeFile<std::string>(*again), readWholeFile<std::string>(first.path));

    // Another item's preview older than a day is removed by the next opening.
    fs::last_write_time(otherCopy->parent_path(), fs::file_time_type::clock::now() - std::chrono::hours(25));
    ASSERT_TRUE(waitOrThrow(service::exportForPreview(*library, first)));
    EXPECT_FALSE(fs::exists(otherCopy->parent_path()));
    EXPECT_TRUE(fs::exists(*again));
}

TEST_F(PhotoMediaTest, SavedCopiesHaveTheirOwnKeyAndKeepDateAndPlace)
{
    const fs::path sourcePath = options.folders[0] / "IMG_1.JPG";
    test::ExifFields exif;
    exif.dateTimeOriginal = "2024:06:10 08:13:20";
    exif.offset = "+02:00";
    test::writeJpeg(sourcePath, 64, 48, exif);
    library->rescan();
    const auto source = service::findAsset(*library, "IMG_1.JPG", kMediaTime);
    ASSERT_TRUE(source);

    const Coordinate place{45.832622, 6.865175};
    QByteArray bytes;
    {
        QFile file(QString::fromStdString(sourcePath.string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    const auto id = waitOrThrow(service::saveImage(*library, bytes, source->creationDate, place));
    ASSERT_TRUE(id);
    const auto copy = service::asset(*library, *id);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->localIdentifier, source->localIdentifier);
    EXPECT_EQ(copy->path.parent_path(), options.folders[0]);
    EXPECT_NE(copy->fileName, source->fileName);
    EXPECT_NE(service::mediaKey(*copy), service::mediaKey(*source));
    EXPECT_EQ(copy->creationDate, source->creationDate);
    EXPECT_EQ(copy->location, place);
    // The date and place are in the copy's own EXIF too: a new index reads them back.
    PhotoLibrary::Options fresh = options;
    fresh.indexFile = dir / "other.sqlite";
    PhotoLibrary reread(fresh);
    reread.rescan();
    const auto found = service::findAsset(reread, copy->fileName, kMediaTime);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->location);
    EXPECT_NEAR(found->location->latitude, place.latitude, 1e-6);
    EXPECT_NEAR(found->location->longitude, place.longitude, 1e-6);
    // A rescan keeps the copy as it is.
    EXPECT_EQ(library->rescan().unchanged, 2U);

    // A video copy leaves its source in place.
    const fs::path edit = dir / "edit-1.mp4";
    {
        QFile file(QString::fromStdString(edit.string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a film");
    }
    const auto videoId = waitOrThrow(service::saveVideo(*library, edit, dateFromSeconds(kMediaTime), std::nullopt));
    ASSERT_TRUE(videoId);
    EXPECT_TRUE(fs::exists(edit));
    const auto video = service::asset(*library, *videoId);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->path.extension(), ".mp4");
    EXPECT_EQ(video->creationDate, dateFromSeconds(kMediaTime));
    EXPECT_FALSE(waitOrThrow(service::saveImage(*library, QByteArray("no picture"), std::nullopt, std::nullopt)));
}

TEST_F(PhotoMediaTest, ACroppedCopyKeepsTheWholeExifAndXmpWithItsOwnSizeUpright)
{
    const fs::path sourcePath = options.folders[0] / "IMG_2.JPG";
    test::ExifFields fields;
    fields.dateTimeOriginal = "2024:06:10 08:13:20";
    fields.offset = "+02:00";
    fields.orientation = 6;
    fields.latitude = 45.832622;
    fields.longitude = 6.865175;
    test::writeJpeg(sourcePath, 64, 48, fields);
    {
        auto image = Exiv2::ImageFactory::open(sourcePath.string());
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "EOS R6";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        exif["Exif.Photo.FNumber"] = Exiv2::URational(56, 10);
        exif["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(18255, 10);
        exif["Exif.Photo.PixelXDimension"] = std::uint32_t(64);
        exif["Exif.Photo.PixelYDimension"] = std::uint32_t(48);
        image->setExifData(exif);
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.creator"] = "Anne Martin";
        xmp["Xmp.tiff.Orientation"] = "6";
        image->setXmpData(xmp);
        image->writeMetadata();
    }
    library->rescan();
    const auto source = service::findAsset(*library, "IMG_2.JPG", kMediaTime);
    ASSERT_TRUE(source);
    // The crop, drawn upright.
    QImage crop(30, 40, QImage::Format_RGB32);
    crop.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    crop.save(&buffer, "JPEG");
    const auto id = waitOrThrow(service::saveImage(*library, bytes, source->creationDate, source->location, source->path));
    ASSERT_TRUE(id);
    const auto copy = service::asset(*library, *id);
    ASSERT_TRUE(copy);
    auto image = Exiv2::ImageFactory::open(copy->path.string());
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    auto text = [&](const char* key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::string() : it->toString();
    };
    EXPECT_EQ(text("Exif.Image.Make"), "Canon");
    EXPECT_EQ(text("Exif.Image.Model"), "EOS R6");
    EXPECT_EQ(text("Exif.Photo.ExposureTime"), "1/250");
    EXPECT_EQ(text("Exif.Photo.FNumber"), "56/10");
    EXPECT_EQ(text("Exif.GPSInfo.GPSAltitude"), "18255/10");
    // The position once, though both the source's tags and the place given write it.
    ASSERT_TRUE(source->location);
    for (const char* key : {"Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLatitudeRef",
                            "Exif.GPSInfo.GPSLongitudeRef"})
        EXPECT_EQ(std::count_if(exif.begin(), exif.end(), [&](const Exiv2::Exifdatum& d) { return d.key() == key; }), 1)
            << key;
    ASSERT_TRUE(copy->location);
    EXPECT_NEAR(copy->location->latitude, 45.832622, 1e-6);
    EXPECT_EQ(text("Exif.Photo.PixelXDimension"), "30");
    EXPECT_EQ(text("Exif.Photo.PixelYDimension"), "40");
    EXPECT_EQ(text("Exif.Image.Orientation"), "1");
    EXPECT_EQ(image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.creator"))->toString(), "Anne Martin");
    EXPECT_EQ(image->xmpData().findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")), image->xmpData().end());
    // Shown as drawn: no turn is left to make.
    QImageReader reader(QString::fromStdString(copy->path.string()));
    reader.setAutoTransform(true);
    EXPECT_EQ(reader.read().size(), QSize(30, 40));
}

TEST_F(PhotoMediaTest, FavouritesDeletionsAndAccess)
{
    fs::create_directories(dir / "xdg-data");
    ::setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
    const PhotoAsset one = add(options.folders[0] / "one.jpg", 8, 8, kMediaTime);
    const PhotoAsset two = add(options.folders[0] / "two.jpg", 8, 8, kMediaTime + 1);

    EXPECT_EQ(waitOrThrow(service::requestAccess(*library)), PhotoAuthorizationStatus::authorized);
    EXPECT_TRUE(waitOrThrow(service::setFavorite(*library, one, true)));
    EXPECT_TRUE(service::asset(*library, one.localIdentifier)->isFavorite);
    PhotoAsset unknown = one;
    unknown.localIdentifier = "00000000-0000-4000-8000-000000000001";
    EXPECT_FALSE(waitOrThrow(service::setFavorite(*library, unknown, true)));

    EXPECT_FALSE(waitOrThrow(service::deleteAsset(*library, {unknown.localIdentifier})));
    EXPECT_TRUE(fs::exists(one.path));
    EXPECT_TRUE(waitOrThrow(service::deleteAsset(*library, {unknown.localIdentifier, one.localIdentifier})));
    EXPECT_FALSE(fs::exists(one.path));
    EXPECT_TRUE(fs::exists(two.path));
    EXPECT_FALSE(service::asset(*library, one.localIdentifier));
    EXPECT_TRUE(fs::exists(dir / "xdg-data" / "Trash" / "files" / "one.jpg"));
    ::unsetenv("XDG_DATA_HOME");

    // A folder that does not exist (no Pictures folder yet) refuses nothing:
    // the library is empty. One that is there and cannot be listed is refused.
    std::ofstream(dir / "not-a-folder") << "x";
    struct Case {
        std::vector<fs::path> folders;
        PhotoAuthorizationStatus status;
    };
    for (const Case& c : {Case{{dir / "absent"}, PhotoAuthorizationStatus::authorized},
                          Case{{dir / "absent", dir / "absent-too"}, PhotoAuthorizationStatus::authorized},
                          Case{{dir / "not-a-folder"}, PhotoAuthorizationStatus::denied},
                          Case{{dir / "absent", dir / "not-a-folder"}, PhotoAuthorizationStatus::denied},
                          Case{{}, PhotoAuthorizationStatus::denied}}) {
        SCOPED_TRACE(c.folders.empty() ? std::string("none") : c.folders.back().string());
        PhotoLibrary::Options nowhere = options;
        nowhere.folders = c.folders;
        nowhere.indexFile = dir / "absent.sqlite";
        PhotoLibrary other(nowhere);
        EXPECT_EQ(waitOrThrow(service::requestAccess(other)), c.status);
    }
}

} // namespace
} // namespace corvel
