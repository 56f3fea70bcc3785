// The photo library keeps itself up to date under a real hub in a temporary
// home: started over a Pictures folder that holds photos, it finds them with
// no rescan asked; a photo copied in while an activity's photos are shown
// appears in them; a folder moved away keeps its items and favourites, the
// section says the folder is unavailable, and all is whole when it is back;
// a section that opens rescans once the last scan is over a minute old.
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/JobProgress.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Store/ActivityCreationPayload.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "tests/Render/PhotoFixtures.h"
#include "tests/support/TempDir.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

/// HOME points at the test's home while it lives: the default Pictures folder is found there.
class HomeScope {
public:
    explicit HomeScope(const fs::path& home)
    {
        if (const char* old = std::getenv("HOME"))
            old_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeScope() { ::setenv("HOME", old_.c_str(), 1); }
    HomeScope(const HomeScope&) = delete;
    HomeScope& operator=(const HomeScope&) = delete;

private:
    std::string old_;
};

class PhotoLibraryLife : public ::testing::Test {
protected:
    PhotoLibraryLife() { fs::create_directories(pictures); }

    /// An activity of 200 points 25 m apart northwards from (45, 6), one every 10 s from `start`.
    Uuid addActivity(AppServices& services)
    {
        Track points(200);
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i].latitude = 45 + 0.000225 * static_cast<double>(i);
            points[i].longitude = 6;
            points[i].timestamp = dateFromSeconds(start + 10.0 * static_cast<double>(i));
        }
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Sortie";
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "Documents/" + p.id.toString() + ".gpx";
        p.startDate = dateFromSeconds(start);
        p.endDate = dateFromSeconds(start + 1990);
        p.stats.distance = 25.0 * 199;
        p.stats.duration = 1990;
        p.trackData = TrackPointCodec::encode(points);
        services.repository().createActivity(p);
        return p.id;
    }

    /// A JPEG taken `offset` seconds after the start at the track's point `at`.
    void photo(const fs::path& path, double offset, std::size_t at)
    {
        test::ExifFields exif;
        exif.dateTimeOriginal = test::exifDate(dateFromSeconds(start + offset));
        exif.offset = "+00:00";
        exif.latitude = 45 + 0.000225 * static_cast<double>(at);
        exif.longitude = 6;
        test::writeJpeg(path, 64, 48, exif);
    }

    ActivityMediaState& open(const Uuid& activity)
    {
        session = std::make_unique<ItemSession>(*hub, ItemIdentity{ItemKind::activity, activity, std::nullopt});
        media = std::make_unique<ActivityMediaState>(*hub, *session, *hub->repository().fetchSummary(activity));
        return *media;
    }

    std::size_t shown() const { return media->isLoading() ? 0 : media->photoAssets().size(); }

    void TearDown() override
    {
        media.reset();
        session.reset();
        hub.reset();
    }

    test::TempDir home;
    fs::path pictures = home.path() / "Pictures";
    HomeScope scope{home.path()};
    const double start = 1.7e9;
    std::unique_ptr<AppServices> hub;
    std::unique_ptr<ItemSession> session;
    std::unique_ptr<ActivityMediaState> media;
};

TEST_F(PhotoLibraryLife, StartedOverPicturesItFindsThemAndFollowsAPhotoCopiedIn)
{
    photo(pictures / "IMG_1.jpg", 300, 20);
    photo(pictures / "IMG_2.jpg", 900, 90);
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    const Uuid id = addActivity(*hub);

    // No rescan asked: the library indexes its folder once its index is open.
    open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 2; }, 20000));
    // The opening of the section may have asked for a second scan; the watch
    // follows the folders once a scan has listed them.
    const QString folder = QString::fromStdString(pictures.string());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !hub->photoLibrary().rescanProgress().running() && hub->photoLibrary().watchedFolders().contains(folder);
    }, 20000));
    EXPECT_EQ(hub->photoLibrary().rescanProgress().summary(), QStringLiteral("2 photos et vidéos dans la photothèque"));

    // A photo copied in while the section is open appears in it (the watch's rescan).
    const fs::path elsewhere = home.path() / "IMG_3.jpg";
    photo(elsewhere, 1500, 150);
    fs::create_directories(pictures / "Sortie");
    fs::copy_file(elsewhere, pictures / "Sortie" / "IMG_3.jpg");
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == 3; }, 10000)) << shown();
}

