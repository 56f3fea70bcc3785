// The raid screen's models without widgets, over a real store: members and
// the draft's changes, texts, the downscaler, the layer keys, the map tracks
// and their loader, the GPX export, the calendar events and the raids list.
#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <fstream>

#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Film/ActivityFilmSource.h"
#include "Corvel/Film/ActivityFilmTexts.h"
#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Raid/RaidFormatting.h"
#include "Corvel/Raid/RaidGpxExport.h"
#include "Corvel/Raid/RaidRules.h"
#include "Corvel/Raid/RaidScreenModel.h"
#include "Corvel/Raid/RaidsListModel.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Session/ItemSession.h"
#include "Corvel/Shell/AppNavigationModel.h"
#include "Corvel/Style/CoverImage.h"
#include "Corvel/Style/Formatters.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelRender/Pages/ActivityPageRenderer.h"
#include "tests/App/LibraryFixtures.h"
#include "tests/support/Quiesce.h"

namespace corvel {
namespace {

using test::Entry;
using test::run;

// Makes an entry with just the fields that membership and order depend on. The identifier is
// random, so two entries with equal titles and starts are still distinct.
ActivitySummary summary(const std::string& title, double start, std::optional<Uuid> raid)
{
    ActivitySummary s;
    s.id = Uuid::random();
    s.title = title;
    s.startDate = dateFromSeconds(start);
    s.raidId = raid;
    return s;
}

// Four of the six entries belong to the raid; the others have another raid or none. Two of the
// four start at 100, and a comes before a2 in the list, so a stable sort by start gives a, a2, b,
// c.
TEST(RaidRules, MembersAreTheRaidsEntriesByStartWithTiesInListOrder)
{
    const Uuid raid = Uuid::random();
    const std::vector<ActivitySummary> all = {summary("c", 300, raid), summary("x", 100, Uuid::random()),
                                              summary("a", 100, raid), summary("b", 200, raid),
                                              summary("a2", 100, raid), summary("y", 50, std::nullopt)};
    std::vector<std::string> titles;
    for (const auto& m : raidMembers(all, raid))
        titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"a", "a2", "b", "c"}));
}

