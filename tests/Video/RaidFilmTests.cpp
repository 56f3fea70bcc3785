/*
 * Exercises the raid film from its text helpers and card layout up to whole films written to disk
 * and read back with ffprobe. The fixture builds small configurations, synthetic stages and an
 * environment whose private folder lies in the test's temporary directory, then runs the exporter
 * to its end while recording the progress it reports. Most film checks count frames at 30 per
 * second: the title card, the clip of each usable stage, then the end card. Others look at
 * progress values, sound position, errors, and what is left on disk afterwards. The last test
 * saves rendered cards as PNG files.
 */
#include <fstream>

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include "CorvelRender/Media/VideoWriter.h"
#include "tests/Video/FilmTestSupport.h"
#include "tests/support/TempDir.h"
#include "video/Film/RaidVideoExporter.h"

namespace corvel {
namespace {

namespace R = RaidVideoExporter;
namespace fs = std::filesystem;

struct ParticipantSlotBox {
    double left, right;
};

TEST(RaidFilmTexts, ErrorsSubtitlesInitialsAndParticipants)
{
    // Both texts are compared character for character, accents and final full stop included, so a
    // change of wording has to be made here too.
    EXPECT_EQ(errorDescription(RaidVideoErrorKind::noStages), "Aucune étape avec un tracé exploitable dans ce raid.");
    EXPECT_EQ(errorDescription(RaidVideoErrorKind::writerFailed), "Échec de l'écriture de la vidéo du raid.");

    // An empty or absent place drops the separator with it, but an empty date does not: the last
    // case expects the subtitle to begin with the two spaces and the dot.
    struct Case {
        std::string date;
        std::optional<std::string> place;
        std::string subtitle;
    };
    for (const Case& c : std::vector<Case>{{"3 – 7 juin 2024", "Queyras", "3 – 7 juin 2024  \u00B7  Queyras"},
                                           {"3 – 7 juin 2024", "", "3 – 7 juin 2024"},
                                           {"3 – 7 juin 2024", std::nullopt, "3 – 7 juin 2024"},
                                           {"", "Queyras", "  \u00B7  Queyras"}})
        EXPECT_EQ(R::cardSubtitle(c.date, c.place), c.subtitle) << c.date;

    // The expected letters come from the first and last words, upper-cased: "Anne Marie Dupont"
    // gives AD, and the particles between are passed over. A leading d' is skipped as well, so
    // "d'Artagnan" counts as A. A single word gives one letter, with É kept whole although it
    // takes two bytes in UTF-8, and a blank name gives "?".
    for (const auto& [name, letters] : std::vector<std::pair<std::string, std::string>>{
             {"anne  de la tour", "AT"},
             {"Élise", "É"},
             {"   ", "?"},
             {"", "?"},
             {"Marie-Christine de La Rochefoucauld-Montbel", "MR"},
             {"Anne Marie Dupont", "AD"},
             {"Ludwig van Beethoven", "LB"},
             {"Charles d'Artagnan", "CA"}})
        EXPECT_EQ(R::initials(name), letters) << name;

    // One more participant than a card shows: P1 to P6 must remain, in order, and P7 is dropped.
    std::vector<RaidVideoParticipant> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back({"P" + std::to_string(i), {}});
    const auto shown = R::shownParticipants(seven);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown.back().name, "P6");
    EXPECT_EQ(R::footerText("corvel.app"), "Réalisé avec corvel.app");
}

// Shared setup of the tests that write films. Each test gets a fresh instance, hence its own
// folder and an empty progress list.
class RaidFilm : public ::testing::Test {
protected:
    test::TempDir dir;
    // Fractions in the order they were reported. Several runs within one test append to the same
    // list, so checks on the whole list suit tests that export once or expect no report at all.
    std::vector<double> progress;

