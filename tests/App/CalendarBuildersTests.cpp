// The events built for routes, stages, raids and activities: titles, dates,
// notes and addresses, read from a real store in a temporary folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Calendar/CalendarExportService.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Track/ElevationProfileBuilder.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelCore/Track/Raid.h"
#include "CorvelCore/Track/Stage.h"
#include "tests/App/RouteFixtures.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel {
namespace {

using Service = CalendarExportService;

// The parse result is dereferenced unchecked, so the argument must be a valid RFC 3339 text.
Date utc(const char* rfc3339)
{
    return *UtcCalendar::parseRfc3339(rfc3339);
}

// Speeds are in m/s. Several values sit close to a rounding step so that the notes show which way
// they round: 1234.5 m becomes 1235 while 1233.4 becomes 1233, 5.86 m/s is 21.096 km/h and prints
// as 21.1, and a heart rate of 142.5 becomes 143. The 7200 s in total less 6000 s moving leave the
// 20 min pause.
ActivityStats fullStats()
{
    ActivityStats s;
    s.distance = 42'195;
    s.duration = 7200;
    s.movingDuration = 6000;
    s.elevationGain = 1234.5;
    s.elevationLoss = 1233.4;
    s.avgSpeed = 5.86;
    s.maxSpeed = 15.28;
    s.maxSlope = 12.4;
    s.avgHeartRate = 142.5;
    s.maxHeartRate = 171.2;
    return s;
}

TEST(CalendarEventNotes, LinesOfEachKind)
{
    // Duration and moving time differ by 20 s only, too little for the moving and pause parts to
    // be written. The 3620 s still print as 1 h 00, since the odd seconds are dropped.
    ActivityStats tight;
    tight.duration = 3620;
    tight.movingDuration = 3600;
    // The moving time is left at its default, so the whole 7200 s count as a pause and no
    // "mouvement" part is expected.
    ActivityStats stillAllAlong;
    stillAllAlong.duration = 7200;
    // With the average at 0, the "FC moy" part goes and the line starts directly at "max"; 171.5
    // rounds up to 172.
    ActivityStats onlyMaximum;
    onlyMaximum.maxHeartRate = 171.5;
    onlyMaximum.avgHeartRate = 0;
    // Zero rates must leave no heart rate line at all, and the unset duration no duration line.
    // The extra lines then follow the distance directly, in the order given.
    ActivityStats noRate;
    noRate.distance = 1500;
    noRate.avgHeartRate = 0;
    noRate.maxHeartRate = 0;

    // The whole text is compared, so these cases also fix the order of the lines, the separators
    // and the absence of a trailing line break.
    const struct {
        const char* name;
        ActivityType type;
        ActivityStats stats;
        std::vector<std::string> extra;
        std::string notes;
    } cases[] = {
        {"every line", ActivityType::cyclingRoad, fullStats(), {"3 étapes"},
         "Vélo route\n42.2 km · ↑ 1235 m · ↓ 1233 m\nDurée 2 h 00 · mouvement 1 h 40 · pause 20 min\n"
         "Moy 21.1 km/h · max 55.0 km/h · pente max 12 %\nFC moy 143 · max 171 bpm\n3 étapes"},
        {"no distance or speed for climbing", ActivityType::climbing, fullStats(), {},
         "Escalade\nDurée 2 h 00 · mouvement 1 h 40 · pause 20 min\nFC moy 143 · max 171 bpm"},
        {"moving within 30 s of the duration", ActivityType::walking, tight, {}, "Marche\nDurée 1 h 00"},
        {"pause from a stored moving time of 0", ActivityType::walking, stillAllAlong, {},
         "Marche\nDurée 2 h 00 · pause 2 h 00"},
        {"maximum heart rate alone", ActivityType::yoga, onlyMaximum, {}, "Yoga\nmax 172 bpm"},
        {"heart rates at 0", ActivityType::running, noRate, {"A", "B"}, "Course à pied\n1.5 km\nA\nB"},
        {"nothing but the type", ActivityType::hiking, ActivityStats{}, {}, "Randonnée"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Service::eventNotes(c.type, c.stats, c.extra), c.notes) << c.name;
}

TEST(CalendarEventNotes, FifteenTypesGetNeitherDistanceNorSpeed)
{
    const std::vector<ActivityType> withoutDistance = {
        ActivityType::climbing, ActivityType::strengthTraining, ActivityType::crossfit, ActivityType::elliptical,
        ActivityType::stairStepper, ActivityType::hiit, ActivityType::pilates, ActivityType::yoga,
        ActivityType::workout, ActivityType::badminton, ActivityType::tennis, ActivityType::tableTennis,
        ActivityType::pickleball, ActivityType::racquetball, ActivityType::squash,
    };
    // Going through the whole enumeration checks both directions: a listed type must show neither
    // figure, and an unlisted one must show both. A type added to the enumeration is therefore
    // expected to have a distance unless it is also added to the list above.
    for (const auto type : allCases<ActivityType>()) {
        const auto notes = Service::eventNotes(type, fullStats(), {});
        const bool without =
            std::find(withoutDistance.begin(), withoutDistance.end(), type) != withoutDistance.end();
        EXPECT_EQ(notes.find("42.2 km") == std::string::npos, without) << rawValue(type);
        EXPECT_EQ(notes.find("km/h") == std::string::npos, without) << rawValue(type);
        // Duration and heart rate do not depend on the type, so they must remain even where
        // distance and speed are left out.
        EXPECT_NE(notes.find("Durée 2 h 00"), std::string::npos) << rawValue(type);
        EXPECT_NE(notes.find("bpm"), std::string::npos) << rawValue(type);
    }
}

TEST(CalendarStartOfNextDay, LocalMidnightAcrossDaylightSavingChanges)
{
    // The expected instants hold in this zone only: local midnight is 23:00Z in winter and 22:00Z
    // in summer.
    test::TimeZoneScope paris("Europe/Paris");
    // Adding 24 hours to the day's own midnight would fail on the days of the change. The 31st of
    // March starts at 23:00Z the evening before, yet ends at 22:00Z, 23 hours later; the 27th of
    // October starts at 22:00Z and ends at 23:00Z, 25 hours later.
    const struct {
        const char* date;
        const char* next;
    } cases[] = {
        {"2024-03-30T15:00:00Z", "2024-03-30T23:00:00Z"}, // before the spring change: CET midnight
        {"2024-03-31T12:00:00Z", "2024-03-31T22:00:00Z"}, // a day of 23 hours: CEST midnight
        {"2024-10-27T12:00:00Z", "2024-10-27T23:00:00Z"}, // a day of 25 hours
        {"2024-05-31T22:30:00Z", "2024-06-01T22:00:00Z"}, // already the 1st of June in Paris
        {"2024-12-31T10:00:00Z", "2024-12-31T23:00:00Z"}, // into the next year
    };
    for (const auto& c : cases)
        EXPECT_EQ(Service::startOfNextDay(utc(c.date)), utc(c.next)) << c.date;
}

TEST(CalendarActivityEventEnd, EndOrAtLeastAnHour)
{
    ActivitySummary a;
    a.startDate = utc("2024-05-03T08:00:00Z");
    // An end after the start is kept, even when it is only 20 minutes later. An end equal to the
    // start or before it is replaced by the start plus the duration, with an hour as the minimum:
    // 600 s gives 09:00, 7200 s gives 10:00, and 0 s with an end an hour too early gives 09:00.
    const struct {
        const char* end;
        double duration;
        const char* eventEnd;
    } cases[] = {
        {"2024-05-03T08:00:00Z", 600, "2024-05-03T09:00:00Z"},
        {"2024-05-03T08:00:00Z", 7200, "2024-05-03T10:00:00Z"},
        {"2024-05-03T07:00:00Z", 0, "2024-05-03T09:00:00Z"},
        {"2024-05-03T08:20:00Z", 600, "2024-05-03T08:20:00Z"},
    };
    for (const auto& c : cases) {
        a.endDate = utc(c.end);
        a.duration = c.duration;
        EXPECT_EQ(Service::activityEventEnd(a), utc(c.eventEnd)) << c.end << " " << c.duration;
    }
}

// ---- Routes and raids in a real store

class CalendarBuildersStoreTest : public ::testing::Test {
protected:
    // The zone is set before the hub starts its threads, and put back after
    // they end: setting the environment while another thread reads it races.
    test::TimeZoneScope paris{"Europe/Paris"};
    // The order of these members matters: the hub is built from the path of `home`, and `library`
    // from the hub and `files`. Destruction runs in reverse, so the hub ends before its folders
    // do.
    test::TempDir home;
    test::TempDir files;
    AppServices hub{AppServices::Folders::under(home.path())};
    test::Library library{hub, files.path()};

    // What the tests vary in a stage; `stagedRoute` works out the order and the point indices from
    // its position in the list.
    struct StageSpec {
        std::string name;
        std::optional<Date> date;
        std::optional<std::string> notes;
    };

    /// A 21-point route cut into stages of equal length, its first waypoint named `startName`.
    Uuid stagedRoute(const std::vector<StageSpec>& specs, std::optional<std::string> startName = "Grenoble")
    {
        const Uuid id = library.importRoute(21);
        const Track track = library.track(id);
        std::vector<RouteWaypoint> waypoints{
            test::waypoint(track.front().latitude, track.front().longitude, RouteWaypoint::Role::shaping, startName),
            test::waypoint(track.back().latitude, track.back().longitude)};
        std::vector<Stage> stages;
        // The 21 points have indices 0 to 20, hence 20 steps to share out. The test for an empty
        // list avoids a division by zero.
        const std::int64_t length = specs.empty() ? 20 : 20 / static_cast<std::int64_t>(specs.size());
        for (std::size_t i = 0; i < specs.size(); ++i) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = id;
            s.order = static_cast<std::int64_t>(i);
            s.name = specs[i].name;
            s.notes = specs[i].notes;
            s.startIndex = static_cast<std::int64_t>(i) * length;
            // The last stage takes what the integer division leaves over: three stages have a
            // length of 6 and cover 0–6, 6–12 and 12–20. Neighbouring stages share their boundary
            // point.
            s.endIndex = i + 1 == specs.size() ? 20 : s.startIndex + length;
            s.plannedDate = specs[i].date;
            stages.push_back(s);
        }
        // Saving stages stores the waypoints along with them; a route without stages needs its
        // waypoints set separately.
        if (!stages.empty())
            hub.repository().saveStages(id, stages, track, waypoints);
        else
            library.setWaypoints(id, waypoints);
        return id;
    }

    // The summary is read again on each call, so a change made in the store just before is seen.
    // The route must exist, as the summary is dereferenced unchecked.
    std::vector<CalendarEvent> routeEvents(const Uuid& id)
    {
        return corvel::waitOrThrow(Service::routeEvents(*library.summary(id), hub.repository()));
    }
    std::vector<Stage> storedStages(const Uuid& id) { return library.stages(id); }
};

TEST_F(CalendarBuildersStoreTest, OnlyTheSecondOfTwoStagesDated)
{
    const Date day = utc("2024-06-12T10:00:00Z");
    const Uuid id = stagedRoute({{"Vizille", std::nullopt, std::nullopt}, {"Bourg", day, std::nullopt}});
    const auto events = routeEvents(id);
    // The undated first stage gives no event; the dated stage comes first and the route last.
    ASSERT_EQ(events.size(), 2u);

    const auto stages = storedStages(id);
    EXPECT_EQ(events[0].identityKey, "corvel:stage/" + stages[1].id.toString());
    // The number is the stage's place in the route, not its rank among the dated ones, and the
    // departure is the name of the previous stage even though that one has no date.
    EXPECT_EQ(events[0].title, "J2 · Vizille → Bourg");
    EXPECT_EQ(events[0].startDate, day);
    // A stage's event starts and ends on the same instant, whereas the route's below runs to the
    // next local midnight, 22:00Z in summer.
    EXPECT_EQ(events[0].endDate, day);
    EXPECT_TRUE(events[0].isAllDay);
    EXPECT_EQ(events[0].location, "Bourg");

    EXPECT_EQ(events[1].identityKey, "corvel:route/" + id.toString());
    EXPECT_EQ(events[1].title, "\U0001F97E Col du Galibier");
    EXPECT_EQ(events[1].startDate, day);
    EXPECT_EQ(events[1].endDate, utc("2024-06-12T22:00:00Z"));
    EXPECT_TRUE(events[1].isAllDay);
    EXPECT_EQ(events[1].location, std::nullopt);
    ASSERT_TRUE(events[1].notes);
    EXPECT_TRUE(events[1].notes->starts_with("Randonnée\n"));
    // Only dated stages are counted, so a route of two stages says "1 étape", in the singular.
    EXPECT_TRUE(events[1].notes->ends_with("\n1 étape")) << *events[1].notes;
    EXPECT_EQ(events[1].url, std::nullopt);
}

TEST_F(CalendarBuildersStoreTest, LabelsNumbersNotesAndTheRouteSpan)
{
    // The second stage is dated before the first, so taking the span from the first and last
    // stages in order would give the wrong dates.
    const Date first = utc("2024-06-12T06:00:00Z");
    const Date second = utc("2024-06-14T06:00:00Z");
    const Uuid id = stagedRoute({{"Vizille", second, " Pique-nique au lac \n"},
                                 {"  ", first, " \n \t"},
                                 {"Bourg", std::nullopt, std::nullopt}});
    const auto events = routeEvents(id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].title, "J1 · Grenoble → Vizille");
    // The spaces and the line break around the stage's notes are trimmed before they become the
    // last line.
    EXPECT_TRUE(events[0].notes->ends_with("\nPique-nique au lac")) << *events[0].notes;
    // A blank name is replaced by the stage's number, without the departure "Vizille →" although
    // the previous stage has a name, and it gives no location.
    EXPECT_EQ(events[1].title, "J2 · Étape 2");
    EXPECT_EQ(events[1].location, std::nullopt);
    // Notes made only of white space add no line, not even an empty one, and those of the first
    // stage do not carry over.
    EXPECT_EQ(events[1].notes->find("Pique"), std::string::npos);
    EXPECT_FALSE(events[1].notes->ends_with("\n"));
    // The route spans the earliest to the day after the latest, whatever the stage order.
    EXPECT_EQ(events[2].startDate, first);
    EXPECT_EQ(events[2].endDate, utc("2024-06-14T22:00:00Z"));
    // Two of the three stages are dated.
    EXPECT_TRUE(events[2].notes->ends_with("\n2 étapes")) << *events[2].notes;
}

