// The activity's film in a real main window: the sheet opened by the film
// button over a real activity, a film made with two photos and a video of a
// photo library written by the test and read back with ffprobe, a zone moved
// by a drag and kept as a template found again on the next opening; a film
// published to a storage zone on loopback, its files read on the server side
// and its address from the store, then a republication failing midway that
// keeps it; and the pictures of the sheet, the editor mid-drag, the template
// menu and the published film's card.
#include <QClipboard>
#include <QGuiApplication>
#include <QCheckBox>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "Corvel/Activity/ActivityActionsBar.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Film/ActivityFilmSource.h"
#include "Corvel/Film/ActivityFilmPublishedRow.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Activity/ActivityPublicationModel.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Film/VideoLayoutEditor.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Platform/SharedLibrary.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelRender/Media/FFmpegLibrary.h"
#include "CorvelQt/WaitFor.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/ActivityWindowFixture.h"
#include "tests/App/AppFixture.h"
#include "tests/App/ScreenPictures.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/LoopbackBunnyZone.h"
#include "tests/support/TileServer.h"
#include "tests/support/PlainMap.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Answers with a fixed path and records the name it was offered, so a test can check the proposal
// separately from the file really written.
class AnswerPanel final : public SavePanel {
public:
    explicit AnswerPanel(fs::path answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> choose(const QString&, const QString& proposed, const QStringList&) override
    {
        lastName = proposed;
        return answer_;
    }
    // Overwritten by each call of choose(), so it holds the latest proposal and is empty until the
    // first one.
    QString lastName;

private:
    fs::path answer_;
};

using test::plainMap;

using test::exifDate;
using test::rfc3339;

// Helpers shared by the tests below: they find the film's controller, give it an environment that
// draws over a plain map, and bring the sheet to a state where its buttons can be clicked.
class FilmSheetWindow : public test::ActivityWindowTest {
protected:
    static FilmController* controllerOf(ActivityDetailView& screen)
    {
        // The lookup goes by object name through the screen's descendants and gives null when
        // nothing matches, so tests assert on the result before using it.
        return screen.findChild<FilmController*>(QStringLiteral("activityFilmController"));
    }

    /// Films made over a plain map, their temporary files in `folder`.
    static void madeIn(FilmController& film, const fs::path& folder)
    {
        Film::ExportEnvironment env;
        env.mapImage = plainMap();
        // The temporary files go to a subfolder of `folder`, so `folder` has to outlive the
        // export.
        env.temporaryFolder = folder / "private";
        film.setExportEnvironment(env);
    }

    /// Clicks the film button and waits for the sheet and its track picture.
    ActivityFilmSheet* openSheet(ActivityDetailView& screen)
    {
        QToolButton* button = screen.actionsBar()->button(ActivityAction::video);
        // EXPECT is used throughout because ASSERT returns without a value, which a function
        // returning a pointer can't do. A failure therefore shows up as a null sheet, which the
        // callers must check.
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        ActivityFilmSheet* sheet = nullptr;
        // The lambda both stores the sheet and tests it, so the pointer is set as soon as the wait
        // succeeds and stays null after five seconds without one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (sheet = openFilmSheet(screen)) != nullptr; }, 5000));
        if (sheet) {
            // The track picture arrives after the sheet does. Waiting for it here means that
            // clicks, drags and pictures in the tests start from a loaded activity.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !activitySource(*controllerOf(screen)).tracePreview().empty(); }, 10000));
        }
        return sheet;
    }

};

TEST_F(FilmSheetWindow, AFilmOfARealActivityWithTwoPhotosAndAVideoIsSavedAndReadBack)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    // Enough points for the photos at one third and two thirds of the track and the clip at its
    // middle to fall on different ones.
    ASSERT_GT(track.size(), 100U);
    const ActivitySummary activity = summaryOf(id);