    // A small picture keeps encoding quick. With stage cards off, the tests can count a plain
    // stage clip as exactly Film::trackFrames frames.
    RaidVideoConfig config() const
    {
        RaidVideoConfig c;
        c.width = 320;
        c.height = 180;
        c.showStageCards = false;
        c.title = "Raid du Queyras";
        c.dateText = "3 – 7 juin 2024";
        c.place = "Queyras";
        c.summary = {{"Distance", "62,4 km"}, {"Dénivelé", "+3 820 m"}, {"Étapes", "3"}};
        c.participants = {{"Anne Martin", {}}, {"Paul", {}}};
        return c;
    }

    // The pause completes at once, so the exporter's waits cost no time. The private folder sits
    // under the test's directory, where the tests can count its clips and check that it is
    // emptied.
    R::ExportEnvironment environment(Film::MapSceneSource map = test::plainMap())
    {
        R::ExportEnvironment env;
        env.mapImage = std::move(map);
        env.pause = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        env.temporaryFolder = dir / "private";
        return env;
    }

    // syntheticTrack divides by n - 1, so a single point would get a 0/0 altitude; below two
    // points the track is made of default points instead. Such a stage serves as one without a
    // usable track.
    RaidVideoStage stage(std::string title, std::size_t points) const
    {
        RaidVideoStage s;
        s.title = std::move(title);
        s.dateText = "3 juin 2024";
        s.points = points >= 2 ? test::syntheticTrack(points) : Track(points);
        return s;
    }

    // Blocks until the export has finished, which keeps the captured fixture alive for the
    // progress callback. An export error comes out of this call as an exception, which the failure
    // tests catch by type.
    void run(std::vector<RaidVideoStage> stages, const RaidVideoConfig& c, R::ExportEnvironment env)
    {
        waitOrThrow(R::exportFilm(std::move(stages), c, dir / "raid.mp4", [this](double f) { progress.push_back(f); },
                                  std::move(env)));
    }