// Compares a draft with the stored raid after one edit at a time. A text that is absent equals an
// empty one, pictures are compared by their bytes, and the order of the participants counts, while
// the subtitle and the dates do not.
TEST(RaidRules, TheDraftDiffersOnlyInTheComparedFields)
{
    Raid stored;
    stored.id = Uuid::random();
    stored.name = "Traversée";
    stored.coverImageData = std::vector<std::uint8_t>{1, 2, 3};
    const RaidParticipant anne{Uuid::random(), "Anne", std::vector<std::uint8_t>{9}};
    const RaidParticipant paul{Uuid::random(), "Paul", std::nullopt};
    stored.participants = {anne, paul};

    // One edit of the draft and whether it must count as a change. The text names the case in a
    // failure message.
    struct Case {
        const char* what;
        std::function<void(Raid&)> edit;
        bool differs;
    };
    const std::vector<Case> cases = {
        {"nothing", [](Raid&) {}, false},
        {"no place is an empty place", [](Raid& r) { r.place = ""; }, false},
        {"no notes are empty notes", [](Raid& r) { r.notes = ""; }, false},
        {"subtitle", [](Raid& r) { r.subtitle = "sous-titre"; }, false},
        {"dates", [](Raid& r) { r.startDate = dateFromSeconds(5); }, false},
        {"name", [](Raid& r) { r.name = "Autre"; }, true},
        {"place", [](Raid& r) { r.place = "Alpes"; }, true},
        {"cover removed", [](Raid& r) { r.coverImageData.reset(); }, true},
        {"same cover bytes", [](Raid& r) { r.coverImageData = std::vector<std::uint8_t>{1, 2, 3}; }, false},
        {"same picture bytes", [&](Raid& r) { r.participants[0].avatarImageData = std::vector<std::uint8_t>{9}; },
         false},
        {"reordered", [&](Raid& r) { r.participants = {paul, anne}; }, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so no edit carries over into the next one.
        Raid draft = stored;
        c.edit(draft);
        EXPECT_EQ(raidHasChanges(draft, stored), c.differs) << c.what;
    }
}

// Both participants have the same name on purpose: matching by name would change or remove the
// first one, matching by identifier finds the right one.
TEST(RaidRules, ParticipantEditsMatchByIdentifier)
{
    Raid draft;
    const RaidParticipant a{Uuid::random(), "Anne", std::nullopt};
    const RaidParticipant b{Uuid::random(), "Anne", std::nullopt};
    appendParticipant(draft, a);
    appendParticipant(draft, b);
    // An unknown identifier is refused with false and is not appended, so the list stays as it
    // was.
    EXPECT_FALSE(replaceParticipant(draft, RaidParticipant{Uuid::random(), "X", std::nullopt}));
    EXPECT_EQ(draft.participants, (std::vector{a, b}));
    EXPECT_TRUE(replaceParticipant(draft, RaidParticipant{b.id, "Bea", std::nullopt}));
    EXPECT_EQ(draft.participants[1].name, "Bea");
    removeParticipant(draft, a.id);
    ASSERT_EQ(draft.participants.size(), 1u);
    EXPECT_EQ(draft.participants[0].id, b.id);
}

// Covers the lookup chain of a raid's map layer: the raid's own key, then the layer last chosen
// for any raid, then the starting layer.
TEST(RaidRules, TheLayerKeysUseTheUpperCaseIdentifier)
{
    test::TempDir home;
    Settings defaults(home.path() / "Settings.json");
    // Parsed from lower case, so the key can only match if the identifier is written out in upper
    // case.
    const auto id = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(std::string(PreferenceKeys::mapLayerRaidOf(id).name), "mapLayerRaid-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_EQ(restoredRaidLayer(defaults, id), MapLayer::ignScan25);
    // A stored value that the raid screen does not restore gives the starting layer, just as the
    // text below that names no layer.
    defaults.set(PreferenceKeys::mapLayerRaidOf(id), std::string("ign_slopes"));
    EXPECT_EQ(restoredRaidLayer(defaults, id), MapLayer::ignScan25);
    defaults.set(PreferenceKeys::mapLayerRaidOf(id), std::string("n'importe quoi"));
    EXPECT_EQ(restoredRaidLayer(defaults, id), MapLayer::ignScan25);
    storeRaidLayer(defaults, id, MapLayer::osm);
    // Storing a layer for one raid also updates the shared key, which is what the next raid
    // without a key of its own starts on.
    EXPECT_EQ(defaults.value(PreferenceKeys::mapLayerRaid), "osm");
    // Another raid opened for the first time starts on the last chosen layer.
    EXPECT_EQ(restoredRaidLayer(defaults, Uuid::random()), MapLayer::osm);
}

// A title becomes a single path component: slashes turn into dashes and control characters are
// dropped. The fallback is used when nothing usable is left, which includes blanks and the two
// names that mean a folder, a single and a double dot.
TEST(RaidRules, SafeFileNamesAreOneComponent)
{
    struct Case {
        std::string in, out;
    };
    // The text with a NUL is built with its length, since a plain literal would end at the NUL.
    // "../.." needs no fallback, because once its slash is a dash it is an ordinary name.
    const std::vector<Case> cases = {
        {"Col / Refuge", "Col - Refuge"}, {"a\nb\tc", "abc"}, {std::string("x\0y", 3), "xy"},
        {"", "Étape"},  {".", "Étape"},   {"..", "Étape"},    {"  ", "Étape"},
        {"../..", "..-.."}, {"\x7F", "Étape"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFileName(c.in, "Étape"), c.out) << c.in;
    // 200 two-byte letters cut at a character boundary, within 255 bytes.
    std::string longName;
    for (int i = 0; i < 200; ++i)
        longName += "é";
    // The 200 letters take 400 bytes. The limit of 255 is odd, so the last whole letter ends at
    // byte 254, after 127 letters.
    const std::string cut = safeFileName(longName, "Raid");
    EXPECT_EQ(cut.size(), 254u);
    // Decoding a letter cut in half would put a replacement character in its place, so an
    // unchanged round trip shows that the cut text is still valid UTF-8.
    EXPECT_TRUE(QString::fromStdString(cut).toStdString() == cut);
}

TEST(RaidFormatting, Texts)
{
    // Whatever the process locale: a point and no grouping.
    std::setlocale(LC_ALL, "fr_FR.UTF-8");
    struct Distance {
        double metres;
        const char* text;
    };
    // Below a kilometre the metres are cut, not rounded: 999.96 gives 999 m and not 1000 m. From
    // 1000 on the text has one rounded decimal, so 1049 stays at 1.0 km and 1050 becomes 1.1 km.
    for (const Distance& d : std::vector<Distance>{
             {999.96, "999 m"}, {0, "0 m"}, {1000, "1.0 km"}, {1049, "1.0 km"}, {1050, "1.1 km"}, {12345, "12.3 km"}})
        EXPECT_EQ(raidDistanceText(d.metres), QString::fromUtf8(d.text)) << d.metres;
    struct Duration {
        double seconds;
        const char* text;
    };
    // The seconds are rounded first and the minutes then cut. 3599.4 becomes 3599 s, which is 59
    // min, while 3599.5 becomes 3600 s, which is 1 h 00. 90 s is therefore 1 min and not 2.
    for (const Duration& d : std::vector<Duration>{{59, "0 min"},
                                                   {90, "1 min"},
                                                   {3599.4, "59 min"},
                                                   {3599.5, "1 h 00"},
                                                   {3660, "1 h 01"},
                                                   {45296, "12 h 34"}})
        EXPECT_EQ(raidDurationText(d.seconds), QString::fromUtf8(d.text)) << d.seconds;
    // Here the metres are rounded, with a half going up, unlike the cut metres of a short
    // distance.
    EXPECT_EQ(raidGainText(1234.5), QStringLiteral("1235 m"));
    EXPECT_EQ(raidGainText(1234.49), QStringLiteral("1234 m"));
}

TEST(RaidFormatting, Initials)
{
    // The first letters of the first two words, where only spaces separate words. The hyphen does
    // not start a new one, so the result is JM and not JP.
    EXPECT_EQ(participantInitials("Jean-Pierre Martin"), QStringLiteral("JM"));
    EXPECT_EQ(participantInitials("élodie"), QStringLiteral("É"));
    // Repeated and leading spaces give no empty words. The second letter comes from the second
    // word, not from the last one.
    EXPECT_EQ(participantInitials("  Anne   de  Bretagne "), QStringLiteral("AD"));
    EXPECT_EQ(participantInitials(""), QStringLiteral("?"));
    EXPECT_EQ(participantInitials("   "), QStringLiteral("?"));
}

TEST(RaidFormatting, DateSpans)
{
    // The span depends on the zone: in UTC both instants fall on 14 June, in Paris they lie on
    // either side of midnight.
    test::TimeZoneScope zone("Europe/Paris");
    Raid raid;
    EXPECT_FALSE(raidDateRangeText(raid));
    // 14 June 2025 23:30 to 15 June 00:30, Paris time.
    raid.startDate = dateFromSeconds(1749936600);
    raid.endDate = dateFromSeconds(1749940200);
    const QString both = raidDateRangeText(raid).value_or(QString());
    // The count is of calendar days touched, not of elapsed time: one hour across midnight makes
    // two days.
    EXPECT_EQ(both, QStringLiteral("sam. 14 juin 2025 → dim. 15 juin 2025 · 2 jours"));
    raid.endDate.reset();
    // With no end date the text is the start day alone, without an arrow or a number of days.
    EXPECT_EQ(raidDateRangeText(raid), QStringLiteral("sam. 14 juin 2025"));
}

// Encodes a plain picture of the given size in memory, so the downscaler gets real PNG bytes
// without a file.
QByteArray png(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(RaidPictures, TheSharedDownscalerKeepsProportionsAndNeverEnlarges)
{
    struct Case {
        int w, h, side, outW, outH;
    };
    // The limit applies to the longer side. 3000 × 4001 limited to 256 gives a width of 3000 · 256
    // / 4001 = 191.95, rounded to 192. The last picture is already below the limit and keeps its
    // size.
    for (const Case& c : std::vector<Case>{{4000, 3000, CoverSide::raid, 1600, 1200},
                                           {3000, 4001, CoverSide::avatar, 192, 256},
                                           {800, 600, CoverSide::raid, 800, 600}}) {
        const QByteArray jpeg = waitOrThrow(downscaledJPEGDataFromBytes(png(c.w, c.h), c.side));
        const QImage out = QImage::fromData(jpeg, "JPEG");
        EXPECT_EQ(out.size(), QSize(c.outW, c.outH)) << c.w << "×" << c.h;
    }
    // Bytes that do not decode as a picture give an empty result and no exception.
    EXPECT_TRUE(waitOrThrow(downscaledJPEGDataFromBytes("pas une image", CoverSide::raid)).isEmpty());
}

// ---- The screen's model over a real store

class RaidModelTest : public test::LibraryTest {
protected:
    // A screen asks for its calendar on the pool: that call, which reads this fixture, ends first.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
    // Builds a screen on the fixture's hub, navigation and calendar and returns it with the raid
    // and its members already read. The tracks may still be loading, so tests that need them wait
    // separately.
    std::unique_ptr<RaidScreenModel> screen(const Uuid& raidId, std::shared_ptr<ItemSession> session = nullptr)
    {
        // The calendar and the folder callback capture this, so the screen must not outlive the
        // fixture. Instead of opening a file manager, the callback records the folder for the
        // test.
        auto made = std::make_unique<RaidScreenModel>(RaidScreenModel::Inputs{
            hub, raidId, navigation, nullptr, false, [this]() -> CalendarExportService& { return calendar; },
            [this](const std::filesystem::path& folder) { revealed.push_back(folder); }, std::move(session)});
        // The raid and its members are read from the store first.
        test::await(made->whenLoaded());
        return made;
    }
    // Reloads the library first, since the activities a test has just added must be in the model
    // before they can be grouped, then creates the raid through the model as the application does.
    // The result is used without a check, so a creation that gives no raid is not handled here.
    Uuid raidOf(std::vector<Uuid> ids, const char* name = "Traversée")
    {
        reload();
        return *run(model.groups().createRaid(QString::fromUtf8(name), IdSet(ids.begin(), ids.end())));
    }
    // Reads the raid from the store and not from the screen, so a test can tell what was saved
    // from what is only in the draft.
    std::optional<Raid> stored(const Uuid& id)
    {
        for (auto& r : hub.repository().fetchRaids())
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    // Both flags are needed: the map counts as loaded once the first track is on it, while later
    // tracks are still being read. A timeout is recorded as a failure, but ASSERT only leaves this
    // helper, so the calling test goes on.
    void waitTracks(RaidScreenModel& s)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.isLoadingMap() && !s.isReadingTracks(); }, 5000));
    }

    AppNavigationModel navigation;
    // Writes real calendar text into a file of the fixture's folder, which the tests read back,
    // and keeps its notes in the hub's settings.
    CalendarExportService calendar{hub.defaults(), std::make_unique<IcsCalendarDatabase>(home.path() / "Corvel.ics")};
    // The folders the screen asked to show, in order. It stays empty when an export fails before
    // it has a folder.
    std::vector<std::filesystem::path> revealed;
};

// A stage in two parts 11 km and five minutes apart: the raid's figures are
// its page's, which count the step into the second part in no phase (on one
// line it would be five minutes of moving at 37 m/s).
TEST_F(RaidModelTest, TheFiguresOfAStageInPartsAreThoseOfItsPage)
{
    const Uuid a = add({.title = "a", .start = 1.7e9});
    Track track;
    // Two parts of 20 points, 10 s apart. Each part has 19 steps, which is 190 s, so both together
    // give the 380 s of moving time expected below. The step between points 19 and 20 lasts 310 s
    // and belongs to neither.
    for (int i = 0; i < 40; ++i) {
        TrackPoint p;
        p.latitude = 45 + 1e-4 * i + (i >= 20 ? 0.1 : 0.0);
        p.longitude = 6;
        p.altitude = 100;
        p.timestamp = dateFromSeconds(1.7e9 + 10.0 * i + (i >= 20 ? 300 : 0));
        track.push_back(p);
    }
    const std::vector<std::size_t> parts{20};
    // The figures are computed with the same parts as the track stored beside them. Computed
    // without the parts, the stored moving time would already be wrong and the comparison at the
    // end would mean nothing.
    hub.repository().updateTrack(a, TrackPointCodec::encode(track, parts), ActivityStatsCalculator::compute(track, parts, {}));
    auto s = screen(raidOf({a}));
    // The page figures are worked out after the tracks are read, so they are missing at first and
    // have to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->stagePageFigures().has_value(); }, 30000));
    const std::vector<Pages::PageFigures> figures = *s->stagePageFigures();
    ASSERT_EQ(figures.size(), 1u);
    const PauseRule pauses = PauseRule::read(hub.defaults());
    const ActivitySummary& member = s->members().front();
    // The expected value comes from the page's own function with the same pause setting, so the
    // raid screen and the page cannot drift apart unnoticed.
    EXPECT_EQ(figures[0], Pages::pageFigures(member, track, pauses, parts));
    EXPECT_NEAR(figures[0].movingTime, 380, 1e-6);
    // The stored figures, those of the track with its parts: the 300 s step into the part is no moving.
    EXPECT_DOUBLE_EQ(figures[0].movingTime, member.movingDuration);
}

// Two parts an hour and 5 km apart: the film reads the stage with its parts,
// so its end card counts the figures the raid screen shows (not the hour of
// the step into the part as moving), and it films the stage with them.
TEST_F(RaidModelTest, TheFilmReadsAStageInPartsAsTheRaidScreenDoes)
{
    const Uuid a = add({.title = "a", .start = 1.7e9});
    Track track(6);
    // Six points 60 s apart in two parts of three. Each part has two steps, 120 s, which makes the
    // 240 s of moving time checked below. The step into the second part takes 3660 s.
    for (std::size_t i = 0; i < track.size(); ++i) {
        const bool second = i >= 3;
        track[i].latitude = 45 + 0.001 * static_cast<double>(i) + (second ? 0.05 : 0.0);
        track[i].longitude = 6;
        track[i].altitude = 100;
        track[i].timestamp = dateFromSeconds(1.7e9 + 60.0 * static_cast<double>(i) + (second ? 3600 : 0));
    }
    const std::vector<std::size_t> parts{3};
    hub.repository().updateTrack(a, TrackPointCodec::encode(track, parts), ActivityStatsCalculator::compute(track, parts, {}));
    auto s = screen(raidOf({a}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->stagePageFigures().has_value(); }, 30000));
    const PauseRule pauses = PauseRule::read(hub.defaults());
    const ActivitySummary member = s->members().front();
    const auto collected = QCoro::waitFor(RaidFilm::collectStage(hub.repository(), nullptr, member, pauses, false));
    ASSERT_TRUE(collected);
    ASSERT_EQ(s->stagePageFigures()->size(), 1u);
    // The film and the raid screen reach these figures by separate calls, so their equality shows
    // that both pass the parts on.
    EXPECT_EQ(collected->figures, s->stagePageFigures()->front());
    EXPECT_NEAR(collected->figures.movingTime, 240, 1e-6);
    EXPECT_DOUBLE_EQ(collected->figures.movingTime, member.movingDuration) << "the stored figures, of the parts";
    EXPECT_DOUBLE_EQ(collected->figures.duration, member.duration);
    EXPECT_EQ(collected->record.partStarts, parts);
}

