// The activity screen's rules and texts, without widgets or store: figures,
// tiles, action states, calendar event, layer and drag rules.
#include <gtest/gtest.h>

#include "Corvel/Activity/ActivityDetailRules.h"
#include "Corvel/Activity/ActivityFormatters.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "CorvelCore/Track/SensorSeries.h"
#include "tests/support/TimeZoneScope.h"

namespace corvel {
namespace {

namespace DetailRules = ActivityDetailRules;
namespace F = ActivityFormatters;

// An activity with a fixed id, a fixed start and exactly one hour of duration, with the other
// figures left at their defaults. Tests set just the fields their rule reads, so that a tile or
// text which appears can be traced to a line of the test.
ActivitySummary summaryOf(ActivityType type)
{
    ActivitySummary s;
    s.id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    s.title = "Sortie";
    s.activityType = type;
    s.startDate = dateFromSeconds(1.7e9);
    s.endDate = dateFromSeconds(1.7e9 + 3600);
    s.duration = 3600;
    return s;
}

TEST(ActivityFormatters, DistancesSpeedsAndDurationsFollowTheTypeAndUseAPointWhateverTheLocale)
{
    const ActivitySummary hike = summaryOf(ActivityType::hiking);
    const ActivitySummary boat = summaryOf(ActivityType::sailing);
    struct Case {
        const ActivitySummary& activity;
        double metres;
        const char* text;
    };
    // Metres are cut, not rounded, so 999.9 stays 999 m and never reads 1000 m; from 1000 on the
    // unit is the kilometre. Boats use nautical miles of 1852 m even for short distances: 500 /
    // 1852 = 0.27 and 2778 / 1852 = 1.50.
    for (const Case& c : {Case{hike, 999.9, "999 m"}, Case{hike, 1000, "1.00 km"}, Case{hike, 12345, "12.35 km"},
                          Case{boat, 500, "0.27 NM"}, Case{boat, 2778, "1.50 NM"}})
        EXPECT_EQ(F::formattedDistance(c.activity, c.metres), QString::fromUtf8(c.text)) << c.metres;
    // 5 m/s is 5 × 3600 / 1852 = 9.72 knots for a boat, and 5 × 3.6 = 18 km/h for a hike.
    EXPECT_EQ(F::formattedSpeed(boat, 5), QStringLiteral("9.7 nœuds"));
    EXPECT_EQ(F::formattedSpeed(hike, 5), QStringLiteral("18.0 km/h"));

    struct Duration {
        double seconds;
        const char* text;
    };
    // Seconds are cut (59.9 gives 59) and disappear from one hour on: 7380 is 2 h and 180 s,
    // written 2h 03m. Hours go on past a day, so 97200 s reads 27h.
    for (const Duration& d : {Duration{59.9, "0m 59s"}, Duration{3599, "59m 59s"}, Duration{3600, "1h 00m"},
                              Duration{7380, "2h 03m"}, Duration{97200, "27h 00m"}})
        EXPECT_EQ(F::formatDuration(d.seconds), QString::fromUtf8(d.text)) << d.seconds;
    // A value that is not finite gets a dash, as it cannot be split into hours and minutes.
    EXPECT_EQ(F::formatDuration(std::numeric_limits<double>::infinity()), QStringLiteral("—"));
}

TEST(ActivityFormatters, SourceDeviceHeartRateAndFilmProgressTexts)
{
    ActivitySummary a = summaryOf(ActivityType::running);
    a.sourceApp = "  Garmin Connect  ";
    const QString name = QString::fromStdString(displayName(ActivitySource::fromSourceApp(a.sourceApp)));
    EXPECT_EQ(F::sourceLine(a), QStringLiteral("Source : ") + name + QStringLiteral(" · Garmin Connect"));
    // Only spaces: the source line treats this as no source at all, while the device name below
    // keeps it as it is.
    a.sourceApp = "   ";
    const QString unknown = QString::fromStdString(displayName(ActivitySource::fromSourceApp(std::nullopt)));
    EXPECT_EQ(F::sourceLine(a), QStringLiteral("Source : ") + unknown);
    EXPECT_EQ(F::deviceName(a), QStringLiteral("   ")) << "spaces are not empty and show unchanged";
    a.sourceApp = name.toStdString();
    EXPECT_EQ(F::sourceLine(a), QStringLiteral("Source : ") + name) << "the name alone when the text is the name";
    a.sourceApp = std::nullopt;
    // A missing source still gives a device text, so the tile that shows it has something to
    // print.
    EXPECT_TRUE(F::deviceName(a).has_value());

    SensorSeries series;
    series.t = {0, 1, 2, 3};
    // The gap is left out of the mean: (130 + 121.5 + 175) / 3 = 142.2, shown as 142. Counted as
    // zero it would pull the mean down to 107.
    series.hr = SensorSeries::Column{130, std::nullopt, 121.5, 175};
    EXPECT_EQ(F::heartRateSummary(series), QStringLiteral("moy 142 · max 175 bpm"));
    // A column with nothing but gaps has no mean and no maximum, so there is no text instead of
    // one with zeros.
    series.hr = SensorSeries::Column{std::nullopt};
    EXPECT_FALSE(F::heartRateSummary(series));

    EXPECT_EQ(F::videoProgressText(0.42), QStringLiteral("Génération de la vidéo… 42 %"));
    // The percentage is cut, so 99.9 does not read as 100 % while the film is still being made.
    EXPECT_EQ(F::videoProgressText(0.999), QStringLiteral("Génération de la vidéo… 99 %"));
    EXPECT_EQ(F::videoProgressText(0), QStringLiteral("Génération de la vidéo… 0 %"));
}

TEST(ActivityDetailRules, IdentityLayersColoursAndProfileDefaults)
{
    const Uuid id = *Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The id is written in capitals although it was parsed from small letters, and the pause
    // settings always show one decimal, so that equal settings give equal texts.
    EXPECT_EQ(DetailRules::derivedIdentity(id, ActivityType::cyclingRoad, 5, 40),
              QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E-cycling.road-5.0-40.0"));
    EXPECT_EQ(DetailRules::derivedIdentity(id, ActivityType::hiking, 2.5, 40).right(9), QStringLiteral("-2.5-40.0"));

    // A slope map is a layer name the program knows, yet it is not accepted as a base map and
    // falls back just as an unknown name does.
    EXPECT_EQ(DetailRules::resolvedLayer("ign_slopes"), MapLayer::ignScan25);
    EXPECT_EQ(DetailRules::resolvedLayer("no_such_layer"), MapLayer::ignScan25);
    EXPECT_EQ(DetailRules::resolvedLayer("osm"), MapLayer::osm);
    EXPECT_TRUE(DetailRules::isIgnFranceLayer(MapLayer::ignOrthophotos));
    EXPECT_FALSE(DetailRules::isIgnFranceLayer(MapLayer::esriTopo));
    EXPECT_EQ(DetailRules::trackColorModeFrom("slope"), TrackColorMode::slope);
    EXPECT_EQ(DetailRules::trackColorModeFrom("rainbow"), TrackColorMode::uniform);

    using M = ProfileMetric;
    using D = ProfileMode;
    // Climbing imposes time even though distance is passed in; the other two types keep the mode
    // they are given and choose only the metric.
    EXPECT_EQ(DetailRules::profileDefaults(ActivityType::climbing, D::distance), std::make_pair(M::altitude, D::time));
    EXPECT_EQ(DetailRules::profileDefaults(ActivityType::sailing, D::time), std::make_pair(M::speed, D::time));
    EXPECT_EQ(DetailRules::profileDefaults(ActivityType::hiking, D::distance), std::make_pair(M::altitude, D::distance));
}

TEST(ActivityDetailRules, TheCalendarEventCarriesTheKeyTheEmojiTitleAndAtLeastAnHour)
{
    ActivitySummary a = summaryOf(ActivityType::hiking);
    a.title = "Lac Blanc";
    // With no time between the two dates, the length of the event can only come from the duration.
    a.endDate = a.startDate;
    struct Case {
        double duration;
        double length;
    };
    // Ten minutes is raised to the one-hour minimum, 3600 s; an hour and a half is above it and is
    // kept.
    for (const Case c : {Case{600, 3600}, Case{5400, 5400}}) {
        a.duration = c.duration;
        const CalendarEvent e = DetailRules::calendarEvent(a, std::string("Chamonix"), std::string("https://x.example/traces/lac/"));
        EXPECT_EQ(e.identityKey, "corvel:activity/0F8FAD5B-D9CB-469F-A165-70867728950E");
        EXPECT_EQ(e.title, std::string(emoji(ActivityType::hiking)) + " Lac Blanc");
        EXPECT_DOUBLE_EQ(secondsSince1970(e.endDate) - secondsSince1970(e.startDate), c.length);
        EXPECT_FALSE(e.isAllDay);
        EXPECT_EQ(e.location, "Chamonix");
        EXPECT_EQ(e.url, "https://x.example/traces/lac/");
        EXPECT_TRUE(e.notes && !e.notes->empty());
    }
    // Only a web address is linked: a published text of another scheme is left out.
    EXPECT_FALSE(DetailRules::calendarEvent(a, std::nullopt, std::string("javascript:alert(1)")).url);
    // The scheme decides, and an address that is refused leaves the event without a link rather
    // than dropping the event.
    EXPECT_FALSE(DetailRules::calendarEvent(a, std::nullopt, std::string("file:///etc/passwd")).url);
    EXPECT_FALSE(DetailRules::calendarEvent(a, std::nullopt, std::nullopt).url);
}

TEST(ActivityDetailRules, TitleCommitPdfNameAndPoiMarkers)
{
    using K = DetailRules::TitleCommit::Kind;
    // The title is compared after trimming: a different text renames, nothing but white space
    // reverts, and the same text with spaces around it does nothing, which spares a write.
    EXPECT_EQ(DetailRules::commitTitle("  Col du Galibier \n", "Sortie").kind, K::rename);
    EXPECT_EQ(DetailRules::commitTitle("  Col du Galibier \n", "Sortie").title, "Col du Galibier");
    EXPECT_EQ(DetailRules::commitTitle(" \n\t", "Sortie").kind, K::revert);
    EXPECT_EQ(DetailRules::commitTitle(" Sortie ", "Sortie").kind, K::nothing);

    EXPECT_EQ(DetailRules::pdfFileName("Tour 1/2"), QStringLiteral("Tour 1-2.pdf"));

    struct Marker {
        TrackPOI::Kind kind;
        const char* symbol;
        QColor color;
    };
    // One row for each kind, checking symbol and colour together.
    for (const Marker& m : {Marker{TrackPOI::Kind::city, "building.2", DetailRules::Tint::cyan()},
                            Marker{TrackPOI::Kind::pass, "road.lanes.curved.right", DetailRules::Tint::orange()},
                            Marker{TrackPOI::Kind::summit, "mountain.2", DetailRules::Tint::indigo()},
                            Marker{TrackPOI::Kind::other, "mappin", DetailRules::Tint::gray()}}) {
        EXPECT_EQ(DetailRules::poiMarkerStyle(m.kind).symbol, QString::fromLatin1(m.symbol));
        EXPECT_EQ(DetailRules::poiMarkerStyle(m.kind).color, m.color);
    }
}

TEST(ActivityDetailRules, TheMapDragDropsMovementPastABoundAndTheProfileStaysInItsRange)
{
    // Keeps the last total movement of the drag and applies only the difference to the current
    // height. Movement past a bound is thereby forgotten, and turning back has an effect at once.
    DetailRules::MapHeightDrag drag;
    double height = 340;
    height = drag.changed(height, 300);
    EXPECT_EQ(height, 640);
    // The total rises from 300 to 600, so 300 more is added: 640 + 300 = 940, held at 900.
    height = drag.changed(height, 600);
    EXPECT_EQ(height, 900);
    // 590 after 600 is a step of -10, taken from the bounded 900.
    height = drag.changed(height, 590);
    EXPECT_EQ(height, 890) << "moving back 10 points shrinks at once";
    // Forgets the total, so that the next drag counts from zero again and not from 590.
    drag.ended();
    EXPECT_EQ(drag.changed(100, 0), 180) << "an out-of-range stored height comes into range at the next drag";

    // 220 + 400 = 620 is held at 560, 220 - 200 = 20 is raised to 140, and 250 lies inside the
    // range.
    EXPECT_EQ(DetailRules::resizedFullscreenProfile(220, 400), 560);
    EXPECT_EQ(DetailRules::resizedFullscreenProfile(220, -200), 140);
    EXPECT_EQ(DetailRules::resizedFullscreenProfile(220, 30), 250);
    // A movement of 9.5 is too small to count and gives no value. In the two cases below the
    // result is the second argument with its sign reversed: -30 gives 30, and 40 gives -40.
    EXPECT_FALSE(DetailRules::resizeHandleCommit(9.5, -9.5));
    EXPECT_EQ(DetailRules::resizeHandleCommit(30, -30), 30);
    EXPECT_EQ(DetailRules::resizeHandleCommit(40, 40), -40);
}

// Keeps the order of the tiles, so comparing the labels checks their sequence in the grid along
// with which ones are present.
std::vector<QString> tileLabels(const std::vector<DetailRules::InfoTile>& tiles)
{
    std::vector<QString> out;
    for (const auto& t : tiles)
        out.push_back(t.label);
    return out;
}

TEST(ActivityDetailRules, TheGridShowsOnlyTheTilesWhoseConditionHolds)
{
    ActivitySummary hike = summaryOf(ActivityType::hiking);
    hike.distance = 12000;
    // Rounds to 0 m, yet its tile is shown: the condition looks at the stored value and not at the
    // text it becomes.
    hike.elevationGain = 0.4;
    hike.movingDuration = 3000;
    hike.avgSpeed = 12000.0 / 3000;
    hike.avgHeartRate = 141.5;
    DerivedTrackData derived;
    // Set apart from the stored 3000 s on purpose, so that the value on the tile tells which of
    // the two was used.
    derived.movingTime = 3300;
    derived.pausedTime = 300;
    std::vector<DetailRules::InfoTile> tiles = DetailRules::statsTiles(hike, derived);
    EXPECT_EQ(tileLabels(tiles), (std::vector<QString>{"Distance", "Dénivelé +", "Durée totale",
                                                   "En mouvement", "En pause",
                                                   "Vitesse moy.",
                                                   "FC moyenne"}));
    EXPECT_EQ(tiles[1].value, QStringLiteral("0 m"));
    // The stored figures, those of the pause settings, whatever the derived ones say.
    EXPECT_EQ(tiles[3].value, QStringLiteral("50m 00s")) << "the stored moving time, not the derived one";
    // The stored speed is 12000 / 3000 = 4 m/s, or 14.4 km/h; with the derived time it would be
    // 3.64 m/s, or 13.1 km/h, which the next line rules out.
    EXPECT_EQ(tiles[5].value, ActivityFormatters::formattedSpeed(hike, hike.avgSpeed));
    EXPECT_NE(tiles[5].value, ActivityFormatters::formattedSpeed(hike, 12000.0 / 3300));
    // Without a derived figure the tile shows the stored one, the statistics' own, under the plain label.
    hike.movingDuration = 4200;
    const std::vector<DetailRules::InfoTile> stored = DetailRules::statsTiles(hike, DerivedTrackData{});
    EXPECT_EQ(stored[3].label, QStringLiteral("En mouvement"));
    EXPECT_EQ(stored[3].value, QStringLiteral("1h 10m"));
    // These are still the tiles built first; 141.5 is rounded up, unlike the durations and the
    // metres, which are cut.
    EXPECT_EQ(tiles[6].value, QStringLiteral("142 bpm"));
    // The pause is the duration less the moving time beside it, not the pause
    // rule's own figure (which counts the nights of a file of several days).
    hike.movingDuration = 3000;
    derived.pausedTime = 20 * 3600;
    // 3600 s of duration less 3000 s moving leaves 600 s, whereas the derived pause of 20 hours
    // would be longer than the activity.
    EXPECT_EQ(DetailRules::statsTiles(hike, derived)[4].value, QStringLiteral("10m 00s"));
    // An average of 3.6 km timed out of 12 km says what it is of.
    hike.avgSpeed = 1.2;
    // 1.2 m/s over the 3000 s of moving time covers 3600 m, well short of the 12000 m recorded, so
    // the tile names the 3.60 km in its detail. The speed itself is 1.2 × 3.6 = 4.32 km/h.
    EXPECT_EQ(DetailRules::statsTiles(hike, derived)[5].value, QStringLiteral("4.3 km/h"));
    EXPECT_EQ(DetailRules::statsTiles(hike, derived)[5].detail, QStringLiteral("sur 3.60 km chronométrés"));
    EXPECT_EQ(ActivityFormatters::averageSpeedText(hike), QStringLiteral("4.3 km/h (sur 3.60 km chronométrés)"));

    // A stationary type without a track: no distance, speed or moving tiles; the start, end and device tiles.
    ActivitySummary yoga = summaryOf(ActivityType::yoga);
    // Distance, speed and moving time are all given values, so their tiles can only be absent
    // because of the type and the missing track.
    yoga.distance = 800;
    yoga.avgSpeed = 1;
    yoga.movingDuration = 1800;
    yoga.elevationLoss = 3;
    DerivedTrackData noTrack;
    noTrack.hasTrack = false;
    const std::vector<QString> shown = tileLabels(DetailRules::statsTiles(yoga, noTrack));
    EXPECT_EQ(shown, (std::vector<QString>{"Dénivelé \u2212", "Durée totale", "Début", "Fin", "Appareil"}));

    ActivitySummary climb = summaryOf(ActivityType::climbing);
    DerivedTrackData climbs;
    // Zero climbs is a count and keeps its tile; only the absence of a count would hide it.
    climbs.climbCount = 0;
    EXPECT_EQ(tileLabels(DetailRules::statsTiles(climb, climbs)).back(), QStringLiteral("Montées"));
    EXPECT_EQ(DetailRules::statsTiles(climb, climbs).back().value, QStringLiteral("0"));
    // The same derived data on a hike must not end with the climb tile: the type has to agree as
    // well.
    EXPECT_NE(tileLabels(DetailRules::statsTiles(hike, climbs)).back(), QStringLiteral("Montées"));
}

TEST(ActivityDetailRules, WithoutATrackOnlyRepairAndTheCalendarWork)
{
    DetailRules::ActionInputs in;
    in.hasTrack = false;
    // All services are present, so a disabled button here can only be due to the missing track.
    in.hasPdfService = in.hasWebService = in.hasVideoService = true;
    std::vector<bool> enabled;
    for (const auto& b : DetailRules::actionButtons(in))
        enabled.push_back(b.enabled);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, false, false, true, false, false}));

