#include "CorvelCore/Import/ArchiveError.h"

namespace corvel {

std::string_view errorKindName(ArchiveErrorKind kind) noexcept
{
    switch (kind) {
    case ArchiveErrorKind::corrupted: return "corrupted";
    case ArchiveErrorKind::unsupportedCompression: return "unsupportedCompression";
    case ArchiveErrorKind::notAZipFile: return "notAZipFile";
    case ArchiveErrorKind::inflateFailed: return "inflateFailed";
    case ArchiveErrorKind::expansionLimitExceeded: return "expansionLimitExceeded";
    case ArchiveErrorKind::insufficientSpace: return "insufficientSpace";
    case ArchiveErrorKind::incompleteDirectory: return "incompleteDirectory";
    case ArchiveErrorKind::damagedMember: return "damagedMember";
    }
    return "unknown";
}

} // namespace corvel
