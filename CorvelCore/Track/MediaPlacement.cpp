/*
 * Builds the text key that stands for a media item in a placement dictionary, and an empty
 * placement that carries the same key.
 */
#include "CorvelCore/Track/MediaPlacement.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace corvel {

namespace {

std::string wholeSeconds(double date)
{
    // Cutting toward zero puts 0.9 and -0.9 both under second 0.
    const double whole = std::trunc(date);
    std::int64_t seconds;
    // 2^63 is exactly representable; anything at or above it does not fit.
    if (whole >= 9223372036854775808.0)
        seconds = std::numeric_limits<std::int64_t>::max();
    else if (whole < -9223372036854775808.0)
        seconds = std::numeric_limits<std::int64_t>::min();
    else
        seconds = static_cast<std::int64_t>(whole);
    return fmt::format("{}", seconds);
}

} // namespace

std::string MediaPlacement::key(std::string_view file, std::optional<double> date, std::optional<std::int64_t> size)
{
    std::string text(file);
    text += '|';
    // NaN would pass both range tests in wholeSeconds and reach the integer cast, which is
    // undefined for it.
    if (date && std::isfinite(*date))
        text += wholeSeconds(*date);
    if (size)
        text += fmt::format("/{}", *size);
    return text;
}

MediaPlacement MediaIdentity::placement() const
{
    MediaPlacement p;
    p.file = file;
    p.date = date;
    // The size is copied only when the item's key holds it, so that the placement's key() comes
    // out the same.
    if (size && key == MediaPlacement::key(file, date, size))
        p.size = size;
    return p;
}

} // namespace corvel
