#include "CorvelCore/Import/Gzip.h"

#include <algorithm>

#include <zlib.h>

#include "CorvelCore/Platform/Deflate.h"

namespace corvel::Gzip {

namespace {

constexpr std::uint8_t flagHeaderCrc = 0x02;
constexpr std::uint8_t flagExtra = 0x04;
constexpr std::uint8_t flagName = 0x08;
constexpr std::uint8_t flagComment = 0x10;
// RFC 1952: a reader must refuse a member with any of these set.
constexpr std::uint8_t flagsReserved = 0xe0;
constexpr std::size_t trailerSize = 8;

std::uint32_t gzipLe32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool startsMember(std::span<const std::uint8_t> data, std::size_t pos) noexcept
{
    return data.size() >= pos + 2 && data[pos] == 0x1f && data[pos + 1] == 0x8b;
}

/// The position of the DEFLATE payload of the member whose header starts at `pos`.
std::size_t payloadStart(std::span<const std::uint8_t> data, std::size_t pos)
{
    const std::size_t length = data.size();
    if (!startsMember(data, pos))
        throw ArchiveError::corrupted("signature gzip invalide");
    if (length - pos < 10)
        throw ArchiveError::corrupted("gzip trop court");
    if (data[pos + 2] != 8)
        throw ArchiveError::unsupportedCompression(data[pos + 2]);
    const std::uint8_t flags = data[pos + 3];
    if (flags & flagsReserved)
        throw ArchiveError(ArchiveErrorKind::damagedMember, "son en-tête porte des indicateurs réservés");
    std::size_t at = pos + 10;
    if (flags & flagExtra) {
        if (length - at < 2)
            throw ArchiveError::corrupted("payload gzip vide");
        at += 2 + static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
    }
    for (const std::uint8_t flag : {flagName, flagComment}) {
        if (!(flags & flag))
            continue;
        const auto begin = data.begin() + static_cast<std::ptrdiff_t>(std::min(at, length));
        const auto zero = std::find(begin, data.end(), std::uint8_t(0));
        if (zero == data.end())
            throw ArchiveError::corrupted("chaîne gzip non terminée");
        at = static_cast<std::size_t>(zero - data.begin()) + 1;
    }
    if (flags & flagHeaderCrc) {
        // The two low bytes of the CRC-32 of the header before them.
        if (at > length || length - at < 2)
            throw ArchiveError::corrupted("payload gzip vide");
        const auto crc = static_cast<std::uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data() + pos, at - pos));
        if ((crc & 0xffff) != static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8)))
            throw ArchiveError(ArchiveErrorKind::damagedMember,
                               "la somme de contrôle de son en-tête ne correspond pas à l’en-tête");
        at += 2;
    }
    if (length < trailerSize || at >= length - trailerSize)
        throw ArchiveError::corrupted("payload gzip vide");
    return at;
}

} // namespace

ArchiveError outputTooLarge()
{
    return ArchiveError::corrupted("contenu gzip trop volumineux");
}

std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> data, std::size_t maxOutput)
{
    if (data.size() < 19)
        throw ArchiveError::corrupted("gzip trop court");
    if (!startsMember(data, 0))
        throw ArchiveError::corrupted("signature gzip invalide");

    std::vector<std::uint8_t> content;
    std::size_t pos = 0;
    do {
        const std::size_t start = payloadStart(data, pos);
        const std::size_t room = maxOutput - content.size();
        // A one-member file's length is its last four bytes. DEFLATE expands at
        // most about 1032 times: a larger ISIZE is a lie that must not reserve
        // memory up front.
        const std::uint32_t lastIsize = gzipLe32(data.data() + data.size() - 4);
        const auto payload = data.subspan(start);
        const std::size_t hint = pos == 0 ? std::min({std::size_t(lastIsize), room, payload.size() * 1032 + 64}) : 0;
        auto result = Deflate::inflate(payload, room, hint);
        if (result.status == Deflate::InflateStatus::tooLarge)
            throw outputTooLarge();
        if (result.status != Deflate::InflateStatus::ok)
            throw ArchiveError(ArchiveErrorKind::inflateFailed);
        // The member's trailer: the CRC-32 of its content and the content's
        // length modulo 2^32. Either one wrong means the bytes are not those
        // that were compressed, and nothing of them is taken.
        const std::size_t trailer = start + result.consumed;
        if (data.size() - trailer < trailerSize)
            throw ArchiveError(ArchiveErrorKind::damagedMember, "il s’arrête avant la fin de ses données");
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32_z(crc32_z(0, nullptr, 0), result.data.data(), result.data.size()));
        if (crc != gzipLe32(data.data() + trailer))
            throw ArchiveError(ArchiveErrorKind::damagedMember,
                               "sa somme de contrôle (CRC-32) ne correspond pas à son contenu");
        if (static_cast<std::uint32_t>(result.data.size()) != gzipLe32(data.data() + trailer + 4))
            throw ArchiveError(ArchiveErrorKind::damagedMember,
                               "la longueur inscrite à sa fin ne correspond pas à son contenu");
        if (content.empty())
            content = std::move(result.data);
        else
            content.insert(content.end(), result.data.begin(), result.data.end());
        pos = trailer + trailerSize;
        // What follows a member is another member (concatenated streams, as
        // `cat a.gz b.gz` makes them) or nothing at all.
        if (pos < data.size() && !startsMember(data, pos))
            throw ArchiveError(ArchiveErrorKind::damagedMember, "des octets qui ne sont pas du gzip suivent ses données");
    } while (pos < data.size());
    return content;
}

} // namespace corvel::Gzip
