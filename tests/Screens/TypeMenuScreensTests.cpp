// The activity-type menu of the library's context menu and of the activity and
// route headers: its category submenus show their names with their "&", and
// no entry marks a shortcut. Picture: library-type-menu (the menu and its
// "Marche & course" submenu side by side).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "Corvel/Library/ActivityTypeMenu.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

TEST(TypeMenuScreens, CategoryNamesKeepTheirAmpersands)
{
    QMenu menu;
    addActivityTypeMenu(menu, ActivityType::running, [](ActivityType) {});
    QMenu* walkingRunning = nullptr;
    for (QAction* item : menu.actions()) {
        EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty()) << item->text().toStdString();
        if (QMenu* sub = item->menu()) {
            if (item->text() == QStringLiteral("Marche && course"))
                walkingRunning = sub;
            for (QAction* type : sub->actions())
                EXPECT_TRUE(QKeySequence::mnemonic(type->text()).isEmpty()) << type->text().toStdString();
        }
    }
    ASSERT_NE(walkingRunning, nullptr);

    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    walkingRunning->popup(QPoint(menu.width(), 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(walkingRunning));
    ASSERT_TRUE(test::drainPostedEvents()); // the menus' layout and their first paint
    const QImage left = menu.grab().toImage();
    const QImage right = walkingRunning->grab().toImage();
    QImage picture(left.width() + right.width() + 24, std::max(left.height(), right.height()) + 16,
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(QApplication::palette().window().color());
    {
        QPainter painter(&picture);
        painter.drawImage(8, 8, left);
        painter.drawImage(16 + left.width(), 8, right);
    }
    const QDir folder(QStringLiteral(CORVEL_SCREENS_DIR));
    folder.mkpath(QStringLiteral("."));
    EXPECT_TRUE(picture.save(folder.filePath(QStringLiteral("library-type-menu.png"))));
    EXPECT_FALSE(test::isBlank(picture));
    walkingRunning->close();
    menu.close();
}

} // namespace
} // namespace corvel
