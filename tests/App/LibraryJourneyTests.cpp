// One person's road through the library window, in-process over a temporary
// home: two real files dropped and imported through the review sheet, found
// in the list and by a search, one deleted, and after a new start over the
// same home the other is still there.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "Corvel/App/ContentView.h"
#include "Corvel/Library/ActivityListItemModel.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Library/ImportSheetView.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

struct Launch {
    explicit Launch(const fs::path& home)
        : hub(AppServices::Folders::under(home)), gate(hub.defaults(), test::gateEnvironment(212)),
          window(std::make_unique<WindowModel>(hub.repository(), std::make_unique<LibraryModel>(hub)), gate)
    {
        content = new ContentView(window, hub, [](const Uuid&) {});
        window.resize(1280, 800);
        window.show();
        test::await(content->onDisplay());
    }
    int rows() const { return content->list()->rows()->rowCount(); }

    AppServices hub;
    UpdateGate gate;
    MainWindow window;
    ContentView* content;
};

TEST(LibraryJourney, ImportSearchDeleteAndFindTheRestAfterARestart)
{
    const fs::path first = fs::path(CORVEL_REALDATA_DIR) / "gpxpy" / "korita-zbevnica.gpx";
    const fs::path second = fs::path(CORVEL_REALDATA_DIR) / "togeojson" / "apple_watch_route.gpx";
    if (!fs::exists(first) || !fs::exists(second))
        GTEST_SKIP() << "real-world files missing";
    test::TempDir home;
    std::string kept;
    {
        Launch launch(home.path());
        ActivityListView& list = *launch.content->list();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                      QUrl::fromLocalFile(QString::fromStdString(second.string()))});
        QDragEnterEvent enter(QPoint(30, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&list, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(30, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&list, &drop);
        ASSERT_TRUE(QTest::qWaitFor([&] { return launch.content->importSheet() != nullptr; }, 10000));
        auto* all = launch.content->importSheet()->findChild<QPushButton*>("importAll");
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->text(), "Tout importer (2)");
        QTest::mouseClick(all, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return launch.rows() == 2; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return launch.content->importSheet() == nullptr; }, 5000));

        // A search finds one of them.
        const std::string title = launch.content->list()->rows()->summaryAt(0)->title;
        auto* search = list.findChild<QLineEdit*>("activitySearch");
        ASSERT_NE(search, nullptr);
        // Typed as keys: its longest stretch of plain letters (an Apple Watch
        // route is named in French, "Itinéraire — 15 déc. 2019, 15:50").
        std::string typed, run;
        for (const char c : title + '\0') {
            if (c != '\0' && static_cast<unsigned char>(c) < 0x80) {
                run += c;
            } else {
                if (run.size() > typed.size())
                    typed = run;
                run.clear();
            }
        }
        QTest::keyClicks(search, QString::fromStdString(typed));
        EXPECT_EQ(launch.rows(), 1) << typed;
        // Its clear button, there once text is, empties it.
        auto* clear = search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
        ASSERT_NE(clear, nullptr);
        QToolButton* button = nullptr;
        for (auto* b : search->findChildren<QToolButton*>())
            if (b->defaultAction() == clear)
                button = b;
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(search->text().isEmpty());
        EXPECT_EQ(launch.rows(), 2);

        // The first row deleted with the Delete key.
        kept = launch.content->list()->rows()->summaryAt(1)->title;
        QListView* rows = list.list();
        rows->setFocus();
        rows->setCurrentIndex(rows->model()->index(0, 0));
        QTest::keyClick(rows, Qt::Key_Delete);
        ASSERT_TRUE(QTest::qWaitFor([&] { return launch.rows() == 1; }, 10000));
        EXPECT_TRUE(launch.window.model().navigation().listSelection().empty());
    }
    Launch again(home.path());
    ASSERT_EQ(again.rows(), 1);
    EXPECT_EQ(again.content->list()->rows()->summaryAt(0)->title, kept);
}

} // namespace
} // namespace corvel
