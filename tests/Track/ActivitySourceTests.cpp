/*
 * Pins down how free text naming a recording application becomes an ActivitySource, and how an
 * ActivityType is found from a file's own word or from such a source. Detection tests keywords on
 * folded text and otherwise keeps the trimmed text as an "other" source, or gives the unknown
 * source when nothing is left. The resulting value then supplies labels, an identity, a sort key
 * and a hash, which have to agree with each other. Type detection is separate: it takes the word
 * and the file format together, and answers with an empty optional when it has no type to give.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "CorvelCore/Track/ActivitySource.h"
#include "CorvelCore/Track/ActivityTypeDetector.h"

using namespace corvel;
using Kind = ActivitySource::Kind;

// The order that counts is that of the keyword tests, not of the words in the text: "Polar Flow
// via Komoot" gives komoot although "polar" stands earlier and is recognised by itself in "Pôlar
// Beat".
TEST(ActivitySource, DetectsTheFirstKeywordOfTheFoldedText)
{
    // Spacing matters per keyword: "HealthFit" is recognised but "Health Fit" is not, while Ride
    // with GPS matches with blanks or without, though not with hyphens. Folding serves the test
    // alone, so an unmatched name keeps its case and accents and loses just its outer blanks.
    const struct { std::optional<std::string_view> text; ActivitySource expected; } cases[] = {
        {std::nullopt, Kind::unknown},
        {"", Kind::unknown},
        {" \t\n  \r\n", Kind::unknown},
        {"Garmin Edge 530 uploaded with Strava", Kind::strava},   // "strava" is tested first
        {"Polar Flow via Komoot", Kind::komoot},
        {"\n  STRAVA  \n", Kind::strava},
        {"Karoo 2", Kind::hammerhead},
        {"Health Fit", ActivitySource::makeOther("Health Fit")},
        {"HealthFit", Kind::appleHealth},
        {"HEALTHFIT 6.2", Kind::appleHealth},
        {"Apple Watch Ultra", Kind::appleHealth},
        {"Ride With GPS", Kind::rideWithGPS},
        {"RIDEWITHGPS", Kind::rideWithGPS},
        {"Ride-with-GPS", ActivitySource::makeOther("Ride-with-GPS")},
        {"Pôlar Beat", Kind::polar},                                // folded before the test
        {"DÉCATHLON Coach", Kind::decathlon},
        {"Redpoint Climbing", Kind::redpoint},
        {"  Éole Trâcker Ⅱ  ", ActivitySource::makeOther("Éole Trâcker Ⅱ")},
    };
    for (const auto& c : cases) {
        const auto s = ActivitySource::detect(c.text);
        EXPECT_EQ(s, c.expected) << (c.text ? std::string(*c.text) : "<none>") << " → " << s.id();
        // Both entry points have to give the same source for every row, absent and blank text
        // included.
        EXPECT_EQ(ActivitySource::fromSourceApp(c.text), s);
    }
}

TEST(ActivitySource, NamesIdentitiesAndSortKeys)
{
    // The digit opening a sort key is the group: 0 for named sources, 1 for other applications, 2
    // for unknown, which has no name after it. The "other:" prefix keeps an application that
    // happens to be called "Strava" from sharing the named source's id.
    const struct { ActivitySource s; const char* display; const char* symbol; const char* id; const char* sortKey; } cases[] = {
        {Kind::strava, "Strava", "flame.fill", "Strava", "0strava"},
        {Kind::appleHealth, "Apple Santé", "heart.fill", "Apple Santé", "0apple santé"},
        {Kind::coros, "COROS", "stopwatch.fill", "COROS", "0coros"},
        {Kind::rideWithGPS, "Ride with GPS", "point.topleft.down.curvedto.point.bottomright.up", "Ride with GPS", "0ride with gps"},
        {Kind::scenic, "Scenic", "motorcycle", "Scenic", "0scenic"},
        {Kind::redpoint, "Redpoint", "figure.climbing", "Redpoint", "0redpoint"},
        {ActivitySource::makeOther("Mon GPS Élan"), "Mon GPS Élan", "app.dashed", "other:Mon GPS Élan", "1mon gps élan"},
        {Kind::unknown, "Inconnue", "questionmark.circle", "Inconnue", "2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.s.displayName(), c.display);
        EXPECT_EQ(displayName(c.s), c.display);
        EXPECT_EQ(symbolName(c.s), c.symbol);
        EXPECT_EQ(c.s.id(), c.id);
        EXPECT_EQ(c.s.sortKey(), c.sortKey);
    }

    // Named sources alphabetically, then other applications, then the unknown source.
    std::vector<ActivitySource> list{Kind::unknown, ActivitySource::makeOther("Zed"), Kind::strava,
                                     ActivitySource::makeOther("abc"), Kind::garmin};
    // Keys are lower-cased, so "1abc" sorts before "1zed"; comparing the raw names would put "Zed"
    // first, as capitals precede small letters in ASCII.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.sortKey() < b.sortKey(); });
    std::vector<std::string> ids;
    for (const auto& s : list)
        ids.push_back(s.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"Garmin", "Strava", "other:abc", "other:Zed", "Inconnue"}));
}

TEST(ActivitySource, EqualityAndHashingForSets)
{
    EXPECT_EQ(ActivitySource::makeOther("Tracker"), ActivitySource::makeOther("Tracker"));
    // Equality respects case even though both names would lower-case to one sort key, so a sort
    // key cannot stand in for identity.
    EXPECT_NE(ActivitySource::makeOther("Tracker"), ActivitySource::makeOther("tracker"));
    EXPECT_NE(ActivitySource::makeOther("Strava"), ActivitySource(Kind::strava));
    EXPECT_NE(ActivitySource(Kind::unknown), ActivitySource::makeOther(""));
    // A name given with a named kind plays no part in equality.
    EXPECT_EQ(ActivitySource(Kind::garmin, "ignored"), ActivitySource(Kind::garmin));

    // Five entries leave three: detecting "Strava" repeats the first, and " A " is trimmed to the
    // "A" already there. This holds only while equal sources hash alike.
    const std::unordered_set<ActivitySource> set{Kind::strava, ActivitySource::detect("Strava"),
                                                 ActivitySource::makeOther("A"), ActivitySource::makeOther("B"),
                                                 ActivitySource::detect(" A ")};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(ActivitySource::makeOther("B")));
}

TEST(ActivityTypeDetector, LooksTheNormalisedWordUpInTheFormatsTable)
{
    using F = SourceFileFormat;
    using T = ActivityType;
    // Case is ignored and a hyphen counts like a blank, but the table depends on the format:
    // "fitness_equipment" is strength training in FIT and nothing in GPX.
    const struct { std::optional<std::string_view> word; F format; std::optional<T> expected; } cases[] = {
        {std::nullopt, F::gpx, std::nullopt},
        {"", F::gpx, std::nullopt},
        {"Mountain Biking", F::gpx, T::cyclingMTB},
        {"MOUNTAIN biking", F::gpx, T::cyclingMTB},
        {"road-cycling", F::gpx, T::cyclingRoad},
        {"road.cycling", F::gpx, std::nullopt},       // the dot stays
        {"cycling.road", F::gpx, T::cyclingRoad},     // the application's own word, as it writes it
        {"skiing.touring", F::tcx, T::skiingTouring},
        {"other", F::gpx, std::nullopt},              // names nothing
        {" run", F::gpx, std::nullopt},               // blanks are replaced, not trimmed
        {"Running", F::gpx, T::running},
        {"trail running", F::gpx, T::trailRunning},
        {"trail_running", F::fit, T::trailRunning},
        {"running", F::fit, T::running},
        {"Walking", F::tcx, T::walking},
        {"Ski Touring", F::gpx, T::skiingTouring},
        {"XCSki", F::gpx, T::skiingNordic},
        {"Running", F::tcx, T::running},
        {"RUNNING", F::tcx, T::running},
        {"Biking", F::tcx, T::cyclingRoad},
        {"gravel", F::tcx, std::nullopt},
        {"Other", F::tcx, std::nullopt},
        {"fitness_equipment", F::fit, T::strengthTraining},
        {"fitness_equipment", F::gpx, std::nullopt},
        {"cross country skiing", F::fit, T::skiingNordic},
        {"rock-climbing", F::fit, T::climbing},
        {"mtb", F::fit, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActivityTypeDetector::detect(c.word, c.format), c.expected)
            << (c.word ? std::string(*c.word) : "<none>") << " / " << rawValue(c.format);
}

TEST(ActivityTypeDetector, TypeForSource)
{
    EXPECT_EQ(ActivityTypeDetector::typeForSource(Kind::redpoint), ActivityType::climbing);
    EXPECT_EQ(ActivityTypeDetector::typeForSource(Kind::scenic), ActivityType::motorcycle);
    EXPECT_EQ(ActivityTypeDetector::typeForSource(Kind::strava), std::nullopt);
    // The lookup goes by kind, not by name, so an other application called "Redpoint" implies no
    // type.
    EXPECT_EQ(ActivityTypeDetector::typeForSource(ActivitySource::makeOther("Redpoint")), std::nullopt);
    EXPECT_EQ(ActivityTypeDetector::typeForSource(Kind::unknown), std::nullopt);
}
