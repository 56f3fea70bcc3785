// The raid screen and the raids list in a real main window over a real store,
// with three real recorded activities: a raid made of them, opened from the
// raids list, renamed, placed, given two participants with a picture and a
// cover, a stage removed, put into the calendar of the test session's
// Evolution Data Server and taken out again, its GPX files exported and read
// back; then reopened with it all found again, a stage shown in the activity
// screen inside it, and its own window. Pictures of each state at device
// pixel ratios 1 and 2.
#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/EdsCalendarDatabase.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Film/FilmOptionsSheet.h"
#include "Corvel/Raid/RaidDetailView.h"
#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "CorvelRender/Pages/PageText.h"
#include "CorvelRender/Pages/RaidSite.h"
#include "Corvel/Raid/RaidFullscreenMap.h"
#include "Corvel/Map/MapOverviewView.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Raid/RaidParticipantEditor.h"
#include "Corvel/Raid/RaidScreen.h"
#include "Corvel/Raid/RaidCoverView.h"
#include "Corvel/Raid/RaidGrids.h"
#include "Corvel/Raid/RaidMapCard.h"
#include "Corvel/Raid/RaidStagesList.h"
#include "Corvel/Raid/RaidTextSections.h"
#include "Corvel/Raid/RaidStageLayoutSheet.h"
#include "Corvel/Raid/RaidStageLayouts.h"
#include "Corvel/Film/ActivityFilmSheet.h"
#include "Corvel/Film/VideoLayoutEditor.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Map/SlideOverInspector.h"
#include "Corvel/Raid/RaidWebSiteSheet.h"
#include "Corvel/Raid/RaidsListView.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Shell/ItemScreen.h"
#include "Corvel/Shell/ItemWindows.h"
#include "Corvel/Shell/WindowRegistry.h"
#include "Corvel/Shell/WindowModel.h"
#include "Corvel/Shell/OpenPanel.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/App/MapFixtures.h"
#include "tests/App/AppFixture.h"
#include "tests/App/CalendarFixtures.h"
#include "tests/App/HubFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// SetUp imports three stages from this folder by file name. The pool swim test takes its recording
// from another folder under the same root.
const fs::path realDir = fs::path(CORVEL_REALDATA_DIR) / "strava-export-2018" / "activities";

/// Answers every panel with the next prepared path.
class PreparedPanel final : public OpenPanel {
public:
    // Used up from the front, one file a call, so a test fills it just before the click that makes
    // the screen ask for a file.
    std::vector<fs::path> files;
    // Unlike the files, this answer is not used up: each call returns it until a test sets
    // another, and it starts out as no folder.
    std::optional<fs::path> folder;
    std::vector<fs::path> chooseFiles(const QString&, const QStringList&) override
    {
        // With nothing prepared, the answer is an empty list; this test also keeps front() from
        // being read on an empty vector.
        if (files.empty())
            return {};
        // Taken by value, because front() returns a reference into the vector and the erase that
        // follows would leave it dangling.
        auto next = files.front();
        files.erase(files.begin());
        return {next};
    }
    std::optional<fs::path> chooseFolder(const QString&, const QString&) override { return folder; }
    std::optional<fs::path> chooseStravaExport() override { return std::nullopt; }
};

// Writes a w by h JPEG filled with a diagonal gradient from a to b, and returns the path it was
// given so that a call can stand where a file is expected. The size matters to the callers: they
// check the dimensions the application stores after scaling the picture down.
fs::path picture(const fs::path& file, int w, int h, QColor a, QColor b)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    p.fillRect(image.rect(), gradient);
    // The painter has to let go of the image before it is saved, since painting must be over
    // before the pixels are read.
    p.end();
    image.save(QString::fromStdString(file.string()), "JPEG");
    return file;
}

/// Answers the save panel with one file.
class FilmPanel final : public SavePanel {
public:
    // The answer is fixed for the panel's life. The film test keeps its own shared pointer to the
    // panel, so it can read the title and name recorded by choose after the screen has asked.
    explicit FilmPanel(fs::path answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> choose(const QString& title, const QString& proposed, const QStringList&) override
    {
        lastTitle = title;
        lastName = proposed;
        return answer_;
    }
    QString lastTitle;
    QString lastName;

private:
    fs::path answer_;
};

/// The seconds ffprobe reads in the file's container; 0 when it cannot.
double probedSeconds(const fs::path& file)
{
    // Runs the tool and blocks for up to a minute. The options reduce its output to the bare
    // duration, with no section wrapper and no key, so that the whole output can be parsed as one
    // number.
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                             QStringLiteral("format=duration"), QStringLiteral("-of"),
                                             QStringLiteral("default=nw=1:nk=1"), QString::fromStdString(file.string())});
    // This is false both when the program cannot be started and when it is still running after 60
    // seconds; either way the caller gets 0 rather than a failed test here.
    if (!ffprobe.waitForFinished(60000))
        return 0;
    // The output ends with a newline, which is trimmed before parsing; text that is not a number
    // also gives 0.
    return Numbers::parseDouble(ffprobe.readAllStandardOutput().trimmed().toStdString()).value_or(0);
}

// Each test gets a fresh library in its own folder, with three activities imported and a main
// window open. Members are destroyed in reverse order of declaration, so the order here is a rule:
// the shell goes before the services it refers to, those before the folder they live in, and the
// tile session after the shell whose windows draw with it.
class RaidScreenTest : public ::testing::Test {
protected:
    // The maps' tiles come from a loopback server.
    test::TileServer tiles;
    // The map source made in SetUp holds a pointer to this session, so it must outlive every
    // window that shows a map.
    TileSession session{TileSessionConfiguration{}};
    // Root of the library's folders, and also the place where the tests put their pictures,
    // exports and previews.
    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::AppShell shell{hub};
    // The raid screens reach it through a callback that dereferences this pointer at the time of
    // the call, so it must be set before a screen asks and stay set until the windows are closed.
    std::unique_ptr<CalendarExportService> calendar;
    // Null when the calendar is the local file. TearDown takes a non-null value as the sign that
    // there are calendars to clean up on the server.
    std::unique_ptr<test::EdsRegistry> registry;
    // The ids found on the server before the test, so that TearDown removes just what was added
    // since and leaves the rest alone.
    std::set<std::string> calendarsBefore;
    // Shared with the raid screen that openRaid opens: a test can change the prepared answers at
    // any time and the open screen sees them.
    std::shared_ptr<PreparedPanel> panel = std::make_shared<PreparedPanel>();
    // Null until SetUp has opened the window. The fixture does not delete it; TearDown closes it
    // along with the other windows.
    MainWindow* main = nullptr;
    // The ids of the imported activities, in import order. A test may append one before calling
    // openRaid, which puts all of them in the raid and waits for that many members.
    std::vector<Uuid> stages;

