// The media state of the activity screen over a real hub, a real store and a
// photo library of JPEGs and clips written by the tests: which items show on
// the map, the fold of the older records, the stored placements, the
// disagreement of time and GPS, the picked items, the search window, the
// saved edits, the late results of another activity or of an older search;
// the grid's cells as painted at ratios 1 and 2; and the position sheet's model.
#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

#include <fmt/format.h>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Photos/MediaEditModel.h"
#include "Corvel/Photos/MediaPositionEditorModel.h"
#include "Corvel/Photos/PhotoCellPictures.h"
#include "Corvel/Photos/PhotoThumbnailGrid.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Services/TrackEdits.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelCore/Track/ActivityStatsCalculator.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelQt/WaitFor.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/support/TempDir.h"
#include "tests/App/HubFixtures.h"
#include "tests/Render/PhotoFixtures.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace Keys = PreferenceKeys;

constexpr double earthRadius = 6'371'000.0;
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

/// An activity of 200 points 25 m apart northwards from (45, 6), one every 10 s from 1.7e9.
class MediaStateTest : public ::testing::Test {
protected:
    MediaStateTest() { fs::create_directories(photos); }

    Uuid addActivity(double from, const std::string& title = "Sortie")
    {
        Track points(200);
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].latitude = 45 + 0.000225 * static_cast<double>(i);
            points[i].longitude = 6;
            points[i].altitude = 1000 + static_cast<double>(i % 50);
            points[i].timestamp = dateFromSeconds(from + 10.0 * static_cast<double>(i));
        }
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = title;
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(from);
        p.endDate = dateFromSeconds(from + 1990);
        p.stats.distance = 25.0 * 199;
        p.stats.duration = 1990;
        p.trackData = TrackPointCodec::encode(points);
        hub.repository().createActivity(p);
        return p.id;
    }
    ActivitySummary summaryOf(const Uuid& activity) { return *hub.repository().fetchSummary(activity); }

    /// A JPEG taken `offset` seconds after the activity's start at a point of the track (none: no location).
    std::string photo(const std::string& name, double offset, std::optional<std::size_t> atPoint = 0,
                      double eastMetres = 0)
    {
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(dateFromSeconds(start + offset));
        exif.offset = "+00:00";
        if (atPoint) {
            exif.latitude = 45 + 0.000225 * static_cast<double>(*atPoint);
            exif.longitude = 6 + eastMetres / (earthRadius * std::cos(45 / kDegreesPerRadian)) * kDegreesPerRadian;
        }
        test::writeJpeg(photos / name, 64, 48, exif);
        return name;
    }

    void rescan(std::size_t expected)
    {
        hub.photoLibrary().setFolders({photos});
        hub.photoLibrary().rescan();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == expected; }, 20000));
    }

    PhotoAsset named(const std::string& name)
    {
        for (PhotoAsset& a : hub.photoLibrary().library()->allAssets())
            if (a.fileName == name)
                return a;
        ADD_FAILURE() << "no item " << name;
        return {};
    }

    ActivityMediaState& open(const Uuid& activity)
    {
        positioning.reset();
        editing.reset();
        media.reset(); // before the session it works over
        session = std::make_unique<ItemSession>(hub, ItemIdentity{ItemKind::activity, activity, std::nullopt});
        media = std::make_unique<ActivityMediaState>(hub, *session, summaryOf(activity));
        followSheets();
        EXPECT_TRUE(settled());
        return *media;
    }

    /// The sheets' models made when the media state asks for them, as the
    /// screen's sheets make them; another activity shown closes them.
    void followSheets()
    {
        QObject::connect(media.get(), &ActivityMediaState::positionRequested, media.get(),
                         [this](const PhotoAsset& asset, std::optional<double> manualMeters) {
                             if (!positioning)
                                 positioning = std::make_unique<MediaPositionEditorModel>(
                                     asset, ActivityType::hiking, manualMeters, MapLayer::osm);
                         });
        QObject::connect(media.get(), &ActivityMediaState::editRequested, media.get(), [this](const PhotoAsset& asset) {
            editing = std::make_unique<MediaEditModel>(*media, asset);
        });
        QObject::connect(session.get(), &ItemSession::identityChanged, media.get(), [this] { positioning.reset(); });
    }

    /// The state read, the search ended, the markers built and every write landed.
    bool settled()
    {
        return QTest::qWaitFor(
            [&] { return media->stateLoaded() && !media->isLoading() && media->writer()->isIdle(); }, 20000);
    }

    MediaState stored(const Uuid& activity)
    {
        const auto bytes = hub.repository().fetchMediaState(activity);
        return bytes ? MediaStateCodec::decode(*bytes) : MediaState{};
    }

    std::vector<std::string> found() const
    {
        std::vector<std::string> names;
        for (const PhotoAsset& a : media->photoAssets())
            names.push_back(a.fileName);
        return names;
    }

    test::TempDir home;
    AppServices hub{AppServices::Folders::under(home.path())};
    const double start = 1.7e9;
    Uuid id = addActivity(start);
    fs::path photos = home.path() / "Photos";
    std::unique_ptr<ItemSession> session;
    std::unique_ptr<ActivityMediaState> media;
    std::unique_ptr<MediaPositionEditorModel> positioning;
    std::unique_ptr<MediaEditModel> editing;
};

TEST_F(MediaStateTest, TheSearchTakesHalfAnHourEitherSideNearTheTrackAndUnlocatedItems)
{
    const double end = 199 * 10.0;
    photo("during.jpg", 600, 40);
    photo("after29.jpg", end + 29 * 60, 199);
    photo("after31.jpg", end + 31 * 60, 199);
    photo("before29.jpg", -29 * 60, 0);
    photo("far.jpg", 600, 40, 400);
    photo("nowhere.jpg", 900, std::nullopt);
    rescan(6);
    open(id);
    EXPECT_EQ(found(), (std::vector<std::string>{"before29.jpg", "during.jpg", "nowhere.jpg", "after29.jpg"}));
    EXPECT_EQ(media->status(), PhotoAuthorizationStatus::authorized);
}