    // Two photos and a clip taken along the track, in the hub's photo library.
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    for (int i = 1; i <= 2; ++i) {
        // Multiplying before dividing keeps the index exact: with 300 points the photos take
        // points 100 and 200. As i stops at 2, the index stays below the size.
        const TrackPoint& at = track[track.size() * static_cast<std::size_t>(i) / 3];
        test::ExifFields exif;
        // The photos are dated 600 and 1200 seconds after the start, and the clip below 1500. The
        // offset "+00:00" marks the written times as UTC.
        exif.dateTimeOriginal = exifDate(activity.startDate + Seconds(600.0 * i));
        exif.offset = "+00:00";
        exif.latitude = at.latitude;
        exif.longitude = at.longitude;
        test::writeJpeg(photos / fmt::format("photo{}.jpg", i), 640, 480, exif,
                        i == 1 ? QColor(200, 60, 40) : QColor(40, 160, 80));
    }
    test::ClipFields clip;
    clip.seconds = 1;
    clip.creationTime = rfc3339(activity.startDate + Seconds(1500));
    // Sign, degrees and four decimals, the longitude padded with zeros to nine characters: 45.4567
    // and 14.05 give "+45.4567+014.0500/", the ISO 6709 form used in video metadata.
    clip.location = fmt::format("{:+.4f}{:+09.4f}/", track[track.size() / 2].latitude, track[track.size() / 2].longitude);
    test::writeClip(photos / "clip.mp4", clip);
    hub.photoLibrary().setFolders({photos});
    hub.photoLibrary().rescan();
    // The library is tested for presence before it is counted, as it may not be there yet while
    // the scan runs. Three is the two photos and the clip, so the film isn't started with a
    // partial library.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == 3U; }, 20000));

    ActivityDetailView* screen = openScreen(id);
    ASSERT_NE(screen, nullptr);
    FilmController* film = controllerOf(*screen);
    ASSERT_NE(film, nullptr);
    test::TempDir out;
    // Held here as well as by the model, so that lastName can be read after the export has asked
    // for a name.
    auto panel = std::make_shared<AnswerPanel>(out.path() / "korita.mp4");
    main->model().setSavePanel(panel);
    std::vector<fs::path> revealed;
    // Records the path in place of the usual reveal, so the test can check below that it happened
    // exactly once and for the right file.
    film->setReveal([&revealed](const fs::path& f) { revealed.push_back(f); });
    madeIn(*film, out.path());

    ActivityFilmSheet* sheet = openSheet(*screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->templateBar()->templateMenuButton()->text(), QStringLiteral("16:9 côte à côte"));
    EXPECT_FALSE(sheet->templateBar()->modifiedMark()->isVisible());
    EXPECT_EQ(sheet->generateButton()->text(), QStringLiteral("Générer"));
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return openFilmSheet(*screen) == nullptr; }, 3000)) << "the sheet closes first";
    // The slash in the activity's title can't stand in a file name and becomes a hyphen in the
    // proposal. The panel answers "korita.mp4" all the same, so the two names can't be confused.
    EXPECT_EQ(panel->lastName, QStringLiteral("Korita - Zbevnica.mp4"));
    ASSERT_TRUE(film->isExporting());
    EXPECT_FALSE(screen->actionsBar()->button(ActivityAction::video)->isEnabled()) << "one film at a time";
    auto* overlay = screen->findChild<FilmProgressOverlay*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    // qWaitFor keeps handling events while it waits, so the export's progress and its end can
    // reach the widgets checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film->isExporting(); }, 600000));
    EXPECT_EQ(film->exportError(), QString());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_TRUE(screen->actionsBar()->button(ActivityAction::video)->isEnabled());
    ASSERT_EQ(revealed, std::vector<fs::path>{out.path() / "korita.mp4"});
    // Said, with the way to show the film again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->alert() != nullptr; }, 5000));
    QMessageBox* saved = screen->alert();
    EXPECT_EQ(saved->objectName(), QStringLiteral("activitySavedAlert"));
    EXPECT_EQ(saved->text(), QStringLiteral("Film enregistré"));
    EXPECT_EQ(saved->informativeText(), QStringLiteral("korita.mp4"));
    EXPECT_FALSE(test::isBlank(test::saveScreen(*saved, QStringLiteral("film"), QStringLiteral("saved-alert"),
                                                saved->sizeHint())));
    std::vector<fs::path> shown;
    // The alert's button goes through the reveal of the actions model, not that of the film
    // controller, so a second recorder is set before the click.
    screen->model().actionsModel().setReveal([&shown](const fs::path& f) { shown.push_back(f); });
    auto* show = saved->findChild<QPushButton*>(QStringLiteral("activitySavedShow"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), QStringLiteral("Afficher"));
    QTest::mouseClick(show, Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<fs::path>{out.path() / "korita.mp4"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->alert() == nullptr; }, 2000));

    // The checks from here read the finished file with ffprobe and take nothing from the
    // controller's own account of it.
    const Json probed = test::probe(out.path() / "korita.mp4");
    int videos = 0, sounds = 0;
    // Streams are counted by type, and the picture checks are skipped for those that aren't video.
    // nb_frames comes as text, so it is parsed, and a missing or unreadable value counts as 0 and
    // fails. Three inserts of 30 frames add 90 to the cards and the track, and the film must be
    // longer than that sum.
    for (const Json& stream : probed["streams"]) {
        if (stream.value("codec_type", "") == "audio")
            ++sounds;
        if (stream.value("codec_type", "") != "video")
            continue;
        ++videos;
        EXPECT_EQ(stream.value("codec_name", ""), "h264");
        EXPECT_EQ(stream.value("width", 0), 1280);
        EXPECT_EQ(stream.value("height", 0), 720);
        // Cards and the track, plus the three inserts.
        EXPECT_GT(Numbers::parseDouble(stream.value("nb_frames", "0")).value_or(0),
                  Film::titleFrames + Film::trackFrames + Film::endFrames +
                      3 * 30);
    }
    EXPECT_EQ(videos, 1);
    EXPECT_EQ(sounds, 1) << "the clip's sound";
    // The zones were kept with the activity when the film started.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchVideoLayoutData(id).has_value(); }, 5000));
}