    // The calendar service and the two screens are registered before the main window opens, so
    // that any screen the window then makes finds its map source and its calendar ready.
    void SetUp() override
    {
        if (test::edsExpected()) {
            auto connected = EdsCalendarDatabase::connect();
            ASSERT_TRUE(connected);
            registry = std::make_unique<test::EdsRegistry>();
            // Read before the service is built, so that a calendar the service creates counts as
            // new and is removed in TearDown.
            calendarsBefore = registry->calendarIds();
            calendar = std::make_unique<CalendarExportService>(hub.defaults(), std::move(connected));
        } else {
            // Without a calendar server the events go to a file in the test's own folder, which
            // leaves nothing to take out of a server afterwards. The tests that use the calendar
            // are the same with either store.
            calendar = std::make_unique<CalendarExportService>(
                hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics"));
        }
        // Every tile server is replaced by the loopback one, and the same source serves the
        // activity screen and the raid screen.
        const TrackMapView::TileSource source{&session, TileServers::allAt(tiles.baseUrl())};
        ActivityScreenOptions options;
        options.tiles = source;
        registerActivityScreen(shell.windows(), options);
        // A callback rather than a reference to the service: it looks the service up when a screen
        // needs it.
        registerRaidScreen(shell.windows(), [this]() -> CalendarExportService& { return *calendar; }, source);
        for (const char* name : {"1472847905.gpx", "1602254801.gpx", "1636510221.gpx"}) {
            // All three are committed as hikes whatever their recording was. The moving time test
            // depends on this, because one of them is a ride whose fast steps then do not count as
            // moving.
            const auto proposal = hub.importer().proposeImport(realDir / name);
            stages.push_back(hub.importer().commitImport(proposal, ActivityType::hiking, proposal.suggestedTitle));
        }
        main = shell.openMain(3);
        main->show();
    }

    void TearDown() override
    {
        // Windows first: a raid screen that is still open could call back into the calendar
        // service that the next line destroys.
        test::AppShell::closeAll();
        // The service is gone before its calendars are removed, so it holds none of them while the
        // registry deletes them.
        calendar.reset();
        if (registry)
            for (const auto& id : registry->calendarIds())
                if (!calendarsBefore.contains(id))
                    registry->removeCalendar(id);
    }

    LibraryModel& list() const { return test::AppShell::contentOf(*main)->listVM(); }
    AppNavigationModel& navigation() const { return main->model().navigation(); }
    // Looks at the current page of the detail column, so null means that no raid is showing there,
    // not just that none was made. The tests use it both ways, to wait for a raid to open and to
    // wait for it to leave.
    RaidDetailView* screen() const
    {
        auto* detail = main->findChild<QStackedWidget*>(QStringLiteral("detailColumn"));
        return detail ? qobject_cast<RaidDetailView*>(detail->currentWidget()) : nullptr;
    }
    // Reads the store anew on each call and returns a copy, so the tests compare what was written
    // and not what the screen holds in its draft. It is empty once the raid is deleted;
    // dereference it only while the raid exists.
    std::optional<Raid> stored(const Uuid& id)
    {
        for (auto& r : hub.repository().fetchRaids())
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    // Waits for the pending save, then for the work its end starts. A failed assertion in here
    // leaves this helper only: the calling test goes on.
    void settle(RaidDetailView& s)
    {
        test::await(s.model().whenSaved());
        ASSERT_TRUE(test::quiesce()); // what the save's end set going has landed
    }
    // Replaces the field's text by real key presses, so that the field reports edits as it does
    // for a user, which setText does not. It does not press Return: the caller decides when the
    // edit ends.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar c : text) {
            // The character overload of keyClick serves for ASCII. A letter such as É, code 201,
            // is sent as a key event that carries its text and no known key.
            if (c.unicode() < 128)
                QTest::keyClick(edit, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::KeyAction::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Saves the widget in the given state at both pixel ratios and fails if either picture is
    // blank. The state becomes part of the picture's name, so two calls in the suite should not
    // use the same one.
    void pictures(QWidget& widget, const QString& state, QSize size = QSize(1280, 800))
    {
        EXPECT_FALSE(test::isBlank(test::saveScreen(widget, QStringLiteral("raid"), state, size, 1.0)));
        EXPECT_FALSE(test::isBlank(test::saveScreen(widget, QStringLiteral("raid"), state + QStringLiteral("@2x"),
                                                    size, 2.0)));
    }
    /// The raid made of the three activities, opened from the raids list.
    RaidDetailView* openRaid(Uuid& raid, const QString& name = QStringLiteral("Traversée des Alpes"))
    {
        // The id goes out through the parameter because the return value is the screen. A creation
        // that fails throws here and ends the test.
        raid = *corvel::waitOrThrow(list().groups().createRaid(name,
                                                    IdSet(stages.begin(), stages.end())));
        navigation().setSidebarSelection(SidebarDestination::allRaids());
        auto* rows = main->findChild<RaidsListView*>(QStringLiteral("raidsList"));
        // A non-fatal check followed by a plain return, because the fatal gtest macros do not work
        // in a function that returns a value. The callers assert on the null pointer.
        EXPECT_NE(rows, nullptr);
        if (!rows)
            return nullptr;
        // Exactly one row is expected, so this helper has to be called before the test makes any
        // other raid.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows->rows().rowCount() == 1; }, 5000));
        // Making the row current is what opens the raid; its screen then appears in the detail
        // column, which the next wait looks for.
        rows->setCurrentIndex(rows->rows().index(0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
        RaidDetailView* s = screen();
        if (s) {
            // Given before the test clicks anything, so that choosing a cover or an export folder
            // is answered by the prepared panel.
            s->setOpenPanel(panel);
            // Its members are read from the store after it opens, then their tracks.
            EXPECT_TRUE(QTest::qWaitFor([&] { return s->model().members().size() == stages.size(); }, 10000));
            // The second wait makes sense only after the first: before the members have come there
            // may be no track reading under way yet, and the flag would be false too early.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !s->model().isReadingTracks(); }, 10000));
        }
        return s;
    }
};

// A real swim in a pool, recorded without positions, as a fourth stage: the
// screen lists it with its figures, works the four stages' figures out and
// draws the three others on the map.
TEST_F(RaidScreenTest, ASwimInAPoolIsAStageWithItsFiguresAndNoLineOnTheMap)
{
    // Imported before openRaid, which makes the raid from the ids gathered so far; the swim is
    // then the fourth stage.
    const auto proposal = hub.importer().proposeImport(fs::path(CORVEL_REALDATA_DIR) / "sports-lib" / "6021532030.fit");
    stages.push_back(hub.importer().commitImport(proposal, ActivityType::swimming, "Piscine de Guillestre"));
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    // The figures are worked out after the screen opens and stay empty until then, hence the long
    // wait before their content is read.
    QTRY_VERIFY_WITH_TIMEOUT(s->model().stagePageFigures().has_value(), 30000);
    ASSERT_EQ(s->model().stagePageFigures()->size(), 4u);
    // The swim is the last entry, in line with its place among the stages, and its distance must
    // be 780 to within 1.
    EXPECT_NEAR(s->model().stagePageFigures()->back().distance, 780, 1);
    // Four stages but three tracks: a recording without positions adds none, so the two counts
    // must not be taken for one another.
    EXPECT_EQ(s->model().tracks().size(), 3u);
    ASSERT_TRUE(test::settleMaps(*main));
    pictures(*main, QStringLiteral("pool-stage-1366"), QSize(1366, 768));
    pictures(*main, QStringLiteral("pool-stage-1920"), QSize(1920, 1080));
}

// A name wider than its field is shown from its start: when the raid opens,
// and once the field is left after an edit that ended at its end.
TEST_F(RaidScreenTest, ALongRaidNameIsReadFromItsStart)
{
    Uuid raid;
    const QString name = QStringLiteral("Raid janvier 2014 — Traversée des Alpes, du Léman à la Méditerranée par les cols");
    RaidDetailView* s = openRaid(raid, name);
    ASSERT_NE(s, nullptr);
    QLineEdit* field = s->titleBlock().nameField();
    // A condition for the test to mean anything: a name that fits would look the same wherever the
    // cursor stood.
    ASSERT_GT(field->fontMetrics().horizontalAdvance(name), field->width()) << "the name must overflow the field";
    EXPECT_EQ(field->text(), name);
    // A line edit scrolls to keep its cursor in sight, so a cursor at 0 is what shows the start of
    // an overflowing text.
    EXPECT_EQ(field->cursorPosition(), 0);
    test::saveScreen(s->titleBlock(), QStringLiteral("raid"), QStringLiteral("title-long"), s->titleBlock().size(), 1.0);

    field->setFocus();
    // Moves to the end without selecting, so that the keys that follow are appended rather than
    // replacing the name.
    field->end(false);
    QTest::keyClicks(field, QStringLiteral(" (2)"));
    // Shows that typing did move the cursor; the 0 expected below is then the work of leaving the
    // field and not a leftover.
    EXPECT_GT(field->cursorPosition(), 0);
    // Handing the focus to another field ends the edit; there is no Return here, unlike in the
    // renaming tests.
    s->titleBlock().placeField()->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }, 2000));
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->text(), name + QStringLiteral(" (2)"));
}

// One long run over a single raid: each step builds on what the earlier ones stored, and the last
// part opens the raid in a second window to check that it all comes back from the store. Moving a
// step changes the counts expected after it, such as two stages once one is removed.
TEST_F(RaidScreenTest, ARealRaidIsEditedExportedAndFoundAgain)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->model().members().size(), 3u);
    EXPECT_EQ(s->model().tracks().size(), 3u);
    // The card can show something other than its map; this checks that the map is what it shows
    // once there are tracks.
    EXPECT_EQ(s->mapCard().currentArea(), s->mapCard().map());
    EXPECT_EQ(s->tiles().values()[0], QStringLiteral("3"));

    // Name and place, stored on Return.
    type(s->titleBlock().nameField(), QStringLiteral("Grande traversée"));
    // The text has been typed but not confirmed, so the store must still have the old name.
    EXPECT_EQ(stored(raid)->name, "Traversée des Alpes");
    QTest::keyClick(s->titleBlock().nameField(), Qt::Key_Return);
    type(s->titleBlock().placeField(), QStringLiteral("Écrins"));
    QTest::keyClick(s->titleBlock().placeField(), Qt::Key_Return);
    // One wait covers both edits, the name and the place, since it is called after the second
    // Return.
    settle(*s);
    EXPECT_EQ(stored(raid)->name, "Grande traversée");
    EXPECT_EQ(stored(raid)->place, "Écrins");
    EXPECT_TRUE(s->titleBlock().datesLabel()->isVisible());

    // Two participants, one with a picture.
    const auto avatar = picture(home.path() / "avatar.jpg", 3000, 4001, QColor(0x2E, 0x86, 0xC1), Qt::white);
    for (const QString& name : {QStringLiteral("Élodie Martin"), QStringLiteral("Jean-Pierre Roux")}) {
        QWidget* opened = nullptr;
        // The click reports the editor it opens through this signal. The lambda writes to a
        // variable of this loop turn, so the connection is dropped right after the click; left in
        // place, it would write to a dead variable on the next one.
        auto c = QObject::connect(&s->participants(), &RaidParticipantsGrid::editorOpened, [&](QWidget* w) { opened = w; });
        QTest::mouseClick(s->participants().addButton(), Qt::LeftButton);
        QObject::disconnect(c);
        auto* editor = qobject_cast<RaidParticipantEditor*>(opened);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Nouveau participant"));
        // A new participant has nothing to delete yet, so there is no such button at all, and
        // saving stays disabled while the name is empty.
        EXPECT_EQ(editor->deleteButton(), nullptr);
        EXPECT_FALSE(editor->saveButton()->isEnabled());
        // Typing starts in the name, never on the photo button.
        EXPECT_EQ(editor->focusWidget(), editor->nameField());
        // In a dialog, Return presses an auto-default button. If the photo button were one, Return
        // in the name field could open the file choice.
        EXPECT_FALSE(editor->pickButton()->autoDefault());
        type(editor->nameField(), name);
        // Only the first of the two names begins with this letter, so one participant gets a
        // picture and the other is saved without.
        if (name.startsWith(u'É')) {
            editor->usePicture(QString::fromStdString(avatar.string()));
            // The picture is not expected at once; saving before it has arrived would store the
            // participant without it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->participant().avatarImageData.has_value(); }, 5000));
            EXPECT_EQ(editor->pickButton()->text(), QStringLiteral("Changer la photo…"));
            pictures(*editor, QStringLiteral("participant-editor"), editor->sizeHint());
        }
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        settle(*s);
    }
    ASSERT_EQ(stored(raid)->participants.size(), 2u);
    const QImage stamp = QImage::fromData(stored(raid)->participants[0].avatarImageData->data(),
                                          int(stored(raid)->participants[0].avatarImageData->size()));
    // The 3000 by 4001 picture is brought to a height of 256 with its proportions kept: 3000 × 256
    // / 4001 is 191.95, which is rounded to 192 and not cut to 191.
    EXPECT_EQ(stamp.size(), QSize(192, 256));

    // A cover.
    panel->files = {picture(home.path() / "cover.jpg", 4000, 3000, QColor(0xE6, 0x7E, 0x22), QColor(0x1A, 0x52, 0x76))};
    // The click takes the one prepared file from the panel. The 4000 by 3000 picture is then
    // stored at 1600 by 1200, a factor of 0.4 on both sides.
    QTest::mouseClick(s->cover().addButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->cover().showsImage(); }, 5000));
    settle(*s);
    ASSERT_TRUE(stored(raid)->coverImageData);
    EXPECT_EQ(QImage::fromData(stored(raid)->coverImageData->data(), int(stored(raid)->coverImageData->size())).size(),
              QSize(1600, 1200));

    // Notes, saved from the notes header.
    s->notes().editor()->setPlainText(QStringLiteral("Nuit au refuge du Glacier Blanc."));
    // The button is there just while the notes differ from what is stored: it shows after the edit
    // and is gone again once the save has landed.
    EXPECT_TRUE(s->notesSaveButton()->isVisible());
    QTest::mouseClick(s->notesSaveButton(), Qt::LeftButton);
    settle(*s);
    EXPECT_EQ(stored(raid)->notes, "Nuit au refuge du Glacier Blanc.");
    EXPECT_FALSE(s->notesSaveButton()->isVisible());
    // The map's tiles from the loopback server.
    ASSERT_TRUE(test::settleMaps(*main));
    pictures(*main, QStringLiteral("screen-main"));
    // A laptop's and a desktop's screens.
    pictures(*main, QStringLiteral("screen-main-1366"), QSize(1366, 768));
    // There the information tiles are at their narrowest: every figure and caption whole.
    for (int i = 0; i < 4; ++i) {
        auto* value = main->findChild<QLabel*>(QStringLiteral("raidTileValue%1").arg(i));
        ASSERT_NE(value, nullptr);
        for (const QLabel* text : value->parentWidget()->findChildren<QLabel*>()) {
            // A label without text needs no room, so there is nothing to measure.
            if (text->text().isEmpty())
                continue;
            // The text is laid out in the label's width with a practically unlimited height. A
            // single word too long for the label gives a width beyond it, and too many lines give
            // a height beyond it, so the two checks below catch both ways of cutting a text.
            const QRect needed = text->fontMetrics().boundingRect(QRect(0, 0, text->width(), 10000), Qt::TextWordWrap,
                                                                  text->text());
            EXPECT_LE(needed.width(), text->width()) << text->text().toStdString();
            EXPECT_LE(needed.height(), text->height()) << text->text().toStdString();
        }
    }
    pictures(*main, QStringLiteral("screen-main-1920"), QSize(1920, 1080));
    ASSERT_TRUE(test::settleMaps(*main));
    main->resize(1280, 800);
    // Scrolls to a little below the top of the map card. A scroll bar holds any value to its
    // range, so a short page simply stops at its end.
    s->scrollArea()->verticalScrollBar()->setValue(s->mapCard().mapToParent(QPoint()).y() + 300);
    ASSERT_TRUE(test::settleMaps(*main));
    pictures(*main, QStringLiteral("screen-main-map"));
    s->scrollArea()->verticalScrollBar()->setValue(s->scrollArea()->verticalScrollBar()->maximum());
    pictures(*main, QStringLiteral("screen-main-stages"));
    s->scrollArea()->verticalScrollBar()->setValue(0);
    // A second raid, without cover nor stages, for the list's placeholder.
    corvel::waitOrThrow(list().groups().createRaid(QStringLiteral("Week-end dans le Vercors"), {}));
    auto* rows = main->findChild<RaidsListView*>(QStringLiteral("raidsList"));
    // The second raid is made behind the open screen; the wait shows that the list follows the
    // library without being reopened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->rows().rowCount() == 2; }, 5000));
    pictures(*rows, QStringLiteral("list"), QSize(360, 400));

    // The calendar: n + 1 events in, then out again.
    QTest::mouseClick(s->calendarButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().calendarSaved(); }, 20000));
    // The raid's own event goes by this key and each stage's by the same key with its id added, so
    // three stages make four events.
    const std::string raidKey = "corvel:raid/" + raid.toString();
    EXPECT_TRUE(calendar->hasEventNow(raidKey));
    for (const Uuid& id : stages)
        EXPECT_TRUE(calendar->hasEventNow(raidKey + "/member/" + id.toString()));
    EXPECT_EQ(s->calendarButton()->text(), QStringLiteral("Retirer du Calendrier"));
    QTest::mouseClick(s->calendarButton(), Qt::LeftButton);
    // Both conditions are needed: the store is asked about the event only after the removal is
    // reported and the work behind it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->model().calendarSaved() && !s->model().isCalendarBusy(); }, 20000));
    EXPECT_FALSE(calendar->hasEventNow(raidKey));
    EXPECT_FALSE(s->exportAlert());

    // A stage removed: it leaves the rows, the tiles and the map.
    const Uuid removed = s->model().members()[1].id;
    s->model().removeStage(removed);
    // The rows and the tracks are updated separately, so each gets its own wait before the tile's
    // count is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().members().size() == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().tracks().size() == 2; }, 10000));
    EXPECT_EQ(s->tiles().values()[0], QStringLiteral("2"));

    // The GPX files, read back.
    const auto chosen = home.path() / "Export";
    fs::create_directories(chosen);
    panel->folder = chosen;
    QTest::mouseClick(s->gpxButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->model().isExporting(); }, 20000));
    EXPECT_FALSE(s->model().exportError());
    int read = 0;
    // The export makes a folder inside the chosen one, named after the raid as it is called now,
    // not as it was created.
    for (const auto& e : fs::directory_iterator(chosen / "Grande traversée")) {
        const ParsedTrack back = GPXParser::parseFile(e.path());
        EXPECT_GT(back.points.size(), 10u);
        ++read;
    }
    // One file for each remaining stage: of the three, one was removed above.
    EXPECT_EQ(read, 2);

    // A stage shown in the activity screen inside the raid screen.
    s->model().inspectStage(s->model().members()[0].id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->stageScreen() != nullptr; }, 5000));
    EXPECT_TRUE(s->isAncestorOf(s->stageScreen()));
    // The activity screen fits the main window's stage panel: its column is no
    // wider than the panel shows.
    auto* column = s->stageScreen()->findChild<QScrollArea*>(QStringLiteral("activityScroll"));
    ASSERT_NE(column, nullptr);
    // Before its first layout the viewport may have no width, and the comparison below would then
    // fail for no good reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->isVisible() && column->viewport()->width() > 0; }, 10000));
    ASSERT_TRUE(test::settleMaps(*s->window()));
    EXPECT_LE(column->widget()->width(), column->viewport()->width());
    // The panel slides in: once in, its right edge is the raid screen's.
    const auto rightEdge = [&] { return s->stageScreen()->mapTo(s, QPoint(s->stageScreen()->width(), 0)).x(); };
    // While the panel slides in, its right edge, in the raid screen's coordinates, lies beyond the
    // screen's width; the wait ends once it has come inside.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rightEdge() <= s->width(); }, 5000)) << rightEdge() << " > " << s->width();
    pictures(*main, QStringLiteral("stage-main"));
    navigation().setListSelection({});

    // Reopened in its own window: everything is found again.
    ItemWindow* own = shell.windows().openItemWindow(raid);
    ASSERT_NE(own, nullptr);
    own->resize(1280, 800);
    own->show();
    RaidDetailView* alone = nullptr;
    // The condition assigns as it tests, so the pointer holds the screen found once the wait
    // succeeds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alone = own->findChild<RaidDetailView*>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alone->model().isReadingTracks(); }, 10000));
    EXPECT_TRUE(alone->model().isStandaloneWindow());
    EXPECT_EQ(alone->titleBlock().nameField()->text(), QStringLiteral("Grande traversée"));
    EXPECT_EQ(alone->titleBlock().placeField()->text(), QStringLiteral("Écrins"));
    EXPECT_EQ(alone->model().draft().participants.size(), 2u);
    EXPECT_TRUE(alone->cover().showsImage());
    // Two and not three, because the removal was stored as well.
    EXPECT_EQ(alone->model().members().size(), 2u);
    EXPECT_EQ(alone->notes().editor()->toPlainText(), QStringLiteral("Nuit au refuge du Glacier Blanc."));
    ASSERT_TRUE(test::settleMaps(*own));
    pictures(*own, QStringLiteral("screen-window"));
    // In the raid's own window a stage is shown by selecting it and asking for the inspector, both
    // through that window's navigation; in the main window above, a call on the raid's model did
    // it.
    alone->model().navigation().setListSelection({alone->model().members()[1].id});
    alone->model().navigation().setShowStageInspector(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alone->stageScreen() != nullptr; }, 10000));
    ASSERT_TRUE(test::settleMaps(*own));
    pictures(*own, QStringLiteral("stage-window"));
}

