// The photos section of an activity with 300 photos found in the library:
// the time until the section's first paint once the items are known, and
// until every one of the 300 thumbnails is shown (from a cold thumbnail
// cache); and the markers of those 300 items on a 50,000-point track (a
// marker build: places, time and GPS disagreement, 120-point thumbnails).
// Budgets: first paint under 100 ms, every thumbnail within 5 s, the markers
// under 200 ms.
//
// The section is made inside a window already shown, as the activity screen
// makes it inside its own: a new top-level window of 4,200 points would add
// its first show (the native window, the exposure, a backing store of 17 MB
// touched for the first time), 20 to 30 ms offscreen and 90 to 120 ms on X11
// for a blank window alone, which the user does not wait for when the photos
// come in.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "Corvel/Activity/ActivityMediaState.h"
#include "Corvel/Activity/Screen/ActivityDetailView.h"
#include "Corvel/Photos/ActivityPhotosSection.h"
#include "Corvel/Photos/PhotoThumbnailGrid.h"
#include "Corvel/Services/AppServices.h"
#include "Corvel/Services/PhotoLibraryJobs.h"
#include "Corvel/Session/ItemSession.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelMapKit/TileServers.h"
#include "CorvelMapKit/TileSession.h"
#include "tests/support/TempDir.h"
#include "tests/support/TileServer.h"

using namespace corvel;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t pointCount = 50'000;
constexpr int itemCount = 300;
constexpr double start = 1.6e9;

void spin(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

struct Library {
    Library()
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        Track track(pointCount);
        for (std::size_t i = 0; i < pointCount; ++i) {
            const double s = static_cast<double>(i);
            track[i].latitude = 45.0 + 0.00002 * s + 0.01 * std::sin(s / 1000.0);
            track[i].longitude = 6.0 + 0.015 * std::sin(s / 2700.0);
            track[i].altitude = 1200 + 400 * std::sin(s / 5000.0);
            track[i].timestamp = dateFromSeconds(start + s);
        }
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Tour du massif";
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "ride.gpx";
        p.startDate = dateFromSeconds(start);
        p.endDate = dateFromSeconds(start + pointCount - 1);
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        hub->repository().createActivity(p);
        activity = *hub->repository().fetchSummary(p.id);

        // 300 photos of 1,600 × 1,200 along the track, every other one with its GPS position.
        const fs::path photos = dir.path() / "Photos";
        fs::create_directories(photos);
        QImage image(1600, 1200, QImage::Format_RGB32);
        for (int i = 0; i < itemCount; ++i) {
            image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
            const fs::path file = photos / fmt::format("IMG_{:04}.JPG", i);
            image.save(QString::fromStdString(file.string()), "JPEG", 85);
            auto jpeg = Exiv2::ImageFactory::open(file.string());
            jpeg->readMetadata();
            Exiv2::ExifData exif;
            const std::size_t at = static_cast<std::size_t>(i) * (pointCount / itemCount);
            const long long seconds = static_cast<long long>(start) + static_cast<long long>(at);
            const std::time_t t = static_cast<std::time_t>(seconds);
            std::tm utc{};
            gmtime_r(&t, &utc);
            exif["Exif.Photo.DateTimeOriginal"] =
                fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                            utc.tm_hour, utc.tm_min, utc.tm_sec);
            exif["Exif.Photo.OffsetTimeOriginal"] = "+00:00";
            jpeg->setExifData(exif);
            jpeg->writeMetadata();
        }
        hub->photoLibrary().setFolders({photos});
        auto scanning = hub->photoLibrary().rescan();
        spin([&] { return hub->photoLibrary().library() && hub->photoLibrary().library()->count() == itemCount; });
        session = std::make_unique<ItemSession>(*hub, ItemIdentity{ItemKind::activity, activity.id, std::nullopt});
    }
    ~Library() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<ActivityMediaState> media()
    {
        auto m = std::make_unique<ActivityMediaState>(*hub, *session, activity);
        spin([&] { return m->stateLoaded() && !m->isLoading() && m->photoMapItems().size() == itemCount; });
        return m;
    }
    void clearThumbnails()
    {
        std::error_code ignored;
        fs::remove_all(hub->photoLibrary().library()->options().thumbnailCache, ignored);
    }

    test::TempDir dir;
    std::unique_ptr<AppServices> hub;
    ActivitySummary activity;
    std::unique_ptr<ItemSession> session;
};

