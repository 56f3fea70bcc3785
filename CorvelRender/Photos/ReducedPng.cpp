#include "CorvelRender/Photos/ReducedPng.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <png.h>

namespace corvel {

namespace {

// Rows averaged for each picture row at most: a thumbnail's row covers some
// sixty of a 200-megapixel file's, and decompressing them is the cost that
// cannot be spared; summing them all would add half of it again.
constexpr std::uint32_t sampledRows = 4;

struct Reading {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reading()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr)
            std::fclose(file);
    }
};

// libpng's errors end the read through longjmp; nothing owning is made between setjmp and the rows.
void quiet(png_structp, png_const_charp) {}

} // namespace

std::optional<QImage> readReducedPng(const std::filesystem::path& path, QSize size)
{
    if (size.isEmpty())
        return std::nullopt;
    Reading r;
    r.file = std::fopen(path.c_str(), "rbe");
    if (r.file == nullptr)
        return std::nullopt;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet);
    if (r.png == nullptr)
        return std::nullopt;
    r.info = png_create_info_struct(r.png);
    if (r.info == nullptr)
        return std::nullopt;
    // Declared before setjmp: what they hold outlives a longjmp out of libpng.
    std::vector<png_byte> row;
    std::vector<std::uint32_t> down;
    std::vector<std::uint32_t> columnWidth;
    QImage image;
    if (setjmp(png_jmpbuf(r.png)) != 0)
        return std::nullopt;
    png_init_io(r.png, r.file);
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    // The data's checksum is the one step a streamed read can spare: the CRC of each chunk still holds.
    png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(r.png, r.info);
    const std::uint32_t width = png_get_image_width(r.png, r.info);
    const std::uint32_t height = png_get_image_height(r.png, r.info);
    if (png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE || width == 0 || height == 0
        || static_cast<std::uint32_t>(size.width()) > width || static_cast<std::uint32_t>(size.height()) > height)
        return std::nullopt;
    const int colourType = png_get_color_type(r.png, r.info);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    png_set_expand(r.png);
    png_set_strip_16(r.png);
    png_set_gray_to_rgb(r.png);
    if (!alpha)
        png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != std::size_t{width} * 4)
        return std::nullopt;
    const auto outWidth = static_cast<std::uint32_t>(size.width());
    const auto outHeight = static_cast<std::uint32_t>(size.height());
    row.resize(std::size_t{width} * 4);
    down.assign(row.size(), 0);
    columnWidth.assign(outWidth, 0);
    for (std::uint32_t x = 0; x < width; ++x)
        ++columnWidth[static_cast<std::size_t>(std::uint64_t{x} * outWidth / width)];
    const std::uint32_t narrowest = *std::min_element(columnWidth.begin(), columnWidth.end());
    image = QImage(size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull())
        return std::nullopt;
    std::uint32_t y = 0;
    for (std::uint32_t out = 0; out < outHeight; ++out) {
        const auto first = static_cast<std::uint32_t>(std::uint64_t{out} * height / outHeight);
        const auto end = static_cast<std::uint32_t>(std::uint64_t{out + 1} * height / outHeight);
        const std::uint32_t covered = end - first;
        const std::uint32_t taken = std::min(covered, sampledRows);
        std::uint32_t summed = 0;
        for (; y < end; ++y) {
            png_read_row(r.png, row.data(), nullptr);
            // The k-th of the rows taken is the one at the middle of the k-th part of those covered.
            const std::uint32_t at = y - first;
            if (summed < taken && at == (2 * summed + 1) * covered / (2 * taken)) {
                // Down the columns first, byte by byte (a loop the compiler vectorises), across once a picture row.
                for (std::size_t i = 0; i < down.size(); ++i)
                    down[i] += row[i];
                ++summed;
            }
        }
        // Columns are of two widths, the narrowest and one more.
        const std::uint64_t inverses[2] = {(std::uint64_t{1} << 32) / (std::uint64_t{narrowest} * summed),
                                           (std::uint64_t{1} << 32) / (std::uint64_t{narrowest + 1} * summed)};
        uchar* line = image.scanLine(static_cast<int>(out));
        const std::uint32_t* column = down.data();
        for (std::uint32_t x = 0; x < outWidth; ++x) {
            std::uint32_t across[4] = {0, 0, 0, 0};
            for (const std::uint32_t* stop = column + std::size_t{columnWidth[x]} * 4; column != stop; column += 4)
                for (int c = 0; c < 4; ++c)
                    across[c] += column[c];
            // A multiplication by the inverse in 32.32 fixed point: a division for each byte took a third of the time.
            const std::uint64_t inverse = inverses[columnWidth[x] - narrowest];
            for (int c = 0; c < 4; ++c)
                line[x * 4 + static_cast<std::uint32_t>(c)] = static_cast<uchar>(
                    std::min<std::uint64_t>(255, (across[c] * inverse + (std::uint64_t{1} << 31)) >> 32));
        }
        std::fill(down.begin(), down.end(), 0);
    }
    // In place: a copy of a large picture would double what the read holds.
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return image;
}

} // namespace corvel
