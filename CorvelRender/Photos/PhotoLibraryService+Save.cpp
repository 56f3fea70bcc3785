/*
 * Saves a new picture or video into the first of the library's folders, then has the library index
 * it. A picture's kind is told from its bytes, and a JPEG gets its EXIF data rewritten in memory
 * before it is written; a video is copied byte for byte. Both go through `createUniquelyNamed`,
 * which draws random names and creates the file exclusively, so no existing file is overwritten.
 * `addFile` comes last, once the file is complete, with the date and place given by the caller.
 */
#include "CorvelRender/Photos/PhotoLibraryService.h"

#include <QBuffer>
#include <QFile>
#include <QFuture>
#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>

#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Platform/ZonedCalendar.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoFileCopy.h"

namespace corvel::PhotoLibraryService {

namespace fs = std::filesystem;

namespace FileCopy {

// One write may take fewer bytes than asked: if 40000 of 65536 go, the loop moves on by 40000 and
// writes the other 25536. A signal's interruption is tried again; any other error ends it, with
// part of the data possibly written.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Copies a regular file (never through a symbolic link) to a file of the
// folder that did not exist; false, leaving nothing behind, when it cannot.
bool copyToNewFile(const fs::path& source, const fs::path& target)
{
    Descriptor in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    // The check is made on the opened descriptor, so the file found to be regular is the very one
    // read. It comes before the target is created: a refused source leaves nothing to clean up.
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // O_EXCL makes the open fail with EEXIST when the name is taken, which `createUniquelyNamed`
    // looks for in errno.
    Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return false;
    std::array<char, 1 << 16> buffer{};
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out.fd, buffer.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    // Some write errors show only when the data is forced to the disk; the sync brings them out
    // before success is reported.
    ok = ok && ::fsync(out.fd) == 0;
    // Only a file created by this call can be removed here; a name already taken returned earlier.
    if (!ok) {
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return ok;
}

} // namespace FileCopy

using namespace FileCopy;

namespace {

// The counterpart of `copyToNewFile` for bytes in memory, with the same promise: a new, synced
// file or none, and EEXIST in errno when the name is taken.
bool writeNewBytes(const fs::path& target, const QByteArray& bytes)
{
    Descriptor out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return false;
    const bool ok = writeAll(out.fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) && ::fsync(out.fd) == 0;
    if (!ok) {
        std::error_code ignored;
        fs::remove(target, ignored);
    }
    return ok;
}

// A name no file of the folder has yet, taken when the file is created.
template <typename Create>
std::optional<fs::path> createUniquelyNamed(const fs::path& folder, const std::string& extension, Create create)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string id = Uuid::random().toString();
        // Twelve digits of the UUID, skipping the hyphen at index 8: 1b4e28ba-2fa1-… gives
        // Corvel_1b4e28ba2fa1.jpg.
        const fs::path target = folder / ("Corvel_" + id.substr(0, 8) + id.substr(9, 4) + extension);
        std::error_code error;
        // The link's own status is asked for, so a link that leads nowhere counts as a taken name
        // too.
        if (fs::exists(fs::symlink_status(target, error)))
            continue;
        if (create(target))
            return target;
        // EEXIST means that another file took the name after the look above, so another name is
        // drawn. Another error, such as a full disk, would meet the next name as well.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// What the camera wrote in `source`, made true of the new picture in `image`
// (drawn upright): its dimensions, its orientation, no old thumbnail.
void takeMetadata(Exiv2::Image& image, const std::filesystem::path& source)
{
    auto original = Exiv2::ImageFactory::open(source.string());
    if (original.get() == nullptr)
        return;
    original->readMetadata();
    Exiv2::ExifData exif = original->exifData();
    Exiv2::XmpData xmp = original->xmpData();
    // The new picture's size is known only after `readMetadata` was called on it, which `withExif`
    // does first.
    const auto width = static_cast<std::uint32_t>(image.pixelWidth());
    const auto height = static_cast<std::uint32_t>(image.pixelHeight());
    // The embedded thumbnail shows the source, not the new picture.
    Exiv2::ExifThumb(exif).erase();
    exif["Exif.Photo.PixelXDimension"] = width;
    exif["Exif.Photo.PixelYDimension"] = height;
    // 1 means upright. The source's value would make viewers turn a picture that is already drawn
    // upright.
    exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(1);
    for (const char* key : {"Exif.Image.ImageWidth", "Exif.Image.ImageLength"})
        if (auto it = exif.findKey(Exiv2::ExifKey(key)); it != exif.end())
            exif.erase(it);
    // XMP can repeat the same facts; left in, they would contradict the EXIF values set above.
    for (const char* key : {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength", "Xmp.exif.PixelXDimension",
                            "Xmp.exif.PixelYDimension", "Xmp.tiff.Orientation"})
        if (auto it = xmp.findKey(Exiv2::XmpKey(key)); it != xmp.end())
            xmp.erase(it);
    // The image is touched only from here on: a throw while reading the source leaves its own
    // metadata whole. These calls replace that metadata rather than merge with it, so the date and
    // place must be set afterwards.
    image.setExifData(exif);
    image.setXmpData(xmp);
    image.setIptcData(original->iptcData());
}

// The photo's bytes with its EXIF date (with the offset of the user's zone
// then) and GPS position, over the metadata of the photo it was made from;
// the bytes unchanged when exiv2 cannot write them.
QByteArray withExif(const QByteArray& bytes, std::optional<Date> date, std::optional<Coordinate> location,
                    const std::filesystem::path& metadataFrom)
{
    if (!date && !location && metadataFrom.empty())
        return bytes;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                               static_cast<long>(bytes.size()));
        if (image.get() == nullptr)
            return bytes;
        image->readMetadata();
        if (!metadataFrom.empty()) {
            try {
                takeMetadata(*image, metadataFrom);
            } catch (const std::exception&) {
                // A source exiv2 cannot read gives nothing more than the date and place.
            }
        }
        // Read after `takeMetadata`, so that the date and place given here win over those of the
        // source.
        Exiv2::ExifData exif = image->exifData();
        if (date) {
            const ZonedCalendar zone = ZonedCalendar::current();
            const auto c = zone.components(*date);
            // The offset is the one in force at that date, so a summer photo saved in winter keeps
            // summer time.
            const int offset = zone.offsetAt(*date);
            exif["Exif.Photo.DateTimeOriginal"] =
                fmt::format("{:04}:{:02}:{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
            // Padded because the digits are decimals: 0.042 s must be 042, as 42 would read as
            // 0.42 s. The cap keeps three digits should the product round up to 1000.
            exif["Exif.Photo.SubSecTimeOriginal"] =
                fmt::format("{:03}", std::min(999, static_cast<int>(std::floor(c.fraction * 1000))));
            // The sign is written apart from the absolute value: −12600 s gives -03:30, and −1800
            // s gives -00:30, where the hours alone would lose the sign.
            exif["Exif.Photo.OffsetTimeOriginal"] = fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+',
                                                                std::abs(offset) / 3600, std::abs(offset) % 3600 / 60);
        }
        if (location) {
            // Degrees, minutes and seconds as fractions, the seconds in ten-thousandths: 48.8584
            // leaves 51.504 minutes, then 30.24 seconds, so "48/1 51/1 302400/10000". The
            // fractions are unsigned; the sign goes into the N/S and E/W references below.
            auto dms = [](double degrees) {
                degrees = std::abs(degrees);
                const int whole = static_cast<int>(degrees);
                const double minutes = (degrees - whole) * 60;
                const int wholeMinutes = static_cast<int>(minutes);
                const auto secondsHundredths = static_cast<long long>(std::llround((minutes - wholeMinutes) * 60 * 10000));
                return fmt::format("{}/1 {}/1 {}/10000", whole, wholeMinutes, secondsHundredths);
            };
            // Set in place: the metadata taken from the source holds its own
            // position already, and an added tag would stand beside it.
            auto latitude = Exiv2::Value::create(Exiv2::unsignedRational);
            latitude->read(dms(location->latitude));
            exif["Exif.GPSInfo.GPSLatitude"].setValue(latitude.get());
            auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
            longitude->read(dms(location->longitude));
            exif["Exif.GPSInfo.GPSLongitude"].setValue(longitude.get());
            exif["Exif.GPSInfo.GPSLatitudeRef"] = location->latitude < 0 ? "S" : "N";
            exif["Exif.GPSInfo.GPSLongitudeRef"] = location->longitude < 0 ? "W" : "E";
        }
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Reading starts at the current position, so without the return to the start the picture
        // could come back cut or empty.
        io.seek(0, Exiv2::BasicIo::beg);
        const auto size = io.size();
        Exiv2::DataBuf data = io.read(static_cast<long>(size));
        return QByteArray(reinterpret_cast<const char*>(data.pData_), static_cast<qsizetype>(data.size_));
    } catch (const std::exception&) {
        // A picture that cannot be tagged is still saved, as it came; its date and place then
        // reach the index through `addFile` alone.
        return bytes;
    }
}

// Tells the kind from the content, and nullopt makes `saveImage` refuse the picture. HEIC is
// recognised by hand, as Qt knows it only with a suitable plugin: "ftyp" stands at byte 4 and the
// brand at byte 8.
std::optional<std::string> imageExtension(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "jpeg")
        return ".jpg";
    if (format == "png")
        return ".png";
    if (bytes.size() > 12 && bytes.mid(4, 4) == "ftyp"
        && (bytes.mid(8, 4) == "heic" || bytes.mid(8, 4) == "heix" || bytes.mid(8, 4) == "mif1"))
        return ".heic";
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<std::string>> saveImage(PhotoLibrary& library, QByteArray bytes,
                                                   std::optional<Date> creationDate, std::optional<Coordinate> location,
                                                   fs::path metadataFrom)
{
    auto work = offMainThread([&library, bytes = std::move(bytes), creationDate, location,
                               metadataFrom = std::move(metadataFrom)]() -> std::optional<std::string> {
        const auto folders = library.options().folders;
        if (folders.empty())
            return std::nullopt;
        const auto extension = imageExtension(bytes);
        if (!extension)
            return std::nullopt;
        // Only a JPEG is tagged. A PNG or HEIC is written unchanged, and `metadataFrom` has no
        // effect on it.
        const QByteArray tagged = *extension == ".jpg" ? withExif(bytes, creationDate, location, metadataFrom) : bytes;
        const auto file = createUniquelyNamed(folders.front(), *extension,
                                              [&](const fs::path& target) { return writeNewBytes(target, tagged); });
        if (!file)
            return std::nullopt;
        return library.addFile(*file, creationDate, location);
    });
    auto id = co_await work;
    co_return id.value.value_or(std::nullopt);
}

QCoro::Task<std::optional<std::string>> saveVideo(PhotoLibrary& library, fs::path file, std::optional<Date> creationDate,
                                                   std::optional<Coordinate> location)
{
    auto work = offMainThread([&library, file = std::move(file), creationDate, location]() -> std::optional<std::string> {
        const auto folders = library.options().folders;
        // The kind is judged by the name alone; the content is not probed before it is copied.
        if (folders.empty()
            || MediaMetadataReader::mediaTypeOfName(file.filename().string()) != PhotoMediaType::video)
            return std::nullopt;
        std::string extension = file.extension().string();
        // CLIP.MOV is saved with .mov. The cast to unsigned char is needed because `tolower` is
        // undefined for negative values, which a plain char above 127 may have.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        const auto copy = createUniquelyNamed(folders.front(), extension,
                                              [&](const fs::path& target) { return copyToNewFile(file, target); });
        if (!copy)
            return std::nullopt;
        // The date and place go to the index, not into the copy, whose bytes stay those of the
        // source.
        return library.addFile(*copy, creationDate, location);
    });
    auto id = co_await work;
    co_return id.value.value_or(std::nullopt);
}

} // namespace corvel::PhotoLibraryService
