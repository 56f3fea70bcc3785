#include "tests/Render/PhotoFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#include <cmath>
#include <stdexcept>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <fmt/format.h>

#include "CorvelCore/Platform/Uuid.h"

// libx265, which the HEIC fixtures encode with, keeps an allocation of its
// own to the end of the process: not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}

namespace corvel::test {

namespace fs = std::filesystem;

namespace {

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(fmt::format("{} failed: {}", program.toStdString(),
                                             process.readAllStandardError().toStdString()));
    return process.readAllStandardOutput();
}

std::string rational(double degrees)
{
    degrees = std::abs(degrees);
    const int whole = static_cast<int>(degrees);
    const double minutes = (degrees - whole) * 60;
    const int wholeMinutes = static_cast<int>(minutes);
    const double seconds = (minutes - wholeMinutes) * 60;
    return fmt::format("{}/1 {}/1 {}/1000000", whole, wholeMinutes, std::llround(seconds * 1'000'000));
}

Exiv2::ExifData exifData(const ExifFields& exif, const QImage& preview = QImage())
{
    Exiv2::ExifData data;
    if (!exif.dateTimeOriginal.empty())
        data["Exif.Photo.DateTimeOriginal"] = exif.dateTimeOriginal;
    if (!exif.subSeconds.empty())
        data["Exif.Photo.SubSecTimeOriginal"] = exif.subSeconds;
    if (!exif.offset.empty())
        data["Exif.Photo.OffsetTimeOriginal"] = exif.offset;
    if (exif.orientation != 0)
        data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(exif.orientation);
    if (exif.latitude && exif.longitude) {
        auto latitude = Exiv2::Value::create(Exiv2::unsignedRational);
        latitude->read(rational(*exif.latitude));
        data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), latitude.get());
        auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
        longitude->read(rational(*exif.longitude));
        data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), longitude.get());
        data["Exif.GPSInfo.GPSLatitudeRef"] = *exif.latitude < 0 ? "S" : "N";
        data["Exif.GPSInfo.GPSLongitudeRef"] = *exif.longitude < 0 ? "W" : "E";
    }
    if (!preview.isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!preview.save(&buffer, "JPEG", 85))
            throw std::runtime_error("cannot encode the preview");
        Exiv2::ExifThumb thumbnail(data);
        thumbnail.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), static_cast<long>(jpeg.size()));
    }
    return data;
}

} // namespace

void writeJpeg(const fs::path& path, int width, int height, const ExifFields& exif, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    writeJpeg(path, image, exif);
}

void writeJpeg(const fs::path& path, const QImage& image, const ExifFields& exif, const QImage& preview)
{
    if (!image.save(QString::fromStdString(path.string()), "JPEG", 90))
        throw std::runtime_error("cannot write " + path.string());
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    const Exiv2::ExifData data = exifData(exif, preview);
    file->setExifData(data);
    file->writeMetadata();
}

bool writeHeic(const fs::path& path, int width, int height, const ExifFields& exif, int thumbnailSide)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return false;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok
              && heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
                     == heif_error_Ok
              && heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = pixels + y * stride + x * 3;
                p[0] = 200;
                p[1] = 80;
                p[2] = 40;
            }
        ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
    }
    if (ok && thumbnailSide > 0) {
        // The file's own reduced copy, green where the picture is red, to tell which was read.
        heif_image* green = nullptr;
        heif_image_handle* thumbnail = nullptr;
        ok = heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &green).code
                 == heif_error_Ok
             && heif_image_add_plane(green, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
        if (ok) {
            int stride = 0;
            std::uint8_t* pixels = heif_image_get_plane(green, heif_channel_interleaved, &stride);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    std::uint8_t* p = pixels + y * stride + x * 3;
                    p[0] = 40;
                    p[1] = 200;
                    p[2] = 60;
                }
            ok = heif_context_encode_thumbnail(context, green, handle, encoder, nullptr, thumbnailSide, &thumbnail).code
                 == heif_error_Ok;
        }
        if (thumbnail != nullptr)
            heif_image_handle_release(thumbnail);
        if (green != nullptr)
            heif_image_release(green);
    }
    if (ok) {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exifData(exif));
        ok = heif_context_add_exif_metadata(context, handle, blob.data(), static_cast<int>(blob.size())).code
                 == heif_error_Ok
             && heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    if (handle != nullptr)
        heif_image_handle_release(handle);
    if (image != nullptr)
        heif_image_release(image);
    if (encoder != nullptr)
        heif_encoder_release(encoder);
    heif_context_free(context);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
    return true;
}

