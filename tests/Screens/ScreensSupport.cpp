/*
 * Draws widgets into images and measures the pixels that result. A global gtest environment fixes
 * style, palette and font before the first test, so saveScreen lays widgets out alike from run to
 * run. saveScreen renders the widget afresh, while paintedWindow grabs what the screen holds; the
 * images of either can go to isBlank and countPixels, and paintedFill expects a picture of the
 * bar's whole window.
 */
#include "tests/Screens/ScreensSupport.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cmath>

#include <gtest/gtest.h>

namespace corvel::test {

namespace {

/// The look of every picture, set before the first test.
class ScreenLook final : public ::testing::Environment {
public:
    void SetUp() override
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // Taken from the style just set, so the order of these two lines matters.
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        QApplication::setFont(font);
        // Qt silently substitutes a missing font, which would change text widths.
        ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
            << "the DejaVu Sans font (fonts-dejavu-core) is missing";
    }
};

// Registered during static initialisation, before the tests run. gtest owns and deletes the
// environment.
[[maybe_unused]] ::testing::Environment* const look = ::testing::AddGlobalTestEnvironment(new ScreenLook);

} // namespace

QImage saveScreen(QWidget& widget, const QString& area, const QString& state, QSize size, qreal ratio)
{
    widget.resize(size);
    widget.ensurePolished();
    widget.show();
    QApplication::processEvents();
    // Repeated because showing the widget can change its size.
    widget.resize(size);
    QApplication::processEvents();
    // Uses the size the widget really got, scaled to device pixels.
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

QImage paintedWindow(QWidget& window)
{
    QWindow* handle = window.windowHandle();
    if (!handle || !handle->screen())
        return {};
    return handle->screen()->grabWindow(handle->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

double paintedFill(const QImage& shot, const QProgressBar& bar, qreal ratio)
{
    const QPoint origin = bar.mapTo(bar.window(), QPoint(0, 0));
    const int y = static_cast<int>((origin.y() + bar.height() / 2) * ratio);
    // Inside the groove's frame.
    const int left = static_cast<int>((origin.x() + 2) * ratio);
    const int right = static_cast<int>((origin.x() + bar.width() - 2) * ratio);
    // For a bar 200 x 20 at (10, 20) and ratio 2, the row is 60 and the columns run from 24 to
    // 416.
    if (y < 0 || y >= shot.height() || left < 0 || right > shot.width() || right <= left)
        return -1;
    const QColor fill = bar.palette().color(QPalette::Highlight);
    int filled = 0;
    for (int x = left; x < right; ++x) {
        const QColor c = shot.pixelColor(x, y);
        // Hue is compared so that shading of the fill still counts; the saturation floor drops
        // greys.
        if (c.hsvSaturation() > 80 && std::abs(c.hsvHue() - fill.hsvHue()) < 25)
            ++filled;
    }
    return static_cast<double>(filled) / (right - left);
}

} // namespace corvel::test
