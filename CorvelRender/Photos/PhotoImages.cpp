#include "CorvelRender/Photos/PhotoImages.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>
#include <string>
#include <sys/stat.h>

#include <libheif/heif.h>

#include "CorvelCore/Platform/Digest.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/VideoTranscoder.h"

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

std::optional<QImage> loadHeif(const fs::path& path)
{
    heif_context* context = heif_context_alloc();
    struct Free {
        heif_context* context;
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Free()
        {
            if (image != nullptr)
                heif_image_release(image);
            if (handle != nullptr)
                heif_image_handle_release(handle);
            heif_context_free(context);
        }
    } owner{context};
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(context, &owner.handle).code != heif_error_Ok
        || heif_decode_image(owner.handle, &owner.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
               != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(owner.image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(owner.image, heif_channel_interleaved);
    const int height = heif_image_get_height(owner.image, heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

std::optional<QImage> loadPhoto(const fs::path& path, QSize target, ContentMode mode)
{
    QImageReader reader(QString::fromStdString(path.string()));
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (stored.isValid() && !target.isEmpty()) {
        // The scaled size is that of the stored picture, before it is turned.
        const bool quarter = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize displayed = quarter ? stored.transposed() : stored;
        const QSize wanted = scaledSize(displayed, target, mode);
        reader.setScaledSize(quarter ? wanted.transposed() : wanted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QImage> load(const PhotoAsset& asset, QSize target, ContentMode mode)
{
    if (asset.mediaType == PhotoMediaType::video) {
        auto frame = VideoTranscoder::firstFrame(asset.path);
        return frame ? reduce(std::move(*frame), target, mode) : std::nullopt;
    }
    if (MediaMetadataReader::isHeifName(asset.path.filename().string())) {
        auto image = loadHeif(asset.path);
        return image ? reduce(std::move(*image), target, mode) : std::nullopt;
    }
    return loadPhoto(asset.path, target, mode);
}

std::optional<QImage> thumbnail(const PhotoAsset& asset, QSize target, const fs::path& cacheFolder)
{
    struct stat info {};
    if (::stat(asset.path.c_str(), &info) != 0)
        return std::nullopt;
    const std::string identity = asset.localIdentifier + "|" + asset.path.string() + "|" + std::to_string(info.st_size)
                                 + "|" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec)
                                 + "|" + std::to_string(target.width()) + "x" + std::to_string(target.height());
    const auto digest = Digest::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()));
    const fs::path cached = cacheFolder / (Digest::toHex(digest) + ".jpg");
    const QString cachedName = QString::fromStdString(cached.string());
    {
        QImage image(cachedName);
        if (!image.isNull())
            return image;
    }
    auto image = load(asset, target, ContentMode::aspectFill);
    if (!image)
        return std::nullopt;
    std::error_code ignored;
    fs::create_directories(cacheFolder, ignored);
    // Written aside and renamed, so a reader never sees half a thumbnail.
    const QString partial = cachedName + "." + QString::fromStdString(Uuid::random().toString()) + ".part";
    if (image->save(partial, "JPEG", 85))
        fs::rename(partial.toStdString(), cached, ignored);
    fs::remove(partial.toStdString(), ignored);
    return image;
}

} // namespace corvel::PhotoImages