    // A folder that does not exist counts as empty, since an export may end before creating it or
    // remove it afterwards.
    bool privateFolderEmpty() const { return !fs::exists(dir / "private") || fs::is_empty(dir / "private"); }
};

// Lays out one to six participants on four card sizes and in two heights of free space, then
// rebuilds each one's box from the returned slot to check it against the card and the other boxes.
TEST(RaidFilmTexts, ParticipantsNamesAreMeasuredAndNeverRunIntoEachOtherOrOffTheCard)
{
    // Short and very long names are mixed so that neighbours differ widely in width; "Li" is
    // narrow enough for the disc, rather than the name, to set the width of its box.
    const std::vector<std::string> names{"Nicolas Duran", "Magali Rey", "Jean-Baptiste de La Rochefoucauld",
                                         "Anne-Sophie Vandenberghe", "Li", "Maximilien-Alexandre Oberkampf"};
    // Landscape 720 and 1080, square and portrait, as the cards scale them (s = min(W, H) / 720); the free
    // height from half the card to 20s above its foot, and a band too low for two rows.
    for (const auto& [W, H] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{720, 720}, std::pair{720, 1280}})
        for (const double topShare : {0.5, 0.22})
            for (std::size_t n = 1; n <= names.size(); ++n) {
                // Names the size, share and count in a failure message, as the assertions below
                // run for 48 combinations.
                SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H) + " " + std::to_string(topShare) + " " +
                             std::to_string(n));
                std::vector<RaidVideoParticipant> people;
                for (std::size_t i = 0; i < n; ++i)
                    people.push_back({names[i], {}});
                const double s = std::min(W, H) / 720.0;
                // The last three arguments are the bottom of the discs when one row fits, then the
                // top and bottom of the free band. On a 1280x720 card s is 1: the share 0.5 gives
                // a band from 360 to 700, while 0.22 gives 561.6 to 700, only 138.4 high.
                const auto placed = R::participantSlots(people, W, s, 0.82 * H, (1 - topShare) * H, H - 20 * s);
                ASSERT_EQ(placed.size(), n);
                std::vector<QRectF> boxes; // each participant's disc and name lines, together
                for (std::size_t i = 0; i < n; ++i) {
                    const auto& slot = placed[i];
                    ASSERT_FALSE(slot.lines.empty());
                    ASSERT_LE(slot.lines.size(), 2u);
                    double widest = 0;
                    for (const QString& line : slot.lines)
                        widest = std::max(widest, QFontMetricsF(slot.font).horizontalAdvance(line));
                    // What is drawn is what was measured.
                    EXPECT_NEAR(widest, slot.nameWidth, 1e-6);
                    const double h = QFontMetricsF(slot.font).height() * static_cast<double>(slot.lines.size());
                    // The wider of disc and name decides the box, since both are centred on the
                    // same x.
                    const double half = std::max(slot.nameWidth, slot.disc) / 2;
                    // From the top of the disc down: the disc, a gap of 6 scaled units, then one
                    // or two lines of text.
                    const QRectF box(slot.centre - half, slot.top, 2 * half, slot.disc + 6 * s + h);
                    EXPECT_GE(box.left(), 0);
                    EXPECT_LE(box.right(), W);
                    // Whole on one line or two, unless it is cut with an ellipsis on one.
                    const QString joined = slot.lines.size() == 2 ? slot.lines[0] + u' ' + slot.lines[1] : slot.lines[0];
                    // Rejoining two lines with a space must give back the full name, so a wrapped
                    // name may lose nothing but the space where it was broken. Anything else has
                    // to be a single line ending in an ellipsis.
                    if (joined != QString::fromStdString(names[i])) {
                        EXPECT_EQ(slot.lines.size(), 1u);
                        EXPECT_TRUE(slot.lines[0].endsWith(QChar(0x2026))) << slot.lines[0].toStdString();
                    }
                    // The box is shrunk by half a pixel on each side, so that neighbours which
                    // merely touch, or differ by rounding, do not count as overlapping.
                    for (const QRectF& other : boxes)
                        EXPECT_FALSE(box.adjusted(0.5, 0.5, -0.5, -0.5).intersects(other)) << names[i];
                    boxes.push_back(box);
                }
                // The low band is exempt from these checks: there names may be cut, and the rows
                // are not held to the band.
                if (topShare == 0.5) {
                    // With half the card free, every name is whole and the rows stay within it.
                    for (std::size_t i = 0; i < n; ++i)
                        EXPECT_FALSE(placed[i].lines.back().endsWith(QChar(0x2026))) << names[i];
                    for (const QRectF& box : boxes) {
                        EXPECT_LE(box.bottom(), H - 20 * s + 0.5);
                        EXPECT_GE(box.top(), 0.5 * H - 0.5);
                    }
                }
            }
    // Where there is room, a name is whole on one line, and one row stands where it is asked to.
    const auto two = R::participantSlots({{"Nicolas Duran", {}}, {"Magali Rey", {}}}, 1280, 1, 590, 360, 700);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].lines, std::vector<QString>{QStringLiteral("Nicolas Duran")});
    EXPECT_EQ(two[1].lines, std::vector<QString>{QStringLiteral("Magali Rey")});
    // top is the upper edge of the disc, so adding its diameter gives the 590 asked for as the
    // disc bottom.
    EXPECT_DOUBLE_EQ(two[0].top + two[0].disc, 590);
    EXPECT_DOUBLE_EQ(two[1].top + two[1].disc, 590);
}

