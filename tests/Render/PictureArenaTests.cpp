// The pictures a film keeps, copied into blocks advised into huge pages:
// the same pictures, each in memory of its own, alive after the arena.

#include <gtest/gtest.h>

#include <QColorSpace>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CorvelRender/Photos/PictureArena.h"

namespace corvel {
namespace {

/// The flags of the mapping that holds `address` (from /proc/self/smaps); empty when none does.
std::string mappingFlags(const void* address)
{
    // Held as an integer, so that it compares with the hexadecimal bounds read from the file.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping's first line begins "start-end" in hexadecimal. The attribute lines below it
        // fail this test: "Size:" gives no number, and "AnonHugePages:" reads as A and then has no
        // dash.
        if (head >> std::hex >> start >> dash >> end && dash == '-') {
            // The end is the first address past the mapping, so it is excluded.
            inside = start <= at && at < end;
            continue;
        }
        // Dropping the 8 characters of "VmFlags:" keeps the space before the first flag, and one
        // is added after the last, so a search for " hg " matches a whole flag wherever it stands.
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return {};
}

/// A picture whose every row differs from the others, with a description of its own.
QImage pattern(QImage::Format format, QSize size, int seed)
{
    QImage image(size, format);
    if (format == QImage::Format_Indexed8) {
        // All 256 entries are filled, so each pixel byte written below, at most 250, has a colour.
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(qRgb(i, 255 - i, (i * 7 + seed) % 256));
        image.setColorTable(table);
    }
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        // Runs over the padding too: a grey row 317 pixels wide takes 320 bytes. With seed 1, row
        // 0 starts at 101 and row 1 at 118.
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            row[x] = static_cast<uchar>((x * 31 + y * 17 + seed * 101) % 251);
    }
    // Values that depend on the seed or differ from the defaults, so a copy that lost them would
    // show in expectSame.
    image.setDotsPerMeterX(3780 + seed);
    image.setDotsPerMeterY(2835 + seed);
    image.setOffset(QPoint(seed, -seed));
    image.setDevicePixelRatio(2.0);
    image.setText(QStringLiteral("Description"), QStringLiteral("Étape %1").arg(seed));
    if (format != QImage::Format_Indexed8)
        image.setColorSpace(QColorSpace::DisplayP3);
    return image;
}

void expectSame(const QImage& kept, const QImage& source)
{
    EXPECT_EQ(kept, source) << "size, format, colour table and pixels";
    // QImage's equality leaves out resolution, offset, pixel ratio and texts, hence the separate
    // checks.
    EXPECT_EQ(kept.bytesPerLine(), source.bytesPerLine());
    EXPECT_EQ(kept.dotsPerMeterX(), source.dotsPerMeterX());
    EXPECT_EQ(kept.dotsPerMeterY(), source.dotsPerMeterY());
    EXPECT_EQ(kept.offset(), source.offset());
    EXPECT_EQ(kept.devicePixelRatio(), source.devicePixelRatio());
    EXPECT_EQ(kept.text(QStringLiteral("Description")), source.text(QStringLiteral("Description")));
    EXPECT_EQ(kept.colorSpace(), source.colorSpace());
}

struct Case {
    const char* what;
    QImage::Format format;
    QSize size;
};

TEST(PictureArenaTest, KeptPicturesAreTheSamePicturesInHugePages)
{
    const Case cases[] = {
        {"a film's photo", QImage::Format_RGB32, {1024, 768}},
        {"a badge", QImage::Format_ARGB32_Premultiplied, {213, 160}},
        {"grey rows padded to four bytes", QImage::Format_Grayscale8, {317, 211}},
        {"a palette", QImage::Format_Indexed8, {99, 57}},
        {"three bytes a pixel, odd width", QImage::Format_RGB888, {641, 3}},
        {"larger than a block", QImage::Format_RGB32, {3100, 3000}},
    };
    PictureArena arena;
    int seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new seed for each case, 1 to 6, so no two cases share pixels or description.
        const QImage source = pattern(c.format, c.size, ++seed);
        const QImage kept = arena.keep(source);
        expectSame(kept, source);
        // QImage shares its pixels when copied, so the comparisons above would pass even if
        // nothing had been copied.
        EXPECT_NE(kept.constBits(), source.constBits()) << "copied, not shared";
        EXPECT_NE(mappingFlags(kept.constBits()).find(" hg "), std::string::npos)
            << "advised into huge pages: " << mappingFlags(kept.constBits());
    }
    EXPECT_TRUE(arena.keep(QImage()).isNull());
}

TEST(PictureArenaTest, EachPictureHasItsOwnMemoryAndOutlivesTheArena)
{
    // Declared outside the arena's scope, so the pictures are still held when it is destroyed.
    std::vector<QImage> sources;
    std::vector<QImage> kept;
    {
        PictureArena arena;
        for (int i = 0; i < 40; ++i) {
            sources.push_back(pattern(QImage::Format_RGB32, QSize(201, 149), i));
            kept.push_back(arena.keep(sources.back()));
        }
    }
    // Written over after the arena is gone: no other picture changes.
    kept[17].fill(Qt::white);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != 17) {
            EXPECT_EQ(kept[i], sources[i]) << i;
        }
    }
    // A copy that is changed leaves the kept picture as it was.
    QImage copy = kept[3];
    // Both images share pixels until this write detaches the copy. With seed 3 the pixel's first
    // bytes are 52, 83 and 114, so its colour does change.
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(kept[3], sources[3]);
    EXPECT_NE(copy, kept[3]);
}

TEST(PictureArenaTest, SeveralThreadsKeepPicturesAtOnce)
{
    PictureArena arena;
    constexpr std::size_t threads = 8;
    constexpr int each = 25;
    // Each worker appends to its own vector, which leaves the arena as the only object they change
    // in common.
    std::vector<std::vector<QImage>> sources(threads), kept(threads);
    for (std::size_t t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i) {
            const int thread = static_cast<int>(t);
            // Seeds run from 0 to 199 without repeats (7 * 25 + 24), so a picture swapped between
            // threads would be noticed.
            sources[t].push_back(pattern(QImage::Format_RGB32, QSize(300 + thread, 200 + i), thread * each + i));
        }
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (const QImage& source : sources[t])
                kept[t].push_back(arena.keep(source));
        });
    // Joined before the results are read and before the arena goes.
    for (std::thread& w : workers)
        w.join();
    for (std::size_t t = 0; t < kept.size(); ++t) {
        // The loop below counts by what was kept, so a missing picture would otherwise pass
        // unseen.
        ASSERT_EQ(kept[t].size(), sources[t].size());
        for (std::size_t i = 0; i < kept[t].size(); ++i)
            EXPECT_EQ(kept[t][i], sources[t][i]) << t << " " << i;
    }
}

} // namespace
} // namespace corvel
