/*
 * Reads the size, capture time and place of a library item into a MediaMetadata. read() sends
 * videos to VideoProbe, files named as HEIF to libheif, and other photos to readPhoto(), which
 * tries a direct walk over JPEG segments before exiv2's general reader. The photo paths meet again
 * in ExifTags and readExif(), which choose the date and check the coordinates. prepareExiv2() has
 * to run before any exiv2 parsing here. An unreadable file gives nullopt, whereas a missing
 * library is thrown as MissingLibrary so that callers can tell the two apart.
 */
#include "CorvelRender/Photos/MediaMetadataReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelRender/Media/FFmpegLibrary.h"
#include "CorvelRender/Photos/HeifLibrary.h"
#include "CorvelRender/Photos/PhotoImages.h"
#include "CorvelRender/Media/VideoProbe.h"

namespace corvel::MediaMetadataReader {

namespace {

std::string lowerExtension(std::string_view fileName)
{
    // The last dot counts: "a.b.JPG" gives "jpg". A name without a dot gives an empty string,
    // which matches no known type.
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension(fileName.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The tags the index reads, each found in one pass over the EXIF data, by
// its folder and number: exiv2's findKey makes and parses a key at every
// look, then makes every datum's key to compare with it.
enum class Tag : std::uint8_t {
    // The order must match the key list in ExifTags, since these values index it; count stays last
    // because it gives the arrays their size.
    dateTime, dateTimeOriginal, dateTimeDigitized, subSecTime, subSecTimeOriginal, subSecTimeDigitized,
    offsetTime, offsetTimeOriginal, offsetTimeDigitized, gpsDateStamp, gpsTimeStamp, gpsLatitude,
    gpsLatitudeRef, gpsLongitude, gpsLongitudeRef, orientation, count
};
constexpr std::size_t tagCount = static_cast<std::size_t>(Tag::count);

// An index over EXIF data that it does not own: it keeps pointers to the data's entries, so the
// ExifData must outlive it and stay unchanged meanwhile.
class ExifTags {
public:
    explicit ExifTags(const Exiv2::ExifData& exif)
    {
        // The key names are parsed once per process; later objects compare just folder and number.
        static const std::array<std::pair<int, std::uint16_t>, tagCount> places = [] {
            static constexpr std::array<const char*, tagCount> keys{
                "Exif.Image.DateTime", "Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized",
                "Exif.Photo.SubSecTime", "Exif.Photo.SubSecTimeOriginal", "Exif.Photo.SubSecTimeDigitized",
                "Exif.Photo.OffsetTime", "Exif.Photo.OffsetTimeOriginal", "Exif.Photo.OffsetTimeDigitized",
                "Exif.GPSInfo.GPSDateStamp", "Exif.GPSInfo.GPSTimeStamp", "Exif.GPSInfo.GPSLatitude",
                "Exif.GPSInfo.GPSLatitudeRef", "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef",
                "Exif.Image.Orientation"};
            std::array<std::pair<int, std::uint16_t>, tagCount> found{};
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const Exiv2::ExifKey key(keys[i]);
                found[i] = {key.ifdId(), key.tag()};
            }
            return found;
        }();
        for (const Exiv2::Exifdatum& datum : exif) {
            const std::pair<int, std::uint16_t> place{datum.ifdId(), datum.tag()};
            for (std::size_t i = 0; i < places.size(); ++i)
                if (found_[i] == nullptr && places[i] == place)
                    found_[i] = &datum;
        }
    }
    const Exiv2::Exifdatum* operator[](Tag tag) const { return found_[static_cast<std::size_t>(tag)]; }
    std::string text(Tag tag) const
    {
        const Exiv2::Exifdatum* datum = (*this)[tag];
        // An absent tag reads as an empty string, which the date and offset parsers refuse just as
        // they refuse bad text.
        return datum != nullptr ? datum->toString() : std::string();
    }

private:
    std::array<const Exiv2::Exifdatum*, tagCount> found_{};
};

// The first `count` numbers of a rational tag; GPS tags are unsigned
// rationals, which exiv2's signed reading would turn negative past 2^31.
std::optional<std::array<double, 3>> rationals(const Exiv2::Exifdatum& datum, long count)
{
    // The limit of 3 keeps the loop inside the array; a tag with too few numbers is not read in
    // part.
    if (datum.count() < count || count > 3)
        return std::nullopt;
    std::array<double, 3> parts{0, 0, 0};
    // Null when the value is stored as another type, and the general conversion is used instead.
    const auto* unsignedValue = dynamic_cast<const Exiv2::URationalValue*>(&datum.value());
    for (long i = 0; i < count; ++i) {
        double numerator = 0;
        double denominator = 0;
        if (unsignedValue != nullptr) {
            const Exiv2::URational& r = unsignedValue->value_.at(static_cast<std::size_t>(i));
            numerator = r.first;
            denominator = r.second;
        } else {
            const Exiv2::Rational r = datum.toRational(i);
            numerator = r.first;
            denominator = r.second;
        }
        // One zero denominator discards the whole tag, so callers get all its numbers or none.
        if (denominator == 0)
            return std::nullopt;
        parts[static_cast<std::size_t>(i)] = numerator / denominator;
    }
    return parts;
}

std::optional<double> gpsDegrees(const ExifTags& exif, Tag value, Tag refTag)
{
    const Exiv2::Exifdatum* datum = exif[value];
    if (datum == nullptr || datum->count() < 3)
        return std::nullopt;
    const auto parts = rationals(*datum, 3);
    if (!parts)
        return std::nullopt;
    // 48, 51 and 30 give 48 + 0.85 + 0.00833, about 48.8583 degrees.
    double degrees = (*parts)[0] + (*parts)[1] / 60.0 + (*parts)[2] / 3600.0;
    const std::string ref = exif.text(refTag);
    // A missing reference leaves the value positive, that is north or east.
    if (ref == "S" || ref == "W")
        degrees = -degrees;
    return degrees;
}

// XMP's ISO 8601 "YYYY-MM-DDTHH:MM[:SS[.fff]][Z|±HH:MM]" as the EXIF texts.
CaptureTexts xmpTexts(const std::string& text)
{
    CaptureTexts texts;
    // Sixteen characters reach the end of the minutes, the least that is accepted. The empty texts
    // returned here make captureTime() find no date.
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':')
        return texts;
    // "2023-05-06T07:08:09.25+02:00" becomes the date "2023:05:06 07:08:09", the sub-seconds "25"
    // and the offset "+02:00".
    std::string civil = text.substr(0, 16);
    std::size_t at = 16;
    if (at + 3 <= text.size() && text[at] == ':') {
        civil += text.substr(at, 3);
        at += 3;
    } else {
        civil += ":00";
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            texts.subSeconds += text[at++];
    }
    civil[4] = ':';
    civil[7] = ':';
    civil[10] = ' ';
    texts.dateTime = civil;
    // Whatever follows the time is passed on unchecked; if it is no offset, captureTime() goes on
    // to the GPS stamp or the computer's zone.
    texts.offset = text.substr(at);
    return texts;
}

std::optional<CaptureTime> exifCaptureTime(const ExifTags& exif, const Exiv2::XmpData* xmp)
{
    // The GPS stamp belongs to no single date tag, so it is read once and copied into the texts of
    // each candidate.
    CaptureTexts gps;
    gps.gpsDate = exif.text(Tag::gpsDateStamp);
    if (const Exiv2::Exifdatum* stamp = exif[Tag::gpsTimeStamp])
        if (const auto parts = rationals(*stamp, 3))
            gps.gpsSeconds = (*parts)[0] * 3600 + (*parts)[1] * 60 + (*parts)[2];
    // The first date tag that reads, each with its own sub-seconds and offset.
    static constexpr std::array<std::array<Tag, 3>, 3> tags{{
        {Tag::dateTimeOriginal, Tag::subSecTimeOriginal, Tag::offsetTimeOriginal},
        {Tag::dateTimeDigitized, Tag::subSecTimeDigitized, Tag::offsetTimeDigitized},
        {Tag::dateTime, Tag::subSecTime, Tag::offsetTime},
    }};
    for (const auto& [dateTag, subSecondsTag, offsetTag] : tags) {
        CaptureTexts texts = gps;
        texts.dateTime = exif.text(dateTag);
        texts.subSeconds = exif.text(subSecondsTag);
        texts.offset = exif.text(offsetTag);
        // A date tag that is absent or malformed gives no time, and the loop tries the next one.
        if (auto time = captureTime(texts))
            return time;
    }
    // Then XMP's copy of the original time (what editors that write no EXIF
    // keep), then its creation date.
    if (xmp != nullptr)
        for (const char* key : {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated"}) {
            const auto it = xmp->findKey(Exiv2::XmpKey(key));
            if (it == xmp->end())
                continue;
            CaptureTexts texts = xmpTexts(it->toString());
            // The XMP text has no stamp of its own, so EXIF's helps to find its zone when it
            // carries no offset.
            texts.gpsDate = gps.gpsDate;
            texts.gpsSeconds = gps.gpsSeconds;
            if (auto time = captureTime(texts))
                return time;
        }
    return std::nullopt;
}

void readExif(const ExifTags& exif, const Exiv2::XmpData* xmp, MediaMetadata& metadata)
{
    // Fields for which nothing is found keep the values the caller's metadata already had.
    if (const auto time = exifCaptureTime(exif, xmp)) {
        metadata.creationDate = time->date;
        metadata.dateSource = time->source;
    }
    const auto latitude = gpsDegrees(exif, Tag::gpsLatitude, Tag::gpsLatitudeRef);
    const auto longitude = gpsDegrees(exif, Tag::gpsLongitude, Tag::gpsLongitudeRef);
    // A place needs both coordinates in range; one alone is dropped.
    if (latitude && longitude && std::abs(*latitude) <= 90 && std::abs(*longitude) <= 180)
        metadata.location = Coordinate{*latitude, *longitude};
}

// Orientations 5 to 8 turn the picture a quarter: it shows taller than stored.
void turnByOrientation(const ExifTags& exif, MediaMetadata& metadata)
{
    // The size must be filled in before this is called: with orientation 6, 4032 × 3024 becomes
    // 3024 × 4032.
    const std::string turn = exif.text(Tag::orientation);
    if (turn.size() == 1 && turn[0] >= '5' && turn[0] <= '8')
        std::swap(metadata.pixelWidth, metadata.pixelHeight);
}

// What a JPEG's segments before its first scan hold for the index: its
// first EXIF and XMP blocks and its frame's size, as exiv2 reads them. Only
// those blocks are read; the others (previews, colour profiles) are passed.
struct JpegBlocks {
    std::string exif; ///< after "Exif\0\0"
    std::string xmp;  ///< the XMP packet
    // The size as stored, before any turn by orientation; 0 when no frame header comes before the
    // first scan.
    int width = 0;
    int height = 0;
};

// Owns a file descriptor and reads from it at given offsets. It cannot be copied, since two owners
// would close the same descriptor. read() fills the cached head at its first call, so one object
// must not be shared between threads without a lock.
class FileReader {
public:
    // O_CLOEXEC keeps the descriptor out of programs this process starts. A failed open leaves -1,
    // so isOpen() is to be asked before reading.
    explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileReader()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    bool isOpen() const { return fd_ >= 0; }
    /// `count` bytes from `offset` into `into`; false when the file ends first.
    /// The file's head is read once and served from memory.
    bool read(std::uint64_t offset, std::size_t count, char* into)
    {
        if (!headRead_) {
            headRead_ = true;
            head_.resize(headSize);
            std::size_t got = 0;
            // pread may return fewer bytes than asked for, so the loop runs until the head is
            // full, the file ends or an error stops it.
            while (got < headSize) {
                const ssize_t n = ::pread(fd_, head_.data() + got, headSize - got, static_cast<off_t>(got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            head_.resize(got);
        }
        // A request that lies partly beyond the head goes to the file as a whole: 10 bytes from
        // offset 65530 end past 65536 and are not served from memory.
        if (offset + count <= head_.size()) {
            std::memcpy(into, head_.data() + offset, count);
            return true;
        }
        if (head_.size() < headSize)
            return false; // the whole file is in the head
        while (count > 0) {
            const ssize_t got = ::pread(fd_, into, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // Bytes may already have been written to the buffer when this fails, so its content
            // means nothing after a false.
            if (got <= 0)
                return false;
            into += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    static constexpr std::size_t headSize = 64 * 1024;
    int fd_;
    bool headRead_ = false;
    std::string head_;
};

// Walks the segments from the start of the file. The result is nullopt when the structure breaks
// off, but a set of blocks with empty strings when the JPEG is sound and has no EXIF or XMP.
std::optional<JpegBlocks> jpegBlocks(FileReader& file)
{
    // The lengths are given because both identifiers contain NUL characters, at which a view made
    // from the bare literal would end.
    static constexpr std::string_view exifId("Exif\0\0", 6);
    static constexpr std::string_view xmpId("http://ns.adobe.com/xap/1.0/\0", 29);
    JpegBlocks blocks;
    std::array<char, 4> head{};
    if (!file.read(0, 2, head.data()) || static_cast<unsigned char>(head[0]) != 0xFF
        || static_cast<unsigned char>(head[1]) != 0xD8)
        return std::nullopt;
    std::uint64_t at = 2;
    bool haveExif = false;
    bool haveXmp = false;
    bool haveFrame = false;
    std::string segment;
    // Returns 0 to 255 for a byte and -1 at the end of the file, so a real 0xFF cannot be confused
    // with a failed read.
    auto byteAt = [&](std::uint64_t offset) -> int {
        char byte = 0;
        return file.read(offset, 1, &byte) ? static_cast<unsigned char>(byte) : -1;
    };
    // The limit bounds the work on a file made of endless tiny segments; going beyond it counts as
    // not being a readable JPEG.
    for (int segments = 0; segments < 4096; ++segments) {
        // The next marker as exiv2 finds it: past any bytes up to a 0xFF, then past the fill bytes.
        int c = 0;
        while ((c = byteAt(at++)) != 0xFF)
            if (c < 0)
                return std::nullopt;
        while ((c = byteAt(at++)) == 0xFF) {
        }
        if (c < 0)
            return std::nullopt;
        const auto marker = static_cast<unsigned char>(c);
        if (marker == 0xD9 || marker == 0xDA) // the end, or the first scan
            return blocks;
        // The markers exiv2 reads a length after; the others stand alone.
        const bool hasLength = (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xE0 && marker <= 0xEF)
                               || marker == 0xDB || marker == 0xDD || marker == 0xFE;
        // A marker without a length has no content to skip, so the search goes on right behind it.
        if (!hasLength)
            continue;
        if (!file.read(at, 2, head.data()))
            return std::nullopt;
        const std::size_t length = (std::size_t{static_cast<unsigned char>(head[0])} << 8)
                                   | static_cast<unsigned char>(head[1]);
        // The length counts its own two bytes, so 16 means 14 bytes of content. Anything below 2
        // would wrap around in the subtraction that follows.
        if (length < 2)
            return std::nullopt;
        const std::size_t size = length - 2;
        const std::uint64_t data = at + 2;
        // Moved on before the content is looked at, so that each continue below lands on the next
        // segment.
        at = data + size;
        // 0xC4 lies within the range of frame markers but holds Huffman tables. The first frame
        // gives the size, and later ones are ignored.
        const bool frame = !haveFrame && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4;
        if (frame) {
            std::array<char, 5> sof{};
            if (size < 5 || !file.read(data, 5, sof.data()))
                return std::nullopt;
            // The first byte is the sample precision; height and then width follow, high byte
            // first: 0x0B 0xD0 is 3024.
            blocks.height = (static_cast<unsigned char>(sof[1]) << 8) | static_cast<unsigned char>(sof[2]);
            blocks.width = (static_cast<unsigned char>(sof[3]) << 8) | static_cast<unsigned char>(sof[4]);
            haveFrame = true;
            continue;
        }
        // EXIF and XMP share the marker 0xE1, so the identifier at the start of the content has to
        // tell them apart.
        if (marker != 0xE1 || (haveExif && haveXmp) || size < exifId.size())
            continue;
        std::array<char, 29> id{};
        // A segment may be shorter than the XMP identifier; the view is then shorter too and
        // cannot equal it.
        const std::size_t idSize = std::min(size, id.size());
        if (!file.read(data, idSize, id.data()))
            return std::nullopt;
        const std::string_view shown(id.data(), idSize);
        if (!haveExif && shown.substr(0, exifId.size()) == exifId) {
            blocks.exif.resize(size - exifId.size());
            if (!file.read(data + exifId.size(), blocks.exif.size(), blocks.exif.data()))
                return std::nullopt;
            haveExif = true;
        } else if (!haveXmp && shown == xmpId) {
            // The match above needed all 29 bytes, so size is at least that and the subtraction
            // cannot wrap.
            blocks.xmp.resize(size - xmpId.size());
            if (!file.read(data + xmpId.size(), blocks.xmp.size(), blocks.xmp.data()))
                return std::nullopt;
            haveXmp = true;
        }
    }
    return std::nullopt;
}

// A JPEG read from its blocks alone; nothing when its segments are not
// those of a JPEG (exiv2's reader then has its say).
std::optional<MediaMetadata> readJpeg(FileReader& file)
{
    // Both a nullopt from here and an exception from exiv2 send readPhoto() on to the general
    // reader.
    const auto blocks = jpegBlocks(file);
    if (!blocks)
        return std::nullopt;
    MediaMetadata metadata;
    metadata.mediaType = PhotoMediaType::image;
    metadata.pixelWidth = blocks->width;
    metadata.pixelHeight = blocks->height;
    Exiv2::ExifData exif;
    if (!blocks->exif.empty())
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(blocks->exif.data()),
                                  static_cast<std::uint32_t>(blocks->exif.size()));
    // The tags point into exif, which therefore has to live until the end of this function.
    const ExifTags tags(exif);
    // XMP is parsed only when EXIF gives no date: it is the slowest to read.
    if (exifCaptureTime(tags, nullptr) || blocks->xmp.empty()) {
        readExif(tags, nullptr, metadata);
    } else {
        Exiv2::XmpData xmp;
        // A failed parse may leave some properties behind; clearing them lets the EXIF data be
        // used without half-read XMP.
        if (Exiv2::XmpParser::decode(xmp, blocks->xmp) != 0)
            xmp.clear();
        readExif(tags, &xmp, metadata);
    }
    turnByOrientation(tags, metadata);
    return metadata;
}

std::optional<MediaMetadata> readPhoto(const std::filesystem::path& path)
{
    {
        // Most photos are JPEGs: read from their blocks, the file opened once.
        FileReader file(path);
        std::array<char, 3> magic{};
        // The third byte is the start of the first marker after the two that open a JPEG. A file
        // of fewer than three bytes fails the read and goes on to the general reader.
        if (file.isOpen() && file.read(0, magic.size(), magic.data()) && static_cast<unsigned char>(magic[0]) == 0xFF
            && static_cast<unsigned char>(magic[1]) == 0xD8 && static_cast<unsigned char>(magic[2]) == 0xFF) {
            prepareExiv2();
            try {
                if (auto metadata = readJpeg(file))
                    return metadata;
            } catch (const std::exception&) {
                // exiv2's own reader decides.
            }
        }
    }
    // Reading such a chunk takes seconds and gigabytes, for no photo's sake.
    if (PhotoImages::hasOversizedPngText(path))
        return std::nullopt;
    prepareExiv2();
    try {
        // exiv2 opens what the bytes are, whatever the name says: a video's
        // readers of exiv2 loop for minutes over a crafted file, and a video
        // named as a photo is none.
        const int kind = Exiv2::ImageFactory::getType(path.string());
        // The type comes from the content, so a HEIF picture named .jpg is refused here, as is
        // every type not listed.
        if (kind != Exiv2::ImageType::jpeg && kind != Exiv2::ImageType::png && kind != Exiv2::ImageType::tiff
            && kind != Exiv2::ImageType::webp && kind != Exiv2::ImageType::cr2 && kind != Exiv2::ImageType::orf
            && kind != Exiv2::ImageType::rw2)
            return std::nullopt;
        auto image = Exiv2::ImageFactory::open(path.string());
        if (image.get() == nullptr)
            return std::nullopt;
        image->readMetadata();
        MediaMetadata metadata;
        metadata.mediaType = PhotoMediaType::image;
        metadata.pixelWidth = image->pixelWidth();
        metadata.pixelHeight = image->pixelHeight();
        const Exiv2::ExifData& exif = image->exifData();
        const ExifTags tags(exif);
        // readMetadata() has already parsed the XMP, so unlike in readJpeg() nothing is saved by
        // holding it back.
        readExif(tags, &image->xmpData(), metadata);
        turnByOrientation(tags, metadata);
        return metadata;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<MediaMetadata> readHeif(const std::filesystem::path& path)
{
    // Throws MissingLibrary when libheif is absent. This is not caught here, so the caller does
    // not mistake the picture for a damaged one.
    const heif::Functions* api = &heif::api();
    heif_context* context = api->heif_context_alloc();
    // Releases what libheif allocated on every way out, including the early returns, and the
    // handle before the context it came from.
    struct Free {
        const heif::Functions& api;
        heif_context* context;
        heif_image_handle* handle = nullptr;
        ~Free()
        {
            if (handle != nullptr)
                api.heif_image_handle_release(handle);
            api.heif_context_free(context);
        }
    } owner{*api, context};
    if (api->heif_context_read_from_file(context, path.c_str(), nullptr).code != heif_error_Ok)
        return std::nullopt;
    if (api->heif_context_get_primary_image_handle(context, &owner.handle).code != heif_error_Ok)
        return std::nullopt;
    MediaMetadata metadata;
    metadata.mediaType = PhotoMediaType::image;
    metadata.pixelWidth = api->heif_image_handle_get_width(owner.handle);
    metadata.pixelHeight = api->heif_image_handle_get_height(owner.handle);
    heif_item_id exifId = 0;
    // Room is given for one block ID, so the result is 1 when there is an Exif block and 0 when
    // there is none.
    if (api->heif_image_handle_get_list_of_metadata_block_IDs(owner.handle, "Exif", &exifId, 1) == 1) {
        std::vector<std::uint8_t> block(api->heif_image_handle_get_metadata_size(owner.handle, exifId));
        // More than four bytes are needed both to read the offset and to keep the subtraction
        // below from wrapping.
        if (block.size() > 4
            && api->heif_image_handle_get_metadata(owner.handle, exifId, block.data()).code == heif_error_Ok) {
            // The block starts with the big-endian offset of the TIFF header.
            const std::uint32_t offset = (std::uint32_t{block[0]} << 24) | (std::uint32_t{block[1]} << 16)
                                         | (std::uint32_t{block[2]} << 8) | std::uint32_t{block[3]};
            // The offset counts from behind its own four bytes: with a value of 6, which skips
            // "Exif\0\0", the TIFF header starts at byte 10. The strict comparison leaves at least
            // one byte to decode.
            if (offset < block.size() - 4) {
                prepareExiv2();
                try {
                    Exiv2::ExifData exif;
                    const std::size_t start = 4 + std::size_t{offset};
                    Exiv2::ExifParser::decode(exif, block.data() + start, static_cast<std::uint32_t>(block.size() - start));
                    // No XMP is read on this path, so the date comes from the EXIF tags alone.
                    readExif(ExifTags(exif), nullptr, metadata);
                } catch (const std::exception&) {
                    // A broken EXIF block leaves the picture without a date.
                }
            }
        }
    }
    // Unlike the exiv2 paths, this one does not apply the EXIF orientation: the size stays as
    // libheif reports it.
    return metadata;
}

} // namespace

void prepareExiv2()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished, so none parses with
    // exiv2 half set up.
    std::call_once(once, [] {
        // Warnings about odd maker notes are no concern of the user's.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

PhotoMediaType mediaTypeOfName(std::string_view fileName) noexcept
{
    // DNG, a camera's or a phone's raw picture, is a TIFF.
    static constexpr std::array<std::string_view, 9> images{"jpg", "jpeg", "png", "heic", "heif",
                                                            "tif", "tiff", "webp", "dng"};
    static constexpr std::array<std::string_view, 6> videos{"mov", "mp4", "m4v", "3gp", "mkv", "webm"};
    // The comparison ignores case, so "IMG_1.HEIC" is an image. The name alone decides here, and
    // the file is not opened.
    const std::string extension = lowerExtension(fileName);
    if (std::find(images.begin(), images.end(), extension) != images.end())
        return PhotoMediaType::image;
    if (std::find(videos.begin(), videos.end(), extension) != videos.end())
        return PhotoMediaType::video;
    return PhotoMediaType::unknown;
}

bool isHeifName(std::string_view fileName) noexcept
{
    const std::string extension = lowerExtension(fileName);
    return extension == "heic" || extension == "heif";
}

bool isRawName(std::string_view fileName) noexcept
{
    return lowerExtension(fileName) == "dng";
}

bool isTiffName(std::string_view fileName) noexcept
{
    // "dng" counts here as well as in isRawName(), so a caller that treats raw pictures
    // differently has to ask that function first.
    const std::string extension = lowerExtension(fileName);
    return extension == "tif" || extension == "tiff" || extension == "dng";
}

bool libraryInstalled(PhotoMediaType type)
{
    try {
        // Every type but video is answered for libheif, unknown included. The check really loads
        // the library, so a true also means that later calls find it ready.
        if (type == PhotoMediaType::video)
            (void)ffmpeg::api();
        else
            (void)heif::api();
        return true;
    } catch (const MissingLibrary&) {
        return false;
    }
}

// Gives nullopt for a file that cannot be read and for an unknown type; MissingLibrary passes
// through to the caller.
std::optional<MediaMetadata> read(const std::filesystem::path& path, PhotoMediaType type)
{
    if (type == PhotoMediaType::video) {
        (void)ffmpeg::api(); // a video unread for want of FFmpeg is not said damaged
        const auto probe = VideoProbe::read(path);
        if (!probe)
            return std::nullopt;
        MediaMetadata metadata;
        metadata.mediaType = PhotoMediaType::video;
        // The display size is used as the probe gives it, so no turn is applied here as there is
        // for photos.
        metadata.pixelWidth = probe->displayWidth;
        metadata.pixelHeight = probe->displayHeight;
        metadata.duration = probe->duration;
        metadata.creationDate = probe->creationDate;
        // A container's creation time is written in UTC; an iPhone's date, with its zone.
        metadata.dateSource = !probe->creationDate         ? PhotoDateSource::none
                              : probe->creationOffsetSeconds ? PhotoDateSource::offset
                                                             : PhotoDateSource::utc;
        metadata.location = probe->location;
        return metadata;
    }
    // The extension alone chooses between libheif and exiv2, and readPhoto() then checks the
    // content itself.
    if (type == PhotoMediaType::image)
        return isHeifName(path.filename().string()) ? readHeif(path) : readPhoto(path);
    return std::nullopt;
}

} // namespace corvel::MediaMetadataReader
