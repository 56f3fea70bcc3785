/*
 * Produces the photo library's test media: JPEG, PNG, HEIC and DNG pictures, video and audio
 * clips, and a tmpfs that can be bound to a mount point and taken away like a disk. Some pictures
 * go through Qt, exiv2 or libheif; the flat JPEG and PNG and the DNG are assembled byte by byte,
 * which keeps large sizes cheap or the content exactly known. exifData() turns the same ExifFields
 * into tags for the JPEG and HEIC writers, and clips are built by running ffmpeg through run().
 * Most writers report failure by throwing, so a test does not go on with a broken fixture.
 */
#include "tests/Render/PhotoFixtures.h"

#include <QBuffer>
#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#include <cmath>
#include <stdexcept>
#include <fstream>

#include <exiv2/exiv2.hpp>
#include <zlib.h>
#include <libheif/heif.h>
#include <fmt/format.h>

#include "CorvelCore/Platform/Uuid.h"

// libx265, which the HEIC fixtures encode with, keeps an allocation of its
// own to the end of the process: not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this function by its name and drops leaks whose stack passes through a
    // matching module.
    return "leak:libx265.so\n";
}

namespace corvel::test {

namespace fs = std::filesystem;

namespace {

// Runs a program to its end and returns its standard output; a failed start, a crash, a non-zero
// exit code or more than 120 seconds throws with what it wrote to standard error.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(fmt::format("{} failed: {}", program.toStdString(),
                                             process.readAllStandardError().toStdString()));
    return process.readAllStandardOutput();
}

// Degrees as the three EXIF rationals for degrees, minutes and seconds, the seconds in millionths.
// 48.8584 gives 48, then 0.8584 * 60 = 51.504, then 0.504 * 60 = 30.24: "48/1 51/1
// 30240000/1000000". The sign is dropped, as the reference tags of exifData() carry it.
std::string rational(double degrees)
{
    degrees = std::abs(degrees);
    const int whole = static_cast<int>(degrees);
    const double minutes = (degrees - whole) * 60;
    const int wholeMinutes = static_cast<int>(minutes);
    const double seconds = (minutes - wholeMinutes) * 60;
    return fmt::format("{}/1 {}/1 {}/1000000", whole, wholeMinutes, std::llround(seconds * 1'000'000));
}

// Only fields that are set become tags: an empty string, an orientation of 0 or a null preview
// leaves its tag out altogether.
Exiv2::ExifData exifData(const ExifFields& exif, const QImage& preview = QImage())
{
    Exiv2::ExifData data;
    if (!exif.dateTimeOriginal.empty())
        data["Exif.Photo.DateTimeOriginal"] = exif.dateTimeOriginal;
    if (!exif.subSeconds.empty())
        data["Exif.Photo.SubSecTimeOriginal"] = exif.subSeconds;
    if (!exif.offset.empty())
        data["Exif.Photo.OffsetTimeOriginal"] = exif.offset;
    // The cast picks the tag's type: exiv2 stores a 16-bit unsigned value as a SHORT, which is
    // what EXIF uses for the orientation.
    if (exif.orientation != 0)
        data["Exif.Image.Orientation"] = static_cast<std::uint16_t>(exif.orientation);
    // A position needs both halves; one coordinate alone writes no GPS tag.
    if (exif.latitude && exif.longitude) {
        auto latitude = Exiv2::Value::create(Exiv2::unsignedRational);
        latitude->read(rational(*exif.latitude));
        data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), latitude.get());
        auto longitude = Exiv2::Value::create(Exiv2::unsignedRational);
        longitude->read(rational(*exif.longitude));
        data.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude"), longitude.get());
        // The hemisphere holds the sign: -33.5 is stored as 33 degrees 30 minutes with "S".
        data["Exif.GPSInfo.GPSLatitudeRef"] = *exif.latitude < 0 ? "S" : "N";
        data["Exif.GPSInfo.GPSLongitudeRef"] = *exif.longitude < 0 ? "W" : "E";
    }
    if (!preview.isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!preview.save(&buffer, "JPEG", 85))
            throw std::runtime_error("cannot encode the preview");
        // The thumbnail object works on `data` itself, so the JPEG lands among the tags returned
        // below.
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

