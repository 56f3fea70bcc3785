// The photos section in a real main window over a real store and a photo
// library written by the test: three photos and a video attached to a real
// activity through the section's "Ajouter", their markers on the map, one
// moved with the position sheet, one hidden from the map, and all of it found
// again when the activity is opened anew; the crop and video editors opened
// from "Modifier…", cancelled, then saved as new library items (the trimmed
// clip read back with ffprobe); and the pictures of the section,
// the picker, the position sheet and the map card with its markers.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include "Corvel/Services/TrackEdits.h"

#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Activity/ActivityMapCard.h"
#include "Corvel/Activity/ActivityMapSection.h"
#include "Corvel/Photos/ActivityMediaSheets.h"
#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Photos/ActivityPhotosSection.h"
#include "Corvel/Activity/Screen/ActivityScreen.h"
#include "Corvel/Photos/MediaPickerDialog.h"
#include "Corvel/Photos/MediaPositionEditor.h"
#include "Corvel/Photos/MediaPositionEditorModel.h"
#include "Corvel/Photos/PhotoThumbnailGrid.h"
#include "Corvel/App/ContentView.h"
#include "Corvel/MapWidget/TrackMapView.h"
#include "Corvel/Media/PhotoCropEditor.h"
#include "Corvel/Media/PhotoCropModel.h"
#include "Corvel/Media/VideoEditor.h"
#include "Corvel/Media/VideoEditorModel.h"
#include "Corvel/Settings/PhotoLibraryRow.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Import/GPXParser.h"
#include "CorvelCore/Import/GPXWriter.h"
#include "CorvelCore/Track/GeoMath.h"
#include "CorvelMapKit/WebMercator.h"
#include "Corvel/Services/ColumnWriter.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Shell/MainWindow.h"
#include "Corvel/Shell/WindowModel.h"
#include "CorvelCore/Track/MediaStateCodec.h"
#include "CorvelCore/Track/MediaTrackResolver.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelRender/Media/FFmpegLibrary.h"
#include "CorvelRender/Photos/HeifLibrary.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
#include "CorvelMapKit/TileSession.h"
#include "CorvelMapKit/View/MarkerImages.h"
#include "tests/App/ActivityFixtures.h"
#include "tests/App/ActivityWindowFixture.h"
#include "tests/App/AppFixture.h"
#include "tests/App/ScreenPictures.h"
#include "tests/App/MapFixtures.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/Screens/ScreensSupport.h"
#include "tests/support/TileServer.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Shared steps for the tests below: write dated, placed media to a folder, have the library scan
// it, open an activity and wait until its media are at rest. Scanning, attaching, loading pictures
// and saving all finish some time after the call that starts them, so the tests poll with qWaitFor
// instead of reading a result straight away.
class PhotosWindow : public test::ActivityWindowTest {
protected:
    /// The screen of the activity, its photos and videos found.
    ActivityDetailView* openMedia(const Uuid& id)
    {
        ActivityDetailView* screen = openScreen(id);
        if (screen) {
            // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and
            // this method has to return the screen. A timeout therefore marks the test failed and
            // still hands the screen over; callers check the pointer alone.
            EXPECT_TRUE(QTest::qWaitFor([&] { return settled(*screen); }, 20000));
        }
        return screen;
    }

    static ActivityMediaState& mediaOf(ActivityDetailView& screen) { return activityMediaOf(screen)->media(); }

    // At rest means three things together: the stored state was read, no search for items is
    // running, and the column writer has nothing left to save. It can also be true just before an
    // action takes effect, so waits that follow an action pair it with the result they expect,
    // such as an item count.
    static bool settled(ActivityDetailView& screen)
    {
        ActivityMediaState& media = mediaOf(screen);
        return media.stateLoaded() && !media.isLoading() && media.writer()->isIdle();
    }

    // Counts photos given to the map, before overlapping ones are grouped. The number of pictures
    // drawn is scene().photos.size(), which can be smaller; the test on grouped markers relies on
    // that difference.
    static std::size_t mapMarkers(ActivityDetailView& screen)
    {
        return screen.mapSection()->card()->map()->photoCount();
    }

    /// Writes three photos and a clip taken the day after the activity at points of its track.
    std::vector<std::string> writeLibrary(const Track& track, const ActivitySummary& activity)
    {
        const fs::path photos = home.path() / "Photos";
        fs::create_directories(photos);
        const QColor colours[] = {QColor(200, 60, 40), QColor(40, 160, 80), QColor(230, 180, 30)};
        for (int i = 1; i <= 3; ++i) {
            // Fifths of the track keep the places apart and the index in range: with 500 points
            // the photos take points 100, 200 and 300, and the clip below takes 400. The track
            // must not be empty.
            const TrackPoint& at = track[track.size() * static_cast<std::size_t>(i) / 5];
            test::ExifFields exif;
            // One day after the end plus 10, 20 and 30 minutes, so the items fall outside the
            // activity. Its section starts empty, and an item shown there later can only have been
            // attached by hand.
            exif.dateTimeOriginal = test::exifDate(activity.endDate + Seconds(86400.0 + 600.0 * i));
            // An EXIF date carries no time zone of its own; the offset pins it to UTC, so the
            // result does not depend on the zone of the machine running the test.
            exif.offset = "+00:00";
            exif.latitude = at.latitude;
            exif.longitude = at.longitude;
            test::writeJpeg(photos / fmt::format("IMG_{}.jpg", i), 640, 480, exif, colours[i - 1]);
        }
        test::ClipFields clip;
        clip.seconds = 1;
        clip.creationTime = test::rfc3339(activity.endDate + Seconds(86400.0 + 3000));
        const TrackPoint& at = track[track.size() * 4 / 5];
        // ISO 6709 text as video files carry it: a sign on both numbers and the longitude padded
        // to three whole digits. The width of 9 counts the sign and the point, so 45.4321 and
        // 14.0512 give "+45.4321+014.0512/".
        clip.location = fmt::format("{:+.4f}{:+09.4f}/", at.latitude, at.longitude);
        test::writeClip(photos / "MOV_4.mp4", clip);
        hub.photoLibrary().setFolders({photos});
        hub.photoLibrary().rescan();
        // The library pointer is tested before its count because there may be no library yet while
        // the scan runs. The exact count of 4 is three photos and the clip, so a file the scan
        // missed shows up here and not in a later step.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == 4U; }, 20000));
        std::vector<std::string> ids;
        // The ids come in the library's own order, which is not promised to be the order the files
        // were written in. Tests that need the clip or a given photo find it by media type or file
        // name.
        for (const PhotoAsset& a : hub.photoLibrary().library()->allAssets())
            ids.push_back(a.localIdentifier);
        return ids;
    }