// A replacement for someone who is not there must cause no write, while an addition or a removal
// saves at once without a call to saveDraft.
TEST_F(RaidModelTest, ReplacingAMissingParticipantChangesAndSavesNothing)
{
    const Uuid raid = raidOf({add({.title = "a"})});
    auto s = screen(raid);
    auto writer = ColumnWriter::forItem(hub.repository(), "raid", raid);
    // A starting point for the count, since the test compares numbers of requested writes and not
    // their content.
    const auto asked = writer->writesAsked();
    s->replaceParticipant(RaidParticipant{Uuid::random(), "Personne", std::nullopt});
    EXPECT_EQ(writer->writesAsked(), asked);
    EXPECT_TRUE(s->draft().participants.empty());

    s->addParticipant(RaidParticipant{Uuid::random(), "Anne", std::nullopt});
    test::await(s->whenSaved());
    EXPECT_FALSE(s->hasChanges());
    ASSERT_EQ(stored(raid)->participants.size(), 1u);
    EXPECT_EQ(stored(raid)->participants[0].name, "Anne");
    // Removing someone already gone still saves.
    s->removeParticipant(Uuid::random());
    // Two requests since the starting point: the addition and this removal. The refused
    // replacement added none, and the removal counts although nobody had that identifier.
    EXPECT_EQ(writer->writesAsked(), asked + 2);
}

// Typing only changes the draft. Waiting for pending saves shows that none was started, and the
// stored raid keeps its old name until a save is asked for.
TEST_F(RaidModelTest, TheDraftIsSavedOnlyWhenAsked)
{
    const Uuid raid = raidOf({add({.title = "a"})});
    auto s = screen(raid);
    s->setDraftName(QStringLiteral("Grande traversée"));
    s->setDraftPlace(QStringLiteral("Alpes"));
    s->setDraftNotes(QStringLiteral("Nuit au refuge."));
    EXPECT_TRUE(s->hasChanges());
    test::await(s->whenSaved());
    EXPECT_EQ(stored(raid)->name, "Traversée");
    s->saveDraftIfChanged();
    test::await(s->whenSaved());
    EXPECT_FALSE(s->hasChanges());
    EXPECT_EQ(stored(raid)->name, "Grande traversée");
    EXPECT_EQ(stored(raid)->place, "Alpes");
    s->setDraftNotes(QString());
    EXPECT_TRUE(s->hasChanges());
    s->saveDraft();
    test::await(s->whenSaved());
    // Emptied notes are stored as no notes at all, not as an empty text.
    EXPECT_EQ(stored(raid)->notes, std::nullopt);
}

TEST_F(RaidModelTest, CorruptTracksAreSkippedAndARemovedStageLeavesTheMap)
{
    const Uuid a = add({.title = "a", .start = 1.7e9});
    const Uuid b = add({.title = "b", .start = 1.7e9 + 86400});
    const Uuid c = add({.title = "c", .start = 1.7e9 + 2 * 86400});
    // Damages the middle stage, so the test also shows that the stage after it is still read and
    // keeps its place in the order.
    sql("UPDATE Activity SET trackData = x'4750585001020304' WHERE id = '" + b.toString() + "'");
    const Uuid raid = raidOf({a, b, c});
    auto s = screen(raid);
    waitTracks(*s);
    ASSERT_EQ(s->tracks().size(), 2u);
    EXPECT_EQ(s->tracks()[0].activityId, a);
    EXPECT_EQ(s->tracks()[1].activityId, c);

    test::await(model.groups().removeFromRaid({c}));
    // The removal reaches the screen through the library's change notice and not through the
    // awaited call, so the track's disappearance is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->tracks().size() == 1; }, 5000));
    EXPECT_EQ(s->tracks()[0].activityId, a);
    // Its track can no longer be clicked: the map's selection of it is ignored.
    s->inspectStage(c);
    EXPECT_TRUE(navigation.listSelection().empty());
    s->inspectStage(a);
    EXPECT_EQ(navigation.listSelection(), (AppNavigationModel::Selection{a}));
    EXPECT_TRUE(navigation.showStageInspector());
}

/// Reads the store's tracks, holding back the stages it is told to until
/// released; counts the reads of each stage. Its state outlives it in the
/// reads still on the pool.
class HeldReads {
public:
    // Held reads keep pool threads waiting: on a machine of two cores they
    // would leave none for the work the test awaits meanwhile.
    explicit HeldReads(SqliteActivityRepository& repository) : repository_(&repository)
    {
        // Four more threads than before leave room for a few held reads without stopping the other
        // work on the pool.
        QThreadPool::globalInstance()->setMaxThreadCount(poolThreads_ + 4);
    }
    // Releases first, because held reads would otherwise keep waiting on their threads with nobody
    // left to wake them. Only then does the pool get its former size back.
    ~HeldReads()
    {
        release();
        QThreadPool::globalInstance()->setMaxThreadCount(poolThreads_);
    }

    // Affects reads that check the set from now on. A read that has already passed the check goes
    // on and returns its track.
    void hold(const Uuid& id)
    {
        std::lock_guard lock(state_->mutex);
        state_->held.insert(id);
    }
    // The set is cleared under the lock and the waiting threads are woken after it is given up, so
    // they do not run straight into a locked mutex. All of them are woken, since reads of several
    // stages may be waiting on the one condition.
    void release()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->held.clear();
        }
        state_->changed.notify_all();
    }
    // Looking up a stage that was not read yet adds it with a count of zero, so the answer is 0
    // and not an error.
    int reads(const Uuid& id)
    {
        std::lock_guard lock(state_->mutex);
        return state_->reads[id];
    }
    // The returned function holds the shared state itself and not this object, so a read still on
    // the pool can finish after HeldReads is gone. The repository is a plain pointer and has to
    // outlive such reads.
    TrackReader reader() const
    {
        return [state = state_, repository = repository_](const Uuid& id) {
            std::unique_lock lock(state->mutex);
            // Counted before the wait, so a test can see that a held read has begun and act while
            // it hangs.
            ++state->reads[id];
            state->changed.wait(lock, [&] { return !state->held.contains(id); });
            // The store is read without the lock. Otherwise the reads of different stages would
            // run one after another and would block hold, release and reads meanwhile.
            lock.unlock();
            return repository->fetchTrackData(id);
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<Uuid> held;
        std::map<Uuid, int> reads;
    };
    SqliteActivityRepository* repository_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    // Initialized before the constructor's body raises the number, so this is the size to go back
    // to.
    int poolThreads_ = QThreadPool::globalInstance()->maxThreadCount();
};

// A screen can change its raid while tracks of the former one are still on the pool. What comes
// back for the former raid must be counted as dropped and must not replace anything shown.
TEST_F(RaidModelTest, ALateLoadForARaidNoLongerShownIsDropped)
{
    const Uuid raidA = raidOf({add({.title = "a"})}, "A");
    const Uuid b = add({.title = "b", .start = 1.8e9});
    const Uuid raidB = raidOf({b}, "B");
    hub.repository().updateRaidWebPublication(raidB, "https://example.org/raids/dossier-b/", std::nullopt);
    hub.repository().updateRaidWebPublication(raidA, "https://example.org/raids/dossier-a/", std::nullopt);
    HeldReads reads(hub.repository());
    reads.hold(b);
    // Gives the screen's session the held reader in place of its usual one, so the test decides
    // when B's track arrives.
    auto session = std::make_shared<ItemSession>(hub, ItemIdentity{ItemKind::raid, raidB, std::nullopt}, reads.reader());
    auto s = screen(raidB, session);
    // The screen moves to raid A while B's stage is still being read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.reads(b) >= 1; }, 5000));
    s->showRaid(raidA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->publication().publishedURL().has_value(); }, 5000));
    waitTracks(*s);
    // B's read comes back after A's: it is dropped, and A's figures are still the ones shown.
    reads.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->loader().droppedResults() >= 1; }, 5000));
    // The publication follows the same rule as the tracks: after the late answer the folder is
    // still the one from A's address.
    EXPECT_EQ(s->publication().publishedFolder(), "dossier-a");
    ASSERT_EQ(s->tracks().size(), 1u);
    EXPECT_EQ(s->tracks()[0].activityId, s->members()[0].id);
}