TEST_F(MediaStateTest, VisibilityIsThePlacementsChoiceThenTheOlderRecordsThenTheDefault)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        photo(name, 600, 40);
    rescan(4);
    const std::string a = named("a.jpg").localIdentifier, b = named("b.jpg").localIdentifier,
                      c = named("c.jpg").localIdentifier, d = named("d.jpg").localIdentifier;
    // a: hidden by its placement although the older record shows it; b: shown and hidden by the
    // older records (shown wins); c: hidden by the older record; d: nothing but the default.
    MediaState state;
    MediaPlacement hidden{"a.jpg", start + 600, false, std::nullopt, false, false};
    state[hidden.key()] = hidden;
    hub.repository().updateMediaState(id, MediaStateCodec::encode(state));
    hub.defaults().set(Keys::photosShownExplicit, fmt::format("[\"{}\", \"{}\"]", a, b));
    hub.defaults().set(Keys::photosHiddenOnMap, fmt::format("[\"{}\", \"{}\"]", b, c));

    struct Case {
        bool byDefault;
        bool a, b, c, d;
    };
    for (const Case& t : {Case{true, false, true, false, true}, Case{false, false, true, false, false}}) {
        hub.defaults().set(Keys::photosSelectedByDefault, t.byDefault);
        open(id);
        EXPECT_EQ(media->isPhotoShownOnMap(a), t.a);
        EXPECT_EQ(media->isPhotoShownOnMap(b), t.b);
        EXPECT_EQ(media->isPhotoShownOnMap(c), t.c);
        EXPECT_EQ(media->isPhotoShownOnMap(d), t.d) << "default " << t.byDefault;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->photoMapItems().size() == 4U; }, 10000));
    // A toggle stores the opposite of what was shown, and the markers follow the choice.
    const bool before = media->isPhotoShownOnMap(d);
    media->toggleMediaOnMap(d);
    ASSERT_TRUE(settled());
    EXPECT_EQ(media->isPhotoShownOnMap(d), !before);
    EXPECT_EQ(stored(id).at(MediaPlacement::key("d.jpg", start + 600)).onMap, std::optional<bool>(!before));
    std::set<QString> markers;
    for (const PhotoMapItem& m : media->visibleMarkers())
        markers.insert(m.id);
    EXPECT_EQ(markers, (std::set<QString>{QString::fromStdString(b), QString::fromStdString(d)}));
    media->setPhotosOnMapEnabled(false);
    EXPECT_TRUE(media->visibleMarkers().empty()) << "\"Sur la carte\" off: no markers at all";
    EXPECT_EQ(media->photoMapItems().size(), 4U);
}

// Two cameras' IMG_0001.JPG taken in the same second, in two folders: a
// choice stored by an older build (no size) hides both as it did, then each
// has its own, and hiding one leaves the other shown, also once read again.
TEST_F(MediaStateTest, TwoCamerasFilesOfOneNameAndSecondHaveChoicesOfTheirOwn)
{
    test::ExifFields exif;
    exif.dateTimeOriginal = test::exifDate(dateFromSeconds(start + 600));
    exif.offset = "+00:00";
    exif.latitude = 45 + 0.000225 * 40;
    exif.longitude = 6;
    for (const auto& [camera, width] : {std::pair{"A", 64}, std::pair{"B", 96}}) {
        fs::create_directories(photos / camera);
        test::writeJpeg(photos / camera / "IMG_0001.JPG", width, 48, exif);
    }
    rescan(2);
    std::vector<PhotoAsset> both = hub.photoLibrary().library()->allAssets();
    ASSERT_EQ(both.size(), 2U);
    ASSERT_NE(both[0].byteSize, both[1].byteSize);
    const std::string a = both[0].localIdentifier, b = both[1].localIdentifier;
    MediaState older;
    const MediaPlacement hidden{"IMG_0001.JPG", start + 600, false, std::nullopt, false, false};
    older[hidden.key()] = hidden;
    hub.repository().updateMediaState(id, MediaStateCodec::encode(older));

    open(id);
    EXPECT_FALSE(media->isPhotoShownOnMap(a));
    EXPECT_FALSE(media->isPhotoShownOnMap(b));
    media->toggleMediaOnMap(a);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(media->isPhotoShownOnMap(a));
    EXPECT_FALSE(media->isPhotoShownOnMap(b)) << "the other camera's file keeps its own choice";

    const MediaState after = stored(id);
    ASSERT_EQ(after.size(), 2U);
    for (const auto& [key, placement] : after)
        EXPECT_TRUE(placement.size.has_value()) << key;
    open(id);
    EXPECT_TRUE(media->isPhotoShownOnMap(a));
    EXPECT_FALSE(media->isPhotoShownOnMap(b));
}

TEST_F(MediaStateTest, TheOlderRecordsFillOnlyMissingValuesAndAreWrittenOnce)
{
    photo("a.jpg", 600, 40);
    photo("b.jpg", 700, 50);
    rescan(2);
    const std::string a = named("a.jpg").localIdentifier, b = named("b.jpg").localIdentifier;
    MediaState state;
    MediaPlacement placed{"a.jpg", start + 600, false, 120.0, false, false};
    state[placed.key()] = placed;
    hub.repository().updateMediaState(id, MediaStateCodec::encode(state));
    hub.defaults().set(Keys::appCreatedAssets, fmt::format("[\"{}\"]", a));
    hub.defaults().set(Keys::photosShownExplicit, fmt::format("[\"{}\"]", a));
    hub.defaults().set(Keys::photosHiddenOnMap, fmt::format("[\"{}\"]", b));

    open(id);
    EXPECT_EQ(media->writer()->writesAsked(), 1U) << "the fold writes once";
    const MediaState after = stored(id);
    ASSERT_EQ(after.size(), 2U);
    const MediaPlacement& pa = after.at(placed.key());
    EXPECT_EQ(pa.onMap, std::optional<bool>(false)) << "the placement's own choice stays";
    EXPECT_TRUE(pa.appCreated);
    EXPECT_EQ(pa.posMeters, std::optional<double>(120.0));
    EXPECT_EQ(after.at(MediaPlacement::key("b.jpg", start + 700)).onMap, std::optional<bool>(false));
    EXPECT_TRUE(media->isAppCreated(a));
    EXPECT_FALSE(media->isAppCreated(b));

    // Another rebuild finds nothing to fold.
    media->rebuildAssetIdentity(media->photoAssets());
    ASSERT_TRUE(settled());
    EXPECT_EQ(media->writer()->writesAsked(), 1U);
}

