#pragma once
// Bytes of hand-written JSON documents for the JSON column tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::test {

inline std::vector<std::uint8_t> bytes(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string text(const std::vector<std::uint8_t>& data)
{
    return std::string(data.begin(), data.end());
}

} // namespace corvel::test
