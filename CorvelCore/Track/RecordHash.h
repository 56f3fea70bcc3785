/*
 * Folds fields one after another into a running seed that the caller starts and keeps. The add
 * overloads pick the treatment by type, and optionals and ranges go back through them for what
 * they hold.
 */
#pragma once
// Hash mixing for the value records whose equality takes every field. Equal
// values hash alike: 0.0 and -0.0 mix the same.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CorvelCore/Platform/Date.h"

namespace corvel::RecordHash {

inline void mix(std::size_t& seed, std::size_t value) noexcept
{
    // The shifted seed goes into each step, so the order of the calls counts: the same values in
    // another order normally give another hash.
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

inline void add(std::size_t& seed, double value) noexcept
{
    mix(seed, std::hash<double>{}(value == 0.0 ? 0.0 : value));
}

inline void add(std::size_t& seed, Date value) noexcept { add(seed, secondsSince1970(value)); }

inline void add(std::size_t& seed, const std::vector<std::uint8_t>& bytes) noexcept
{
    mix(seed, std::hash<std::string_view>{}(
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

template <typename T>
void add(std::size_t& seed, const T& value) noexcept
{
    mix(seed, std::hash<T>{}(value));
}

template <typename T>
void add(std::size_t& seed, const std::optional<T>& value) noexcept
{
    // Presence is mixed first, so an absent string and an empty one take different steps.
    mix(seed, value.has_value() ? 1u : 0u);
    if (value)
        add(seed, *value);
}

template <typename Range>
void addRange(std::size_t& seed, const Range& range) noexcept
{
    // The length goes in ahead of the elements, so an empty range still changes the seed.
    mix(seed, static_cast<std::size_t>(std::size(range)));
    for (const auto& element : range)
        add(seed, element);
}

} // namespace corvel::RecordHash
