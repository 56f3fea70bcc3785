#pragma once
// FFmpeg's error codes as text, for logs and error details.

#include <string>

namespace corvel::FFmpegText {

std::string error(int code);
/// The code says the disk (or the user's quota) had no room left.
bool noRoomLeft(int code) noexcept;

} // namespace corvel::FFmpegText
