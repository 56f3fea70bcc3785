#pragma once
// JSON columns: nlohmann's ordered_json keeps the declaration order of fields.
// Encoders refuse non-finite numbers (nlohmann would write null silently).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvel {

using Json = nlohmann::ordered_json;

namespace JsonText {

/// True when every number in the tree is finite.
bool allFinite(const Json& value);
/// Compact UTF-8 text; nothing when a number is not finite.
std::optional<std::string> dump(const Json& value);
/// Compact UTF-8 bytes; nothing when a number is not finite.
std::optional<std::vector<std::uint8_t>> dumpBytes(const Json& value);
/// Reads a whole document; nothing when it does not parse as a whole.
std::optional<Json> parse(std::string_view text);
std::optional<Json> parse(std::span<const std::uint8_t> bytes);

// Lenient field reads for decoders: a key that is absent or of another kind
// gives nothing.
std::optional<double> number(const Json& object, std::string_view key);
std::optional<std::string> string(const Json& object, std::string_view key);
std::optional<bool> boolean(const Json& object, std::string_view key);
std::optional<std::int64_t> integer(const Json& object, std::string_view key);

} // namespace JsonText
} // namespace corvel