// Tracks go to the map as an unbroken run from the first stage, whatever order the reads end in. A
// newer request replaces the older one, and its reads count apart from the older one's.
TEST_F(RaidModelTest, TracksArriveInStageOrderAndTheNewestRequestWins)
{
    const Uuid a = add({.title = "a", .start = 1.7e9});
    const Uuid b = add({.title = "b", .start = 1.7e9 + 86400});
    const Uuid c = add({.title = "c", .start = 1.7e9 + 2 * 86400});
    const Uuid raid = raidOf({a, b, c});
    HeldReads reads(hub.repository());
    reads.hold(b);
    auto session = std::make_shared<ItemSession>(hub, ItemIdentity{ItemKind::raid, raid, std::nullopt}, reads.reader());
    auto s = screen(raid, session);
    std::vector<std::vector<Uuid>> shown;
    // Records the set of stages at every change, so the end of the test can look for an outdated
    // set that was on the map only briefly.
    QObject::connect(s.get(), &RaidScreenModel::tracksChanged, [&] {
        std::vector<Uuid> ids;
        for (const auto& t : s->tracks())
            ids.push_back(t.activityId);
        shown.push_back(ids);
    });

    // The first stage is on the map while the second is still being read, and
    // the third, read already, waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->tracks().size() == 1 && reads.reads(c) >= 1; }, 5000));
    EXPECT_EQ(s->tracks()[0].activityId, a);
    // Loading ends with the first track shown, reading only with the last one. The two flags
    // differ exactly in this state.
    EXPECT_FALSE(s->isLoadingMap());
    EXPECT_TRUE(s->isReadingTracks());
    // The third read ends and lands while the second is held: only that one is left on the pool.
    ASSERT_TRUE(test::quiesceAllBut(1));
    // The third track is ready but stays back, because showing it would leave a gap where the
    // second stage belongs.
    EXPECT_EQ(s->tracks().size(), 1u);

    // A second request while the first one waits: the first stage leaves the raid.
    test::await(model.groups().removeFromRaid({a}));
    // A second read of b shows that the new request has begun reading on its own account and does
    // not wait for the older request's result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->members().size() == 2 && reads.reads(b) >= 2; }, 5000));
    reads.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s->isReadingTracks(); }, 5000));
    // After the release both requests get b's track, but only the newer one may show it, now as
    // the first of the two remaining stages.
    ASSERT_EQ(s->tracks().size(), 2u);
    EXPECT_EQ(s->tracks()[0].activityId, b);
    EXPECT_EQ(s->tracks()[1].activityId, c);
    // The older request learns of its held read after the newer one may have
    // ended: it drops what it read once it comes back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->loader().droppedResults() >= 1; }, 5000));
    // Nothing of the older request landed once the newer one was asked.
    for (const auto& ids : shown)
        EXPECT_FALSE(ids.size() >= 2 && ids[0] == a) << "an older stage set reached the map";
}

// A raid without stages has nothing to export. The percentages are rounded with a half going up:
// 12.5 becomes 13 and 0.5 becomes 1.
TEST_F(RaidModelTest, TheExportProgressReadsAsAPercentage)
{
    const Uuid raid = raidOf({});
    auto s = screen(raid);
    EXPECT_FALSE(s->canExport());
    EXPECT_EQ(Formatters::percent(0.125), QStringLiteral("13 %"));
    EXPECT_EQ(Formatters::percent(0.005), QStringLiteral("1 %"));
}