TEST_F(CalendarBuildersStoreTest, FirstLabelWithoutAStartName)
{
    const Date day = utc("2024-06-12T06:00:00Z");
    const Uuid id = stagedRoute({{"Vizille", day, std::nullopt}, {"Bourg", day, std::nullopt}}, std::nullopt);
    const auto events = routeEvents(id);
    ASSERT_EQ(events.size(), 3u);
    // Without a name for the start, the first title holds the arrival alone. The second is
    // unaffected, as its departure comes from the stage before it.
    EXPECT_EQ(events[0].title, "J1 · Vizille");
    EXPECT_EQ(events[1].title, "J2 · Vizille → Bourg");
}

TEST_F(CalendarBuildersStoreTest, OneStageRoutesAndRoutesWithNothingToWrite)
{
    const Date day = utc("2024-06-12T06:00:00Z");
    const Uuid single = stagedRoute({{"Bourg", day, std::nullopt}});
    hub.repository().updateWebPublication(single, "https://corvel.example/p/galibier", std::nullopt);
    const auto events = routeEvents(single);
    // A single stage covers the whole route, so it gets no event of its own: the route's event
    // stands for both and keeps the stage's date as its start and end, with no stage count in the
    // notes.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].identityKey, "corvel:route/" + single.toString());
    EXPECT_EQ(events[0].startDate, day);
    EXPECT_EQ(events[0].endDate, day);
    EXPECT_EQ(events[0].notes->find("étape"), std::string::npos);
    EXPECT_EQ(events[0].url, "https://corvel.example/p/galibier");

    // Without any dated stage there is nothing to place in a calendar, whether the route has one
    // stage, none or two.
    EXPECT_TRUE(routeEvents(stagedRoute({{"Bourg", std::nullopt, std::nullopt}})).empty());
    EXPECT_TRUE(routeEvents(stagedRoute({})).empty());
    EXPECT_TRUE(
        routeEvents(stagedRoute({{"A", std::nullopt, std::nullopt}, {"B", std::nullopt, std::nullopt}})).empty());

    // An activity unknown to the store gives an empty list rather than an error.
    ActivitySummary missing = *library.summary(single);
    missing.id = Uuid::random(); // no track in the store
    EXPECT_TRUE(corvel::waitOrThrow(Service::routeEvents(missing, hub.repository())).empty());

    // A stored address that does not parse gives none.
    hub.repository().updateWebPublication(single, "https://corvel example/p", std::nullopt);
    // The space in the host makes the address invalid; the event itself is still built.
    EXPECT_EQ(routeEvents(single).at(0).url, std::nullopt);
}