// Qt encodes the pixels first; exiv2 then reopens the finished file and replaces its EXIF block,
// so the picture data is not encoded again.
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

namespace {

// High byte first, as JPEG wants it: 600 is 0x0258 and gives the bytes 02 58.
std::string bigEndian16(int value) { return {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)}; }

std::string bigEndian32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

} // namespace

// Writes a baseline JPEG of one colour without ever holding its pixels. Only the first block of
// each component carries a value; each later one says "no difference, end of block" in two bits. A
// 4000x3000 picture has 500 * 375 = 187500 block positions at six bits each, about 140 KB,
// whatever the colour.
void writeFlatJpeg(const fs::path& path, QSize size, QColor colour, const ExifFields& exif, const QImage& preview)
{
    // The length field counts its own two bytes and the data, but not the two marker bytes, hence
    // the + 2.
    auto segment = [](int marker, const std::string& data) {
        return std::string{'\xff', static_cast<char>(marker)} + bigEndian16(static_cast<int>(data.size()) + 2) + data;
    };
    // Quantisation by 1; Y, Cb and Cr each a block an MCU; a DC table of the
    // 12 categories (a difference of 0 in one bit "0") and an AC table of the
    // end of block alone ("0"): every block after the first of its component is "00".
    std::string head = "\xff\xd8" + segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    // The frame header: 8 bits a sample, height before width, then three components, each with
    // sampling 1x1 and quantisation table 0. Without chroma subsampling an MCU covers just 8x8
    // pixels.
    head += segment(0xC0, std::string(1, 8) + bigEndian16(size.height()) + bigEndian16(size.width())
                              + std::string{3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
    // One code of one bit, then eleven of five bits. Huffman codes are handed out in order, so
    // category 0 is "0" and categories 1 to 11 are 10000 to 11010, that is 16 to 26; the encoder
    // below computes them from this.
    std::string dcCounts(16, '\0');
    dcCounts[0] = 1;
    dcCounts[4] = 11;
    std::string dcSymbols;
    for (char category = 0; category <= 11; ++category)
        dcSymbols += category;
    head += segment(0xC4, std::string(1, '\0') + dcCounts + dcSymbols);
    std::string acCounts(16, '\0');
    acCounts[0] = 1;
    head += segment(0xC4, std::string(1, 0x10) + acCounts + std::string(1, '\0'));
    // The scan header: components 1 to 3, all using DC and AC table 0, with coefficients 0 to 63
    // in one pass.
    head += segment(0xDA, std::string{3, 1, 0, 2, 0, 3, 0, 0, 63, 0});
    const double r = colour.red();
    const double g = colour.green();
    const double b = colour.blue();
    std::vector<bool> bits;
    // Appends the low `count` bits of `value`, highest first, the order in which a JPEG decoder
    // reads them.
    auto put = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(((value >> i) & 1U) != 0);
    };
    for (const double level : {0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
                               0.5 * r - 0.418688 * g - 0.081312 * b + 128}) {
        // The DC coefficient of a flat 8x8 block is eight times its level, taken from the middle
        // of the range. White has Y = 255, so 8 * 127 = 1016; black gives -1024, which is why the
        // table must reach category 11.
        const int dc = static_cast<int>(std::lround(8 * (level - 128)));
        int category = 0;
        // The category is the number of bits in the magnitude: 1016 needs 10, 1024 needs 11.
        for (int magnitude = std::abs(dc); magnitude != 0; magnitude >>= 1)
            ++category;
        if (category == 0) {
            put(0, 1);
        } else {
            put(static_cast<unsigned>(16 + category - 1), 5);
            // A positive value is written as it is, a negative one shifted up by 2^category - 1,
            // so that its first bit is 0: -3 has category 2 and becomes -3 + 4 - 1 = 0, written
            // "00".
            put(static_cast<unsigned>(dc > 0 ? dc : dc + (1 << category) - 1), category);
        }
        put(0, 1);
    }
    // Sizes round up to whole blocks: 10 pixels take (10 + 7) / 8 = 2.
    const long long blocks = static_cast<long long>((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    // Each MCU after the first adds three blocks of two zero bits. The scan starts out as zeros,
    // so these need no writing, only room. White takes 16 + 2 + 2 = 20 bits for its first MCU, and
    // an 8x8 picture thus 3 bytes.
    const long long total = static_cast<long long>(bits.size()) + (blocks - 1) * 6;
    std::string scan(static_cast<std::size_t>((total + 7) / 8), '\0');
    auto setBit = [&](long long i) { scan[static_cast<std::size_t>(i / 8)] |= static_cast<char>(0x80 >> (i % 8)); };
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            setBit(static_cast<long long>(i));
    // The last byte is filled with ones, and a 0xFF byte of the scan stuffed.
    for (long long i = total; i < static_cast<long long>(scan.size()) * 8; ++i)
        setBit(i);
    std::string stuffed;
    stuffed.reserve(scan.size() + 16);
    for (const char byte : scan) {
        stuffed += byte;
        if (byte == '\xff')
            stuffed += '\0';
    }
    {
        // The block closes the stream, so the file is complete on disk before exiv2 opens it.
        std::ofstream out(path, std::ios::binary);
        out << head << stuffed << "\xff\xd9";
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    // With no date, orientation, latitude or preview the file stays exactly as written above,
    // without an EXIF block.
    if (exif.dateTimeOriginal.empty() && exif.orientation == 0 && !exif.latitude && preview.isNull())
        return;
    auto file = Exiv2::ImageFactory::open(path.string());
    file->readMetadata();
    file->setExifData(exifData(exif, preview));
    file->writeMetadata();
}

// Writes an RGB PNG of one colour by compressing a single row and a band of 16 rows once, then
// repeating those bytes down the picture. Neither the whole raster nor its checksum is ever
// computed from pixels.
void writeFlatPng(const fs::path& path, QSize size, QColor colour)
{
    // The length counts the data alone, while the CRC covers the four letters of the type and the
    // data.
    auto chunk = [](const std::string& type, const std::string& data) {
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data
               + bigEndian32(static_cast<std::uint32_t>(crc));
    };
    // A row is a filter byte of 0, meaning unfiltered, followed by three bytes a pixel; being
    // unfiltered, equal rows have equal bytes.
    std::string row(1 + 3 * static_cast<std::size_t>(size.width()), '\0');
    for (std::size_t x = 0; x < static_cast<std::size_t>(size.width()); ++x) {
        row[1 + 3 * x] = static_cast<char>(colour.red());
        row[2 + 3 * x] = static_cast<char>(colour.green());
        row[3 + 3 * x] = static_cast<char>(colour.blue());
    }
    // Raw DEFLATE flushed fully: the bytes of a band stand alone and may be repeated.
    auto deflated = [](const std::string& in, int flush) {
        // Negative window bits ask zlib for raw DEFLATE without header or checksum, since one
        // header and one checksum must frame all the repeated pieces.
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        // Room for the worst case and the flush marker, so that one call to deflate() takes all
        // the input.
        std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    auto adler = [](const std::string& data) {
        return adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    };
    constexpr int band = 16;
    std::string rows;
    for (int i = 0; i < band; ++i)
        rows += row;
    const std::string bandBytes = deflated(rows, Z_FULL_FLUSH);
    const std::string rowBytes = deflated(row, Z_FULL_FLUSH);
    const uLong bandSum = adler(rows);
    const uLong rowSum = adler(row);
    // The two bytes of a zlib header, which the raw pieces lack.
    std::string data = "\x78\x01";
    // 1 is the Adler-32 of no data, the start for the combining below.
    uLong sum = 1;
    int y = 0;
    // Whole bands first, then single rows: a height of 100 takes six bands, 96 rows, and four rows
    // more.
    for (; y + band <= size.height(); y += band) {
        data += bandBytes;
        // Joins the checksum so far with that of the next piece; zlib needs only the second
        // piece's uncompressed length for it, not its bytes.
        sum = adler32_combine(sum, bandSum, static_cast<z_off_t>(rows.size()));
    }
    for (; y < size.height(); ++y) {
        data += rowBytes;
        sum = adler32_combine(sum, rowSum, static_cast<z_off_t>(row.size()));
    }
    // An empty input finished with Z_FINISH gives the closing block that the flushed pieces do not
    // have; the checksum of the uncompressed rows follows, high byte first.
    data += deflated("", Z_FINISH) + bigEndian32(static_cast<std::uint32_t>(sum));
    // After the size come 8 bits a sample, colour type 2 (RGB), and zeros for compression, filter
    // method and no interlacing.
    const std::string header = bigEndian32(static_cast<std::uint32_t>(size.width()))
                               + bigEndian32(static_cast<std::uint32_t>(size.height())) + std::string{8, 2, 0, 0, 0};
    std::ofstream out(path, std::ios::binary);
    out << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", header) << chunk("IDAT", data) << chunk("IEND", "");
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Returns false only when libheif has no HEVC encoder, so that a caller can tell this from a
// failure, which throws.
bool writeHeic(const fs::path& path, int width, int height, const ExifFields& exif, int thumbnailSide)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return false;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    // The chain stops at the first failure and leaves the later pointers null; the clean-up at the
    // end relies on that.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok
              && heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code
                     == heif_error_Ok
              && heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows are `stride` bytes apart, which may be more than width * 3.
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
            // The green picture has full size; libheif scales it to fit `thumbnailSide` and ties
            // it to `handle`, so the main picture must be encoded before it.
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
        // The tags become a little-endian TIFF block attached to the main picture, which has to
        // happen before the context is written out.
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
    // Thrown only after the releases above, so a failed libheif step still gives everything back.
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
    return true;
}

// Builds one ffmpeg command line from the fields. Its order counts: inputs first, then the options
// of the output, and the output path last; an option placed before an input would apply to that
// input instead.
void writeClip(const fs::path& path, const ClipFields& fields)
{
    const QString size = QStringLiteral("%1x%2").arg(fields.width).arg(fields.height);
    // The red box fills the top left quarter of a blue picture, so a turned frame shows by where
    // the red ends up: at 640x480 it spans 320x240 from the corner. Otherwise ffmpeg's moving test
    // pattern is used.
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
    // The generated sources have no end of their own; -t on the output is what stops the encoding.
    arguments << "-t" << duration << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    if (!fields.audio.empty())
        arguments << "-c:a" << QString::fromStdString(fields.audio);
    if (!fields.creationTime.empty())
        arguments << "-metadata" << QString::fromStdString("creation_time=" + fields.creationTime);
    if (!fields.location.empty())
        arguments << "-metadata" << QString::fromStdString("location=" + fields.location);
    // The movie's keyed metadata, where iPhones write it.
    if (!fields.appleCreationDate.empty())
        arguments << "-movflags" << "use_metadata_tags" << "-metadata"
                  << QString::fromStdString("com.apple.quicktime.creationdate=" + fields.appleCreationDate);
    if (fields.rotate == 0) {
        arguments << QString::fromStdString(path.string());
        run("ffmpeg", arguments);
        return;
    }
    // The turn is a display matrix set on a copy of the encoded stream.
    const fs::path upright = path.parent_path() / ("upright-" + path.filename().string());
    arguments << QString::fromStdString(upright.string());
    run("ffmpeg", arguments);
    // Copies the streams without encoding again and carries over the global metadata; only the
    // video stream's rotation is new.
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

// Lets ffmpeg decode the frame into a PNG as an independent reference. The random name keeps tests
// running at once apart, and the image is loaded into memory before the file goes; a failed
// removal is ignored.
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

// Runs ffprobe only; a program that cannot be started makes waitForFinished() return false, so its
// absence needs no check of its own.
bool haveFFmpeg()
{
    QProcess process;
    process.start("ffprobe", {"-version"});
    return process.waitForFinished(10'000) && process.exitCode() == 0;
}

// The instant in UTC, in EXIF's form with colons in the date. Rounding goes down, also before
// 1970: half a second before the epoch gives 1969:12:31 23:59:59.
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

// Rewrites the separators of exifDate() by position, so the year must have four digits:
// "2024:05:06 07:08:09" becomes "2024-05-06T07:08:09Z".
std::string rfc3339(Date instant)
{
    std::string t = exifDate(instant);
    t[4] = '-';
    t[7] = '-';
    t[10] = 'T';
    return t + "Z";
}

// The disk's files live on a tmpfs mounted at `content_`; both directories are created even when
// the mount then fails or root is missing, and `ready_` tells the cases apart.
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
    // The bind mount goes first, then the tmpfs under it; detaching lets this succeed even with
    // files still open.
    unplug();
    if (ready_)
        ::umount2(content_.c_str(), MNT_DETACH);
}

bool PluggableDisk::plug()
{
    // Plugging twice mounts nothing more: it returns true when already plugged and false when the
    // disk is not ready.
    if (!ready_ || plugged_)
        return plugged_;
    // A bind mount shows the same tmpfs at a second place, so files survive unplug() and are there
    // again at the next plug().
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

namespace {

// A little-endian TIFF written as its parts come: the data first, then the
// directories that point at it.
class TiffWriter {
public:
    // The values are TIFF's own type codes and are written to the file as they are.
    enum Type : std::uint16_t { byte = 1, ascii = 2, shortType = 3, longType = 4 };
    struct Entry {
        std::uint16_t tag;
        Type type;
        std::uint32_t count;
        std::string value; // its bytes; a short or long fitting in four given by `number`
    };
    // The value sits in the first bytes of a four-byte field, low byte first: 600 as a short gives
    // 58 02 00 00.
    static Entry number(std::uint16_t tag, Type type, std::uint32_t value)
    {
        std::string bytes(4, '\0');
        for (int i = 0; i < (type == shortType ? 2 : 4); ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        return {tag, type, 1, bytes};
    }
    // TIFF counts the closing zero byte in a text's length, so "Phone" has a count of 6.
    static Entry text(std::uint16_t tag, const std::string& value)
    {
        return {tag, ascii, static_cast<std::uint32_t>(value.size() + 1), value + '\0'};
    }
    // Appends data at an even offset, padding by one byte if needed, and returns that offset for a
    // directory to point at.
    std::uint32_t add(const std::string& data)
    {
        if (bytes.size() % 2 != 0)
            bytes += '\0';
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes += data;
        return at;
    }
    // Writes a directory and returns its offset. Entries are sorted by tag, as TIFF requires, so
    // callers may list them in any order. Values over four bytes are written ahead of the table,
    // which then holds their offsets; shorter ones stand in the entry itself.
    std::uint32_t directory(std::vector<Entry> entries)
    {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        std::vector<std::uint32_t> values; // where the values of more than four bytes lie
        for (const Entry& e : entries)
            if (e.value.size() > 4)
                values.push_back(add(e.value));
        // Adding nothing still pads to an even offset, where the table must start.
        const std::uint32_t at = add({});
        std::string table = little(static_cast<std::uint32_t>(entries.size()), 2);
        std::size_t value = 0;
        for (const Entry& e : entries) {
            table += little(e.tag, 2) + little(e.type, 2) + little(e.count, 4);
            // `values` was filled in the same sorted order, so the next one belongs to this entry.
            table += e.value.size() > 4 ? little(values[value++], 4)
                                        : e.value + std::string(4 - e.value.size(), '\0');
        }
        // The closing four zero bytes say that no further directory is chained to this one.
        bytes += table + little(0, 4);
        return at;
    }
    static std::string little(std::uint32_t value, int size)
    {
        std::string out;
        for (int i = 0; i < size; ++i)
            out += static_cast<char>(value >> (8 * i));
        return out;
    }
    // The header: byte order, TIFF's mark, and four bytes kept free for the first directory's
    // offset, known only at the end.
    std::string bytes = std::string("II*\0", 4) + std::string(4, '\0');
};

} // namespace

// Writes a DNG whose first directory describes a small RGB thumbnail and points to the raw
// picture, and to a JPEG preview if one is given, as sub-images. Everything pointed at is written
// before what points at it, so the first directory comes last.
void writeDng(const fs::path& path, QSize raw, unsigned seed, const ExifFields& exif, const QImage& preview)
{
    using T = TiffWriter;
    T tiff;
    std::string thumbnail;
    for (int i = 0; i < 32 * 24; ++i)
        thumbnail += "\x5a\x78\xc8";
    std::string sensor(static_cast<std::size_t>(raw.width() * raw.height() * 2), '\0');
    // Noise from a generator that wraps at 32 bits: the same seed and size always give the same
    // sensor bytes.
    std::uint32_t state = seed * 2654435761U + 1;
    for (char& c : sensor) {
        state = state * 1664525U + 1013904223U;
        // The top byte is taken, as the low bits of such a generator repeat after short periods.
        c = static_cast<char>(state >> 24);
    }
    const std::uint32_t thumbnailAt = tiff.add(thumbnail);
    const std::uint32_t sensorAt = tiff.add(sensor);
    std::vector<T::Entry> exifEntries;
    if (!exif.dateTimeOriginal.empty())
        exifEntries.push_back(T::text(0x9003, exif.dateTimeOriginal));
    if (!exif.offset.empty())
        exifEntries.push_back(T::text(0x9011, exif.offset));
    const std::uint32_t exifAt = tiff.directory(exifEntries);
    const auto w = static_cast<std::uint32_t>(raw.width());
    const auto h = static_cast<std::uint32_t>(raw.height());
    // The full-size raw picture: one uncompressed strip of 16-bit samples behind a 2x2 colour
    // filter of red, green, green, blue. `subImages` collects the offsets of such directories,
    // four bytes each.
    std::string subImages = T::little(tiff.directory({
        T::number(254, T::longType, 0), T::number(256, T::longType, w), T::number(257, T::longType, h),
        T::number(258, T::shortType, 16), T::number(259, T::shortType, 1), T::number(262, T::shortType, 32803),
        T::number(273, T::longType, sensorAt), T::number(277, T::shortType, 1), T::number(278, T::longType, h),
        T::number(279, T::longType, static_cast<std::uint32_t>(sensor.size())),
        {33421, T::shortType, 2, T::little(2, 2) + T::little(2, 2)}, {33422, T::byte, 4, std::string("\0\1\1\2", 4)},
    }), 4);
    if (!preview.isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        preview.save(&buffer, "JPEG", 90);
        const std::uint32_t jpegAt = tiff.add(jpeg.toStdString());
        subImages += T::little(tiff.directory({
            T::number(254, T::longType, 1), T::number(256, T::longType, static_cast<std::uint32_t>(preview.width())),
            T::number(257, T::longType, static_cast<std::uint32_t>(preview.height())), T::number(259, T::shortType, 6),
            T::number(513, T::longType, jpegAt), T::number(514, T::longType, static_cast<std::uint32_t>(jpeg.size())),
        }), 4);
    }
    // With the raw picture alone, `subImages` is 4 bytes and fits in its entry; with a preview it
    // is 8, and directory() writes it out separately with a count of 2. An orientation left at 0
    // is stored as 1, upright.
    const std::uint32_t first = tiff.directory({
        T::number(254, T::longType, 1), T::number(256, T::longType, 32), T::number(257, T::longType, 24),
        {258, T::shortType, 3, T::little(8, 2) + T::little(8, 2) + T::little(8, 2)}, T::number(259, T::shortType, 1),
        T::number(262, T::shortType, 2), T::text(271, "Corvel"), T::text(272, "Phone"),
        T::number(273, T::longType, thumbnailAt),
        T::number(274, T::shortType, static_cast<std::uint32_t>(std::max(1, exif.orientation))),
        T::number(277, T::shortType, 3), T::number(278, T::longType, 24),
        T::number(279, T::longType, static_cast<std::uint32_t>(thumbnail.size())),
        {330, T::longType, static_cast<std::uint32_t>(subImages.size() / 4), subImages},
        T::number(34665, T::longType, exifAt), {50706, T::byte, 4, std::string("\1\4\0\0", 4)},
        T::text(50708, "Phone"),
    });
    // Fills the four bytes kept free in the header, without which no reader would find the first
    // directory.
    tiff.bytes.replace(4, 4, T::little(first, 4));
    std::ofstream(path, std::ios::binary) << tiff.bytes;
}

} // namespace corvel::test