// A film asked for where FFmpeg's libraries are not installed: the box says,
// in a whole sentence, which Debian package to install, not a fragment of
// the loader's; pictures of it, light and dark, at each screen.
TEST_F(FilmSheetWindow, AFilmWithoutFFmpegSaysWhatToInstall)
{
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    // The macro makes the major version of the headers part of the literal: with major 61 the
    // package is "libavformat61". The expected sentence thus follows the FFmpeg the test is built
    // with.
    const std::string package = "libavformat" AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    const QString said = QString::fromStdString(
        "Les bibliothèques de FFmpeg, qui font les films et lisent les vidéos, manquent sur cet ordinateur : "
        "installez le paquet Debian " + package + ".");
    // The palette belongs to the whole application, so the original is kept for the light pass and
    // put back at the end.
    const QPalette light = QApplication::palette();
    // Hides the library under the same major version as the package name above. The setting lasts
    // over both passes, until the empty list at the end clears it.
    hideLibrariesForTesting({"libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the screen is opened, so that the window, the sheet and the alert of this
        // pass are all made under the same palette.
        QApplication::setPalette(dark ? test::darkDesktopPalette() : light);
        ActivityDetailView* screen = openScreen(id);
        ASSERT_NE(screen, nullptr);
        FilmController* film = controllerOf(*screen);
        ASSERT_NE(film, nullptr);
        test::TempDir out;
        main->model().setSavePanel(std::make_shared<AnswerPanel>(out.path() / "korita.mp4"));
        madeIn(*film, out.path());
        ActivityFilmSheet* sheet = openSheet(*screen);
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
        // Both conditions are awaited because the end of the export and the appearance of the
        // alert are separate events, and the checks below need the two.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !film->isExporting() && screen->alert() != nullptr; }, 60000));
        // The controller's error and the alert's text must be the same full sentence, so nothing
        // is added or cut between them.
        EXPECT_EQ(film->exportError(), said);
        QMessageBox* alert = screen->alert();
        EXPECT_EQ(alert->text(), said);
        // For each screen size the alert is drawn together with the main window, and `place`
        // receives the rectangle it took. That rectangle must lie wholly inside the logical
        // screen, which starts at 0, 0.
        for (const test::ScreenSize& size : test::screenSizes) {
            QRect place;
            const QImage shot = test::saveScreenWith(
                *main, *alert, QStringLiteral("film"),
                QStringLiteral("without-ffmpeg-") + QString::fromLatin1(size.name) + (dark ? "-dark" : ""),
                size.logical, size.ratio, &place);
            EXPECT_FALSE(test::isBlank(shot));
            EXPECT_TRUE(QRect(QPoint(0, 0), size.logical).contains(place)) << size.name;
            // The sentence whole: its label needs no more room than it has.
            for (const QLabel* label : alert->findChildren<QLabel*>())
                if (label->text() == said)
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << size.name;
        }
        // The alert is dismissed and the window closed before the next pass opens the activity
        // again under the other palette.
        alert->accept();
        main->close();
    }
    // Both settings reach beyond this test, so they are put back for the tests that run after it
    // in the same process.
    hideLibrariesForTesting({});
    QApplication::setPalette(light);
}

TEST_F(FilmSheetWindow, AZoneMovedByADragIsSavedAsATemplateAndFoundOnTheNextOpening)
{
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita");
    ActivityDetailView* screen = openScreen(id);
    ASSERT_NE(screen, nullptr);
    ActivityFilmSheet* sheet = openSheet(*screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 760);
    VideoLayoutEditor* editor = sheet->layoutEditor();
    // A copy taken before the drag. The expected positions below are worked out from it.
    const VideoLayout before = activitySource(*controllerOf(*screen)).currentLayout();

    // The rectangle is in the editor's own coordinates, the same ones the simulated mouse events
    // use, so its centre can serve directly as the point to press.
    const QPoint start = editor->boxRect(VideoLayoutEditor::Zone::media).center().toPoint();
    QTest::mousePress(editor, Qt::LeftButton, {}, start);
    // Five points stay under the threshold of ten, so a slightly shaky click doesn't move a zone.
    QTest::mouseMove(editor, start + QPoint(5, 0));
    EXPECT_FALSE(editor->isDragging()) << "under 10 points it is no drag";
    QTest::mouseMove(editor, start - QPoint(60, 0));
    EXPECT_TRUE(editor->isDragging());
    // The pointer comes back from 60 to 48 points left and goes 24 down. The result must match
    // this last position, so the zone follows the offset from the press and not the sum of the
    // moves.
    QTest::mouseMove(editor, start - QPoint(48, -24));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, start - QPoint(48, -24));
    const VideoLayout moved = activitySource(*controllerOf(*screen)).currentLayout();
    // Zones are stored as fractions of the canvas, so the pixel offsets of the mouse are divided
    // by its size.
    const double W = editor->canvasSize().width();
    const double H = editor->canvasSize().height();
    EXPECT_NEAR(moved.media.x, before.media.x - 48 / W, 1e-9);
    // The zone stops at the bottom edge: with a height of 0.4 its top can't pass 0.6, so a move
    // from 0.55 by 0.1 ends at 0.6 and not at 0.65.
    EXPECT_NEAR(moved.media.y, std::min(before.media.y + 24 / H, 1 - before.media.h), 1e-9);
    // Dragging one zone must leave the others where they were. The track's zone is compared
    // exactly because nothing should have recomputed it.
    EXPECT_EQ(moved.trace, before.trace);
    EXPECT_TRUE(sheet->templateBar()->modifiedMark()->isVisible());

    // The handle resizes, the corner follows the pointer.
    const QPoint handle = editor->handleCenter(VideoLayoutEditor::Zone::trace).toPoint();
    QTest::mousePress(editor, Qt::LeftButton, {}, handle);
    QTest::mouseMove(editor, handle - QPoint(30, 30));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, handle - QPoint(30, 30));
    const VideoLayout resized = activitySource(*controllerOf(*screen)).currentLayout();
    EXPECT_EQ(resized.trace.x, moved.trace.x);
    // The new width is the pointer's position as a fraction, less the zone's left edge. On a
    // canvas 600 wide, a handle moved from 330 to 300 gives 0.5, and with the left edge at 0.1 the
    // width is 0.4.
    EXPECT_NEAR(resized.trace.w, (handle.x() - 30) / W - moved.trace.x, 1e-9);

    QTest::mouseClick(sheet->templateBar()->saveAsButton(), Qt::LeftButton);
    // The click returns while the dialog is still open, so the test can reach it, fill it in and
    // accept it from the same function.
    QInputDialog* dialog = sheet->templateBar()->nameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Nouveau modèle"));
    // The proposal is the name of the current template followed by "copie", which keeps a new
    // template from starting with the name of the one it came from.
    EXPECT_EQ(dialog->textValue(), QStringLiteral("16:9 côte à côte copie"));
    dialog->setTextValue(QStringLiteral("Ma disposition"));
    dialog->accept();
    EXPECT_EQ(sheet->templateBar()->templateMenuButton()->text(), QStringLiteral("Ma disposition"));
    // Once saved, the layout equals its template, so the mark goes. The update button now shows,
    // as the template is the user's own, but stays disabled while there is no change to store.
    EXPECT_FALSE(sheet->templateBar()->modifiedMark()->isVisible());
    EXPECT_TRUE(sheet->templateBar()->updateButton()->isVisible());
    EXPECT_FALSE(sheet->templateBar()->updateButton()->isEnabled());
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openFilmSheet(*screen) == nullptr; }, 3000));

    // Another layout in between, then the sheet again: the template's values.
    controllerOf(*screen)->setFormat(VideoFormat::square);
    // The old pointer belonged to the sheet that was closed, so it is replaced by the new one
    // before anything is read from it.
    sheet = openSheet(*screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->templateBar()->templateMenuButton()->text(), QStringLiteral("Ma disposition"));
    // The layout is checked in the source and in the editor, since a template could be restored in
    // one and not drawn by the other.
    EXPECT_EQ(activitySource(*controllerOf(*screen)).currentLayout(), resized);
    EXPECT_EQ(sheet->layoutEditor()->layout(), resized);
    QMenu* menu = sheet->templateBar()->templateMenu();
    // The signal is sent by hand so that the menu prepares itself as it would on opening, without
    // a popup that would hold the mouse.
    emit menu->aboutToShow();
    QStringList sections, checked;
    // Section titles are separators that carry a text, so they are gathered apart from the checked
    // entries.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            sections << a->text();
        else if (a->isChecked())
            checked << a->text();
    }
    EXPECT_EQ(sections, (QStringList{QStringLiteral("Prédéfinis"), QStringLiteral("Mes modèles")}));
    // Asserted before checked[0] is read. Exactly one template may be checked, which also shows
    // that the built-in one lost its mark.
    ASSERT_EQ(checked.size(), 1);
    EXPECT_TRUE(checked[0].contains(QStringLiteral("Ma disposition")));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
}