    /// A photo of w × h taken at each of these points, where and when the track was there, in the library.
    void writePhotosAt(const std::vector<TrackPoint>& points, int w, int h)
    {
        // Each point passed in must have a timestamp, because it is dereferenced below without a
        // check; callers filter their points first. Unlike writeLibrary's items, these are taken
        // during the activity, so opening it finds them without attaching anything.
        const fs::path photos = home.path() / "Photos";
        fs::create_directories(photos);
        for (std::size_t i = 0; i < points.size(); ++i) {
            test::ExifFields exif;
            exif.dateTimeOriginal = test::exifDate(*points[i].timestamp);
            exif.offset = "+00:00";
            exif.latitude = points[i].latitude;
            exif.longitude = points[i].longitude;
            // The number is padded to three digits, so names also sort in track order up to 1,000
            // photos. The hue steps by 37 degrees around the circle: photo 10 gets 370 % 360 = 10.
            // As 37 and 360 share no factor, no hue returns before photo 360.
            test::writeJpeg(photos / fmt::format("IMG_{:03}.jpg", i), w, h, exif,
                            QColor::fromHsv(static_cast<int>(i * 37 % 360), 160, 200));
        }
        hub.photoLibrary().setFolders({photos});
        // No rescan is asked here: setting the folders is expected to bring the scan by itself.
        // The longer limit allows for the 300 files of the largest caller.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == points.size(); },
            60000));
    }

    static void clickPart(PhotoThumbnailGrid& grid, int index, PhotoThumbnailGrid::Part part)
    {
        // The rectangle is in the grid's own coordinates, as mouseClick wants them. An empty one
        // means the cell has no such part at present, and clicking its centre would land somewhere
        // meaningless. The ASSERT leaves this helper alone, not the test that called it.
        const QRect r = grid.partRect(index, part);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(&grid, Qt::LeftButton, {}, r.center());
    }

    /// Scrolls the screen so that its photos section is in view.
    static void showSection(ActivityDetailView& screen)
    {
        ActivityPhotosSection* section = activityMediaOf(screen)->section();
        // Keeps 40 pixels of room above and below the section. Cell thumbnails are made for cells
        // in view, so this has to come before a wait on thumbnailsShown; the events processed
        // afterwards let the scroll and its repaint happen.
        screen.scrollArea()->ensureWidgetVisible(section, 0, 40);
        QApplication::processEvents();
    }

};

TEST_F(PhotosWindow, AttachedPhotosAndAVideoAreShownPlacedHiddenAndFoundAgain)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    // The track is read back from the store and not from the GPX file, so the places worked out
    // here come from the same points the app uses.
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    ASSERT_GT(track.size(), 100U);
    const std::vector<std::string> ids = writeLibrary(track, summaryOf(id));
    ASSERT_EQ(ids.size(), 4U);

    ActivityDetailView* screen = openMedia(id);
    ASSERT_NE(screen, nullptr);
    ActivityMediaSheets* sheets = activityMediaOf(*screen);
    ASSERT_NE(sheets, nullptr);
    ActivityPhotosSection* section = sheets->section();
    ASSERT_NE(section, nullptr);
    ActivityMediaState& media = sheets->media();
    EXPECT_TRUE(section->emptyLabel()->isVisible()) << "nothing taken during the activity";
    EXPECT_EQ(mapMarkers(*screen), 0U);
    std::vector<fs::path> opened;
    // The recorder stands in for the desktop's application, so the click further down launches no
    // program and the test can look at the path it was given.
    sheets->setOpener([&opened](const fs::path& file) { opened.push_back(file); });

    // "Ajouter": the picker gives the four items.
    section->setPicker([&ids](QWidget&) { return ids; });
    ASSERT_TRUE(section->addButton()->isVisible());
    // The replaced picker returns the four ids without a dialog; from there on the click takes the
    // section's real path to attach them.
    QTest::mouseClick(section->addButton(), Qt::LeftButton);
    // Both conditions are needed: the state may still look settled before the import has begun,
    // and the four items may be listed while their save is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.photoAssets().size() == 4U && settled(*screen); }, 20000));
    EXPECT_FALSE(sheets->positionEditor()) << "several items: no position sheet";
    PhotoThumbnailGrid* grid = section->grid();
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(section->countLabel()->text(), QStringLiteral("(4)"));
    EXPECT_TRUE(section->mapSwitch()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapMarkers(*screen) == 4U; }, 20000));
    showSection(*screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->thumbnailsShown() == 4; }, 20000));

    // A click on a picture opens it with the desktop's application.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0).center() + QPoint(0, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1U; }, 10000));
    EXPECT_TRUE(fs::exists(opened[0]));

    // The first item moved with the position sheet: a press in the middle of the profile, "Valider".
    const PhotoAsset moved = media.photoAssets()[0];
    // The item was copied just above and not referenced, since the state's list may change when
    // the placement is saved, and the id is still needed once the activity is reopened.
    clickPart(*grid, 0, PhotoThumbnailGrid::Part::position);
    MediaPositionEditor* editor = nullptr;
    // The lambda stores the sheet in editor while it tests it: the pointer stays null until the
    // sheet exists, and the && keeps loaded() from being called on null. Loading goes on after the
    // sheet appears, hence the second condition.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = sheets->positionEditor()) && editor->model().loaded(); }, 20000));
    ASSERT_TRUE(editor->model().showsTrack());
    EXPECT_EQ(editor->modeLabel()->text(), QStringLiteral("Auto"));
    MediaPositionChart* chart = editor->chart();
    // The plot is narrower than the widget wherever the axes take room, so the click aims at the
    // middle of the plot. That is the x which stands for half the distance; the middle of the
    // widget would be off by the difference in margins.
    const QRectF plot = chart->renderer().plotRect(QRectF(chart->rect()));
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(static_cast<int>(plot.center().x()), chart->height() / 2));
    EXPECT_EQ(editor->modeLabel()->text(), QStringLiteral("Position manuelle"));
    // Kept in a local because the sheet and its model go away on saving, while the value is
    // compared again with the marker and with the reopened activity.
    const double chosen = editor->model().meters();
    // The click falls on a whole pixel and so only comes near the half. Five percent of the total
    // is allowed: on a 10 km track the accepted range is 4,500 to 5,500 m.
    EXPECT_NEAR(chosen, editor->model().totalDistance() / 2, editor->model().totalDistance() * 0.05);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheets->positionEditor() && settled(*screen); }, 10000));
    EXPECT_TRUE(media.isManuallyPlaced(moved.localIdentifier));
    // A resolver of the test's own turns the chosen metres into a coordinate on the stored track,
    // so the marker is checked against a separate computation and not against what the sheet
    // reported.
    const MediaTrackResolver resolver(track);
    const MediaTrackResolver::Coordinate expected = resolver.coordinate(chosen);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looks the marker up by id, as its place in the list is not assumed. The tolerance of
            // 1e-9 degree is about a tenth of a millimetre on the ground: the marker must be at
            // the resolved point, not merely close to it.
            for (const PhotoMapItem& m : media.photoMapItems())
                if (m.id.toStdString() == moved.localIdentifier)
                    return std::abs(m.coordinate.latitude - expected.latitude) < 1e-9 &&
                           std::abs(m.coordinate.longitude - expected.longitude) < 1e-9;
            return false;
        },
        10000))
        << "its marker moved to the chosen place";

    // The second one hidden from the map by its badge.
    const PhotoAsset hidden = media.photoAssets()[1];
    clickPart(*grid, 1, PhotoThumbnailGrid::Part::map);
    // The state changes within the click itself, so no wait is needed here. The map and the save
    // follow later, and the next line waits for them: three markers are left of the four.
    EXPECT_FALSE(media.isPhotoShownOnMap(hidden.localIdentifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapMarkers(*screen) == 3U && settled(*screen); }, 10000));

    // The video's cell shows its duration badge and "Lire la vidéo".
    int video = -1;
    // The video's cell is searched for because the order of the items belongs to the state. With a
    // single clip in the library the loop finds one index; -1 remains if there is none, and the
    // ASSERT below stops before it is used.
    for (int i = 0; i < 4; ++i)
        if (media.photoAssets()[static_cast<std::size_t>(i)].mediaType == PhotoMediaType::video)
            video = i;
    ASSERT_GE(video, 0);
    EXPECT_EQ(grid->help(video, PhotoThumbnailGrid::Part::picture), QStringLiteral("Lire la vidéo"));

    // Pictures of the section, the screen around it and the map card with its markers (their pictures come after their places).
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.markerPicturesComplete(); }, 20000));
    QApplication::processEvents();
    for (const qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        showSection(*screen);
        const QImage whole = test::saveScreen(*main, QStringLiteral("activity"), QStringLiteral("photos") + suffix,
                                              QSize(1280, 800), ratio);
        EXPECT_FALSE(test::isBlank(whole));
        // The picture has ratio times the section's pixels and carries the same ratio, so the
        // layout keeps its logical size and is just drawn finer: a section of 800×400 gives
        // 1600×800 pixels at 2.
        QImage image(screen->mapSection()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        screen->mapSection()->render(&image);
        image.save(QStringLiteral(CORVEL_SCREENS_DIR) + QStringLiteral("/activity-map-photos") + suffix +
                   QStringLiteral(".png"));
        EXPECT_FALSE(test::isBlank(image));
    }

    // Opened anew, the activity has everything back.
    const std::size_t before = hub.repository().fetchMediaState(id).has_value() ? 1 : 0;
    // The state must be in the store before the window closes; otherwise the reopened screen would
    // have nothing to read back, and the checks below would fail for a less obvious reason.
    EXPECT_EQ(before, 1U);
    // From here on screen, sheets, section, grid and media belong to the closed window and must
    // not be used. What the checks below need (ids, moved, chosen, hidden) are the test's own
    // copies.
    main->close();
    QApplication::processEvents();
    ActivityDetailView* again = openMedia(id);
    ASSERT_NE(again, nullptr);
    ActivityMediaState& reopened = mediaOf(*again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened.photoAssets().size() == 4U && settled(*again); }, 20000));
    for (const std::string& item : ids)
        EXPECT_TRUE(reopened.isAttached(item));
    EXPECT_TRUE(reopened.isManuallyPlaced(moved.localIdentifier));
    // Compared exactly and not with a tolerance: the metres have to come back from the store as
    // the very same double.
    EXPECT_EQ(reopened.placement(moved.localIdentifier)->posMeters, std::optional<double>(chosen));
    EXPECT_FALSE(reopened.isPhotoShownOnMap(hidden.localIdentifier));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapMarkers(*again) == 3U; }, 20000));
}

