/*
 * Opens arbitrary bytes as a ZIP archive and extracts its entries, accepting ArchiveError as an
 * outcome.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CorvelCore/Import/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        corvel::ZipArchive archive(std::vector<std::uint8_t>(data, data + size));
        archive.setMaxMemberSize(std::uint64_t(16) << 20);
        for (const auto& entry : archive.entries()) {
            try {
                // Caught per entry, so a member that fails to extract does not keep the later ones
                // from being tried.
                const auto content = archive.extract(entry);
                // A deflated member never comes out longer than its recorded size.
                if (entry.compressionMethod == 8 && content.size() > entry.uncompressedSize)
                    __builtin_trap();
            } catch (const corvel::ArchiveError&) {
            }
        }
    } catch (const corvel::ArchiveError&) {
    }
    return 0;
}
