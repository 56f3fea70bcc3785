#include "CorvelCore/Import/Gzip.h"

#include <algorithm>

#include "CorvelCore/Platform/Deflate.h"

namespace corvel::Gzip {

namespace {

constexpr std::uint8_t flagHeaderCrc = 0x02;
constexpr std::uint8_t flagExtra = 0x04;
constexpr std::uint8_t flagName = 0x08;
constexpr std::uint8_t flagComment = 0x10;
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
    if (flags & flagHeaderCrc)
        at += 2;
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
        const std::uint32_t lastIsize = gzipLe32(data.data() + data.size() - 4);
        const auto payload = data.subspan(start, data.size() - trailerSize - start);
        // DEFLATE expands at most about 1032 times: a larger ISIZE is a lie that
        // must not reserve memory up front.
        const std::size_t hint = pos == 0 ? std::min({std::size_t(lastIsize), room, payload.size() * 1032 + 64}) : 0;
        auto result = Deflate::inflate(payload, room, hint);
        if (result.status == Deflate::InflateStatus::tooLarge)
            throw outputTooLarge();
        if (result.status != Deflate::InflateStatus::ok)
            throw ArchiveError(ArchiveErrorKind::inflateFailed);
        // The payload is searched only up to the last trailer, so the member's
        // own trailer (CRC-32 and ISIZE, the content's length modulo 2^32) follows.
        const std::size_t trailer = start + result.consumed;
        const std::uint32_t isize = gzipLe32(data.data() + trailer + 4);
        if (result.data.size() > isize)
            result.data.resize(isize);
        if (content.empty())
            content = std::move(result.data);
        else
            content.insert(content.end(), result.data.begin(), result.data.end());
        pos = trailer + trailerSize;
    } while (startsMember(data, pos) && data.size() - pos >= 19);
    return content;
}

} // namespace corvel::Gzip
