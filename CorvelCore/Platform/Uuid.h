#pragma once
// Identifiers of the library's records: random (version 4) UUIDs, written as
// canonical upper-case text ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvel {

class Uuid {
public:
    /// The nil UUID (all zero).
    Uuid() = default;
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    /// A new random version-4 UUID (thread-safe).
    static Uuid random();
    /// Reads the canonical 8-4-4-4-12 hexadecimal form, either case; nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text);

    /// Canonical upper-case text.
    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }
    bool isNil() const noexcept;

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace corvel

template <>
struct std::hash<corvel::Uuid> {
    std::size_t operator()(const corvel::Uuid& u) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
