// The activity's film without widgets: templates and their storage, the
// zones, the track's small picture, the end card's summary, the film's name
// and page, the layout kept with the activity, the media taken from a photo
// library written by the test, and the failures of a film.
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Corvel/Film/ActivityFilmSource.h"
#include "Corvel/Film/FilmMediaCollection.h"
#include "Corvel/Film/VideoLayoutEditor.h"
#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Services/TrackEdits.h"
#include "Corvel/Shell/SavePanel.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Store/RecordedTimes.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/MapKit/MapKitTestSupport.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TileServer.h"
#include "tests/support/Quiesce.h"
#include "video/Film/FilmPreparation.h"
#include "video/Film/FilmSampling.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace Keys = PreferenceKeys;

// Takes the place of the save dialog: choose() answers at once with the path given at
// construction, and an empty answer plays a cancelled panel. Tests keep a shared pointer to it
// after handing it to setSavePanel(), so they can read afterwards how often it was asked and what
// title and file name it was offered.
class CountingPanel final : public SavePanel {
public:
    explicit CountingPanel(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> choose(const QString& title, const QString& proposed, const QStringList&) override
    {
        ++asked;
        lastTitle = title;
        lastName = proposed;
        return answer_;
    }
    int asked = 0;
    QString lastTitle, lastName;

private:
    std::optional<fs::path> answer_;
};

// Ties a film controller to one activity in the fixture's hub. The steps stay apart, build, then
// open, then act, so that a test can write preferences or repository data between them and see
// what the next opening makes of them.
class FilmOfOneActivity : public test::ActivityTest {
protected:
    // Gives the controller the summary as the repository holds it at this moment, so anything the
    // test changes in the activity first has to be stored before this call. The sheet is not
    // prepared here; tests that need settings, a layout or a preview call open() next.
    std::unique_ptr<FilmController> controllerFor(const Uuid& id)
    {
        std::unique_ptr<FilmController> c(makeActivityFilm(hub, id));
        activitySource(*c).setActivity(summaryOf(id));
        return c;
    }
    // Blocks until the sheet's preparation has ended, and rethrows its failure into the test. It
    // may be called again on the same controller: the selected template and the stored layout are
    // then read afresh, which the tests use to play a reopened sheet.
    void open(FilmController& c) { waitOrThrow(activitySource(c).prepareSheet()); }
    Settings& defaults() { return hub.defaults(); }
};

TEST_F(FilmOfOneActivity, OpeningStartsFromTheSelectedTemplateAndTheStoredLayoutMarksItModified)
{
    const Uuid id = addActivity({.title = "Col"});
    auto c = controllerFor(id);
    open(*c);
    EXPECT_EQ(activitySource(*c).selectedTemplateName(), QStringLiteral("16:9 côte à côte"));
    EXPECT_TRUE(activitySource(*c).matchesSelectedTemplate());
    const FilmSettings s = c->settings();
    EXPECT_EQ(s.quality, VideoQuality::hd720);
    EXPECT_EQ(s.format, VideoFormat::landscape);
    EXPECT_EQ(s.transition, MediaTransition::fade);
    EXPECT_EQ(s.mapLayer, MapLayer::ignScan25);
    EXPECT_TRUE(s.heartRate && s.intro && s.outro);
    EXPECT_EQ(activitySource(*c).currentLayout(), VideoLayout::defaultLayout(VideoFormat::landscape));

    // The selection is written straight to the preferences, without going through the source, and
    // the sheet is opened again. Both the name and the format must follow, here from landscape to
    // portrait.
    defaults().set(Keys::videoSelectedTemplate, std::string("builtin.story"));
    open(*c);
    EXPECT_EQ(activitySource(*c).selectedTemplateName(), QStringLiteral("Story portrait"));
    EXPECT_EQ(c->settings().format, VideoFormat::portrait);

    // A layout kept with the activity wins over the template's.
    VideoLayout mine = VideoLayout::defaultLayout(VideoFormat::portrait);
    mine.trace.x = 0.05;
    // The layout is stored in the form saveLayout() writes, JSON as bytes. Its trace zone differs
    // from the portrait default in x alone, and that one number is enough for the template to
    // count as modified.
    hub.repository().updateVideoLayoutData(id, *JsonText::dumpBytes(toJson(mine)));
    open(*c);
    EXPECT_EQ(activitySource(*c).currentLayout(), mine);
    EXPECT_EQ(activitySource(*c).selectedTemplateName(), QStringLiteral("Story portrait"));
    EXPECT_FALSE(activitySource(*c).matchesSelectedTemplate()) << "the bar shows « • modifié »";

    // A selection that names nothing opens on the first built-in template.
    defaults().set(Keys::videoSelectedTemplate, std::string("user.GONE"));
    // A lone brace is not a JSON document, so the stored layout cannot be decoded. Both fallbacks
    // are tried in one opening: the selection goes back to a built-in template, and the zones come
    // from that template in place of the unreadable bytes.
    hub.repository().updateVideoLayoutData(id, std::vector<std::uint8_t>{'{'});
    open(*c);
    EXPECT_EQ(defaults().value(Keys::videoSelectedTemplate), "builtin.sidebyside");
    EXPECT_EQ(activitySource(*c).currentLayout(), VideoLayout::defaultLayout(VideoFormat::landscape)) << "unreadable bytes: the template's";
}

TEST_F(FilmOfOneActivity, ASquareTemplateWhoseListVanishesLeavesModeleAndModified)
{
    auto c = controllerFor(addActivity({}));
    open(*c);
    // The format differs from that of the selected landscape template, so the save below has to
    // take the square from the current settings.
    c->setFormat(VideoFormat::square);
    ASSERT_TRUE(activitySource(*c).saveTemplateAs(QStringLiteral("Carré à moi")));
    EXPECT_EQ(activitySource(*c).selectedTemplateName(), QStringLiteral("Carré à moi"));
    EXPECT_TRUE(activitySource(*c).matchesSelectedTemplate());
    // Another window empties the list while the sheet is open.
    defaults().set(Keys::videoUserTemplates, std::string());
    // The selection still holds the id of a user template that is no longer in the list. The name
    // then falls back to a neutral word and the match is false, while the film's settings stay as
    // they are, since they live in the controller and not in the list.
    EXPECT_EQ(activitySource(*c).selectedTemplateName(), QStringLiteral("Modèle"));
    EXPECT_FALSE(activitySource(*c).matchesSelectedTemplate());
    EXPECT_EQ(c->settings().format, VideoFormat::square);
}

TEST_F(FilmOfOneActivity, SaveAsProposesACopyNameIgnoresABlankOneAndSelectsTheNewTemplate)
{
    auto c = controllerFor(addActivity({}));
    open(*c);
    EXPECT_EQ(activitySource(*c).proposedTemplateName(), QStringLiteral("16:9 côte à côte copie"));
    // The sheet is not opened again here, so the unknown id stays in the preferences and the
    // proposal has no template name to build on. The valid id is put back below before the saves
    // are tried.
    defaults().set(Keys::videoSelectedTemplate, std::string("nothing"));
    EXPECT_EQ(activitySource(*c).proposedTemplateName(), QStringLiteral("Mon modèle"));
    defaults().set(Keys::videoSelectedTemplate, std::string("builtin.sidebyside"));

    // A name made of spaces, tabs or line breaks counts as empty once trimmed. The refusal has to
    // come before the list is written, which is why the stored text is checked below as well: it
    // must still be the empty string, and not an empty JSON list.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t ")}) {
        EXPECT_FALSE(activitySource(*c).saveTemplateAs(blank));
        EXPECT_FALSE(activitySource(*c).renameSelectedTemplate(blank));
    }
    EXPECT_TRUE(activitySource(*c).userTemplates().empty());
    EXPECT_EQ(defaults().value(Keys::videoUserTemplates), "");