// Sends the map wheel events as the window system would and compares the page's scroll position
// with the map's zoom: each event should move one and leave the other alone.
TEST_F(RaidScreenTest, TheMapTakesTheWheelAsTheActivityMapDoes)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    TrackMapView* map = s->mapCard().map();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->mapCard().currentArea() == map && map->isVisible(); }, 10000));
    // The page grows as its sections fill in: it scrolls once they are laid out.
    QScrollBar* page = s->scrollArea()->verticalScrollBar();
    // A page that fits its window cannot scroll, and the check that the wheel scrolls it would
    // then fail whatever the map does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->maximum() > 0; }, 10000));
    page->setValue(0);
    // The zoom after the map has fitted its stages, which the following checks compare against.
    const double fitted = map->camera().zoom();
    // Turns the wheel over the middle of the map. The angle is negative, so two notches give -240:
    // the page goes down, and the map zooms out.
    const auto wheel = [&](Qt::KeyboardModifiers modifiers, int notches) {
        const QPointF at(map->width() / 2.0, map->height() / 2.0);
        QWheelEvent event(at, map->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        // As from the window system: Qt hands only those on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // sendEvent would clear the mark set on the line above, so the event is handed to the
        // application's notify directly.
        QApplication::instance()->notify(map, &event);
    };

    // A plain wheel scrolls the page and says how to zoom.
    wheel(Qt::NoModifier, 1);
    EXPECT_GT(page->value(), 0) << "the page scrolled";
    // Exactly the same zoom, so a wheel that both scrolled and zoomed would be noticed.
    EXPECT_DOUBLE_EQ(map->camera().zoom(), fitted);
    auto* hint = map->findChild<QLabel*>(QStringLiteral("mapWheelHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QStringLiteral("Ctrl + molette pour zoomer, ou cliquez d'abord sur la carte"));
    pictures(*main, QStringLiteral("map-wheel-hint"));

    // With Ctrl, or once clicked, the map zooms.
    page->setValue(0);
    const int top = page->value();
    wheel(Qt::ControlModifier, 2);
    EXPECT_LT(map->camera().zoom(), fitted);
    EXPECT_EQ(page->value(), top);
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(5, map->height() - 5));
    // Read after the click, so that a change of zoom made by the click itself would not pass for
    // the wheel's.
    const double before = map->camera().zoom();
    wheel(Qt::NoModifier, 2);
    EXPECT_LT(map->camera().zoom(), before) << "a clicked map takes the wheel";
    EXPECT_EQ(page->value(), top);
}

TEST_F(RaidScreenTest, TheMapFitsEveryStageAndAStageLayoutIsEditedInItsSheet)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->model().isReadingTracks(); }, 10000));
    ASSERT_EQ(s->model().tracks().size(), 3u);

    // The map shows every point of every stage, inside its edges.
    TrackMapView* map = s->mapCard().map();
    s->scrollArea()->verticalScrollBar()->setValue(s->mapCard().mapToParent(QPoint()).y() + 300);
    // Counts the track points that fall outside the map's rectangle at the current camera. Zero
    // means that all stages are fitted; any other count is printed when the wait fails.
    const auto outside = [&] {
        int out = 0;
        const QRectF frame(map->rect());
        for (const auto& t : s->model().tracks())
            for (const Coordinate& c : t.coordinates)
                out += frame.contains(map->pointFor(c)) ? 0 : 1;
        return out;
    };
    // Visibility is part of the condition because the fit depends on the size the map gets once it
    // is laid out and shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->isVisible() && outside() == 0; }, 5000)) << outside();
    ASSERT_TRUE(test::settleMaps(*main));
    pictures(*main, QStringLiteral("screen-main-map-fit"));

    // The first stage's layout picture opens its sheet.
    RaidStagesList& rows = s->stages();
    s->scrollArea()->ensureWidgetVisible(&rows);
    const QRect row = rows.visualRect(rows.model()->index(0, 0));
    // The button is found through a rectangle worked out from its row's, and the click goes to the
    // viewport, which is the widget that takes the mouse in an item view.
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, RaidStagesList::layoutButtonRect(row).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->layoutSheet() && s->layoutSheet()->isVisible(); }, 5000));
    RaidStageLayoutSheet* sheet = s->layoutSheet();
    RaidStageLayouts& layouts = s->model().stageLayouts();
    EXPECT_EQ(layouts.editingStageId(), s->model().members()[0].id);
    EXPECT_EQ(sheet->templateBar()->templateMenuButton()->text(), QStringLiteral("16:9 côte à côte"));
    // The layout is still the template's, so no mark. The mark is expected further down, after the
    // drag and the toggle have changed it.
    EXPECT_FALSE(sheet->templateBar()->modifiedMark()->isVisible());
    EXPECT_TRUE(sheet->profileToggle()->isChecked());
    EXPECT_EQ(sheet->helpLabel()->text(),
              QStringLiteral("Glissez les zones pour les déplacer, la poignée (coin) pour les redimensionner. "
                             "Format : Paysage 16:9."));
    // The track's points come after the sheet has opened; waiting for them puts them on the canvas
    // before it is used and pictured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layouts.editingTracePoints().empty(); }, 5000));

    // The track's zone dragged on the canvas, the profile turned off.
    VideoLayoutEditor* editor = sheet->layoutEditor();
    // Pressed at the centre of the zone, away from the corner handle, so the drag moves the zone
    // and does not resize it. Two moves lead to the release 60 to the right and 40 down.
    const QPoint start = editor->boxRect(VideoLayoutEditor::Zone::trace).center().toPoint();
    QTest::mousePress(editor, Qt::LeftButton, {}, start);
    QTest::mouseMove(editor, start + QPoint(30, 20));
    QTest::mouseMove(editor, start + QPoint(60, 40));
    QTest::mouseRelease(editor, Qt::LeftButton, {}, start + QPoint(60, 40));
    EXPECT_NE(layouts.editingLayout().trace, VideoLayout::defaultLayout(VideoFormat::landscape).trace);
    QTest::mouseClick(sheet->profileToggle(), Qt::LeftButton);
    EXPECT_FALSE(layouts.editingLayout().profile);
    EXPECT_TRUE(sheet->templateBar()->modifiedMark()->isVisible());
    pictures(*sheet, QStringLiteral("stage-layout-sheet"), sheet->size());

    // Copied before saving, because saving ends the editing and the sheet closes; the copy is then
    // compared with the kept layout and with the stored bytes.
    const VideoLayout edited = layouts.editingLayout();
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->layoutSheet() == nullptr; }, 5000));
    EXPECT_EQ(layouts.layoutForStage(s->model().members()[0].id), edited);
    // One write for the whole session: the drag and the toggle are not stored as they happen, but
    // together on saving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return layouts.layoutWrites() == 1; }, 5000));
    const auto bytes = hub.repository().fetchVideoLayoutData(s->model().members()[0].id);
    ASSERT_TRUE(bytes);
    // The stored bytes are decoded again, which checks the writing and the reading together.
    EXPECT_EQ(videoLayoutFromBytes(*bytes), edited);
    rows.update();
    ASSERT_TRUE(test::quiesce()); // what the update set going has landed
    pictures(rows, QStringLiteral("stages-layouts"), QSize(640, rows.sizeHint().height()));
}