TEST_F(MediaStateTest, PlacementsAreStoredSortedWithoutEmptyOnesAndTheLastRemovalClearsTheColumn)
{
    photo("z.jpg", 600, 40);
    photo("m.jpg", 700, 50);
    rescan(2);
    open(id);
    const PhotoAsset z = named("z.jpg"), m = named("m.jpg");
    media->setManualPosition(z, 300.0);
    media->toggleMediaOnMap(m.localIdentifier);
    ASSERT_TRUE(settled());
    const auto bytes = hub.repository().fetchMediaState(id);
    ASSERT_TRUE(bytes);
    const std::string json(bytes->begin(), bytes->end());
    EXPECT_LT(json.find("m.jpg"), json.find("z.jpg")) << json;
    EXPECT_EQ(json.find("posMeters\":null"), std::string::npos) << "absent values are left out";

    // Back to automatic: a placement that held only the position goes.
    media->setManualPosition(z, std::nullopt);
    ASSERT_TRUE(settled());
    EXPECT_EQ(stored(id).count(MediaPlacement::key("z.jpg", start + 600)), 0U);
    EXPECT_FALSE(media->isManuallyPlaced(z.localIdentifier));
    // The last one: the column is cleared, not left as an empty array.
    media->toggleMediaOnMap(m.localIdentifier);
    ASSERT_TRUE(settled());
    ASSERT_EQ(stored(id).size(), 1U) << "an explicit show is a choice";
    media->detachMedia(m); // not attached: its placement goes with its choices
    ASSERT_TRUE(settled());
    EXPECT_FALSE(hub.repository().fetchMediaState(id).has_value());
}

TEST_F(MediaStateTest, TimeAndGpsDisagreeBeyond150MetresAlongTheTrack)
{
    // Two timed points 150 m apart, and two 150.5 m apart; an item taken at the first point's
    // time and placed by its GPS at the second.
    auto check = [&](double gap) {
        Track points(2);
        double delta = gap / earthRadius * kDegreesPerRadian;
        points[0].latitude = 45;
        points[0].longitude = 6;
        points[0].timestamp = dateFromSeconds(start);
        points[1].longitude = 6;
        points[1].timestamp = dateFromSeconds(start + 100);
        // Hold the haversine on the exact figure (or just under it): the bound itself is asked.
        for (;;) {
            points[1].latitude = 45 + delta;
            if (*MediaTrackResolver(points).positionGap(dateFromSeconds(start), points[1].latitude, 6) <= gap)
                break;
            delta = std::nextafter(delta, 0.0);
        }
        EXPECT_NEAR(*MediaTrackResolver(points).positionGap(dateFromSeconds(start), points[1].latitude, 6), gap, 1e-6);
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Écart";
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(start);
        p.endDate = dateFromSeconds(start + 100);
        p.trackData = TrackPointCodec::encode(points);
        hub.repository().createActivity(p);
        PhotoAsset asset;
        asset.localIdentifier = "ITEM-" + std::to_string(gap);
        asset.fileName = "gap.jpg";
        asset.mediaType = PhotoMediaType::image;
        asset.creationDate = dateFromSeconds(start);
        asset.location = Coordinate{points[1].latitude, 6};
        open(p.id);
        media->setPhotoAssets({asset});
        EXPECT_TRUE(QTest::qWaitFor([&] { return media->photoMapItems().size() == 1; }, 10000));
        const bool incoherent = media->isIncoherent(asset.localIdentifier);
        // A position set by hand is never tested.
        media->setManualPosition(asset, 10.0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !media->isIncoherent(asset.localIdentifier); }, 10000));
        return incoherent;
    };
    EXPECT_FALSE(check(150.0));
    EXPECT_TRUE(check(150.5));
}

// Two parts 10 km apart, 1 km walked in each: a position set by hand is
// metres walked, as on the profile, so 1.5 km puts the marker halfway along
// the second part, not in the gap between the parts.
TEST_F(MediaStateTest, OnATrackInPartsAMarkerPlacedByHandStandsOnTheGroundCovered)
{
    const double kmLat = 1000 / earthRadius * kDegreesPerRadian;
    Track points(4);
    const double lats[] = {45, 45 + kmLat, 45 + 11 * kmLat, 45 + 12 * kmLat};
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].latitude = lats[i];
        points[i].longitude = 6;
        points[i].timestamp = dateFromSeconds(start + 600.0 * static_cast<double>(i));
    }
    const std::vector<std::size_t> parts{2};
    hub.repository().updateTrack(id, TrackPointCodec::encode(points, parts), ActivityStatsCalculator::compute(points, parts, {}));
    PhotoAsset asset;
    asset.localIdentifier = "ITEM-PARTS";
    asset.fileName = "parts.jpg";
    asset.mediaType = PhotoMediaType::image;
    asset.creationDate = dateFromSeconds(start);
    open(id);
    media->setPhotoAssets({asset});
    media->setManualPosition(asset, 1500.0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return media->photoMapItems().size() == 1
                   && std::abs(media->photoMapItems()[0].coordinate.latitude - (45 + 11.5 * kmLat)) < 1e-9;
        },
        10000))
        << (media->photoMapItems().empty() ? 0.0 : (media->photoMapItems()[0].coordinate.latitude - 45) / kmLat)
        << " km north of the start";
}

TEST_F(MediaStateTest, PhotosWhereTheTrackWasAtTheirTimeAgreeOnAnOutAndBackAndThoseFarFromItsTimeDoNot)
{
    // 2 km north and back on the same road, a point every 25 m and 10 s; the
    // way back runs 12.5 m out of step, so that a photo between two points
    // of the way out lies right on a point of the way back.
    Track points;
    const double step = 25.0 / earthRadius * kDegreesPerRadian;
    for (int i = 0; i <= 80; ++i)
        points.push_back(TrackPoint{});
    for (int i = 0; i <= 80; ++i) {
        points[static_cast<std::size_t>(i)].latitude = 45 + step * i;
        points[static_cast<std::size_t>(i)].longitude = 6;
        points[static_cast<std::size_t>(i)].timestamp = dateFromSeconds(start + 10.0 * i);
    }
    for (int i = 0; i < 80; ++i) {
        TrackPoint back;
        back.latitude = 45 + step * (79.5 - i);
        back.longitude = 6;
        back.timestamp = dateFromSeconds(start + 805.0 + 10.0 * i);
        points.push_back(back);
    }
    ActivityCreationPayload p;
    p.id = Uuid::random();
    p.title = "Aller-retour";
    p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
    p.startDate = dateFromSeconds(start);
    p.endDate = dateFromSeconds(start + 1600);
    p.trackData = TrackPointCodec::encode(points);
    hub.repository().createActivity(p);
    struct Case {
        const char* name;
        double seconds;                ///< after the start
        std::optional<double> latitude; ///< degrees north of 45; none: no GPS
        bool incoherent;
    };
    const std::vector<Case> cases{
        {"aller.jpg", 305, step * 30.5, false},            // between two points out, on a point back
        {"retour.jpg", 1200, step * (79.5 - 39.5), false}, // between two points back, on a point out
        {"ailleurs.jpg", 305, step * 70, true},            // 1 km on: elsewhere
        {"sans-gps.jpg", 600, std::nullopt, false},        // placed by its time
        {"1970.jpg", -start, std::nullopt, true},          // a clock never set: pinned to the start
        {"2099.jpg", 4.0e9 - start, std::nullopt, true},   // pinned to the end
    };
    std::vector<PhotoAsset> assets;
    for (const Case& c : cases) {
        PhotoAsset asset;
        asset.localIdentifier = c.name;
        asset.fileName = c.name;
        asset.mediaType = PhotoMediaType::image;
        asset.creationDate = dateFromSeconds(start + c.seconds);
        if (c.latitude)
            asset.location = Coordinate{45 + *c.latitude, 6};
        assets.push_back(asset);
    }
    open(p.id);
    media->setPhotoAssets(assets);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->photoMapItems().size() == cases.size(); }, 10000));
    for (const Case& c : cases)
        EXPECT_EQ(media->isIncoherent(c.name), c.incoherent) << c.name;
}

