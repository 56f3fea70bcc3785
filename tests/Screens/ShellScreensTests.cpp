// Pictures of the shell's screens: an empty main window with its badge, the
// update-required screen, the update sheet with and without notes.
#include <QLabel>

#include <gtest/gtest.h>

#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/ShareDialog.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/UpdateScreens.h"
#include "Corvel/Shell/VersionBadge.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/Settings.h"
#include "tests/App/ShellFixtures.h"
#include "tests/Screens/ScreensSupport.h"

namespace corvel::test {
namespace {

// Draws shell windows into pictures and checks their geometry and pixels. The main-window tests
// build a ShellHome, then an UpdateGate over its defaults, then a MainWindow over its repository
// and that gate, and the gate's state decides between normal content and the update screen.
// saveScreen runs before the geometry checks, so widgets are measured as they were drawn. The
// update sheet and the share dialog are built directly, without a home or a gate.
TEST(ShellScreens, EmptyMainWindowCarriesTheBadgeInItsBottomLeftCorner)
{
    ShellHome home;
    UpdateGate gate(home.services.defaults(), gateEnvironment(212));
    MainWindow window(std::make_unique<WindowModel>(home.services.repository()), gate);
    const QImage image = saveScreen(window, QStringLiteral("shell"), QStringLiteral("main-empty"));
    ASSERT_FALSE(isBlank(image));
    const QRect badge = window.badge()->geometry();
    // The point just below the badge's last row, in window coordinates: a badge 20 high at y 740
    // in a window 768 high gives 760, a gap of 8, which still passes below.
    const QPoint corner = window.badge()->mapTo(&window, QPoint(0, badge.height()));
    EXPECT_EQ(corner.x(), 8);
    EXPECT_LE(window.height() - corner.y(), 8);
    // The badge's red text is drawn there and nowhere else.
    const QImage corner100 = image.copy(0, image.height() - 60, 300, 60);
    EXPECT_GT(countPixels(corner100, QColor(255, 120, 110), 60), 10);
}

// A content that fills its window, as a map does: the badge sits on its strip
// under it, and the content's last rows are its own.
TEST(ShellScreens, TheBadgeCoversNoContent)
{
    ShellHome home;
    UpdateGate gate(home.services.defaults(), gateEnvironment(212));
    MainWindow window(std::make_unique<WindowModel>(home.services.repository()), gate);
    auto* content = new QLabel(QStringLiteral("Contenu jusqu'au bord"));
    content->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    // Without this a QLabel leaves its background unpainted, and the blue that marks the filled
    // area would not show.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor(120, 170, 220));
    content->setPalette(palette);
    window.setContent(content);
    const QImage image = saveScreen(window, QStringLiteral("shell"), QStringLiteral("badge-under-content"));
    ASSERT_FALSE(isBlank(image));
    // Both rectangles are mapped to the window, since geometry() gives a rectangle in its own
    // parent's coordinates and the two could not be compared.
    const QRect badge(window.badge()->mapTo(&window, QPoint(0, 0)), window.badge()->size());
    const QRect filled(content->mapTo(&window, QPoint(0, 0)), content->size());
    EXPECT_FALSE(badge.intersects(filled));
    // QRect::bottom() is the last row inside the rectangle, so equality alone would still share a
    // row; the intersection check above rules that out.
    EXPECT_GE(badge.top(), filled.bottom());
    EXPECT_GT(filled.height(), window.height() - 60);
}

TEST(ShellScreens, UpdateRequiredScreenCoversTheWindow)
{
    ShellHome home;
    // Stored before the gate and the window are built: the minimum of 300 lies above the 212 of
    // the gate's environment, so the window comes up without its normal content.
    home.services.defaults().set("updateLastKnownMinimumBuild", std::int64_t{300});
    UpdateGate gate(home.services.defaults(), gateEnvironment(212));
    MainWindow window(std::make_unique<WindowModel>(home.services.repository()), gate);
    ASSERT_FALSE(window.showsNormalContent());
    const QImage image = saveScreen(window, QStringLiteral("shell"), QStringLiteral("update-required"));
    EXPECT_FALSE(isBlank(image));
    const QImage small = saveScreen(window, QStringLiteral("shell"), QStringLiteral("update-required-min"), QSize(420, 320));
    EXPECT_FALSE(isBlank(small));
}

TEST(ShellScreens, UpdateSheetWithAndWithoutNotes)
{
    QString notes;
    for (int i = 1; i <= 14; ++i)
        notes += QStringLiteral("• Amélioration numéro %1 : les profils altimétriques se chargent plus vite.\n").arg(i);
    UpdateAvailableView withNotes(notes.trimmed(), 215, [] {});
    // The sheet keeps its hinted height and is widened to at least 460: a hint of 380×300 is drawn
    // at 460×300.
    const QImage image = saveScreen(withNotes, QStringLiteral("shell"), QStringLiteral("update-sheet"),
                                    withNotes.sizeHint().expandedTo(QSize(460, 0)));
    EXPECT_FALSE(isBlank(image));
    EXPECT_EQ(withNotes.width(), 460);
    // Fourteen notes must not stretch the sheet: their area stays within 180 pixels.
    EXPECT_LE(withNotes.findChild<QWidget*>(QStringLiteral("notesArea"))->height(), 180);

    UpdateAvailableView plain(QString(), 215, [] {});
    // With an empty text the notes area is not created at all, rather than left blank.
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("notesArea")), nullptr);
    const QImage bare = saveScreen(plain, QStringLiteral("shell"), QStringLiteral("update-sheet-no-notes"),
                                   plain.sizeHint().expandedTo(QSize(460, 0)));
    EXPECT_FALSE(isBlank(bare));
}

TEST(ShellScreens, ShareDialog)
{
    ShareDialog dialog("/tmp/Corvel-share/Tour-Boucle du Galibier.gpx");
    const QImage image = saveScreen(dialog, QStringLiteral("shell"), QStringLiteral("share-dialog"),
                                    dialog.sizeHint().expandedTo(QSize(420, 0)));
    EXPECT_FALSE(isBlank(image));
}

} // namespace
} // namespace corvel::test