// Leaves the raid in two ways and opens it again with a single click each time. The second way is
// the harder: the choice is dropped in the navigation while the row stays current, so the click
// changes no current row and must open the raid all the same.
TEST_F(RaidScreenTest, ARaidOpensAgainOnOneClickAfterAnotherSidebarEntry)
{
    Uuid raid;
    ASSERT_NE(openRaid(raid), nullptr);
    auto* rows = main->findChild<RaidsListView*>(QStringLiteral("raidsList"));
    auto* emptyTitle = main->findChild<QLabel*>(QStringLiteral("detailEmptyTitle"));
    ASSERT_NE(emptyTitle, nullptr);

    // Away to the activities and back: no raid is chosen, and the empty column says so.
    navigation().setSidebarSelection(SidebarDestination::allActivities());
    // Waits for the raid screen to leave the column before reading the empty text, which belongs
    // to the page that takes its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() == nullptr; }, 5000));
    EXPECT_EQ(emptyTitle->text(), QStringLiteral("Aucune activité sélectionnée"));
    navigation().setSidebarSelection(SidebarDestination::allRaids());
    EXPECT_FALSE(navigation().selectedRaidInListId());
    EXPECT_TRUE(rows->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_TRUE(emptyTitle->isVisible());
    EXPECT_EQ(emptyTitle->text(), QStringLiteral("Aucun raid sélectionné"));
    pictures(*main, QStringLiteral("list-no-raid"));

    // One click on the row opens the raid again in the detail column.
    const QRect row = rows->visualRect(rows->rows().index(0));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center());
    // The choice is expected as soon as the click returns, while the screen that follows from it
    // is waited for.
    EXPECT_EQ(navigation().selectedRaidInListId(), raid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
    EXPECT_EQ(screen()->model().raidId(), raid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen()->model().isReadingTracks(); }, 10000));
    pictures(*main, QStringLiteral("list-reopened"));

    // The same with the row left current while the raid was let go elsewhere.
    navigation().setSelectedRaidInListId(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen() == nullptr; }, 5000));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(navigation().selectedRaidInListId(), raid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
}

