#pragma once
// Shared reading and writing rules of the track model's JSON columns. Readers
// look keys up by name and ignore unknown keys; a required key that is missing
// or of the wrong kind, or an optional key that is present, not null and of the
// wrong kind, makes the whole document unreadable (JsonColumn::Unreadable,
// caught by each codec, which then gives its empty value).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Uuid.h"

namespace corvel::JsonColumn {

struct Unreadable {};

/// The document, or Unreadable when the bytes do not parse as a whole.
Json parse(std::span<const std::uint8_t> bytes);
/// The element itself when it is an object, else Unreadable.
const Json& object(const Json& value);
/// The element itself when it is an array, else Unreadable.
const Json& array(const Json& value);

/// The value under `key`, or nothing when it is absent or null.
const Json* present(const Json& object, std::string_view key);

double requiredNumber(const Json& object, std::string_view key);
std::string requiredString(const Json& object, std::string_view key);
Uuid requiredUuid(const Json& object, std::string_view key);

std::optional<double> optionalNumber(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<bool> optionalBoolean(const Json& object, std::string_view key);
std::optional<Uuid> optionalUuid(const Json& object, std::string_view key);
/// Standard Base64 text; text that is not Base64 is Unreadable.
std::optional<std::vector<std::uint8_t>> optionalBase64(const Json& object, std::string_view key);

/// Compact bytes of `document`; throws RecordEncodingError naming `column`
/// when a number has no JSON form.
std::vector<std::uint8_t> encode(const Json& document, std::string_view column);

} // namespace corvel::JsonColumn