TEST_F(PhotoLibraryLife, AFolderAwayKeepsItsItemsAndFavouritesAndTheSectionSaysSo)
{
    const fs::path disk = home.path() / "Disque";
    fs::create_directories(disk);
    photo(pictures / "IMG_1.jpg", 300, 20);
    photo(disk / "DSC_1.jpg", 600, 40);
    photo(disk / "DSC_2.jpg", 1200, 120);
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    hub->photoLibrary().setFolders({pictures, disk});
    const Uuid id = addActivity(*hub);
    open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 3; }, 20000));
    std::string favourite;
    for (const PhotoAsset& a : media->photoAssets())
        if (a.fileName == "DSC_2.jpg")
            favourite = a.localIdentifier;
    ASSERT_FALSE(favourite.empty());
    ASSERT_TRUE(hub->photoLibrary().library()->setFavorite(favourite, true));
    EXPECT_TRUE(media->unavailableText().isEmpty());

    // The disk goes away: its items stay, unavailable, and the section says which folder is away.
    const fs::path away = home.path() / "Ailleurs";
    fs::rename(disk, away);
    hub->photoLibrary().rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !media->unavailableText().isEmpty(); }, 20000));
    EXPECT_EQ(media->unavailableText(), QStringLiteral("Dossier de photos indisponible : ") + QString::fromStdString(disk.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 3; }, 20000));
    const auto kept = PhotoLibraryService::asset(*hub->photoLibrary().library(), favourite);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isFavorite);
    EXPECT_FALSE(kept->available);
    EXPECT_EQ(hub->photoLibrary().library()->count(), 3U);

    // Back again (the watch of the folder above it sees it): whole, under the same identifiers.
    fs::rename(away, disk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->unavailableText().isEmpty(); }, 20000));
    const auto back = PhotoLibraryService::asset(*hub->photoLibrary().library(), favourite);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isFavorite);
    EXPECT_TRUE(back->available);
    EXPECT_EQ(shown(), 3U);
}

TEST_F(PhotoLibraryLife, ASectionOpeningRescansOnlyOnceTheLastScanIsOverAMinuteOld)
{
    photo(pictures / "IMG_1.jpg", 300, 20);
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    // The library's clock, moved on by the test instead of waiting a minute.
    auto ahead = std::make_shared<std::chrono::seconds>(0);
    hub->photoLibrary().setClock([ahead] { return std::chrono::steady_clock::now() + *ahead; });
    JobProgress& progress = hub->photoLibrary().rescanProgress();
    int scans = 0;
    bool wasRunning = progress.running();
    QObject::connect(&progress, &JobProgress::changed, [&] {
        if (progress.running() && !wasRunning)
            ++scans;
        wasRunning = progress.running();
    });
    const Uuid id = addActivity(*hub);
    open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 1; }, 20000));
    const QString folder = QString::fromStdString(pictures.string());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.running() && hub->photoLibrary().watchedFolders().contains(folder); },
                                20000));
    const int settled = scans;

    // The section asks at once, when it opens: within the minute of the last
    // scan's end, no scan; past it, one (the clock moved on from the start).
    struct Case {
        int secondsLater;
        bool rescans;
    };
    for (const Case c : {Case{0, false}, Case{45, false}, Case{61, true}, Case{100, false}, Case{125, true}}) {
        SCOPED_TRACE(c.secondsLater);
        const int before = scans;
        *ahead = std::chrono::seconds(c.secondsLater);
        open(id);
        // Counted as it starts: a scan of one file may also have ended by now.
        EXPECT_EQ(scans, before + (c.rescans ? 1 : 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.running() && shown() == 1; }, 20000));
    }
    EXPECT_EQ(scans, settled + 2);
}

} // namespace
} // namespace corvel
