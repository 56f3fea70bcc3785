#include "CorvelCore/Track/SlopeScale.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

ColorComponents colorComponents(SlopeCategory c) noexcept
{
    switch (c) {
    case SlopeCategory::gentle: return {0.2, 0.78, 0.35};
    case SlopeCategory::moderate: return {1.0, 0.8, 0.0};
    case SlopeCategory::steep: return {1.0, 0.58, 0.0};
    case SlopeCategory::veryStep: return {1.0, 0.23, 0.19};
    case SlopeCategory::descent: return {0.0, 0.48, 1.0};
    }
    return {};
}

namespace {

constexpr SlopeCategory climbing[] = {
    SlopeCategory::gentle, SlopeCategory::moderate, SlopeCategory::steep, SlopeCategory::veryStep};

// A bound as the whole number nearest to it, halves away from zero.
std::string boundText(double b)
{
    return Numbers::formatFixed(std::round(b) + 0.0, 0);
}

} // namespace

SlopeScale SlopeScale::standard()
{
    return SlopeScale{{4.0, 8.0, 12.0}};
}

SlopeCategory SlopeScale::category(double slope) const noexcept
{
    // A scale without bounds has a single class; with four bounds or more the
    // classes above the third bound all read as the steepest one.
    if (bounds.empty())
        return SlopeCategory::gentle;
    if (slope < -bounds[0])
        return SlopeCategory::descent;
    const double magnitude = std::fabs(slope);
    std::size_t index = 0;
    while (index < bounds.size() && !(magnitude < bounds[index]))
        ++index;
    return climbing[std::min<std::size_t>(index, 3)];
}

std::vector<SlopeCategory> SlopeScale::categories() const
{
    const std::size_t count = std::min<std::size_t>(bounds.size() + 1, 4);
    std::vector<SlopeCategory> out(climbing, climbing + count);
    out.push_back(SlopeCategory::descent);
    return out;
}

std::string SlopeScale::label(SlopeCategory c) const
{
    if (c == SlopeCategory::descent)
        return "Descente";
    if (bounds.empty())
        return {};
    const std::size_t index = static_cast<std::size_t>(c);
    if (index == 0)
        return "0\u2013" + boundText(bounds[0]) + " %";
    if (index < bounds.size())
        return boundText(bounds[index - 1]) + "\u2013" + boundText(bounds[index]) + " %";
    return "> " + boundText(bounds.back()) + " %";
}

SlopeScale slopeScale(ActivityType)
{
    return SlopeScale::standard();
}

} // namespace corvel