TEST_F(FilmSheetWindow, PicturesOfTheSheetTheEditorMidDragAndTheTemplateMenu)
{
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita");
    ActivityDetailView* screen = openScreen(id);
    ASSERT_NE(screen, nullptr);
    FilmController* film = controllerOf(*screen);
    // Saved before the sheet opens, so that the menu's picture has an entry of the user's own
    // beside the built-in ones.
    ASSERT_TRUE(activitySource(*film).saveTemplateAs(QStringLiteral("Mes Alpes")));
    ActivityFilmSheet* sheet = openSheet(*screen);
    ASSERT_NE(sheet, nullptr);
    // Saving made the new template current. Going back to the first built-in one gives the
    // pictures a fixed layout to start from.
    activitySource(*film).applyTemplate(VideoTemplate::builtins().front());
    // Each picture is taken at ratio 1 and again at 2, the second set with "@2x" in its name so
    // that it doesn't replace the first.
    for (const qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio == 1.0 ? QString() : QStringLiteral("@2x");
        const QSize size(760, sheet->sizeHint().height());
        EXPECT_FALSE(test::isBlank(test::saveScreen(*sheet, QStringLiteral("film"), QStringLiteral("sheet") + suffix,
                                                    size, ratio)));
        // The options with the destination on the web site (not configured here).
        film->setPublish(true);
        film->setFormat(VideoFormat::portrait);
        // No storage zone is set up in this test, so choosing publication must show the warning
        // and block the button, instead of letting a long film start that has nowhere to go.
        EXPECT_TRUE(sheet->storageWarning()->isVisible());
        EXPECT_FALSE(sheet->generateButton()->isEnabled());
        EXPECT_FALSE(test::isBlank(test::saveScreen(*sheet, QStringLiteral("film"),
                                                    QStringLiteral("options-publish") + suffix,
                                                    QSize(760, sheet->sizeHint().height()), ratio)));
        // Publication and layout are put back, so that neither the warning nor the portrait layout
        // carries over into the next pictures.
        film->setPublish(false);
        activitySource(*film).applyTemplate(VideoTemplate::builtins().front());

        VideoLayoutEditor* editor = sheet->layoutEditor();
        const QPoint start = editor->boxRect(VideoLayoutEditor::Zone::profile).center().toPoint();
        QTest::mousePress(editor, Qt::LeftButton, {}, start);
        // The move goes well past the drag threshold, and the picture is taken before the release,
        // while the editor still draws the zone as being dragged.
        QTest::mouseMove(editor, start - QPoint(120, 90));
        ASSERT_TRUE(editor->isDragging());
        EXPECT_FALSE(test::isBlank(test::saveScreen(*editor, QStringLiteral("film"),
                                                    QStringLiteral("editor-drag") + suffix, editor->size(), ratio)));
        QTest::mouseRelease(editor, Qt::LeftButton, {}, start - QPoint(120, 90));
        // Undoes the drag, so the pass at ratio 2 shows the same layout as the one at ratio 1.
        activitySource(*film).applyTemplate(VideoTemplate::builtins().front());

        QMenu* menu = sheet->templateBar()->templateMenu();
        emit menu->aboutToShow();
        // The menu isn't opened by a click, so it is given its size by hand once its entries are
        // ready.
        menu->adjustSize();
        EXPECT_FALSE(test::isBlank(test::saveScreen(*menu, QStringLiteral("film"),
                                                    QStringLiteral("template-menu") + suffix, menu->sizeHint(), ratio)));
        menu->hide();
    }
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
}

