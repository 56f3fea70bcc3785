#pragma once
// Standard Base64 (RFC 4648, with padding), as JSON columns store bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::Base64 {

std::string encode(std::span<const std::uint8_t> bytes);
/// Strict reading: the standard alphabet, length a multiple of 4, padding only
/// at the end. Nothing for anything else.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace corvel::Base64
