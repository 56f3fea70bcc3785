#include "CorvelQt/SettingsWatch.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

// The callback is posted, never run inside the store's notification, and only
// for the watched keys.
TEST(SettingsWatch, PostsAChangeOfAWatchedKeyOnly)
{
    test::TempDir dir;
    Settings settings(dir / "Settings.json");
    QObject owner;
    int calls = 0;
    new SettingsWatch(settings, {PreferenceKeys::defaultMapLayer.name}, [&calls] { ++calls; }, &owner);

    settings.set(PreferenceKeys::pauseRadiusMeters, 25.0);
    settings.set(PreferenceKeys::defaultMapLayer, "osm");
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    settings.set(PreferenceKeys::pauseRadiusMeters, 30.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// A write from a worker thread is acted on on the watch's (main) thread.
TEST(SettingsWatch, RunsOnItsOwnThreadWhoeverWrites)
{
    test::TempDir dir;
    Settings settings(dir / "Settings.json");
    QObject owner;
    QThread* ranOn = nullptr;
    new SettingsWatch(settings, {PreferenceKeys::defaultMapLayer.name}, [&ranOn] { ranOn = QThread::currentThread(); },
                      &owner);

    std::thread writer([&settings] { settings.set(PreferenceKeys::defaultMapLayer, "osm"); });
    writer.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn, owner.thread());
}

// A change posted before the watch goes away is dropped, and a watch that is
// gone no longer observes the store.
TEST(SettingsWatch, AWatchDestroyedBeforeDeliveryCallsNothing)
{
    test::TempDir dir;
    Settings settings(dir / "Settings.json");
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    new SettingsWatch(settings, {PreferenceKeys::defaultMapLayer.name}, [&calls] { ++calls; }, owner.get());

    settings.set(PreferenceKeys::defaultMapLayer, "osm");
    owner.reset();
    QCoreApplication::processEvents();
    settings.set(PreferenceKeys::defaultMapLayer, "ign_scan25");
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace corvel
