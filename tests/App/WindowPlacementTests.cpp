// Where windows open on small screens: no larger than the available area
// below room for a title bar, centred over the window they come from, inside
// the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "Corvel/Shell/WindowPlacement.h"

namespace corvel {
namespace {

using WindowPlacement::decorationAllowance;

TEST(WindowPlacement, WindowsFitTheScreenAndOpenOverTheirParent)
{
    const QRect small(0, 0, 1280, 720);
    // A 1366 × 768 laptop with a 32-pixel panel at its top.
    const QRect laptop(0, 32, 1366, 736);
    const struct {
        const char* what;
        QSize wanted, minimum;
        QRect available;
        std::optional<QRect> over;
        QRect expected;
    } cases[] = {
        {"the main window on a 1280 × 720 screen", {1280, 800}, {}, small, std::nullopt,
         {0, decorationAllowance, 1280, 720 - decorationAllowance}},
        {"the main window on a laptop under its panel", {1280, 800}, {}, laptop, std::nullopt,
         {43, 32 + decorationAllowance, 1280, 736 - decorationAllowance}},
        {"the settings window over the main window", {580, 600}, {580, 600}, small, QRect(0, 40, 1280, 680),
         {350, 80, 580, 600}},
        {"over a window near the right edge: moved back inside", {580, 600}, {}, small, QRect(1000, 40, 400, 680),
         {700, 80, 580, 600}},
        {"a minimum larger than the screen wins", {720, 800}, {720, 700}, small, std::nullopt,
         {280, decorationAllowance, 720, 700}},
        {"a small window centred on a large screen", {400, 300}, {}, QRect(0, 0, 2560, 1440), std::nullopt,
         {1080, 590, 400, 300}},
    };
    for (const auto& c : cases) {
        const QRect placed = WindowPlacement::fitted(c.wanted, c.minimum, c.available, c.over);
        EXPECT_EQ(placed, c.expected) << c.what;
        if (c.minimum.height() <= c.available.height() - decorationAllowance) {
            EXPECT_TRUE(c.available.contains(placed)) << c.what;
        }
    }
}

// Content whose least size is larger than the screen (a scaled laptop's 683
// logical pixels) is given less: the window fits, shown too.
TEST(WindowPlacement, AWindowWhoseContentIsLargerThanTheScreenIsGivenLessAndFits)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* content = new QWidget;
    const QRect available = window.screen()->availableGeometry();
    content->setMinimumSize(available.width() + 200, available.height() + 100);
    layout->addWidget(content);
    WindowPlacement::place(window, QSize(1280, 800), nullptr);
    EXPECT_TRUE(available.contains(window.geometry()));
    // Shown, its layout does not take back the size the screen has not.
    window.show();
    QApplication::processEvents();
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height() - WindowPlacement::decorationAllowance);
}

} // namespace
} // namespace corvel