// Four stages go in and three come out: "Écartée" has a single point and no figures, so it is left
// out, while the two points of "Ceillac" are enough for a full-length clip.
TEST_F(RaidFilm, ThreeStagesMakeOneFilmAsLongAsItsClipsWithTheProgressOfEachStage)
{
    // A file already at the target must be replaced, not make the export fail; the probe below
    // would find no video stream in this text.
    std::ofstream(dir / "raid.mp4") << "an older film";
    run({stage("Abriès", 300), stage("Écartée", 1), stage("Ceillac", 2), stage("Saint-Véran", 300)}, config(),
        environment());

    const test::ProbedFilm film = test::probe(dir / "raid.mp4");
    ASSERT_EQ(film.video.size(), 1u);
    EXPECT_TRUE(film.audio.empty());
    EXPECT_EQ(film.video[0].width, 320);
    // Title card 135 frames, three stage clips of 901, end card 180.
    const long long frames = 135 + 3 * Film::trackFrames + 180;
    // 135 + 2703 + 180 makes 3018 frames, or 100.6 s at 30 per second.
    EXPECT_EQ(film.video[0].frames, frames);
    EXPECT_NEAR(film.duration, static_cast<double>(frames) / 30, 0.05);
    EXPECT_TRUE(privateFolderEmpty());

    // Five fixed values and three stage ends make the minimum of eight; it also ensures that the
    // tail of three below can be taken.
    ASSERT_GE(progress.size(), 8u);
    EXPECT_DOUBLE_EQ(progress.front(), 0.05);
    const std::vector<double> tail(progress.end() - 3, progress.end());
    EXPECT_EQ(tail, (std::vector<double>{0.86, 0.9, 1.0}));
    // The stages share the 0.8 between 0.05 and 0.85 equally among the usable ones, so the ends
    // fall at about 0.317, 0.583 and 0.85. The tolerance only absorbs floating-point rounding.
    for (int i = 0; i < 3; ++i) {
        const double end = 0.05 + (i + 1) * 0.8 / 3;
        EXPECT_NE(std::find_if(progress.begin(), progress.end(), [&](double p) { return std::abs(p - end) < 1e-12; }),
                  progress.end())
            << "stage " << i;
    }
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(RaidFilm, AStageIsAskedForOnlyOnceTheOneBeforeIsWrittenAndItsPicturesLetGo)
{
    // Three stages through a source, each with a photo the test keeps a copy of; the second is
    // left out. When a stage is asked for, the clips before it are written and the film holds
    // none of their pictures (the test's copy is the only one left).
    std::vector<QImage> photos;
    // QImage shares its pixels between copies. Once the local photo goes out of scope, the vector
    // holds the one reference, which the release check below depends on.
    for (int i = 0; i < 3; ++i) {
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(QColor(40 * i, 120, 200));
        photos.push_back(photo);
    }
    // What the source sees at the moment a stage is asked for: clips already in the private
    // folder, and whether each earlier photo is held by the test alone.
    struct Asked {
        std::size_t clipsWritten;
        std::vector<bool> released;
    };
    std::vector<Asked> asked;
    int summaries = 0;
    R::RaidStageSource source;
    source.count = 3;
    // Captures the test's locals by reference, which is sound because waitOrThrow returns only
    // after the export has ended.
    source.stage = [&](std::size_t i) -> QCoro::Task<std::optional<RaidVideoStage>> {
        Asked now{0, {}};
        // Iterating a missing directory throws, so the private folder has to exist before the
        // first stage is asked for. Clips are recognised by the start of their file name, which
        // ties this count to the exporter's naming.
        for (const auto& entry : fs::directory_iterator(dir / "private"))
            now.clipsWritten += entry.path().filename().string().starts_with("raid-stage-") ? 1 : 0;
        // isDetached is true when no other QImage shares the pixels, so a copy still held by the
        // exporter would show up as false.
        for (std::size_t j = 0; j < i; ++j)
            now.released.push_back(photos[j].isDetached());
        // Recorded before the early return, so that the left-out stage is counted among those
        // asked for.
        asked.push_back(now);
        if (i == 1)
            co_return std::nullopt;
        RaidVideoStage s = stage("Étape " + std::to_string(i + 1), 300);
        TrackVideoMedia photo;
        photo.kind = TrackVideoMedia::Kind::photo;
        photo.image = photos[i];
        photo.coordinate = {s.points[150].latitude, s.points[150].longitude};
        photo.manualMeters = 200;
        s.media.push_back(std::move(photo));
        co_return s;
    };
    // The end card's lines are fetched late because they may depend on which stages made it into
    // the film; the counter checks that this happens once.
    source.summary = [&] {
        ++summaries;
        EXPECT_EQ(asked.size(), 3u) << "the end card's lines once every stage was asked for";
        return std::vector<VideoSummaryLine>{{"Étapes", "2"}};
    };
    waitOrThrow(R::exportFilm(std::move(source), config(), dir / "raid.mp4", [this](double f) { progress.push_back(f); },
                              environment()));

    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].clipsWritten, 0u);
    EXPECT_EQ(asked[1].clipsWritten, 1u);
    // Still one clip, as the second stage produced none.
    EXPECT_EQ(asked[2].clipsWritten, 1u);
    EXPECT_EQ(asked[1].released, std::vector<bool>{true});
    // The first flag is the telling one; the second photo was not handed to the exporter, so its
    // flag is true in any case.
    EXPECT_EQ(asked[2].released, (std::vector<bool>{true, true}));
    EXPECT_EQ(summaries, 1);
    // Both photos were in the film: their inserts lengthen their stages' clips.
    const test::ProbedFilm film = test::probe(dir / "raid.mp4");
    ASSERT_EQ(film.video.size(), 1u);
    // Two plain stages would give 135 + 1802 + 180 = 2117 frames. The two photos must add more
    // than 60 to that, over a second each on average.
    EXPECT_GT(film.video[0].frames, 135 + 2 * Film::trackFrames + 180 + 2 * 30);
    // The left-out stage takes its share of the progress at once.
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [](double p) { return std::abs(p - (0.05 + 2 * 0.8 / 3)) < 1e-12; }),
              progress.end());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(privateFolderEmpty());

    // Every stage left out: nothing is written.
    R::RaidStageSource none;
    none.count = 2;
    none.stage = [](std::size_t) -> QCoro::Task<std::optional<RaidVideoStage>> { co_return std::nullopt; };
    // Removes the film of the first export, otherwise the check that nothing was written would
    // find it.
    fs::remove(dir / "raid.mp4");
    try {
        // An empty progress callback is passed here, which the exporter has to accept.
        waitOrThrow(R::exportFilm(std::move(none), config(), dir / "raid.mp4", {}, environment()));
        ADD_FAILURE() << "no error";
    } catch (const RaidVideoError& e) {
        EXPECT_EQ(e.kind(), RaidVideoErrorKind::noStages);
    }
    EXPECT_FALSE(fs::exists(dir / "raid.mp4"));
    EXPECT_TRUE(privateFolderEmpty());
}