// Both stages share a title and the raid's name holds a slash, so the export has to clean the
// names and number the second file.
TEST_F(RaidModelTest, GpxFilesAreWrittenExclusivelyAndReadBack)
{
    const Uuid a = add({.title = "Col / Refuge", .start = 1.7e9});
    const Uuid b = add({.title = "Col / Refuge", .start = 1.7e9 + 86400});
    const Uuid raid = raidOf({a, b}, "A/B");
    auto s = screen(raid);
    const auto chosen = home.path() / "Export";
    std::filesystem::create_directories(chosen);
    test::await(s->exportStagesGPX(chosen));
    EXPECT_FALSE(s->exportError());
    const auto folder = chosen / "A-B";
    ASSERT_EQ(revealed, (std::vector{folder}));
    ASSERT_TRUE(std::filesystem::exists(folder / "Col - Refuge.gpx"));
    ASSERT_TRUE(std::filesystem::exists(folder / "Col - Refuge (2).gpx"));
    const ParsedTrack back = GPXParser::parseFile(folder / "Col - Refuge.gpx");
    // The cleaning concerns the file name only; the name inside the GPX keeps its slash.
    EXPECT_EQ(back.name, "Col / Refuge");
    EXPECT_EQ(back.points.size(), 3u);

    // A second run keeps the first files; a link planted under the next name is not followed.
    std::filesystem::create_symlink(home.path() / "ailleurs.txt", folder / "Col - Refuge (3).gpx");
    test::await(s->exportStagesGPX(chosen));
    EXPECT_TRUE(std::filesystem::exists(folder / "Col - Refuge (4).gpx"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Col - Refuge (5).gpx"));
    // The link points to a file that does not exist, so a plain existence check would call its
    // name free and writing would create the target. Exclusive creation fails on the link itself,
    // and the export moves on from (3) to (4) and (5).
    EXPECT_FALSE(std::filesystem::exists(home.path() / "ailleurs.txt"));
    // The dangling link is not a regular file, so the count is the two files of each run.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4);
}

TEST_F(RaidModelTest, AFolderThatCannotBeMadeIsReportedNotRevealed)
{
    const Uuid raid = raidOf({add({.title = "a"})}, "Raid");
    auto s = screen(raid);
    const auto chosen = home.path() / "Export";
    std::filesystem::create_directories(chosen);
    // A file where the raid's folder should go.
    std::ofstream(chosen / "Raid") << "occupé";
    test::await(s->exportStagesGPX(chosen));
    ASSERT_TRUE(s->exportError());
    EXPECT_TRUE(s->exportError()->startsWith(QStringLiteral("Le dossier « Raid » n'a pas pu être créé")))
        << s->exportError()->toStdString();
    // The failed folder is not shown to the user, and the exporting flag is down again, so another
    // export can be started.
    EXPECT_TRUE(revealed.empty());
    EXPECT_FALSE(s->isExporting());
    s->clearExportError();
    EXPECT_FALSE(s->exportError());

    // A folder that refuses writes: each stage's failure is counted.
    const auto locked = home.path() / "Verrou";
    // The raid's folder exists beforehand, so making it is no longer the step that fails; the
    // writing of the single file in it is.
    std::filesystem::create_directories(locked / "Raid");
    ::chmod((locked / "Raid").c_str(), 0555);
    // The superuser may write despite the permission bits, so this half only makes sense for an
    // ordinary user. The permissions are given back afterwards either way, so the folder can be
    // cleaned up.
    if (::geteuid() != 0) {
        test::await(s->exportStagesGPX(locked));
        ASSERT_TRUE(s->exportError());
        EXPECT_TRUE(s->exportError()->startsWith(QStringLiteral("1 fichier GPX n'a pas pu être écrit")));
    }
    ::chmod((locked / "Raid").c_str(), 0755);
}

// Follows the events from writing to removal, through the screen's flag, the service's keys and
// the text of the calendar file.
TEST_F(RaidModelTest, TheCalendarGetsOneEventPerStageAndOneForTheRaid)
{
    const Uuid a = add({.title = "Montée", .start = 1.7e9, .duration = 3600});
    const Uuid b = add({.title = "Descente", .start = 1.7e9 + 86400, .duration = 7200});
    const Uuid raid = raidOf({b, a});
    auto s = screen(raid);
    test::await(s->refreshCalendarState());
    EXPECT_FALSE(s->calendarSaved());
    test::await(s->toggleCalendar());
    EXPECT_FALSE(s->exportError());
    EXPECT_TRUE(s->calendarSaved());

    // The keys the events are found under: one for the raid, and below it one for each member with
    // the activity's identifier.
    const std::string raidKey = "corvel:raid/" + raid.toString();
    EXPECT_TRUE(waitOrThrow(calendar.hasEvent(raidKey)));
    EXPECT_TRUE(waitOrThrow(calendar.hasEvent(raidKey + "/member/" + a.toString())));
    EXPECT_TRUE(waitOrThrow(calendar.hasEvent(raidKey + "/member/" + b.toString())));
    std::ifstream file(home.path() / "Corvel.ics");
    const std::string ics((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(ics.find("SUMMARY:\U0001F3D5\uFE0F Traversée"), std::string::npos);
    EXPECT_NE(ics.find("2 activités"), std::string::npos);
    EXPECT_NE(ics.find("Montée"), std::string::npos);

    // A new screen knows nothing of what the first one did, so its flag must come from the
    // calendar itself. The same toggle then removes what the first screen had written.
    auto again = screen(raid);
    test::await(again->refreshCalendarState());
    EXPECT_TRUE(again->calendarSaved());
    test::await(again->toggleCalendar());
    EXPECT_FALSE(again->calendarSaved());
    EXPECT_FALSE(waitOrThrow(calendar.hasEvent(raidKey)));
    EXPECT_FALSE(waitOrThrow(calendar.hasEvent(raidKey + "/member/" + a.toString())));
}

// Opens three raids one after the other and checks which layer each starts on and which of the two
// keys opening it writes.
TEST_F(RaidModelTest, OpeningARaidWritesItsRestoredLayerBack)
{
    const Uuid a = raidOf({add({.title = "a"})}, "A");
    const Uuid b = raidOf({add({.title = "b"})}, "B");
    const Uuid c = raidOf({add({.title = "c"})}, "C");
    auto& defaults = hub.defaults();
    defaults.set(PreferenceKeys::mapLayerRaidOf(a), std::string("osm"));
    // A value that is present but not restored. It leads to the starting layer and not to the
    // shared one, as the last part of the test shows.
    defaults.set(PreferenceKeys::mapLayerRaidOf(c), std::string("ign_slopes"));

    // A's own layer becomes the last raid layer as soon as A is open.
    auto first = screen(a);
    EXPECT_EQ(first->layer(), MapLayer::osm);
    EXPECT_EQ(defaults.value(PreferenceKeys::mapLayerRaid), "osm");
    // B, which has none, starts on it and keeps it as its own.
    auto second = screen(b);
    EXPECT_EQ(second->layer(), MapLayer::osm);
    EXPECT_EQ(defaults.value(PreferenceKeys::mapLayerRaidOf(b)), "osm");
    // C opens on the starting layer, which writes nothing.
    defaults.set(PreferenceKeys::mapLayerRaid, std::string("ign_planv2"));
    auto third = screen(c);
    EXPECT_EQ(third->layer(), MapLayer::ignScan25);
    // Both keys keep their values: falling back to the starting layer is not taken for a choice of
    // the user.
    EXPECT_EQ(defaults.value(PreferenceKeys::mapLayerRaidOf(c)), "ign_slopes");
    EXPECT_EQ(defaults.value(PreferenceKeys::mapLayerRaid), "ign_planv2");
}

// Removal has to work from the keys remembered when the events were written. Going by the raid's
// current members would leave behind the events of stages that have gone since.
TEST_F(RaidModelTest, TakingARaidOutOfTheCalendarRemovesEveryEventItWrote)
{
    const Uuid a = add({.title = "Montée", .start = 1.7e9, .duration = 3600});
    const Uuid b = add({.title = "Crête", .start = 1.7e9 + 86400, .duration = 3600});
    const Uuid c = add({.title = "Descente", .start = 1.7e9 + 2 * 86400, .duration = 7200});
    const Uuid raid = raidOf({a, b, c});
    auto s = screen(raid);
    test::await(s->toggleCalendar());
    ASSERT_TRUE(s->calendarSaved());
    // Opens the file anew on each call, since the calendar rewrites it between the checks.
    const auto icsText = [&] {
        std::ifstream file(home.path() / "Corvel.ics");
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    const auto events = [&] {
        const std::string ics = icsText();
        int n = 0;
        // Starts the next search one character after the last find, so each event is counted once
        // and the loop ends at npos.
        for (auto at = ics.find("BEGIN:VEVENT"); at != std::string::npos; at = ics.find("BEGIN:VEVENT", at + 1))
            ++n;
        return n;
    };
    // Three stages and the raid itself.
    ASSERT_EQ(events(), 4);
    const std::string raidKey = "corvel:raid/" + raid.toString();

    // One stage leaves the raid, another the library, after their events were written.
    test::await(model.groups().removeFromRaid({c}));
    test::await(model.edits().deleteActivity(b));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->members().size() == 1; }, 5000));

    test::await(s->toggleCalendar());
    EXPECT_FALSE(s->exportError());
    EXPECT_FALSE(s->calendarSaved());
    // Two of the four events belong to stages that are no longer members, and they must be gone as
    // well.
    EXPECT_EQ(events(), 0) << icsText();
    // The list of written keys is emptied with the events, so a later removal does not look for
    // them again.
    EXPECT_TRUE(calendar.rememberedKeysNow(raidKey).empty());
}

// The raids are created in mixed order, so the expected list cannot come from the order of
// creation. The one without activities has no date and goes last.
TEST_F(RaidModelTest, TheRaidsListIsNewestFirstUndatedLastWithStableTies)
{
    const Uuid early = add({.title = "e", .start = 1.6e9});
    const Uuid late = add({.title = "l", .type = ActivityType::cyclingRoad, .start = 1.8e9});
    const Uuid same1 = add({.title = "s1", .start = 1.7e9});
    const Uuid same2 = add({.title = "s2", .start = 1.7e9});
    raidOf({early}, "Ancien");
    raidOf({}, "Sans date");
    raidOf({same1}, "Égal 1");
    raidOf({late}, "Récent");
    raidOf({same2}, "Égal 2");
    RaidsListModel rows(model, navigation);
    std::vector<QString> names;
    for (int i = 0; i < rows.rowCount(); ++i)
        names.push_back(rows.index(i).data().toString());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], QStringLiteral("Récent"));
    EXPECT_EQ(names[3], QStringLiteral("Ancien"));
    EXPECT_EQ(names[4], QStringLiteral("Sans date"));
    // Equal starts keep the library model's order.
    std::vector<QString> ties;
    for (const auto& r : model.snapshot().raids())
        if (r.name.starts_with("Égal"))
            ties.push_back(QString::fromStdString(r.name));
    // The test does not fix which of the two equal raids comes first. It only asks that the list
    // agrees with the library's own order.
    EXPECT_EQ((std::vector{names[1], names[2]}), ties);
    EXPECT_EQ(rows.index(0).data(RaidsListModel::countRole).toInt(), 1);
    EXPECT_EQ(RaidsListModel::countText(1), QStringLiteral("1 activité(s)"));
}

// One film controller over either source: each reads the settings stored
// under its own source's keys and writes only there, and the raid's film
// takes its title from the stored raid and the rest from the draft.
TEST_F(RaidModelTest, EachFilmKeepsItsOwnSettingsAndTheRaidsFilmItsSnapshot)
{
    namespace Keys = PreferenceKeys;
    // Only the raid's keys are set, each to a value other than the one the activity film shows
    // below, so a controller reading the other's keys would be noticed.
    Settings& d = hub.defaults();
    d.set(Keys::raidVideoQuality, std::string("fullHD1080"));
    d.set(Keys::raidVideoFormat, std::string("portrait"));
    d.set(Keys::raidVideoTransition, std::string("zoom"));
    d.set(Keys::raidVideoMapLayer, std::string(rawValue(MapLayer::osm)));
    d.set(Keys::raidVideoHeartRate, false);
    std::unique_ptr<FilmController> raid(makeRaidFilm(hub));
    // The identifier belongs to no stored activity, which is enough here, because the settings
    // come from the preferences and not from the activity.
    std::unique_ptr<FilmController> activity(makeActivityFilm(hub, Uuid::random()));
    // Compares all five settings at once, so every check also covers the ones that were not meant
    // to change.
    const auto shows = [](const FilmSettings& s, VideoQuality q, VideoFormat f, MediaTransition t, MapLayer l, bool hr) {
        EXPECT_EQ(s.quality, q);
        EXPECT_EQ(s.format, f);
        EXPECT_EQ(s.transition, t);
        EXPECT_EQ(s.mapLayer, l);
        EXPECT_EQ(s.heartRate, hr);
    };
    shows(raid->settings(), VideoQuality::fullHD1080, VideoFormat::portrait, MediaTransition::zoom, MapLayer::osm, false);
    shows(activity->settings(), VideoQuality::hd720, VideoFormat::landscape, MediaTransition::fade, MapLayer::ignScan25,
          true);

    activity->setQuality(VideoQuality::fullHD1080);
    activity->setFormat(VideoFormat::square);
    activity->setTransition(MediaTransition::slide);
    activity->setMapLayer(MapLayer::openTopoMap);
    activity->setHeartRate(false);
    EXPECT_EQ(d.value(Keys::videoFormat), "square");
    EXPECT_EQ(d.value(Keys::videoMapLayer), rawValue(MapLayer::openTopoMap));
    // The raid's film still has its former values after five changes to the activity's film.
    shows(raid->settings(), VideoQuality::fullHD1080, VideoFormat::portrait, MediaTransition::zoom, MapLayer::osm, false);
    raid->setFormat(VideoFormat::landscape);
    raid->setTransition(MediaTransition::none);
    EXPECT_EQ(d.value(Keys::raidVideoFormat), "landscape");
    // The stage layouts read the format from the same key, so changing the film's format changes
    // the shape the layouts are edited for.
    EXPECT_EQ(RaidStageLayouts::formatOf(d), VideoFormat::landscape) << "the stage layouts' format";
    shows(activity->settings(), VideoQuality::fullHD1080, VideoFormat::square, MediaTransition::slide,
          MapLayer::openTopoMap, false);
    // The raid's progress names its steps, the activity's its share.
    EXPECT_EQ(raid->progressText(), QString());
    EXPECT_EQ(activity->progressText(), QStringLiteral("Génération de la vidéo… 0 %"));

    Raid stored, draft;
    stored.name = "Alpes 2025/été";
    draft.name = "Brouillon";
    ActivitySummary stage;
    raidSource(*raid).setFilm(stored, draft, {stage, stage, stage});
    // The name comes from the stored raid and not from the unsaved draft, with the slash made safe
    // for a file.
    EXPECT_EQ(raid->source().fileName(), QStringLiteral("Alpes 2025-été.mp4"));
    // At 30 frames a second, the opening and the closing card are each cut to whole frames, and
    // each of the three stages adds a fixed number, whatever its length.
    EXPECT_EQ(raid->source().frameCount(raid->settings()),
              static_cast<int>(RaidVideoExporter::introSeconds * 30) +
                  static_cast<int>(RaidVideoExporter::outroSeconds * 30) + 3 * Film::trackFrames);
}

