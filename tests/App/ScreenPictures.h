#pragma once
// Pictures of a window with the box or dialog it opened, at the screens
// people have: 1366×768 and 1920×1080, each at scale 1 and at scale 2 (683×384
// and 960×540 logical pixels), in the light palette and a dark one as a
// desktop's theme sets it (the main roles alone).

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvel::test {

struct ScreenSize {
    const char* name;
    QSize logical;
    qreal ratio;
};
inline const ScreenSize screenSizes[] = {{"1366", {1366, 768}, 1.0},
                                         {"1920", {1920, 1080}, 1.0},
                                         {"1366-scale2", {683, 384}, 2.0},
                                         {"1920-scale2", {960, 540}, 2.0}};

inline QPalette darkDesktopPalette()
{
    const QColor fg(239, 240, 241), window(49, 54, 59), base(35, 38, 41);
    return QPalette(fg, window, window.lighter(150), window.darker(200), window.darker(150), fg, Qt::white, base,
                    window);
}

/// `window` laid out at `size` (or its least size, when that is larger), with
/// `over` drawn at its own size (within `size`) centred on it as the desktop
/// shows a window's box, at `ratio`;
/// written to <build>/screens/<area>-<state>.png. `over`'s place and size on
/// the picture, in logical pixels, go to `overRect`.
inline QImage saveScreenWith(QWidget& window, QWidget& over, const QString& area, const QString& state, QSize size,
                             qreal ratio, QRect* overRect = nullptr)
{
    window.resize(size);
    window.show();
    QApplication::processEvents();
    window.resize(size);
    QApplication::processEvents();
    const QSize wanted = over.sizeHint().expandedTo(over.minimumSizeHint());
    over.resize(wanted.boundedTo(size));
    QApplication::processEvents();
    QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    window.render(&image);
    // Where the window manager puts a window that cannot be made smaller.
    const QSize shown = window.size();
    const QRect place(QPoint((shown.width() - over.width()) / 2, (shown.height() - over.height()) / 2), over.size());
    {
        QPainter painter(&image);
        painter.fillRect(QRect(QPoint(0, 0), shown), QColor(0, 0, 0, 60)); // the window behind a modal box
    }
    over.render(&image, place.topLeft());
    if (overRect != nullptr)
        *overRect = place;
    const QDir folder(QStringLiteral(CORVEL_SCREENS_DIR));
    folder.mkpath(QStringLiteral("."));
    const QString file = folder.filePath(area + QLatin1Char('-') + state + QStringLiteral(".png"));
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

} // namespace corvel::test