// A one-way track's copies (reversed, each half of a split, the halves merged
// back, a reversed half): every photo stands where it was taken, with its own
// GPS or placed by its time, and one whose GPS is right is never said to
// disagree, though the reversal mirrored the copy's times.
TEST_F(MediaStateTest, OnEveryCopyAPhotoStandsWhereItWasTaken)
{
    struct Shot {
        const char* name;
        std::size_t atPoint;
        bool gps;
    };
    const std::vector<Shot> shots{{"gps-30.jpg", 30, true},   {"heure-60.jpg", 60, false},
                                  {"heure-140.jpg", 140, false}, {"gps-170.jpg", 170, true}};
    auto pointAt = [](std::size_t i) { return Coordinate{45 + 0.000225 * static_cast<double>(i), 6}; };
    auto assetsWithin = [&](std::size_t from, std::size_t to) {
        std::vector<PhotoAsset> assets;
        for (const Shot& shot : shots) {
            if (shot.atPoint < from || shot.atPoint > to)
                continue;
            PhotoAsset asset;
            asset.localIdentifier = shot.name;
            asset.fileName = shot.name;
            asset.mediaType = PhotoMediaType::image;
            asset.creationDate = dateFromSeconds(start + 10.0 * static_cast<double>(shot.atPoint));
            if (shot.gps)
                asset.location = pointAt(shot.atPoint);
            assets.push_back(asset);
        }
        return assets;
    };
    auto copyTitled = [&](const std::string& title) {
        for (const ActivitySummary& a : hub.repository().fetchSummaries())
            if (a.title == title)
                return a.id;
        ADD_FAILURE() << "no copy " << title;
        return Uuid::random();
    };
    auto piece = [&](const Uuid& activity, bool reversed) {
        const auto blob = hub.repository().fetchTrackData(activity);
        return TrackEdits::MergePiece{summaryOf(activity),
                                      std::make_shared<const Track>(TrackPointCodec::decodePointsOnly(*blob)),
                                      {},
                                      reversed};
    };
    test::await(hub.trackEdits().reverseActivity(summaryOf(id)));
    test::await(hub.trackEdits().splitActivity(summaryOf(id), 100));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    const Uuid reversed = copyTitled("Sortie (sens inversé)");
    const Uuid first = copyTitled("Sortie (1/2)");
    const Uuid second = copyTitled("Sortie (2/2)");
    test::await(hub.trackEdits().mergeActivities({piece(first, false), piece(second, false)}));
    test::await(hub.trackEdits().reverseActivity(summaryOf(second)));
    ASSERT_TRUE(hub.importError().isNull()) << hub.importError().toStdString();
    const struct Case {
        const char* what;
        Uuid activity;
        std::size_t from, to; ///< the source's points the copy holds
    } cases[] = {
        {"the source", id, 0, 199},
        {"the reversed copy", reversed, 0, 199},
        {"the first half", first, 0, 100},
        {"the second half", second, 100, 199},
        {"the halves merged", copyTitled("Sortie (fusion)"), 0, 199},
        {"the second half reversed", copyTitled("Sortie (2/2) (sens inversé)"), 100, 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PhotoAsset> assets = assetsWithin(c.from, c.to);
        open(c.activity);
        media->setPhotoAssets(assets);
        ASSERT_TRUE(QTest::qWaitFor([&] { return media->photoMapItems().size() == assets.size(); }, 10000));
        for (const PhotoAsset& asset : assets) {
            const std::string& name = asset.localIdentifier;
            const Shot& shot = *std::find_if(shots.begin(), shots.end(), [&](const Shot& s) { return s.name == name; });
            const auto item = std::find_if(media->photoMapItems().begin(), media->photoMapItems().end(),
                                           [&](const PhotoMapItem& m) { return m.id.toStdString() == name; });
            ASSERT_NE(item, media->photoMapItems().end()) << name;
            const Coordinate taken = pointAt(shot.atPoint);
            EXPECT_LT(GeoMath::haversine(item->coordinate.latitude, item->coordinate.longitude, taken.latitude,
                                         taken.longitude),
                      1.0)
                << name;
            EXPECT_FALSE(media->isIncoherent(name)) << name;
            // Its position sheet, by its time too.
            MediaPositionEditorModel sheet(asset, ActivityType::hiking, std::nullopt, MapLayer::osm);
            test::await(sheet.load(*session, media.get()));
            ASSERT_TRUE(sheet.loaded());
            const auto pin = sheet.positionCoordinate();
            ASSERT_TRUE(pin) << name;
            EXPECT_LT(GeoMath::haversine(pin->latitude, pin->longitude, taken.latitude, taken.longitude), 1.0) << name;
        }
    }
}

TEST_F(MediaStateTest, OnePickedItemOpensThePositionSheetAndThreeDoNot)
{
    photo("one.jpg", 600, 40);
    photo("two.jpg", 3 * 3600, 40);
    photo("three.jpg", 4 * 3600, 40);
    photo("four.jpg", 5 * 3600, 40);
    rescan(4);
    open(id);
    EXPECT_EQ(found(), std::vector<std::string>{"one.jpg"});

    // An item hidden by choice and placed by hand, picked again: shown, attached, its position kept.
    MediaState state;
    MediaPlacement before{"two.jpg", start + 3 * 3600, false, 250.0, false, false};
    state[before.key()] = before;
    hub.repository().updateMediaState(id, MediaStateCodec::encode(state));
    open(id);
    waitOrThrow(media->importPickedItems({named("two.jpg").localIdentifier}));
    ASSERT_TRUE(positioning);
    EXPECT_EQ(positioning->asset().localIdentifier, named("two.jpg").localIdentifier);
    EXPECT_EQ(positioning->initialManualMeters(), std::optional<double>(250.0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(found(), (std::vector<std::string>{"one.jpg", "two.jpg"})) << "found again by the new search";
    const MediaPlacement after = stored(id).at(before.key());
    EXPECT_EQ(after.onMap, std::optional<bool>(true));
    EXPECT_TRUE(after.attached);
    EXPECT_EQ(after.posMeters, std::optional<double>(250.0));
    positioning.reset();

    waitOrThrow(media->importPickedItems({named("three.jpg").localIdentifier, named("four.jpg").localIdentifier,
                                  "NO-SUCH-ITEM"}));
    EXPECT_FALSE(positioning);
    ASSERT_TRUE(settled());
    EXPECT_EQ(found(), (std::vector<std::string>{"one.jpg", "two.jpg", "three.jpg", "four.jpg"}));
    EXPECT_EQ(media->attachedPlacements().size(), 3U);

    // Detaching an item that was only attached takes it out of the section.
    media->detachMedia(named("four.jpg"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(found(), (std::vector<std::string>{"one.jpg", "two.jpg", "three.jpg"}));
}

TEST_F(MediaStateTest, ARenameKeepsTheChoicesAndAttachedPhotosWithoutADateShow)
{
    photo("a.jpg", 600, 40);
    photo("b.jpg", 6 * 3600, 40);
    // Screenshots: no date anywhere in them.
    for (const char* name : {"s1.png", "s2.png"}) {
        QImage screen(40, 30, QImage::Format_RGB32);
        screen.fill(Qt::darkCyan);
        ASSERT_TRUE(screen.save(QString::fromStdString((photos / name).string()), "PNG"));
    }
    rescan(4);
    const std::string a = named("a.jpg").localIdentifier, b = named("b.jpg").localIdentifier;
    hub.defaults().set(Keys::photosSelectedByDefault, true);
    open(id);
    ASSERT_EQ(found(), std::vector<std::string>{"a.jpg"});

    // a hidden from the map, b attached, and the two undated screenshots picked at once.
    media->toggleMediaOnMap(a);
    waitOrThrow(media->importPickedItems({b}));
    positioning.reset();
    waitOrThrow(media->importPickedItems({named("s1.png").localIdentifier, named("s2.png").localIdentifier}));
    ASSERT_TRUE(settled());
    EXPECT_EQ(found(), (std::vector<std::string>{"a.jpg", "s1.png", "s2.png", "b.jpg"}));
    EXPECT_EQ(stored(id).size(), 4U);

    // Renamed elsewhere: the library keeps their identifiers, the activity its choices.
    media.reset();
    fs::rename(photos / "a.jpg", photos / "a-renamed.jpg");
    fs::rename(photos / "b.jpg", photos / "b-renamed.jpg");
    hub.photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto item = PhotoLibraryService::asset(*hub.photoLibrary().library(), b);
            return item && item->fileName == "b-renamed.jpg" && !hub.photoLibrary().rescanProgress().running();
        },
        20000));
    open(id);
    EXPECT_EQ(found(), (std::vector<std::string>{"a-renamed.jpg", "s1.png", "s2.png", "b-renamed.jpg"}));
    EXPECT_FALSE(media->isPhotoShownOnMap(a));
    EXPECT_TRUE(media->isAttached(b));
    EXPECT_TRUE(media->isAttached(named("s1.png").localIdentifier));
    ASSERT_TRUE(settled());
    // Stored under the new names, in the same format.
    const MediaState after = stored(id);
    EXPECT_EQ(after.size(), 4U);
    ASSERT_TRUE(after.count(MediaPlacement::key("a-renamed.jpg", start + 600)));
    EXPECT_EQ(after.at(MediaPlacement::key("a-renamed.jpg", start + 600)).onMap, std::optional<bool>(false));
    ASSERT_TRUE(after.count(MediaPlacement::key("b-renamed.jpg", start + 6 * 3600)));
    EXPECT_TRUE(after.at(MediaPlacement::key("b-renamed.jpg", start + 6 * 3600)).attached);
    EXPECT_FALSE(after.count(MediaPlacement::key("a.jpg", start + 600)));
    EXPECT_TRUE(after.at(MediaPlacement::key("s2.png", std::nullopt)).attached);
}

TEST_F(MediaStateTest, ALateSearchOrImportNeverLandsInAnotherActivityNorDropsAJustAttachedItem)
{
    photo("a.jpg", 600, 40);
    photo("late.jpg", 6 * 3600, 40);
    rescan(2);
    const Uuid other = addActivity(start + 30 * 86400.0, "Autre");
    open(id);
    ASSERT_EQ(found(), std::vector<std::string>{"a.jpg"});

    // An import and a search started for the first activity, then the screen moves on.
    auto importing = media->importPickedItems({named("late.jpg").localIdentifier});
    auto searching = media->search();
    session->show(ItemIdentity{ItemKind::activity, other, std::nullopt});
    media->setActivity(summaryOf(other));
    ASSERT_TRUE(settled());
    waitOrThrow(std::move(importing));
    waitOrThrow(std::move(searching));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(found().empty()) << "nothing of the first activity";
    EXPECT_FALSE(positioning);
    EXPECT_FALSE(hub.repository().fetchMediaState(other).has_value());
    // The import either ended before the screen moved on (the first activity has it) or was dropped.
    const MediaState first = stored(id);
    EXPECT_TRUE(first.empty() || (first.size() == 1 && first.begin()->second.attached)) << first.size();

    // Back on the first: a search begun before an attachment never takes the attached item away.
    session->show(ItemIdentity{ItemKind::activity, id, std::nullopt});
    media->setActivity(summaryOf(id));
    ASSERT_TRUE(settled());
    auto older = media->search();
    waitOrThrow(media->importPickedItems({named("late.jpg").localIdentifier}));
    waitOrThrow(std::move(older));
    ASSERT_TRUE(settled());
    EXPECT_EQ(found(), (std::vector<std::string>{"a.jpg", "late.jpg"}));
    EXPECT_TRUE(stored(id).at(MediaPlacement::key("late.jpg", start + 6 * 3600)).attached);
}

TEST_F(MediaStateTest, ACroppedPhotoAndAnEditedVideoBecomeItemsMadeByTheApplication)
{
    ASSERT_TRUE(test::haveFFmpeg());
    photo("source.jpg", 600, 40);
    rescan(1);
    open(id);
    const PhotoAsset source = named("source.jpg");
    media->editMedia(source);
    ASSERT_TRUE(editing && editing->isOpen());
    test::writeJpeg(home.path() / "crop.jpg", 32, 32, {}, QColor(200, 40, 40));
    QFile crop(QString::fromStdString((home.path() / "crop.jpg").string()));
    ASSERT_TRUE(crop.open(QIODevice::ReadOnly));
    waitOrThrow(editing->saveCroppedPhoto(crop.readAll()));
    EXPECT_FALSE(editing->isOpen()) << "the sheet closes first";
    ASSERT_TRUE(settled());
    ASSERT_EQ(media->photoAssets().size(), 2U) << "the copy has its source's date and place";
    const PhotoAsset copy = media->photoAssets()[0].localIdentifier == source.localIdentifier
                                ? media->photoAssets()[1]
                                : media->photoAssets()[0];
    EXPECT_TRUE(media->isAppCreated(copy.localIdentifier));
    EXPECT_FALSE(media->isAppCreated(source.localIdentifier));
    EXPECT_EQ(copy.creationDate, source.creationDate);

    // An edited video: the library takes it and its file goes.
    const fs::path edit = home.path() / "edit-1.mp4";
    test::writeClip(edit, {});
    media->editMedia(source);
    waitOrThrow(editing->saveEditedVideo(QString::fromStdString(edit.string())));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(fs::exists(edit));
    EXPECT_EQ(media->photoAssets().size(), 3U);
    int made = 0;
    for (const PhotoAsset& a : media->photoAssets())
        made += media->isAppCreated(a.localIdentifier) ? 1 : 0;
    EXPECT_EQ(made, 2);

    // One the library refuses (its folder is gone) is kept where the editor wrote it.
    const fs::path refused = home.path() / "edit-2.mp4";
    test::writeClip(refused, {});
    hub.photoLibrary().library()->setFolders({home.path() / "gone"});
    media->editMedia(source);
    waitOrThrow(editing->saveEditedVideo(QString::fromStdString(refused.string())));
    EXPECT_TRUE(fs::exists(refused)) << "the user's edit is not lost";
}

TEST_F(MediaStateTest, TheCropOfAnAttachedPhotoIsShownAndOneThatCannotBeSavedIsSaid)
{
    photo("late.jpg", 6 * 3600, std::nullopt);
    rescan(1);
    open(id);
    ASSERT_TRUE(found().empty());
    waitOrThrow(media->importPickedItems({named("late.jpg").localIdentifier}));
    positioning.reset();
    ASSERT_TRUE(settled());
    ASSERT_EQ(found(), std::vector<std::string>{"late.jpg"});
    const PhotoAsset source = named("late.jpg");
    test::writeJpeg(home.path() / "crop.jpg", 32, 32, {}, QColor(200, 40, 40));
    QFile crop(QString::fromStdString((home.path() / "crop.jpg").string()));
    ASSERT_TRUE(crop.open(QIODevice::ReadOnly));
    const QByteArray cropped = crop.readAll();

    // Taken as long after the outing as its source: attached as its source is.
    media->editMedia(source);
    waitOrThrow(editing->saveCroppedPhoto(cropped));
    ASSERT_TRUE(settled());
    ASSERT_EQ(media->photoAssets().size(), 2U) << "the copy shows beside its source";
    for (const PhotoAsset& a : media->photoAssets())
        EXPECT_TRUE(media->isAttached(a.localIdentifier)) << a.fileName;
    EXPECT_TRUE(editing->saveFailure().isEmpty());

    // A folder that refuses the copy: the user is told so, in French, and nothing is added.
    const fs::path readOnly = home.path() / "Lecture";
    fs::create_directories(readOnly);
    const bool mounted = ::geteuid() == 0 && ::mount("none", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    if (!mounted)
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(readOnly.c_str(), W_OK) == 0)
        GTEST_SKIP() << "no folder here refuses writing";
    hub.photoLibrary().library()->setFolders({readOnly, photos});
    media->editMedia(source);
    waitOrThrow(editing->saveCroppedPhoto(cropped));
    EXPECT_TRUE(editing->saveFailure().contains(QStringLiteral("lecture seule"))) << editing->saveFailure().toStdString();
    EXPECT_TRUE(editing->saveFailure().contains(QString::fromStdString(readOnly.string())));
    editing->clearSaveFailure();
    EXPECT_TRUE(editing->saveFailure().isEmpty());
    if (mounted)
        ::umount(readOnly.c_str());
}

TEST(MediaTexts, TheVideoBadgeCountsMinutesWithoutHours)
{
    EXPECT_EQ(ActivityMediaState::durationText(3725), QStringLiteral("62:05"));
    EXPECT_EQ(ActivityMediaState::durationText(59.5), QStringLiteral("1:00"));
    EXPECT_EQ(ActivityMediaState::durationText(4.4), QStringLiteral("0:04"));
}

// ---- The grid's cells

/// A picture of three bands along its longer side: green, red over the middle three fifths, blue.
QImage banded(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const bool across = size.width() >= size.height();
    const int length = across ? size.width() : size.height();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int along = across ? x : y;
            image.setPixelColor(x, y, along < length / 5       ? QColor(0, 200, 0)
                                      : along < length * 4 / 5 ? QColor(220, 0, 0)
                                                               : QColor(0, 0, 220));
        }
    return image;
}

TEST(PhotoCellTile, APictureFillsItsCellCentredAndCutToTheRoundedSquare)
{
    struct Case {
        QSize picture;
        qreal ratio;
        int pixels;
    };
    // Landscape and portrait thumbnails twice as long as wide (their middle half
    // shows), one smaller than its cell; at ratios 1, 2 and 1.5.
    for (const Case& c : {Case{{400, 200}, 1.0, 96}, Case{{100, 200}, 2.0, 192}, Case{{48, 24}, 1.5, 144}}) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height() << " @" << c.ratio);
        const QImage tile = PhotoCellPictures::tile(banded(c.picture), PhotoThumbnailGrid::cellSide, c.ratio);
        ASSERT_EQ(tile.size(), QSize(c.pixels, c.pixels));
        EXPECT_EQ(tile.devicePixelRatio(), c.ratio);
        const int last = c.pixels - 1;
        const int middle = c.pixels / 2;
        // Aspect fill, centred: only the middle red band shows, up to the cell's edges.
        for (const QPoint at : {QPoint(middle, middle), QPoint(0, middle), QPoint(last, middle), QPoint(middle, 0),
                                QPoint(middle, last)}) {
            const QColor seen = tile.pixelColor(at);
            EXPECT_EQ(seen.alpha(), 255) << at.x() << "," << at.y();
            EXPECT_GT(seen.red(), 180) << at.x() << "," << at.y();
            EXPECT_LT(seen.green() + seen.blue(), 60) << at.x() << "," << at.y();
        }
        // The corners lie outside the rounded square; its edge is antialiased.
        for (const QPoint at : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            EXPECT_EQ(tile.pixelColor(at).alpha(), 0) << at.x() << "," << at.y();
        const int r = static_cast<int>(PhotoCellPictures::cornerRadius * c.ratio);
        const int edge = qAlpha(tile.pixel(r / 4, r / 4));
        EXPECT_LT(edge, 255);
        EXPECT_GE(qAlpha(tile.pixel(r / 2, r / 2)), edge);
    }
}

