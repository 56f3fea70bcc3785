#pragma once
// The names the storage zone may be asked for, for the zone client's files.

#include <algorithm>
#include <string_view>

namespace corvel {

inline bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

/// A folder or file name the zone may be asked for: letters, digits, ".",
/// "_" and "-", and not a step out of its folder.
inline bool isSafeName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '-';
    });
}

} // namespace corvel
