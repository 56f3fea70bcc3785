#pragma once
// Failures of the import service itself (the readers, the store and the file
// storage throw their own errors, which pass through unchanged).

#include <cstdint>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class ImportErrorKind {
    unsupportedFormat, ///< the detail is the file's extension, lower-cased (maybe empty)
    fileNotReadable,
    /// Larger than `maximumTrackFileSize`: refused before it is read.
    fileTooLarge,
    /// Zero bytes: nothing for a reader to find.
    emptyFile,
    /// Read, but neither a point nor a time: nothing to make an activity of.
    nothingRecorded,
};

std::string_view errorKindName(ImportErrorKind kind) noexcept;

class ImportError : public ComponentError<ImportErrorKind> {
public:
    using ComponentError::ComponentError;
    static ImportError unsupportedFormat(std::string extension)
    {
        return ImportError(ImportErrorKind::unsupportedFormat, std::move(extension));
    }
    static ImportError fileNotReadable() { return ImportError(ImportErrorKind::fileNotReadable); }
    static ImportError fileTooLarge() { return ImportError(ImportErrorKind::fileTooLarge); }
    static ImportError emptyFile() { return ImportError(ImportErrorKind::emptyFile); }
    static ImportError nothingRecorded() { return ImportError(ImportErrorKind::nothingRecorded); }
    /// For unsupportedFormat: the extension.
    const std::string& extension() const noexcept { return detail(); }
};

/// The largest track file read: a real recording of days stays far below,
/// while a file of gigabytes would be held whole to be stored.
inline constexpr std::uint64_t maximumTrackFileSize = std::uint64_t(1) << 30;

/// French sentence for the user.
std::string localizedDescription(const ImportError& error);

} // namespace corvel
