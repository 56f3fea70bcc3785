#pragma once
// The tables of the library store and the steps that bring a file of any
// earlier version to this program's version (PRAGMA user_version). Each step
// is one function and runs in its own transaction with the version bump, so a
// file is always at a whole version.

#include "CorvelCore/Store/StoreConnection.h"

namespace corvel::StoreSchema {

/// The version this program writes.
int currentVersion() noexcept;

/// The file's stored version (0 for a new file).
int storedVersion(StoreConnection& connection);

/// Runs every step from the stored version up to currentVersion(). A file of
/// a newer version than this program's, or a step that fails, throws
/// StoreError(migrationFailed) with the failing statement and SQLite's message.
void migrate(StoreConnection& connection);

} // namespace corvel::StoreSchema
