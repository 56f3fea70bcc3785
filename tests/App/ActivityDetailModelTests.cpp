// The activity screen's model over a real hub and store: its settings and
// their defaults, the derived data, the loads (and the late ones it drops),
// the commands, the counters of the window model and the calendar state.
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "Corvel/Activity/ActivityDetailModel.h"
#include "Corvel/Activity/ActivityActionsModel.h"
#include "Corvel/Activity/ActivityHeaderModel.h"
#include "Corvel/Activity/ActivityMapModel.h"
#include "Corvel/Activity/ActivityProfileModel.h"
#include "Corvel/Calendar/CalendarExportService.h"
#include "Corvel/Calendar/IcsCalendarDatabase.h"
#include "Corvel/Shell/SavePanel.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Platform/PauseRule.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "tests/App/ActivityFixtures.h"

namespace corvel {
namespace {

namespace Keys = PreferenceKeys;

/// Answers every panel with one file, or cancels.
class FixedSavePanel final : public SavePanel {
public:
    // An empty answer plays the part of a user who cancels the panel.
    explicit FixedSavePanel(std::optional<std::filesystem::path> answer) : answer_(std::move(answer)) {}
    std::optional<std::filesystem::path> choose(const QString&, const QString& proposedName, const QStringList&) override
    {
        proposed = proposedName;
        return answer_;
    }
    // The file name last offered by the code under test, kept even when the answer is a cancel.
    QString proposed;

private:
    std::optional<std::filesystem::path> answer_;
};

/// Every thread of the global pool busy until `release`: the loads started
/// meanwhile wait on the pool, so that none can end before what the test does next.
class HeldPool {
public:
    // Starts one blocking job per pool thread and returns only when all of them are running. From
    // then on, work queued on the global pool stays in the queue until the release.
    HeldPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        threads_ = pool->maxThreadCount();
        for (int i = 0; i < threads_; ++i)
            pool->start([this] {
                // The job counts itself in, then sleeps. Waiting gives up the mutex, so the other
                // jobs can enter and count themselves too.
                std::unique_lock lock(mutex_);
                ++holding_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                // Counting out is announced as well, because the destructor waits for the count to
                // come back to zero.
                --holding_;
                changed_.notify_all();
            });
        // Without this wait a job might not have started yet, and a load queued right after
        // construction could take its thread and finish early.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_ == threads_; });
    }
    // The jobs hold a pointer to this object, so it must stay where it is; copying would also be
    // meaningless for a mutex.
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    // Releases the threads, then waits for every job to count itself out. The jobs use the mutex,
    // the condition and the counters of this object, so leaving earlier would let them touch
    // destroyed members.
    ~HeldPool()
    {
        release();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_ == 0; });
    }
    // Can be called more than once, as the flag only goes from false to true. It is set under the
    // mutex so that a job between its check and its sleep cannot miss the notification.
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Written by the constructor before the first job starts; the count and the flag below are
    // read and changed under the mutex.
    int threads_ = 0;
    int holding_ = 0;
    bool released_ = false;
};

// Adds to the shared activity fixture a way to build the model on its own, without a window or
// widgets, so that each test drives it through its methods and settles it when it needs the loads
// finished.
class ActivityDetailModelTest : public test::ActivityTest {
protected:
    // Builds a model over the fixture's hub and list. The window and the calendar stay null unless
    // a test needs counters, save panels or events. The model is not told to appear, so a test can
    // look at it before any load or change the settings first.
    std::unique_ptr<ActivityDetailModel> makeModel(const Uuid& id, WindowModel* window = nullptr,
                                                   CalendarExportService* cal = nullptr)
    {
        ActivityDetailModel::Environment env;
        env.services = &hub;
        env.listVM = &model;
        env.window = window;
        env.calendar = cal;
        auto m = std::make_unique<ActivityDetailModel>(env, summaryOf(id));
        return m;
    }
};

