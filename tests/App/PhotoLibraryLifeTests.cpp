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
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <memory>
#include <string>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/JobProgress.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelRender/Photos/PhotoLibraryService.h"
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

    // The disk goes away: its items stay, unavailable, and the section says
    // which folder is away (the watch of the folder above it saw it go).
    const fs::path away = home.path() / "Ailleurs";
    fs::rename(disk, away);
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

TEST_F(PhotoLibraryLife, ADiskUnpluggedIsSaidAtOnceKeptThroughAStartWithoutItAndWholeWhenBack)
{
    const fs::path mountPoint = home.path() / "media" / "Disque";
    test::PluggableDisk disk(home.path() / "disk", mountPoint);
    if (!disk.ready())
        GTEST_SKIP() << disk.why();
    photo(pictures / "IMG_1.jpg", 300, 20);
    photo(disk.content() / "DSC_1.jpg", 600, 40);
    photo(disk.content() / "DSC_2.jpg", 1200, 120);
    ASSERT_TRUE(disk.plug());
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    hub->photoLibrary().setFolders({pictures, mountPoint});
    const Uuid id = addActivity(*hub);
    open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 3; }, 20000));
    std::set<std::string> ids;
    std::string favourite;
    for (const PhotoAsset& a : media->photoAssets()) {
        ids.insert(a.localIdentifier);
        if (a.fileName == "DSC_2.jpg")
            favourite = a.localIdentifier;
    }
    ASSERT_TRUE(hub->photoLibrary().library()->setFavorite(favourite, true));
    const QString said = QStringLiteral("Dossier de photos indisponible : ") + QString::fromStdString(mountPoint.string());

    // Unplugged while the program runs: no inotify event for the files, the
    // mount table tells it, and the section says it with no rescan asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hub->photoLibrary().rescanProgress().running(); }, 20000));
    ASSERT_TRUE(disk.unplug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->unavailableText() == said; }, 20000)) << media->unavailableText().toStdString();

    // Started again with the disk still away: nothing goes.
    TearDown();
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    open(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->unavailableText() == said; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 3; }, 20000));
    EXPECT_EQ(hub->photoLibrary().library()->count(), 3U);
    const auto kept = PhotoLibraryService::asset(*hub->photoLibrary().library(), favourite);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isFavorite);
    EXPECT_FALSE(kept->available);

    // Plugged again: seen by itself, whole, under the same identifiers.
    ASSERT_TRUE(disk.plug());
    ASSERT_TRUE(QTest::qWaitFor([&] { return media->unavailableText().isEmpty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == 3; }, 20000));
    std::set<std::string> back;
    for (const PhotoAsset& a : media->photoAssets()) {
        back.insert(a.localIdentifier);
        EXPECT_TRUE(PhotoLibraryService::asset(*hub->photoLibrary().library(), a.localIdentifier)->available);
    }
    EXPECT_EQ(back, ids);
    EXPECT_TRUE(PhotoLibraryService::asset(*hub->photoLibrary().library(), favourite)->isFavorite);
}

TEST_F(PhotoLibraryLife, AFileCopiedInSlowlyOrEditedInPlaceIsReadOnceItsWriteEnds)
{
    ASSERT_TRUE(test::haveFFmpeg());
    photo(pictures / "IMG_1.jpg", 300, 20);
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    const QString folder = QString::fromStdString(pictures.string());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return hub->photoLibrary().library() && hub->photoLibrary().library()->count() == 1
               && !hub->photoLibrary().rescanProgress().running() && hub->photoLibrary().watchedFolders().contains(folder);
    }, 20000));
    auto item = [&](const std::string& name) -> std::optional<PhotoAsset> {
        for (const PhotoAsset& a : hub->photoLibrary().library()->allAssets())
            if (a.fileName == name)
                return a;
        return std::nullopt;
    };

    // A clip copied in two halves, the program looking at the first one
    // alone: unreadable then, read once the rest is written.
    const fs::path made = home.path() / "clip.mp4";
    test::ClipFields clip;
    clip.creationTime = test::rfc3339(dateFromSeconds(start + 900));
    test::writeClip(made, clip);
    std::string bytes;
    {
        std::ifstream in(made, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The container's index is written last, as a camera or a slow copy leaves it.
    std::string half = bytes.substr(0, bytes.size() / 2);
    {
        std::ofstream out(pictures / "MOV_1.mp4", std::ios::binary);
        out << half;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto clipItem = item("MOV_1.mp4");
        return clipItem && !clipItem->unreadableReason.empty();
    }, 20000)) << "the first half was never looked at";
    {
        std::ofstream out(pictures / "MOV_1.mp4", std::ios::binary | std::ios::app);
        out << bytes.substr(half.size());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto clipItem = item("MOV_1.mp4");
        return clipItem && clipItem->unreadableReason.empty() && clipItem->creationDate;
    }, 20000)) << item("MOV_1.mp4")->unreadableReason;
    EXPECT_EQ(*item("MOV_1.mp4")->creationDate, dateFromSeconds(start + 900));

    // A date rewritten in the file itself (the same file, no entry made).
    const std::string before = item("IMG_1.jpg")->localIdentifier;
    const fs::path edited = home.path() / "edited.jpg";
    photo(edited, 1500, 20);
    {
        std::ifstream in(edited, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        std::fstream out(pictures / "IMG_1.jpg", std::ios::binary | std::ios::in | std::ios::out);
        out << content;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto image = item("IMG_1.jpg");
        return image && image->creationDate == dateFromSeconds(start + 1500);
    }, 20000));
    EXPECT_EQ(item("IMG_1.jpg")->localIdentifier, before);
}

TEST_F(PhotoLibraryLife, ASectionOpeningRescansOnlyOnceTheLastScanIsOverAMinuteOld)
{
    photo(pictures / "IMG_1.jpg", 300, 20);
    hub = std::make_unique<AppServices>(AppServices::Folders::under(home.path()));
    // The library's clock, moved on by the test alone: a loaded machine's slow
    // steps would otherwise age the last scan past the minute on their own.
    auto ahead = std::make_shared<std::chrono::seconds>(0);
    const auto started = std::chrono::steady_clock::now();
    hub->photoLibrary().setClock([ahead, started] { return started + *ahead; });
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