// Compares the sound's place in the raid film with its place in the same stage filmed alone, so
// the test need not know where along the track the insert falls.
TEST_F(RaidFilm, AStageInsertsSoundKeepsItsPlaceInTheFilm)
{
    const fs::path video = dir / "clip.mp4";
    ASSERT_TRUE(test::makeClip(video, "testsrc=size=160x90:rate=30:duration=2", 2));
    RaidVideoStage second = stage("Ceillac", 300);
    TrackVideoMedia insert;
    insert.kind = TrackVideoMedia::Kind::video;
    insert.file = video;
    insert.coordinate = {45.92, 6.11};
    insert.manualMeters = 1500;
    second.media.push_back(insert);

    // The stage's own film, for where its sound starts.
    VideoConfig alone;
    // Same size as the raid and no cards, so this film has the length and sound position of the
    // stage's clip within the raid.
    alone.width = 320;
    alone.height = 180;
    alone.showIntro = false;
    alone.showOutro = false;
    alone.title = second.title;
    waitOrThrow(Film::exportFilm(second.points, second.media, alone, dir / "stage.mp4", {}, environment()));
    const test::ProbedFilm stageFilm = test::probe(dir / "stage.mp4");
    ASSERT_EQ(stageFilm.audio.size(), 1u);
    const long long stageFrames = stageFilm.video.at(0).frames;

    run({stage("Abriès", 300), second}, config(), environment());
    const test::ProbedFilm film = test::probe(dir / "raid.mp4");
    ASSERT_EQ(film.audio.size(), 1u);
    // The sound must be shifted by the title card and the silent first stage: 4.5 s plus 901 / 30,
    // about 34.53 s. A join that dropped the silence before it would bring the tone forward.
    const double stageStart = R::introSeconds + Film::trackFrames / 30.0;
    EXPECT_NEAR(test::soundSpan(dir / "raid.mp4").first, stageStart + test::soundSpan(dir / "stage.mp4").first, 0.05);
    EXPECT_EQ(film.video.at(0).frames, 135 + Film::trackFrames + stageFrames + 180);
    EXPECT_TRUE(privateFolderEmpty());
}

