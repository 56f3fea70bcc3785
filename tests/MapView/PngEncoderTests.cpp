#include <gtest/gtest.h>

#include <QImage>

#include "CorvelMapKit/View/PngEncoder.h"

using namespace corvel;

namespace {

// Every pixel different in each channel, so that a channel read in the wrong
// order or a row shifted shows.
QImage pattern(QImage::Format format, int width, int height)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7 + y) % 256, (y * 11 + x * 3) % 256, (x * y + 5) % 256,
                                             image.hasAlphaChannel() ? (x * 13 + y * 17) % 256 : 255));
    return image;
}

} // namespace

// The file reads back as the picture it was made of, pixel for pixel, in each
// kind of picture the exports make or might; an alpha channel only where the
// picture has one.
TEST(PngEncoder, EachKindOfPictureReadsBackPixelForPixel)
{
    struct Case {
        QImage::Format format;
        int width, height;
    };
    const Case cases[] = {
        {QImage::Format_RGB32, 301, 77},  // the map picture: opaque
        {QImage::Format_ARGB32, 64, 33},  // a picture with transparency
        {QImage::Format_ARGB32_Premultiplied, 50, 20},  // as a painter draws on transparent ground
        {QImage::Format_RGB888, 17, 9},   // 24-bit, converted first
        {QImage::Format_Grayscale8, 31, 5},
        {QImage::Format_RGB32, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const QImage picture = pattern(c.format, c.width, c.height);
        const QByteArray png = PngEncoder::encode(picture);
        ASSERT_FALSE(png.isEmpty());
        QImage back;
        ASSERT_TRUE(back.loadFromData(png, "PNG"));
        EXPECT_EQ(back.hasAlphaChannel(), picture.hasAlphaChannel());
        const QImage::Format common = picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        EXPECT_EQ(back.convertToFormat(common), picture.convertToFormat(common));
    }
}

TEST(PngEncoder, ANullPictureGivesNoBytes)
{
    EXPECT_TRUE(PngEncoder::encode(QImage()).isEmpty());
}
