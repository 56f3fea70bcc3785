#pragma once
// Failures of the import service itself (the readers, the store and the file
// storage throw their own errors, which pass through unchanged).

#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class ImportErrorKind {
    unsupportedFormat, ///< the detail is the file's extension, lower-cased (maybe empty)
    fileNotReadable,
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
    /// For unsupportedFormat: the extension.
    const std::string& extension() const noexcept { return detail(); }
};

/// French sentence for the user.
std::string localizedDescription(const ImportError& error);

} // namespace corvel
