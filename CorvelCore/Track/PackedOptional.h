#pragma once
// Optional sample values held narrow, so that a track point takes 32 bytes
// instead of 96: a million-point ride then fits in about 31 MiB. Each type
// reads like std::optional (has_value, *, value_or, = std::nullopt, ==) but
// hands its value out by copy, and stores it as its codec rounds it.

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "CorvelCore/Platform/Date.h"

namespace corvel {

template <class T, class Codec>
class PackedOptional {
public:
    using value_type = T;
    using Raw = typename Codec::Raw;

    constexpr PackedOptional() noexcept = default;
    constexpr PackedOptional(std::nullopt_t) noexcept {}
    constexpr PackedOptional(T value) noexcept : raw_(Codec::encode(value)) {}
    constexpr PackedOptional(const std::optional<T>& value) noexcept
        : raw_(value ? Codec::encode(*value) : Codec::none)
    {
    }

    /// Holds what its codec stores for a value, as `Codec::encode` gives it:
    /// for a reader that works the stored form out exactly from integers,
    /// without the double between.
    static constexpr PackedOptional fromStored(Raw raw) noexcept
    {
        PackedOptional p;
        p.raw_ = raw;
        return p;
    }

    constexpr PackedOptional& operator=(std::nullopt_t) noexcept
    {
        raw_ = Codec::none;
        return *this;
    }

    [[nodiscard]] constexpr bool has_value() const noexcept { return raw_ != Codec::none; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    /// The value; undefined when absent, as std::optional's.
    [[nodiscard]] constexpr T operator*() const noexcept { return Codec::decode(raw_); }
    [[nodiscard]] constexpr T value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return Codec::decode(raw_);
    }
    template <class U>
    [[nodiscard]] constexpr T value_or(U&& fallback) const
    {
        return has_value() ? Codec::decode(raw_) : static_cast<T>(std::forward<U>(fallback));
    }

    constexpr void reset() noexcept { raw_ = Codec::none; }
    constexpr T emplace(T value) noexcept
    {
        raw_ = Codec::encode(value);
        return **this;
    }

    constexpr operator std::optional<T>() const noexcept
    {
        return has_value() ? std::optional<T>(Codec::decode(raw_)) : std::nullopt;
    }

    friend constexpr bool operator==(const PackedOptional& a, const PackedOptional& b) noexcept
    {
        if (!a.has_value() || !b.has_value())
            return a.has_value() == b.has_value();
        return Codec::decode(a.raw_) == Codec::decode(b.raw_);
    }
    friend constexpr bool operator==(const PackedOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
    /// As std::optional: the value held against `b` as given, not as stored.
    friend constexpr bool operator==(const PackedOptional& a, const T& b) noexcept
    {
        return a.has_value() && Codec::decode(a.raw_) == b;
    }

private:
    Raw raw_ = Codec::none;
};

namespace PackedCodecs {

/// Metres as whole millimetres, within ±2,000 km: every value written with
/// three decimals or fewer comes back as the same double.
struct Millimetres {
    using Raw = std::int32_t;
    static constexpr Raw none = std::numeric_limits<Raw>::min();
    static constexpr Raw encode(double metres) noexcept
    {
        if (!(metres - metres == 0)) // NaN or infinite
            return none;
        const double mm = (metres > 2'000'000.0 ? 2'000'000.0 : (metres < -2'000'000.0 ? -2'000'000.0 : metres)) * 1000.0;
        return static_cast<Raw>(mm < 0 ? mm - 0.5 : mm + 0.5);
    }
    static constexpr double decode(Raw raw) noexcept { return static_cast<double>(raw) / 1000.0; }
};

/// A whole number, rounded and clamped to 0 … the largest but one value of
/// `Unsigned`; the largest marks absence, as in FIT files.
template <class Unsigned>
struct Whole {
    using Raw = Unsigned;
    static constexpr Raw none = std::numeric_limits<Raw>::max();
    static constexpr Raw encode(double value) noexcept
    {
        if (!(value - value == 0)) // NaN or infinite
            return none;
        if (value <= 0)
            return 0;
        if (value >= static_cast<double>(none - 1))
            return static_cast<Raw>(none - 1);
        return static_cast<Raw>(value + 0.5);
    }
    static constexpr double decode(Raw raw) noexcept { return static_cast<double>(raw); }
};

/// An instant as its seconds since 1970, byte-aligned so that it packs
/// between narrower fields; NaN marks absence.
struct Instant {
    using Raw = std::array<unsigned char, 8>;
    static constexpr Raw none = std::bit_cast<Raw>(std::numeric_limits<double>::quiet_NaN());
    static constexpr Raw encode(Date date) noexcept
    {
        const double seconds = date.time_since_epoch().count();
        return seconds == seconds ? std::bit_cast<Raw>(seconds) : none;
    }
    static constexpr Date decode(Raw raw) noexcept { return Date(Seconds(std::bit_cast<double>(raw))); }
};

} // namespace PackedCodecs

using OptionalAltitude = PackedOptional<double, PackedCodecs::Millimetres>;
using OptionalInstant = PackedOptional<Date, PackedCodecs::Instant>;
using OptionalBeats = PackedOptional<double, PackedCodecs::Whole<std::uint8_t>>;
using OptionalCadence = PackedOptional<double, PackedCodecs::Whole<std::uint8_t>>;
using OptionalWatts = PackedOptional<double, PackedCodecs::Whole<std::uint16_t>>;

} // namespace corvel