// Reads every setting from an empty store, then follows one layer choice into the preferences and
// into a second activity.
TEST_F(ActivityDetailModelTest, SettingsStartFromTheirDefaultsAndALayerChoiceWritesItsThreeKeys)
{
    const Uuid id = addActivity({});
    auto m = makeModel(id);
    m->appear();
    EXPECT_EQ(m->mapModel().mapHeight(), 340);
    EXPECT_EQ(m->mapModel().slopeOverlayOpacity(), 0.6);
    EXPECT_FALSE(m->mapModel().slopeOverlayEnabled());
    EXPECT_EQ(m->mapModel().mapSlopeOpacity(), 0) << "no overlay while it is off";
    EXPECT_EQ(m->mapModel().trackColorMode(), TrackColorMode::uniform);
    EXPECT_EQ(m->mapModel().layerRaw(), "ign_scan25");
    // The default can be read from the store itself and not only through the model.
    EXPECT_EQ(hub.defaults().value(Keys::videoSelectedTemplate), "builtin.sidebyside");
    for (DetailSection s : {DetailSection::info, DetailSection::heartRate, DetailSection::map, DetailSection::profile,
                            DetailSection::segments, DetailSection::pois, DetailSection::photos, DetailSection::notes})
        EXPECT_TRUE(m->isExpanded(s));
    EXPECT_EQ(m->mapModel().fsProfileHeight(), 220);
    EXPECT_TRUE(m->mapModel().showFsProfile());

    // A stored slope map or an unknown text shows ign_scan25, and is left as stored.
    hub.defaults().set(Keys::mapLayerActivity(id), std::string("ign_slopes"));
    // Appearing again rereads the stored settings, which is how the value written above reaches a
    // model that is already open.
    m->appear();
    EXPECT_EQ(m->mapModel().mapLayer(), MapLayer::ignScan25);
    EXPECT_EQ(m->actionsModel().pdfLayer(), MapLayer::ignScan25) << "the report is drawn on the resolved layer";
    // Resolving is done on reading only: the unknown text is not overwritten by the layer shown in
    // its place.
    EXPECT_EQ(hub.defaults().value(Keys::mapLayerActivity(id)), "ign_slopes");

    m->mapModel().setMapLayer(MapLayer::ignPlanV2);
    EXPECT_EQ(m->mapModel().layerRaw(), "ign_planv2");
    // The choice is kept twice, under the activity's own key and as the general default that the
    // second activity below falls back on.
    EXPECT_EQ(hub.defaults().value(Keys::mapLayerActivity(id)), "ign_planv2");
    EXPECT_EQ(hub.defaults().value(Keys::defaultMapLayer), "ign_planv2");
    // Another activity without a layer of its own opens with the last one chosen.
    const Uuid other = addActivity({.title = "Autre"});
    auto second = makeModel(other);
    second->appear();
    EXPECT_EQ(second->mapModel().mapLayer(), MapLayer::ignPlanV2);
    // Opening with the inherited layer must not store it as the activity's own, or later changes
    // of the default would no longer reach it.
    EXPECT_FALSE(hub.defaults().value(Keys::mapLayerActivity(other)));
}

TEST_F(ActivityDetailModelTest, TheMapHeightDragPersistsWithinItsBounds)
{
    auto m = makeModel(addActivity({}));
    // The drag gives its total movement since it began: 340 + 600 = 940, held at the upper bound
    // of 900.
    m->mapModel().mapHeightDragChanged(600);
    EXPECT_EQ(m->mapModel().mapHeight(), 900);
    // The total went from 600 to 590, so the height loses 10 and becomes 890. Adding 590 to the
    // starting 340 would give 930 and leave the map stuck at 900.
    m->mapModel().mapHeightDragChanged(590);
    EXPECT_EQ(m->mapModel().mapHeight(), 890);
    EXPECT_EQ(hub.defaults().value(Keys::detailMapHeight), 890);
    m->mapModel().mapHeightDragEnded();
    m->mapModel().resizeFullscreenProfile(400);
    // 220 + 400 = 620, held at 560; the next step, 560 - 1000, is held at 140.
    EXPECT_EQ(m->mapModel().fsProfileHeight(), 560);
    m->mapModel().resizeFullscreenProfile(-1000);
    EXPECT_EQ(m->mapModel().fsProfileHeight(), 140);
}

