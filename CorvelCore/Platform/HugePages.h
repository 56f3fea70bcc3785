#pragma once
// A block of millions of points is touched page by page as it fills; huge
// pages take one fault where 4 KiB pages take 512 (page faults were most of
// the time of decoding a long track).

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace corvel {

/// Asks the kernel to back the whole 2 MiB pages inside the block with huge pages.
inline void adviseHugePages(void* data, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace corvel