TEST_F(MediaStateTest, ASectionsPicturesAreMadeWhileQtsGlobalPoolIsTaken)
{
    // Qt scales and converts large images from the main thread in parts on
    // its global pool and waits for them: pictures queued there by the
    // hundred held the window's paint. They have a pool of their own.
    photo("IMG_1.JPG", 100, 10);
    rescan(1);
    open(id);
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    QSemaphore release;
    std::atomic<int> held{0};
    struct Release {
        QSemaphore& semaphore;
        QThreadPool* pool;
        int count;
        ~Release()
        {
            semaphore.release(count);
            pool->waitForDone();
        }
    } guard{release, global, threads};
    for (int i = 0; i < threads; ++i)
        global->start([&] {
            ++held;
            release.acquire();
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.load() == threads; }, 20000));

    std::optional<QImage> picture;
    bool made = false;
    [](ActivityMediaState& state, PhotoAsset asset, std::optional<QImage>& out, bool& done) -> QCoro::Task<> {
        auto making = state.thumbnail(std::move(asset), ActivityMediaState::cellThumbnailSide);
        out = co_await making;
        done = true;
    }(*media, named("IMG_1.JPG"), picture, made);
    ASSERT_TRUE(QTest::qWaitFor([&] { return made; }, 20000));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height(), 48);
}