// The raid's name is escaped for HTML, and the date element is written even when the dates or the
// name are empty.
TEST(RaidFilmTexts, TheFilmPageAlwaysWritesTheRaidsDates)
{
    struct Case {
        const char* name;
        const char* dates;
        const char* heading;
    };
    for (const Case& c : {Case{"Tour & <Alpes>", "du 2 au 5 juin 2024", "<h1>Tour &amp; &lt;Alpes&gt;</h1>"},
                          Case{"", "du 2 au 5 juin 2024", "<h1></h1>"}, Case{"Sans dates", "", "<h1>Sans dates</h1>"}}) {
        const std::string page = ActivityFilm::raidFilmPageHTML(c.name, c.dates);
        // The heading, the date and the end of the header are searched as one piece, so nothing
        // may stand between them.
        EXPECT_NE(page.find(c.heading + std::string("<div class=\"date\">") + c.dates + "</div></header>"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<video src=\"film.mp4\""), std::string::npos);
    }
    // With a name, the page is the activity film's.
    EXPECT_EQ(ActivityFilm::raidFilmPageHTML("Alpes", "juin"), ActivityFilm::filmPageHTML("Alpes", "juin"));
}

TEST(RaidFilmTexts, StatusNameProgressAndSummary)
{
    EXPECT_EQ(RaidFilm::stageStatus(2, 5), QStringLiteral("Étape 2/5…"));
    EXPECT_EQ(ActivityFilm::fileName("Alpes 2025/été"), QStringLiteral("Alpes 2025-été.mp4"));
    EXPECT_DOUBLE_EQ(FilmProgress::shown(0.86, false), 0.86);
    // With the flag set, the share is halved: 0.86 becomes 0.43.
    EXPECT_DOUBLE_EQ(FilmProgress::shown(0.86, true), 0.43);

    // No stage: every figure at zero and no pause row.
    const auto none = RaidFilm::summary({}, 0, 0);
    ASSERT_EQ(none.size(), 5u);
    EXPECT_EQ(none[0], (VideoSummaryLine{"Étapes", "0"}));
    EXPECT_EQ(none[1], (VideoSummaryLine{"Distance", "0 m"}));
    EXPECT_EQ(none[2], (VideoSummaryLine{"Durée", "0 min"}));
    EXPECT_EQ(none[3], (VideoSummaryLine{"Dénivelé +", "0 m"}));
    EXPECT_EQ(none[4], (VideoSummaryLine{"En mouvement", "0 min"}));

    ActivitySummary a, b;
    a.distance = 12000;
    a.duration = 3600;
    a.elevationGain = 400.5;
    b.distance = 300;
    b.duration = 1800;
    b.elevationGain = 100;
    // The moving time and the pause are given here and not taken from the stages. The gains add up
    // to 500.5 before rounding, which gives 501 m, and the pause of 600 s adds a sixth row.
    const auto two = RaidFilm::summary({a, b}, 4000, 600);
    ASSERT_EQ(two.size(), 6u);
    EXPECT_EQ(two[0].value, "2");
    EXPECT_EQ(two[3].value, "501 m");
    EXPECT_EQ(two[5], (VideoSummaryLine{"En pause", "10 min"}));

    // From the stages alone: their stored moving durations, the pause the rest
    // of their durations, none under a minute.
    struct Case {
        double moving, duration;
        const char* shownMoving;
        const char* shownPause; ///< null: no pause row
    };
    // The pause is the duration less the moving time. 3630 − 3600 leaves 30 s, too little for a
    // row. 4000 − 3000 leaves 1000 s, shown as 16 min, and 27000 − 23340 leaves 3660 s, shown as 1
    // h 01.
    for (const Case& c : {Case{3600, 3630, "1 h 00", nullptr}, Case{3000, 4000, "50 min", "16 min"},
                          Case{23340, 27000, "6 h 29", "1 h 01"}}) {
        SCOPED_TRACE(c.shownMoving);
        ActivitySummary first, second;
        // Each total is split over two stages, so the rows are only right if the stages are added
        // up.
        first.movingDuration = c.moving / 2;
        first.duration = c.duration / 2;
        second.movingDuration = c.moving / 2;
        second.duration = c.duration / 2;
        const auto lines = RaidFilm::summary({first, second});
        ASSERT_EQ(lines.size(), c.shownPause ? 6u : 5u);
        EXPECT_EQ(lines[4], (VideoSummaryLine{"En mouvement", c.shownMoving}));
        if (c.shownPause)
            EXPECT_EQ(lines[5], (VideoSummaryLine{"En pause", c.shownPause}));
    }

    // From the stage pages' figures: their sums, rounded once as the raid site's
    // overview rounds them (no page's rounding added thirty times), the pause the
    // rest of that duration.
    struct PagesCase {
        double moving, duration; ///< of each of the two pages
        const char* shownDuration;
        const char* shownMoving;
        const char* shownPause; ///< null: no pause row
    };
    // The values count twice, once for each page. 5430.5 gives 10861 s, or 3 h 01, whereas cutting
    // each page to 90 minutes first would give 3 h 00. Its pause is 2 · 28.5 = 57 s, under a
    // minute, so there is no row. The last case has 2 · 1800 = 3600 s of pause, exactly 1 h 00.
    for (const PagesCase& c : {PagesCase{5430.5, 5459, "3 h 01", "3 h 01", nullptr},
                               PagesCase{1500, 2000, "1 h 06", "50 min", "16 min"},
                               PagesCase{5459, 7259, "4 h 01", "3 h 01", "1 h 00"}}) {
        SCOPED_TRACE(c.shownMoving);
        ActivitySummary stage;
        // One second for each stage would show as 0 min, so a summary that read the stored values
        // would fail at once.
        stage.duration = 1; // the stored figures are not read
        stage.movingDuration = 1;
        const Pages::PageFigures page{0, 0, 0, c.duration, c.moving, c.duration - c.moving};
        const auto lines = RaidFilm::summary({stage, stage}, {page, page});
        ASSERT_EQ(lines.size(), c.shownPause ? 6u : 5u);
        EXPECT_EQ(lines[2], (VideoSummaryLine{"Durée", c.shownDuration}));
        // The pages' moving time is the pause setting's: its own label.
        EXPECT_EQ(lines[4], (VideoSummaryLine{"En mouvement", c.shownMoving}));
        if (c.shownPause)
            EXPECT_EQ(lines[5], (VideoSummaryLine{"En pause", c.shownPause}));
    }
}

TEST(RaidFilmTexts, ExporterTextsShownByTheScreen)
{
    EXPECT_EQ(errorDescription(RaidVideoErrorKind::noStages),
              std::string_view("Aucune étape avec un tracé exploitable dans ce raid."));
}


// ---- Stage film layouts and templates

class RaidLayoutTest : public RaidModelTest {
protected:
    // Stage b starts a day after a, so the tests can rely on members()[0] being a and members()[1]
    // being b.
    void SetUp() override
    {
        a = add({.title = "a", .start = 1.7e9});
        b = add({.title = "b", .start = 1.7e9 + 86400});
        raid = raidOf({a, b});
    }
    /// A screen whose stages and stored layouts are read.
    std::unique_ptr<RaidScreenModel> open()
    {
        auto s = screen(raid);
        // A quick read lands inside the constructor already: the state says
        // when it is in, a signal spied on afterwards may never come.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return s->members().size() == 2 && !s->isReadingTracks() && !s->isReadingLayouts(); }, 5000));
        return s;
    }
    // Layouts are written in the background, so the column's writer has to be idle before the
    // store is read. Nothing stored and bytes that are no layout both give nullopt.
    std::optional<VideoLayout> storedLayout(const Uuid& id)
    {
        auto idle = ColumnWriter::forItem(hub.repository(), "videoLayoutData", id)->whenIdle();
        EXPECT_TRUE(QTest::qWaitFor([&] { return idle.isFinished(); }, 10000));
        const auto bytes = hub.repository().fetchVideoLayoutData(id);
        return bytes ? videoLayoutFromBytes(*bytes) : std::nullopt;
    }
    // The raw text of the setting, so a test can see whether an unreadable list was left
    // untouched. It is empty when no template was saved.
    std::string storedTemplates() { return hub.defaults().value(PreferenceKeys::videoUserTemplates); }