// A swim in a pool or a ride indoors, recorded without positions, has its
// figures: it is filmed as a still card of them (4.5 s) in its place, where
// a stage with neither points nor figures is left out.
TEST_F(RaidFilm, AStageWithoutPositionsIsAStillCardOfItsFigures)
{
    // No points but three figures, placed between an ordinary stage and one with a single point
    // and no figures, so both outcomes are seen in one film.
    RaidVideoStage swim = stage("Piscine de Guillestre", 0);
    swim.figures = {{"Distance", "780 m"}, {"Durée", "23 min"}, {"En mouvement", "13 min"}};
    run({stage("Abriès", 300), std::move(swim), stage("Écartée", 1)}, config(), environment());
    const test::ProbedFilm film = test::probe(dir / "raid.mp4");
    ASSERT_EQ(film.video.size(), 1u);
    // The still card adds 135 frames and the last stage none: 135 + 901 + 135 + 180 = 1351.
    EXPECT_EQ(film.video[0].frames, 135 + Film::trackFrames + 135 + 180);
    EXPECT_TRUE(privateFolderEmpty());

    // The card as the film shows it, at the two landscape sizes.
    const fs::path screens = CORVEL_SCREENS_DIR;
    fs::create_directories(screens);
    QImage cover(1600, 900, QImage::Format_RGB32);
    cover.fill(QColor(40, 110, 160));
    for (const auto& [width, height, name] : {std::tuple{1280, 720, "film-raid-still-stage-1280.png"},
                                              std::tuple{1920, 1080, "film-raid-still-stage-1920.png"}}) {
        RaidVideoStage pool = stage("Piscine de Guillestre — 30 longueurs", 0);
        pool.figures = {{"Distance", "780 m"}, {"Durée", "23 min"}, {"En mouvement", "13 min"}};
        pool.cover = cover;
        RaidVideoConfig c = config();
        c.width = width;
        c.height = height;
        run({std::move(pool)}, c, environment());
        const fs::path frame = screens / name;
        // Frames count from 0 and the title card fills 0 to 134, so 195 is two seconds into the
        // still card.
        ASSERT_TRUE(test::extractFrame(dir / "raid.mp4", 135 + 60, frame));
        const QImage picture(QString::fromStdString(frame.string()));
        ASSERT_EQ(picture.size(), QSize(width, height));
        // The stage's cover under the card, not the black of a missing picture.
        const QColor corner = picture.pixelColor(8, 8);
        // The cover is (40, 110, 160), clearly more blue than red, whereas black would make them
        // equal. Comparing channels rather than exact values leaves room for darkening and lossy
        // encoding.
        EXPECT_GT(corner.blue(), corner.red()) << name;
    }
}