// A grid painted whole (its window tall for a moment), then left with two
// rows in view before the pictures' pool took its loads: only the cells in
// view are decoded, the others wait until they are painted in view.
TEST_F(MediaStateTest, CellsThatLeftTheViewBeforeTheirTurnAreNotDecoded)
{
    constexpr int count = 40;
    for (int i = 0; i < count; ++i)
        photo(fmt::format("IMG_{:02}.JPG", i), 10.0 * (i + 1), static_cast<std::size_t>(i));
    rescan(count);
    open(id);
    ASSERT_EQ(media->photoAssets().size(), static_cast<std::size_t>(count));
    const fs::path cache = hub.photoLibrary().library()->options().thumbnailCache;
    const auto decoded = [&] {
        int made = 0;
        std::error_code error;
        for (fs::directory_iterator it(cache, error), end; !error && it != end; it.increment(error))
            made += it->path().filename().string().find("-200x200-") != std::string::npos ? 1 : 0;
        return made;
    };
    // The pictures' pool held on one thread while the grid is painted and moved.
    QThreadPool* pool = PhotoImages::picturePool();
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    std::atomic<bool> holding{false};
    struct Restore {
        QSemaphore& semaphore;
        QThreadPool* pool;
        int threads;
        ~Restore()
        {
            semaphore.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        }
    } guard{release, pool, threads};
    pool->setMaxThreadCount(1);
    pool->start([&] {
        holding = true;
        release.acquire();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.load(); }, 20000));

    QScrollArea window;
    window.setWidgetResizable(true);
    auto* grid = new PhotoThumbnailGrid(*media);
    window.setWidget(grid);
    window.resize(560, 1200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->visibleRegion().boundingRect().height() > 500; }, 10000));
    QApplication::processEvents(); // the loads the paint asked for start
    window.resize(560, 220);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->visibleRegion().boundingRect().height() < 230; }, 10000));
    QApplication::processEvents(); // the window's paint tells the grid what left the view
    int inView = 0;
    const QRect seen = grid->visibleRegion().boundingRect();
    for (int i = 0; i < count; ++i)
        inView += grid->cellRect(i).intersects(seen) ? 1 : 0;
    ASSERT_GT(inView, 0);
    ASSERT_LT(inView, count / 2);

    release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->thumbnailsShown() >= inView; }, 20000));
    pool->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(decoded(), inView);
    EXPECT_EQ(grid->thumbnailsShown(), inView);

    // Scrolled to the end: the cells now in view come.
    window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum());
    const std::string& last = media->photoAssets().back().localIdentifier;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasThumbnail(last); }, 20000));
}