TEST_F(RaidScreenTest, TheInspectorKeepsItsWidthFromOneOpeningToTheNext)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    auto* rows = main->findChild<RaidsListView*>(QStringLiteral("raidsList"));
    // Opens the first stage in the given screen and returns its sliding panel. It reports a
    // failure and returns null instead of asserting, since the fatal macros cannot be used where a
    // value is returned.
    const auto inspect = [&](RaidDetailView& screen) -> SlideOverInspector* {
        // The members are read from the store after the screen opens.
        if (!QTest::qWaitFor([&] { return !screen.model().members().empty(); }, 5000)) {
            ADD_FAILURE() << "the raid's members never came";
            return nullptr;
        }
        screen.model().inspectStage(screen.model().members()[0].id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen.stageScreen() != nullptr; }, 5000));
        return screen.findChild<SlideOverInspector*>();
    };
    // Drops the raid and opens it again. The wait for the empty column in between matters: without
    // it the second wait could be met by the old screen. Use the returned pointer from then on,
    // not the one from before.
    const auto reopen = [&]() -> RaidDetailView* {
        navigation().setSelectedRaidInListId(std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen() == nullptr; }, 5000));
        rows->setCurrentIndex(rows->rows().index(0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 5000));
        return screen();
    };
    SlideOverInspector* slide = inspect(*s);
    ASSERT_NE(slide, nullptr);
    // The starting width, expected in a library where no width has been stored yet.
    EXPECT_EQ(slide->inspectorWidth(), 380);

    // The strip dragged 100 points to the left: the width is the setting's.
    QWidget* strip = slide->resizeStrip();
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->isVisible(); }, 5000));
    const QPoint at(3, 300);
    // Kept in global coordinates because the strip moves with the panel's edge. Each later point
    // is converted back from here, so the drag covers exactly 100 points however far the strip has
    // moved: 380 becomes 480.
    const QPoint pressGlobal = strip->mapToGlobal(at);
    QTest::mousePress(strip, Qt::LeftButton, {}, at);
    QTest::mouseMove(strip, strip->mapFromGlobal(pressGlobal + QPoint(-50, 0)));
    QTest::mouseMove(strip, strip->mapFromGlobal(pressGlobal + QPoint(-100, 0)));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, strip->mapFromGlobal(pressGlobal + QPoint(-100, 0)));
    EXPECT_EQ(slide->inspectorWidth(), 480);
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::raidInspectorWidth), 480);

    // Opened again, the inspector comes back at that width.
    RaidDetailView* again = reopen();
    ASSERT_NE(again, nullptr);
    slide = inspect(*again);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->inspectorWidth(), 480);

    // The raid's own window gives the stage pane that width, and its divider writes nothing.
    navigation().setListSelection({});
    ItemWindow* own = shell.windows().openItemWindow(raid);
    ASSERT_NE(own, nullptr);
    own->resize(1280, 800);
    own->show();
    RaidDetailView* alone = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alone = own->findChild<RaidDetailView*>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alone->model().members().empty(); }, 5000));
    alone->model().navigation().setListSelection({alone->model().members()[0].id});
    alone->model().navigation().setShowStageInspector(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alone->stageScreen() != nullptr; }, 5000));
    auto* split = alone->findChild<QSplitter*>(QStringLiteral("raidSplit"));
    ASSERT_NE(split, nullptr);
    // The panes have no real sizes before the window is laid out, so the width is read only once
    // the second one has some.
    ASSERT_TRUE(QTest::qWaitFor([&] { return split->sizes().size() == 2 && split->sizes()[1] > 0; }, 5000));
    EXPECT_EQ(split->sizes()[1], 480);
    // 600 and 680 share out the window's 1280 points. The stored width must stay at 480 and not
    // become 680.
    split->setSizes({600, 680});
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::raidInspectorWidth), 480);

    // A stored width beyond what the strip gives is read at its bound.
    hub.defaults().set(PreferenceKeys::raidInspectorWidth, 5000.0);
    RaidDetailView* wide = reopen();
    ASSERT_NE(wide, nullptr);
    slide = inspect(*wide);
    ASSERT_NE(slide, nullptr);
    // The stored 5000 is held to the bound when it is read, so an unreasonable setting cannot open
    // the panel wider than a drag could.
    EXPECT_EQ(slide->inspectorWidth(), SlideOverResize::maxWidth);
}

TEST_F(RaidScreenTest, TheFullWindowMapOfARaidWindowOpensAndLeaves)
{
    Uuid raid;
    ASSERT_NE(openRaid(raid), nullptr);
    navigation().setListSelection({});
    ItemWindow* own = shell.windows().openItemWindow(raid);
    ASSERT_NE(own, nullptr);
    own->resize(1280, 800);
    own->show();
    RaidDetailView* alone = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alone = own->findChild<RaidDetailView*>()) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alone->model().isReadingTracks(); }, 10000));
    // The choice of the full map lives in the window's model and the raid screen follows it. The
    // test watches both: the id in the model and the map widget on the screen.
    WindowModel& windowModel = *alone->model().window();
    auto* button = alone->findChild<QToolButton*>(QStringLiteral("raidMapFullscreen"));
    ASSERT_NE(button, nullptr);
    // The button sits on the map card, which may be scrolled out of view, where a click could not
    // reach it.
    alone->scrollArea()->ensureWidgetVisible(&alone->mapCard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 5000));

    // Clicks the button and returns the map it opened, or null, which the callers assert on. The
    // model is expected to hold the raid as soon as the click returns.
    const auto open = [&]() -> RaidFullscreenMap* {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(windowModel.fullscreenRaidId(), raid);
        return alone->fullscreenMap();
    };
    RaidFullscreenMap* full = open();
    ASSERT_NE(full, nullptr);
    // Over the whole window, the stages on the overview map, the exit 16 points into the top-right corner.
    EXPECT_EQ(full->geometry(), own->rect());
    EXPECT_TRUE(full->isVisible());
    MapOverviewView* overview = full->overview();
    EXPECT_TRUE(overview->model().isFullscreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overview->currentArea() == overview->map(); }, 10000));
    QToolButton* exit = full->exitButton();
    EXPECT_TRUE(exit->isVisible());
    // QRect's right() is the last column inside the rectangle, one less than x plus width. At a
    // width of 1280 the expected value is therefore 1280 - 16 - 1 = 1263.
    EXPECT_EQ(exit->geometry().right(), full->width() - 16 - 1);
    EXPECT_EQ(exit->geometry().top(), 16);
    EXPECT_EQ(exit->toolTip(), QStringLiteral("Quitter le plein écran"));
    // Faded in, then drawn straight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->graphicsEffect() == nullptr; }, 5000));
    pictures(*own, QStringLiteral("window-fullscreen-map"));
    // It keeps the window's size.
    own->resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->geometry() == own->rect(); }, 5000));
    EXPECT_EQ(exit->geometry().right(), full->width() - 16 - 1);

    // Escape leaves it.
    QPointer<RaidFullscreenMap> leaving(full);
    // The screen lets go of the map at once, but the widget itself may be deleted later. The
    // guarded pointer turns null at that moment, which the last wait of this step looks for.
    QTest::keyClick(full, Qt::Key_Escape);
    EXPECT_FALSE(windowModel.fullscreenRaidId());
    EXPECT_EQ(alone->fullscreenMap(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !leaving; }, 5000));

    // So does its button.
    full = open();
    ASSERT_NE(full, nullptr);
    QTest::mouseClick(full->exitButton(), Qt::LeftButton);
    EXPECT_FALSE(windowModel.fullscreenRaidId());
    EXPECT_EQ(alone->fullscreenMap(), nullptr);

    // A raid with no stage left shows none, though it is asked for.
    IdSet all;
    // The ids are gathered first, and the stages then removed in one call, because the member list
    // changes as a result of the removal.
    for (const ActivitySummary& m : alone->model().members())
        all.insert(m.id);
    corvel::waitOrThrow(list().groups().removeFromRaid(all));
    ASSERT_TRUE(QTest::qWaitFor([&] { return alone->model().members().empty(); }, 10000));
    // Asked for through the model and not the button, so the check does not depend on whether the
    // button can still be clicked.
    windowModel.setFullscreenRaidId(raid);
    EXPECT_EQ(alone->fullscreenMap(), nullptr);
}

