#include "CorvelCore/Track/MediaPlacement.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace corvel {

std::string MediaPlacement::key(std::string_view file, std::optional<double> date)
{
    std::string text(file);
    text += '|';
    if (!date || !std::isfinite(*date))
        return text;
    const double whole = std::trunc(*date);
    std::int64_t seconds;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (whole >= 9223372036854775808.0)
        seconds = std::numeric_limits<std::int64_t>::max();
    else if (whole < -9223372036854775808.0)
        seconds = std::numeric_limits<std::int64_t>::min();
    else
        seconds = static_cast<std::int64_t>(whole);
    text += fmt::format("{}", seconds);
    return text;
}

} // namespace corvel