// Goes through activity types and track contents in turn, each with its own model, since the type
// and the altitudes decide which derived figures exist.
TEST_F(ActivityDetailModelTest, TheDerivedDataFollowTheTrackTheTypeAndThePauseSettings)
{
    const Uuid hike = addActivity({.type = ActivityType::hiking});
    auto m = makeModel(hike);
    EXPECT_TRUE(m->hasTrack()) << "a new screen lays out the track sections until it knows";
    m->appear();
    ASSERT_TRUE(settle(*m));
    EXPECT_TRUE(m->hasTrack());
    EXPECT_TRUE(m->derived().ascentTime);
    EXPECT_TRUE(m->derived().descentTime);
    EXPECT_TRUE(m->derived().movingTime);
    EXPECT_FALSE(m->derived().climbCount);
    // The identity joins the id, the type and the pause settings, so a change in one of them gives
    // another text and calls for another computation.
    EXPECT_EQ(m->derivedIdentity(), QString::fromStdString(hike.toString()) + QStringLiteral("-hiking-5.0-40.0"));
    ASSERT_TRUE(m->track());
    EXPECT_EQ(m->track()->points.size(), 200u);

    // A 10-minute threshold: another identity, a new computation with 600 s.
    const int before = m->publishedDerived();
    // Nothing is called on the model: it has to notice the new preference by itself. Ten minutes
    // times 60 gives the 600 seconds checked below.
    hub.defaults().set(Keys::pauseThresholdMinutes, 10.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->publishedDerived() > before; }, 10000));
    EXPECT_EQ(PauseRule::read(hub.defaults()).thresholdSeconds(), 600);
    EXPECT_TRUE(m->derivedIdentity().endsWith(QStringLiteral("-10.0-40.0")));

    // Without altitudes: a track, its pauses found over every point as its
    // page and report find them, but no slope phase; a yoga track: no phase times either.
    auto flat = makeModel(addActivity({.altitudes = false}));
    flat->appear();
    ASSERT_TRUE(settle(*flat));
    EXPECT_TRUE(flat->hasTrack());
    EXPECT_TRUE(flat->derived().movingTime);
    EXPECT_FALSE(flat->derived().ascentTime);
    EXPECT_FALSE(flat->derived().descentTime);
    EXPECT_FALSE(flat->derived().flatTime);
    auto yoga = makeModel(addActivity({.type = ActivityType::yoga}));
    yoga->appear();
    ASSERT_TRUE(settle(*yoga));
    EXPECT_TRUE(yoga->hasTrack());
    EXPECT_FALSE(yoga->derived().movingTime);

    // Climbing: a climb count, no phase times; opens its profile on altitude against time.
    auto climb = makeModel(addActivity({.type = ActivityType::climbing}));
    // The profile's opening choice depends on the type alone, so it is already right before the
    // screen appears and before any load.
    EXPECT_EQ(climb->profileModel().profileMetric(), ProfileMetric::altitude);
    EXPECT_EQ(climb->profileModel().profileMode(), ProfileMode::time);
    climb->appear();
    ASSERT_TRUE(settle(*climb));
    EXPECT_EQ(climb->derived().climbCount, 1);
    EXPECT_FALSE(climb->derived().ascentTime);
    auto sail = makeModel(addActivity({.type = ActivityType::sailing}));
    EXPECT_EQ(sail->profileModel().profileMetric(), ProfileMetric::speed);
    EXPECT_EQ(sail->profileModel().profileMode(), ProfileMode::distance);
}