TEST_F(FilmSheetWindow, AFilmIsPublishedWithItsPageAndARepublicationFailingMidwayKeepsItsAddress)
{
    ASSERT_TRUE(test::haveFFmpeg());
    test::TempDir out;
    test::LoopbackBunnyZone zone(out.path());
    ASSERT_TRUE(zone.isRunning());
    const BunnyStorageConfiguration c = zone.configuration();
    Settings& settings = hub.defaults();
    // The account, the zone and its addresses all come from the loopback server, so the film's
    // upload and the purge are sent to it.
    settings.set(PreferenceKeys::bunnyApiKey, c.accountKey);
    settings.set(PreferenceKeys::bunnyStorageZoneId, c.zoneId);
    settings.set(PreferenceKeys::bunnyApiBase, c.accountApiBase);
    settings.set(PreferenceKeys::bunnyStorageHost, c.defaultStorageHost);
    settings.set(PreferenceKeys::bunnyPublicBase, c.publicBase);
    // The shared temporary folder, where the test can see that no film goes.
    const fs::path temporary = out.path() / "tmp";
    fs::create_directories(temporary);
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temporary.string()));
    // A destructor restores the variable on each way out of the test, including the early return
    // of a failed ASSERT. An empty previous value is treated as an unset one.
    struct RestoreTmp {
        QByteArray value;
        ~RestoreTmp()
        {
            if (value.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", value);
        }
    } restore{previousTmp};

    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    ActivityDetailView* screen = openScreen(id);
    ASSERT_NE(screen, nullptr);
    FilmController* film = controllerOf(*screen);
    ASSERT_NE(film, nullptr);
    // The server supplies the client that reaches it, and this must be set before publication
    // starts.
    film->setStorageClient(std::make_shared<HttpClient>(zone.client()));
    std::vector<std::string> opened;
    film->setOpenAddress([&opened](const std::string& a) { opened.push_back(a); });
    // Kept as a variable, unlike in madeIn(), because the test looks into its temporary folder
    // during and after the export.
    Film::ExportEnvironment env;
    env.mapImage = plainMap();
    env.temporaryFolder = out.path() / "private";
    film->setExportEnvironment(env);
    std::vector<double> progress;
    // The value is read at each signal, so the list keeps the whole course of the bar for the
    // checks on its order and its two halves.
    QObject::connect(film, &FilmController::progressChanged, film,
                     [&progress, film] { progress.push_back(film->progress()); });
    auto* card = screen->findChild<ActivityFilmPublishedRow*>();
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisible()) << "nothing published yet";

    // The folder and the address use the identifier in lower case. The lambda takes an unsigned
    // char because tolower is undefined for negative values.
    std::string lower = id.toString();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const std::string folder = "/zone/films/" + lower + "/";
    const std::string address = "https://site.example/films/" + lower + "/";

    ActivityFilmSheet* sheet = openSheet(*screen);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->publishSegment(), Qt::LeftButton);
    EXPECT_EQ(sheet->generateButton()->text(), QStringLiteral("Générer et publier"));
    ASSERT_TRUE(sheet->generateButton()->isEnabled()) << "the zone is configured";
    // Uploads are held before the film starts, so that it stays on disk, waiting to be sent, while
    // the test looks at the folders.
    zone.holdUploads(true);
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(film->isExporting());
    // During the upload the film lies in the private folder (0700), never in the shared temporary one.
    auto uploading = [&] {
        const auto requests = zone.requests();
        return std::any_of(requests.begin(), requests.end(), [](const std::string& r) { return r.starts_with("PUT "); });
    };
    // The wait also ends if the export stops without uploading, and the next line tells that
    // failure from the expected state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploading() || !film->isExporting(); }, 600000));
    ASSERT_TRUE(film->isExporting());
    EXPECT_TRUE(fs::is_empty(temporary));
    std::vector<std::string> privateFiles;
    for (const auto& entry : fs::directory_iterator(env.temporaryFolder))
        privateFiles.push_back(entry.path().filename().string());
    ASSERT_EQ(privateFiles.size(), 1U);
    EXPECT_TRUE(privateFiles[0].starts_with("film-") && privateFiles[0].ends_with(".mp4")) << privateFiles[0];
    // Masking with fs::perms::all and comparing with owner_all means that the owner has full
    // access, and the group and others have none.
    EXPECT_EQ(fs::status(env.temporaryFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The uploads must be let go before the wait, since the export can't end while its requests
    // are held.
    zone.holdUploads(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film->isExporting(); }, 600000));
    ASSERT_EQ(film->exportError(), QString());
    // The folder itself remains, and only its contents must be gone. The film now exists on the
    // server alone.
    EXPECT_TRUE(fs::is_empty(env.temporaryFolder)) << "the published film is removed after its upload";

    // On the server: the film and its page, nothing else, then the purge of the folder.
    std::map<std::string, std::string> files = zone.files();
    ASSERT_EQ(files.size(), 2U);
    // Asserted first because operator[] on the map would add an empty entry for a missing name and
    // hide the failure.
    ASSERT_TRUE(files.contains(folder + "film.mp4"));
    const std::string date =
        ActivityFormatters::formatFrenchDate(summaryOf(id).startDate, DateStyle::longStyle).toStdString();
    EXPECT_EQ(files[folder + "index.html"], ActivityFilm::filmPageHTML("Korita / Zbevnica", date));
    const fs::path uploaded = out.path() / "uploaded.mp4";
    {
        // The inner block closes the file, which writes out what is still buffered, before ffprobe
        // reads it.
        QFile f(QString::fromStdString(uploaded.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(files[folder + "film.mp4"].data(), static_cast<qint64>(files[folder + "film.mp4"].size()));
    }
    int videos = 0;
    const Json probed = test::probe(uploaded);
    for (const Json& stream : probed["streams"])
        if (stream.value("codec_type", "") == "video") {
            ++videos;
            EXPECT_EQ(stream.value("width", 0), 1280);
            EXPECT_EQ(stream.value("height", 0), 720);
        }
    EXPECT_EQ(videos, 1);
    std::vector<std::string> contentTypes;
    // Each upload becomes one text of target and type, so that a single comparison checks the
    // number of files, their names and their content types.
    for (const auto& seen : zone.seen())
        if (seen.method == "PUT")
            contentTypes.push_back(seen.target + " " + seen.contentType);
    // The two files go side by side, in either order.
    std::sort(contentTypes.begin(), contentTypes.end());
    EXPECT_EQ(contentTypes, (std::vector<std::string>{folder + "film.mp4 video/mp4",
                                                      folder + "index.html text/html; charset=utf-8"}));
    EXPECT_TRUE(zone.requests().back().starts_with("POST /purge?url=https%3A%2F%2Fsite.example%2Ffilms%2F" + lower));

    // The address: in the store, on the screen at once, opened and on the clipboard.
    EXPECT_EQ(hub.repository().fetchFilmPublishedURL(id), address);
    EXPECT_EQ(screen->model().publicationModel().filmPublishedURL(), address);
    EXPECT_EQ(opened, std::vector<std::string>{address});
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), address);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the temporary film is removed";
    // The rendering moves the bar up to half, the upload the rest.
    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed, but a step back is not, even where the rendering hands over to
    // the upload.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p <= 0.5; }));
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0.5 && p < 1; }));
    EXPECT_EQ(progress.back(), 1.0);

    ASSERT_TRUE(card->isVisible());
    EXPECT_TRUE(card->recreateButton()->isEnabled());
    EXPECT_EQ(card->link()->toolTip().toStdString(), address);
    // The card's button uses the same callback as the end of the publication, so the address is
    // recorded a second time.
    QTest::mouseClick(card->openButton(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2U);
    EXPECT_FALSE(test::isBlank(test::saveScreen(*card, QStringLiteral("film"), QStringLiteral("published-row"),
                                                QSize(640, card->sizeHint().height()))));

    // "Recréer" opens the sheet with publication chosen; the page's upload fails.
    const std::string firstPage = files[folder + "index.html"];
    // HTTP status 507 means insufficient storage, which the error expected below puts into words
    // as a full zone. Just the page fails, so the republication breaks down with the film's own
    // upload left to succeed.
    zone.failRequest("PUT", folder + "index.html", 507);
    // Forgets the requests of the first publication, whose purge would otherwise make the check
    // for the absence of one fail.
    zone.clearSeen();
    // Turned off first, so that finding it on after the click proves that the card's button chose
    // it.
    film->setPublish(false);
    QTest::mouseClick(card->recreateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = openFilmSheet(*screen)) != nullptr; }, 5000));
    EXPECT_TRUE(film->publish());
    EXPECT_EQ(sheet->generateButton()->text(), QStringLiteral("Générer et publier"));
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    EXPECT_FALSE(card->recreateButton()->isEnabled()) << "one film at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film->isExporting(); }, 600000));
    EXPECT_EQ(film->exportError().toStdString(),
              "La publication a échoué : la zone de stockage est pleine (libérez-y de la place en supprimant des pages publiées, ou agrandissez-la dans le compte Bunny). Ce qui était déjà publié est inchangé.");
    EXPECT_EQ(screen->model().actionsModel().exportError(), film->exportError()) << "the screen's Export alert";
    // The store still has the first address, since a failed republication neither clears nor
    // replaces it.
    EXPECT_EQ(hub.repository().fetchFilmPublishedURL(id), address);
    EXPECT_EQ(zone.files()[folder + "index.html"], firstPage) << "the earlier page stays";
    // Without a complete upload there must be no purge, as it would drop cached copies of pages
    // that haven't changed.
    for (const std::string& request : zone.requests())
        EXPECT_FALSE(request.starts_with("POST /purge")) << request;
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_TRUE(fs::is_empty(env.temporaryFolder)) << "removed after a failed upload too";
    // Still two: the first publication and the click on the card. A failure opens nothing.
    EXPECT_EQ(opened.size(), 2U);
    EXPECT_TRUE(card->isVisible());
    // The button was disabled during the export and must come back after a failure too, so that
    // the user can try again.
    EXPECT_TRUE(card->recreateButton()->isEnabled());
}

} // namespace
} // namespace corvel
