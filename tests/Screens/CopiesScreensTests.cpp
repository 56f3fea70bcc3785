// Pictures of the list of a ride's copies (duplicated, reversed, split in two,
// the halves merged) whose title is at the limit, and of another whose title
// only the row cuts, at 1366×768, 1920×1080 and 1920×1080 at scale 2, in a
// light palette and in a dark one set as a desktop's theme sets it (the main
// roles alone): each copy's mark is read whole in its row, and the rows'
// secondary texts and the search field's hint read on the dark background.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Corvel/App/ContentView.h"
#include "Corvel/Library/ActivityListView.h"
#include "Corvel/Services/TrackEdits.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Track/TitleLimit.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/App/AppFixture.h"
#include "tests/App/HubFixtures.h"
#include "tests/App/ShellFixtures.h"
#include "tests/Screens/ScreensSupport.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;

/// A palette as a desktop's theme gives it: QPalette's constructor over the
/// scheme's main colours, its placeholder role left as Qt leaves it.
QPalette darkDesktop()
{
    const QColor fg(239, 240, 241), window(49, 54, 59), base(35, 38, 41);
    return QPalette(fg, window, window.lighter(150), window.darker(200), window.darker(150), fg, Qt::white, base,
                    window);
}

TEST(CopiesScreens, EveryCopyReadsApartFromItsSourceInTheListLightAndDark)
{
    ShellHome home;
    AppServices& hub = home.services;
    auto importAs = [&](const std::string& relative, const std::string& title) {
        const ImportProposal p = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / relative);
        return hub.importer().commitImport(p, ActivityType::cyclingRoad, title);
    };
    std::string longTitle;
    while (longTitle.size() < 400)
        longTitle += "Grande boucle des cols de Chartreuse et du Vercors par les gorges ";
    const Uuid limit = importAs("sports-lib/3939576645.gpx", limitedTitle(longTitle));
    const Uuid plain = importAs("gpxpy/korita-zbevnica.gpx", "Vélo route — 19 septembre 2018");
    for (const Uuid& ride : {limit, plain}) {
        const ActivitySummary source = *hub.repository().fetchSummary(ride);
        await(hub.trackEdits().duplicateActivity(source));
        await(hub.trackEdits().reverseActivity(source));
        const auto blob = hub.repository().fetchTrackData(ride);
        const Track points = TrackPointCodec::decodePointsOnly(*blob);
        await(hub.trackEdits().splitActivity(source, static_cast<std::int64_t>(points.size() / 2)));
    }
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    // The long ride's halves merged back: told by their points, as a title cut at its end tells nothing.
    const std::size_t whole = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(limit)).size();
    std::vector<TrackEdits::MergePiece> halves;
    for (const ActivitySummary& a : hub.repository().fetchSummaries()) {
        if (!a.title.starts_with("Grande"))
            continue;
        auto points = std::make_shared<const Track>(TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(a.id)));
        if (points->size() < whole * 3 / 4)
            halves.push_back({a, std::move(points), {}, false});
    }
    ASSERT_EQ(halves.size(), 2U);
    if (halves[1].source.startDate < halves[0].source.startDate)
        std::swap(halves[0], halves[1]);
    await(hub.trackEdits().mergeActivities(halves));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    const std::size_t count = hub.repository().fetchSummaries().size();
    ASSERT_EQ(count, 11U);

    const QPalette light = QApplication::palette();
    AppShell shell(hub);
    MainWindow* main = shell.openMain(count, 20000);
    main->show();
    struct Size {
        const char* state;
        QSize size;
        qreal ratio;
    };
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkDesktop() : light);
        for (const Size& size : {Size{"1366", {1366, 768}, 1.0}, Size{"1920", {1920, 1080}, 1.0},
                                 Size{"1920-dpr2", {1920, 1080}, 2.0}}) {
            SCOPED_TRACE(size.state);
            EXPECT_FALSE(isBlank(saveScreen(*main, QStringLiteral("library"),
                                            QStringLiteral("copies-") + QString::fromLatin1(size.state) +
                                                (dark ? QStringLiteral("-dark") : QString()),
                                            size.size, size.ratio)));
        }
        auto* search = main->findChild<QLineEdit*>();
        ASSERT_NE(search, nullptr);
        if (dark)
            EXPECT_GT(qGray(search->palette().color(QPalette::PlaceholderText).rgb()) -
                          qGray(search->palette().color(QPalette::Base).rgb()),
                      60)
                << "the search field's hint reads on the dark field";
    }
    QApplication::setPalette(light);
}

// An Apple Health export whose workouts have no route, said in French in the
// main window's alert, light and dark, at scale 1 and 2.
TEST(CopiesScreens, AnAppleHealthExportWithoutRoutesIsSaidInFrench)
{
    ShellHome home;
    AppServices& hub = home.services;
    const fs::path folder = home.dir.path() / "export";
    fs::create_directories(folder);
    std::ofstream(folder / "export.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"fr_FR\">\n"
           "<Workout workoutActivityType=\"HKWorkoutActivityTypeHiking\" duration=\"10\" durationUnit=\"min\""
           " startDate=\"2024-05-01 07:00:00 +0000\" endDate=\"2024-05-01 07:10:00 +0000\"></Workout>\n"
           "<Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" duration=\"10\" durationUnit=\"min\""
           " startDate=\"2024-05-02 07:00:00 +0000\" endDate=\"2024-05-01 07:10:00 +0000\"></Workout>\n"
           "</HealthData>\n";
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkDesktop() : light);
        AppShell shell(hub);
        MainWindow* main = shell.openMain(0, 20000);
        main->show();
        await(hub.imports().scanAppleHealthExport(folder));
        auto* alert = main->findChild<QMessageBox*>(QStringLiteral("errorAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_FALSE(alert->text().contains(QStringLiteral("workout"))) << alert->text().toStdString();
        EXPECT_TRUE(alert->text().contains(QStringLiteral("séance"))) << alert->text().toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "said beside the window, which stays in reach";
        for (const qreal ratio : {1.0, 2.0})
            EXPECT_FALSE(isBlank(saveScreen(*alert, QStringLiteral("library"),
                                            QStringLiteral("health-no-route") + (dark ? QStringLiteral("-dark") : QString()) +
                                                (ratio > 1 ? QStringLiteral("-dpr2") : QString()),
                                            alert->sizeHint(), ratio)));
        alert->accept();
    }
    QApplication::setPalette(light);
}

} // namespace
} // namespace corvel::test
