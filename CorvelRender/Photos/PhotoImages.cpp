#include "CorvelRender/Photos/PhotoImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <webp/decode.h>
#include <webp/demux.h>

#include "CorvelRender/Media/VideoTranscoder.h"
#include "CorvelRender/Photos/HeifLibrary.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoImageReading.h"
#include "CorvelRender/Photos/ReducedPng.h"

namespace corvel::PhotoImages {

namespace fs = std::filesystem;

namespace {

QSize scaledSize(QSize picture, QSize target, ContentMode mode)
{
    if (picture.isEmpty() || target.isEmpty())
        return picture;
    const double sx = target.width() / static_cast<double>(picture.width());
    const double sy = target.height() / static_cast<double>(picture.height());
    const double scale = std::min(1.0, mode == ContentMode::aspectFit ? std::min(sx, sy) : std::max(sx, sy));
    return QSize(std::max(1, static_cast<int>(std::lround(picture.width() * scale))),
                 std::max(1, static_cast<int>(std::lround(picture.height() * scale))));
}

std::optional<QImage> reduce(QImage image, QSize target, ContentMode mode)
{
    if (image.isNull())
        return std::nullopt;
    const QSize size = scaledSize(image.size(), target, mode);
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The primary picture, or the file's own thumbnail when one of the
// picture's shape holds the pixels asked (`thumbnail`). Nothing is decoded
// for a picture larger than any camera's.
std::optional<QImage> loadHeif(const fs::path& path, QSize target, ContentMode mode, bool thumbnail)
{
    // libheif decodes the whole picture (HEVC has no reduced decoding): the
    // reduction is made from its plane, without a copy of it at full size.
    const heif::Functions* heif = nullptr;
    try {
        heif = &heif::api();
    } catch (const MissingLibrary&) { // the cell says so, from the index's row
        return std::nullopt;
    }
    heif_context* context = heif->heif_context_alloc();
    struct Free {
        const heif::Functions& heif;
        heif_context* context;
        heif_image_handle* handle = nullptr;
        heif_image_handle* small = nullptr;
        heif_image* image = nullptr;
        ~Free()
        {
            if (image != nullptr)
                heif.heif_image_release(image);
            if (small != nullptr)
                heif.heif_image_handle_release(small);
            if (handle != nullptr)
                heif.heif_image_handle_release(handle);
            heif.heif_context_free(context);
        }
    } owner{*heif, context};
    if (heif->heif_context_read_from_file(context, path.c_str(), nullptr).code != heif_error_Ok
        || heif->heif_context_get_primary_image_handle(context, &owner.handle).code != heif_error_Ok)
        return std::nullopt;
    const QSize stored(heif->heif_image_handle_get_width(owner.handle), heif->heif_image_handle_get_height(owner.handle));
    if (isTooLarge(stored))
        return std::nullopt;
    heif_image_handle* chosen = owner.handle;
    if (thumbnail && !target.isEmpty() && stored.isValid()) {
        const QSize wanted = scaledSize(stored, target, mode);
        std::array<heif_item_id, 8> ids{};
        const int count =
            heif->heif_image_handle_get_list_of_thumbnail_IDs(owner.handle, ids.data(), static_cast<int>(ids.size()));
        for (int i = 0; i < count && owner.small == nullptr; ++i) {
            heif_image_handle* candidate = nullptr;
            if (heif->heif_image_handle_get_thumbnail(owner.handle, ids[static_cast<std::size_t>(i)], &candidate).code
                != heif_error_Ok)
                continue;
            const long long w = heif->heif_image_handle_get_width(candidate);
            const long long h = heif->heif_image_handle_get_height(candidate);
            const long long across = w * stored.height();
            const long long down = h * stored.width();
            if (w >= wanted.width() && h >= wanted.height() && std::llabs(across - down) * 50 <= std::max(across, down))
                owner.small = candidate;
            else
                heif->heif_image_handle_release(candidate);
        }
        if (owner.small != nullptr)
            chosen = owner.small;
    }
    if (heif->heif_decode_image(chosen, &owner.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const std::uint8_t* pixels = heif->heif_image_get_plane_readonly(owner.image, heif_channel_interleaved, &stride);
    const int width = heif->heif_image_get_width(owner.image, heif_channel_interleaved);
    const int height = heif->heif_image_get_height(owner.image, heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    const QImage plane(pixels, width, height, stride, QImage::Format_RGBA8888);
    const QSize size = scaledSize(plane.size(), target, mode);
    if (size == plane.size())
        return plane.copy();
    return plane.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What Qt's reader does for the file's orientation: a half turn and the
// other mirrorings are one mirroring, then a quarter turn clockwise; all three is a turn anticlockwise.
QImage orientedLikeReader(const QImage& image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone)
        return image;
    if (turn == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    QImage turned = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                   turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

// The file opened by exiv2, its metadata read, when its bytes are of
// `type` (whatever its name says); null otherwise. Throws exiv2's errors.
std::unique_ptr<Exiv2::Image> exiv2Image(const fs::path& path, int type)
{
    if (Exiv2::ImageFactory::getType(path.string()) != type)
        return nullptr;
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path.string()).release());
    if (image != nullptr)
        image->readMetadata();
    return image;
}

// A copy the camera wrote in the file, decoded in its stored orientation
// and reduced to `target`.
std::optional<QImage> decodedPreview(Exiv2::PreviewManager& previews, const Exiv2::PreviewProperties& chosen,
                                     QSize target, ContentMode mode)
{
    const Exiv2::PreviewImage preview = previews.getPreviewImage(chosen);
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(preview.pData()),
                                               static_cast<qsizetype>(preview.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, chosen.mimeType_ == "image/tiff" ? "tiff" : "jpeg");
    // The photo's orientation is applied by the caller, whatever the copy says.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    reader.setScaledSize(scaledSize(size, target, mode));
    QImage picture = reader.read();
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

// The camera's own reduced copy of a JPEG (the EXIF thumbnail, a maker's
// preview), when one of the photo's proportions holds at least `wanted`
// pixels: decoding it costs a fraction of the whole picture's. Stored
// orientation, reduced to `target` (stored orientation too); nothing when
// there is none fit.
std::optional<QImage> embeddedPreviewOf(const fs::path& path, QSize stored, QSize wanted, QSize target, ContentMode mode)
{
    MediaMetadataReader::prepareExiv2();
    try {
        // Only JPEG files are opened: exiv2's other readers have hung on crafted files.
        auto image = exiv2Image(path, Exiv2::ImageType::jpeg);
        if (image.get() == nullptr)
            return std::nullopt;
        Exiv2::PreviewManager previews(*image);
        const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        const Exiv2::PreviewProperties* best = nullptr;
        for (const Exiv2::PreviewProperties& p : list) {
            const auto w = static_cast<long long>(p.width_);
            const auto h = static_cast<long long>(p.height_);
            // A copy larger than the photo is no preview of it, but a file made to be costly.
            if (p.mimeType_ != "image/jpeg" || w < wanted.width() || h < wanted.height() || w > stored.width()
                || h > stored.height())
                continue;
            // Another shape is a letterboxed copy, or that of an earlier crop or turn.
            const long long across = w * stored.height();
            const long long down = h * stored.width();
            if (std::llabs(across - down) * 50 > std::max(across, down))
                continue;
            if (best == nullptr || w * h < static_cast<long long>(best->width_) * static_cast<long long>(best->height_))
                best = &p;
        }
        if (best == nullptr)
            return std::nullopt;
        return decodedPreview(previews, *best, target, mode);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the orientation tag (1 to 8) asks, as Qt's reader says it.
QImageIOHandler::Transformations turnOfOrientation(long orientation)
{
    using T = QImageIOHandler;
    static constexpr std::array<T::Transformation, 8> turns{
        T::TransformationNone,    T::TransformationMirror,          T::TransformationRotate180,
        T::TransformationFlip,    T::TransformationFlipAndRotate90, T::TransformationRotate90,
        T::TransformationMirrorAndRotate90, T::TransformationRotate270};
    return orientation >= 1 && orientation <= 8 ? turns[static_cast<std::size_t>(orientation - 1)]
                                                : T::TransformationNone;
}

// A raw photo (DNG) is shown by a copy its camera wrote in it, JPEG or
// TIFF (the smallest that holds the pixels asked, else the largest), turned
// as the photo is: its raw data is no picture a reader here decodes.
// Nothing when it holds none.
std::optional<QImage> rawPreviewOf(const fs::path& path, QSize target, ContentMode mode)
{
    MediaMetadataReader::prepareExiv2();
    try {
        // As its metadata, read by exiv2's TIFF reader alone.
        auto image = exiv2Image(path, Exiv2::ImageType::tiff);
        if (image.get() == nullptr)
            return std::nullopt;
        const Exiv2::ExifData& exif = image->exifData();
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        const QImageIOHandler::Transformations turn =
            turnOfOrientation(orientation == exif.end() ? 1 : orientation->toLong());
        const bool quarter = turn.testFlag(QImageIOHandler::TransformationRotate90);
        const QSize storedTarget = quarter ? target.transposed() : target;
        const QSize stored(static_cast<int>(image->pixelWidth()), static_cast<int>(image->pixelHeight()));
        Exiv2::PreviewManager previews(*image);
        const Exiv2::PreviewPropertiesList list = previews.getPreviewProperties();
        const Exiv2::PreviewProperties* best = nullptr;
        const auto area = [](const Exiv2::PreviewProperties& p) {
            return static_cast<long long>(p.width_) * static_cast<long long>(p.height_);
        };
        // Larger than the pixels asked: it is reduced to them.
        const auto holds = [&](const Exiv2::PreviewProperties& p) {
            const QSize size(static_cast<int>(p.width_), static_cast<int>(p.height_));
            return !storedTarget.isEmpty() && scaledSize(size, storedTarget, mode) != size;
        };
        for (const Exiv2::PreviewProperties& p : list) {
            // A copy larger than the photo is no preview of it, but a file made to be costly.
            if ((p.mimeType_ != "image/jpeg" && p.mimeType_ != "image/tiff") || p.width_ == 0 || p.height_ == 0
                || isTooLarge(QSize(static_cast<int>(p.width_), static_cast<int>(p.height_)))
                || (stored.isValid() && (p.width_ > static_cast<std::uint32_t>(stored.width())
                                         || p.height_ > static_cast<std::uint32_t>(stored.height()))))
                continue;
            const bool better = best == nullptr || (holds(p) && (!holds(*best) || area(p) < area(*best)))
                                || (!holds(p) && !holds(*best) && area(p) > area(*best));
            if (better)
                best = &p;
        }
        if (best == nullptr)
            return std::nullopt;
        auto picture = decodedPreview(previews, *best, storedTarget, mode);
        return picture ? std::optional<QImage>(orientedLikeReader(*picture, turn)) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The canvas an extended WebP announces: Qt's reader of an animation makes
// one picture of that size before it reads a frame.
std::optional<QSize> webpCanvas(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 30> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()))
        return std::nullopt;
    if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBPVP8X", 8) != 0)
        return std::nullopt;
    auto threeBytes = [&](std::size_t at) {
        return 1 + static_cast<int>(head[at] | (head[at + 1] << 8) | (head[at + 2] << 16));
    };
    return QSize(threeBytes(24), threeBytes(27));
}

// A WebP decoded by libwebp at the size asked (its own scaling, so the
// whole picture is never made; Qt's reader decodes it whole first); the
// first frame of an animation. Nothing for a canvas no camera makes.
std::optional<QImage> loadWebp(const fs::path& path, QSize target, ContentMode mode)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (demuxer == nullptr)
        return std::nullopt;
    struct Free {
        WebPDemuxer* demuxer;
        WebPIterator frame{};
        bool iterating = false;
        ~Free()
        {
            if (iterating)
                WebPDemuxReleaseIterator(&frame);
            WebPDemuxDelete(demuxer);
        }
    } owner{demuxer};
    const QSize canvas(static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH)),
                       static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT)));
    if (canvas.isEmpty() || isTooLarge(canvas) || !WebPDemuxGetFrame(demuxer, 1, &owner.frame))
        return std::nullopt;
    owner.iterating = true;
    const QSize stored(owner.frame.width, owner.frame.height);
    if (stored.isEmpty() || isTooLarge(stored))
        return std::nullopt;
    const QSize size = target.isEmpty() ? stored : scaledSize(stored, target, mode);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return std::nullopt;
    if (size != stored) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
    }
    QImage image(size, QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = static_cast<int>(image.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(owner.frame.fragment.bytes, owner.frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return std::nullopt;
    // Without an alpha channel of its own, the picture is opaque as Qt's reader gives it.
    return owner.frame.has_alpha ? image : image.convertToFormat(QImage::Format_RGB32);
}

bool isWebp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<char, 12> head{};
    return in.read(head.data(), head.size()) && std::memcmp(head.data(), "RIFF", 4) == 0
           && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

// Whether libjpeg's decoding of `stored` for `wanted` holds no more than a
// whole picture of `largestPixelCount` would: Qt's reader asks it for the
// smallest scale of M/8 that gives at least the size asked.
bool isReducedWithinBudget(QSize stored, QSize wanted)
{
    if (wanted.isEmpty())
        return false;
    const double factor = std::min(stored.width() / static_cast<double>(wanted.width()),
                                   stored.height() / static_cast<double>(wanted.height()));
    const auto eighths = static_cast<std::int64_t>(std::clamp(std::ceil(8 / factor), 1.0, 8.0));
    const std::int64_t across = (stored.width() * eighths + 7) / 8;
    const std::int64_t down = (stored.height() * eighths + 7) / 8;
    return eighths < 8 && across * down <= largestPixelCount / 2;
}

// Whether the JPEG's frame is progressive (or hierarchical, or arithmetic
// coded), told from its markers up to the frame header.
bool isProgressiveJpeg(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 4> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), 2) || head[0] != 0xFF || head[1] != 0xD8)
        return false;
    while (in.read(reinterpret_cast<char*>(head.data()), 4)) {
        if (head[0] != 0xFF)
            return false;
        const unsigned marker = head[1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker != 0xC0 && marker != 0xC1;
        in.seekg((head[2] << 8 | head[3]) - 2, std::ios::cur);
    }
    return false;
}

std::optional<QImage> loadPhoto(const fs::path& path, QSize target, ContentMode mode, bool embeddedPreview)
{
    static std::once_flag raised;
    std::call_once(raised, [] {
        // Qt's default (128 MB) refuses a 35-megapixel PNG; decompression bombs stay refused.
        if (QImageReader::allocationLimit() < allocationLimitMegabytes)
            QImageReader::setAllocationLimit(allocationLimitMegabytes);
    });
    if (hasOversizedPngText(path))
        return std::nullopt;
    if (const auto canvas = webpCanvas(path); canvas && isTooLarge(*canvas))
        return std::nullopt;
    if (isWebp(path))
        return loadWebp(path, target, mode);
    if (MediaMetadataReader::isRawName(path.filename().string()))
        return rawPreviewOf(path, target, mode);
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // Known from the header alone: nothing is read for a picture no camera makes.
    if (isBeyondReducing(stored))
        return std::nullopt;
    if (!stored.isValid() || target.isEmpty()) {
        if (isTooLarge(stored))
            return std::nullopt;
        QImage image = reader.read();
        return image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image));
    }
    // The scaled size is that of the stored picture, before it is turned.
    const QImageIOHandler::Transformations turn = reader.transformation();
    const bool quarter = turn.testFlag(QImageIOHandler::TransformationRotate90);
    const QSize displayed = quarter ? stored.transposed() : stored;
    const QSize wanted = scaledSize(displayed, target, mode);
    const QSize storedWanted = quarter ? wanted.transposed() : wanted;
    const QByteArray format = reader.format();
    if (embeddedPreview && format == "jpeg") {
        const QSize storedTarget = quarter ? target.transposed() : target;
        if (auto preview = embeddedPreviewOf(path, stored, storedWanted, storedTarget, mode))
            return orientedLikeReader(*preview, turn);
    }
    if (isTooLarge(stored)) {
        // Larger than a whole decoding may hold: only a reduced one, by the
        // codec's own scaling (libjpeg's 1/8 to 7/8, which Qt's reader asks
        // for; its progressive mode holds every coefficient of the picture)
        // or a PNG read row by row.
        if (format == "png") {
            auto image = readReducedPng(path, storedWanted);
            return image ? std::optional<QImage>(orientedLikeReader(*image, turn)) : std::nullopt;
        }
        if (format != "jpeg" || isProgressiveJpeg(path) || !isReducedWithinBudget(stored, storedWanted))
            return std::nullopt;
    }
    reader.setScaledSize(storedWanted);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> loadAsset(const PhotoAsset& asset, QSize target, ContentMode mode, bool embeddedPreview)
{
    if (asset.mediaType == PhotoMediaType::video) {
        auto frame = VideoTranscoder::firstFrame(asset.path);
        return frame ? reduce(std::move(*frame), target, mode) : std::nullopt;
    }
    if (MediaMetadataReader::isHeifName(asset.path.filename().string())) {
        auto image = loadHeif(asset.path, target, mode, embeddedPreview);
        return image ? reduce(std::move(*image), target, mode) : std::nullopt;
    }
    return loadPhoto(asset.path, target, mode, embeddedPreview);
}

std::optional<QImage> load(const PhotoAsset& asset, QSize target, ContentMode mode)
{
    return loadAsset(asset, target, mode, false);
}

bool hasOversizedPngText(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    std::array<unsigned char, 8> signature{};
    static constexpr std::array<unsigned char, 8> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (::pread(fd, signature.data(), 8, 0) != 8 || signature != png)
        return false;
    // Every chunk, those after the picture's data too: a reader of the file's
    // text (exiv2, Qt's reader at its end) would load them whole. Only the
    // headers are read.
    std::uint64_t text = 0;
    for (off_t at = 8;;) {
        std::array<unsigned char, 8> header{};
        if (::pread(fd, header.data(), 8, at) != 8)
            return false;
        const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16)
                                     | (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
        const std::string type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (type == "IEND")
            return false;
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            text += length;
            if (text > largestPngTextChunk)
                return true;
        }
        // The chunk's data and its CRC.
        at += static_cast<off_t>(length) + 12;
    }
}

bool isTooLarge(QSize picture)
{
    return picture.isValid() && static_cast<std::int64_t>(picture.width()) * picture.height() > largestPixelCount;
}

bool isBeyondReducing(QSize picture)
{
    return picture.isValid() && static_cast<std::int64_t>(picture.width()) * picture.height() > largestReducedPixelCount;
}

} // namespace corvel::PhotoImages
