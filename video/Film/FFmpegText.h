#pragma once
// FFmpeg's error codes as text, for logs and error details.

#include <string>

namespace corvel::FFmpegText {

std::string error(int code);

} // namespace corvel::FFmpegText
