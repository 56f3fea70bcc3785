#pragma once
// What a reverse geocoding answer tells about a place. Any field may be absent.

#include <optional>
#include <string>
#include <vector>

namespace corvel {

struct Placemark {
    std::optional<std::string> name;
    std::optional<std::string> locality;     ///< town or village
    std::optional<std::string> subLocality;  ///< district, hamlet
    std::optional<std::vector<std::string>> areasOfInterest;
    std::optional<std::string> inlandWater;  ///< lake, river

    friend bool operator==(const Placemark&, const Placemark&) = default;
};

} // namespace corvel