// A real ride with ten fixes 5 km off the road (a GPS spike: where the rider
// never was) and three photos without GPS taken in those seconds: the map
// card and the position sheet draw no line out to the stray, and the photos
// stand on the drawn track, near where the rider was then, not 5 km off.
// Pictures at 1366×768, 1920×1080 and 1920×1080 at scale 2.
TEST_F(PhotosWindow, PhotosTakenDuringASpikeStandOnTheDrawnTrack)
{
    ParsedTrack ride = GPXParser::parseFile(fs::path(CORVEL_REALDATA_DIR) / "sports-lib" / "3939576645.gpx");
    // The spike uses fixes 1500 to 1509 and the checks read their neighbours 1499 and 1510, so the
    // ride has to be longer than that.
    ASSERT_GT(ride.points.size(), 2000U);
    Track& points = ride.points;
    const std::size_t first = 1500, last = 1509;
    // Turns 5 km into degrees of longitude. A degree is about 111,195 m along a meridian and
    // shrinks with the cosine of the latitude along a parallel: at 60° it is some 55,600 m, so the
    // shift is about 0.09°.
    const double east = 5000 / (111'195.0 * std::cos(points[first].latitude * M_PI / 180));
    for (std::size_t i = first; i <= last; ++i)
        points[i].longitude += east;
    // Taken after the shift, so this is the stray place and not the road. One point stands for all
    // ten fixes, as they are consecutive and lie close together compared with 5 km.
    const Coordinate stray{points[first].latitude, points[first].longitude};
    const fs::path file = home.path() / "ecart.gpx";
    const std::vector<std::uint8_t> gpx = GPXWriter::write("Sortie avec un écart", ActivityType::cyclingRoad, points);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the importer opens the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(gpx.data()),
                                                static_cast<std::streamsize>(gpx.size()));
    const Uuid id = hub.importer().commitImport(hub.importer().proposeImport(file), ActivityType::cyclingRoad,
                                                "Sortie avec un écart");
    const Track stored = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    // An equal count shows that the import kept the stray fixes in the stored track. The indices
    // first and last therefore still name the same fixes in stored, whose times the photos take
    // below.
    ASSERT_EQ(stored.size(), points.size());

    // Three photos without a position, taken while the recorder said it was off the road.
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    // The first, fifth and last fixes of the spike, so both edges and the inside are covered. No
    // latitude or longitude is written, which leaves the time as the sole means of placing these
    // photos.
    for (const std::size_t i : {first, first + 4, last}) {
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(*stored[i].timestamp);
        exif.offset = "+00:00";
        test::writeJpeg(photos / fmt::format("IMG_{}.jpg", i), 640, 480, exif, QColor(200, 60, 40));
    }
    hub.photoLibrary().setFolders({photos});
    hub.photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == 3U; }, 20000));
    std::vector<std::string> ids;
    for (const PhotoAsset& a : hub.photoLibrary().library()->allAssets())
        ids.push_back(a.localIdentifier);

    ActivityDetailView* screen = openMedia(id);
    ASSERT_NE(screen, nullptr);
    ActivityMediaSheets* sheets = activityMediaOf(*screen);
    ActivityMediaState& media = sheets->media();
    // The photos were taken during the ride, so opening it may already have found them. They are
    // attached by hand only if some are absent; either way the checks start from three items.
    if (media.photoAssets().size() < 3U) {
        test::run(media.importPickedItems(ids));
        ASSERT_TRUE(QTest::qWaitFor([&] { return media.photoAssets().size() == 3U && settled(*screen); }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return mapMarkers(*screen) > 0U; }, 20000));

    // No drawn line reaches out to the stray (the ride itself passes 3.9 km from it).
    const auto farFromTheStray = [&](const TrackMapView& map) {
        // The number of points looked at is returned so that callers can require a good many of
        // them. With no line drawn the loops would run zero times and the distance check would
        // pass without having tested anything.
        std::size_t drawn = 0;
        for (const TrackPolyline& line : map.trackState().polylines())
            for (const MapPoint& p : line.points) {
                // The polylines hold projected map points, which have to go back to latitude and
                // longitude before a distance in metres can be taken.
                const Coordinate c = WebMercator::coordinate(QPointF(p.x, p.y));
                EXPECT_GT(GeoMath::haversine(c.latitude, c.longitude, stray.latitude, stray.longitude), 1000)
                    << c.latitude << " " << c.longitude;
                ++drawn;
            }
        return drawn;
    };
    EXPECT_GT(farFromTheStray(*screen->mapSection()->card()->map()), 100U);
    // Each photo stands on the drawn track, by the fix before or after the spike.
    const MediaTrackResolver resolver(stored);
    // The three photos must have a marker: one taken during the spike is moved onto the drawn
    // track, not dropped from the map.
    const std::vector<PhotoMapItem> markers = media.visibleMarkers();
    ASSERT_EQ(markers.size(), 3U);
    for (const PhotoMapItem& m : markers) {
        EXPECT_GT(GeoMath::haversine(m.coordinate.latitude, m.coordinate.longitude, stray.latitude, stray.longitude),
                  1000);
        // Fix 1499 is the last one before the spike and fix 1510 the first one after it. Which of
        // the two a photo goes to is left open; being within 1 m of the nearer one is what counts.
        const double toBefore = GeoMath::haversine(m.coordinate.latitude, m.coordinate.longitude,
                                                   stored[first - 1].latitude, stored[first - 1].longitude);
        const double toAfter = GeoMath::haversine(m.coordinate.latitude, m.coordinate.longitude,
                                                  stored[last + 1].latitude, stored[last + 1].longitude);
        EXPECT_LT(std::min(toBefore, toAfter), 1.0) << m.id.toStdString() << " " << toBefore << " " << toAfter;
    }

    struct Size {
        const char* state;
        QSize size;
        qreal ratio;
    };
    const Size sizes[] = {{"1366", {1366, 768}, 1.0}, {"1920", {1920, 1080}, 1.0}, {"1920-dpr2", {1920, 1080}, 2.0}};
    for (const Size& size : sizes) {
        main->resize(size.size);
        QApplication::processEvents();
        // The window was just resized, which can move the map section out of view, so it is
        // scrolled back for each size. The maps are then left to settle, so that the picture is
        // not taken halfway through their loading.
        screen->scrollArea()->ensureWidgetVisible(screen->mapSection(), 0, 10);
        ASSERT_TRUE(test::settleMaps(*main));
        EXPECT_FALSE(test::isBlank(test::saveScreen(*main, QStringLiteral("activity"),
                                                    QStringLiteral("spike-photos-") + QString::fromLatin1(size.state),
                                                    size.size, size.ratio)));
    }

    // The position sheet of one of them: its map draws the lines alone, its pin on the track.
    showSection(*screen);
    PhotoThumbnailGrid* grid = sheets->section()->grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->thumbnailsShown() == 3; }, 20000));
    clickPart(*grid, 0, PhotoThumbnailGrid::Part::position);
    MediaPositionEditor* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = sheets->positionEditor()) && editor->model().loaded(); }, 20000));
    // The sheet has a map of its own, so the check made on the card's map is repeated on it.
    EXPECT_GT(farFromTheStray(*editor->map()), 100U);
    // The coordinate is optional: a sheet without a place for its photo would give none, and the
    // ASSERT stops before the pin is dereferenced.
    const auto pin = editor->model().positionCoordinate();
    ASSERT_TRUE(pin);
    EXPECT_GT(GeoMath::haversine(pin->latitude, pin->longitude, stray.latitude, stray.longitude), 1000);
    for (const qreal ratio : {1.0, 2.0}) {
        ASSERT_TRUE(test::settleMaps(*editor));
        EXPECT_FALSE(test::isBlank(test::saveScreen(
            *editor, QStringLiteral("activity"), QStringLiteral("spike-photo-position") + (ratio > 1 ? QStringLiteral("@2x") : QString()),
            editor->sizeHint(), ratio)));
    }
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
}