// Compares the toolbar at rest, at work and at rest again. The busy state is checked without
// letting an event run: the workers' answers arrive through the event loop, so they cannot end the
// state between two checks.
TEST_F(RaidScreenTest, TheWebAndCalendarButtonsShowASpinnerWhileTheyWork)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    auto* bar = s->findChild<QWidget*>(QStringLiteral("raidToolbar"));
    ASSERT_NE(bar, nullptr);
    // Asks whether the spinner would show if its button did. Plain visibility would also depend on
    // the windows around it.
    EXPECT_FALSE(s->calendarBusySpinner()->isVisibleTo(s->calendarButton()));
    EXPECT_FALSE(s->webBusySpinner()->isVisibleTo(s->webButton()));
    // The toolbar row as it is now, its layouts laid out but no event run, so no work can end meanwhile.
    const auto picture = [&](const QString& state) {
        // The buttons come before the bar, so that the row is laid out from the sizes their new
        // content gives them.
        for (QWidget* w : std::initializer_list<QWidget*>{s->webButton(), s->calendarButton(), bar})
            w->layout()->activate();
        for (const qreal ratio : {1.0, 2.0}) {
            // The image has the physical size, and the ratio set on it makes the drawing use
            // logical units: at ratio 2 the same row is drawn on twice as many pixels each way.
            QImage image(bar->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            bar->render(&image);
            EXPECT_FALSE(test::isBlank(image));
            const QString file = QStringLiteral(CORVEL_SCREENS_DIR "/raid-") + state +
                                 (ratio > 1 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    };
    picture(QStringLiteral("toolbar"));
    // The width with its label, kept to check that the button does not shrink once the label has
    // given way to the spinner.
    const int calendarWidth = s->calendarButton()->width();

    // Both started: each waits on a worker, which answers only through the event loop.
    std::vector<fs::path> opened;
    // The preview is written under the test's folder, and the function that would open it just
    // notes the path, so no browser starts.
    s->webSite().setDownloadsFolder(home.path() / "Téléchargements");
    s->webSite().setOpen([&](const fs::path& p) { opened.push_back(p); });
    s->model().toggleCalendar();
    s->webSite().startLocalPreview();
    // Fatal, because if either task were not under way the checks of the busy look would have
    // nothing to show.
    ASSERT_TRUE(s->model().isCalendarBusy());
    ASSERT_TRUE(s->webSite().isBusy());
    EXPECT_TRUE(s->calendarBusySpinner()->isVisibleTo(s->calendarButton()));
    EXPECT_TRUE(s->calendarButton()->text().isEmpty());
    EXPECT_TRUE(s->calendarButton()->icon().isNull());
    EXPECT_FALSE(s->calendarButton()->isEnabled());
    EXPECT_TRUE(s->webBusySpinner()->isVisibleTo(s->webButton()));
    EXPECT_TRUE(s->webButton()->icon().isNull());
    EXPECT_FALSE(s->webButton()->isEnabled());
    picture(QStringLiteral("toolbar-busy"));
    EXPECT_GE(s->calendarButton()->width(), calendarWidth) << "the row keeps its place";

    // Once done, the labels are back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->model().isCalendarBusy() && !s->webSite().isBusy(); }, 60000));
    EXPECT_FALSE(s->calendarBusySpinner()->isVisibleTo(s->calendarButton()));
    EXPECT_FALSE(s->webBusySpinner()->isVisibleTo(s->webButton()));
    EXPECT_EQ(s->calendarButton()->text(), QStringLiteral("Retirer du Calendrier"));
    EXPECT_FALSE(s->webButton()->icon().isNull());
    EXPECT_TRUE(s->webButton()->isEnabled());
    EXPECT_EQ(opened.size(), 1u);
}

// Asks the list for the help text at points worked out from one row's rectangle: on the remove
// button before and after the pointer comes over the row, on the layout button, and on a spot that
// belongs to neither.
TEST_F(RaidScreenTest, AStageRowsButtonsSayWhatTheyDo)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    RaidStagesList& rows = s->stages();
    s->scrollArea()->ensureWidgetVisible(&rows);
    const QRect row = rows.visualRect(rows.model()->index(1, 0));
    const QPoint remove = RaidStagesList::removeButtonRect(row).center();
    const QPoint layout = RaidStagesList::layoutButtonRect(row).center();
    // The remove button is there, and says so, only while its row is under the pointer.
    EXPECT_EQ(rows.helpTextAt(remove), QString());
    // The move is built by hand and sent straight to the viewport, so the row is hovered by the
    // time the call returns, wherever the real pointer is.
    QMouseEvent move(QEvent::MouseMove, QPointF(remove), rows.viewport()->mapToGlobal(QPointF(remove)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(rows.viewport(), &move);
    ASSERT_EQ(rows.hoveredRow(), 1);
    EXPECT_EQ(rows.helpTextAt(remove), QStringLiteral("Retirer cette étape du raid"));
    EXPECT_EQ(rows.helpTextAt(layout), QStringLiteral("Modifier la disposition (profil / photos) de cette étape"));
    // A point inside the same hovered row but on neither button gives no help at all.
    EXPECT_EQ(rows.helpTextAt(row.topLeft() + QPoint(60, 10)), QString());
}

// Builds the raid screen by hand in a plain widget, with a window model that has no library list,
// and shows that renaming, adding and removing still reach the store and the main window's list.
TEST_F(RaidScreenTest, ARaidScreenWithNoListBehindItIsRenamedGainsAStageAndLosesOne)
{
    // Made from two of the three stages; the third is kept back to be added further down.
    const Uuid raid = *corvel::waitOrThrow(list().groups().createRaid(QStringLiteral("Traversée"), IdSet{stages[0], stages[1]}));
    // A window of its own whose model has no library list.
    WindowModel bare(hub.repository());
    ASSERT_EQ(bare.listVM(), nullptr);
    AppNavigationModel ownNavigation;
    // Declared after the two models the screen refers to, so it is destroyed before them, and the
    // screen goes with it, having become its child through the layout.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    const ScreenContext context{ItemKind::raid, ScreenPlace::itemWindow, raid,   std::nullopt, hub,
                                shell.windows(), bare,                   ownNavigation, *main, &window};
    // Made by the same registry as in the application, so the screen gets the calendar and the map
    // source registered in SetUp.
    ItemScreen made = shell.windows().makeScreen(context);
    auto* s = qobject_cast<RaidDetailView*>(made.widget);
    ASSERT_NE(s, nullptr);
    column->addWidget(s);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->model().isLoading() && !s->model().isReadingTracks(); }, 10000));
    ASSERT_EQ(s->model().members().size(), 2u);
    EXPECT_EQ(s->titleBlock().nameField()->text(), QStringLiteral("Traversée"));
    EXPECT_EQ(s->tiles().values()[0], QStringLiteral("2"));

    // Renamed on Return: stored, and the library's list reads it at the next revision.
    type(s->titleBlock().nameField(), QStringLiteral("Grande traversée"));
    QTest::keyClick(s->titleBlock().nameField(), Qt::Key_Return);
    settle(*s);
    EXPECT_EQ(stored(raid)->name, "Grande traversée");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The snapshot of the main window's library, a different reader from the store checked
            // above. It takes in the change a little later, hence the wait.
            const auto& raids = list().snapshot().raids();
            return std::any_of(raids.begin(), raids.end(),
                               [&](const Raid& r) { return r.id == raid && r.name == "Grande traversée"; });
        },
        5000));
    // The draft and the stored raid agree again, so there is nothing left to save.
    EXPECT_FALSE(s->model().hasChanges());

    // A stage added: in the store, the rows, the tiles and the map; the raid spans it.
    s->model().addStages({stages[2]});
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().members().size() == 3; }, 10000));
    EXPECT_EQ(hub.repository().fetchSummary(stages[2])->raidId, raid);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().tracks().size() == 3; }, 10000));
    EXPECT_EQ(s->tiles().values()[0], QStringLiteral("3"));
    // The stage that ends last is looked for and not assumed to be the last row. The raid's stored
    // end must be that stage's end, which shows that the dates were worked out again when the
    // stage was added.
    const auto last = std::max_element(s->model().members().begin(), s->model().members().end(),
                                       [](const ActivitySummary& a, const ActivitySummary& b) {
                                           return a.endDate < b.endDate;
                                       });
    EXPECT_EQ(stored(raid)->endDate, last->endDate);

    // One removed by its row's button: out of the raid in the store, the rows and the map.
    const Uuid removed = s->model().members()[0].id;
    RaidStagesList& rows = s->stages();
    s->scrollArea()->ensureWidgetVisible(&rows);
    const QRect row = rows.visualRect(rows.model()->index(0, 0));
    const QPoint button = RaidStagesList::removeButtonRect(row).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(button), rows.viewport()->mapToGlobal(QPointF(button)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // The pointer has to be over the row first: the remove button exists just while its row is
    // hovered, and a click without this would fall on the bare row.
    QCoreApplication::sendEvent(rows.viewport(), &move);
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().members().size() == 2; }, 10000));
    // The activity is still in the store; what the removal clears is its link to the raid.
    EXPECT_FALSE(hub.repository().fetchSummary(removed)->raidId.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().tracks().size() == 2; }, 10000));
    EXPECT_EQ(s->tiles().values()[0], QStringLiteral("2"));
    EXPECT_FALSE(s->exportAlert());
}

// Goes through the list's own functions rather than the open screen, while that screen shows the
// same raid.
TEST_F(RaidScreenTest, TheListRenamesAndDeletesARaid)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    auto* rows = main->findChild<RaidsListView*>(QStringLiteral("raidsList"));
    // Returns the dialog while it is open, so the test can fill it in and accept it as a user
    // would.
    QInputDialog* rename = rows->beginRename(raid);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->windowTitle(), QStringLiteral("Renommer le raid"));
    // The blanks on both sides and the tab must not be stored: the name expected below has been
    // trimmed.
    rename->setTextValue(QStringLiteral("  Tour des Écrins\t"));
    rename->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(raid)->name == "Tour des Écrins"; }, 5000));
    QMenu menu;
    // An id that is not in the list gives no entries, so a menu asked for a raid that has gone
    // stays empty.
    EXPECT_EQ(rows->menuActions(Uuid::random(), &menu).size(), 0u);
    EXPECT_EQ(rows->menuActions(raid, &menu).size(), 4u);
    rows->deleteRaid(raid);
    // The choice is dropped at once, before the store has deleted the raid, which the next line
    // waits for.
    EXPECT_FALSE(navigation().selectedRaidInListId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stored(raid); }, 5000));
    // The stages stay in the library.
    EXPECT_EQ(hub.repository().fetchSummaries().size(), 3u);
}

