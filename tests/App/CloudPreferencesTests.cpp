#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "Corvel/Services/CloudPreferences.h"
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

TEST(CloudPreferences, StartUpCloudWinsAndLocalGoesUp)
{
    Stores s;
    s.cloud.set("defaultMapLayer", SettingValue(std::string("osm")));
    s.defaults.set("defaultMapLayer", SettingValue(std::string("ign_scan25")));
    s.defaults.set("pauseRadiusMeters", SettingValue(60.0));
    s.cloud.set("trackColorMode", SettingValue(true)); // not text: the local key goes
    s.defaults.set("trackColorMode", SettingValue(std::string("speed")));
    CloudPreferences mirror(s.defaults, s.cloud);
    settle();
    EXPECT_EQ(s.defaults.string("defaultMapLayer"), "osm");
    EXPECT_EQ(s.cloud.number("pauseRadiusMeters"), 60.0);
    EXPECT_FALSE(s.defaults.contains("trackColorMode"));
    // The following defaults notification compares empty with empty: nothing pushed.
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

TEST(CloudPreferences, ExternalChangesPullAndTheCloudWinsAfterStart)
{
    Stores s;
    s.defaults.set("stravaLastSyncRun", SettingValue(2000.0));
    CloudPreferences mirror(s.defaults, s.cloud);
    QSignalSpy strava(&mirror, &CloudPreferences::stravaLastSyncRunChanged);
    QSignalSpy pattern(&mirror, &CloudPreferences::organizationPatternChanged);

    s.cloud.set("stravaLastSyncRun", SettingValue(1000.0));
    s.cloud.set("organizationPattern", SettingValue(std::string("{year}/{title}.{ext}")));
    s.cloud.set("slopeOverlayEnabled", SettingValue(true));
    mirror.handleExternalChange({"stravaLastSyncRun", "organizationPattern", "slopeOverlayEnabled"});
    EXPECT_EQ(mirror.stravaLastSyncRun(), 1000);
    EXPECT_EQ(s.defaults.number("stravaLastSyncRun"), 1000);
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
    mirror.setStravaLastSyncRun(1000);
    EXPECT_EQ(strava.count(), 1);
    mirror.setStravaLastSyncRun(0);
    EXPECT_EQ(s.cloud.number("stravaLastSyncRun"), 0);
    EXPECT_EQ(strava.count(), 2);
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
    QElapsedTimer timer;
    timer.start();
    while (s.defaults.string("defaultMapLayer") != "opentopomap" && timer.elapsed() < 5000)
        QTest::qWait(20);
    EXPECT_EQ(s.defaults.string("defaultMapLayer"), "opentopomap");
}