    in.hasTrack = true;
    // Saved and busy at once: the label already follows the saved state, while the busy flag alone
    // blocks another click.
    in.calendarSaved = true;
    in.isCalendarBusy = true;
    in.isRenaming = true;
    const auto buttons = DetailRules::actionButtons(in);
    EXPECT_EQ(buttons[5].label, QStringLiteral("Retirer du Calendrier"));
    EXPECT_EQ(buttons[5].symbol, QStringLiteral("calendar.badge.minus"));
    EXPECT_TRUE(buttons[5].busy);
    EXPECT_FALSE(buttons[5].enabled);
    // The first button follows the renaming flag in the same way: shown as busy and disabled until
    // it ends.
    EXPECT_TRUE(buttons[0].busy);
    EXPECT_FALSE(buttons[0].enabled);

    // Services that are not in this build leave their buttons shown and disabled.
    DetailRules::ActionInputs plain;
    // Everything is left at its default. The third button is enabled where it was disabled without
    // a track, and the three checked before it stay disabled because no service was announced.
    const auto later = DetailRules::actionButtons(plain);
    EXPECT_FALSE(later[3].enabled);
    EXPECT_FALSE(later[4].enabled);
    EXPECT_FALSE(later[6].enabled);
    EXPECT_TRUE(later[2].enabled);
    // With nothing saved, the help text of the calendar button describes adding.
    EXPECT_EQ(later[5].help, QStringLiteral("Ajoute cette activité au calendrier « Corvel »"));
}

} // namespace
} // namespace corvel
