// The film's progress as the screen really shows it: while a film of a real
// activity is made, the bar's painted fill (read from the window's backing
// store, not from the bar's value) follows the percentage of its label; and
// the picture of the screen mid-progress.
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Film/ActivityFilmSource.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "tests/App/ActivityWindowFixture.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/PlainMap.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Answers each request with the path given at construction and ignores the proposed name, so a
// click on the generate button leads to an export without a dialog to fill in.
class FixedPanel final : public SavePanel {
public:
    explicit FixedPanel(fs::path answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> choose(const QString&, const QString&, const QStringList&) override { return answer_; }

private:
    fs::path answer_;
};

using test::plainMap;

/// The percentage the label says, or -1.
int labelPercent(const QLabel& label)
{
    const QString text = label.text();
    // The last " %" counts, and the digits just before it are read backwards. "Film 42 %" gives
    // end 7 and start 5, hence 42.
    const qsizetype end = text.lastIndexOf(QStringLiteral(" %"));
    if (end < 0)
        return -1;
    qsizetype start = end;
    while (start > 0 && text.at(start - 1).isDigit())
        --start;
    bool ok = false;
    // With no digit before the sign, start equals end, and the empty text fails to convert, which
    // gives -1 as well.
    const int value = text.mid(start, end - start).toInt(&ok);
    return ok ? value : -1;
}

class FilmProgressWindow : public test::ActivityWindowTest {};

TEST_F(FilmProgressWindow, TheBarPaintsThePercentageOfItsLabel)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita");
    ActivityDetailView* screen = openScreen(id);
    ASSERT_NE(screen, nullptr);
    auto* film = screen->findChild<FilmController*>(QStringLiteral("activityFilmController"));
    ASSERT_NE(film, nullptr);
    test::TempDir out;
    // The panel, the reveal and the export environment are all in place before the click that
    // starts the film.
    main->model().setSavePanel(std::make_shared<FixedPanel>(out.path() / "korita.mp4"));
    film->setReveal([](const fs::path&) {});
    Film::ExportEnvironment env;
    env.mapImage = plainMap();
    env.temporaryFolder = out.path() / "private";
    film->setExportEnvironment(env);
    main->resize(1280, 800);

    QTest::mouseClick(screen->actionsBar()->button(ActivityAction::video), Qt::LeftButton);
    ActivityFilmSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = openFilmSheet(*screen)) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activitySource(*film).tracePreview().empty(); }, 10000));
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(film->isExporting());
    auto* overlay = screen->findChild<FilmProgressOverlay*>();
    ASSERT_NE(overlay, nullptr);

    // Under way, the fill and the label agree within the bar's resolution.
    const qreal ratio = main->devicePixelRatioF();
    // Kept outside the lambda so that the failure message and the saved picture use the last
    // sample taken.
    int said = -1;
    double fill = -1;
    QImage shot;
    const bool agreed = QTest::qWaitFor(
        [&] {
            // A film that ends early also stops the wait, instead of letting it run for ten
            // minutes. The isExporting() check after the wait tells this case from a real
            // agreement.
            if (!film->isExporting())
                return true;
            shot = test::paintedWindow(*main);
            said = labelPercent(*overlay->label());
            fill = test::paintedFill(shot, *overlay->bar(), ratio);
            // The fill is a fraction and the label a percentage: 0.45 against 42 differs by 3 and
            // passes, 0.47 differs by 5 and the next sample is tried. The range 20 to 90 keeps the
            // picture clearly mid-progress.
            return said >= 20 && said <= 90 && std::abs(fill * 100 - said) <= 4;
        },
        600000);
    ASSERT_TRUE(agreed);
    ASSERT_TRUE(film->isExporting()) << "the film ended before the bar showed its label's " << said
                                     << " % (painted: " << fill * 100 << " %)";
    ASSERT_FALSE(shot.isNull());
    fs::create_directories(CORVEL_SCREENS_DIR);
    EXPECT_TRUE(shot.save(QString::fromUtf8(CORVEL_SCREENS_DIR "/film-progress.png")));

    // The film must end before the test returns, since its output and temporary files lie in the
    // folder that `out` owns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film->isExporting(); }, 600000));
    EXPECT_EQ(film->exportError(), QString());
}

} // namespace
} // namespace corvel
