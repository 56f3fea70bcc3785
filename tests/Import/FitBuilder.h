#pragma once
// Writes small FIT files for the reader's tests and benchmarks: definitions
// and data messages in either byte order, compressed-timestamp headers and
// developer fields, behind a correct header and with the header and file
// CRCs other readers check.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace corvel::test {

class FitBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Field {
        std::uint8_t number;
        std::uint8_t size;
        std::uint8_t baseType;
    };

    /// A definition of `global` for `localType`; developer fields follow the fields.
    FitBuilder& define(std::uint8_t localType, std::uint16_t global, std::initializer_list<Field> fields,
                       bool bigEndian = false, std::initializer_list<Field> developerFields = {})
    {
        const bool developer = developerFields.size() > 0;
        body_.push_back(static_cast<std::uint8_t>(0x40 | (developer ? 0x20 : 0) | (localType & 0x0f)));
        body_.push_back(0);
        body_.push_back(bigEndian ? 1 : 0);
        if (bigEndian) {
            body_.push_back(static_cast<std::uint8_t>(global >> 8));
            body_.push_back(static_cast<std::uint8_t>(global));
        } else {
            body_.push_back(static_cast<std::uint8_t>(global));
            body_.push_back(static_cast<std::uint8_t>(global >> 8));
        }
        body_.push_back(static_cast<std::uint8_t>(fields.size()));
        for (const auto& f : fields)
            body_.insert(body_.end(), {f.number, f.size, f.baseType});
        if (developer) {
            body_.push_back(static_cast<std::uint8_t>(developerFields.size()));
            for (const auto& f : developerFields)
                body_.insert(body_.end(), {f.number, f.size, f.baseType});
        }
        return *this;
    }

    /// A normal data message of `localType` with its fields' bytes as given.
    FitBuilder& message(std::uint8_t localType, const Bytes& fieldBytes)
    {
        body_.push_back(localType & 0x0f);
        body_.insert(body_.end(), fieldBytes.begin(), fieldBytes.end());
        return *this;
    }

    /// A compressed-timestamp data message (local type 0 to 3, offset 0 to 31).
    FitBuilder& compressed(std::uint8_t localType, std::uint8_t timeOffset, const Bytes& fieldBytes)
    {
        body_.push_back(static_cast<std::uint8_t>(0x80 | ((localType & 0x03) << 5) | (timeOffset & 0x1f)));
        body_.insert(body_.end(), fieldBytes.begin(), fieldBytes.end());
        return *this;
    }

    FitBuilder& raw(const Bytes& bytes)
    {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    /// The whole file: a 14-byte header with its CRC, the messages and the
    /// file CRC (of every byte before it), unless `withCrc` is false.
    Bytes build(bool withCrc = true) const
    {
        Bytes out;
        out.reserve(14 + body_.size() + 2);
        out.insert(out.end(), {14, 0x20, 0x08, 0x08});
        le(out, static_cast<std::uint64_t>(body_.size()), 4);
        out.insert(out.end(), {'.', 'F', 'I', 'T'});
        le(out, crc(out), 2);
        out.insert(out.end(), body_.begin(), body_.end());
        if (withCrc)
            le(out, crc(out), 2);
        return out;
    }

    /// The FIT CRC-16 of `bytes` (reflected polynomial 0xA001, from 0), as
    /// the header and the end of a file carry it little-endian.
    static std::uint16_t crc(std::span<const std::uint8_t> bytes) noexcept
    {
        static constexpr std::uint16_t table[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00,
                                                    0x2800, 0xE401, 0xA001, 0x6C00, 0x7800, 0xB401,
                                                    0x5000, 0x9C01, 0x8801, 0x4400};
        std::uint16_t c = 0;
        for (const std::uint8_t b : bytes) {
            c = static_cast<std::uint16_t>(((c >> 4) & 0x0FFF) ^ table[c & 0xF] ^ table[b & 0xF]);
            c = static_cast<std::uint16_t>(((c >> 4) & 0x0FFF) ^ table[c & 0xF] ^ table[(b >> 4) & 0xF]);
        }
        return c;
    }

    std::size_t bodySize() const noexcept { return body_.size(); }

    /// Little-endian bytes of `v` over `width` bytes, appended to `b`.
    static void le(Bytes& b, std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static Bytes le(std::initializer_list<std::pair<std::uint64_t, int>> values)
    {
        Bytes b;
        for (const auto& [v, w] : values)
            le(b, v, w);
        return b;
    }

private:
    Bytes body_;
};

/// FIT base-type bytes as files write them (with the endian-ability bit).
namespace fit {
inline constexpr std::uint8_t enumType = 0x00, sint8 = 0x01, uint8 = 0x02, sint16 = 0x83, uint16 = 0x84,
                              sint32 = 0x85, uint32 = 0x86, string = 0x07, float32 = 0x88, float64 = 0x89,
                              uint8z = 0x0a, uint16z = 0x8b, uint32z = 0x8c, byte = 0x0d, sint64 = 0x8e,
                              uint64 = 0x8f, uint64z = 0x90;
}

} // namespace corvel::test