    // Makes the settings differ from the selected built-in template, so that the zoom found later
    // in the saved template can only have come from the current settings.
    c->setTransition(MediaTransition::zoom);
    EXPECT_FALSE(activitySource(*c).matchesSelectedTemplate());
    // The spaces around the name are dropped before it is stored, as the comparison with "Alpes"
    // below shows.
    ASSERT_TRUE(activitySource(*c).saveTemplateAs(QStringLiteral("  Alpes  ")));
    ASSERT_TRUE(activitySource(*c).saveTemplateAs(QStringLiteral("Alpes 2")));
    const auto mine = activitySource(*c).userTemplates();
    ASSERT_EQ(mine.size(), 2U);
    EXPECT_EQ(mine[0].name, "Alpes");
    EXPECT_EQ(mine[1].name, "Alpes 2");
    // With a start position of 0, rfind() tests for a prefix. The id of a user template is "user."
    // followed by a UUID, so substr(5) below is the UUID alone.
    EXPECT_EQ(mine[1].id.rfind("user.", 0), 0U);
    EXPECT_TRUE(Uuid::parse(mine[1].id.substr(5)).has_value());
    // Parsing the text and printing it again must give the same characters, which holds only if
    // the id was stored in the spelling that Uuid::toString() uses.
    EXPECT_EQ(mine[1].id.substr(5), Uuid::parse(mine[1].id.substr(5))->toString()) << "upper-case UUID text";
    EXPECT_FALSE(mine[1].builtin);
    EXPECT_EQ(mine[1].transition, MediaTransition::zoom);
    EXPECT_EQ(defaults().value(Keys::videoSelectedTemplate), mine[1].id);
    EXPECT_TRUE(activitySource(*c).matchesSelectedTemplate());
    // The list offered is the built-in templates together with the two just saved, so saving does
    // not replace or hide a built-in one.
    EXPECT_EQ(activitySource(*c).templates().size(), VideoTemplate::builtins().size() + 2);
}

TEST_F(FilmOfOneActivity, RenameUpdateAndDeleteTouchOnlyTheSelectedUserTemplate)
{
    auto c = controllerFor(addActivity({}));
    open(*c);
    EXPECT_FALSE(activitySource(*c).renameSelectedTemplate(QStringLiteral("Nouveau"))) << "a built-in template keeps its name";
    ASSERT_TRUE(activitySource(*c).saveTemplateAs(QStringLiteral("Un")));
    // Saving selects the new template, so after these two saves "Deux", at index 1, is the
    // selected one. The rename, the update and the deletion below act on it, and "Un", at index 0,
    // is the witness that must not change.
    ASSERT_TRUE(activitySource(*c).saveTemplateAs(QStringLiteral("Deux")));
    ASSERT_TRUE(activitySource(*c).renameSelectedTemplate(QStringLiteral(" Deux bis ")));
    EXPECT_EQ(activitySource(*c).userTemplates()[1].name, "Deux bis");
    EXPECT_EQ(activitySource(*c).userTemplates()[0].name, "Un");

    // Changes the film's settings alone. The stored template keeps its outro, and so counts as
    // modified, until updateSelectedTemplate() copies the settings into it.
    activitySource(*c).setOutro(false);
    EXPECT_FALSE(activitySource(*c).matchesSelectedTemplate());
    activitySource(*c).updateSelectedTemplate();
    EXPECT_TRUE(activitySource(*c).matchesSelectedTemplate());
    EXPECT_FALSE(activitySource(*c).userTemplates()[1].showOutro);
    EXPECT_TRUE(activitySource(*c).userTemplates()[0].showOutro);

    // This change is left unsaved on purpose. After the deletion the quality is 720 again and the
    // outro is back, which shows that the settings are reloaded from the built-in template that
    // takes over the selection, and not carried along from the deleted one.
    c->setQuality(VideoQuality::fullHD1080);
    activitySource(*c).deleteSelectedTemplate();
    ASSERT_EQ(activitySource(*c).userTemplates().size(), 1U);
    EXPECT_EQ(activitySource(*c).userTemplates()[0].name, "Un");
    EXPECT_EQ(defaults().value(Keys::videoSelectedTemplate), "builtin.sidebyside");
    EXPECT_EQ(c->settings().quality, VideoQuality::hd720);
    EXPECT_TRUE(c->settings().outro);
    EXPECT_TRUE(activitySource(*c).matchesSelectedTemplate());
}

TEST_F(FilmOfOneActivity, AFormatChangeResetsTheZonesAndTheProfileToggleAddsTheDefaultZone)
{
    auto c = controllerFor(addActivity({}));
    open(*c);
    VideoLayout moved = activitySource(*c).currentLayout();
    // Moving one zone is enough to depart from the template. The change of format just after must
    // discard the move, because zones placed for one shape of picture are replaced by the defaults
    // of the new one.
    moved.media.x = 0.01;
    activitySource(*c).setCurrentLayout(moved);
    EXPECT_FALSE(activitySource(*c).matchesSelectedTemplate());
    c->setFormat(VideoFormat::portrait);
    EXPECT_EQ(activitySource(*c).currentLayout(), VideoLayout::defaultLayout(VideoFormat::portrait));
    EXPECT_FALSE(activitySource(*c).matchesSelectedTemplate()) << "the template is landscape";
    c->setFormat(VideoFormat::landscape);
    EXPECT_TRUE(activitySource(*c).matchesSelectedTemplate()) << "the template's format and zones again";

    VideoLayout custom = activitySource(*c).currentLayout();
    // This profile zone is unlike the default, so that the toggle's effect can be told apart: had
    // the zone been remembered while the profile was off, these numbers would come back below.
    custom.profile = LayoutZone{0.1, 0.1, 0.2, 0.2};
    activitySource(*c).setCurrentLayout(custom);
    // Switching the profile off empties its optional zone and leaves the other zones alone.
    // Switching it on again puts in the default zone of the current format, and the custom one is
    // lost.
    activitySource(*c).setProfile(false);
    EXPECT_FALSE(activitySource(*c).currentLayout().profile);
    EXPECT_EQ(activitySource(*c).currentLayout().trace, custom.trace);
    activitySource(*c).setProfile(true);
    EXPECT_EQ(activitySource(*c).currentLayout().profile, VideoLayout::defaultLayout(VideoFormat::landscape).profile);
    activitySource(*c).resetLayout();
    EXPECT_EQ(activitySource(*c).currentLayout(), VideoLayout::defaultLayout(VideoFormat::landscape));
}

