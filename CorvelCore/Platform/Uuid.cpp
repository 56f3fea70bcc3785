/*
 * Makes, reads and writes 16-byte identifiers. Random ones take their bytes from the kernel, or
 * from the standard library if that fails, and then get their version and variant bits. Parsing
 * accepts either case while writing gives upper case, so a round trip normalises the text.
 */
#include "CorvelCore/Platform/Uuid.h"

#include <mutex>
#include <random>

#include <sys/random.h>

namespace corvel {

Uuid Uuid::random()
{
    std::array<std::uint8_t, 16> b{};
    // The kernel's generator, as OpenSSL's draws from (which the start would wait to load).
    if (::getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) {
        // Rare (a kernel without the call); the standard library's source then.
        static std::mutex m;
        static std::random_device rd;
        // The device is shared by all threads, so its use is serialised.
        std::lock_guard lock(m);
        for (auto& x : b)
            x = static_cast<std::uint8_t>(rd());
    }
    // Sets the high nibble to 4, the version: 0xAB becomes 0x4B. The next line sets the top two
    // bits to 10, so 0xFF becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<Uuid> Uuid::parse(std::string_view t)
{
    if (t.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> b{};
    std::size_t j = 0;
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(t[i]);
        // `i + 1` stays in range because each group has an even number of digits; the last pair
        // starts at 34.
        const int lo = hexValue(t[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        b[j++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(b);
}

std::string Uuid::toString() const
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += hex[bytes_[i] >> 4];
        s += hex[bytes_[i] & 0x0F];
    }
    return s;
}

bool Uuid::isNil() const noexcept
{
    for (auto x : bytes_)
        if (x != 0)
            return false;
    return true;
}

} // namespace corvel
