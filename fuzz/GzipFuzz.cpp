/*
 * Decompresses each input under a cap of 16 MiB and traps if more comes back; an ArchiveError is
 * an accepted outcome.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "CorvelCore/Import/Gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t cap = std::size_t(16) << 20;
    try {
        const auto content = corvel::Gzip::decompress(std::span(data, size), cap);
        if (content.size() > cap)
            __builtin_trap();
    } catch (const corvel::ArchiveError&) {
    }
    return 0;
}