TEST_F(FilmOfOneActivity, UndecodableStoredTemplatesSurviveASave)
{
    auto c = controllerFor(addActivity({}));
    open(*c);
    // One element that cannot be read among readable ones: it stays in its place.
    VideoTemplate kept = activitySource(*c).templateFromSettings("user.KEPT", "Gardé", false);
    // The first element has a number where the id should be text, so it cannot be decoded as a
    // template. It is placed before a readable one to show that a save neither drops it nor moves
    // it to the end.
    Json list = Json::array({Json{{"id", 7}}, toJson(kept)});
    defaults().set(Keys::videoUserTemplates, *JsonText::dump(list));
    ASSERT_TRUE(activitySource(*c).saveTemplateAs(QStringLiteral("Nouveau")));
    const auto stored = JsonText::parse(defaults().value(Keys::videoUserTemplates));
    ASSERT_TRUE(stored && stored->is_array());
    // Three elements: the unreadable one, the one that was already there, and the new one added at
    // the end. A save that wrote back only the templates it had decoded would leave two.
    ASSERT_EQ(stored->size(), 3U);
    EXPECT_EQ((*stored)[0], (Json{{"id", 7}}));
    EXPECT_EQ((*stored)[1]["name"], "Gardé");
    EXPECT_EQ((*stored)[2]["name"], "Nouveau");

    // A text that is no list at all is left as it is, and nothing new is selected.
    defaults().set(Keys::videoSelectedTemplate, std::string("builtin.fullscreen"));
    defaults().set(Keys::videoUserTemplates, std::string("{pas une liste"));
    // There is no list here to append to, so a save could store the new template only by
    // overwriting the text. Both preferences must come out unchanged: the text, and the selection,
    // which would otherwise name a template that was not stored.
    activitySource(*c).saveTemplateAs(QStringLiteral("Perdu ?"));
    EXPECT_EQ(defaults().value(Keys::videoUserTemplates), "{pas une liste");
    EXPECT_EQ(defaults().value(Keys::videoSelectedTemplate), "builtin.fullscreen");
    EXPECT_TRUE(activitySource(*c).userTemplates().empty());
}

TEST_F(FilmOfOneActivity, TheLayoutIsStoredWhenItCanBeWrittenAndNeverClearedWhenItCannot)
{
    const Uuid id = addActivity({});
    auto c = controllerFor(id);
    open(*c);
    // The spy is attached before the save, because the layout is written in the background and the
    // signal tells when it is done. Reading the repository before the signal could still give the
    // old bytes.
    QSignalSpy stored(&activitySource(*c), &ActivityFilmSource::layoutStored);
    VideoLayout layout = activitySource(*c).currentLayout();
    layout.trace = {0.02, 0.03, 0.5, 0.6};
    activitySource(*c).setCurrentLayout(layout);
    activitySource(*c).saveLayout();
    ASSERT_TRUE(stored.wait(5000));
    const auto bytes = hub.repository().fetchVideoLayoutData(id);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(videoLayoutFromJson(*JsonText::parse(std::span<const std::uint8_t>(*bytes))), layout);

    VideoLayout broken = layout;
    // JSON has no way to write NaN, so this layout cannot be turned into bytes. The save must then
    // do nothing at all: storing an empty value would wipe out the good layout written above.
    broken.media.w = std::numeric_limits<double>::quiet_NaN();
    activitySource(*c).setCurrentLayout(broken);
    activitySource(*c).saveLayout();
    ASSERT_TRUE(test::quiesce()); // a write would run on the pool and report back
    // The one signal is that of the first save. The stored bytes are compared as well, so a write
    // that reported nothing would be noticed too.
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(hub.repository().fetchVideoLayoutData(id), bytes);
}

TEST_F(FilmOfOneActivity, ThePreviewTakesEveryNth400thPointOfTheProjectedTrack)
{
    struct Case {
        int points;
        std::size_t expected;
    };
    // The step between kept points is the number of points divided by 400, rounded down and at
    // least 1. So 799 points give step 1 and are all kept, 1000 give step 2 and 500 points, 1200
    // give step 3 and 400. Fewer than two points make no line, and the preview is empty.
    for (const Case k : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{799, 799}, Case{1000, 500}, Case{1200, 400}}) {
        auto c = controllerFor(addActivity({.points = k.points}));
        open(*c);
        EXPECT_EQ(activitySource(*c).tracePreview().points.size(), k.expected) << k.points;
    }
    Track t(1000);
    // A straight walk to the north-east, with half as many degrees of longitude as of latitude.
    // The picture must come out taller than wide, which tells a common scale from one that
    // stretches both axes to fill the square.
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i].latitude = 45 + 0.001 * static_cast<double>(i);
        t[i].longitude = 6 + 0.0005 * static_cast<double>(i);
    }
    const auto preview = ActivityFilm::tracePreview(t).points;
    // With 1000 points the step is 2: indices 0, 2, and so on up to 998 are kept, 500 in all. The
    // very last point, 999, is not among them, so the end of the preview may lie slightly below
    // the top edge.
    ASSERT_EQ(preview.size(), 500U);
    EXPECT_EQ(preview.front(), QPointF(0, 1)) << "west and south: left and bottom";
    // The y axis points down, so north is near 0. The tolerance accepts anything from 0 to 0.004,
    // whether the scale is taken from the kept points or from the whole track.
    EXPECT_NEAR(preview.back().y(), 0.002, 0.002) << "point 998, near the top";
    double maxX = 0, maxY = 0;
    for (const QPointF& p : preview) {
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    EXPECT_DOUBLE_EQ(maxY, 1) << "the larger extent is 1";
    // Both axes share one scale, so the narrower extent stays well under 1. If each axis were
    // scaled by itself, this would be 1 as well and the shape of the track would be distorted.
    EXPECT_LT(maxX, 0.9);
}

// A walk over three days, its parts 11 km apart: the layout editor's preview
// keeps the parts, and draws three lines, never the steps between them.
TEST_F(FilmOfOneActivity, ThePreviewOfAWalkInThreePartsIsDrawnAsThreeLines)
{
    const ParsedTrack walk = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "togeojson" / "multitrackgpx.gpx");
    // The list holds where the later parts begin; the first part begins at index 0 and is not
    // listed. Two starts therefore mean three parts.
    ASSERT_EQ(walk.partStarts.size(), 2u);
    const Uuid id = addActivity({.points = 2});
    // Replaces the fixture's two-point track before the controller is made. The part starts go
    // both into the encoded track and into the statistics, so that the steps between parts count
    // in neither as ground walked.
    hub.repository().updateTrack(id, TrackPointCodec::encode(walk.points, walk.partStarts),
                                 ActivityStatsCalculator::compute(walk.points, walk.partStarts, {}));
    auto c = controllerFor(id);
    open(*c);
    const ActivityFilm::TracePreview& preview = activitySource(*c).tracePreview();
    // Comparing with a direct call shows that the sheet hands the part starts on to the preview.
    // Without them the points would be joined into one line.
    EXPECT_EQ(preview, ActivityFilm::tracePreview(walk.points, walk.partStarts));
    ASSERT_EQ(preview.partStarts.size(), 2u);

    const QPainterPath path = VideoLayoutEditor::tracePath(preview, QRectF(10, 10, 400, 300));
    std::vector<int> moves;
    double longest = 0;
    // Sorts the path's elements into starts of a line and lines drawn, and keeps the longest drawn
    // one. The first element of a path is a move, so the look back at i - 1 does not happen at
    // index 0.
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).isMoveTo())
            moves.push_back(i);
        else
            longest = std::max(longest, QLineF(path.elementAt(i - 1), path.elementAt(i)).length());
    }
    // One move for each of the three parts. The element just before a later move is the last point
    // of the part before it, so the distance between those two is the step that must not be drawn.
    ASSERT_EQ(moves.size(), 3u);
    // Each step between two parts is far longer than any line drawn.
    for (std::size_t k = 1; k < 3; ++k)
        EXPECT_GT(QLineF(path.elementAt(moves[k] - 1), path.elementAt(moves[k])).length(), 10 * longest) << k;
}

