#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "Corvel/Services/CloudPreferences.h"
#include "tests/support/Quiesce.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

const std::string defaultTemplate = "{year}/{month}/{year}-{month}-{day}_{activity}_{title}.{ext}";

struct Stores {
    test::TempDir dir;
    Settings defaults{dir / "config/settings.json"};
    Settings cloud{dir / "Drive/preferences.json"};
};

void settle()
{
    // Let the queued defaults notifications run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(CloudPreferences, FirstStartWithEmptyStores)
{
    Stores s;
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    for (const auto& entry : CloudPreferences::mirroredKeys) {
        EXPECT_FALSE(s.defaults.contains(entry.key)) << entry.key;
        EXPECT_FALSE(s.cloud.contains(entry.key)) << entry.key;
    }
    EXPECT_EQ(s.cloud.string("organizationPattern"), defaultTemplate);
    EXPECT_EQ(s.defaults.string("organizationPattern"), defaultTemplate);
    EXPECT_EQ(s.cloud.number("stravaLastSyncRun"), 0);
    EXPECT_TRUE(s.defaults.contains("stravaLastSyncRun"));
}

// At the start each key takes its later change, the synced one (another
// machine's) or this one's (which never went up: a full disk, a share away,
// a quit): nothing made on either side is undone by an older value.
TEST(CloudPreferences, AtStartEachKeyTakesItsLaterChangeAndLocalGoesUp)
{
    Stores s;
    const std::int64_t t = 1'790'000'000'000;
    s.defaults.adopt("defaultMapLayer", SettingValue(std::string("ign_scan25")), t);
    s.cloud.adopt("defaultMapLayer", SettingValue(std::string("osm")), t + 1000); // later: comes down
    s.cloud.adopt("pauseThresholdMinutes", SettingValue(7.0), t);
    s.defaults.adopt("pauseThresholdMinutes", SettingValue(9.0), t + 1000); // later: goes up
    s.defaults.set("pauseRadiusMeters", SettingValue(60.0));
    s.cloud.set("trackColorMode", SettingValue(true)); // not text: not brought down
    s.defaults.set("trackColorMode", SettingValue(std::string("speed")));
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    EXPECT_EQ(s.defaults.string("defaultMapLayer"), "osm");
    EXPECT_EQ(s.defaults.number("pauseThresholdMinutes"), 9.0);
    EXPECT_EQ(s.cloud.number("pauseThresholdMinutes"), 9.0);
    EXPECT_EQ(s.cloud.changedAt("pauseThresholdMinutes"), t + 1000) << "sent up with the time it was changed";
    EXPECT_EQ(s.cloud.number("pauseRadiusMeters"), 60.0);
    EXPECT_EQ(s.defaults.string("trackColorMode"), "speed");
    // Nor replaced: it stays for the machine that wrote it.
    EXPECT_EQ(s.cloud.boolean("trackColorMode"), true);
}

TEST(CloudPreferences, StravaLastSyncRunTakesTheLaterAtStart)
{
    const struct { double cloud, local, expected; } cases[] = {{1000, 2000, 2000}, {3000, 2000, 3000}, {2000, 2000, 2000}};
    for (const auto& c : cases) {
        Stores s;
        s.cloud.set("stravaLastSyncRun", SettingValue(c.cloud));
        s.defaults.set("stravaLastSyncRun", SettingValue(c.local));
        CloudPreferences mirror(s.defaults, s.cloud);
        EXPECT_EQ(mirror.stravaLastSyncRun(), c.expected);
        EXPECT_EQ(s.cloud.number("stravaLastSyncRun"), c.expected);
        EXPECT_EQ(s.defaults.number("stravaLastSyncRun"), c.expected);
    }
}

// A change of the store comes down; the time of the last Strava run keeps
// the later of the two, as at the start: an earlier one never takes it back.
TEST(CloudPreferences, ExternalChangesPullAndTheLastStravaRunNeverGoesBack)
{
    Stores s;
    s.defaults.set("stravaLastSyncRun", SettingValue(2000.0));
    CloudPreferences mirror(s.defaults, s.cloud);
    QSignalSpy strava(&mirror, &CloudPreferences::stravaLastSyncRunChanged);
    QSignalSpy pattern(&mirror, &CloudPreferences::organizationPatternChanged);

    s.cloud.set("stravaLastSyncRun", SettingValue(1000.0));
    mirror.handleExternalChange({"stravaLastSyncRun"});
    EXPECT_EQ(mirror.stravaLastSyncRun(), 2000);
    EXPECT_EQ(s.defaults.number("stravaLastSyncRun"), 2000);
    EXPECT_EQ(s.cloud.number("stravaLastSyncRun"), 2000) << "the later time goes back up";
    EXPECT_EQ(strava.count(), 0);

    s.cloud.set("stravaLastSyncRun", SettingValue(3000.0));
    s.cloud.set("organizationPattern", SettingValue(std::string("{year}/{title}.{ext}")));
    s.cloud.set("slopeOverlayEnabled", SettingValue(true));
    mirror.handleExternalChange({"stravaLastSyncRun", "organizationPattern", "slopeOverlayEnabled"});
    EXPECT_EQ(mirror.stravaLastSyncRun(), 3000);
    EXPECT_EQ(s.defaults.number("stravaLastSyncRun"), 3000);
    EXPECT_EQ(mirror.organizationPattern(), "{year}/{title}.{ext}");
    EXPECT_EQ(s.defaults.string("organizationPattern"), "{year}/{title}.{ext}");
    EXPECT_TRUE(s.defaults.boolean("slopeOverlayEnabled"));
    EXPECT_EQ(strava.count(), 1);
    EXPECT_EQ(pattern.count(), 1);

    // Unrelated keys, or no list at all, change nothing.
    s.cloud.set("photosOnMapEnabled", SettingValue(false));
    mirror.handleExternalChange({"somethingElse"});
    mirror.handleExternalChange({});
    EXPECT_FALSE(s.defaults.contains("photosOnMapEnabled"));

    // Setting the same value announces nothing; a new one reaches both stores.
    mirror.setStravaLastSyncRun(3000);
    EXPECT_EQ(strava.count(), 1);
    mirror.setStravaLastSyncRun(0);
    EXPECT_EQ(s.cloud.number("stravaLastSyncRun"), 0);
    EXPECT_EQ(strava.count(), 2);
}

// A change made in a pane, not sent up yet, while the synced file brings an
// older value of the key (another machine's earlier change): the pane keeps
// the user's value, which goes up; a later synced change still comes down.
TEST(CloudPreferences, AnOlderSyncedValueNeverUndoesAChangeJustMadeHere)
{
    Stores s;
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    s.defaults.set("defaultMapLayer", SettingValue(std::string("ign_scan25")));
    s.cloud.adopt("defaultMapLayer", SettingValue(std::string("osm")), *s.defaults.changedAt("defaultMapLayer") - 60000);
    mirror.handleExternalChange({"defaultMapLayer"});
    settle();
    EXPECT_EQ(s.defaults.string("defaultMapLayer"), "ign_scan25");
    EXPECT_EQ(s.cloud.string("defaultMapLayer"), "ign_scan25");

    const std::int64_t later = *s.cloud.changedAt("defaultMapLayer") + 60000;
    s.cloud.adopt("defaultMapLayer", SettingValue(std::string("osm")), later);
    mirror.handleExternalChange({"defaultMapLayer"});
    settle();
    EXPECT_EQ(s.defaults.string("defaultMapLayer"), "osm");
    EXPECT_EQ(s.defaults.changedAt("defaultMapLayer"), later) << "brought down with its own time";
}

// The synced file put back as an older copy without change times (or written
// by a machine on an earlier version): its values are older than the changes
// made here, at the start and after it, and the later value goes up again.
TEST(CloudPreferences, AnUnstampedSyncedValueNeverUndoesAChangeMadeHere)
{
    Stores s;
    s.defaults.set("pauseThresholdMinutes", SettingValue(9.0));
    s.defaults.flush();
    std::filesystem::create_directories(s.cloud.file().parent_path());
    const auto putBack = [&](double minutes) {
        std::ofstream(s.cloud.file()) << R"({"pauseThresholdMinutes": {"type": "double", "value": )" << minutes
                                      << R"(.0}, "pauseRadiusMeters": {"type": "double", "value": 55.0}})";
    };
    putBack(7);
    {
        Settings cloud(s.cloud.file()); // the store as a start reads it
        CloudPreferences mirror(s.defaults, cloud);
        settle();
        EXPECT_EQ(s.defaults.number("pauseThresholdMinutes"), 9.0);
        EXPECT_EQ(cloud.number("pauseThresholdMinutes"), 9.0);
        EXPECT_EQ(s.defaults.number("pauseRadiusMeters"), 55.0) << "a value nobody changed here is taken";

        putBack(6);
        mirror.handleExternalChange(cloud.reload());
        settle();
        EXPECT_EQ(s.defaults.number("pauseThresholdMinutes"), 9.0);
        EXPECT_EQ(cloud.number("pauseThresholdMinutes"), 9.0);
        cloud.flush();
    }
    EXPECT_EQ(Settings(s.cloud.file()).number("pauseThresholdMinutes"), 9.0);
}

TEST(CloudPreferences, LocalChangesArePushedOnlyWhereTheyDiffer)
{
    Stores s;
    s.cloud.set("videoSelectedTemplate", SettingValue(std::string("builtin.sidebyside")));
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    s.defaults.set("pauseThresholdMinutes", SettingValue(8.0));
    s.defaults.set("calendarSomething", SettingValue(true)); // unrelated key
    settle();
    EXPECT_EQ(s.cloud.number("pauseThresholdMinutes"), 8.0);
    EXPECT_FALSE(s.cloud.contains("calendarSomething"));
    EXPECT_EQ(s.cloud.string("videoSelectedTemplate"), "builtin.sidebyside");
}

TEST(CloudPreferences, AnotherMachineWritingTheSyncedFileIsPickedUp)
{
    Stores s;
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    {
        Settings otherMachine(s.cloud.file());
        otherMachine.set("defaultMapLayer", SettingValue(std::string("opentopomap")));
    }
    // The file watcher delivers the change on the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.defaults.string("defaultMapLayer") == "opentopomap"; }, 10000));
}

namespace {

// Lets the event loop run (file watcher, queued notifications) until `done`.
template <class Condition>
bool runUntil(Condition done, int milliseconds = 10000)
{
    return QTest::qWaitFor(done, milliseconds);
}

} // namespace

TEST(CloudPreferences, AChangeBroughtDownFromTheStoreIsNeitherSentBackNorReadAgain)
{
    // (A number that is not a number, which differs from itself and would go
    // round for ever, is not brought down at all: see the test below.)
    const struct {
        const char* key;
        SettingValue value;
    } cases[] = {
        {"defaultMapLayer", std::string("opentopomap")},
        {"slopeOverlayOpacity", 0.3},
        {"stravaLastSyncRun", 1.7e9},
        {"organizationPattern", std::string("{year}/{title}.{ext}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Stores s;
        CloudPreferences mirror(s.defaults, s.cloud);
        settle();
        s.cloud.flush();
        const auto writesBefore = s.cloud.fileWrites();
        {
            Settings otherMachine(s.cloud.file());
            otherMachine.set(c.key, c.value);
        }
        const auto arrived = [&] {
            const auto local = s.defaults.object(c.key);
            if (!local || local->index() != c.value.index())
                return false;
            if (const auto* d = std::get_if<double>(&c.value))
                return std::isnan(*d) == std::isnan(std::get<double>(*local));
            return *local == c.value;
        };
        ASSERT_TRUE(runUntil(arrived));
        // A write sent back would be set on the store by the mirror's queued
        // notification; once those are delivered, the flush saves any such write.
        ASSERT_TRUE(test::drainPostedEvents());
        s.cloud.flush();
        EXPECT_EQ(s.cloud.fileWrites(), writesBefore);
        EXPECT_TRUE(arrived());
    }
}

TEST(CloudPreferences, AHeldDownStepperWritesEachFileOnceItSettles)
{
    Stores s;
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    s.defaults.flush();
    s.cloud.flush();
    const auto localWrites = s.defaults.fileWrites();
    const auto cloudWrites = s.cloud.fileWrites();

    for (int step = 1; step <= 15; ++step) {
        s.defaults.set("pauseRadiusMeters", SettingValue(10.0 + 5 * step));
        ASSERT_TRUE(test::drainPostedEvents()); // the mirror's notification
        EXPECT_EQ(s.cloud.number("pauseRadiusMeters"), 10.0 + 5 * step);
    }
    EXPECT_EQ(s.defaults.fileWrites(), localWrites);
    EXPECT_EQ(s.cloud.fileWrites(), cloudWrites);

    ASSERT_TRUE(runUntil([&] {
        return s.defaults.fileWrites() > localWrites && s.cloud.fileWrites() > cloudWrites;
    }));
    // A second write would be pending: the flushes save it, after the mirror's notifications.
    ASSERT_TRUE(test::drainPostedEvents());
    s.defaults.flush();
    s.cloud.flush();
    EXPECT_EQ(s.defaults.fileWrites(), localWrites + 1);
    EXPECT_EQ(s.cloud.fileWrites(), cloudWrites + 1);
    EXPECT_EQ(Settings(s.defaults.file()).number("pauseRadiusMeters"), 85.0);
    EXPECT_EQ(Settings(s.cloud.file()).number("pauseRadiusMeters"), 85.0);
}

TEST(CloudPreferences, QuittingWritesWhatBothStoresHoldPending)
{
    Stores s;
    CloudPreferences mirror(s.defaults, s.cloud);
    s.defaults.set("trackColorMode", SettingValue(std::string("slope")));
    settle(); // the change goes up to the store, in memory
    EXPECT_EQ(s.cloud.string("trackColorMode"), "slope");
    EXPECT_EQ(s.cloud.fileWrites(), 0u);

    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_EQ(Settings(s.defaults.file()).string("trackColorMode"), "slope");
    EXPECT_EQ(Settings(s.cloud.file()).string("trackColorMode"), "slope");
    EXPECT_EQ(Settings(s.cloud.file()).string("organizationPattern"), defaultTemplate);
}

namespace {

bool sameSetting(const std::optional<SettingValue>& a, const SettingValue& b)
{
    if (!a || a->index() != b.index())
        return false;
    if (const auto* d = std::get_if<double>(&b))
        return std::isnan(*d) ? std::isnan(std::get<double>(*a)) : std::get<double>(*a) == *d;
    return *a == b;
}

} // namespace

// What another machine (or another version, or a hand) left in the synced
// file is brought down only when it has its key's kind and lies in its range.
// Otherwise the local value stays (never 0), nothing replaces the synced
// value, and it stays in the file for the machine that wrote it.
TEST(CloudPreferences, OnlyValuesOfTheirKindAndRangeAreBroughtDown)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* key;
        SettingValue local;
        SettingValue cloud;
        bool taken;
    } cases[] = {
        {"pauseThresholdMinutes", 7.0, 12.0, true},
        {"pauseThresholdMinutes", 7.0, std::string("cinq"), false},
        {"pauseThresholdMinutes", 7.0, std::nan(""), false},
        {"pauseThresholdMinutes", 7.0, 1e308, false},
        {"pauseThresholdMinutes", 7.0, 0.5, false},
        {"pauseRadiusMeters", 40.0, true, false},
        {"pauseRadiusMeters", 40.0, 151.0, false},
        {"slopeOverlayOpacity", 0.6, 1.5, false},
        {"slopeOverlayOpacity", 0.6, -inf, false},
        {"slopeOverlayOpacity", 0.6, 0.0, true},
        {"defaultMapLayer", std::string("osm"), std::string("opentopomap"), true},
        {"defaultMapLayer", std::string("osm"), std::string("carte-de-2030"), false},
        {"defaultMapLayer", std::string("osm"), 12.0, false},
        {"trackColorMode", std::string("speed"), std::string("arc-en-ciel"), false},
        {"photosOnMapEnabled", false, std::string("YES"), false},
        {"photosOnMapEnabled", false, true, true},
        {"videoUserTemplates", std::string("[]"), std::string("{pas du json"), false},
        {"videoSelectedTemplate", std::string("builtin.sidebyside"), std::string(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.cloud.index()));
        Stores s;
        s.defaults.set(c.key, c.local);
        s.cloud.set(c.key, c.cloud);
        CloudPreferences mirror(s.defaults, s.cloud);
        settle();
        mirror.handleExternalChange({c.key});
        settle();
        EXPECT_TRUE(sameSetting(s.defaults.object(c.key), c.taken ? c.cloud : c.local)) << "local";
        if (std::holds_alternative<double>(c.taken ? c.cloud : c.local) && !c.taken)
            EXPECT_NE(s.defaults.number(c.key), 0.0);
        s.cloud.flush();
        EXPECT_TRUE(sameSetting(Settings(s.cloud.file()).object(c.key), c.cloud)) << "synced file";
    }
}

// A value of a kind this version cannot read at all stays in the synced file
// through this machine's saves, and keeps the local value.
TEST(CloudPreferences, AKindThisVersionCannotReadStaysInTheSyncedFile)
{
    test::TempDir dir;
    const auto cloudFile = dir / "Drive/preferences.json";
    std::filesystem::create_directories(cloudFile.parent_path());
    std::ofstream(cloudFile) << R"({"pauseRadiusMeters": {"type": "decimal128", "value": "40.5"},)"
                                R"( "newerKey": {"type": "colour", "value": "#ffcc00"}})";
    Settings defaults(dir / "config/settings.json");
    Settings cloud(cloudFile);
    defaults.set("pauseRadiusMeters", SettingValue(60.0));
    CloudPreferences mirror(defaults, cloud);
    settle();
    defaults.set("pauseThresholdMinutes", SettingValue(8.0));
    settle();
    cloud.flush();
    EXPECT_EQ(defaults.number("pauseRadiusMeters"), 60.0);
    std::ifstream in(cloudFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("decimal128"), std::string::npos) << text;
    EXPECT_NE(text.find("#ffcc00"), std::string::npos) << text;
    EXPECT_EQ(Settings(cloudFile).number("pauseThresholdMinutes"), 8.0);
}

namespace {

// A home of its own over a synced folder shared with another: its user
// defaults, its store over the shared file, and its mirror between the two,
// stamping its changes from a clock `offset` off the true one.
struct Home {
    Settings defaults;
    Settings store;
    std::optional<CloudPreferences> mirror;

    Home(const std::filesystem::path& own, const std::filesystem::path& shared, std::chrono::minutes offset)
        : defaults(own), store(shared)
    {
        const auto clock = [offset] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       (std::chrono::system_clock::now() + offset).time_since_epoch())
                .count();
        };
        defaults.setClock(clock);
        store.setClock(clock);
        mirror.emplace(defaults, store);
    }
};

} // namespace