// A real ride's reversed copy, in a light and a dark palette (the main roles
// alone, as a desktop's theme sets them): its photos, two with their own GPS
// and two placed by their time, stand where they were taken on its map, and
// none is said to disagree with the track.
TEST_F(PhotosWindow, OnAReversedCopyPhotosStandWhereTheyWereTaken)
{
    const Uuid ride = importReal("sports-lib/3939576645.gpx", "Sortie vélo");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(ride));
    ASSERT_GT(track.size(), 1000U);
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    // The fraction counts points of the track, not distance. Photos with and without GPS are
    // mixed, so both ways of placing one are checked on the same copy.
    const struct Shot {
        double along;
        bool gps;
    } shots[] = {{0.2, true}, {0.35, false}, {0.6, false}, {0.8, true}};
    std::map<std::string, Coordinate> taken;
    for (const Shot& shot : shots) {
        // The fraction is cut down to an index: with 3,000 points, 0.8 gives point 2400. Fractions
        // below 1 keep it inside the track.
        const TrackPoint& at = track[static_cast<std::size_t>(shot.along * static_cast<double>(track.size()))];
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(*at.timestamp);
        exif.offset = "+00:00";
        if (shot.gps) {
            exif.latitude = at.latitude;
            exif.longitude = at.longitude;
        }
        const std::string name = fmt::format("IMG_{}{}.jpg", static_cast<int>(shot.along * 100), shot.gps ? "_gps" : "");
        test::writeJpeg(photos / name, 640, 480, exif, QColor(200, 60, 40));
        // The true places are kept under the file name, the one thing the test knows both when it
        // writes a photo and when it finds its marker. Names such as "IMG_20_gps.jpg" and
        // "IMG_35.jpg" must therefore differ from one another.
        taken[name] = {at.latitude, at.longitude};
    }
    hub.photoLibrary().setFolders({photos});
    hub.photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == 4U; }, 20000));
    // Reversed after the scan, so the photos are in the library when the copy is first opened. The
    // files keep the original ride's times, and the copy runs over the same ground the other way:
    // a photo placed by its time has to land on its old spot, not on its mirror image along the
    // track.
    const auto copy = test::run(hub.trackEdits().reverseActivity(*hub.repository().fetchSummary(ride)));
    ASSERT_TRUE(copy.has_value()) << hub.importError().toStdString();

    const QPalette light = QApplication::palette();
    const QColor fg(239, 240, 241), window(49, 54, 59), base(35, 38, 41);
    // The constructor takes its colours in the order window text, button, light, dark, mid, text,
    // bright text, base, window. The light, dark and mid shades are derived from the window colour
    // as a style would do for bevels and borders.
    const QPalette dark(fg, window, window.lighter(150), window.darker(200), window.darker(150), fg, Qt::white, base,
                        window);
    struct Size {
        const char* state;
        QSize size;
        qreal ratio;
    };
    const Size sizes[] = {{"1366", {1366, 768}, 1.0}, {"1920", {1920, 1080}, 1.0}, {"1920-dpr2", {1920, 1080}, 2.0}};
    // Each palette from the window's start on, as a desktop gives it.
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(isDark ? dark : light);
        ActivityDetailView* screen = openMedia(*copy);
        ASSERT_NE(screen, nullptr);
        ActivityMediaState& media = mediaOf(*screen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return media.visibleMarkers().size() == 4U; }, 20000));
        for (const PhotoMapItem& m : media.visibleMarkers()) {
            std::string name;
            // Markers carry an id and the expected places are under file names, so the name is
            // looked up through the assets. If no asset matches, the name stays empty and the
            // ASSERT below fails before taken[name] could add an entry.
            for (const PhotoAsset& a : media.photoAssets())
                if (QString::fromStdString(a.localIdentifier) == m.id)
                    name = a.fileName;
            ASSERT_TRUE(taken.contains(name)) << name;
            EXPECT_LT(GeoMath::haversine(m.coordinate.latitude, m.coordinate.longitude, taken[name].latitude,
                                         taken[name].longitude),
                      1.0)
                << name;
            EXPECT_FALSE(media.isIncoherent(m.id.toStdString())) << name;
        }
        for (const Size& size : sizes) {
            main->resize(size.size);
            QApplication::processEvents();
            screen->scrollArea()->ensureWidgetVisible(screen->mapSection(), 0, 10);
            ASSERT_TRUE(test::settleMaps(*main));
            EXPECT_FALSE(test::isBlank(test::saveScreen(
                *main, QStringLiteral("activity"),
                QStringLiteral("reversed-copy-photos-") + QString::fromLatin1(size.state) +
                    (isDark ? QStringLiteral("-dark") : QString()),
                size.size, size.ratio)));
        }
        // Closed at the end of each pass, so the next openMedia builds its window under the other
        // palette and does not reuse this one. Screen and media are looked up anew in each pass
        // for the same reason.
        main->close();
    }
    // The palette belongs to the whole application, so the light one is put back for the tests
    // that run afterwards in the same process.
    QApplication::setPalette(light);
}