TEST_F(FilmOfOneActivity, TheSummaryHasSevenPairsWithoutHeartRateOrBreakdownAndRoundsHalvesUp)
{
    // The values are picked for their rounding: 1234.5 m must show as 1235 and 1234.4 m as 1234. A
    // speed of 3 m/s gives 3 × 3.6 = 10.8 km/h, and 11,520 s give 3h 12m.
    ActivitySummary a;
    a.distance = 12400;
    a.duration = 3 * 3600 + 12 * 60;
    a.movingDuration = 2 * 3600;
    a.elevationGain = 1234.5;
    a.elevationLoss = 1234.4;
    a.avgSpeed = 3;
    a.maxSpeed = 6;
    // An empty breakdown and no heart rate: the lines that depend on them are left out entirely,
    // and not shown with a zero or a dash.
    const auto lines = ActivityFilm::summary(a, {});
    std::vector<std::string> labels;
    for (const auto& l : lines)
        labels.push_back(l.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Distance", "Durée", "En mouvement", "Dénivelé +",
                                                "Dénivelé \xE2\x88\x92", "Vitesse moy.", "Vitesse max"}));
    EXPECT_EQ(lines[0].value, "12.40 km");
    EXPECT_EQ(lines[1].value, "3h 12m");
    EXPECT_EQ(lines[2].value, "2h 00m");
    EXPECT_EQ(lines[3].value, "1235 m");
    EXPECT_EQ(lines[4].value, "1234 m");
    EXPECT_EQ(lines[5].value, "10.8 km/h");

    a.avgHeartRate = 141.5;
    a.maxHeartRate = 180;
    const auto full = ActivityFilm::summary(a, {.movingTime = 60, .pausedTime = 30, .ascentTime = 1, .descentTime = 2,
                                                .flatTime = 3});
    // The seven pairs from before, plus the pause, three times for climbing, descending and flat
    // ground, and two heart rates make thirteen. The four time lines come right after the moving
    // time, so the pairs that followed it move down by four.
    ASSERT_EQ(full.size(), 13U);
    EXPECT_EQ(full[2].value, "2h 00m") << "the stored moving time, not the derived 60 s";
    EXPECT_EQ(full[3].label, "En pause");
    // 11,520 s of duration less 7,200 s of moving time are 4,320 s, or 1h 12m. Taking the pause
    // from the two lines above it keeps the card consistent: moving time and pause add up to the
    // duration.
    EXPECT_EQ(full[3].value, "1h 12m") << "the duration less the moving time shown, not the derived 30 s";
    EXPECT_EQ(full[6].label, "Temps à plat");
    // The average of 141.5 is rounded up, like the elevation gain above.
    EXPECT_EQ(full[11].value, "142 bpm");
    EXPECT_EQ(full[12].label, "FC max");
}

TEST_F(FilmOfOneActivity, TheFileNameAndPixelSizes)
{
    // A slash would split the name into folders, so each one becomes a dash and the rest of the
    // title is kept, spaces included. A title that is nothing but a slash still yields a usable
    // name.
    EXPECT_EQ(ActivityFilm::fileName("Tour / Mont Blanc/2"), QStringLiteral("Tour - Mont Blanc-2.mp4"));
    EXPECT_EQ(ActivityFilm::fileName("/"), QStringLiteral("-.mp4"));
    // The quality gives the short side of the picture and the format gives its shape: 1080 makes
    // 1080 × 1920 upright, 720 makes 1280 × 720 lying down and 720 × 720 for a square.
    EXPECT_EQ(ActivityFilm::pixelSize(VideoQuality::fullHD1080, VideoFormat::portrait), std::make_pair(1080, 1920));
    EXPECT_EQ(ActivityFilm::pixelSize(VideoQuality::hd720, VideoFormat::landscape), std::make_pair(1280, 720));
    EXPECT_EQ(ActivityFilm::pixelSize(VideoQuality::hd720, VideoFormat::square), std::make_pair(720, 720));
}

TEST_F(FilmOfOneActivity, TheMediaAFilmLeftOutAreNamedInItsClosingMessage)
{
    // An empty text means there is nothing to tell. With one file the sentence is in the singular,
    // with several it ends in a list, and in both cases the file's name appears without its
    // folder.
    EXPECT_EQ(ActivityFilm::leftOutNotice({}), QString());
    EXPECT_EQ(ActivityFilm::leftOutNotice({"/photos/été/IMG_0001.MOV"}),
              QStringLiteral("La vidéo est enregistrée, sans « IMG_0001.MOV », qui n'a pas pu être lu."));
    EXPECT_EQ(ActivityFilm::leftOutNotice({"/a/clip.mp4", "/b/photo.jpg"}),
              QStringLiteral("La vidéo est enregistrée, sans ces médias, qui n'ont pas pu être lus : « clip.mp4 », "
                             "« photo.jpg »."));
    // A map with blank squares is told too, alone or after the media.
    EXPECT_EQ(ActivityFilm::leftOutNotice({}, true),
              QStringLiteral("La vidéo est enregistrée. Certaines tuiles de la carte n'ont pas pu être chargées."));
    EXPECT_EQ(ActivityFilm::leftOutNotice({"/a/clip.mp4"}, true),
              QStringLiteral("La vidéo est enregistrée, sans « clip.mp4 », qui n'a pas pu être lu. Certaines tuiles "
                             "de la carte n'ont pas pu être chargées."));
}