TEST_F(ActivityDetailModelTest, AnActivityWithoutTrackHasNoTrackArmAndKeepsItsHeartRate)
{
    // No points but three heart rates: the sensor data must survive although there is no track to
    // attach them to.
    const Uuid indoor = addActivity({.type = ActivityType::yoga, .points = 0, .heartRates = {120, 150, 140}});
    auto m = makeModel(indoor);
    m->appear();
    ASSERT_TRUE(settle(*m));
    EXPECT_FALSE(m->hasTrack());
    // Comparing with a whole value checks that every other derived figure is still at its default,
    // not just the track flag.
    DerivedTrackData none;
    none.hasTrack = false;
    EXPECT_EQ(m->derived(), none);
    ASSERT_TRUE(m->sensorSeries());
    EXPECT_TRUE(m->sensorSeries()->hasHeartRate());
    std::vector<bool> enabled;
    for (const auto& b : m->actionsModel().actionButtons())
        enabled.push_back(b.enabled);
    // In button order, only the second and the sixth, the calendar, stay enabled without a track.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, false, false, true, false, false}));
}

// Checks that results are matched to the activity they were loaded for, and not simply to the
// model that asked.
TEST_F(ActivityDetailModelTest, ALateResultForOneActivityNeverLandsOnTheNext)
{
    // A has a cover, heart rates and a point of interest while B has none of them, so anything
    // that leaks from A shows up as a value B cannot have.
    const Uuid a = addActivity({.title = "A", .heartRates = {100, 110}, .cover = true,
                                .pois = {TrackPOI{Uuid::random(), "Col", TrackPOI::Kind::pass, 500}}});
    const Uuid b = addActivity({.title = "B", .type = ActivityType::yoga, .points = 0});
    auto m = makeModel(a);
    const ActivitySummary shownNext = summaryOf(b);
    {
        // The loads of A wait on the pool until the screen has moved to B.
        HeldPool held;
        m->appear();
        // Called while A's loads are still queued. They run once the scope ends and the pool is
        // released, when the model already shows B.
        m->setActivity(shownNext);
    }
    ASSERT_TRUE(settle(*m));
    // Proves that the late case really happened: without a dropped result the checks below would
    // pass without testing anything.
    EXPECT_GT(m->droppedResults(), 0);
    EXPECT_EQ(m->activity().id, b);
    EXPECT_FALSE(m->headerModel().coverData());
    EXPECT_FALSE(m->sensorSeries());
    EXPECT_TRUE(m->pois().empty());
    EXPECT_TRUE(m->poiMapItems().empty());
    EXPECT_FALSE(m->hasTrack()) << "B has no track, whatever A's computation found";
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("B"));
    // Nothing of A was written into B.
    EXPECT_FALSE(hub.repository().fetchCoverImageData(b));

    // Back to A: its own data again, its POI marker on its track.
    m->setActivity(summaryOf(a));
    ASSERT_TRUE(settle(*m));
    EXPECT_TRUE(m->headerModel().coverData());
    EXPECT_TRUE(m->hasTrack());
    ASSERT_EQ(m->poiMapItems().size(), 1u);
    EXPECT_EQ(m->poiMapItems()[0].systemImage, QStringLiteral("road.lanes.curved.right"));
    // The marker is expected 20 track steps north of 45, at 45.0045. A step of 0.000225 degrees is
    // about 25 m, so 20 steps make the 500 given to the point. The tolerance of 0.001 degrees,
    // about 111 m, would still reject a marker left at the start.
    EXPECT_NEAR(m->poiMapItems()[0].coordinate.latitude, 45 + 0.000225 * 20, 1e-3);
}

