// The icons: every symbol of every table has its SVG in the resource and
// draws something, in the colour asked for; an unknown name gives nothing.
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include "Corvel/Style/Icons.h"
#include "CorvelCore/Track/ActivityType.h"

namespace corvel {
namespace {

// Stops at the first matching pixel, so one is enough. An icon without a pixmap gives an empty
// image, its loops run zero times, and the answer is false.
bool drawsIn(const QIcon& icon, QColor color)
{
    const QImage image = icon.pixmap(QSize(32, 32)).toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by at most 29. For the colour 200, 30, 30 that accepts red
            // from 171 to 229, and green and blue from 1 to 59. The alpha bound leaves out the
            // faint pixels at the edges of a shape.
            if (c.alpha() > 200 && std::abs(c.red() - color.red()) < 30 && std::abs(c.green() - color.green()) < 30 &&
                std::abs(c.blue() - color.blue()) < 30)
                return true;
        }
    return false;
}

TEST(Icons, EverySymbolOfTheTablesDrawsInTheColourAskedFor)
{
    int symbols = 0;
    QDirIterator tables(QStringLiteral(":/icons"), {QStringLiteral("*.symbols")}, QDir::Files);
    while (tables.hasNext()) {
        QFile file(tables.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // Only the first word of a table line is the symbol's name; whatever follows it is
            // ignored here.
            const std::string name = line.split(' ').first().toStdString();
            ++symbols;
            EXPECT_TRUE(QFile::exists(Icons::resourcePath(name))) << name;
            EXPECT_TRUE(drawsIn(Icons::named(name, QColor(200, 30, 30)), QColor(200, 30, 30))) << name;
        }
    }
    // With no table found, the loop would check nothing and still pass, so the count has a floor.
    EXPECT_GT(symbols, 40);
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/LICENSE")));
}

TEST(Icons, EveryActivityTypeHasItsSymbolAndUnknownNamesHaveNone)
{
    for (const ActivityType type : allCases<ActivityType>())
        EXPECT_FALSE(Icons::named(symbolName(type)).isNull()) << symbolName(type);
    EXPECT_TRUE(Icons::named("no.such.symbol").isNull());
    EXPECT_TRUE(Icons::resourcePath("").isEmpty());
}

} // namespace
} // namespace corvel