TEST_F(FilmOfOneActivity, ThePageOfAFilmMatchesItsGoldenFileWithEveryTextEscaped)
{
    const std::string page = ActivityFilm::filmPageHTML("Tour & <Alpes> \"l'été\"", "4 octobre 2010 <à> 07:13");
    // Opened in binary mode and compared whole, so line ends and the end of the file count too. A
    // change to the page has to be made in the golden file as well.
    std::ifstream in(fs::path(CORVEL_TEST_DATA_DIR) / "film" / "film-page.html", std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(page, golden.str());
    // The ampersand and the angle brackets are escaped, while quotes and apostrophes stay as
    // typed, since the title stands here between tags and not inside an attribute.
    EXPECT_NE(page.find("<title>Tour &amp; &lt;Alpes&gt; \"l'été\"</title>"), std::string::npos);
    // Text that already looks like an entity is escaped once more, so the reader sees the
    // characters that were typed and not the sign they would stand for.
    EXPECT_EQ(ActivityFilm::filmPageHTML("&lt;", "").find("&amp;lt;") != std::string::npos, true);
    // Without a title the page drops the date as well, although one was given. The elements
    // themselves stay in the page, empty.
    const std::string untitled = ActivityFilm::filmPageHTML("", "un jour");
    EXPECT_NE(untitled.find("<title></title>"), std::string::npos);
    EXPECT_NE(untitled.find("<div class=\"date\"></div>"), std::string::npos);
    EXPECT_NE(untitled.find("<footer>Corvel</footer>"), std::string::npos);
    // The page ends with its last tag, without a line break after it.
    EXPECT_EQ(untitled.back(), '>');
}

TEST_F(FilmOfOneActivity, AnActivityWithoutATrackEndsWithItsMessageAndWritesNothing)
{
    const Uuid id = addActivity({.title = "Sans trace", .points = 0});
    auto c = controllerFor(id);
    test::TempDir out;
    auto panel = std::make_shared<CountingPanel>(out.path() / "film.mp4");
    c->setSavePanel(panel);
    // Attached before the film starts, because the failure may be reported before startFilm()
    // returns. This is also why the wait below looks at the count first: waiting for a signal that
    // had already come would run into the time limit.
    QSignalSpy failed(c.get(), &FilmController::exportFailed);
    c->startFilm(false);
    // The panel is asked before the track is examined, so the user picks a destination first and
    // learns of the missing track afterwards. The sheet was not opened in this test; the proposed
    // name comes from the activity's title.
    EXPECT_EQ(panel->asked, 1);
    EXPECT_EQ(panel->lastTitle, QStringLiteral("Enregistrer la vidéo du parcours"));
    EXPECT_EQ(panel->lastName, QStringLiteral("Sans trace.mp4"));
    ASSERT_TRUE(failed.count() == 1 || failed.wait(5000));
    EXPECT_EQ(c->exportError(), QStringLiteral("Cette activité n'a pas de tracé exploitable."));
    EXPECT_FALSE(c->isExporting());
    EXPECT_FALSE(fs::exists(out.path() / "film.mp4"));

    // Cancelling the panel starts nothing.
    auto cancelled = std::make_shared<CountingPanel>(std::nullopt);
    c->setSavePanel(cancelled);
    // A cancelled panel must not even switch the exporting state on and off again, so the signal
    // is counted rather than the state read at the end.
    QSignalSpy exporting(c.get(), &FilmController::exportingChanged);
    c->startFilm(false);
    EXPECT_EQ(cancelled->asked, 1);
    EXPECT_EQ(exporting.count(), 0);
}

TEST_F(FilmOfOneActivity, ASecondFilmDoesNotStartWhileOneIsBeingMade)
{
    const Uuid id = addActivity({.title = "Deux fois"});
    auto c = controllerFor(id);
    test::TempDir out;
    auto panel = std::make_shared<CountingPanel>(out.path() / "film.mp4");
    c->setSavePanel(panel);
    // A map that never comes keeps the first film busy.
    Film::ExportEnvironment env;
    // Shared between the test and the map function, because the environment is copied into the
    // controller together with the lambda. A plain captured value would be a copy that the test
    // could no longer change.
    auto release = std::make_shared<bool>(false);
    // Sleeps in short steps of 20 ms and so gives control back to the event loop between looks at
    // the flag. A blocking wait would freeze the test on the very thread that has to set it.
    env.mapImage = [release](MapImageExporter::ViewRequest) -> QCoro::Task<QImage> {
        while (!*release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return QImage();
    };
    // Returns at once, so the waits the film asks for through this hook take no time in the test.
    env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    env.temporaryFolder = out.path() / "private";
    c->setExportEnvironment(env);
    c->startFilm(false);
    // The film has to count as running by the time startFilm() returns. If that state were set
    // later, a second click in the meantime would open another panel.
    ASSERT_TRUE(c->isExporting());
    // Both ways of starting a film are tried while the first is held up, and both must give up
    // before asking for a destination.
    c->startFilm(false);
    activitySource(*c).generate();
    EXPECT_EQ(panel->asked, 1) << "no second panel, no second film";
    *release = true;
    // The wait runs the event loop, which the suspended map function needs in order to wake up and
    // see the flag. The film must have ended before the local folder and the controller are
    // destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->isExporting(); }, 30000));
    EXPECT_FALSE(c->exportError().isEmpty()) << "three empty maps: the film fails";
}

TEST_F(FilmOfOneActivity, WhileTheMapsTilesComeTheProgressCountsThem)
{
    const Uuid id = addActivity({.title = "Tuiles"});
    auto c = controllerFor(id);
    test::TempDir out;
    c->setSavePanel(std::make_shared<CountingPanel>(out.path() / "film.mp4"));
    // A tile server that holds every tile until the test lets it answer, then refuses them.
    std::mutex mutex;
    // The answers are held back on another thread than the test's, so the flag is read and set
    // under the mutex, and the condition variable wakes the answers that are waiting.
    std::condition_variable answer;
    bool released = false;
    test::TileServer server;
    // Waits with a predicate, so a request that arrives after the release passes straight through
    // and a spurious wake-up goes back to waiting. The reply is a refusal, which ends the film
    // without a picture to serve.
    server.setResponder([&](const test::TileServer::Request&, std::size_t) -> std::optional<test::TileServer::Reply> {
        std::unique_lock lock(mutex);
        answer.wait(lock, [&] { return released; });
        return test::TileServer::Reply{503, "", "text/plain", {}};
    });
    // Sets the flag under the lock and wakes all the waiting answers, since several tiles may be
    // held at once. Calling it a second time changes nothing, and the guard below relies on that.
    auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        answer.notify_all();
    };
    // Covers the early returns: a failed ASSERT leaves the test with tiles still held, and their
    // answers would wait for ever. Declared after the server, it is destroyed before it, while the
    // mutex and the flag, declared earlier still, are alive.
    struct Released {
        std::function<void()> release;
        ~Released() { release(); } // before the server stops
    } releasedAtEnd{release};
    TileSession session(test::testSessionConfiguration(out));
    test::RecordedSleeps sleeps;
    Film::ExportEnvironment env;
    env.map = {TileServers::allAt(server.baseUrl()), {&session, sleeps.sleep()}};
    env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
    env.temporaryFolder = out.path() / "private";
    c->setExportEnvironment(env);
    // Before any film the text is that of the drawing phase at zero. The switch to the map's text
    // below can therefore be seen as a change.
    EXPECT_EQ(c->progressText(), QStringLiteral("Génération de la vidéo… 0 %"));
    c->startFilm(false);
    ASSERT_TRUE(c->isExporting());
    // The first count arrives as the tiles are asked, long before any frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->progressText().startsWith(QStringLiteral("Chargement de la carte… (")); },
                                30000))
        << c->progressText().toStdString();
    // Copied while the tiles are still held. No tile can have been answered yet, so the count must
    // start at 0, whatever the total is.
    const QString text = c->progressText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Chargement de la carte… (0 / ")) && text.endsWith(QStringLiteral(" tuiles)")))
        << text.toStdString();
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->isExporting(); }, 60000));
    // With every tile refused there is no map to draw on, and the film ends with a message about
    // the map instead of one about the tiles or the network.
    EXPECT_EQ(c->exportError(), QStringLiteral("Impossible de générer la carte de fond."));
}

/// While it lives, a folder that takes no new file: no write permission, and
/// for the superuser, whom permissions do not stop, the immutable flag.
class ReadOnlyFolder {
public:
    // The order matters: an immutable folder refuses a change of permissions, so they are taken
    // away first and the flag is set last. Reading and entering stay allowed, so the folder can
    // still be examined and only writing fails.
    explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder))
    {
        fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        if (::geteuid() == 0)
            setImmutable(true);
    }
    // Undoes the steps in the opposite order: the flag has to go before the permissions can be
    // given back. Without this the temporary folder around it could not be deleted.
    ~ReadOnlyFolder()
    {
        if (::geteuid() == 0)
            setImmutable(false);
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace);
    }
    // A copy would lift the protection when it is destroyed, while the original is still expected
    // to hold it.
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    void setImmutable(bool on)
    {
        // The flags are read and set through an open descriptor. Opening the folder for reading is
        // enough, which the permissions left by the constructor still allow.
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Changes the one bit in the flags just read and writes them all back, so the folder's
            // other attributes are kept.
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    fs::path folder_;
};

