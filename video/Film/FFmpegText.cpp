/*
 * Gets messages from av_strerror through a local buffer, and compares codes in FFmpeg's negated
 * errno form for lack of space.
 */
#include "video/Film/FFmpegText.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace corvel::FFmpegText {

std::string error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool noRoomLeft(int code) noexcept { return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT); }

} // namespace corvel::FFmpegText