TEST_F(ActivityDetailModelTest, TheCalendarStateIsAskedAgainForEachActivity)
{
    // Declared before the service that writes into it, so the folder is removed only after the
    // service is gone.
    test::TempDir calendarFolder;
    CalendarExportService calendar(hub.defaults(),
                                   std::make_unique<IcsCalendarDatabase>(calendarFolder.path() / "Corvel.ics"));
    const Uuid a = addActivity({.title = "A", .points = 0});
    const Uuid b = addActivity({.title = "B", .points = 0});
    auto m = makeModel(a, nullptr, &calendar);
    m->appear();
    ASSERT_TRUE(settle(*m));
    EXPECT_FALSE(m->actionsModel().calendarSaved());
    // The same command adds and removes: it goes by the saved state, so this first call adds and
    // the one at the end of the test removes.
    test::await(m->actionsModel().toggleCalendar());
    EXPECT_TRUE(m->actionsModel().calendarSaved());
    EXPECT_TRUE(test::run(calendar.hasEvent("corvel:activity/" + a.toString())));
    // Sixth button, the calendar; its label follows the saved state.
    EXPECT_EQ(m->actionsModel().actionButtons()[5].label, QStringLiteral("Retirer du Calendrier"));

    m->setActivity(summaryOf(b));
    // Checked before settling: the flag has to drop in the call that changes the activity, not
    // when the calendar answers for B.
    EXPECT_FALSE(m->actionsModel().calendarSaved()) << "B never shows A's event";
    ASSERT_TRUE(settle(*m));
    EXPECT_FALSE(m->actionsModel().calendarSaved());
    m->setActivity(summaryOf(a));
    ASSERT_TRUE(settle(*m));
    // Back on A the state comes from the calendar again, as the change to B had cleared it.
    EXPECT_TRUE(m->actionsModel().calendarSaved());
    test::await(m->actionsModel().toggleCalendar());
    EXPECT_FALSE(m->actionsModel().calendarSaved());
    EXPECT_FALSE(test::run(calendar.hasEvent("corvel:activity/" + a.toString())));
    EXPECT_FALSE(m->actionsModel().isCalendarBusy());
}

TEST_F(ActivityDetailModelTest, TitleNotesTypeAndKindGoThroughTheList)
{
    const Uuid id = addActivity({.title = "Sortie", .notes = std::string("Beau temps")});
    // The activity was added to the store directly; the list has to be reloaded before commands
    // that go through it, and the lookups below, can find it.
    reload();
    auto m = makeModel(id);
    m->appear();
    EXPECT_EQ(m->headerModel().notesDraft(), QStringLiteral("Beau temps"));
    EXPECT_FALSE(m->headerModel().canSaveNotes());

    m->headerModel().setTitleDraft(QStringLiteral("   "));
    test::await(m->headerModel().commitTitle());
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("Sortie")) << "a blank title restores the stored one";
    m->headerModel().setTitleDraft(QStringLiteral("  Lac Blanc  "));
    test::await(m->headerModel().commitTitle());
    // The stored title is trimmed, though the draft checked next is not.
    EXPECT_EQ(entry(id)->title, "Lac Blanc");
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("  Lac Blanc  ")) << "the field keeps what was typed";

    // While the field has the focus a new stored title leaves the typing alone; after, it follows.
    m->headerModel().setTitleFocused(true);
    m->headerModel().setTitleDraft(QStringLiteral("Lac"));
    // Imitates a title changed elsewhere that reaches the model while the user is typing.
    m->setActivity(entry(id)->withTitle("Renommé ailleurs"));
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("Lac"));
    m->headerModel().setTitleFocused(false); // commits "Lac"
    // Losing the focus starts the commit without giving anything to await, so the list is polled
    // until the title arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry(id)->title == "Lac"; }, 5000));
    // Brings the model in line with the stored title first, so that the following call is a plain
    // change from outside on an unfocused field.
    m->setActivity(*entry(id));
    m->setActivity(entry(id)->withTitle("Autre"));
    EXPECT_EQ(m->headerModel().titleDraft(), QStringLiteral("Autre"));

    m->headerModel().setNotesDraft(QStringLiteral("Vent fort"));
    EXPECT_TRUE(m->headerModel().canSaveNotes());
    test::await(m->headerModel().saveNotes());
    // Read from the repository, to show that the notes reached the store and not only the list
    // entry.
    EXPECT_EQ(hub.repository().fetchSummary(id)->notes, "Vent fort");

    test::await(m->headerModel().changeType(ActivityType::trailRunning));
    EXPECT_EQ(entry(id)->activityType, ActivityType::trailRunning);
    test::await(m->headerModel().setIsCourse(true));
    EXPECT_TRUE(entry(id)->isCourse);
}