TEST_F(FilmOfOneActivity, ADestinationThatCannotTakeTheFilmIsToldInWordsBeforeAnythingIsDrawn)
{
    const Uuid id = addActivity({.title = "Destinations"});
    test::TempDir out;
    const fs::path locked = out.path() / "verrouillé";
    fs::create_directories(locked);
    // Declared after the temporary folder, so it is destroyed first and the folder is writable
    // again when it is cleaned up.
    const ReadOnlyFolder lockedGuard(locked);
    const fs::path file = out.path() / "notes.txt";
    std::ofstream(file) << "notes";
    const fs::path folderNamed = out.path() / "dossier.mp4";
    fs::create_directories(folderNamed);
    // Four ways for a destination to fail: a locked folder, a missing one, a file standing where
    // the folder should be, and a folder standing where the film should be. Each message names the
    // path at fault, which is the parent in the first three and the destination itself in the
    // last.
    struct Case {
        fs::path output;
        std::string message;
    } cases[]{
        {locked / "film.mp4", "Le dossier « " + locked.string() + " » est en lecture seule."},
        {out.path() / "absent" / "film.mp4", "Le dossier « " + (out.path() / "absent").string() + " » n'existe pas."},
        {file / "film.mp4", "« " + file.string() + " » n'est pas un dossier."},
        {folderNamed, "« " + folderNamed.string() + " » est un dossier."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.output.string());
        auto c = controllerFor(id);
        c->setSavePanel(std::make_shared<CountingPanel>(k.output));
        // Counts the maps asked for. It is shared because the lambda is copied along with the
        // environment.
        auto maps = std::make_shared<int>(0);
        Film::ExportEnvironment env;
        env.mapImage = [maps](MapImageExporter::ViewRequest) -> QCoro::Task<QImage> {
            ++*maps;
            co_return QImage();
        };
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = out.path() / "private";
        c->setExportEnvironment(env);
        QSignalSpy failed(c.get(), &FilmController::exportFailed);
        // No progress at all may be reported: the destination is checked first, so the user does
        // not wait through the drawing of a film that could not be written.
        QSignalSpy progressed(c.get(), &FilmController::progressChanged);
        c->startFilm(false);
        ASSERT_TRUE(failed.count() == 1 || failed.wait(10000));
        EXPECT_EQ(c->exportError().toStdString(), k.message);
        EXPECT_FALSE(c->isExporting());
        EXPECT_EQ(*maps, 0) << "no map asked for: nothing was drawn";
        EXPECT_EQ(progressed.count(), 0);
        // is_empty() throws for a folder that does not exist, so this also relies on the private
        // folder having been made. What matters is that no working file is left in it.
        EXPECT_TRUE(fs::is_empty(out.path() / "private"));
    }
}

// ---- Media

class FilmMediaTest : public test::ActivityTest {
protected:
    // Writes three photos and waits for the library to have indexed them. They are taken at 22:10,
    // 22:11 and 22:12 UTC, shortly before track() begins at 22:13:20, and lie 0.001° north of its
    // first point, about 111 m. The folder's path is a member with an initialiser, so it is
    // already set when this body runs.
    FilmMediaTest()
    {
        fs::create_directories(photos);
        for (int i = 0; i < 3; ++i) {
            test::ExifFields exif;
            exif.dateTimeOriginal = "2023:11:14 22:1" + std::to_string(i) + ":00";
            exif.offset = "+00:00";
            exif.latitude = 45.001;
            exif.longitude = 6.0;
            test::writeJpeg(photos / ("p" + std::to_string(i) + ".jpg"), 64, 48, exif);
        }
        // The index opens on the pool: the library exists only once it has.
        EXPECT_NE(waitOrThrow(hub.photoLibrary().opened()), nullptr);
        // The scan runs in the background, so the constructor waits until all three photos are
        // counted. A test that began earlier could find a shorter list.
        hub.photoLibrary().setFolders({photos});
        hub.photoLibrary().rescan();
        EXPECT_TRUE(QTest::qWaitFor([&] { return hub.photoLibrary().library()->count() == 3U; }, 20000));
    }

    // Asks for the photos around the track's first point, within 1,000,000 s, some eleven and a
    // half days, on either side of its start. That takes in the three photos of the fixture with a
    // wide margin.
    std::vector<PhotoAsset> assets()
    {
        return PhotoLibraryService::fetchAssets(*hub.photoLibrary().library(), dateFromSeconds(1.7e9 - 1e6),
                                                dateFromSeconds(1.7e9 + 1e6), std::vector<Coordinate>{{45, 6}}, 300);
    }
    // Ten points due north, 0.001° or about 111 m and one minute apart, so the track is about 1 km
    // long. A position set by hand at 200 m falls inside it.
    Track track()
    {
        Track t(10);
        for (std::size_t i = 0; i < t.size(); ++i) {
            t[i].latitude = 45 + 0.001 * static_cast<double>(i);
            t[i].longitude = 6;
            t[i].timestamp = dateFromSeconds(1.7e9 + 60.0 * static_cast<double>(i));
        }
        return t;
    }
    // Runs the collection to its end and returns its result. The preference for photos without a
    // choice is read at each call, so a test can change it between two collections.
    std::vector<TrackVideoMedia> collect(std::vector<PhotoAsset> list, MediaState placements,
                                         FilmMedia::Inclusion inclusion = {})
    {
        return waitOrThrow(FilmMedia::collect(hub.photoLibrary().library(), std::move(list), track(),
                                              std::move(placements), std::move(inclusion),
                                              hub.defaults().value(PreferenceKeys::photosSelectedByDefault)));
    }

    fs::path photos = home.path() / "Photos";
};

