#pragma once
// Reader of zip archives as Strava exports them: lists the members from the
// central directory and returns one member's bytes, stored or deflated. ZIP64
// archives are read (end record, locator, extra fields). The directory is
// walked to its recorded size and must hold the recorded number of entries
// (modulo 65,536 without ZIP64, where writers let the count wrap): an archive
// that cannot be listed whole is refused, never read in part. No writing, no
// encryption, no checksum verification.
//
// An archive opened from a file is read by offset (an export can be many
// gigabytes, mostly photos); one member is never inflated past its recorded
// size nor past `maxMemberSize`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvelCore/Import/ArchiveError.h"

namespace corvel {

class ZipArchive {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Entry {
        std::string path;                  ///< as stored, folders separated by "/", UTF-8
        std::uint16_t compressionMethod = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;

        bool isDirectory() const noexcept { return !path.empty() && path.back() == '/'; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    /// What one member may hold once extracted; a member recorded larger is
    /// refused as corrupted rather than given a buffer of up to 4 GiB.
    static constexpr std::uint64_t defaultMaxMemberSize = std::uint64_t(512) << 20;

    /// Reads the central directory of an archive held in memory; throws ArchiveError.
    explicit ZipArchive(Bytes data);
    /// Opens an archive file and reads its central directory by offset; the
    /// archive itself is not loaded. A file that cannot be read throws
    /// std::filesystem::filesystem_error; a bad archive throws ArchiveError.
    static ZipArchive open(const std::filesystem::path& file);

    const std::vector<Entry>& entries() const noexcept { return entries_; }

    /// The content of one member; throws ArchiveError.
    Bytes extract(const Entry& entry) const;

    std::uint64_t maxMemberSize() const noexcept { return maxMemberSize_; }
    void setMaxMemberSize(std::uint64_t bytes) noexcept { maxMemberSize_ = bytes; }

    /// Position of the end-of-central-directory record: the highest position
    /// from L − 22 down to L − 65557 that holds its signature.
    static std::optional<std::size_t> findEndOfCentralDirectory(std::span<const std::uint8_t> data);

    class Source;

private:
    explicit ZipArchive(std::shared_ptr<const Source> source);
    void readDirectory();

    std::shared_ptr<const Source> source_;
    std::vector<Entry> entries_;
    std::uint64_t maxMemberSize_ = defaultMaxMemberSize;
};

} // namespace corvel