TEST_F(ActivityDetailModelTest, APickedPhotoIsStoredScaledAndRemovingItClearsTheStore)
{
    test::TempDir folder;
    const Uuid id = addActivity({});
    reload();
    auto m = makeModel(id);
    struct Case {
        int w, h, storedW, storedH;
    };
    // The longer side is brought down to 1400 and the other follows: 3000 × 1400 / 4000 = 1050, in
    // either orientation. The 1000 × 800 picture is already below that and must not be enlarged.
    for (const Case c : {Case{4000, 3000, 1400, 1050}, Case{3000, 4000, 1050, 1400}, Case{1000, 800, 1000, 800}}) {
        // The three widths differ, so each case writes its own file.
        const auto file = folder.path() / ("photo-" + std::to_string(c.w) + ".png");
        const QByteArray png = test::pngOfSize(c.w, c.h);
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(png.data(), 1, static_cast<std::size_t>(png.size()), f);
        std::fclose(f);
        test::await(m->headerModel().pickCover(QString::fromStdString(file.string())));
        // Ensures that a cover exists before the next wait dereferences it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hub.repository().fetchCoverImageData(id).has_value(); }, 10000));
        // From the second case on, the cover of the case before is still in the store, so presence
        // is not enough: the wait goes on until the decoded size is the expected one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto stored = hub.repository().fetchCoverImageData(id);
                const QImage image = QImage::fromData(QByteArray(reinterpret_cast<const char*>(stored->data()),
                                                                 static_cast<qsizetype>(stored->size())));
                return image.size() == QSize(c.storedW, c.storedH);
            },
            10000))
            << c.w << "×" << c.h;
    }
    // A file that is not an image changes nothing.
    const auto junk = folder.path() / "notes.txt";
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("pas une image", f);
    std::fclose(f);
    // Compared as a whole afterwards, so both losing the last good cover and replacing it would
    // fail.
    const auto before = m->headerModel().coverData();
    test::await(m->headerModel().pickCover(QString::fromStdString(junk.string())));
    EXPECT_EQ(m->headerModel().coverData(), before);

    m->headerModel().setCover(std::nullopt);
    EXPECT_FALSE(m->headerModel().coverData()) << "the box changes before the store is written";
    // The store is cleared in the background, later than the model, and has to be polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hub.repository().fetchCoverImageData(id); }, 10000));
}

