// Pictures of the library window over a sample library imported from the
// real-world track files: the empty library, the full list with its sidebar,
// a search, the toolbar's export progress, the import review with three
// proposals, the filter editor and the context menu.
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Corvel/App/ContentView.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Library/ImportSheetView.h"
#include "Corvel/Library/SmartFilterEditing.h"
#include "Corvel/Library/SmartFilterEditor.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/UpdateGate.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/Screens/ScreensSupport.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;

/// The real track files, in a fixed order.
std::vector<fs::path> realTracks()
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(CORVEL_REALDATA_DIR)) {
        const std::string ext = entry.path().extension().string();
        // The extension is compared as written, so a file ending in ".GPX" is passed over, as is
        // one of 3,000,000 bytes or more.
        if (entry.is_regular_file() && (ext == ".gpx" || ext == ".tcx" || ext == ".fit") &&
            entry.file_size() < 3'000'000)
            out.push_back(entry.path());
    }
    // Directory iteration has no set order. Sorting by path gives callers that stop after a few
    // files the same ones at each run.
    std::sort(out.begin(), out.end());
    return out;
}

// Members are built in the order they are declared: the home first, then the gate and the window,
// which are given its services. Moving the home below them would hand out services that don't
// exist yet. The content view comes last, in the constructor's body, because it needs the finished
// window.
struct LibraryWindow {
    LibraryWindow()
        : gate(home.services.defaults(), gateEnvironment(212)),
          window(std::make_unique<WindowModel>(home.services.repository(),
                                               std::make_unique<LibraryModel>(home.services)),
                 gate)
    {
        content = new ContentView(window, home.services, [](const Uuid&) {});
    }
    /// Imports real files until `count` activities are in, types as detected.
    void importReal(std::size_t count)
    {
        // Counts stored activities, not files tried, so skipped files don't use up a place. If the
        // files run out first, fewer than `count` are in and nothing is reported: callers check
        // the number themselves.
        std::size_t done = 0;
        for (const fs::path& file : realTracks()) {
            if (done >= count)
                break;
            // A file that can't be proposed or stored throws and is dropped by the empty handler.
            // The count goes up only after the commit, so such a file isn't counted.
            try {
                const ImportProposal p = home.services.importer().proposeImport(file);
                if (p.parsed.points.size() < 2 || p.duplicateOfActivityId)
                    continue;
                home.services.importer().commitImport(p, p.suggestedActivityType.value_or(ActivityType::other),
                                                      p.suggestedTitle);
                ++done;
            } catch (...) {
            }
        }
    }
    ShellHome home;
    UpdateGate gate;
    MainWindow window;
    ContentView* content;
};