// Works out the same raid's times along three paths, the film's end card, the exported site and
// the screen's tiles, and compares the texts a reader sees.
TEST_F(RaidScreenTest, TheFilmsEndCardAndTheSitesOverviewGiveOneMovingTimeAndTheTileTheStoredOne)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    const std::vector<ActivitySummary> members = s->model().members();
    ASSERT_EQ(members.size(), 3u);
    ASSERT_NE(s->model().raid(), nullptr);
    // Read from the same settings the application uses, so that the film, the site and the screen
    // cut pauses by one rule.
    const PauseRule pauses = PauseRule::read(hub.defaults());

    // The film's end card, from the stages as the film collects them.
    std::vector<Pages::PageFigures> collected;
    for (const ActivitySummary& m : members) {
        // The collecting is a coroutine; waitFor runs the event loop until it is done, so the
        // stages are collected one after the other and kept in the members' order.
        auto stage = QCoro::waitFor(RaidFilm::collectStage(hub.repository(), nullptr, m, pauses, false));
        ASSERT_TRUE(stage) << m.title;
        collected.push_back(stage->figures);
    }
    const std::vector<VideoSummaryLine> card = RaidFilm::summary(members, collected);
    // A missing label gives a text that no duration can equal, so the comparison fails with a
    // readable message.
    const auto line = [&card](const std::string& label) {
        for (const VideoSummaryLine& l : card)
            if (l.label == label)
                return l.value;
        return std::string("(absent)");
    };
    // The site as it is exported: its overview's cards.
    RaidSiteRequest request;
    request.raid = *s->model().raid();
    request.activities = members;
    request.pauses = pauses;
    // The site is rendered in memory as a map from path to content; nothing is written to disk
    // here.
    const Pages::Output site = Pages::renderRaidSite(request, hub.repository());
    const std::string overview = site.files.at("apercu/index.html").toStdString();
    // In the page a card's value stands before its label. The label is found first, then the
    // search goes backwards to the nearest value and reads it up to its closing tag, so that
    // another card's value is not taken.
    const auto siteCard = [&overview](const std::string& label) {
        const std::size_t at = overview.find("<span class=\"l\">" + label + "</span>");
        if (at == std::string::npos)
            return std::string("(absent)");
        const std::string opening = "<span class=\"v\">";
        const std::size_t value = overview.rfind(opening, at) + opening.size();
        return overview.substr(value, overview.find("</span>", value) - value);
    };

    const Pages::RaidPageTotals totals = Pages::raidPageTotals(collected);
    const auto moving = static_cast<double>(totals.movingTime);
    const auto duration = static_cast<double>(totals.duration);
    // One moving time of the pages: the end card and the overview.
    QTRY_VERIFY_WITH_TIMEOUT(s->model().stagePageFigures().has_value(), 60000);
    // One figure under one label: the stored moving time, the pause settings', everywhere.
    EXPECT_EQ(line("En mouvement"), raidDurationText(moving).toStdString());
    // The site has its own way of writing a duration, so the same number of seconds is put through
    // the site's formatter here and through the screen's for the end card.
    EXPECT_EQ(siteCard("En mouvement"), Pages::formatDuration(moving));
    EXPECT_EQ(*s->model().stagePageFigures(), collected) << "the screen works the stages out as the film does";
    // The screen's tile adds the same stored moving durations up, as the statistics do.
    double stored = 0;
    for (const ActivitySummary& m : members)
        stored += m.movingDuration;
    // Compared as displayed texts, since two sums may differ by less than a reader can see.
    EXPECT_EQ(raidDurationText(stored), raidDurationText(moving));
    EXPECT_EQ(s->tiles().values()[3].toStdString(), raidDurationText(stored).toStdString());
    // The duration beside it is the overview's, the pause the rest of it.
    EXPECT_EQ(line("Durée"), raidDurationText(duration).toStdString());
    EXPECT_EQ(siteCard("Durée totale"), Pages::formatDuration(duration));
    // The pause is the rest of that duration: the stops the positions show
    // (no stop of five minutes is on these files, but steps slower than
    // walking are), and the ride imported as a hike's steps faster than a
    // hike goes, which count as no moving.
    ASSERT_GT(duration, moving);
    // The three lines of the card add up: moving time and pause together make the duration.
    EXPECT_EQ(line("En pause"), raidDurationText(duration - moving).toStdString());
}

// Makes a real video from start to end, with three things replaced: the save panel, the function
// that shows the finished file, and the map picture. They are set before the film button is
// clicked, so that the export uses them.
TEST_F(RaidScreenTest, ARealThreeStageRaidBecomesOneFilm)
{
    Uuid raid;
    RaidDetailView* s = openRaid(raid);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->model().members().size(), 3u);
    auto* filmButton = s->findChild<QPushButton*>(QStringLiteral("raidFilm"));
    ASSERT_NE(filmButton, nullptr);
    ASSERT_TRUE(filmButton->isEnabled());

    FilmController& film = s->filmController();
    test::TempDir out;
    auto save = std::make_shared<FilmPanel>(out.path() / "raid.mp4");
    film.setSavePanel(save);
    std::vector<fs::path> revealed;
    film.setReveal([&revealed](const fs::path& f) { revealed.push_back(f); });
    Film::ExportEnvironment env;
    // Takes the tiles out of the scene and puts a plain colour behind it, so no tile is needed,
    // while the real renderer still draws the rest. The request is taken by value because a
    // coroutine must own what it uses after it has been suspended.
    env.mapImage = [](MapImageExporter::ViewRequest view) -> QCoro::Task<QImage> {
        view.scene.tiles.clear();
        view.scene.background = QColor(228, 236, 222);
        co_return co_await MapImageExporter::renderView(std::move(view));
    };
    // The intermediate clips go to a folder of the test's own, which makes it possible to check at
    // the end that none is left.
    env.temporaryFolder = out.path() / "private";
    film.setExportEnvironment(env);

    QTest::mouseClick(filmButton, Qt::LeftButton);
    FilmOptionsSheet* sheet = s->filmSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Film du raid"));
    auto* cards = sheet->findChild<QCheckBox*>(QStringLiteral("raidFilmStageCards"));
    ASSERT_NE(cards, nullptr);
    EXPECT_EQ(cards->text(), QStringLiteral("Carton de titre par étape"));
    pictures(*sheet, QStringLiteral("film-sheet"), sheet->sizeHint());
    // The smallest film: a square 720, no transition, no stage cards.
    film.setFormat(VideoFormat::square);
    film.setTransition(MediaTransition::none);
    sheet->refresh();
    cards->setChecked(false);
    // The choice is stored as soon as the box is unticked, before the film is started.
    EXPECT_FALSE(hub.defaults().value(PreferenceKeys::raidVideoStageCards));

    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->filmSheet() == nullptr; }, 3000)) << "the sheet closes first";
    EXPECT_EQ(save->lastTitle, QStringLiteral("Enregistrer le film du raid"));
    EXPECT_EQ(save->lastName, QStringLiteral("Traversée des Alpes.mp4"));
    ASSERT_TRUE(film.isExporting());
    EXPECT_FALSE(filmButton->isEnabled()) << "one film at a time";
    // Waits for the rendering itself, not for the preparation before it, and for some progress, so
    // that the picture shows a bar that has begun to fill.
    ASSERT_TRUE(QTest::qWaitFor([&] { return film.progressText() == QStringLiteral("Rendu de la vidéo…") && film.progress() > 0.05; },
                                600000));
    pictures(*main, QStringLiteral("film-progress"));
    // Under way, the toolbar's bar as the window really shows it (its backing
    // store, not the bar's value) follows the film's progress.
    auto* bar = s->findChild<QProgressBar*>(QStringLiteral("raidProgress"));
    ASSERT_NE(bar, nullptr);
    const qreal ratio = main->devicePixelRatioF();
    // Starting values no progress can have: a -100 % in the failure message means that nothing was
    // measured.
    double shown = -1, fill = -1;
    const bool agreed = QTest::qWaitFor(
        [&] {
            // An export that has ended makes the wait stop at once instead of running to its
            // limit; the check after the wait then tells this case from a real agreement.
            if (!film.isExporting())
                return true;
            shown = film.progress();
            fill = test::paintedFill(test::paintedWindow(*main), *bar, ratio);
            // Judged only in the middle of the film, where an empty or a full bar cannot pass. At
            // a progress of 0.50 the painted fill may lie between 0.46 and 0.54.
            return shown >= 0.2 && shown <= 0.8 && std::abs(fill - shown) <= 0.04;
        },
        600000);
    ASSERT_TRUE(agreed);
    ASSERT_TRUE(film.isExporting()) << "the film ended before the bar showed its " << shown * 100
                                    << " % (painted: " << fill * 100 << " %)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !film.isExporting(); }, 900000));
    EXPECT_FALSE(s->model().exportError().has_value()) << s->model().exportError().value_or(QString()).toStdString();
    ASSERT_EQ(revealed, std::vector<fs::path>{out.path() / "raid.mp4"});
    EXPECT_DOUBLE_EQ(film.progress(), 1.0);
    EXPECT_TRUE(filmButton->isEnabled());

    // Title card, three track clips, end card, joined end to end.
    const double expected = RaidVideoExporter::introSeconds + 3 * Film::trackFrames / 30.0 +
                            RaidVideoExporter::outroSeconds;
    // The expected length is the two cards plus three clips of trackFrames frames at 30 a second.
    // The second of tolerance leaves room for the rounding of clips to whole frames; a missing
    // clip should show.
    EXPECT_NEAR(probedSeconds(out.path() / "raid.mp4"), expected, 1.0);
    EXPECT_TRUE(fs::is_empty(out.path() / "private") || !fs::exists(out.path() / "private")) << "no clip left behind";
}

} // namespace
} // namespace corvel