// The window's requests are counters, not events, so the model has to remember the values it
// started from and act on differences only.
TEST_F(ActivityDetailModelTest, CountersStartTheirActionsOnlyWhenTheyChange)
{
    const Uuid id = addActivity({});
    const Uuid indoor = addActivity({.points = 0});
    reload();
    WindowModel window(hub.repository());
    window.navigation().setListSelection({id});
    // Counters that already moved before the screen opened start nothing.
    window.requestShare();
    window.requestSplit();
    window.requestWebExport();
    auto m = makeModel(id, &window);
    m->appear();
    ASSERT_TRUE(settle(*m));
    // The spy is attached after settling, and the zero count checked below covers the time since
    // then.
    QSignalSpy shares(&m.get()->actionsModel(), &ActivityActionsModel::shareRequested);
    EXPECT_FALSE(m->actionsModel().showSplitSheet());
    EXPECT_FALSE(m->actionsModel().showWebExportOptions());
    EXPECT_EQ(shares.count(), 0);

    window.requestSplit();
    window.requestVideo();
    // The sheets open within the request itself, so there is no wait here, unlike sharing, which
    // has a file to write first.
    EXPECT_TRUE(m->actionsModel().showSplitSheet());
    EXPECT_TRUE(m->actionsModel().showVideoOptions());
    window.requestShare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shares.count() == 1; }, 10000));
    ASSERT_TRUE(m->actionsModel().shareURL());
    // The signal may only come once the file is there, since whoever receives it will open the
    // path at once.
    EXPECT_TRUE(std::filesystem::exists(*m->actionsModel().shareURL()));
    EXPECT_EQ(m->actionsModel().shareURL()->filename().string(), "Sortie.gpx");
    EXPECT_TRUE(m->actionsModel().isShareSheetPresented());

    // Without a track the sheet and share counters do nothing; the elevation counter still runs.
    m->actionsModel().closeSheets();
    m->setActivity(summaryOf(indoor));
    ASSERT_TRUE(settle(*m));
    window.requestSplit();
    window.requestClean();
    window.requestShare();
    EXPECT_FALSE(m->actionsModel().showSplitSheet());
    EXPECT_FALSE(m->actionsModel().showCleanSheet());
    window.requestElevation();
    // The alert text is the sign that the action ran: here it reports a failure, where split,
    // clean and share stay silent.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m->actionsModel().elevationAlert().isEmpty(); }, 10000));
    EXPECT_TRUE(m->actionsModel().elevationAlert().startsWith(QStringLiteral("Échec : "))) << m->actionsModel().elevationAlert().toStdString();
    // Still the single share from the activity with a track.
    EXPECT_EQ(shares.count(), 1);
}

TEST_F(ActivityDetailModelTest, GpxExportWritesTheStoredTrackAndACancelledPanelStaysSilent)
{
    test::TempDir folder;
    // The slash in the title would split a path in two; the offered names below carry a hyphen in
    // its place.
    const Uuid id = addActivity({.title = "Tour 1/2"});
    WindowModel window(hub.repository());
    auto panel = std::make_shared<FixedSavePanel>(folder.path() / "out.gpx");
    window.setSavePanel(panel);
    auto m = makeModel(id, &window);
    test::await(m->actionsModel().exportGPX());
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());
    EXPECT_EQ(panel->proposed, QStringLiteral("Tour 1-2.gpx"));
    // Reads the written file back with the importer, so the export is checked as something that
    // can be loaded again and not as text.
    const auto parsed = GPXParser::parseFile(folder.path() / "out.gpx");
    const Track stored = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    ASSERT_EQ(parsed.points.size(), stored.size());
    // 1e-7 degrees of latitude is about one centimetre, which allows for rounding in the written
    // text but not for another point.
    EXPECT_NEAR(parsed.points.back().latitude, stored.back().latitude, 1e-7);
    EXPECT_EQ(m->actionsModel().pdfFileName(), QStringLiteral("Tour 1-2.pdf"));

    // Replaces the panel with one that cancels; that is a choice of the user and must not appear
    // as an error.
    window.setSavePanel(std::make_shared<FixedSavePanel>(std::nullopt));
    test::await(m->actionsModel().exportGPX());
    EXPECT_TRUE(m->actionsModel().exportError().isEmpty());

    // Without a track: the export's own sentence in the "Export" alert.
    auto indoor = makeModel(addActivity({.points = 0}), &window);
    // The answering panel is put back, so that the error below can only come from the missing
    // track and not from a cancel.
    window.setSavePanel(panel);
    test::await(indoor->actionsModel().exportGPX());
    EXPECT_EQ(indoor->actionsModel().exportError(), QStringLiteral("Aucune donnée de trace pour cette activité."));
    indoor->actionsModel().clearExportError();
    EXPECT_TRUE(indoor->actionsModel().exportError().isEmpty());
}

} // namespace
} // namespace corvel
