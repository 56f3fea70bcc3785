#pragma once
// The identity under which an activity remembers a library item: its
// resource's file name, its capture time, and the media key made of both,
// which is also the key of the activity's placement of the item.

#include <optional>
#include <string>

namespace corvel {

struct MediaIdentity {
    std::string key;
    std::string file;
    std::optional<double> date; ///< capture time, seconds since 1970 UTC

    friend bool operator==(const MediaIdentity&, const MediaIdentity&) = default;
};

} // namespace corvel
