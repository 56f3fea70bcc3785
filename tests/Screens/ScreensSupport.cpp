#include "tests/Screens/ScreensSupport.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <cstdlib>

#include <gtest/gtest.h>

namespace corvel::test {

namespace {

/// The look of every picture, set before the first test.
class ScreenLook final : public ::testing::Environment {
public:
    void SetUp() override
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        QApplication::setFont(font);
        ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
            << "the DejaVu Sans font (fonts-dejavu-core) is missing";
    }
};

[[maybe_unused]] ::testing::Environment* const look = ::testing::AddGlobalTestEnvironment(new ScreenLook);

} // namespace

QImage saveScreen(QWidget& widget, const QString& area, const QString& state, QSize size, qreal ratio)
{
    widget.resize(size);
    widget.ensurePolished();
    widget.show();
    QApplication::processEvents();
    widget.resize(size);
    QApplication::processEvents();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget.render(&image);
    const QDir folder(QStringLiteral(CORVEL_SCREENS_DIR));
    folder.mkpath(QStringLiteral("."));
    const QString file = folder.filePath(area + QLatin1Char('-') + state + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

int countPixels(const QImage& image, QColor color, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance && c.alpha() > 128)
                ++count;
        }
    return count;
}

} // namespace corvel::test
