/*
 * Gathers a video's size, rotation, length, sound, creation date and place with FFmpeg. `read`
 * opens the file and closes it again on each way out, while `of` examines a context that stays its
 * caller's, as `VideoFrameDecoder` uses it. When FFmpeg cannot be loaded, both return nothing
 * instead of throwing. Dates and places come from metadata text; what cannot be parsed leaves its
 * field empty and does not fail the probe.
 */
#include "CorvelRender/Media/VideoProbe.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/UtcCalendar.h"
#include "CorvelRender/Media/FFmpegLibrary.h"

namespace corvel {

namespace {

// FFmpeg's functions, found at the first video probed: the photo library
// reads videos through here alone, so that a process of it loads FFmpeg only
// once it meets one. Null when FFmpeg cannot be loaded: no video is read.
const ffmpeg::Functions* probeFunctions() noexcept
{
    try {
        return &ffmpeg::api();
    } catch (const MissingLibrary&) {
        return nullptr;
    }
}

std::optional<std::string> tag(const ffmpeg::Functions& ff, const AVDictionary* dictionary, const char* key)
{
    // Without flags the whole key must match, but its case does not matter. The value is copied
    // below, so it outlives the dictionary.
    const AVDictionaryEntry* entry = ff.av_dict_get(dictionary, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr)
        return std::nullopt;
    return std::string(entry->value);
}

int clockwiseTurn(const ffmpeg::Functions& ff, const AVStream* stream)
{
    const std::uint8_t* matrix = ff.av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return 0;
    const double counterClockwise = ff.av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(counterClockwise))
        return 0;
    // Rounds to the nearest quarter turn: a counter-clockwise angle of -90 gives 1 and so 90, and
    // 90 gives -1, then 3, and so 270. A non-finite angle has to be refused before this, as
    // `lround` has no defined result for it.
    const long quarter = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((quarter % 4) + 4) % 4) * 90;
}

} // namespace

void quietFFmpegLog() noexcept
{
    static std::once_flag once;
    // The level is global to the process and is set once, so a level set elsewhere later stays.
    // The flag is used up even when FFmpeg could not be loaded.
    std::call_once(once, [] {
        if (const ffmpeg::Functions* ff = probeFunctions())
            ff->av_log_set_level(AV_LOG_FATAL);
    });
}

std::optional<VideoProbe> VideoProbe::read(const std::filesystem::path& path)
{
    const ffmpeg::Functions* ff = probeFunctions();
    if (ff == nullptr)
        return std::nullopt;
    quietFFmpegLog();
    AVFormatContext* opened = nullptr;
    // A failed open frees the context itself.
    if (ff->avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    // `avformat_close_input` wants the address of a pointer; the lambda's own parameter provides
    // one, which lets `unique_ptr` use it as a deleter.
    const auto close = [ff](AVFormatContext* format) { ff->avformat_close_input(&format); };
    const std::unique_ptr<AVFormatContext, decltype(close)> format(opened, close);
    // Some containers say little in their header; this reads ahead into the packets to fill in the
    // stream parameters that `of` relies on.
    if (ff->avformat_find_stream_info(format.get(), nullptr) < 0)
        return std::nullopt;
    return of(format.get());
}

std::optional<VideoProbe> VideoProbe::of(AVFormatContext* format)
{
    const ffmpeg::Functions* ff = probeFunctions();
    if (ff == nullptr)
        return std::nullopt;
    const int videoIndex = ff->av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0)
        return std::nullopt;
    const AVStream* stream = format->streams[videoIndex];
    VideoProbe probe;
    probe.storedWidth = stream->codecpar->width;
    probe.storedHeight = stream->codecpar->height;
    probe.rotation = clockwiseTurn(*ff, stream);
    const bool quarter = probe.rotation == 90 || probe.rotation == 270;
    probe.displayWidth = quarter ? probe.storedHeight : probe.storedWidth;
    probe.displayHeight = quarter ? probe.storedWidth : probe.storedHeight;
    // The container counts in units of 1/`AV_TIME_BASE`, which are microseconds: 12500000 gives
    // 12.5 s.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        probe.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    probe.hasAudio = ff->av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    // An iPhone's creation date is the civil time of the capture with its
    // zone; its container's creation time, the UTC time of the file's
    // writing, which an edit or an export changes.
    // The iPhone's is in whole seconds: the container's, when it is the same
    // instant within the second, gives its fraction.
    std::optional<Date> container;
    if (auto created = tag(*ff, format->metadata, "creation_time"))
        container = UtcCalendar::parseRfc3339(*created);
    if (auto apple = tag(*ff, format->metadata, "com.apple.quicktime.creationdate")) {
        probe.creationDate = UtcCalendar::parseRfc3339(*apple);
        if (probe.creationDate) {
            probe.creationOffsetSeconds = writtenOffset(*apple);
            // If the first tag says 10:00:05+02:00 and the container 08:00:05.4 UTC, they are 0.4
            // s apart: the container's instant is taken and the offset of 7200 s kept. A second or
            // more apart, the first tag's date stands.
            if (container && std::abs(secondsSince1970(*container) - secondsSince1970(*probe.creationDate)) < 1)
                probe.creationDate = container;
        }
    }
    if (!probe.creationDate)
        probe.creationDate = container;
    for (const char* key : {"com.apple.quicktime.location.ISO6709", "location"}) {
        // The keys are tried in order, and one whose text does not parse gives way to the next.
        if (auto text = tag(*ff, format->metadata, key)) {
            probe.location = iso6709(*text);
            if (probe.location)
                break;
        }
    }
    return probe;
}

