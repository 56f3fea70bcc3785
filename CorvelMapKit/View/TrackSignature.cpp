/*
 * Reduces tracks and coordinate ranges to short texts that can be compared. For a track, ofTrack
 * joins the identifier, count, colour part and finished coordinate hash; a range is told by its
 * count and end points alone.
 */
#include "CorvelMapKit/View/TrackSignature.h"

#include <bit>

#include <fmt/format.h>

#include "CorvelCore/Platform/Numbers.h"

namespace corvel::TrackSignature {

void CoordinateHash::add(double latitude, double longitude) noexcept
{
    for (double v : {latitude, longitude}) {
        auto bits = std::bit_cast<std::uint64_t>(v);
        // Shifting takes the lowest byte first, whatever the machine's byte order.
        for (int i = 0; i < 8; ++i) {
            h_ = (h_ ^ (bits & 0xff)) * 1099511628211ull;
            bits >>= 8;
        }
    }
}

std::string colorPart(const std::optional<std::vector<QColor>>& colors)
{
    if (!colors)
        return "u";
    const auto& c = *colors;
    const std::size_t n = c.size();
    std::string indexes;
    int changes = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (c[i] == c[i - 1])
            continue;
        // Stopping here bounds the text's length; the indexes gathered so far are dropped. Below
        // the limit, colours A A B give "3:b:2".
        if (++changes == 65)
            return fmt::format("{}:{}:{}", n, c.front().name(QColor::HexArgb).toStdString(),
                               c.back().name(QColor::HexArgb).toStdString());
        if (!indexes.empty())
            indexes += ',';
        indexes += std::to_string(i);
    }
    return fmt::format("{}:b:{}", n, indexes);
}

std::string ofTrack(const Uuid& activityId, std::size_t count, std::uint64_t coordinateHash,
                    const std::optional<std::vector<QColor>>& colors)
{
    return fmt::format("{}|{}|{}|{:016x}", activityId.toString(), count, colorPart(colors), coordinateHash);
}

std::string degrees(double value)
{
    std::string text = Numbers::format(value);
    // A text "45" becomes "45.0"; one with a point, an exponent or the n of "inf" or "nan" stays
    // as it is.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string ofRange(std::span<const Coordinate> range)
{
    if (range.size() < 2)
        return {};
    return fmt::format("{}|{},{}|{},{}", range.size(), degrees(range.front().latitude), degrees(range.front().longitude),
                       degrees(range.back().latitude), degrees(range.back().longitude));
}

} // namespace corvel::TrackSignature
