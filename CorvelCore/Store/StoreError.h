#pragma once
// The library store's own error. Every failing SQLite call is reported with the
// statement it ran and SQLite's message, so a log line is enough to see what
// the store refused and why.

#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class StoreErrorKind {
    openFailed,      ///< the database file cannot be opened or configured
    migrationFailed, ///< the schema cannot be brought to this program's version
    statementFailed, ///< a statement was refused while preparing or running
};
std::string_view errorKindName(StoreErrorKind kind) noexcept;

class StoreError : public ComponentError<StoreErrorKind> {
public:
    /// `sql` is the failing statement (empty when none ran), `message` SQLite's
    /// own text, `code` its extended result code.
    StoreError(StoreErrorKind kind, std::string sql, std::string message, int code);

    const std::string& sql() const noexcept { return sql_; }
    const std::string& sqliteMessage() const noexcept { return sqliteMessage_; }
    int sqliteCode() const noexcept { return code_; }

private:
    std::string sql_;
    std::string sqliteMessage_;
    int code_;
};

/// A store written by a newer program (a `migrationFailed`): it is not touched.
class NewerStoreError : public StoreError {
public:
    NewerStoreError(int storedVersion, int knownVersion);
    int storedVersion() const noexcept { return storedVersion_; }

private:
    int storedVersion_;
};

} // namespace corvel