// One window passes through all these states in turn, so a step that changes the selection, the
// mode, the search text or the progress sets it back before the next pictures.
TEST(LibraryScreens, EmptyFullSearchedAndMenus)
{
    LibraryWindow w;
    w.window.show();
    await(w.content->onDisplay());
    EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"), QStringLiteral("empty"))));

    // Asks for 34 where 30 are enough below, so up to four can be lacking without failing the
    // test.
    w.importReal(34);
    // The imports went straight to the importer, so the list's snapshot is reloaded, and the
    // reload awaited, before its activities are read by index.
    await(w.content->listVM().snapshot().reload());
    ASSERT_GE(w.content->listVM().snapshot().allActivities().size(), 30u);
    w.window.model().navigation().setListSelection({w.content->listVM().snapshot().allActivities()[1].id});
    EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"), QStringLiteral("list"))));

    // The list with the keyboard, its current row selected by Down.
    w.window.model().navigation().setListSelection({});
    // Key presses need a focused list, and focus needs an active window. If activation times out,
    // the failure is recorded but the remaining pictures are still taken.
    w.window.activateWindow();
    if (QTest::qWaitForWindowActive(&w.window)) {
        QListView* rows = w.content->list()->list();
        rows->setFocus(Qt::TabFocusReason);
        QTest::keyClick(rows, Qt::Key_Down);
        // In a list with extended selection, Ctrl+Down moves the current row and leaves the
        // selection where it was, so the two can be told apart in the picture.
        QTest::keyClick(rows, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"), QStringLiteral("list-focus"))));
    } else {
        ADD_FAILURE() << "the window never became active";
    }
    w.window.model().navigation().setListSelection({w.content->listVM().snapshot().allActivities()[1].id});

    // At 1366×768, and at 1920×1080 and scale 2, in the statistics of a selection: the
    // selection bar's words whole (on two lines where one is too short) and the
    // rows' titles whole where the row can hold them.
    {
        const auto& all = w.content->listVM().snapshot().allActivities();
        w.window.model().navigation().setListSelection({all[0].id, all[2].id});
        w.window.model().navigation().setVisualizationMode(VisualizationMode::statistics);
        struct Size {
            const char* state;
            QSize size;
            qreal ratio;
        };
        for (const Size& size : {Size{"list-1366-statistics", {1366, 768}, 1.0},
                                 Size{"list-1920-statistics", {1920, 1080}, 1.0},
                                 Size{"list-1920-statistics-x2", {1920, 1080}, 2.0}}) {
            // Puts the state's name into the failure messages, which tells at what size a label
            // was cut.
            SCOPED_TRACE(size.state);
            EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"), QString::fromLatin1(size.state),
                                            size.size, size.ratio)));
            // The label is measured after the picture, once the window has been given this turn's
            // size.
            auto* mode = w.window.findChild<QLabel*>(QStringLiteral("selectionMode"));
            ASSERT_NE(mode, nullptr);
            EXPECT_EQ(mode->text(), QStringLiteral("· statistiques sur la sélection"));
            // Lays the words out again at the label's present width, in a rectangle too tall to
            // limit them. For example, in a label 40 high with lines of 17, two lines need 34 and
            // pass, three need 51 and fail. Wrapping breaks between words only, so a single word
            // wider than the label shows up in the width check instead.
            const QRect needed = mode->fontMetrics().boundingRect(QRect(0, 0, mode->width(), 10000), Qt::TextWordWrap,
                                                                  mode->text());
            EXPECT_LE(needed.height(), mode->height());
            EXPECT_LE(needed.width(), mode->width());
        }
        w.window.model().navigation().setVisualizationMode(VisualizationMode::activities);
        w.window.model().navigation().setListSelection({all[1].id});
    }

    w.content->listVM().choices().setSearchText(QStringLiteral("run"));
    EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"), QStringLiteral("search"))));
    w.content->listVM().choices().setSearchText(QString());

    // The toolbar's two progress items while a map export and a web publication run.
    w.window.model().mapExport().start(QStringLiteral("Téléchargement des tuiles"));
    w.window.model().mapExport().setFraction(0.426);
    // This progress is reached through a free function, not through the window's model, so it
    // would outlast this window if it weren't reset after the picture.
    webExportProgress().start(QStringLiteral("Envoi de index.html"));
    webExportProgress().setFraction(0.125);
    EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"), QStringLiteral("export-progress"))));
    w.window.model().mapExport().reset();
    webExportProgress().reset();

    // The menu belongs to the test, which deletes it at the end. It is drawn at its size hint and
    // not run with exec(), which would block until someone closed it.
    std::unique_ptr<QMenu> menu(
        w.content->list()->contextMenu({w.content->listVM().snapshot().allActivities()[0].id}, nullptr));
    EXPECT_FALSE(isBlank(saveScreen(*menu, QStringLiteral("library"), QStringLiteral("context-menu"),
                                    menu->sizeHint())));

    SmartFilterEditor editor(w.content->listVM(), SmartFilterEditing::newFilter());
    EXPECT_FALSE(isBlank(saveScreen(editor, QStringLiteral("library"), QStringLiteral("filter-editor"),
                                    editor.sizeHint())));
}

TEST(LibraryScreens, ImportReviewWithThreeProposals)
{
    LibraryWindow w;
    // Takes the first three GPX files, in path order, of more than 20,000 bytes. The count is
    // tested before the size, so no more sizes are read once three are found.
    std::vector<fs::path> three;
    for (const fs::path& file : realTracks())
        if (file.extension() == ".gpx" && three.size() < 3 && fs::file_size(file) > 20000)
            three.push_back(file);
    ASSERT_EQ(three.size(), 3u);
    await(w.home.services.imports().prepareImport(three));
    ASSERT_EQ(w.home.services.pendingImports().size(), 3u);
    // The sheet is given no proposals of its own, only the services, so the pending imports are
    // checked before it is built.
    ImportSheetView sheet(w.home.services);
    EXPECT_FALSE(isBlank(saveScreen(sheet, QStringLiteral("library"), QStringLiteral("import-review"), QSize(640, 480))));
}

