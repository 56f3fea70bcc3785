// An outing of 300 photos of 24 megapixels (6,000 × 4,000 camera-sized
// JPEGs made here, every tenth turned by its EXIF orientation), each time
// from a cold thumbnail cache: the photos section's first 40 cells and all
// 300 of them, and the map's markers, their places and then their pictures,
// from the opening of the activity's photos. Budgets: the first 40 cells
// within 1 s, all 300 within 3 s, the markers with their pictures within 1 s;
// with the markers' pictures asked at the same time, the first 20 cells in
// view within 1 s.
//
// The whole activity screen reopened with the cache warm: its cells in view
// no later than the cold opening's, and no original decoded again.
//
// Two outings: photos that carry the camera's reduced copy (a 360 × 240 EXIF
// thumbnail, written with exiv2, as phones and cameras write one) and photos
// that carry none, read reduced by libjpeg's scaled decoding.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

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

constexpr std::size_t outingPoints = 20'000;
constexpr int outingPhotos = 300;
constexpr int firstCells = 40;
constexpr double outingStart = 1.6e9;

// Waits on the event loop, without spinning on a core the decoders need;
// false when `seconds` went by first.
bool spinUntil(const std::function<bool()>& done, double seconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the wait below at least this often.
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (static_cast<double>(timer.elapsed()) > seconds * 1e3)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A camera-like picture: a slow gradient under fine grain, so that the
// file is as heavy as a camera's (some megabytes) and its decoding as long.
QImage cameraPicture(int hue)
{
    QImage image(6000, 4000, QImage::Format_RGB32);
    std::uint32_t state = 0x9e3779b9u + static_cast<std::uint32_t>(hue);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int grain = static_cast<int>(state & 31u) - 16;
            const int r = std::clamp(60 + (x * 120) / 6000 + grain + hue, 0, 255);
            const int g = std::clamp(90 + (y * 100) / 4000 + grain, 0, 255);
            const int b = std::clamp(140 - (x * 60) / 6000 + grain - hue / 2, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

struct Base {
    QByteArray jpeg;
    QByteArray preview;
};

// 300 photos in `folder`, their EXIF time along the outing, every other one
// with its GPS position, every tenth turned a quarter; each with the base's
// reduced copy as its EXIF thumbnail when `withPreview`.
void writeOuting(const fs::path& folder, const std::vector<Base>& bases, bool withPreview)
{
    fs::create_directories(folder);
    for (int i = 0; i < outingPhotos; ++i) {
        const Base& base = bases[static_cast<std::size_t>(i) % bases.size()];
        const fs::path file = folder / fmt::format("DSC{:05}.JPG", i);
        {
            std::ofstream out(file, std::ios::binary);
            out.write(base.jpeg.constData(), base.jpeg.size());
        }
        auto jpeg = Exiv2::ImageFactory::open(file.string());
        jpeg->readMetadata();
        Exiv2::ExifData exif;
        const std::size_t at = static_cast<std::size_t>(i) * (outingPoints / outingPhotos);
        const auto t = static_cast<std::time_t>(static_cast<long long>(outingStart) + static_cast<long long>(at));
        std::tm utc{};
        gmtime_r(&t, &utc);
        exif["Exif.Image.Make"] = "Corvel";
        exif["Exif.Photo.DateTimeOriginal"] = fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900,
                                                          utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        exif["Exif.Photo.OffsetTimeOriginal"] = "+00:00";
        if (i % 10 == 0)
            exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(6);
        if (i % 2 == 0) {
            const double latitude = 45.0 + 0.00002 * static_cast<double>(at);
            auto value = Exiv2::Value::create(Exiv2::unsignedRational);
            value->read(fmt::format("45/1 0/1 {}/1000000", std::llround((latitude - 45.0) * 3600 * 1e6)));
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), value.get());
            auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
            longitude->read("6/1 0/1 0/1");
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), longitude.get());
            exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
            exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        }
        if (withPreview) {
            Exiv2::ExifThumb thumbnail(exif);
            thumbnail.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(base.preview.constData()),
                                       static_cast<long>(base.preview.size()));
        }
        jpeg->setExifData(exif);
        jpeg->writeMetadata();
    }
}

