/*
 * Builds the text carried by the store's exceptions: SQLite's message, its code and, when a
 * statement ran, that statement.
 */
#include "CorvelCore/Store/StoreError.h"

#include <fmt/format.h>

namespace corvel {

std::string_view errorKindName(StoreErrorKind kind) noexcept
{
    switch (kind) {
    case StoreErrorKind::openFailed: return "openFailed";
    case StoreErrorKind::migrationFailed: return "migrationFailed";
    case StoreErrorKind::statementFailed: return "statementFailed";
    }
    return "unknown";
}

namespace {
std::string describe(const std::string& sql, const std::string& message, int code)
{
    if (sql.empty())
        return fmt::format("{} (SQLite code {})", message, code);
    return fmt::format("{} (SQLite code {}) in: {}", message, code, sql);
}
} // namespace

// The base is built before the members, so the description reads `sql` and `message` before they
// are moved from.
StoreError::StoreError(StoreErrorKind kind, std::string sql, std::string message, int code)
    : ComponentError<StoreErrorKind>(kind, describe(sql, message, code))
    , sql_(std::move(sql))
    , sqliteMessage_(std::move(message))
    , code_(code)
{
}

NewerStoreError::NewerStoreError(int storedVersion, int knownVersion)
    : StoreError(StoreErrorKind::migrationFailed, "PRAGMA user_version",
                 fmt::format("the store is at version {}, this program knows versions up to {}", storedVersion,
                             knownVersion),
                 0)
    , storedVersion_(storedVersion)
{
}

} // namespace corvel