// Covers both an empty list and a list whose stages all lack a track and figures. The progress
// list must stay empty, so the stages have to be judged before the first 0.05 is reported.
TEST_F(RaidFilm, WithoutAUsableStageNothingIsWrittenAndNothingReported)
{
    for (const std::vector<RaidVideoStage>& stages :
         {std::vector<RaidVideoStage>{}, std::vector<RaidVideoStage>{stage("Vide", 0), stage("Un point", 1)}}) {
        try {
            run(stages, config(), environment());
            ADD_FAILURE() << "no error";
        } catch (const RaidVideoError& e) {
            EXPECT_EQ(e.kind(), RaidVideoErrorKind::noStages);
        }
    }
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(fs::exists(dir / "raid.mp4"));
    EXPECT_TRUE(privateFolderEmpty());
}

TEST_F(RaidFilm, AFailedStageEndsTheFilmWithItsOwnErrorAndLeavesNoClip)
{
    // The co_return after the throw is not reached, but it makes the lambda a coroutine: the
    // exception is then stored in the task and surfaces when it is awaited.
    auto noMap = [](MapImageExporter::ViewRequest) -> QCoro::Task<QImage> {
        throw std::runtime_error("hors ligne");
        co_return QImage();
    };
    try {
        run({stage("Abriès", 50), stage("Ceillac", 50)}, config(), environment(noMap));
        ADD_FAILURE() << "no error";
    } catch (const TrackVideoError& e) {
        // The stage's TrackVideoError must pass through unwrapped; a RaidVideoError would not
        // match this catch and would fail the test.
        EXPECT_EQ(e.kind(), TrackVideoErrorKind::snapshotFailed);
    }
    // The one value reported before the first stage; the failure must not be followed by a final
    // 1.0.
    EXPECT_EQ(progress, std::vector<double>{0.05});
    EXPECT_FALSE(fs::exists(dir / "raid.mp4"));
    EXPECT_TRUE(privateFolderEmpty());
}

// Calls the joining step directly, with clips that differ in size and sound and then with files
// that hold no usable picture.
TEST_F(RaidFilm, ClipsOfOtherEncodingsAreReencodedAndAClipWithoutPictureFailsTheFilm)
{
    const fs::path a = dir / "a.mp4", b = dir / "b.mp4", sound = dir / "sound.m4a";
    ASSERT_TRUE(test::makeClip(a, "testsrc=size=320x180:rate=30:duration=1"));
    ASSERT_TRUE(test::makeClip(b, "testsrc=size=160x90:rate=30:duration=2", 2));
    test::runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                             QString::fromStdString(sound.string())});
    ASSERT_TRUE(fs::exists(sound));

    // A clip matches itself. The second pair differs both in picture size and in having sound, so
    // its streams cannot simply be copied one after the other.
    EXPECT_TRUE(R::canCopyStreams({a, a}));
    EXPECT_FALSE(R::canCopyStreams({a, b}));
    R::concatenate({a, b}, dir / "joined.mp4", dir.path());
    const test::ProbedFilm joined = test::probe(dir / "joined.mp4");
    ASSERT_EQ(joined.video.size(), 1u);
    // The first clip sets the size. Its 30 frames and the 60 of the second make 90, and since it
    // is silent the tone must start at 1 s, not at 0.
    EXPECT_EQ(joined.video[0].width, 320);
    EXPECT_EQ(joined.video[0].frames, 90);
    ASSERT_EQ(joined.audio.size(), 1u);
    EXPECT_NEAR(test::soundSpan(dir / "joined.mp4").first, 1.0, 0.05);

    std::ofstream(dir / "empty.mp4") << "";
    {
        // The block destroys the writer before its path is used; finish is called without a single
        // frame having been added.
        VideoWriter none(dir / "no-frame.mp4", 320, 180);
        none.finish();
    }
    // Three ways to lack a picture: a file with sound alone, one of zero bytes, and a writer's
    // output without frames. The good clip comes first, so a failure on the second must still
    // leave no partial film.
    for (const fs::path& bad : {sound, dir / "empty.mp4", dir / "no-frame.mp4"}) {
        try {
            R::concatenate({a, bad}, dir / "bad.mp4", dir.path());
            ADD_FAILURE() << bad;
        } catch (const RaidVideoError& e) {
            EXPECT_EQ(e.kind(), RaidVideoErrorKind::writerFailed);
        }
        EXPECT_FALSE(fs::exists(dir / "bad.mp4"));
    }
}

