// Covers are stored scaled down to their owner's longest side, as JPEG.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "Corvel/Style/CoverImage.h"
#include "CorvelQt/WaitFor.h"

namespace corvel {
namespace {

// Checks the size and background of covers after a real round trip through the encoder.
// decodedSize() decodes the bytes in full, so the dimensions compared are those of readable
// pixels. The cases run once on the size calculation and the encoder with an image in memory, then
// on the asynchronous versions that start from a file or from bytes.
QSize decodedSize(const QByteArray& jpeg)
{
    // QBuffer wants a pointer to a non-const array. The copy is declared first so that it outlives
    // the buffer reading from it.
    QByteArray copy = jpeg;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    return reader.read().size();
}

TEST(CoverImageTest, TheLongestSideIsCappedAndProportionsKept)
{
    struct Case {
        QSize original;
        int side;
        QSize expected;
    };
    // The longest side sets the scale for both: 4000 × 3000 capped at 1400 is scaled by 0.35,
    // giving 1400 × 1050. The sliver is scaled by 0.07, which would leave 0.7 of a pixel in
    // height.
    const Case cases[] = {
        {{4000, 3000}, CoverSide::activity, {1400, 1050}},
        {{3000, 4000}, CoverSide::route, {1050, 1400}},
        {{1000, 800}, CoverSide::activity, {1000, 800}}, // never enlarged
        {{4000, 3000}, CoverSide::raid, {1600, 1200}},
        {{3000, 3000}, CoverSide::avatar, {256, 256}},
        {{20000, 10}, CoverSide::activity, {1400, 1}}, // a sliver keeps one pixel
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downscaledSize(c.original, c.side), c.expected) << c.original.width() << "x" << c.original.height();
        QImage image(c.original, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        EXPECT_EQ(decodedSize(downscaledJPEGData(image, c.side)), c.expected);
    }
    // A null image gives empty bytes, so callers can test for emptiness.
    EXPECT_TRUE(downscaledJPEGData(QImage(), CoverSide::activity).isEmpty());
}

TEST(CoverImageTest, FilesAndBytesAreReadOffTheMainThread)
{
    QTemporaryDir dir;
    QImage photo(3000, 4000, QImage::Format_ARGB32);
    photo.fill(QColor(0, 0, 0, 0)); // transparent: flattened onto white, not black
    const QString path = dir.filePath("photo.png");
    ASSERT_TRUE(photo.save(path));

    const QByteArray fromFile = corvel::waitOrThrow(downscaledJPEGDataFromFile(path, CoverSide::activity));
    EXPECT_EQ(decodedSize(fromFile), QSize(1050, 1400));
    QImage decoded = QImage::fromData(fromFile, "JPEG");
    // An opaque black result would give 0 here. The margin below 255 leaves room for JPEG loss.
    EXPECT_GT(qGray(decoded.pixel(10, 10)), 240);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray fromBytes = corvel::waitOrThrow(downscaledJPEGDataFromBytes(file.readAll(), CoverSide::raid));
    EXPECT_EQ(decodedSize(fromBytes), QSize(1200, 1600));

    // A missing file and undecodable bytes both end in an empty result, not in an exception, which
    // waitOrThrow would let through.
    EXPECT_TRUE(corvel::waitOrThrow(downscaledJPEGDataFromFile(dir.filePath("missing.jpg"), 1400)).isEmpty());
    EXPECT_TRUE(corvel::waitOrThrow(downscaledJPEGDataFromBytes("not an image", 1400)).isEmpty());
}

} // namespace
} // namespace corvel