TEST_F(MediaStateTest, TheGridShowsEachPictureInItsRoundedCellAtTheRatioItIsPaintedAt)
{
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 160, 60)};
    for (int i = 0; i < 2; ++i) {
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(dateFromSeconds(start + 100.0 * (i + 1)));
        exif.offset = "+00:00";
        exif.latitude = 45 + 0.000225 * 10 * (i + 1);
        exif.longitude = 6;
        test::writeJpeg(photos / fmt::format("IMG_{}.JPG", i), 640, 480, exif, colours[i]);
    }
    rescan(2);
    open(id);
    ASSERT_EQ(found(), (std::vector<std::string>{"IMG_0.JPG", "IMG_1.JPG"}));

    PhotoThumbnailGrid grid(*media);
    // Taller than its one row, so that what lies under the cells is painted too.
    grid.resize(600, 200);
    const auto painted = [&grid](qreal ratio) {
        QImage image(grid.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        grid.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // The first paint shows the waiting cells and asks for their pictures.
    painted(1);
    EXPECT_EQ(grid.thumbnailsShown(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.thumbnailsShown() == 2; }, 20000));

    for (const qreal ratio : {1.0, 2.0, 1.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const QImage image = painted(ratio);
        const auto at = [&](QPoint point) {
            return image.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
        };
        for (int i = 0; i < 2; ++i) {
            const QRect cell = grid.cellRect(i);
            // The picture across the cell, clear of the badges and the frame.
            for (const QPoint inside : {cell.center(), cell.topLeft() + QPoint(4, 60), cell.topLeft() + QPoint(91, 47),
                                        cell.topLeft() + QPoint(47, 91)}) {
                const QColor seen = at(inside);
                EXPECT_LE(std::abs(seen.red() - colours[i].red()) + std::abs(seen.green() - colours[i].green()) +
                              std::abs(seen.blue() - colours[i].blue()),
                          30)
                    << "cell " << i << " at " << inside.x() << "," << inside.y();
            }
            // Its corner lies outside the rounded square, and nothing spills into the spacing.
            EXPECT_LT(at(cell.topLeft()).alpha(), 128) << "cell " << i;
            EXPECT_EQ(at(cell.topRight() + QPoint(3, 47)).alpha(), 0) << "cell " << i;
            EXPECT_EQ(at(cell.bottomLeft() + QPoint(47, 4)).alpha(), 0) << "cell " << i;
        }
    }
}

// ---- The position sheet's model

Track straightTrack(std::size_t n, bool times = true, bool altitudes = true)
{
    Track t(n);
    for (std::size_t i = 0; i < n; ++i) {
        t[i].latitude = 45 + 0.000225 * static_cast<double>(i);
        t[i].longitude = 6;
        if (times)
            t[i].timestamp = dateFromSeconds(1.7e9 + 10.0 * static_cast<double>(i));
        if (altitudes)
            t[i].altitude = 1000 + static_cast<double>(i);
    }
    return t;
}

PhotoAsset itemAt(std::optional<double> time, std::optional<Coordinate> location)
{
    PhotoAsset a;
    a.localIdentifier = "ITEM";
    a.fileName = "p.jpg";
    a.mediaType = PhotoMediaType::image;
    if (time)
        a.creationDate = dateFromSeconds(*time);
    a.location = location;
    return a;
}

TEST(MediaPositionModel, ValidatingHandsBackTheChoiceAndAnUnreadableTrackKeepsTheStoredPosition)
{
    const Track track = straightTrack(200);
    // Placed automatically, validated unchanged: nothing.
    MediaPositionEditorModel automatic(itemAt(1.7e9 + 500, std::nullopt), ActivityType::hiking, std::nullopt,
                                       MapLayer::ignScan25);
    automatic.setTrack(&track);
    EXPECT_EQ(automatic.modeText(), QStringLiteral("Auto"));
    EXPECT_FALSE(automatic.canReset());
    EXPECT_EQ(automatic.result(), std::nullopt);

    // A stored position opens manual; resetting returns to the time's place.
    MediaPositionEditorModel stored(itemAt(1.7e9 + 500, std::nullopt), ActivityType::hiking, 3000.0,
                                    MapLayer::ignScan25);
    stored.setTrack(&track);
    EXPECT_EQ(stored.modeText(), QStringLiteral("Position manuelle"));
    EXPECT_EQ(stored.result(), std::optional<double>(3000.0));
    stored.resetToAuto();
    EXPECT_EQ(stored.modeText(), QStringLiteral("Auto"));
    EXPECT_NEAR(stored.meters(), *stored.timeMeters(), 1e-9);
    EXPECT_EQ(stored.result(), std::nullopt);

    // Dragging past either end of the chart holds the position on the track.
    stored.dragTo(1e6);
    EXPECT_DOUBLE_EQ(stored.meters(), stored.totalDistance());
    stored.dragTo(-5);
    EXPECT_DOUBLE_EQ(stored.meters(), 0);
    EXPECT_EQ(stored.result(), std::optional<double>(0.0));

    // The track cannot be read: the item keeps the position it had, rather than losing it.
    MediaPositionEditorModel unreadable(itemAt(1.7e9 + 500, std::nullopt), ActivityType::hiking, 1234.0,
                                        MapLayer::ignScan25);
    unreadable.setTrack(nullptr);
    EXPECT_TRUE(unreadable.loaded());
    EXPECT_FALSE(unreadable.showsTrack());
    EXPECT_EQ(unreadable.result(), std::optional<double>(1234.0));
    MediaPositionEditorModel unplaced(itemAt(1.7e9 + 500, std::nullopt), ActivityType::hiking, std::nullopt,
                                      MapLayer::ignScan25);
    unplaced.setTrack(nullptr);
    EXPECT_EQ(unplaced.result(), std::nullopt);
    // A track of one point keeps it too.
    const Track one = straightTrack(1);
    MediaPositionEditorModel tiny(itemAt(std::nullopt, std::nullopt), ActivityType::hiking, 77.0, MapLayer::ignScan25);
    tiny.setTrack(&one);
    EXPECT_EQ(tiny.result(), std::optional<double>(77.0));
}

TEST(MediaPositionModel, TimeAndGpsRulesAlignmentsAndTexts)
{
    const Track track = straightTrack(200);
    // Taken at point 20's time, located at point 120.
    const Coordinate gps{45 + 0.000225 * 120, 6};
    MediaPositionEditorModel m(itemAt(1.7e9 + 200, gps), ActivityType::hiking, std::nullopt, MapLayer::ignScan25);
    m.setTrack(&track);
    const double cumulative20 = MediaTrackResolver(track).cumulative()[20];
    const double cumulative120 = MediaTrackResolver(track).cumulative()[120];
    EXPECT_DOUBLE_EQ(*m.timeMeters(), cumulative20);
    EXPECT_DOUBLE_EQ(*m.gpsMeters(), cumulative120);
    EXPECT_DOUBLE_EQ(m.meters(), cumulative20) << "the time wins";
    m.alignOnGps();
    EXPECT_TRUE(m.manual());
    EXPECT_EQ(m.result(), std::optional<double>(cumulative120));
    m.alignOnTime();
    EXPECT_EQ(m.result(), std::optional<double>(cumulative20));

    // An untimed track: no time rule, the GPS places the item.
    const Track untimed = straightTrack(200, false);
    MediaPositionEditorModel g(itemAt(1.7e9 + 200, gps), ActivityType::hiking, std::nullopt, MapLayer::ignScan25);
    g.setTrack(&untimed);
    EXPECT_FALSE(g.timeMeters().has_value());
    EXPECT_DOUBLE_EQ(g.meters(), cumulative120);
    EXPECT_TRUE(g.timeText().isEmpty());

    EXPECT_EQ(MediaPositionEditorModel::kilometresText(12345), QStringLiteral("12.3 km"));
    EXPECT_EQ(MediaPositionEditorModel::warningText(80.6), QStringLiteral("GPS à 80 m de la trace"));
    EXPECT_EQ(MediaPositionEditorModel::warningText(80.0), QString());
    EXPECT_EQ(m.gpsWarningText(), QString()) << "on the track";
    const Coordinate east{45.0, 6.0 + 250.5 / (earthRadius * std::cos(45 / kDegreesPerRadian)) * kDegreesPerRadian};
    MediaPositionEditorModel far(itemAt(std::nullopt, east), ActivityType::hiking, std::nullopt, MapLayer::ignScan25);
    far.setTrack(&track);
    EXPECT_EQ(far.gpsWarningText(), QStringLiteral("GPS à 250 m de la trace"));

    ElevationProfile profile(2);
    profile[0].distanceFromStart = 0;
    profile[0].altitude = 1234;
    profile[1].distanceFromStart = 100;
    profile[1].altitude = 1235;
    EXPECT_DOUBLE_EQ(*MediaPositionEditorModel::profileValues(profile, 50).altitude, 1234.5);
    EXPECT_DOUBLE_EQ(*MediaPositionEditorModel::profileValues(profile, 500).altitude, 1235) << "past the end: the last";
}

} // namespace
} // namespace corvel