class PaintWatch final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void BM_PhotosSectionOf300Items(benchmark::State& state)
{
    Library library;
    auto media = library.media();
    // Tall enough to show every cell at once.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1000, 4200);
    {
        PaintWatch shown;
        window.installEventFilter(&shown);
        window.show();
        spin([&] { return shown.painted; });
        window.removeEventFilter(&shown);
    }
    double paintSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        library.clearThumbnails();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto section = std::make_unique<ActivityPhotosSection>(*media, &window);
        PaintWatch watch;
        section->grid()->installEventFilter(&watch);
        column->addWidget(section.get());
        section->show();
        spin([&] { return watch.painted; });
        paintSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        spin([&] { return section->grid()->thumbnailsShown() == itemCount; });
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["first_paint_ms"] =
        benchmark::Counter(paintSeconds * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PhotosSectionOf300Items)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// An activity of 300 photos opened, closed and opened again: the time from its opening until the cells in view (the first 12) are
// shown, the first time (no thumbnail made yet) and the second (all made),
// and how many of the 300 map pictures had landed before those cells.
// Budget: the second opening no slower than the first; the map pictures never first.
void BM_FirstCellsOfAnActivityOpenedThenReopened(benchmark::State& state)
{
    Library library;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1000, 800);
    {
        PaintWatch shown;
        window.installEventFilter(&shown);
        window.show();
        spin([&] { return shown.painted; });
        window.removeEventFilter(&shown);
    }
    constexpr int inView = 12;
    for (auto _ : state) {
        state.PauseTiming();
        library.clearThumbnails();
        state.ResumeTiming();
        for (const char* opening : {"first", "second"}) {
            QElapsedTimer timer;
            timer.start();
            auto session =
                std::make_unique<ItemSession>(*library.hub, ItemIdentity{ItemKind::activity, library.activity.id, std::nullopt});
            auto media = std::make_unique<ActivityMediaState>(*library.hub, *session, library.activity);
            auto section = std::make_unique<ActivityPhotosSection>(*media, &window);
            column->addWidget(section.get());
            section->show();
            spin([&] { return section->grid()->thumbnailsShown() >= inView; });
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            int markers = 0;
            for (const PhotoMapItem& item : media->photoMapItems())
                markers += item.image.isNull() ? 0 : 1;
            state.counters[std::string(opening) + "_ms"] = ms;
            state.counters[std::string(opening) + "_map_pictures_before"] = markers;
            // Every picture made before the activity closes, as a user who looked at it.
            spin([&] { return media->markerPicturesComplete() && media->photoMapItems().size() == itemCount; });
            section.reset();
            media.reset();
            session.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
BENCHMARK(BM_FirstCellsOfAnActivityOpenedThenReopened)->Unit(benchmark::kMillisecond)->Iterations(4);

// The same, in the activity's whole screen as its window shows it: the map
// with its markers, the profile and every other section loading beside the
// photos, and the second opening finding the track, the thumbnails and the
// map's tiles already made. The screen is tall enough to show its photos
// section without scrolling; the cells in view are those of the grid's
// visible part.
// Each opening comes minutes after the last, as a user's: the library's index
// is then stale and the screen's opening rescans it.
// Budget: the second opening no slower than the first; no map picture before
// the cells in view.
void BM_FirstCellsOfTheActivityScreenOpenedThenReopened(benchmark::State& state)
{
    Library library;
    auto minutes = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    library.hub->photoLibrary().setClock([minutes] { return *minutes += std::chrono::minutes(5); });
    test::TileServer tiles;
    TileSessionConfiguration configuration;
    configuration.cacheFolder = QString::fromStdString((library.dir.path() / "tiles").string());
    TileSession session(configuration);
    auto cellsInView = [](PhotoThumbnailGrid& grid, ActivityMediaState& media) {
        const QRect seen = grid.visibleRegion().boundingRect();
        int count = 0, shown = 0;
        for (int i = 0; i < static_cast<int>(media.photoAssets().size()); ++i) {
            if (!grid.cellRect(i).intersects(seen))
                continue;
            ++count;
            shown += grid.hasThumbnail(media.photoAssets()[static_cast<std::size_t>(i)].localIdentifier) ? 1 : 0;
        }
        return std::pair{count, shown};
    };
    for (auto _ : state) {
        state.PauseTiming();
        library.clearThumbnails();
        state.ResumeTiming();
        for (const char* opening : {"first", "second"}) {
            QElapsedTimer timer;
            timer.start();
            ActivityDetailModel::Environment env;
            env.services = library.hub.get();
            auto view = std::make_unique<ActivityDetailView>(
                env, library.activity, TrackMapView::TileSource{&session, TileServers::allAt(tiles.baseUrl())});
            view->resize(1100, 4000);
            view->show();
            ActivityMediaState& media = view->model().mediaModel();
            PhotoThumbnailGrid& grid = *view->photosSection()->grid();
            int inView = 0;
            spin([&] {
                if (!grid.isVisible() || media.photoAssets().size() != itemCount)
                    return false;
                const auto [count, shown] = cellsInView(grid, media);
                inView = count;
                return count > 0 && shown == count;
            });
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            int markers = 0;
            for (const PhotoMapItem& item : media.photoMapItems())
                markers += item.image.isNull() ? 0 : 1;
            state.counters[std::string(opening) + "_ms"] = ms;
            state.counters[std::string(opening) + "_cells_in_view"] = inView;
            state.counters[std::string(opening) + "_map_pictures_before"] = markers;
            spin([&] {
                return media.markerPicturesComplete() && media.photoMapItems().size() == itemCount
                       && grid.thumbnailsShown() >= inView && !view->model().isLoading();
            });
            view.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
BENCHMARK(BM_FirstCellsOfTheActivityScreenOpenedThenReopened)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_MarkersOf300ItemsOnA50000PointTrack(benchmark::State& state)
{
    Library library;
    auto media = library.media();
    int built = 0;
    QObject::connect(media.get(), &ActivityMediaState::markersChanged, [&built] { ++built; });
    for (auto _ : state) {
        const int before = built;
        QElapsedTimer timer;
        timer.start();
        auto building = media->refreshPhotoMapItems(media->photoAssets());
        spin([&] { return built > before; });
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (media->photoMapItems().size() != itemCount)
            state.SkipWithError("not every item has its marker");
    }
}
BENCHMARK(BM_MarkersOf300ItemsOnA50000PointTrack)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