struct Outings {
    test::TempDir dir;
    fs::path withPreview = dir.path() / "AvecApercu";
    fs::path withoutPreview = dir.path() / "SansApercu";

    Outings()
    {
        // Four pictures encoded side by side; the 300 files are copies with their own EXIF.
        std::vector<Base> bases(4);
        std::vector<std::thread> encoders;
        for (std::size_t k = 0; k < bases.size(); ++k)
            encoders.emplace_back([&bases, k] {
                const QImage picture = cameraPicture(static_cast<int>(k) * 30);
                QBuffer whole(&bases[k].jpeg);
                whole.open(QIODevice::WriteOnly);
                picture.save(&whole, "JPEG", 92);
                QBuffer reduced(&bases[k].preview);
                reduced.open(QIODevice::WriteOnly);
                picture.scaled(360, 240, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&reduced, "JPEG", 85);
            });
        for (std::thread& encoder : encoders)
            encoder.join();
        writeOuting(withPreview, bases, true);
        writeOuting(withoutPreview, bases, false);
        fmt::print(stderr, "24-megapixel photos of {:.1f} MB, EXIF thumbnails of {:.0f} KB\n",
                   static_cast<double>(bases[0].jpeg.size()) / 1e6, static_cast<double>(bases[0].preview.size()) / 1e3);
    }
};

const Outings& outings()
{
    static const Outings made;
    return made;
}

// A hub in its own home over one outing's folder, its activity along the photos.
struct Outing {
    explicit Outing(const fs::path& photos)
    {
        hub = std::make_unique<AppServices>(AppServices::Folders::under(dir.path()));
        Track track(outingPoints);
        for (std::size_t i = 0; i < outingPoints; ++i) {
            const double s = static_cast<double>(i);
            track[i].latitude = 45.0 + 0.00002 * s;
            track[i].longitude = 6.0 + 0.002 * std::sin(s / 2700.0);
            track[i].altitude = 1200 + 400 * std::sin(s / 5000.0);
            track[i].timestamp = dateFromSeconds(outingStart + s);
        }
        ActivityCreationPayload p;
        p.id = Uuid::random();
        p.title = "Sortie photo";
        p.activityType = ActivityType::hiking;
        p.sourceFileName = "outing.gpx";
        p.startDate = dateFromSeconds(outingStart);
        p.endDate = dateFromSeconds(outingStart + outingPoints - 1);
        p.stats = ActivityStats::fromPoints(track);
        p.trackData = TrackPointCodec::encode(track);
        hub->repository().createActivity(p);
        activity = *hub->repository().fetchSummary(p.id);
        hub->photoLibrary().setFolders({photos});
        spinUntil([&] {
            return hub->photoLibrary().library() && !hub->photoLibrary().rescanProgress().running()
                   && hub->photoLibrary().library()->count() == outingPhotos;
        });
        session = std::make_unique<ItemSession>(*hub, ItemIdentity{ItemKind::activity, activity.id, std::nullopt});
    }
    ~Outing() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Cold means our thumbnails gone and, where the bench may (root), the
    // system's page cache too, so the photos are read from the disk again.
    void clearThumbnails()
    {
        std::error_code ignored;
        fs::remove_all(hub->photoLibrary().library()->options().thumbnailCache, ignored);
        ::sync();
        std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
    }
    bool markersDone(const ActivityMediaState& m) const
    {
        return m.stateLoaded() && !m.isLoading() && m.photoMapItems().size() == outingPhotos
               && m.markerPicturesComplete();
    }

    test::TempDir dir;
    std::unique_ptr<AppServices> hub;
    ActivitySummary activity;
    std::unique_ptr<ItemSession> session;
};

const fs::path& outingFolder(const benchmark::State& state)
{
    return state.range(0) != 0 ? outings().withPreview : outings().withoutPreview;
}

class FirstPaint final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