TEST_F(PhotosWindow, PicturesOfThePickerAndThePositionSheet)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    const std::vector<std::string> ids = writeLibrary(track, summaryOf(id));
    ActivityDetailView* screen = openMedia(id);
    ASSERT_NE(screen, nullptr);
    ActivityMediaState& media = mediaOf(*screen);

    {
        // The block makes the dialog go away before the position sheet is opened, so the two are
        // not on the screen together.
        MediaPickerDialog picker(media, main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isListed(); }, 10000));
        ASSERT_EQ(picker.items().rowCount(), 4);
        // Rows 0 and 2 are selected with a gap between them, so the check on chosen() tells a real
        // selection from a range that would take row 1 along. The Select flag adds to the
        // selection; it does not replace it.
        picker.grid()->selectionModel()->select(picker.items().index(0), QItemSelectionModel::Select);
        picker.grid()->selectionModel()->select(picker.items().index(2), QItemSelectionModel::Select);
        EXPECT_TRUE(picker.addButton()->isEnabled());
        EXPECT_EQ(picker.chosen(), (std::vector<std::string>{picker.items().assets()[0].localIdentifier,
                                                             picker.items().assets()[2].localIdentifier}));
        for (const qreal ratio : {1.0, 2.0}) {
            // This first picture is taken for its side effect: it brings the cells on screen,
            // which is what gets their thumbnails made. The second one, after the wait, is saved
            // under the same name and is the one checked.
            test::saveScreen(picker, QStringLiteral("activity"),
                             QStringLiteral("photo-picker") + (ratio > 1 ? QStringLiteral("@2x") : QString()),
                             QSize(760, 560), ratio);
            // The thumbnails come once their cells were shown.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const QVariant v = picker.items().data(picker.items().index(3), Qt::DecorationRole);
                    // The last of the four rows is watched, at a pixel inside its square. A
                    // picture that is fully opaque there counts as the real thumbnail, while a
                    // null image or a see-through pixel means it is still to come.
                    return !v.value<QImage>().isNull() && v.value<QImage>().pixelColor(56, 56).alpha() == 255;
                },
                10000));
            const QImage image = test::saveScreen(picker, QStringLiteral("activity"),
                                                  QStringLiteral("photo-picker") + (ratio > 1 ? QStringLiteral("@2x") : QString()),
                                                  QSize(760, 560), ratio);
            EXPECT_FALSE(test::isBlank(image));
        }
    }

    // One picked item: the position sheet opens for it.
    test::run(media.importPickedItems({ids[0]}));
    // No wait is needed for the sheet to exist: it is there once the import has run to its end.
    // Only its loading is waited for, just below. This is the counterpart of attaching four items
    // together, where no sheet opens.
    ASSERT_TRUE(activityMediaOf(*screen)->positionEditor());
    MediaPositionEditor* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (editor = activityMediaOf(*screen)->positionEditor()) && editor->model().loaded(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->model().thumbnail().isNull(); }, 10000));
    // totalDistance() is in metres while dragTo takes kilometres along the profile: for a 10,000 m
    // track, 10 × 0.3 puts the photo at 3 km. The move also gives the cancel below something to
    // throw away.
    editor->model().dragTo(editor->model().totalDistance() / 1000 * 0.3);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = test::saveScreen(*editor, QStringLiteral("activity"),
                                              QStringLiteral("photo-position") + (ratio > 1 ? QStringLiteral("@2x") : QString()),
                                              editor->sizeHint(), ratio);
        EXPECT_FALSE(test::isBlank(image));
    }
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activityMediaOf(*screen)->positionEditor(); }, 10000));
    EXPECT_FALSE(media.isManuallyPlaced(ids[0])) << "cancelling changes nothing";
}