namespace corvel {
namespace {

/// Answers the save panel with a prepared folder and remembers the proposed name.
class FolderAnswer final : public SavePanel {
public:
    // The folder is fixed, and the test keeps a shared pointer to read the proposed name and to
    // set the callback between two exports.
    explicit FolderAnswer(fs::path answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> choose(const QString&, const QString& name, const QStringList&) override
    {
        proposed = name;
        // The callback is optional, and calling an empty std::function throws, hence the test. It
        // runs before the answer is given, while the export is still waiting for a folder.
        if (asked)
            asked();
        return answer_;
    }
    QString proposed;
    /// Called while the panel is open.
    std::function<void()> asked;

private:
    fs::path answer_;
};

// Reads the whole file byte for byte. A file that cannot be opened reads as an empty string, not
// as an error.
std::string fileText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts a preview or an export and waits up to two minutes for its end. True means that it
// finished, not that it succeeded: a refused folder also ends this way, so the callers look at the
// error and the files themselves.
bool runSite(RaidDetailView& s, bool preview)
{
    // The spy is set up before the start, so a run that ends inside the call is counted too.
    QSignalSpy done(&s.webSite(), &RaidWebSite::finished);
    if (preview)
        s.webSite().startLocalPreview();
    else
        s.webSite().exportToFolder();
    // The build runs on a worker: the screen shows its progress meanwhile.
    EXPECT_TRUE(done.count() > 0 || s.model().isExporting());
    // The button is checked only while the run goes on; a run that has already ended has given it
    // back.
    if (done.count() == 0) {
        EXPECT_FALSE(s.webButton()->isEnabled());
    }
    // The count is looked at first because wait() looks for a further signal: after a run that has
    // already ended it would sit out the whole time.
    return done.count() > 0 || done.wait(120000);
}

TEST_F(RaidScreenTest, TheWebButtonPreviewsAndExportsTheRaidsSite)
{
    Uuid raid;
    // The slash is there on purpose: it cannot stand in a folder name, and the export is expected
    // to propose the name with a dash in its place.
    RaidDetailView* s = openRaid(raid, QStringLiteral("Alpes/Jura 2024"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->model().members().size(), 3u);
    s->model().setDraftNotes(QStringLiteral("Nuit au refuge du Glacier Blanc."));
    s->model().saveDraft();
    settle(*s);
    // The site is made from the raid the model holds, so the stored notes must have come back to
    // it before anything is built.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->model().raid() && s->model().raid()->notes.has_value(); }, 5000));

    // The toolbar button opens the sheet; "Annuler" keeps what was edited.
    ASSERT_TRUE(s->webButton()->isEnabled());
    QTest::mouseClick(s->webButton(), Qt::LeftButton);
    auto* sheet = s->findChild<RaidWebSiteSheet*>(QStringLiteral("raidWebSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 2000));
    EXPECT_EQ(sheet->generateButton()->text(), "Générer");
    // "Carte" and "Profil" are segmented pickers, each choice a button of its own.
    ASSERT_EQ(sheet->mapPicker()->buttons().size(), 2);
    ASSERT_EQ(sheet->profilePicker()->buttons().size(), 2);
    EXPECT_EQ(sheet->mapPicker()->button(1)->text(), "Carte interactive");
    EXPECT_EQ(sheet->profilePicker()->button(1)->text(), "Graphique interactif");
    EXPECT_TRUE(sheet->mapPicker()->button(1)->isChecked()) << "the interactive map by default";
    // Goes to the static map and back again, which shows that each click reaches the site's
    // options at once, without waiting for the sheet to be confirmed.
    QTest::mouseClick(sheet->mapPicker()->button(0), Qt::LeftButton);
    EXPECT_TRUE(sheet->mapPicker()->button(0)->isChecked());
    EXPECT_FALSE(sheet->mapPicker()->button(1)->isChecked());
    EXPECT_EQ(s->webSite().options().map, WebExportOptions::MapRendering::staticImage);
    QTest::mouseClick(sheet->mapPicker()->button(1), Qt::LeftButton);
    EXPECT_TRUE(sheet->mapPicker()->button(1)->isChecked());
    // Set before the sheet is cancelled. The choice must survive that, and the export at the end
    // leaves the notes out because of it.
    sheet->notesToggle()->setChecked(false);
    for (const qreal ratio : {1.0, 2.0})
        EXPECT_FALSE(test::isBlank(test::saveScreen(*sheet, QStringLiteral("raid"),
                                                    ratio > 1 ? QStringLiteral("web-sheet-dpr2")
                                                              : QStringLiteral("web-sheet"),
                                                    sheet->sizeHint(), ratio)));
    QPointer<RaidWebSiteSheet> closing(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("raidWebCancel")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closing; }, 2000));
    RaidWebSite& site = s->webSite();
    EXPECT_EQ(site.options().map, WebExportOptions::MapRendering::interactive);
    EXPECT_EQ(site.options().profile, WebExportOptions::ProfileRendering::interactive);
    EXPECT_FALSE(site.options().includeNotes);
    std::vector<fs::path> opened;
    site.setOpen([&](const fs::path& p) { opened.push_back(p); });
    std::vector<fs::path> revealed;
    site.setReveal([&](const fs::path& p) { revealed.push_back(p); });

    // The preview shows everything and replaces the raid's earlier preview.
    site.setDownloadsFolder(home.path() / "Téléchargements");
    const fs::path preview = home.path() / "Téléchargements" / "Corvel-apercu" / raid.toString();
    fs::create_directories(preview);
    // A leftover from an earlier preview. It must be gone afterwards, which shows that the folder
    // is replaced and not merely written over.
    std::ofstream(preview / "ancien.txt") << "x";
    ASSERT_TRUE(runSite(*s, true));
    EXPECT_TRUE(site.error().isEmpty()) << site.error().toStdString();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], preview / "index.html");
    EXPECT_FALSE(fs::exists(preview / "ancien.txt"));
    // The notes are in the preview although their option is off: that choice holds for the
    // exported site only.
    EXPECT_NE(fileText(preview / "apercu" / "index.html").find("Glacier Blanc"), std::string::npos);
    EXPECT_FALSE(s->model().isExporting());
    EXPECT_TRUE(s->webButton()->isEnabled());

    // The root folder is refused, through the screen's alert.
    site.setSavePanel(std::make_shared<FolderAnswer>(fs::path("/")));
    int asked = 0;
    bool yes = false;
    // Counts the questions and answers with the current value of a variable held by reference, so
    // the test can change its mind between two exports.
    site.setConfirmReplace([&](const fs::path&) {
        ++asked;
        return yes;
    });
    ASSERT_TRUE(runSite(*s, false));
    EXPECT_TRUE(s->model().exportError().has_value());
    EXPECT_NE(s->exportAlert(), nullptr);
    // The root is turned down before the question of replacing it is even put.
    EXPECT_EQ(asked, 0);
    // Cleared so that the checks on the following exports do not see this error.
    s->model().clearExportError();

    // An existing folder is kept without a yes, replaced with one.
    const fs::path target = home.path() / "Documents" / "Alpes";
    fs::create_directories(target);
    std::ofstream(target / "garder.txt") << "x";
    auto answer = std::make_shared<FolderAnswer>(target);
    site.setSavePanel(answer);
    ASSERT_TRUE(runSite(*s, false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answer->proposed, QStringLiteral("Alpes-Jura 2024"));
    // The answer was no: the old file is still there and no page has been written beside it.
    EXPECT_TRUE(fs::exists(target / "garder.txt"));
    EXPECT_FALSE(fs::exists(target / "index.html"));
    QString shownWhileAsked;
    // Set after the panel was handed over, which works because the site and the test share it. It
    // reads the progress text at the one moment when the panel is open.
    answer->asked = [&] { shownWhileAsked = s->model().exportProgressText(); };
    yes = true;
    ASSERT_TRUE(runSite(*s, false));
    // While the folder is being chosen, nothing is said to be written.
    EXPECT_EQ(shownWhileAsked, QStringLiteral("Choix du dossier…"));
    EXPECT_FALSE(s->model().exportError().has_value()) << s->model().exportError().value_or(QString()).toStdString();
    // With a yes, the folder's former content is gone: the site replaces the folder and is not
    // mixed into it.
    EXPECT_FALSE(fs::exists(target / "garder.txt"));
    const std::string page = fileText(target / "index.html");
    EXPECT_NE(page.find("href=\"apercu/index.html\""), std::string::npos);
    const std::string overview = fileText(target / "apercu" / "index.html");
    EXPECT_EQ(overview.find("Glacier Blanc"), std::string::npos) << "notes left out as the sheet says";
    // Each of the three stages needs both its page on disk and a link to it from the front page;
    // the check after the loop makes sure there is no fourth.
    for (int n = 1; n <= 3; ++n) {
        const fs::path stage = target / ("etape-" + std::to_string(n)) / "index.html";
        EXPECT_TRUE(fs::exists(stage)) << stage;
        EXPECT_NE(page.find("href=\"etape-" + std::to_string(n) + "/index.html\""), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(target / "etape-4"));
    // The exported folder is shown selected in the file manager; only the preview opens in the browser.
    EXPECT_EQ(revealed, std::vector<fs::path>{target});
    // Still the single call from the preview, so the exports added none.
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace corvel