void writeClip(const fs::path& path, const ClipFields& fields)
{
    const QString size = QStringLiteral("%1x%2").arg(fields.width).arg(fields.height);
    const QString source = fields.redCorner
                               ? QStringLiteral("color=c=blue:size=%1:rate=25,drawbox=x=0:y=0:w=%2:h=%3:color=red:t=fill")
                                     .arg(size)
                                     .arg(fields.width / 2)
                                     .arg(fields.height / 2)
                               : QStringLiteral("testsrc=size=%1:rate=25").arg(size);
    const QString duration = QString::fromStdString(fmt::format("{}", fields.seconds));
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", source};
    if (!fields.audio.empty())
        arguments << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=44100";
    arguments << "-t" << duration << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    if (!fields.audio.empty())
        arguments << "-c:a" << QString::fromStdString(fields.audio);
    if (!fields.creationTime.empty())
        arguments << "-metadata" << QString::fromStdString("creation_time=" + fields.creationTime);
    if (!fields.location.empty())
        arguments << "-metadata" << QString::fromStdString("location=" + fields.location);
    if (fields.rotate == 0) {
        arguments << QString::fromStdString(path.string());
        run("ffmpeg", arguments);
        return;
    }
    // The turn is a display matrix set on a copy of the encoded stream.
    const fs::path upright = path.parent_path() / ("upright-" + path.filename().string());
    arguments << QString::fromStdString(upright.string());
    run("ffmpeg", arguments);
    run("ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(upright.string()), "-c", "copy", "-map_metadata",
                   "0", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(fields.rotate),
                   QString::fromStdString(path.string())});
    fs::remove(upright);
}

void writeAudioOnly(const fs::path& path)
{
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:a",
                   "aac", QString::fromStdString(path.string())});
}

Json probe(const fs::path& path)
{
    const QByteArray out = run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json",
                                           QString::fromStdString(path.string())});
    return Json::parse(out.toStdString());
}

QImage firstFrameByFFmpeg(const fs::path& path)
{
    const fs::path png = fs::temp_directory_path() / ("corvel-frame-" + Uuid::random().toString() + ".png");
    run("ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(path.string()), "-frames:v", "1",
                   QString::fromStdString(png.string())});
    QImage image(QString::fromStdString(png.string()));
    std::error_code ignored;
    fs::remove(png, ignored);
    return image;
}

bool haveFFmpeg()
{
    QProcess process;
    process.start("ffprobe", {"-version"});
    return process.waitForFinished(10'000) && process.exitCode() == 0;
}

std::string exifDate(Date instant)
{
    using namespace std::chrono;
    const auto s = floor<seconds>(instant.time_since_epoch());
    const auto day = floor<days>(s);
    const year_month_day ymd{sys_days(day)};
    const hh_mm_ss hms{s - day};
    return fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::string rfc3339(Date instant)
{
    std::string t = exifDate(instant);
    t[4] = '-';
    t[7] = '-';
    t[10] = 'T';
    return t + "Z";
}

PluggableDisk::PluggableDisk(fs::path content, fs::path mountPoint)
    : content_(std::move(content)), mountPoint_(std::move(mountPoint))
{
    fs::create_directories(content_);
    fs::create_directories(mountPoint_);
    if (::geteuid() != 0) {
        why_ = "mounting a disk needs root";
        return;
    }
    if (::mount("tmpfs", content_.c_str(), "tmpfs", 0, "size=16m") != 0) {
        why_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
        return;
    }
    ready_ = true;
}

PluggableDisk::~PluggableDisk()
{
    unplug();
    if (ready_)
        ::umount2(content_.c_str(), MNT_DETACH);
}

bool PluggableDisk::plug()
{
    if (!ready_ || plugged_)
        return plugged_;
    plugged_ = ::mount(content_.c_str(), mountPoint_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    return plugged_;
}

bool PluggableDisk::unplug()
{
    if (!plugged_)
        return true;
    // Detached: a watch or a reader of the program still on it does not keep it.
    plugged_ = ::umount2(mountPoint_.c_str(), MNT_DETACH) != 0;
    return !plugged_;
}

} // namespace corvel::test