TEST_F(PhotosWindow, PicturesOfAFolderAwayACellThatCannotBeShownAndTheLibraryRowMidScan)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    const ActivitySummary activity = summaryOf(id);
    const fs::path photos = home.path() / "Photos";
    // A real disk where mounts can be made (its mount point left empty once
    // unplugged), else a folder moved away.
    const fs::path disk = home.path() / "media" / "Disque";
    test::PluggableDisk pluggable(home.path() / "disk", disk);
    // Where the second photo is written: straight into the contents of the pluggable disk if there
    // is one, else into the folder that plays its part. The library is given the mount point in
    // both cases.
    const fs::path diskFiles = pluggable.ready() ? pluggable.content() : disk;
    fs::create_directories(photos);
    if (pluggable.ready())
        ASSERT_TRUE(pluggable.plug());
    for (int i = 1; i <= 2; ++i) {
        const TrackPoint& at = track[track.size() * static_cast<std::size_t>(i) / 4];
        test::ExifFields exif;
        // One and two minutes after the start, so both photos fall within the activity and are
        // found by its own search. That leaves broken.jpg as the one item attached by hand, which
        // the badge check at the end of the grid part relies on.
        exif.dateTimeOriginal = test::exifDate(activity.startDate + Seconds(60.0 * i));
        exif.offset = "+00:00";
        exif.latitude = at.latitude;
        exif.longitude = at.longitude;
        test::writeJpeg((i == 1 ? photos : diskFiles) / fmt::format("IMG_{}.jpg", i), 640, 480, exif,
                        i == 1 ? QColor(200, 60, 40) : QColor(40, 160, 80));
    }
    // A file that says it is a photo and is none: it can be attached, never shown.
    std::ofstream(photos / "broken.jpg") << "not a picture at all";
    // The count of 3 includes broken.jpg: the library lists it although it holds no picture. It is
    // listed first and fails later, when its thumbnail is wanted.
    hub.photoLibrary().setFolders({photos, disk});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == 3U; }, 20000));
    std::string broken;
    for (const PhotoAsset& a : hub.photoLibrary().library()->allAssets())
        if (a.fileName == "broken.jpg")
            broken = a.localIdentifier;
    ASSERT_FALSE(broken.empty());

    ActivityDetailView* screen = openMedia(id);
    ASSERT_NE(screen, nullptr);
    ActivityMediaState& media = mediaOf(*screen);
    test::run(media.importPickedItems({broken}));
    // Attaching a single item opens the position sheet for it. It is of no use here and would
    // stand in front of the section, so it is closed before the pictures.
    if (MediaPositionEditor* editor = activityMediaOf(*screen)->positionEditor())
        editor->close();
    // Two photos found by their date and the broken one attached by hand.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen) && media.photoAssets().size() == 3U; }, 20000));

    // The disk goes away (unplugged, or moved): its photo stays, and the
    // section says which folder is away with no rescan asked.
    if (pluggable.ready())
        ASSERT_TRUE(pluggable.unplug());
    else
        fs::rename(disk, home.path() / "Ailleurs");
    ActivityPhotosSection* section = activityMediaOf(*screen)->section();
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->unavailableLabel()->isVisible(); }, 20000));
    EXPECT_EQ(section->unavailableLabel()->text(),
              QStringLiteral("Dossier de photos indisponible : ") + QString::fromStdString(disk.string()));
    // The photo on the absent disk is still counted: losing its folder must not take an item out
    // of the activity.
    EXPECT_EQ(media.photoAssets().size(), 3U);
    PhotoThumbnailGrid* grid = section->grid();
    showSection(*screen);
    // A failure is known only after the grid has tried to show the cell, so each poll asks for a
    // repaint and lets events run, until the attempt has been made and has failed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QApplication::processEvents();
            grid->update();
            return !grid->failure(broken).isEmpty();
        },
        20000));
    EXPECT_EQ(grid->failure(broken), QStringLiteral("Photo illisible ou endommagée."));
    // The photo of the disk away says why it cannot be shown.
    std::string onDisk;
    for (const PhotoAsset& a : media.photoAssets())
        if (a.fileName == "IMG_2.jpg")
            onDisk = a.localIdentifier;
    // A file that cannot be reached is told apart from one that cannot be read: this photo gets
    // its own message and not the one of broken.jpg. The comparison is with the full text because
    // another reason could be there for a moment before the disk's absence is noticed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QApplication::processEvents();
            grid->update();
            return grid->failure(onDisk) == QStringLiteral("Fichier indisponible.");
        },
        20000))
        << grid->failure(onDisk).toStdString();
    std::size_t index = 0;
    // The empty loop stops at the cell of the broken file. Its position depends on the order of
    // the items, so it is searched for and not assumed.
    for (; index < media.photoAssets().size() && media.photoAssets()[index].localIdentifier != broken; ++index) {
    }
    // The picture's help gives the same reason as the failure, so someone pointing at the cell
    // reads why it is not shown.
    EXPECT_EQ(grid->help(static_cast<int>(index), PhotoThumbnailGrid::Part::picture),
              QStringLiteral("Photo illisible ou endommagée."));
    EXPECT_EQ(grid->help(static_cast<int>(index), PhotoThumbnailGrid::Part::attached),
              QStringLiteral("Ajoutée manuellement à cette activité"));
    for (const qreal ratio : {1.0, 2.0}) {
        const QString suffix = ratio > 1 ? QStringLiteral("@2x") : QString();
        showSection(*screen);
        const QImage whole = test::saveScreen(*main, QStringLiteral("activity"), QStringLiteral("photos-unavailable") + suffix,
                                              QSize(1280, 800), ratio);
        EXPECT_FALSE(test::isBlank(whole));
        QImage image(section->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        section->render(&image);
        image.save(QStringLiteral(CORVEL_SCREENS_DIR) + QStringLiteral("/activity-photos-unavailable-section") + suffix
                   + QStringLiteral(".png"));
    }

    // The library row of the settings while a scan runs (its progress as the scan reports it).
    // Every rescan the disk's going away brought (the mount table's and the
    // folders' own events) has ended, so none writes over the progress set here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.photoLibrary().idle(); }, 20000));
    // Built before the progress starts, so what is tested is that the row follows a change and not
    // just its first state. No scan runs: the test drives the progress object itself and can hold
    // it at 0.42.
    PhotoLibraryRow row(hub.photoLibrary());
    hub.photoLibrary().rescanProgress().start(QStringLiteral("Analyse de la photothèque…"));
    hub.photoLibrary().rescanProgress().setFraction(0.42);
    auto* bar = row.findChild<QProgressBar*>(QStringLiteral("photoLibraryProgress"));
    ASSERT_NE(bar, nullptr);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = test::saveScreen(row, QStringLiteral("settings"),
                                              QStringLiteral("photo-library-scanning") + (ratio > 1 ? QStringLiteral("@2x") : QString()),
                                              QSize(560, 200), ratio);
        EXPECT_FALSE(test::isBlank(image));
    }
    // In Qt a widget counts as visible only if its parents are shown too, so this comes after the
    // pictures, for which the row was on screen. The fraction 0.42 reads as 42 both on the bar and
    // in the text.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), 42);
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("photoLibraryStatus"))->text(),
              QStringLiteral("Analyse de la photothèque… 42 %"));
    // The end of the progress hides the bar within the call, so the next line checks it with no
    // wait.
    hub.photoLibrary().rescanProgress().finish(QStringLiteral("3 photos et vidéos dans la photothèque"));
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(PhotosWindow, AHeapOfMarkersIsGroupedWithItsCountAndOpensUpWhenClicked)
{
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    ASSERT_GT(track.size(), 100U);
    // Photos along the track (where a point has a time), each taken where and when the track was: at
    // the card's zoom most of them overlap.
    std::vector<TrackPoint> taken;
    // Sixty evenly spaced samples, those without a time left out, since writePhotosAt dereferences
    // it. With 600 points the indices are 0, 10, 20 up to 590. What remains is counted in count,
    // and the test later asks for more than 30.
    for (std::size_t i = 0; i < 60; ++i)
        if (const TrackPoint& at = track[track.size() * i / 60]; at.timestamp)
            taken.push_back(at);
    const std::size_t count = taken.size();
    writePhotosAt(taken, 160, 120);
    ActivityDetailView* screen = openMedia(id);
    ASSERT_NE(screen, nullptr);
    ActivityMediaState& media = mediaOf(*screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.photoAssets().size() == count; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.markerPicturesComplete() && mapMarkers(*screen) > 0; }, 20000));
    QApplication::processEvents();
    TrackMapView* map = screen->mapSection()->card()->map();
    ASSERT_GT(count, 30U);
    // The map was given each photo, while the scene it draws holds fewer pictures: grouping
    // changes what is drawn and not what the map knows.
    EXPECT_EQ(mapMarkers(*screen), count);
    EXPECT_LT(map->scene().photos.size(), count) << "overlapping markers are one";
    for (const qreal ratio : {1.0, 2.0}) {
        QImage image(screen->mapSection()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        screen->mapSection()->render(&image);
        image.save(QStringLiteral(CORVEL_SCREENS_DIR) + QStringLiteral("/activity-map-photos-grouped")
                   + (ratio > 1 ? QStringLiteral("@2x") : QString()) + QStringLiteral(".png"));
        EXPECT_FALSE(test::isBlank(image));
    }

    // A click on a group zooms in on it: more markers, fewer in each.
    const MapScene before = map->scene();
    std::optional<QPointF> heap;
    // A group is told by its size: a marker picture wider than 50 points is taken for one that
    // carries a count. The scene was copied above, so the loop does not depend on the map
    // redrawing itself meanwhile.
    for (const MapSceneImage& marker : before.photos)
        if (MarkerImages::pointSize(marker.image).width() > 50) {
            // The marker knows its place on the earth; pointFor gives the pixel of the map widget
            // where it stands at the present zoom, which is where the click has to go.
            heap = map->pointFor(marker.coordinate);
            break;
        }
    ASSERT_TRUE(heap) << "no group drawn";
    const double zoom = map->camera().zoom();
    QTest::mouseClick(map, Qt::LeftButton, {}, heap->toPoint());
    // More than one level is asked for. On a Web Mercator map each level doubles the scale, so the
    // group's photos end up over twice as far apart on screen. The zoom is waited for, as it may
    // not be reached within the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->camera().zoom() > zoom + 1; }, 10000));
}

