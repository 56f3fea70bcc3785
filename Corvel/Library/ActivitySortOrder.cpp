/*
 * Maps the sort orders to stable names and to French menu labels, and finds an order again from
 * its name. A new order needs an entry in the list and in both switches.
 */
#include "Corvel/Library/ActivitySortOrder.h"

#include <array>

namespace corvel {

namespace {
// The name lookup and `allCases` both read this list, so an order left out could be neither found
// by name nor enumerated.
constexpr std::array orders{ActivitySortOrder::dateDescending, ActivitySortOrder::dateAscending,
                            ActivitySortOrder::distance, ActivitySortOrder::duration,
                            ActivitySortOrder::elevationGain};
} // namespace

std::string_view rawValue(ActivitySortOrder order) noexcept
{
    switch (order) {
    case ActivitySortOrder::dateDescending: return "dateDescending";
    case ActivitySortOrder::dateAscending: return "dateAscending";
    case ActivitySortOrder::distance: return "distance";
    case ActivitySortOrder::duration: return "duration";
    case ActivitySortOrder::elevationGain: return "elevationGain";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// The match is exact, case included; any other text gives no value.
template <>
std::optional<ActivitySortOrder> fromRawValue<ActivitySortOrder>(std::string_view text)
{
    for (ActivitySortOrder o : orders)
        if (rawValue(o) == text)
            return o;
    return std::nullopt;
}

template <>
std::span<const ActivitySortOrder> allCases<ActivitySortOrder>()
{
    return orders;
}

std::string_view label(ActivitySortOrder order) noexcept
{
    switch (order) {
    case ActivitySortOrder::dateDescending: return "Date (récent → ancien)";
    case ActivitySortOrder::dateAscending: return "Date (ancien → récent)";
    case ActivitySortOrder::distance: return "Distance";
    case ActivitySortOrder::duration: return "Durée";
    case ActivitySortOrder::elevationGain: return "Dénivelé +";
    }
    return {};
}

} // namespace corvel