TEST_F(FilmMediaTest, TheGivenOrderIsKeptAndPlacementsDecideWithoutAPredicate)
{
    std::vector<PhotoAsset> list = assets();
    ASSERT_EQ(list.size(), 3U);
    // Turned round so that it no longer follows the time of the photos. A collection that sorted
    // by date would give them back in the other order.
    std::reverse(list.begin(), list.end());
    auto media = collect(list, {});
    ASSERT_EQ(media.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(media[i].file, list[i].path) << "not sorted again";
    EXPECT_FALSE(media[0].image.isNull());
    EXPECT_FALSE(media[0].thumbnail.isNull());

    MediaState state;
    // One photo hidden by hand, one shown at a chosen place, and the third without any entry. The
    // file and the date are filled in before key() is called, since the state is looked up by the
    // key of a photo.
    MediaPlacement hidden;
    hidden.file = list[0].fileName;
    hidden.date = secondsSince1970(*list[0].creationDate);
    hidden.onMap = false;
    MediaPlacement placed;
    placed.file = list[1].fileName;
    placed.date = secondsSince1970(*list[1].creationDate);
    placed.onMap = true;
    placed.posMeters = 200;
    state[hidden.key()] = hidden;
    state[placed.key()] = placed;
    hub.defaults().set(Keys::photosSelectedByDefault, false);
    media = collect(list, state);
    ASSERT_EQ(media.size(), 1U) << "hidden left out, shown kept, no choice follows the default (false)";
    EXPECT_EQ(media[0].file, list[1].path);
    EXPECT_EQ(media[0].manualMeters, 200);

    // A predicate alone decides.
    media = collect(list, state, [&](const PhotoAsset& a) { return a.localIdentifier == list[0].localIdentifier; });
    // The predicate picks the very photo whose placement hides it, and leaves out the one placed
    // by hand. It therefore replaces the rule from above instead of narrowing it.
    ASSERT_EQ(media.size(), 1U);
    EXPECT_EQ(media[0].file, list[0].path);
}

// Two parts 10 km apart, 1 km walked in each: a position set by hand is
// metres walked, so 1.5 km puts the item halfway along the second part, where
// the film's profile shows it, and not in the gap between the parts.
TEST_F(FilmMediaTest, OnATrackInPartsAPositionSetByHandIsOnTheGroundCovered)
{
    const std::vector<PhotoAsset> list = assets();
    ASSERT_FALSE(list.empty());
    // One kilometre along a meridian, in degrees, on a sphere of radius 6,371 km: about 0.008993°.
    // Building the track from it makes the distances in the test exact enough for the tight
    // tolerance below.
    const double kmLat = 1000 / 6'371'000.0 * 180 / std::numbers::pi;
    Track parted(4);
    // The points lie at 0, 1, 11 and 12 km. The second part begins at index 2, and the 10 km
    // before it were not walked.
    const double lats[] = {45, 45 + kmLat, 45 + 11 * kmLat, 45 + 12 * kmLat};
    for (std::size_t i = 0; i < parted.size(); ++i) {
        parted[i].latitude = lats[i];
        parted[i].longitude = 6;
        parted[i].timestamp = dateFromSeconds(1.7e9 + 600.0 * static_cast<double>(i));
    }
    MediaPlacement placed;
    placed.file = list[0].fileName;
    placed.date = secondsSince1970(*list[0].creationDate);
    placed.onMap = true;
    // Of the 1,500 m, the first part takes 1,000. The other 500 are walked from the 11 km point,
    // which gives 11.5 km north of the start. Without parts the same 1,500 m are measured along
    // the whole line and end 1.5 km north, inside the gap.
    placed.posMeters = 1500;
    const MediaState state{{placed.key(), placed}};
    const auto only = [&](const PhotoAsset& a) { return a.localIdentifier == list[0].localIdentifier; };
    // Collects the same photo with the same placement and changes only the part starts, so any
    // difference between the two latitudes comes from the parts.
    const auto latitudeAt = [&](std::vector<std::size_t> parts) {
        const std::vector<TrackVideoMedia> media = waitOrThrow(
            FilmMedia::collect(hub.photoLibrary().library(), {list[0]}, parted, state, only, true, std::move(parts)));
        EXPECT_EQ(media.size(), 1U);
        return media.empty() ? 0.0 : media[0].coordinate.latitude;
    };
    EXPECT_NEAR(latitudeAt({2}), 45 + 11.5 * kmLat, 1e-9);
    EXPECT_NEAR(latitudeAt({}), 45 + 1.5 * kmLat, 1e-9) << "one part: along the straight line, as before";
}

TEST_F(FilmMediaTest, ManyItemsKeepTheirOrderAndThePicturesTheFilmShows)
{
    // More items than the pool has threads, read side by side: the list keeps
    // the given order, leaves out what cannot be read, and holds each photo
    // fitted in 1,280 pixels and each badge filling 160.
    struct Item {
        const char* name;
        QSize size;   ///< empty: a file that is no picture or clip
        bool video;
        QSize fitted; ///< the film's picture
        QSize badge;  ///< the thumbnail
    };
    const std::vector<Item> items = {
        {"a.jpg", {2000, 1500}, false, {1280, 960}, {213, 160}},
        {"b.jpg", {640, 480}, false, {640, 480}, {213, 160}},
        {"c.jpg", {900, 1600}, false, {720, 1280}, {160, 284}},
        {"broken.jpg", {}, false, {}, {}},
        {"d.jpg", {1280, 1280}, false, {1280, 1280}, {160, 160}},
        {"clip.mp4", {320, 240}, true, {}, {213, 160}},
        {"e.jpg", {3000, 1000}, false, {1280, 427}, {480, 160}},
        {"broken.mp4", {}, true, {}, {}},
    };
    std::vector<PhotoAsset> list;
    // Three rounds of eight files make 24 items, of which six in each round can be read, 18 in
    // all. The unreadable ones stand between good ones, so a gap that shifted the later results
    // would show.
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            const fs::path file = photos / (std::to_string(round) + "-" + item.name);
            // Plain text under the name of a photo or a clip: the item is in the list with a type,
            // a date and a place, and fails only when its file is read.
            if (item.size.isEmpty()) {
                std::ofstream(file) << "no picture here";
            } else if (item.video) {
                test::ClipFields clip;
                clip.width = item.size.width();
                clip.height = item.size.height();
                clip.seconds = 0.5;
                test::writeClip(file, clip);
            } else {
                // The colour changes with the item and with the round, so two photos of the same
                // size from different rounds are still different pictures. Without it, a swap
                // between rounds could pass the comparison of images.
                test::writeJpeg(file, item.size.width(), item.size.height(), {},
                                QColor(static_cast<int>(i) * 30, 200 - round * 60, 90));
            }
            // Built by hand and not taken from the library's index. Each item has its own date, 20
            // s after the one before, and its own place, 0.0001° further north, so each result can
            // be matched to one item.
            PhotoAsset asset;
            asset.localIdentifier = Uuid::random().toString();
            asset.fileName = file.filename().string();
            asset.path = file;
            asset.mediaType = item.video ? PhotoMediaType::video : PhotoMediaType::image;
            asset.creationDate = dateFromSeconds(1.7e9 + 20.0 * static_cast<double>(list.size()));
            asset.location = Coordinate{45.0 + 0.0001 * static_cast<double>(list.size()), 6.0};
            list.push_back(asset);
        }
    // The point of the test is more work than threads, so that items finish out of turn. On a
    // machine whose pool has 24 threads or more this stops the test, and more rounds would be
    // needed.
    ASSERT_GT(list.size(), static_cast<std::size_t>(QThreadPool::globalInstance()->maxThreadCount()));

    const std::vector<TrackVideoMedia> media = collect(list, {});
    // The readable items in the order given. The list was filled round by round, so k modulo the
    // number of kinds gives the kind of item k. The pointers stay valid because neither list
    // changes after this.
    std::vector<std::pair<const Item*, const PhotoAsset*>> expected;
    for (std::size_t k = 0; k < list.size(); ++k)
        if (!items[k % items.size()].size.isEmpty())
            expected.emplace_back(&items[k % items.size()], &list[k]);
    ASSERT_EQ(media.size(), expected.size());
    for (std::size_t k = 0; k < media.size(); ++k) {
        const auto& [item, asset] = expected[k];
        SCOPED_TRACE(asset->fileName);
        EXPECT_EQ(media[k].file, asset->path);
        EXPECT_EQ(media[k].date, asset->creationDate);
        EXPECT_EQ(media[k].coordinate, *asset->location);
        EXPECT_EQ(media[k].thumbnail.size(), item->badge);
        EXPECT_EQ(media[k].isVideo(), item->video);
        // A clip brings its badge but no picture, so the comparisons of the film's picture below
        // do not apply to it.
        if (item->video) {
            EXPECT_TRUE(media[k].image.isNull()) << "the film reads the clip itself";
            continue;
        }
        EXPECT_EQ(media[k].image.size(), item->fitted);
        EXPECT_EQ(media[k].image, PhotoImages::load(*asset, QSize(1280, 1280), PhotoImages::ContentMode::aspectFit))
            << "the very picture the library gives";
    }
}