TEST_F(PhotosWindow, AReopenedActivityOf300PhotosShowsTheCellsInViewBeforeItsMapPictures)
{
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    std::vector<TrackPoint> timed;
    for (const TrackPoint& p : track)
        if (p.timestamp)
            timed.push_back(p);
    ASSERT_GT(timed.size(), 100U);
    // 300 photos taken along the track, where and when it was.
    constexpr std::size_t count = 300;
    std::vector<TrackPoint> taken;
    // Spreads the 300 photos evenly over the timed points. With fewer points than photos some are
    // used again: with 150 points, photos 0 and 1 take point 0, photos 2 and 3 take point 1. That
    // is allowed, as the files still have names of their own.
    for (std::size_t i = 0; i < count; ++i)
        taken.push_back(timed[timed.size() * i / count]);
    writePhotosAt(taken, 64, 48);
    ASSERT_EQ(hub.photoLibrary().library()->count(), count);

    // Opened in a window tall enough to show its photos without scrolling, the first time (no
    // thumbnail made) and again (all made, the track read): at the first map picture, every cell
    // in view is already shown. Only cells in view are made, and the second opening decodes no
    // original again.
    const auto cellThumbnails = [&] {
        // Cell thumbnails are recognised in the cache by their side in the file name, which leaves
        // out pictures made at another size, such as those of the map.
        const std::string size = "-" + std::to_string(ActivityMediaState::cellThumbnailSide) + "x";
        int made = 0;
        std::error_code error;
        // The error-code forms are used so that a cache folder that does not exist yet counts as
        // zero files and throws nothing. An error while moving on ends the loop as well.
        for (std::filesystem::directory_iterator it(hub.photoLibrary().library()->options().thumbnailCache, error), end;
             !error && it != end; it.increment(error))
            made += it->path().filename().string().find(size) != std::string::npos ? 1 : 0;
        return made;
    };
    int madeFirst = 0;
    for (const char* opening : {"first", "second"}) {
        SCOPED_TRACE(opening);
        if (main) {
            main->close();
            QApplication::processEvents();
        }
        // The window is opened by hand and not with openMedia, which returns only once the media
        // are settled. By then the first map picture would have come and gone, and the signal
        // below has to be connected before it.
        main = shell.openMain(hub.repository().fetchSummaries().size(), 20000);
        main->resize(1280, 4000);
        main->show();
        content = test::AppShell::contentOf(*main);
        main->model().navigation().setListSelection({id});
        auto* screen = qobject_cast<ActivityDetailView*>(content->itemScreen());
        ASSERT_NE(screen, nullptr);
        ActivityMediaState& media = mediaOf(*screen);
        PhotoThumbnailGrid* grid = activityMediaOf(*screen)->section()->grid();
        // Empty until the first map picture arrives, then filled once. It both records the two
        // counts and tells the handler that it has done its work.
        std::optional<std::pair<int, int>> atFirstPicture; // cells in view, those shown
        // As the context object of the connection it also ends it: the handler holds references to
        // locals of this pass, and the connection is cut when watch is destroyed with them.
        QObject watch; // this opening's: the last one's screen may still go on
        QObject::connect(&media, &ActivityMediaState::markersChanged, &watch, [&] {
            if (atFirstPicture)
                return;
            // The signal also comes for markers that have a place but no picture yet; those are
            // passed over until one has an image.
            const bool anyPicture = std::any_of(media.photoMapItems().begin(), media.photoMapItems().end(),
                                                [](const PhotoMapItem& m) { return !m.image.isNull(); });
            if (!anyPicture)
                return;
            // The part of the grid really on screen, after clipping by the scroll area. Cells that
            // touch it count as in view, even if they are partly cut off.
            const QRect seen = grid->visibleRegion().boundingRect();
            std::pair<int, int> cells{0, 0};
            for (int i = 0; i < static_cast<int>(media.photoAssets().size()); ++i)
                if (grid->cellRect(i).intersects(seen)) {
                    ++cells.first;
                    // hasThumbnail gives a bool, which adds 1 for a cell already shown, so second
                    // can reach first but not exceed it.
                    cells.second += grid->hasThumbnail(media.photoAssets()[static_cast<std::size_t>(i)].localIdentifier);
                }
            atFirstPicture = cells;
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return media.photoAssets().size() == count && media.photoMapItems().size() == count
                       && media.markerPicturesComplete() && settled(*screen);
            },
            60000));
        ASSERT_TRUE(atFirstPicture);
        // Guards the comparison below: with no cell in view, 0 of 0 would pass and say nothing
        // about the order in which pictures are made.
        EXPECT_GT(atFirstPicture->first, 20) << "cells in view";
        EXPECT_EQ(atFirstPicture->second, atFirstPicture->first) << "cells in view shown at the first map picture";
        EXPECT_EQ(mapMarkers(*screen), count);
        const int made = cellThumbnails();
        // Fewer files than photos shows that cells further down were not made. On the second
        // opening the number must be the same as on the first, so the cached files were used and
        // no further cells were made.
        EXPECT_LT(made, static_cast<int>(count)) << "cells out of view wait until they are needed";
        if (std::string_view(opening) == "first")
            madeFirst = made;
        else
            EXPECT_EQ(made, madeFirst) << "no original decoded again";
    }
}

