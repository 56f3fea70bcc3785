/*
 * Pins down the film's choices and the forms in which they are stored: pixel sizes, labels,
 * layouts, templates, settings and the clock text. Layouts and templates go through JSON and back,
 * and must come out equal to what went in. Reading is lenient with optional values, which fall
 * back to a default, and strict with required ones, which make the whole item unreadable. The
 * settings tests write to a temporary folder, so they neither read nor change a user's own
 * preferences.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeZoneScope.h"
#include "video/Film/FilmFormats.h"
#include "video/Film/FilmSettings.h"
#include "video/Film/TrackVideoRecords.h"
#include "video/Film/VideoTemplate.h"

namespace corvel {
namespace {

// The base is the frame's smaller side; the other is worked out from the format's ratio and
// brought to an even number of pixels.
TEST(FilmFormats, PixelSizesOfTheSixQualityAndFormatPairs)
{
    struct Case {
        VideoFormat format;
        int base;
        int width, height;
    };
    for (const Case& c : std::initializer_list<Case>{{VideoFormat::landscape, 720, 1280, 720},
                                                     {VideoFormat::square, 720, 720, 720},
                                                     {VideoFormat::portrait, 720, 720, 1280},
                                                     {VideoFormat::landscape, 1080, 1920, 1080},
                                                     {VideoFormat::square, 1080, 1080, 1080},
                                                     {VideoFormat::portrait, 1080, 1080, 1920},
                                                     // 100 × 16 / 9 = 177.8 → 178 (even); 99 → 176 exactly; 45 → 80;
                                                     // 27 × 16 / 9 = 48; 30 → 53.3 → 53, odd → 54.
                                                     {VideoFormat::landscape, 100, 178, 100},
                                                     {VideoFormat::portrait, 30, 30, 54}}) {
        // The base is printed on failure, since the loop would otherwise not tell which pair went
        // wrong.
        EXPECT_EQ(pixelSize(c.format, c.base), std::make_pair(c.width, c.height)) << c.base;
    }
    EXPECT_EQ(baseHeight(VideoQuality::hd720), 720);
    EXPECT_EQ(baseHeight(VideoQuality::fullHD1080), 1080);
    EXPECT_DOUBLE_EQ(aspectRatio(VideoFormat::portrait), 0.5625);
    EXPECT_NEAR(aspectRatio(VideoFormat::landscape), 1.7777777, 1e-6);
}

TEST(FilmFormats, LabelsAndRawValuesInPickerOrder)
{
    std::vector<std::string_view> labels;
    // The order of the cases is checked along with their labels, because the picker shows them in
    // that order.
    for (MediaTransition t : allCases<MediaTransition>())
        labels.push_back(label(t));
    EXPECT_EQ(labels, (std::vector<std::string_view>{"Aucune", "Fondu", "Zoom", "Glissement"}));
    EXPECT_EQ(label(VideoQuality::fullHD1080), "Full HD (1080p)");
    EXPECT_EQ(label(VideoFormat::square), "Carré 1:1");
    EXPECT_EQ(fromRawValue<VideoQuality>("fullHD1080"), VideoQuality::fullHD1080);
    // Raw values are matched with their case: "portrait" would be read, "Portrait" is not.
    EXPECT_EQ(fromRawValue<VideoFormat>("Portrait"), std::nullopt);
    EXPECT_EQ(label(VideoInsetSize::large), "Grande");
    EXPECT_EQ(fractions(VideoInsetSize::small), std::make_pair(0.42, 0.46));
}

TEST(FilmFormats, TheLandscapeProfileZoneInA720Frame)
{
    // The zone is stored as fractions of the frame: 768 / 1280 = 0.6 across and 532.8 / 720 = 0.74
    // down, with a size of 0.38 by 0.22.
    const QRectF r = Film::zoneRect(*VideoLayout::defaultLayout(VideoFormat::landscape).profile, 1280, 720);
    EXPECT_DOUBLE_EQ(r.x(), 768);
    EXPECT_NEAR(r.y(), 532.8, 1e-9);
    EXPECT_NEAR(r.width(), 486.4, 1e-9);
    EXPECT_NEAR(r.height(), 158.4, 1e-9);
    // The unit follows the smaller side: a 1080 × 1920 portrait frame is laid out as 1920 × 1080.
    EXPECT_DOUBLE_EQ(Film::scaleUnit(1920, 1080), 1.5);
    EXPECT_DOUBLE_EQ(Film::scaleUnit(1080, 1920), 1.5);
    EXPECT_DOUBLE_EQ(Film::scaleUnit(720, 720), 1.0);
}

TEST(FilmLayouts, JsonLeavesOutAMissingProfileAndReadsNullAsNone)
{
    VideoLayout layout = VideoLayout::defaultLayout(VideoFormat::square);
    layout.profile.reset();
    // Comparing the text itself fixes the order of the members and shows that a missing profile is
    // left out, not written as null.
    EXPECT_EQ(*JsonText::dump(toJson(layout)),
              R"({"trace":{"x":0.0,"y":0.0,"w":1.0,"h":0.8},"media":{"x":0.08,"y":0.06,"w":0.84,"h":0.62}})");
    EXPECT_EQ(videoLayoutFromJson(toJson(layout)), layout);
    const auto withNull = JsonText::parse(
        R"({"profile":null,"media":{"x":0,"y":0,"w":1,"h":1},"trace":{"x":0,"y":0,"w":1,"h":1}})");
    const auto read = videoLayoutFromJson(*withNull);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->profile);
    // The trace zone has no "h": one incomplete zone makes the whole layout unreadable.
    EXPECT_FALSE(videoLayoutFromJson(*JsonText::parse(R"({"trace":{"x":0,"y":0,"w":1}, "media":{"x":0,"y":0,"w":1,"h":1}})")));
    // A layout with a profile and one without differ; two without agree on trace and media alone.
    EXPECT_NE(VideoLayout::defaultLayout(VideoFormat::square), layout);
    const VideoLayout full = VideoLayout::defaultLayout(VideoFormat::portrait);
    EXPECT_EQ(videoLayoutFromJson(toJson(full)), full);
}

TEST(FilmTemplates, TheFourBuiltIns)
{
    const auto& b = VideoTemplate::builtins();
    ASSERT_EQ(b.size(), 4u);
    std::vector<std::pair<std::string, std::string>> names;
    for (const VideoTemplate& t : b) {
        names.emplace_back(t.id, t.name);
        EXPECT_TRUE(t.builtin);
        EXPECT_EQ(t.transition, MediaTransition::fade);
        EXPECT_EQ(t.mapLayerRaw, "ign_scan25");
    }
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"builtin.sidebyside", "16:9 côte à côte"},
                                                                         {"builtin.fullscreen", "16:9 plein écran"},
                                                                         {"builtin.square", "Carré réseaux"},
                                                                         {"builtin.story", "Story portrait"}}));
    // The square template is the one checked for having no profile; its media zone also differs
    // from the 0.84 by 0.62 of the square format's default layout.
    EXPECT_EQ(b[2].quality, VideoQuality::fullHD1080);
    EXPECT_FALSE(b[2].layout.profile);
    EXPECT_EQ(b[2].layout.media, (LayoutZone{0.06, 0.06, 0.88, 0.72}));
    EXPECT_EQ(b[3].layout, VideoLayout::defaultLayout(VideoFormat::portrait));
    EXPECT_TRUE(b[3].showHeartRate);
    EXPECT_FALSE(b[1].showHeartRate);
    // Both calls must return the same list, so a reference to a built-in stays good after later
    // calls.
    EXPECT_EQ(&VideoTemplate::builtins(), &b);
}

// Holds just the five required members. The tests below parse it afresh and then spoil one part at
// a time, so a change here reaches several of them.
constexpr const char* minimal =
    R"({"id":"user.A","name":"Court","quality":"hd720","format":"square",)"
    R"("layout":{"trace":{"x":0,"y":0,"w":1,"h":1},"media":{"x":0,"y":0,"w":1,"h":1}}})";

TEST(FilmTemplates, AMinimalTemplateTakesTheDefaults)
{
    const auto t = videoTemplateFromJson(*JsonText::parse(minimal));
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->builtin);
    EXPECT_EQ(t->transition, MediaTransition::fade);
    EXPECT_TRUE(t->showHeartRate && t->showIntro && t->showOutro);
    EXPECT_EQ(t->mapLayerRaw, "ign_scan25");
    // Writing fills in the defaults, and reading that fuller text gives an equal template.
    EXPECT_EQ(videoTemplateFromJson(toJson(*t)), t);
    // Members are written in their order, all present.
    const std::string text = *JsonText::dump(toJson(*t));
    // The first 60 characters end inside the value "square", which is enough to fix the order of
    // the first four members.
    EXPECT_EQ(text.substr(0, 60), R"({"id":"user.A","name":"Court","quality":"hd720","format":"sq)");
    EXPECT_NE(text.find(R"("builtin":false,"transition":"fade","showHeartRate":true,"showIntro":true,"showOutro":true,"mapLayerRaw":"ign_scan25"})"),
              std::string::npos);
}

TEST(FilmTemplates, BadOptionalMembersFallBackAndBadRequiredOnesMakeItUnreadable)
{
    Json j = *JsonText::parse(minimal);
    // Three ways for an optional member to be bad: an unknown name, a value of the wrong type, and
    // null. Each gives the same default as leaving it out.
    j["transition"] = "dissolve";
    j["showIntro"] = "no";
    j["mapLayerRaw"] = nullptr;
    const auto t = videoTemplateFromJson(j);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->transition, MediaTransition::fade);
    EXPECT_TRUE(t->showIntro);
    EXPECT_EQ(t->mapLayerRaw, "ign_scan25");
    for (const char* member : {"id", "name", "quality", "format", "layout"}) {
        // Parsed again on each turn, so that only one member is missing at a time.
        Json broken = *JsonText::parse(minimal);
        broken.erase(member);
        EXPECT_FALSE(videoTemplateFromJson(broken)) << member;
    }
    Json badQuality = *JsonText::parse(minimal);
    // A required member that is present but unknown counts as unreadable too; falling back to
    // another quality would silently change the user's template.
    badQuality["quality"] = "4k";
    EXPECT_FALSE(videoTemplateFromJson(badQuality));
}

TEST(FilmTemplates, AnUnreadableStoredTemplateIsKeptAndTheOthersRead)
{
    EXPECT_TRUE(UserTemplates::read("").templates().empty());
    // Text that is not JSON reads as an empty list, just as an empty text does.
    EXPECT_TRUE(UserTemplates::read("pas du JSON").templates().empty());
    Json bad = *JsonText::parse(minimal);
    bad["quality"] = "4k";
    bad["id"] = "user.B";
    // The damaged entry comes second, after the readable one, so that its place can be checked
    // once a third is added.
    const std::string stored = "[" + std::string(minimal) + "," + *JsonText::dump(bad) + "]";
    UserTemplates list = UserTemplates::read(stored);
    ASSERT_EQ(list.templates().size(), 1u);
    EXPECT_EQ(list.templates()[0].id, "user.A");
    // The damaged entry is counted but not listed, so callers see one template while two are
    // stored.
    EXPECT_EQ(list.unreadableCount(), 1u);

    // Renaming the readable one and adding another leaves the damaged one where it was, unchanged.
    std::vector<VideoTemplate> edited = list.templates();
    edited[0].name = "Renommé";
    VideoTemplate added = VideoTemplate::builtins()[0];
    added.id = "user.C";
    added.builtin = false;
    edited.push_back(added);
    // Callers hand back only the readable templates; the list itself remembers the damaged one and
    // where it stood. Here two go in and three are written, with the damaged one still at index 1.
    list.setTemplates(edited);
    const auto written = list.write();
    ASSERT_TRUE(written);
    const Json array = *JsonText::parse(*written);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0]["name"], "Renommé");
    // Compared as JSON, so the unknown quality "4k" must survive the rewrite as it was.
    EXPECT_EQ(array[1], bad);
    EXPECT_EQ(array[2]["id"], "user.C");
    EXPECT_EQ(UserTemplates::read(*written).templates().size(), 2u);

    // A zone that is not a number cannot be written: nothing to store.
    edited[0].layout.trace.w = std::nan("");
    list.setTemplates(edited);
    EXPECT_FALSE(list.write());
}

TEST(FilmSettingsTests, StoredTextsReadBackWithTheirFallbacks)
{
    test::TempDir dir;
    Settings defaults(dir / "Settings.json");
    // Nothing has been set yet, so these are the values a new user starts with.
    const FilmSettings fresh = FilmSettings::read(defaults);
    EXPECT_EQ(fresh.quality, VideoQuality::hd720);
    EXPECT_EQ(fresh.format, VideoFormat::landscape);
    EXPECT_EQ(fresh.transition, MediaTransition::fade);
    EXPECT_EQ(fresh.mapLayer, MapLayer::ignScan25);
    EXPECT_TRUE(fresh.heartRate && fresh.intro && fresh.outro);
    EXPECT_EQ(fresh.userTemplatesJSON, "");
    EXPECT_EQ(fresh.selectedTemplateID, "builtin.sidebyside");

    // Unknown names, a wrong capital and an unknown map layer fall back one by one, while the
    // valid transition and the switched-off intro beside them are still read.
    defaults.set(PreferenceKeys::videoQuality, "uhd");
    defaults.set(PreferenceKeys::videoFormat, "Square");
    defaults.set(PreferenceKeys::videoTransition, "slide");
    defaults.set(PreferenceKeys::videoMapLayer, "nowhere");
    defaults.set(PreferenceKeys::videoIntro, false);
    const FilmSettings read = FilmSettings::read(defaults);
    EXPECT_EQ(read.quality, VideoQuality::hd720);
    EXPECT_EQ(read.format, VideoFormat::landscape);
    EXPECT_EQ(read.transition, MediaTransition::slide);
    EXPECT_EQ(read.mapLayer, MapLayer::ignScan25);
    EXPECT_FALSE(read.intro);
    // A valid value stored later is taken up by the next read.
    defaults.set(PreferenceKeys::videoFormat, "portrait");
    EXPECT_EQ(FilmSettings::read(defaults).format, VideoFormat::portrait);
}

TEST(FilmSettingsTests, PauseThresholdZeroIsNoWaitAndAbsentIsFiveMinutes)
{
    test::TempDir dir;
    Settings defaults(dir / "Settings.json");
    // With nothing stored the threshold is 5 minutes, 5 × 60 = 300 s.
    EXPECT_DOUBLE_EQ(PauseRule::read(defaults).thresholdSeconds(), 300);
    EXPECT_DOUBLE_EQ(PauseRule::read(defaults).radiusMeters, 40);
    // Zero is a choice in its own right and must not be mistaken for an absent value, which would
    // give 300 s.
    defaults.set(PreferenceKeys::pauseThresholdMinutes, 0.0);
    EXPECT_DOUBLE_EQ(PauseRule::read(defaults).thresholdSeconds(), 0);
    // Goes by the key's plain name to store a text where a number belongs; the rule then reads as
    // if nothing were stored.
    defaults.set(std::string_view("pauseThresholdMinutes"), SettingValue(std::string("dix")));
    EXPECT_DOUBLE_EQ(PauseRule::read(defaults).thresholdSeconds(), 300);
}

TEST(FilmRecords, TheClockIsHoursAndMinutesInTheSystemZone)
{
    // The clock follows the system zone, so the test sets one; otherwise the result would depend
    // on the machine.
    const test::TimeZoneScope zone("Europe/Paris");
    // 2024-05-12 12:05:30 UTC is 14:05 in Paris (summer time).
    EXPECT_EQ(Film::clockText(dateFromSeconds(1715515530)), "14:05");
    // 1715472000 is midnight UTC on 12 May 2024. Two hours earlier is midnight in Paris, and 60 s
    // later the clock reads 00:01, with its leading zeros.
    EXPECT_EQ(Film::clockText(dateFromSeconds(1715472000 - 7200 + 60)), "00:01");
}

TEST(FilmRecords, ErrorTextsAndMediaKinds)
{
    EXPECT_EQ(errorDescription(TrackVideoErrorKind::noTrack), "La trace ne contient pas assez de points.");
    EXPECT_EQ(errorDescription(TrackVideoErrorKind::snapshotFailed), "Impossible de générer la carte de fond.");
    EXPECT_EQ(errorDescription(TrackVideoErrorKind::writerFailed), "Échec de l'écriture de la vidéo.");
    TrackVideoMedia m;
    // A medium whose kind was not set counts as a picture, not a video.
    EXPECT_FALSE(m.isVideo());
    m.kind = TrackVideoMedia::Kind::video;
    EXPECT_TRUE(m.isVideo());
}

} // namespace
} // namespace corvel