// Two homes sharing one folder, the second's clock ten minutes behind the
// first's or ahead of it, over a file an earlier version wrote: each change, made on either home once the other's
// came, stands on both homes and in the shared file, whatever the clocks say.
TEST(CloudPreferences, TwoHomesWhoseClocksDifferKeepEveryChange)
{
    for (const auto offset : {std::chrono::minutes(-10), std::chrono::minutes(10)}) {
        SCOPED_TRACE(offset.count());
        test::TempDir dir;
        const auto shared = dir / "Drive/preferences.json";
        // The shared file as an earlier version left it: its value says nothing of when it changed.
        std::filesystem::create_directories(shared.parent_path());
        std::ofstream(shared) << R"({"pauseThresholdMinutes": {"type": "double", "value": 7.0}})";
        Home first(dir / "first/settings.json", shared, std::chrono::minutes(0));
        Home second(dir / "second/settings.json", shared, offset);
        settle();
        const double changes[] = {9, 8, 12, 9};
        for (std::size_t i = 0; i < std::size(changes); ++i) {
            const double minutes = changes[i];
            SCOPED_TRACE(minutes);
            Home& here = i % 2 == 0 ? first : second;
            here.defaults.set("pauseThresholdMinutes", SettingValue(minutes));
            const auto everywhere = [&] {
                return first.defaults.number("pauseThresholdMinutes") == minutes
                    && second.defaults.number("pauseThresholdMinutes") == minutes
                    && first.store.number("pauseThresholdMinutes") == minutes
                    && second.store.number("pauseThresholdMinutes") == minutes;
            };
            ASSERT_TRUE(runUntil(everywhere));
            // Once both homes have saved and read what the other saved, nothing undoes it.
            for (Home* home : {&first, &second}) {
                home->store.flush();
                home->defaults.flush();
            }
            ASSERT_TRUE(test::drainPostedEvents());
            for (Home* home : {&first, &second})
                home->mirror->handleExternalChange(home->store.reload());
            settle();
            for (Home* home : {&first, &second}) {
                home->store.flush();
                home->defaults.flush();
            }
            EXPECT_TRUE(everywhere());
            EXPECT_EQ(Settings(shared).number("pauseThresholdMinutes"), minutes);
            EXPECT_EQ(Settings(dir / "first/settings.json").number("pauseThresholdMinutes"), minutes);
            EXPECT_EQ(Settings(dir / "second/settings.json").number("pauseThresholdMinutes"), minutes);
        }
    }
}
