#pragma once
// The check of a text handed to the transfer library, for the HTTP client's files.

#include <algorithm>
#include <string_view>

namespace corvel {

inline bool holdsControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

} // namespace corvel
