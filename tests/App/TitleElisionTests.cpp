// A copy's title cut to the room a row or a field gives it: its marks stay
// whole at every width that holds them and a few letters, so that the halves
// of a split, a reversed copy and its source never read the same.
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include "Corvel/Style/Formatters.h"

namespace corvel {
namespace {

TEST(TitleElision, ACopysMarksStayWholeAtEveryWidth)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    const QFontMetrics metrics(font);
    const QString source = QStringLiteral("Vélo route — 19 septembre 2018");
    const QString copies[] = {source + QStringLiteral(" (1/2)"), source + QStringLiteral(" (2/2)"),
                              source + QStringLiteral(" (sens inversé)"),
                              source + QStringLiteral(" (2/2) (sens inversé)"), source + QStringLiteral(" (copie)")};
    for (int width = 60; width <= 420; width += 10) {
        SCOPED_TRACE(width);
        QStringList shown{Formatters::elidedTitle(metrics, source, width)};
        EXPECT_EQ(shown.front(), metrics.elidedText(source, Qt::ElideRight, width)) << "a title without marks";
        for (const QString& copy : copies) {
            const QString text = Formatters::elidedTitle(metrics, copy, width);
            EXPECT_LE(metrics.horizontalAdvance(text), width) << text.toStdString();
            const QString marks = copy.mid(source.size());
            if (metrics.horizontalAdvance(marks) + metrics.horizontalAdvance(QStringLiteral("Mmm…")) + 2 <= width) {
                EXPECT_TRUE(text.endsWith(marks)) << text.toStdString();
                EXPECT_FALSE(shown.contains(text)) << text.toStdString() << " reads as another";
            }
            shown << text;
        }
    }
    // Wide enough, the title is whole.
    EXPECT_EQ(Formatters::elidedTitle(metrics, copies[0], 2000), copies[0]);
}

} // namespace
} // namespace corvel
