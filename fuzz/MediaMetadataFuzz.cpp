// The media metadata reader over any bytes: a photo's EXIF and XMP through
// exiv2 (HEIC through libheif), a video's tags through libavformat, chosen by
// the file's extension as the library's scan chooses them, and the date and
// position texts on their own. Whatever it reads stays on the globe, and a
// date comes with the source it was read from.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>


#include "CorvelRender/Media/VideoProbe.h"
#include "CorvelRender/Photos/MediaMetadataReader.h"
#include "CorvelRender/Photos/PhotoImages.h"

namespace {

namespace fs = std::filesystem;
using namespace corvel;

constexpr std::array<std::string_view, 8> extensions{"jpg", "png", "heic", "tif", "webp", "mp4", "mov", "mkv"};

const fs::path& folder()
{
    static const fs::path made = [] {
        std::string pattern = (fs::temp_directory_path() / "corvel-fuzz-media-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return fs::path(pattern);
    }();
    return made;
}

void check(const std::optional<MediaMetadata>& metadata)
{
    if (!metadata)
        return;
    if (metadata->location
        && (!(std::abs(metadata->location->latitude) <= 90) || !(std::abs(metadata->location->longitude) <= 180)))
        __builtin_trap();
    if (metadata->creationDate.has_value() != (metadata->dateSource != PhotoDateSource::none))
        __builtin_trap();
}

// Five texts, one a line: date, sub-seconds, offset, GPS date, GPS seconds.
void readTexts(std::string_view text)
{
    std::array<std::string, 5> fields;
    std::size_t field = 0;
    for (const char c : text) {
        if (c == '\n' && field + 1 < fields.size())
            ++field;
        else
            fields[field] += c;
    }
    MediaMetadataReader::CaptureTexts texts{fields[0], fields[1], fields[2], fields[3], std::nullopt};
    if (!fields[4].empty())
        texts.gpsSeconds = std::strtod(fields[4].c_str(), nullptr);
    if (const auto time = MediaMetadataReader::captureTime(texts))
        if (!std::isfinite(secondsSince1970(time->date)) || time->source == PhotoDateSource::none)
            __builtin_trap();
    (void)MediaMetadataReader::exifDate(fields[0], fields[1], fields[2]);
    if (const auto at = VideoProbe::iso6709(text))
        if (!(std::abs(at->latitude) <= 90) || !(std::abs(at->longitude) <= 180))
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned kind = data[0] % (extensions.size() + 1);
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (kind == extensions.size()) {
        readTexts(body);
        return 0;
    }
    const fs::path path = folder() / ("input." + std::string(extensions[kind]));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    const PhotoMediaType type = MediaMetadataReader::mediaTypeOfName(path.filename().string());
    (void)PhotoImages::hasOversizedPngText(path);
    check(MediaMetadataReader::read(path, type));
    return 0;
}
