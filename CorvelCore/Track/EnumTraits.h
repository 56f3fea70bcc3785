#pragma once
// Stored enumerations: each `enum class E` with stored string values provides
// specialisations of these templates, so every enumeration reads and writes the
// same way:
//   rawValue(E)              the stored key
//   fromRawValue<E>(text)    the case whose key equals `text` exactly, or nothing
//   allCases<E>()            every case in declaration order

#include <optional>
#include <span>
#include <string_view>

namespace corvel {

template <typename E>
std::optional<E> fromRawValue(std::string_view text);

template <typename E>
std::span<const E> allCases();

} // namespace corvel