std::optional<int> VideoProbe::writtenOffset(std::string_view dateTime)
{
    const std::size_t time = dateTime.find('T');
    if (time == std::string_view::npos)
        return std::nullopt;
    if (dateTime.ends_with('Z'))
        return 0;
    // Searching from the end finds the zone's sign after the time. In a text without a zone the
    // last hyphen belongs to the date, before the `T`, and the offset is unknown, which differs
    // from 0 for `Z`.
    const std::size_t sign = dateTime.find_last_of("+-");
    if (sign == std::string_view::npos || sign < time)
        return std::nullopt;
    std::string digits;
    for (const char c : dateTime.substr(sign + 1))
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ':')
            return std::nullopt;
    // Colons were dropped, so `+05:30` and `+0530` both arrive as `0530` and give 19800 s; `-05`
    // has hours alone and gives -18000 s. The length test also ensures that `stoi` below has
    // digits to read.
    if (digits.size() != 4 && digits.size() != 2)
        return std::nullopt;
    const int hours = std::stoi(digits.substr(0, 2));
    const int minutes = digits.size() == 4 ? std::stoi(digits.substr(2, 2)) : 0;
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    return dateTime[sign] == '-' ? -seconds : seconds;
}

std::optional<Coordinate> VideoProbe::iso6709(std::string_view text)
{
    // Two signed decimal numbers, each starting with its sign.
    auto number = [&](std::size_t& at) -> std::optional<double> {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
            return std::nullopt;
        std::string digits(1, text[at] == '-' ? '-' : '+');
        std::size_t end = at + 1;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (std::isdigit(static_cast<unsigned char>(c)))
                digits += c;
            else if (c == '.' || c == ',') // libavformat writes the process locale's separator
                digits += '.';
            else
                break;
        }
        // Moves the caller's position to the character that ended the number, where the next one
        // must begin with its sign.
        at = end;
        return Numbers::parseDouble(std::string_view(digits).substr(digits[0] == '+' ? 1 : 0));
    };
    std::size_t at = 0;
    // The order of these calls matters, as both advance `at`. `+48.85+002.29/` gives 48.85, stops
    // at the second plus, then gives 2.29; what follows the longitude, such as an altitude, is not
    // read.
    const auto latitude = number(at);
    const auto longitude = number(at);
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
        return std::nullopt;
    return Coordinate{*latitude, *longitude};
}

} // namespace corvel
