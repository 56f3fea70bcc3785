/*
 * Renders made-up activities through organization patterns and compares the relative paths with
 * the expected ones. A test builds a descriptor, picks the default pattern or one of its own, and
 * hands render a calendar, so no result depends on the machine's time zone. Validation happens
 * earlier, in the constructor of the pattern, which throws before there is anything to render.
 */
#include <gtest/gtest.h>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Store/OrganizationPattern.h"

namespace corvel {
namespace {

ActivityDescriptor descriptor(ActivityType type, std::string title, Date start,
                              SourceFileFormat format = SourceFileFormat::gpx)
{
    return ActivityDescriptor{Uuid::random(), start, type, std::move(title), format};
}

std::string renderDefault(const ActivityDescriptor& d)
{
    return OrganizationPattern::defaultPattern().render(d, ZonedCalendar::utc());
}

TEST(OrganizationPattern, defaultPatternNamesAFilePerYearAndMonth)
{
    // Month and day are padded to two digits, 7 giving 07 and 5 giving 05. The activity shows as
    // rando, a word of its own and not the enumerator's name.
    const auto d = descriptor(ActivityType::hiking, "Lac Blanc", UtcCalendar::date(2024, 7, 5, 21, 30));
    EXPECT_EQ(renderDefault(d), "2024/07/2024-07-05_rando_lac-blanc.gpx");
    EXPECT_EQ(OrganizationPattern::defaultPattern().templateText(),
              "{year}/{month}/{year}-{month}-{day}_{activity}_{title}.{ext}");
}

TEST(OrganizationPattern, datesAreThoseOfTheStartInUtc)
{
    // 00:30 on 6 July at UTC+2 is 22:30 UTC on 5 July.
    auto d = descriptor(ActivityType::hiking, "Nuit", UtcCalendar::date(2024, 7, 5, 22, 30));
    EXPECT_EQ(renderDefault(d), "2024/07/2024-07-05_rando_nuit.gpx");
    d.startDate = UtcCalendar::date(2024, 12, 31, 22, 30); // 00:30 on 1 January 2025 at UTC+2
    // Folders and file name take their dates from one calendar. Adding 7200 seconds to 22:30 on 31
    // December gives 00:30 on 1 January, so in the next check year, month and day change together.
    EXPECT_EQ(renderDefault(d), "2024/12/2024-12-31_rando_nuit.gpx");
    // In a calendar of that zone the file would be dated the next day.
    EXPECT_EQ(OrganizationPattern::defaultPattern().render(d, ZonedCalendar::fixedOffset(7200)),
              "2025/01/2025-01-01_rando_nuit.gpx");
}

TEST(OrganizationPattern, extensionFollowsTheSourceFormat)
{
    const OrganizationPattern pattern("{title}.{ext}");
    const auto start = UtcCalendar::date(2024, 1, 1);
    const auto utc = ZonedCalendar::utc();
    EXPECT_EQ(pattern.render(descriptor(ActivityType::running, "a", start, SourceFileFormat::fit), utc), "a.fit");
    EXPECT_EQ(pattern.render(descriptor(ActivityType::running, "a", start, SourceFileFormat::tcx), utc), "a.tcx");
}

TEST(OrganizationPattern, validationTrimsAndReportsTheFirstProblem)
{
    EXPECT_EQ(OrganizationPattern("  \n{year}/{title}.{ext}\t\n").templateText(), "{year}/{title}.{ext}");
    EXPECT_EQ(OrganizationPattern("{year}/{title}.{ext}"), OrganizationPattern(" {year}/{title}.{ext}"));
    // Braces around anything but letters are plain text.
    EXPECT_EQ(OrganizationPattern("{year2}/{ }/{}/{ext}").templateText(), "{year2}/{ }/{}/{ext}");

    struct Case {
        const char* text;
        OrganizationPatternErrorKind kind;
        const char* name;
    };
    // The order of the checks shows in {foo}.gpx, which has an unknown variable and no {ext}: the
    // unknown variable is reported. Names are case-sensitive, so Year is unknown though year is
    // not. The detail is the bare name without braces, and is empty for the other two kinds.
    for (const auto& c : {
             Case{" \n\t ", OrganizationPatternErrorKind::emptyTemplate, ""},
             Case{"", OrganizationPatternErrorKind::emptyTemplate, ""},
             Case{"{year}/{month}/{title}", OrganizationPatternErrorKind::missingExtensionToken, ""},
             Case{"{year}/{foo}.{ext}", OrganizationPatternErrorKind::unknownVariable, "foo"},
             Case{"{foo}.gpx", OrganizationPatternErrorKind::unknownVariable, "foo"},
             Case{"{Year}/{ext}", OrganizationPatternErrorKind::unknownVariable, "Year"},
         }) {
        try {
            OrganizationPattern pattern(c.text);
            ADD_FAILURE() << c.text;
        } catch (const OrganizationPatternError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text;
            EXPECT_EQ(e.detail(), c.name) << c.text;
        }
    }
}

TEST(OrganizationPattern, emptySubactivityLeavesNoEmptyFolderLevel)
{
    const OrganizationPattern pattern("{year}/{subactivity}/{title}.{ext}");
    const auto utc = ZonedCalendar::utc();
    const auto start = UtcCalendar::date(2024, 6, 1);
    // Put in as it is, the empty value would give 2024//col-du-galibier.gpx; one of the two
    // slashes has to go.
    EXPECT_EQ(pattern.render(descriptor(ActivityType::hiking, "Col du Galibier", start), utc),
              "2024/col-du-galibier.gpx");
    EXPECT_EQ(pattern.render(descriptor(ActivityType::cyclingRoad, "Col du Galibier", start), utc),
              "2024/route/col-du-galibier.gpx");
    EXPECT_EQ(OrganizationPattern("{activity}_{subactivity}_{title}.{ext}")
                  .render(descriptor(ActivityType::hiking, "col", start), utc),
              "rando__col.gpx");
    EXPECT_EQ(OrganizationPattern("{subactivity}/{title}.{ext}")
                  .render(descriptor(ActivityType::hiking, "col", start), utc),
              "/col.gpx");
    // Three slashes come together here, one before the empty value and two after it, and two are
    // left: one is taken away, not the whole run.
    EXPECT_EQ(OrganizationPattern("a/{subactivity}//{title}.{ext}")
                  .render(descriptor(ActivityType::hiking, "col", start), utc),
              "a//col.gpx");
}

TEST(OrganizationPattern, slugs)
{
    struct Case {
        const char* title;
        const char* slug;
    };
    // Letters lose their accents and capitals, and a run of other characters becomes one hyphen,
    // with none at either end; the apostrophe of l'Iséran separates like a space. Cyrillic is not
    // transliterated, so Москва 10k keeps just 10k. A title that leaves nothing becomes untitled.
    for (const auto& c : {
             Case{"Lac Blanc", "lac-blanc"},
             Case{"Col de l'Iséran", "col-de-l-iseran"},
             Case{"  --Étape 3 : Saint-Véran → Ceillac--  ", "etape-3-saint-veran-ceillac"},
             Case{"ÇA MONTE", "ca-monte"},
             Case{"Ascension du Mont Ventoux 2024", "ascension-du-mont-ventoux-2024"},
             Case{"Москва 10k", "10k"},
             Case{"", "untitled"},
             Case{"    ", "untitled"},
             Case{"?!… — ;", "untitled"},
         })
        EXPECT_EQ(slugify(c.title), c.slug) << c.title;
}

TEST(OrganizationPattern, longTitleIsCutSoEveryNameFitsWithACollisionNumber)
{
    // The words repeat 60 times, so the uncut slug would be 60 × 17 + 59 = 1079 bytes, too long
    // for one file name.
    std::string title;
    for (int i = 0; i < 60; ++i)
        title += "Très longue étape ";
    const auto d = descriptor(ActivityType::hiking, title, UtcCalendar::date(2024, 7, 5));
    const std::string path = renderDefault(d);
    const auto name = path.substr(path.rfind('/') + 1);
    EXPECT_LE(name.size(), OrganizationPattern::maxRenderedComponentBytes);
    EXPECT_GT(name.size(), 200u);
    EXPECT_TRUE(path.starts_with("2024/07/2024-07-05_rando_tres-longue-etape-tres-"));
    EXPECT_TRUE(name.ends_with(".gpx"));
    // A cut that lands right after a word would leave its hyphen before the extension, so that
    // hyphen has to go too.
    EXPECT_EQ(name.find("-.gpx"), std::string::npos);

    // Two titles in one name share the cut.
    const std::string twice = OrganizationPattern("{title}-{title}.{ext}").render(d, ZonedCalendar::utc());
    // The limit holds for the whole name: two slugs, each cut as if it stood alone, could exceed
    // it together.
    EXPECT_LE(twice.size(), OrganizationPattern::maxRenderedComponentBytes);
}

} // namespace
} // namespace corvel