// Checks that a card rendered once is held for the full 4.5 s, 135 frames.
TEST_F(RaidFilm, StillClipHoldsEveryFrameOfItsDuration)
{
    const QImage card = R::renderCard(config(), R::drawIntroCard);
    R::writeStillClip(card, 320, 180, dir / "intro.mp4", R::introSeconds);
    EXPECT_EQ(test::probe(dir / "intro.mp4").video.at(0).frames, 135);
    RaidVideoConfig none = config();
    // A card without width yields a null image instead of an error, so callers can test for it
    // with isNull.
    none.width = 0;
    EXPECT_TRUE(R::renderCard(none, R::drawIntroCard).isNull());
}

// Writes the cards as pictures to be looked at; the test itself checks only that each was rendered
// and saved, as saving a null image returns false.
TEST(RaidFilmPictures, TitleAndEndCards)
{
    QImage avatar(200, 120, QImage::Format_RGB32);
    avatar.fill(QColor(200, 120, 60));
    QImage cover(1600, 900, QImage::Format_RGB32);
    cover.fill(QColor(70, 130, 90));
    RaidVideoConfig c;
    c.width = 1280;
    c.height = 720;
    c.title = "Grande traversée du Queyras et du Haut-Ubaye par les cols";
    c.dateText = "3 – 7 juin 2024";
    c.place = "Queyras";
    c.summary = {{"Distance", "62,4 km"}, {"Dénivelé +", "3 820 m"}, {"Durée", "21h 40m"}, {"Étapes", "5"}, {"Participants", "7"}};
    // Seven names, one more than is shown, with a blank one that has no initials to draw.
    for (const char* name : {"Anne Martin", "Paul", "Léa Roux", "Marc de Vos", "   ", "Zoé", "Septième"})
        c.participants.push_back({name, {}});
    // The avatar is wider than it is high, so the saved cards show how such a picture is fitted.
    c.participants[1].avatar = avatar;
    const fs::path screens = CORVEL_SCREENS_DIR;
    fs::create_directories(screens);
    EXPECT_TRUE(R::renderCard(c, R::drawIntroCard).save(QString::fromStdString((screens / "film-raid-intro.png").string())));
    c.coverImage = cover;
    EXPECT_TRUE(R::renderCard(c, R::drawOutroCard).save(QString::fromStdString((screens / "film-raid-outro.png").string())));
    c.width = 720;
    c.height = 1280;
    c.coverImage = {};
    EXPECT_TRUE(R::renderCard(c, R::drawOutroCard).save(QString::fromStdString((screens / "film-raid-outro-portrait.png").string())));
    // Six long names.
    c.participants.clear();
    // With names this long on the 720-wide portrait card and again on the landscape one, the
    // pictures show how the layout wraps or shortens them.
    for (const char* name : {"Marie-Christine de La Rochefoucauld-Montbel", "Jean-Baptiste de La Rochefoucauld",
                             "Anne-Sophie Vandenberghe", "Maximilien-Alexandre Oberkampf", "Bénédicte Castelnau-Magnoac",
                             "Guillaume-Henri Vanderstraeten"})
        c.participants.push_back({name, {}});
    EXPECT_TRUE(R::renderCard(c, R::drawIntroCard)
                    .save(QString::fromStdString((screens / "film-raid-intro-long-names-portrait.png").string())));
    c.width = 1280;
    c.height = 720;
    EXPECT_TRUE(R::renderCard(c, R::drawIntroCard)
                    .save(QString::fromStdString((screens / "film-raid-intro-long-names.png").string())));
}

} // namespace
} // namespace corvel
