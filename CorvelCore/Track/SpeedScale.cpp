/*
 * Sorts speeds into at most five colour classes and supplies the limits, colours and legend texts
 * for them. A scale is picked per activity type, with its unit label; category then counts how
 * many bounds a speed has reached and uses that count as an index into the class table. Legends
 * come from categories and label, which rely on the same numbering, so class k lies between bounds
 * k-1 and k. No conversion happens here: the speed must already be in the scale's unit.
 */
#include "CorvelCore/Track/SpeedScale.h"

#include <algorithm>
#include <cmath>

#include "CorvelCore/Platform/Numbers.h"

namespace corvel {

namespace {

// The position in this table equals the raw value; the lookups by index below depend on that
// order.
constexpr SpeedCategory speedCategories[] = {
    SpeedCategory::c1, SpeedCategory::c2, SpeedCategory::c3, SpeedCategory::c4, SpeedCategory::c5};

} // namespace

std::optional<SpeedCategory> speedCategoryFromRawValue(int raw) noexcept
{
    // The check must come before the lookup, as raw is used directly as an array index.
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return speedCategories[raw];
}

std::span<const SpeedCategory> allSpeedCategories() noexcept
{
    // The span views a constant with static storage, so callers may keep it.
    return speedCategories;
}

ColorComponents colorComponents(SpeedCategory c) noexcept
{
    switch (c) {
    case SpeedCategory::c1: return {0.23, 0.51, 0.96};
    case SpeedCategory::c2: return {0.13, 0.77, 0.37};
    case SpeedCategory::c3: return {0.92, 0.70, 0.03};
    case SpeedCategory::c4: return {0.98, 0.45, 0.09};
    case SpeedCategory::c5: return {0.94, 0.27, 0.27};
    }
    // Reached only by a value that is none of the enumerators, such as one cast from an integer.
    return {};
}

SpeedScale SpeedScale::forActivityType(ActivityType t)
{
    std::vector<double> b;
    switch (t) {
    case ActivityType::cyclingRoad:
    case ActivityType::cyclingGravel:
    case ActivityType::eBike:
    case ActivityType::virtualRide:
    case ActivityType::velomobile:
    case ActivityType::handcycle:
        b = {12, 20, 28, 36};
        break;
    case ActivityType::cyclingMTB:
    case ActivityType::eMountainBike:
        b = {8, 14, 20, 26};
        break;
    case ActivityType::motorcycle:
        b = {40, 70, 100, 130};
        break;
    case ActivityType::walking:
    case ActivityType::hiking:
    case ActivityType::mountaineering:
    case ActivityType::snowshoe:
        b = {3, 4.5, 6, 7.5};
        break;
    case ActivityType::running:
    case ActivityType::trailRunning:
    case ActivityType::virtualRun:
        b = {7, 9, 11, 13};
        break;
    case ActivityType::skiingAlpine:
    case ActivityType::skiingFreeride:
        b = {15, 30, 45, 60};
        break;
    case ActivityType::skiingNordic:
    case ActivityType::skiingTouring:
    case ActivityType::rollerSki:
    case ActivityType::snowboard:
        b = {8, 16, 24, 32};
        break;
    case ActivityType::rowing:
    case ActivityType::virtualRow:
    case ActivityType::canoeing:
    case ActivityType::kayaking:
    case ActivityType::standUpPaddling:
    case ActivityType::surfing:
    case ActivityType::kitesurf:
    case ActivityType::windsurf:
        b = {5, 10, 18, 25};
        break;
    case ActivityType::sailing:
        // These limits are in knots, matching the unit label chosen below; the other water sports
        // above stay in km/h.
        b = {3, 6, 10, 15};
        break;
    default:
        b = {10, 20, 30, 40};
        break;
    }
    return SpeedScale{std::move(b), unitLabelForActivityType(t)};
}

bool SpeedScale::usesKnots(ActivityType t)
{
    return rawValue(t) == "sailing";
}

std::string SpeedScale::unitLabelForActivityType(ActivityType t)
{
    return usesKnots(t) ? "n\u0153uds" : "km/h";
}

std::string SpeedScale::formatBound(double value)
{
    const double whole = std::round(value);
    // 12 gives "12", while 4.5 rounds to 5, differs from it and gives "4.5". Adding 0.0 turns a
    // negative zero into a plain zero, so no minus sign can show.
    if (value == whole)
        return Numbers::formatFixed(whole + 0.0, 0);
    return Numbers::formatFixed(value, 1);
}

SpeedCategory SpeedScale::category(double speed) const noexcept
{
    std::size_t index = 0;
    // With bounds 3, 4.5, 6 and 7.5, a speed of 4.5 passes the first two and stops at 6: index 2,
    // so c3. The negated comparison also lets NaN pass each bound, which a plain >= would not.
    while (index < bounds.size() && !(speed < bounds[index]))
        ++index;
    // With more than four bounds every speed above the fourth stays in the top class.
    return speedCategories[std::min<std::size_t>(index, 4)];
}

std::vector<SpeedCategory> SpeedScale::categories() const
{
    // n bounds separate n + 1 classes, limited to the five that exist: two bounds give c1 to c3.
    const std::size_t count = std::min<std::size_t>(bounds.size() + 1, 5);
    return std::vector<SpeedCategory>(speedCategories, speedCategories + count);
}

std::string SpeedScale::label(SpeedCategory c) const
{
    // A scale without bounds has no limit to name.
    if (bounds.empty())
        return {};
    const std::size_t k = static_cast<std::size_t>(rawValue(c));
    if (k == 0)
        return "< " + formatBound(bounds[0]) + " " + unitLabel;
    if (k < bounds.size())
        return formatBound(bounds[k - 1]) + "\u2013" + formatBound(bounds[k]) + " " + unitLabel;
    // Classes at or beyond the number of bounds share this text: with two bounds, c3, c4 and c5
    // all name the second one.
    return "> " + formatBound(bounds.back()) + " " + unitLabel;
}

} // namespace corvel