// A real route in three parts (12.7 km of straight line between the first
// two): a stage's and a one-stage route's distance skip the step into a part.
TEST_F(CalendarBuildersStoreTest, AStageAcrossAPartBreakCountsNoDistanceForTheStepIntoThePart)
{
    const auto file = std::filesystem::path(CORVEL_REALDATA_DIR) / "gpxpy/korita-zbevnica.gpx";
    const Uuid id = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::hiking, "Korita", true);
    const auto parted = TrackPointCodec::decodeParted(*hub.repository().fetchTrackData(id));
    // The part starting at index 0 is not listed, so two starts mean three parts.
    ASSERT_EQ(parted.partStarts.size(), 2u);
    // Distances accumulated from the first point, which do not grow on the step into a part. The
    // difference between two entries is therefore the distance expected of a stage.
    const std::vector<double> along = ElevationProfileBuilder::trackDistances(parted.points, parted.partStarts);
    const std::int64_t last = static_cast<std::int64_t>(parted.points.size()) - 1;
    const auto km = [](double metres) { return Numbers::formatFixed(metres / 1000, 1) + " km"; };
    // Forty points into the second part, so that the first stage runs across the break.
    const std::int64_t cut = static_cast<std::int64_t>(parted.partStarts.front()) + 40;
    // Two stages give three events: the distance up to the cut, the rest, and the total for the
    // route. A single stage gives only the route's event, with the total.
    const struct {
        std::vector<std::pair<std::int64_t, std::int64_t>> stages;
        std::vector<double> metres; ///< each event's, the route's last
    } cases[] = {
        {{{0, cut}, {cut, last}}, {along[static_cast<std::size_t>(cut)], along.back() - along[static_cast<std::size_t>(cut)], along.back()}},
        {{{0, last}}, {along.back()}},
    };
    const Date day = utc("2024-06-12T06:00:00Z");
    for (const auto& c : cases) {
        std::vector<Stage> stages;
        for (const auto& [from, to] : c.stages) {
            Stage s;
            s.id = Uuid::random();
            s.activityId = id;
            // The size before the stage is added, hence 0 and then 1.
            s.order = static_cast<std::int64_t>(stages.size());
            s.startIndex = from;
            s.endIndex = to;
            s.plannedDate = day;
            stages.push_back(s);
        }
        // The second round saves one stage over the two of the first; the number of events checked
        // below shows that the earlier ones are gone.
        hub.repository().saveStages(id, stages, parted.points,
                                    std::vector<RouteWaypoint>{
                                        test::waypoint(parted.points.front().latitude, parted.points.front().longitude),
                                        test::waypoint(parted.points.back().latitude, parted.points.back().longitude)});
        const auto events = routeEvents(id);
        // Stops here on a mismatch, since the loop below uses the event's index in `metres`.
        ASSERT_EQ(events.size(), c.metres.size()) << c.stages.size();
        for (std::size_t i = 0; i < events.size(); ++i) {
            ASSERT_TRUE(events[i].notes);
            // The leading line break ties the figure to the start of a line, so that 2.7 km is not
            // found inside 12.7 km.
            EXPECT_NE(events[i].notes->find("\n" + km(c.metres[i])), std::string::npos) << i << ": " << *events[i].notes;
        }
        // The route keeps the recording's distance, whose times made the 20 m
        // step after a 288 s stop a break; its untimed track walks that step.
        EXPECT_NEAR(c.metres.back(), library.summary(id)->distance, 25);
    }
    // Counted, the step into the second part would make the first stage 12.7 km longer.
    const std::size_t second = parted.partStarts.front();
    EXPECT_GT(GeoMath::haversineDistance(parted.points[second - 1], parted.points[second]), 12000);
    EXPECT_DOUBLE_EQ(along[second], along[second - 1]);
}