    Uuid a, b, raid;
    // Differs from the landscape default and from the template selected at opening, so it counts
    // as modified in the sheet and can be recognized when it is read back.
    const VideoLayout custom{{0.1, 0.1, 0.5, 0.8}, {0.62, 0.1, 0.3, 0.3}, LayoutZone{0.62, 0.5, 0.3, 0.2}};
};

TEST_F(RaidLayoutTest, TheSheetOpensOnTheFormatsDefaultAndItsTemplate)
{
    struct Case {
        const char* format;
        std::optional<std::string> selected;
        QString label;
        QString formatName;
        double aspect;
    };
    // No template has the square format's default layout, so the sheet opens without a selection.
    // A format name that is not known is treated as landscape.
    const Case cases[] = {
        {"landscape", "builtin.sidebyside", QStringLiteral("16:9 côte à côte"), QStringLiteral("Paysage 16:9"), 16.0 / 9},
        {"portrait", "builtin.story", QStringLiteral("Story portrait"), QStringLiteral("Portrait 9:16"), 9.0 / 16},
        {"square", std::nullopt, QStringLiteral("Modèle"), QStringLiteral("Carré 1:1"), 1},
        {"cinémascope", "builtin.sidebyside", QStringLiteral("16:9 côte à côte"), QStringLiteral("Paysage 16:9"), 16.0 / 9},
    };
    for (const Case& c : cases) {
        // Set before the screen is opened, so the sheet meets the format as it would after a
        // restart.
        hub.defaults().set(PreferenceKeys::raidVideoFormat, std::string(c.format));
        auto s = open();
        RaidStageLayouts& l = s->stageLayouts();
        l.openStageLayoutEditor(s->members()[0]);
        EXPECT_EQ(l.editingStageId(), a) << c.format;
        EXPECT_EQ(l.editingLayout(), VideoLayout::defaultLayout(l.format())) << c.format;
        EXPECT_EQ(l.editingTemplateId(), c.selected) << c.format;
        EXPECT_EQ(l.selectedTemplateName(), c.label) << c.format;
        // "• modifié" shows when no template has the layout.
        EXPECT_EQ(l.matchesSelectedTemplate(), c.selected.has_value()) << c.format;
        EXPECT_TRUE(l.helpText().endsWith(QStringLiteral("Format : ") + c.formatName + u'.')) << c.format;
        EXPECT_DOUBLE_EQ(l.aspect(), c.aspect) << c.format;
    }
}

TEST_F(RaidLayoutTest, TheProfileToggleResetAndCancel)
{
    auto s = open();
    RaidStageLayouts& l = s->stageLayouts();
    l.openStageLayoutEditor(s->members()[0]);
    const VideoLayout standard = VideoLayout::defaultLayout(VideoFormat::landscape);
    VideoLayout moved = standard;
    // A profile zone of the user's own, which switching the profile off and on again is expected
    // to lose.
    moved.profile = LayoutZone{0.1, 0.7, 0.3, 0.2};
    l.setEditingLayout(moved);
    l.setProfile(false);
    EXPECT_FALSE(l.editingLayout().profile);
    // Switching the profile off touches nothing but the profile; the trace keeps its zone.
    EXPECT_EQ(l.editingLayout().trace, standard.trace);
    // On again: the format's own profile zone, not the one moved before.
    l.setProfile(true);
    EXPECT_EQ(l.editingLayout().profile, standard.profile);
    l.setEditingLayout(custom);
    l.resetEditingLayout();
    EXPECT_EQ(l.editingLayout(), standard);
    EXPECT_EQ(l.editingTemplateId(), "builtin.sidebyside");
    // Closing without saving keeps nothing.
    l.setEditingLayout(custom);
    l.cancelLayoutEditing();
    EXPECT_FALSE(l.editingStageId());
    // Cancelling drops the edited layout in both places: the stage shows the default again and
    // nothing reaches the store.
    EXPECT_EQ(l.layoutForStage(a), standard);
    EXPECT_EQ(storedLayout(a), std::nullopt);
}

TEST_F(RaidLayoutTest, ASavedLayoutIsStoredWithTheActivityAndFoundAgain)
{
    {
        auto s = open();
        RaidStageLayouts& l = s->stageLayouts();
        // Connected before the save, because the change is announced within the call.
        QSignalSpy rows(&l, &RaidStageLayouts::layoutsChanged);
        l.openStageLayoutEditor(s->members()[0]);
        l.setEditingLayout(custom);
        l.saveStageLayout();
        // The row's picture has it at once; the store follows.
        EXPECT_FALSE(l.editingStageId());
        EXPECT_EQ(l.layoutForStage(a), custom);
        EXPECT_GE(rows.count(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return l.layoutWrites() == 1; }, 5000));
        EXPECT_EQ(storedLayout(a), custom);
        EXPECT_EQ(l.layoutForStage(b), VideoLayout::defaultLayout(VideoFormat::landscape));

        // A layout that cannot be written is not stored, and the stored one stays.
        VideoLayout broken = custom;
        // JSON has no way to write a NaN, so this layout cannot be turned into stored bytes.
        broken.trace.w = std::numeric_limits<double>::quiet_NaN();
        l.openStageLayoutEditor(s->members()[0]);
        EXPECT_EQ(l.editingLayout(), custom);
        l.setEditingLayout(broken);
        l.saveStageLayout();
        // Tested with isnan because a NaN is not equal even to itself. The screen goes on showing
        // the layout it was given, although the store keeps the former one and no second write is
        // counted.
        EXPECT_TRUE(std::isnan(l.layoutForStage(a).trace.w));
        EXPECT_EQ(storedLayout(a), custom);
        EXPECT_EQ(l.layoutWrites(), 1);
    }
    // Reopened: the raid screen and the activity's own film find it.
    auto again = open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->stageLayouts().layoutForStage(a) == custom; }, 5000));
    std::unique_ptr<FilmController> film(makeActivityFilm(hub, a));
    // The activity's film reads its stored layout while the sheet is prepared, so currentLayout is
    // only meaningful after this has ended.
    test::await(activitySource(*film).prepareSheet());
    EXPECT_EQ(activitySource(*film).currentLayout(), custom);
    // Data that is no layout leaves the stage on the default.
    hub.repository().updateVideoLayoutData(b, std::vector<std::uint8_t>{'{', 'x'});
    auto third = open();
    // Waiting for a's layout shows that the stored layouts have arrived. Without it, b's default
    // could merely mean that nothing had been read yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return third->stageLayouts().layoutForStage(a) == custom; }, 5000));
    EXPECT_EQ(third->stageLayouts().layoutForStage(b), VideoLayout::defaultLayout(VideoFormat::landscape));
}

