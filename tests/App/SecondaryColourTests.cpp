// The secondary text colour over the palettes a desktop may give: Qt's own
// light palette, Fusion's, a dark one and a light one that set only the main
// roles as Qt's KDE palette reader does (its placeholder left black, half
// transparent), and a black-on-white one. Each reads at 4.5:1 at least on the
// window and on a view, stays apart from the text, and is also the
// placeholder of the application's palette.
#include <QApplication>
#include <QLineEdit>
#include <QStyle>

#include <gtest/gtest.h>

#include "Corvel/Style/Style.h"

namespace corvel {
namespace {

/// A palette made as a platform theme makes it from its colour scheme: the
/// main roles only, through QPalette's constructor (Qt's KDE reader).
QPalette platformPalette(QColor windowText, QColor window, QColor text, QColor base)
{
    const QColor button = window;
    return QPalette(windowText, button, button.lighter(150), button.darker(200), button.darker(150), text,
                    Qt::white, base, window);
}

TEST(SecondaryColour, ReadsOnWindowAndViewInEveryPalette)
{
    const struct Case {
        const char* what;
        QPalette palette;
    } cases[] = {
        {"Qt's default", QPalette()},
        {"Fusion", QApplication::style()->standardPalette()},
        {"a dark scheme read from kdeglobals", platformPalette(QColor(239, 240, 241), QColor(49, 54, 59),
                                                                QColor(239, 240, 241), QColor(35, 38, 41))},
        {"a light scheme read from kdeglobals", platformPalette(QColor(35, 38, 41), QColor(239, 240, 241),
                                                                 QColor(35, 38, 41), QColor(252, 252, 252))},
        {"black on white", platformPalette(Qt::black, Qt::white, Qt::black, Qt::white)},
        {"a dark grey view in a darker window", platformPalette(QColor(220, 220, 220), QColor(20, 20, 20),
                                                                 QColor(230, 230, 230), QColor(60, 60, 60))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor secondary = Style::secondaryColor(c.palette);
        EXPECT_EQ(secondary.alpha(), 255);
        for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base})
            EXPECT_GE(Style::contrastRatio(secondary, c.palette.color(background)), Style::minimumSecondaryContrast)
                << secondary.name().toStdString() << " on " << c.palette.color(background).name().toStdString();
        // Secondary: not the text itself.
        EXPECT_GT(Style::contrastRatio(secondary, c.palette.color(QPalette::Text)), 1.3) << secondary.name().toStdString();
        const QPalette readable = Style::withReadablePlaceholder(c.palette);
        EXPECT_EQ(readable.color(QPalette::Active, QPalette::PlaceholderText), secondary);
        EXPECT_EQ(readable.color(QPalette::Inactive, QPalette::PlaceholderText), secondary);
    }
    // The placeholder that a dark scheme leaves black would read at about 1.2:1.
    const QPalette dark = cases[2].palette;
    EXPECT_LT(Style::contrastRatio(QColor(0, 0, 0), dark.color(QPalette::Window)), 2.0);
}

TEST(SecondaryColour, TheApplicationsPlaceholderFollowsEveryPaletteItIsGiven)
{
    const QPalette before = QApplication::palette();
    Style::keepPlaceholderReadable();
    const QPalette dark = platformPalette(QColor(239, 240, 241), QColor(49, 54, 59), QColor(239, 240, 241),
                                          QColor(35, 38, 41));
    QApplication::setPalette(dark);
    QLineEdit field;
    field.setPlaceholderText(QStringLiteral("Rechercher"));
    const QColor placeholder = field.palette().color(QPalette::PlaceholderText);
    EXPECT_EQ(placeholder, Style::secondaryColor(dark));
    EXPECT_GE(Style::contrastRatio(placeholder, dark.color(QPalette::Base)), Style::minimumSecondaryContrast);
    QApplication::setPalette(before);
}

} // namespace
} // namespace corvel