// A one-way walk and its reversed copy made as the screen makes it, with photos
// taken along the walk, with and without GPS, in the library's folder. On both,
// the activity's film puts each badge where the photo was taken, and its inserts
// and a raid stage's play there, though the reversal mirrored the copy's times.
TEST_F(FilmMediaTest, OnAReversedCopyEachPhotoIsFilmedWhereItWasTaken)
{
    // A hundred million seconds, more than three years, after the fixture's photos, which
    // therefore cannot be taken for photos of this walk although they lie near it.
    constexpr double start = 1.8e9; // far from the fixture's photos
    const Uuid source = addActivity({.start = start});
    // The copy is made by the service that does it for the user, so it carries whatever that
    // service records about its origin, which the film needs to find the times of the original
    // walk.
    const std::optional<Uuid> reversed = waitOrThrow(hub.trackEdits().reverseActivity(summaryOf(source)));
    ASSERT_TRUE(reversed);
    // Two photos with a position and two with nothing but their time. The second pair is the
    // harder one: on the copy, a time looked up in the mirrored times would lead to the mirrored
    // place.
    const struct Shot {
        const char* name;
        std::size_t atPoint; ///< of the source, taken at its time
        bool gps;
    } shots[] = {{"gps-20.jpg", 20, true}, {"heure-50.jpg", 50, false}, {"heure-120.jpg", 120, false},
                 {"gps-180.jpg", 180, true}};
    // Repeats the geometry of the fixture's track: 0.000225° of latitude, about 25 m, between
    // points. A tolerance of 5 m therefore tells a point from its neighbours.
    auto pointAt = [](std::size_t i) { return Coordinate{45 + 0.000225 * static_cast<double>(i), 6}; };
    for (const Shot& shot : shots) {
        test::ExifFields exif;
        // Each photo is dated at the moment the source walk passed its point, 10 s for each point:
        // the one at point 50 is taken 500 s after the start.
        exif.dateTimeOriginal = test::exifDate(dateFromSeconds(start + 10.0 * static_cast<double>(shot.atPoint)));
        exif.offset = "+00:00";
        if (shot.gps) {
            exif.latitude = pointAt(shot.atPoint).latitude;
            exif.longitude = pointAt(shot.atPoint).longitude;
        }
        test::writeJpeg(photos / shot.name, 64, 48, exif);
    }
    hub.photoLibrary().rescan();
    // The three photos of the fixture and the four written here. The scan runs in the background,
    // so the films must wait for the full count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.photoLibrary().library()->count() == 3 + std::size(shots); }, 20000));
    PhotoLibrary* library = hub.photoLibrary().library();
    const double fewMetres = 5;
    // Finds the shot by its file name and measures how far a place is from where it was taken. An
    // unknown file is reported as a failure of its own; the zero returned then merely keeps the
    // caller's comparison from failing a second time.
    auto metresFromShot = [&](const fs::path& file, const Coordinate& at) {
        for (const Shot& shot : shots)
            if (file.filename() == shot.name)
                return GeoMath::haversine(at.latitude, at.longitude, pointAt(shot.atPoint).latitude,
                                          pointAt(shot.atPoint).longitude);
        ADD_FAILURE() << "not a shot: " << file;
        return 0.0;
    };
    // Where the film plays each insert: at its distance along the track the film walks.
    auto expectInsertsWhereTaken = [&](const Track& filmed, const std::vector<TrackVideoMedia>& media) {
        ASSERT_EQ(media.size(), std::size(shots));
        // Prepares the track as the film does, which gives each item a distance along it. That
        // distance, and not the item's own coordinate, decides when the insert is played.
        const Film::PreparedTrack t = Film::prepareTrack(filmed, media, {}, PauseRule::read(hub.defaults()));
        for (const Film::PlacedMedia& m : t.media) {
            const std::string name = m.media.file.filename().string();
            // Turns a distance into the two points around it and the fraction between them. The
            // place is then interpolated: with a fraction of 0.5 it lies halfway from the lower to
            // the upper point.
            const Film::Located l = Film::locate(t.cumulative, m.dist, t.total, t.parts);
            const Coordinate& a = t.coordinates[l.lower];
            const Coordinate& b = t.coordinates[l.upper];
            const Coordinate plays{a.latitude + l.fraction * (b.latitude - a.latitude),
                                   a.longitude + l.fraction * (b.longitude - a.longitude)};
            EXPECT_LT(metresFromShot(m.media.file, plays), fewMetres) << name << "'s insert";
            EXPECT_LT(metresFromShot(m.media.file, m.media.coordinate), fewMetres) << name << "'s badge";
        }
    };

    for (const Uuid& activity : {source, *reversed}) {
        const ActivitySummary summary = summaryOf(activity);
        SCOPED_TRACE(summary.title);
        // The points as they are kept, so for the copy in reversed order and with mirrored times.
        // This is the track the film walks along.
        const Track stored = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(activity));

        // The film made, up to its map: the badges the map is asked to draw.
        std::unique_ptr<FilmController> c(makeActivityFilm(hub, activity));
        activitySource(*c).setActivity(summary);
        test::TempDir out;
        c->setSavePanel(std::make_shared<CountingPanel>(out.path() / "film.mp4"));
        auto badges = std::make_shared<std::vector<Coordinate>>();
        Film::ExportEnvironment env;
        env.mapImage = [badges](MapImageExporter::ViewRequest view) -> QCoro::Task<QImage> {
            // The map is asked for again when it comes back empty, so the list is cleared at each
            // request. Otherwise the badges of several attempts would add up and the count below
            // would be wrong.
            badges->clear();
            for (const MapSceneImage& photo : view.scene.photos)
                badges->push_back(photo.coordinate);
            co_return QImage(); // no map: the film ends there
        };
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = out.path() / "private";
        c->setExportEnvironment(env);
        QSignalSpy failed(c.get(), &FilmController::exportFailed);
        c->startFilm(false);
        ASSERT_TRUE(failed.count() == 1 || failed.wait(30000));
        ASSERT_EQ(badges->size(), std::size(shots));
        // Exactly one badge near each shot. Together with the total above, this rules out two
        // badges on one place with another place left empty.
        for (const Shot& shot : shots)
            EXPECT_EQ(std::count_if(badges->begin(), badges->end(),
                                    [&](const Coordinate& at) { return metresFromShot(shot.name, at) < fewMetres; }),
                      1)
                << shot.name << "'s badge";

        // Its media, as the film collects them, and a raid stage's.
        const std::vector<TrackVideoMedia> media = waitOrThrow(FilmMedia::collect(
            library, PhotoLibraryService::fetchOutingAssets(*library, summary.startDate, summary.endDate, stored),
            RecordedTimes::ofCopy(hub.repository(), activity, stored), {}, {}, true));
        // The media were placed with the recorded times of the copy, and are checked here against
        // the stored track with its mirrored times. The two differ on the reversed activity, which
        // is the case this test is about.
        expectInsertsWhereTaken(stored, media);
        // A raid stage collects its media by its own path, starting from the summary alone. It
        // must arrive at the same places, so the same check is made on the track and media it
        // returns.
        const auto stage = waitOrThrow(
            RaidFilm::collectStage(hub.repository(), library, summary, PauseRule::read(hub.defaults()), true));
        ASSERT_TRUE(stage);
        expectInsertsWhereTaken(stage->record.points, stage->record.media);
    }
}

TEST_F(FilmMediaTest, NothingWithoutAnAuthorisedLibrary)
{
    const std::vector<PhotoAsset> list = assets();
    // Without a library the result is an empty list and not an error, even though there are assets
    // to read.
    EXPECT_TRUE(waitOrThrow(FilmMedia::collect(nullptr, list, track(), {}, {}, true)).empty());
    fs::remove_all(photos);
    // The library is told of the folder again after it was deleted, so that it looks at it anew.
    // The assets were fetched while the folder still existed, so the list handed to the collection
    // is not empty.
    hub.photoLibrary().library()->setFolders({photos});
    EXPECT_TRUE(collect(list, {}).empty()) << "a library that cannot be read is not authorised";
}

} // namespace
} // namespace corvel
