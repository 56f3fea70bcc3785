#include "video/Film/FFmpegText.h"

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

} // namespace corvel::FFmpegText