TEST_F(RaidLayoutTest, TemplatesAreSavedRenamedUpdatedAndDeleted)
{
    // These settings belong to the raid's film. A template saved from the sheet takes them along,
    // which is checked field by field further down.
    hub.defaults().set(PreferenceKeys::raidVideoQuality, std::string("fullHD1080"));
    hub.defaults().set(PreferenceKeys::raidVideoTransition, std::string("zoom"));
    hub.defaults().set(PreferenceKeys::raidVideoMapLayer, std::string("osm"));
    hub.defaults().set(PreferenceKeys::raidVideoHeartRate, false);
    auto s = open();
    RaidStageLayouts& l = s->stageLayouts();
    l.openStageLayoutEditor(s->members()[0]);
    // The suggestion is built from the selected template's name.
    EXPECT_EQ(l.proposedTemplateName(), QStringLiteral("16:9 côte à côte copie"));
    // A blank name stores nothing and keeps the selection.
    EXPECT_FALSE(l.saveTemplateAs(QStringLiteral(" \t\n ")));
    EXPECT_TRUE(storedTemplates().empty());
    EXPECT_EQ(l.editingTemplateId(), "builtin.sidebyside");
    // Built-in templates cannot be renamed or deleted.
    EXPECT_FALSE(l.renameSelectedTemplate(QStringLiteral("Autre")));
    l.deleteSelectedTemplate();
    EXPECT_EQ(l.editingTemplateId(), "builtin.sidebyside");

    l.setEditingLayout(custom);
    EXPECT_FALSE(l.matchesSelectedTemplate());
    ASSERT_TRUE(l.saveTemplateAs(QStringLiteral("  Col du Galibier ")));
    // A copy of the list, so t stays valid and keeps its values while the stored template is
    // updated, renamed and deleted below.
    const auto mine = l.userTemplates();
    ASSERT_EQ(mine.size(), 1u);
    const VideoTemplate& t = mine.back();
    EXPECT_EQ(t.name, "Col du Galibier");
    EXPECT_TRUE(t.id.starts_with("user.")) << t.id;
    // The five characters skipped are the prefix "user."; what follows must be a complete
    // identifier.
    EXPECT_TRUE(Uuid::parse(t.id.substr(5)).has_value());
    EXPECT_EQ(t.id.substr(5), Uuid::parse(t.id.substr(5))->toString()) << "upper-case identifier";
    EXPECT_FALSE(t.builtin);
    EXPECT_EQ(t.layout, custom);
    EXPECT_EQ(t.quality, VideoQuality::fullHD1080);
    EXPECT_EQ(t.format, VideoFormat::landscape);
    EXPECT_EQ(t.transition, MediaTransition::zoom);
    EXPECT_EQ(t.mapLayerRaw, "osm");
    EXPECT_FALSE(t.showHeartRate);
    EXPECT_TRUE(t.showIntro && t.showOutro);
    EXPECT_TRUE(l.isSelected(t.id));
    EXPECT_TRUE(l.matchesSelectedTemplate());
    EXPECT_EQ(l.selectedTemplateName(), QStringLiteral("Col du Galibier"));

    // "Réinitialiser" keeps the selection and marks it modified; "Mettre à jour" takes the layout.
    l.resetEditingLayout();
    EXPECT_TRUE(l.isSelected(t.id));
    EXPECT_FALSE(l.matchesSelectedTemplate());
    l.updateSelectedTemplate();
    EXPECT_EQ(l.userTemplates()[0].layout, VideoLayout::defaultLayout(VideoFormat::landscape));
    EXPECT_EQ(l.userTemplates()[0].name, "Col du Galibier");
    EXPECT_TRUE(l.matchesSelectedTemplate());
    EXPECT_TRUE(l.renameSelectedTemplate(QStringLiteral("Lautaret")));
    EXPECT_EQ(l.userTemplates()[0].name, "Lautaret");
    // Updating and renaming leave the settings saved with the template alone.
    EXPECT_EQ(l.userTemplates()[0].quality, VideoQuality::fullHD1080);

    // Applying a template changes the layout only, never the raid film's settings.
    l.applyTemplate(VideoTemplate::builtins()[2]);
    EXPECT_EQ(l.editingLayout(), VideoTemplate::builtins()[2].layout);
    EXPECT_EQ(hub.defaults().value(PreferenceKeys::raidVideoFormat), "landscape");
    l.applyTemplate(l.userTemplates()[0]);
    // Remembered to show that deleting a template takes away the selection and the name but not
    // the layout being edited.
    const VideoLayout before = l.editingLayout();
    l.deleteSelectedTemplate();
    EXPECT_TRUE(l.userTemplates().empty());
    EXPECT_FALSE(l.editingTemplateId());
    EXPECT_EQ(l.selectedTemplateName(), QStringLiteral("Modèle"));
    EXPECT_FALSE(l.matchesSelectedTemplate());
    EXPECT_EQ(l.editingLayout(), before);
    // With nothing selected there is no name to build on, so a fixed one is proposed.
    EXPECT_EQ(l.proposedTemplateName(), QStringLiteral("Ma disposition"));
}

TEST_F(RaidLayoutTest, AStoredTemplateListThatCannotBeReadSurvivesASave)
{
    // A readable template in its stored form, placed next to a damaged one in the last case.
    const std::string good = JsonText::dump(toJson(VideoTemplate::builtins()[1])).value();
    struct Case {
        std::string stored;
        std::size_t readable;
        bool kept; ///< the text stays as it was
    };
    // Text that is not JSON, or not a list, cannot take another element and is kept as it is. A
    // list with one damaged element still can, so the new template is added to it.
    const Case cases[] = {
        {"pas du JSON", 0, true},
        {R"({"id": "user.1"})", 0, true},
        {R"([{"name": "abîmé"}, )" + good + "]", 1, false},
    };
    for (const Case& c : cases) {
        hub.defaults().set(PreferenceKeys::videoUserTemplates, c.stored);
        auto s = open();
        RaidStageLayouts& l = s->stageLayouts();
        l.openStageLayoutEditor(s->members()[0]);
        EXPECT_EQ(l.userTemplates().size(), c.readable) << c.stored;
        // True here only says that the name was accepted. Whether the template was stored shows in
        // the setting's text and in the selection.
        EXPECT_TRUE(l.saveTemplateAs(QStringLiteral("Nouveau")));
        if (c.kept) {
            EXPECT_EQ(storedTemplates(), c.stored);
            EXPECT_EQ(l.editingTemplateId(), "builtin.sidebyside") << "a template that was not stored is not selected";
            continue;
        }
        // Element by element: the unreadable one where it was, the new one last.
        const Json stored = JsonText::parse(storedTemplates()).value();
        // The damaged element, the readable one and the new one: saving works on the stored
        // elements and not on the templates it could read, which would have lost the first.
        ASSERT_EQ(stored.size(), 3u) << storedTemplates();
        EXPECT_EQ(stored[0], JsonText::parse(std::string_view(R"({"name": "abîmé"})")).value());
        EXPECT_EQ(stored[2]["name"], "Nouveau");
        EXPECT_EQ(l.selectedTemplateName(), QStringLiteral("Nouveau"));
    }
}

TEST_F(RaidLayoutTest, ThePreviewOfAStageTrackKeepsFewerThan800Points)
{
    // 1000 points are thinned to 500, while 399 are few enough to be kept whole. A single point
    // makes no line, so its preview is empty.
    const std::pair<int, std::size_t> cases[] = {{1000, 500}, {399, 399}, {1, 0}};
    for (const auto& [count, expected] : cases) {
        Track points(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            points[std::size_t(i)].latitude = 45 + 0.0001 * i;
            points[std::size_t(i)].longitude = 6 + 0.0002 * std::sin(i / 50.0);
        }
        hub.repository().updateTrack(a, TrackPointCodec::encode(points), ActivityStats::fromPoints(points));
        auto s = open();
        RaidStageLayouts& l = s->stageLayouts();
        // Connected before the sheet opens, since both signals may come within the call and would
        // otherwise be missed.
        QSignalSpy preview(&l, &RaidStageLayouts::previewChanged);
        l.openStageLayoutEditor(s->members()[0]);
        // Opened (at once), then the preview read (possibly within the call).
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.count() >= 2; }, 5000)) << count;
        EXPECT_EQ(l.editingTracePoints().points.size(), expected) << count;
        // The preview's points are fractions of the drawing area, from 0 to 1 on both axes,
        // whatever the track's extent.
        for (const QPointF& p : l.editingTracePoints().points)
            EXPECT_TRUE(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1);
    }
}

TEST_F(RaidLayoutTest, APreviewReadForAnEarlierOpeningIsDropped)
{
    Track long_(1000);
    for (std::size_t i = 0; i < long_.size(); ++i) {
        long_[i].latitude = 45 + 0.0001 * double(i);
        long_[i].longitude = 6;
    }
    // With 1000 points, a's preview would have 500, a number by which it can be recognized if it
    // turns up in b's sheet.
    hub.repository().updateTrack(a, TrackPointCodec::encode(long_), ActivityStats::fromPoints(long_));
    HeldReads reads(hub.repository());
    auto session = std::make_shared<ItemSession>(hub, ItemIdentity{ItemKind::raid, raid, std::nullopt}, reads.reader());
    auto s = screen(raid, session);
    // The map's own reads must be over before a is held, or the hold could catch one of them in
    // place of the preview's read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s->members().size() == 2 && !s->isReadingTracks() && !s->isReadingLayouts(); }, 5000));
    RaidStageLayouts& l = s->stageLayouts();
    // The map has already read a, so the preview's read only shows as an increase over this
    // number.
    const int mapReads = reads.reads(a);

    // Stage a's preview is held back; the sheet is closed and opened on b.
    reads.hold(a);
    l.openStageLayoutEditor(s->members()[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.reads(a) > mapReads; }, 5000));
    EXPECT_TRUE(l.editingTracePoints().empty());
    l.cancelLayoutEditing();
    l.openStageLayoutEditor(s->members()[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.editingTracePoints().empty(); }, 5000));
    const ActivityFilm::TracePreview shown = l.editingTracePoints();
    // Makes sure that the preview now shown is b's, so that an unchanged preview at the end really
    // means that a's was dropped.
    ASSERT_NE(shown.points.size(), 500u);

    // a's read lands late and is dropped: b's sheet keeps b's preview.
    QSignalSpy preview(&l, &RaidStageLayouts::previewChanged);
    reads.release();
    ASSERT_TRUE(test::quiesce()); // a's read has come back and been dropped
    // Dropping the late read sends no signal either, so the sheet is not redrawn for nothing.
    EXPECT_EQ(preview.count(), 0);
    EXPECT_EQ(l.editingTracePoints(), shown);
    EXPECT_EQ(l.editingStageId(), b);
}

} // namespace
} // namespace corvel
