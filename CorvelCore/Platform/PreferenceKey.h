#pragma once
// A settings key with its kind and its default, so that a key is declared once
// (`PreferenceKeys`) and every reader of it agrees on both. `Settings::value`
// reads one, `Settings::set` writes one.

#include <string>
#include <string_view>

namespace corvel {

namespace detail {
// Text defaults are literals; the value read is a std::string.
template <class T>
struct PreferenceDefault {
    using type = T;
};
template <>
struct PreferenceDefault<std::string> {
    using type = std::string_view;
};
} // namespace detail

/// A key read as `T`: its default when the key is absent or holds a value that
/// does not read as `T`. `Name` is std::string for a key made per item.
template <class T, class Name = std::string_view>
struct PreferenceKey {
    using Value = T;
    Name name;
    typename detail::PreferenceDefault<T>::type fallback{};
};

/// A key whose absence means something of its own: reads give nothing then.
template <class T, class Name = std::string_view>
struct OptionalPreferenceKey {
    using Value = T;
    Name name;
};

} // namespace corvel