TEST_F(PhotosWindow, ModifierOpensTheCropEditorOrTheVideoEditorAndTheirEndsCloseThem)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const Track track = TrackPointCodec::decodePointsOnly(*hub.repository().fetchTrackData(id));
    const std::vector<std::string> ids = writeLibrary(track, summaryOf(id));
    ASSERT_EQ(ids.size(), 4U);
    ActivityDetailView* screen = openMedia(id);
    ASSERT_NE(screen, nullptr);
    ActivityMediaSheets* sheets = activityMediaOf(*screen);
    ActivityMediaState& media = sheets->media();
    test::run(media.importPickedItems(ids));
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.photoAssets().size() == 4U && settled(*screen); }, 20000));
    int photo = -1, video = -1;
    // The conditional picks which of the two variables receives the index. With three photos and
    // one clip, photo ends as the index of the last photo and video as that of the clip.
    for (int i = 0; i < 4; ++i)
        (media.photoAssets()[static_cast<std::size_t>(i)].mediaType == PhotoMediaType::video ? video : photo) = i;
    ASSERT_GE(photo, 0);
    ASSERT_GE(video, 0);
    PhotoThumbnailGrid* grid = sheets->section()->grid();
    showSection(*screen);

    // The video: its editor, then "Annuler" takes it down and nothing is made.
    clickPart(*grid, video, PhotoThumbnailGrid::Part::edit);
    // A QPointer turns null by itself when its widget is destroyed, so isNull() proves the sheet
    // was deleted and not just hidden. A plain pointer would be left dangling and could not tell.
    QPointer<VideoEditor> videoEditor;
    // The cast gives null for a sheet of another class, so the wait also fails if the wrong editor
    // opens for this kind of item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (videoEditor = qobject_cast<VideoEditor*>(sheets->editSheet())); }, 10000));
    EXPECT_TRUE(videoEditor->isVisible());
    auto* cancel = videoEditor->findChild<QPushButton*>(QStringLiteral("videoCancel"));
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return videoEditor.isNull(); }, 10000)) << "the sheet goes";
    EXPECT_FALSE(sheets->editModel());

    // A photo: the window's close asks to cancel like "Annuler" does.
    clickPart(*grid, photo, PhotoThumbnailGrid::Part::edit);
    QPointer<PhotoCropEditor> cropEditor;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cropEditor = qobject_cast<PhotoCropEditor*>(sheets->editSheet())); }, 10000));
    cropEditor->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cropEditor.isNull(); }, 10000));
    EXPECT_FALSE(sheets->editModel());

    // Opened again and saved: the cropped copy goes into the library, with the
    // source's date, marked as made here and attached as its source is (these
    // items were attached by hand, outside the search's window).
    clickPart(*grid, photo, PhotoThumbnailGrid::Part::edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cropEditor = qobject_cast<PhotoCropEditor*>(sheets->editSheet())); }, 10000));
    // The sheet appears before its picture is ready to be saved; a click on the button before that
    // would not start a save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cropEditor->model().canSave(); }, 20000));
    auto* save = cropEditor->findChild<QPushButton*>(QStringLiteral("photoCropSave"));
    ASSERT_NE(save, nullptr);
    // Copied by value before the save, because the list gains an item afterwards and both
    // references into it and the index could then point elsewhere.
    const PhotoAsset source = media.photoAssets()[static_cast<std::size_t>(photo)];
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cropEditor.isNull(); }, 20000));
    // Finds an item the app made: of the wanted type, not among the four ids written by the test,
    // and marked appCreated in the media state under its library key. It gives nothing while the
    // new file is unscanned or its mark is not yet there, so it can be polled.
    const auto madeHere = [&](PhotoMediaType type) -> std::optional<PhotoAsset> {
        for (const PhotoAsset& a : hub.photoLibrary().library()->allAssets()) {
            if (a.mediaType != type || std::find(ids.begin(), ids.end(), a.localIdentifier) != ids.end())
                continue;
            const auto stored = media.mediaState().find(PhotoLibraryService::mediaKey(a));
            if (stored != media.mediaState().end() && stored->second.appCreated)
                return a;
        }
        return std::nullopt;
    };
    std::optional<PhotoAsset> cropped;
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen) && (cropped = madeHere(PhotoMediaType::image)); }, 30000))
        << "the edited photo is a new item of the library";
    // The copy keeps the moment the photo was taken, not the moment it was saved; a later date
    // would move it away from its source in time.
    EXPECT_EQ(cropped->creationDate, source.creationDate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media.photoAssets().size() == 5U && settled(*screen); }, 20000))
        << "the section shows the copy";
    EXPECT_TRUE(media.isAttached(cropped->localIdentifier));

    // The video trimmed to 0.2 → 0.8 s and saved: a new library item of that length.
    for (int i = 0; i < 5; ++i)
        if (media.photoAssets()[static_cast<std::size_t>(i)].mediaType == PhotoMediaType::video)
            video = i;
    // The index was searched for again just above: the cropped copy has joined the list, so the
    // video may have moved to another cell.
    clickPart(*grid, video, PhotoThumbnailGrid::Part::edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (videoEditor = qobject_cast<VideoEditor*>(sheets->editSheet())); }, 10000));
    // The clip lasts 1 second, and its length is known only once the editor has loaded it. The
    // trim is set after that, so that both ends fall within a known duration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return videoEditor->model().duration() > 0.9; }, 20000));
    videoEditor->model().setStartT(0.2);
    videoEditor->model().setEndT(0.8);
    ASSERT_TRUE(videoEditor->model().canSave());
    auto* saveVideo = videoEditor->findChild<QPushButton*>(QStringLiteral("videoSave"));
    ASSERT_NE(saveVideo, nullptr);
    QTest::mouseClick(saveVideo, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return videoEditor.isNull(); }, 30000));
    std::optional<PhotoAsset> trimmed;
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(*screen) && (trimmed = madeHere(PhotoMediaType::video)); }, 30000))
        << "the trimmed video is a new item of the library";
    const Json probe = test::probe(trimmed->path);
    // ffprobe gives the duration as text, hence the parsing; a value that cannot be read becomes 0
    // and fails. From 0.2 to 0.8 makes 0.6 s, and the tolerance accepts 0.35 to 0.85 s: room for
    // cuts on frame borders, while the untrimmed second stays outside.
    EXPECT_NEAR(Numbers::parseDouble(probe.at("format").at("duration").get<std::string>()).value_or(0), 0.6, 0.25);
}

// iPhone photos and a video in the library where libheif and FFmpeg are not
// installed: the picker's cells say which library is missing and its Debian
// package, whole in their squares, not that the files are damaged; pictures
// of it, light and dark, at each screen.
TEST_F(PhotosWindow, PhotosAndVideosWithoutTheirLibrariesSayWhatToInstall)
{
    ASSERT_TRUE(test::haveFFmpeg());
    const Uuid id = importReal("gpxpy/korita-zbevnica.gpx", "Korita / Zbevnica");
    const fs::path photos = home.path() / "Photos";
    fs::create_directories(photos);
    test::ExifFields exif;
    exif.dateTimeOriginal = "2024:06:10 08:13:20";
    // The HEIC files have to be written before the libraries are hidden below, as making them
    // takes libheif itself. Where it cannot encode HEVC the test is skipped, since the files it is
    // about cannot be made.
    for (const char* name : {"IMG_0001.HEIC", "IMG_0002.HEIC"})
        if (!test::writeHeic(photos / name, 64, 48, exif))
            GTEST_SKIP() << "libheif has no HEVC encoder here";
    test::writeClip(photos / "IMG_0003.MOV");
    // Hidden before the folders are set, so that the scan itself meets the missing libraries and
    // notes the reason on each item. The FFmpeg name is put together from the major version built
    // against: with major 60 it is "libavformat.so.60", and the package expected below is
    // libavformat60.
    hideLibrariesForTesting({heif::soname, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)});
    hub.photoLibrary().setFolders({photos});
    hub.photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.photoLibrary().library() && hub.photoLibrary().library()->count() == 3U; }, 20000));
    const QString heic = QStringLiteral("Photo HEIC non lue : il manque la bibliothèque libheif (paquet Debian libheif1).");
    const QString video = QStringLiteral("Vidéo non lue : il manque les bibliothèques de FFmpeg (paquets Debian "
                                         "libavformat" AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR) ").");
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? test::darkDesktopPalette() : light);
        ActivityDetailView* screen = openMedia(id);
        ASSERT_NE(screen, nullptr);
        MediaPickerDialog picker(mediaOf(*screen), main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isListed(); }, 10000));
        ASSERT_EQ(picker.items().rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const PhotoAsset& asset = picker.items().assets()[static_cast<std::size_t>(row)];
            // The reason travels with the asset, so it is checked on the data the cells draw from.
            // Videos and HEIC photos must each name their own library.
            const QString reason = QString::fromStdString(asset.unreadableReason);
            EXPECT_EQ(reason, asset.mediaType == PhotoMediaType::video ? video : heic) << asset.fileName;
            // The square's text, wrapped in it, leaves room around it.
            QFont font = QApplication::font();
            font.setPixelSize(11);
            const QRect inside(0, 0, 96, 96);
            // Measures the text wrapped to a 96-pixel square in an 11-pixel font. A text that is
            // too long gives a rectangle that grows past the square, and contains() then fails: no
            // part of the message may be cut off.
            const QRect needed = QFontMetrics(font).boundingRect(inside, Qt::AlignCenter | Qt::TextWordWrap, reason);
            EXPECT_TRUE(inside.contains(needed)) << asset.fileName;
        }
        for (const test::ScreenSize& size : test::screenSizes) {
            QRect place;
            picker.show();
            const QImage shot = test::saveScreenWith(
                *main, picker, QStringLiteral("photos"),
                QStringLiteral("without-libheif-ffmpeg-") + QString::fromLatin1(size.name) + (dark ? "-dark" : ""),
                size.logical, size.ratio, &place);
            EXPECT_FALSE(test::isBlank(shot));
            // place receives the rectangle where the picker stands in the picture of the window.
            // It must lie wholly inside the window, at the smallest size too, or its buttons could
            // not be reached.
            EXPECT_TRUE(QRect(QPoint(0, 0), size.logical).contains(place)) << size.name;
        }
        picker.close();
        main->close();
    }
    // An empty list makes the libraries available again. This and the palette reach beyond this
    // test's own window, so both are put back at its end.
    hideLibrariesForTesting({});
    QApplication::setPalette(light);
}

} // namespace
} // namespace corvel