TEST_F(CalendarBuildersStoreTest, RaidMembersAndTheRaid)
{
    std::vector<ActivitySummary> activities;
    for (int day : {3, 4, 5}) {
        const auto file = test::writeGpx(files / ("jour" + std::to_string(day) + ".gpx"), day, "Étape", 30);
        const auto id = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::cyclingGravel,
                                                    "Jour " + std::to_string(day), true);
        activities.push_back(*library.summary(id));
    }
    Raid raid;
    raid.id = Uuid::random();
    raid.name = "Traversée du Vercors";
    // An empty place is kept as an empty location, distinct from the missing one tested further
    // down.
    raid.place = "";
    hub.repository().createRaid(raid);
    // Both addresses are written to the store only, after `raid` and `activities` were filled.
    // Finding them in the events shows that the builder reads addresses from the store, not from
    // its arguments.
    hub.repository().updateRaidWebPublication(raid.id, "https://corvel.example/r/vercors", std::nullopt);
    hub.repository().updateWebPublication(activities[1].id, "https://corvel.example/p/jour4", std::nullopt);

    auto events = corvel::waitOrThrow(Service::raidEvents(raid, activities, hub.repository()));
    ASSERT_EQ(events.size(), 4u);
    const std::string raidKey = "corvel:raid/" + raid.id.toString();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].identityKey, raidKey + "/member/" + activities[i].id.toString());
        EXPECT_EQ(events[i].title, "\U0001F6B4 Jour " + std::to_string(i + 3)) << events[i].title;
        // A member is a timed event with the activity's own start and end, unlike the raid, which
        // takes whole days.
        EXPECT_EQ(events[i].startDate, activities[i].startDate);
        EXPECT_EQ(events[i].endDate, activities[i].endDate);
        EXPECT_FALSE(events[i].isAllDay);
        EXPECT_EQ(events[i].location, std::nullopt);
        EXPECT_EQ(events[i].notes, Service::eventNotes(ActivityType::cyclingGravel, activityStats(activities[i]), {}));
    }
    // The first activity has no address of its own and falls back to the raid's; the second keeps
    // its own.
    EXPECT_EQ(events[0].url, "https://corvel.example/r/vercors");
    EXPECT_EQ(events[1].url, "https://corvel.example/p/jour4");

    const auto& whole = events[3];
    EXPECT_EQ(whole.identityKey, raidKey);
    EXPECT_EQ(whole.title, "\U0001F3D5\uFE0F Traversée du Vercors");
    EXPECT_EQ(whole.startDate, activities[0].startDate);
    EXPECT_EQ(whole.endDate, utc("2024-05-05T22:00:00Z")); // midnight starting the 6th in Paris
    EXPECT_TRUE(whole.isAllDay);
    EXPECT_EQ(whole.location, "");
    EXPECT_EQ(whole.notes, "3 activités");
    EXPECT_EQ(whole.url, "https://corvel.example/r/vercors");

    // Dates of its own win over its activities'; one activity is singular.
    raid.startDate = utc("2024-05-01T10:00:00Z");
    // These changes are not saved, so the builder must take the dates and the place from the raid
    // it is given. The 9th at 10:00Z is noon in Paris, and the event ends at the midnight that
    // follows, 22:00Z.
    raid.endDate = utc("2024-05-09T10:00:00Z");
    raid.place = std::nullopt;
    events = corvel::waitOrThrow(Service::raidEvents(raid, {activities[2]}, hub.repository()));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].startDate, utc("2024-05-01T10:00:00Z"));
    EXPECT_EQ(events[1].endDate, utc("2024-05-09T22:00:00Z"));
    EXPECT_EQ(events[1].notes, "1 activité");
    EXPECT_EQ(events[1].location, std::nullopt);

    // A raid without activities gives no event, even though it still has dates of its own here.
    EXPECT_TRUE(corvel::waitOrThrow(Service::raidEvents(raid, {}, hub.repository())).empty());
}

TEST(CalendarActivityStats, CopiesTheSummaryFigures)
{
    // Ten different values, so that two figures swapped in the copy would show.
    ActivitySummary s;
    s.distance = 1;
    s.duration = 2;
    s.movingDuration = 3;
    s.elevationGain = 4;
    s.elevationLoss = 5;
    s.avgSpeed = 6;
    s.maxSpeed = 7;
    s.maxSlope = 8;
    s.avgHeartRate = 9;
    s.maxHeartRate = 10;
    // The expected figures are given by position, so this line depends on the order of the fields
    // in `ActivityStats`. The bounding box stays at zero.
    EXPECT_EQ(activityStats(s), (ActivityStats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, BoundingBox::zero()}));
}

} // namespace
} // namespace corvel
