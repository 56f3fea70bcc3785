// The raid film's media collection: 20 stages of 30,000 points each in a real
// store, 50 located and dated photos along each stage in a real photo library
// (1,000 JPEG files, 1,024 × 768, indexed once), each stage read, its photos
// found near its track and collected (thumbnail and full picture) one stage
// after another, as the raid film does before it renders. Budget: under 3 s.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "Corvel/Raid/RaidFilmSource.h"
#include "Corvel/Services/AppServices.h"
#include "CorvelCore/Store/SqliteActivityRepository.h"
#include "CorvelCore/Track/TrackPointCodec.h"
#include "CorvelQt/WaitFor.h"
#include "CorvelRender/Photos/PhotoLibrary.h"
#include "tests/support/TempDir.h"

using namespace corvel;

namespace {

namespace fs = std::filesystem;

// Fills a temporary folder with stored stages and tagged JPEG copies, has them indexed, then times
// only the collection. Library does the filling in its constructor; collectAll walks its stages
// and adds up the media found; the benchmark waits for that task in each iteration. pointAt
// supplies both the track points and the photo tags, so the two agree in place and time. There is
// no main here: the hub needs the QApplication that bench/QtBenchMain.cpp makes.
constexpr int kStages = 20;
constexpr int kPoints = 30'000;
constexpr int kPhotos = 50;
constexpr double kStart = 1.718e9; // June 2024
constexpr double kStep = 2.0;      // seconds between points

// Must give the same point for the same arguments, since tracks and photos are made from separate
// calls. `along` is metres northward over the whole raid, so stage 1 starts at 30,000 × 0.15 =
// 4,500 m, where stage 0 ends. A stage lasts 59,998 s, less than the 86,400 s between two starts,
// so stages never overlap in time.
TrackPoint pointAt(int stage, int i)
{
    const double along = (stage * kPoints + i) * 0.15;
    TrackPoint p;
    p.latitude = 44.6 + along / 111195.0;
    p.longitude = 6.2 + 0.01 * std::sin(along / 900.0);
    p.altitude = 1500 + 500 * std::sin(along / 4000.0);
    p.timestamp = dateFromSeconds(kStart + stage * 86400.0 + i * kStep);
    return p;
}

// The three fractions of an EXIF angle, the seconds in hundredths: 45.2575 leaves 15.45 minutes,
// then 27 seconds, and gives "45/1 15/1 2700/100". The casts cut toward zero, so the angle must
// not be negative; the hemisphere goes into the separate Ref tags.
std::string rational(double degrees)
{
    const int d = static_cast<int>(degrees);
    const double minutes = (degrees - d) * 60;
    const int m = static_cast<int>(minutes);
    const int s100 = static_cast<int>(std::lround((minutes - m) * 60 * 100));
    return fmt::format("{}/1 {}/1 {}/100", d, m, s100);
}

struct Library {
    // Declared first, so destroyed last: the store and the photo index keep their files in this
    // folder.
    test::TempDir dir;
    AppServices hub{AppServices::Folders::under(dir.path())};
    std::vector<ActivitySummary> stages;
    std::unique_ptr<PhotoLibrary> photos;

    Library()
    {
        const fs::path folder = dir / "Photos";
        fs::create_directories(folder);
        QImage image(1024, 768, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        // Kept outside Photos, so that the scanned folder holds just the 20 × 50 copies.
        const fs::path model = dir / "model.jpg";
        image.save(QString::fromStdString(model.string()), "JPEG", 85);
        for (int n = 0; n < kStages; ++n) {
            Track track;
            track.reserve(kPoints);
            for (int i = 0; i < kPoints; ++i)
                track.push_back(pointAt(n, i));
            ActivityCreationPayload p;
            p.id = Uuid::random();
            p.title = "Étape " + std::to_string(n + 1);
            p.activityType = ActivityType::hiking;
            p.origin = ActivityOrigin::manualImport;
            p.sourceFileName = "etape.gpx";
            p.sourceFileFormat = SourceFileFormat::gpx;
            p.startDate = *track.front().timestamp;
            p.endDate = *track.back().timestamp;
            p.stats = ActivityStats::fromPoints(track);
            p.trackData = TrackPointCodec::encode(track);
            hub.repository().createActivity(p);
            stages.push_back(hub.repository().fetchSummary(p.id).value());
            // Photos along the stage, each where and when its point was.
            for (int k = 0; k < kPhotos; ++k) {
                // Spreads the photos from the first point to the last: k = 0 gives 0, k = 1 gives
                // 29,999 / 49 = 612, k = 49 gives 29,999.
                const int i = (k * (kPoints - 1)) / (kPhotos - 1);
                const TrackPoint at = pointAt(n, i);
                const fs::path file = folder / fmt::format("IMG_{:02}_{:02}.JPG", n, k);
                fs::copy_file(model, file);
                auto photo = Exiv2::ImageFactory::open(file.string());
                photo->readMetadata();
                Exiv2::ExifData exif;
                // Same sum as in pointAt, in whole seconds, so the cast loses nothing. It is
                // broken down as UTC to match the "+00:00" offset written below.
                const std::time_t t = static_cast<std::time_t>(kStart + n * 86400.0 + i * kStep);
                std::tm utc{};
                gmtime_r(&t, &utc);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &utc);
                exif["Exif.Photo.DateTimeOriginal"] = stamp;
                exif["Exif.Photo.OffsetTimeOriginal"] = "+00:00";
                exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
                exif["Exif.GPSInfo.GPSLatitude"] = rational(at.latitude);
                exif["Exif.GPSInfo.GPSLongitudeRef"] = "E";
                exif["Exif.GPSInfo.GPSLongitude"] = rational(at.longitude);
                photo->setExifData(exif);
                photo->writeMetadata();
            }
        }
        PhotoLibrary::Options options;
        options.folders = {folder};
        options.indexFile = dir / "PhotoLibrary.sqlite";
        options.thumbnailCache = dir / "thumbnails";
        options.privateFolder = dir / "private";
        photos = std::make_unique<PhotoLibrary>(options);
        // Comes after every file is written, so that the index covers them all before timing
        // starts.
        photos->rescan();
    }
};

// Holds only a reference, so the library must outlive the task. Each stage is awaited before the
// next begins; a stage that yields no result adds nothing to the count.
QCoro::Task<std::size_t> collectAll(Library& l)
{
    std::size_t media = 0;
    for (const ActivitySummary& stage : l.stages) {
        auto collecting = RaidFilm::collectStage(l.hub.repository(), l.photos.get(), stage, PauseRule{}, true);
        std::optional<RaidFilm::CollectedStage> collected = co_await collecting;
        if (collected)
            media += collected->record.media.size();
    }
    co_return media;
}

void BM_RaidFilmMediaCollection(benchmark::State& state)
{
    // Made here rather than as a static: the hub must go before the application does.
    Library l;
    std::size_t media = 0;
    for (auto _ : state)
        media = waitOrThrow(collectAll(l));
    state.counters["media"] = static_cast<double>(media);
}
// Wall time, because the main thread's CPU time would leave out waiting and work on other threads.
BENCHMARK(BM_RaidFilmMediaCollection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