void BM_PhotosSectionOf300Photos24MP(benchmark::State& state)
{
    Outing outing(outingFolder(state));
    auto media = std::make_unique<ActivityMediaState>(*outing.hub, *outing.session, outing.activity);
    if (!spinUntil([&] { return outing.markersDone(*media); })) {
        state.SkipWithError("the outing's items never came");
        return;
    }
    // Tall enough to show every cell at once, so that all 300 are asked for in the grid's order.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    window.resize(1000, 4200);
    {
        FirstPaint shown;
        window.installEventFilter(&shown);
        window.show();
        spinUntil([&] { return shown.painted; });
        window.removeEventFilter(&shown);
    }
    double firstSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        outing.clearThumbnails();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto section = std::make_unique<ActivityPhotosSection>(*media, &window);
        column->addWidget(section.get());
        section->show();
        if (!spinUntil([&] { return section->grid()->thumbnailsShown() >= firstCells; })) {
            state.SkipWithError("the first cells never came");
            return;
        }
        firstSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!spinUntil([&] { return section->grid()->thumbnailsShown() == outingPhotos; })) {
            state.SkipWithError("not every cell came");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["first_40_ms"] = benchmark::Counter(firstSeconds * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PhotosSectionOf300Photos24MP)
    ->ArgName("embedded_preview")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The cells of the grid inside `viewport` (the scroll area's), all of them with their picture.
int cellsInView(const PhotoThumbnailGrid& grid, const ActivityMediaState& media, const QWidget& viewport, bool& allShown)
{
    int inView = 0;
    allShown = true;
    const auto& assets = media.photoAssets();
    for (int i = 0; i < static_cast<int>(assets.size()); ++i) {
        const QRect cell = grid.cellRect(i);
        const QRect shown(grid.mapTo(&viewport, cell.topLeft()), cell.size());
        if (!viewport.rect().intersects(shown))
            continue;
        ++inView;
        allShown = allShown && grid.hasThumbnail(assets[static_cast<std::size_t>(i)].localIdentifier);
    }
    return inView;
}

// The activity's photos opened on a cold cache in a window showing about 20
// cells: the cells in view against the 300 markers' pictures asked at the
// same time. Budget: the first 20 cells in view within 1 s without previews.
void BM_CellsInViewBeforeMarkers(benchmark::State& state)
{
    Outing outing(outingFolder(state));
    double markersSeconds = 0;
    int shownCells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        outing.clearThumbnails();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        column->addWidget(scroll);
        window.resize(560, 620);
        window.show();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto media = std::make_unique<ActivityMediaState>(*outing.hub, *outing.session, outing.activity);
        auto* section = new ActivityPhotosSection(*media);
        scroll->setWidget(section);
        int inView = 0;
        const bool came = spinUntil([&] {
            bool all = false;
            inView = cellsInView(*section->grid(), *media, *scroll->viewport(), all);
            return media->photoAssets().size() == outingPhotos && inView >= 20 && all;
        });
        if (!came) {
            state.SkipWithError("the cells in view never came");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        shownCells = inView;
        state.PauseTiming();
        if (!spinUntil([&] { return outing.markersDone(*media); })) {
            state.SkipWithError("the markers' pictures never came");
            return;
        }
        markersSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        scroll->takeWidget();
        delete section;
        media.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["cells_in_view"] = shownCells;
    state.counters["markers_ms"] = benchmark::Counter(markersSeconds * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CellsInViewBeforeMarkers)
    ->ArgName("embedded_preview")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// How many cell thumbnails (of the grid's size) the cache holds: each one
// made is an original decoded.
int cellThumbnailsCached(const Outing& outing)
{
    const std::string size = fmt::format("-{0}x{0}-", ActivityMediaState::cellThumbnailSide);
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(outing.hub->photoLibrary().library()->options().thumbnailCache, error), end;
         !error && it != end; it.increment(error))
        count += it->path().filename().string().find(size) != std::string::npos ? 1 : 0;
    return count;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The activity's whole screen opened on a cold cache, as its window shows
// it (the map, the profile and every other section loading beside the
// photos, tall enough to show its photos section), left once every
// picture came, then opened again minutes later (the index then stale, the
// opening rescans it): the time to every cell in view of the reopening
// against the cold opening's, in the same run (medians of
// CORVEL_REOPEN_RUNS, five by default), and the originals the reopening
// decoded again. Budgets: the reopening's cells no later than the cold
// opening's, and no original decoded again.
void BM_ReopenedActivityCellsInView(benchmark::State& state)
{
    Outing outing(outingFolder(state));
    auto minutes = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    outing.hub->photoLibrary().setClock([minutes] { return *minutes += std::chrono::minutes(5); });
    test::TileServer tiles;
    TileSessionConfiguration configuration;
    configuration.cacheFolder = QString::fromStdString((outing.dir.path() / "tiles").string());
    TileSession tileSession(configuration);
    const char* asked = std::getenv("CORVEL_REOPEN_RUNS");
    const int runs = asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 5;
    std::vector<double> cold, warm;
    int decodedAgain = 0;
    int shownCells = 0;
    // One opening of the activity's screen: the seconds to its cells in view.
    const auto open = [&](double& seconds) {
        QElapsedTimer timer;
        timer.start();
        ActivityDetailModel::Environment env;
        env.services = outing.hub.get();
        auto view = std::make_unique<ActivityDetailView>(
            env, outing.activity, TrackMapView::TileSource{&tileSession, TileServers::allAt(tiles.baseUrl())});
        view->resize(1100, 4000);
        view->show();
        ActivityMediaState& media = view->model().mediaModel();
        PhotoThumbnailGrid& grid = *view->photosSection()->grid();
        const bool came = spinUntil([&] {
            if (!grid.isVisible() || media.photoAssets().size() != outingPhotos)
                return false;
            const QRect seen = grid.visibleRegion().boundingRect();
            int count = 0, shown = 0;
            for (int i = 0; i < outingPhotos; ++i) {
                if (!grid.cellRect(i).intersects(seen))
                    continue;
                ++count;
                shown += grid.hasThumbnail(media.photoAssets()[static_cast<std::size_t>(i)].localIdentifier) ? 1 : 0;
            }
            shownCells = count;
            return count > 0 && shown == count;
        });
        seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const bool settled = came && spinUntil([&] {
            return media.markerPicturesComplete() && media.photoMapItems().size() == outingPhotos
                   && !view->model().isLoading();
        });
        // The grid's loads asked for meanwhile are done too.
        QElapsedTimer quiet;
        quiet.start();
        spinUntil([&] { return quiet.elapsed() > 1000; });
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return settled;
    };
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            outing.clearThumbnails();
            double seconds = 0;
            if (!open(seconds)) {
                state.SkipWithError("the cold opening's cells never came");
                return;
            }
            cold.push_back(seconds);
            const int before = cellThumbnailsCached(outing);
            if (!open(seconds)) {
                state.SkipWithError("the reopening's cells never came");
                return;
            }
            warm.push_back(seconds);
            decodedAgain = std::max(decodedAgain, cellThumbnailsCached(outing) - before);
        }
    }
    state.counters["cells_in_view"] = shownCells;
    state.counters["cold_cells_ms"] = median(cold) * 1e3;
    state.counters["reopened_cells_ms"] = median(warm) * 1e3;
    state.counters["reopened_vs_cold"] = median(warm) / median(cold);
    state.counters["decoded_again"] = decodedAgain;
}
BENCHMARK(BM_ReopenedActivityCellsInView)
    ->ArgName("embedded_preview")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_MarkersOf300Photos24MP(benchmark::State& state)
{
    Outing outing(outingFolder(state));
    double placesSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        outing.clearThumbnails();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // The activity's photos opened: the search, the places, then each marker's picture.
        auto media = std::make_unique<ActivityMediaState>(*outing.hub, *outing.session, outing.activity);
        if (!spinUntil([&] { return media->photoMapItems().size() == outingPhotos; })) {
            state.SkipWithError("the markers never came");
            return;
        }
        placesSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!spinUntil([&] { return outing.markersDone(*media); })) {
            state.SkipWithError("the markers' pictures never came");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        media.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["places_ms"] = benchmark::Counter(placesSeconds * 1e3 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MarkersOf300Photos24MP)
    ->ArgName("embedded_preview")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