// The real Apple Health export's three routes, whose files name them in
// English, and a real ride whose file names it in 300 characters: the review
// sheet offers the workouts' French titles and the ride's first 150
// characters, and "Tout importer" stores them so; the list after it, at
// 1366×768, 1920×1080 and 1920×1080 at scale 2.
TEST(LibraryScreens, AppleHealthAndALongNameOfferedAndImportedUnderTheirTitles)
{
    LibraryWindow w;
    AppServices& hub = w.home.services;
    await(hub.imports().scanAppleHealthExport(fs::path(CORVEL_REALDATA_DIR) / "apple-health-thirdparty-synthetic"));
    ASSERT_EQ(hub.pendingImports().size(), 3u);
    // size() counts bytes, and the accented letters take two each in UTF-8. A phrase with a
    // one-digit number is 36 bytes, so nine make 324 and the tenth, one byte longer, ends the loop
    // at 361 bytes, or 341 characters.
    std::string name;
    for (int i = 1; name.size() < 360; ++i)
        name += "Étape " + std::to_string(i) + " par les crêtes du Vercors ";
    std::ifstream in(fs::path(CORVEL_REALDATA_DIR) / "sports-lib" / "3939576645.gpx", std::ios::binary);
    std::string gpx{std::istreambuf_iterator<char>(in), {}};
    // If the name weren't in the file, find() would return npos and replace() would throw, so the
    // test can't go on with an unchanged title.
    gpx.replace(gpx.find("Meylan Road Cycling"), std::string("Meylan Road Cycling").size(), name);
    const fs::path ride = w.home.dir.path() / "longue.gpx";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the importer reads it.
    std::ofstream(ride, std::ios::binary) << gpx;
    // A copy: changes to it reach the services only through setPendingImports(). The long ride
    // goes in at the front, so erasing the first element later removes that ride and leaves the
    // three routes.
    PendingImports pending = hub.pendingImports();
    pending.insert(pending.begin(), hub.importer().proposeImport(ride));
    hub.setPendingImports(pending);
    {
        ImportSheetView sheet(hub);
        EXPECT_FALSE(isBlank(saveScreen(sheet, QStringLiteral("library"), QStringLiteral("import-review-long-title"),
                                        QSize(640, 480))));
    }
    pending.erase(pending.begin());
    hub.setPendingImports(pending);
    {
        ImportSheetView sheet(hub);
        EXPECT_FALSE(isBlank(saveScreen(sheet, QStringLiteral("library"), QStringLiteral("import-review-apple-health"),
                                        QSize(640, 480))));
    }
    // The ride goes back in, so four proposals are confirmed and four titles are expected.
    pending.insert(pending.begin(), hub.importer().proposeImport(ride));
    hub.setPendingImports(pending);
    await(hub.imports().confirmAllPendingImports(ActivityType::other));
    // Checked before the titles, so a failed import shows its own message and not just a wrong
    // count.
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    std::vector<std::string> titles;
    for (const ActivitySummary& a : hub.repository().fetchSummaries())
        titles.push_back(a.title);
    ASSERT_EQ(titles.size(), 4u);
    for (const std::string& title : titles) {
        EXPECT_FALSE(title.starts_with("Route ")) << title;
        // The limit is in characters and size() in bytes. Accented French letters take two bytes,
        // hence twice the limit as an upper bound.
        EXPECT_LE(title.size(), 2 * titleMaxCharacters) << title;
    }
    w.window.show();
    // Nothing here reloads the list. The wait runs the event loop until the window's own snapshot
    // holds the four activities, for 20 seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.content->listVM().snapshot().allActivities().size() == 4; }, 20000));
    struct Size {
        const char* state;
        QSize size;
        qreal ratio;
    };
    for (const Size& size : {Size{"1366", {1366, 768}, 1.0}, Size{"1920", {1920, 1080}, 1.0},
                             Size{"1920-dpr2", {1920, 1080}, 2.0}})
        EXPECT_FALSE(isBlank(saveScreen(w.window, QStringLiteral("library"),
                                        QStringLiteral("imported-titles-") + QString::fromLatin1(size.state), size.size,
                                        size.ratio)));
}

} // namespace
} // namespace corvel::test
