#pragma once
// One open connection to the library's SQLite file, and its prepared
// statements. A connection belongs to one thread at a time: take it from
// PersistenceController (read / write / connection), never share it.
//
// Every value goes in as a bound parameter; SQL text is only ever made of the
// program's own constants. Stored encodings: UUIDs as canonical upper-case
// text, dates as seconds since 1970 UTC (REAL), booleans as 0/1 (INTEGER).
// Column readers check the stored kind and give nothing for NULL or a value
// of another kind, so each caller applies its own default.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "CorvelCore/Platform/Date.h"
#include "CorvelCore/Platform/Uuid.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvel {

class StoreConnection;

class StoreStatement {
public:
    StoreStatement(StoreStatement&& other) noexcept;
    StoreStatement& operator=(StoreStatement&&) = delete;
    StoreStatement(const StoreStatement&) = delete;
    ~StoreStatement();

    // Parameters are numbered from 1, as in "?1".
    StoreStatement& bindNull(int index);
    StoreStatement& bind(int index, std::int64_t value);
    StoreStatement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    /// A value that is not finite (NaN, an infinity) is stored as NULL.
    StoreStatement& bind(int index, double value);
    StoreStatement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    StoreStatement& bind(int index, std::string_view value);
    StoreStatement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    StoreStatement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    /// Bytes; an empty span is stored as an empty blob, not NULL.
    StoreStatement& bind(int index, std::span<const std::uint8_t> value);
    StoreStatement& bind(int index, const std::vector<std::uint8_t>& value)
    {
        return bind(index, std::span<const std::uint8_t>(value));
    }
    StoreStatement& bind(int index, const Uuid& value);
    StoreStatement& bind(int index, Date value);
    template <typename T>
    StoreStatement& bind(int index, const std::optional<T>& value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }

    /// Advances; true when a row is ready, false when the statement is done.
    bool step();
    /// Runs to the end, ignoring any rows.
    void run();
    /// Ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    std::optional<std::int64_t> integer(int column) const;
    /// A REAL, or an INTEGER read as a float.
    std::optional<double> real(int column) const;
    std::optional<bool> boolean(int column) const;
    std::optional<std::string> text(int column) const;
    std::optional<std::vector<std::uint8_t>> bytes(int column) const;
    /// Text that reads as a UUID.
    std::optional<Uuid> uuid(int column) const;
    std::optional<Date> date(int column) const;

    const std::string& sql() const noexcept { return sql_; }

private:
    friend class StoreConnection;
    StoreStatement(StoreConnection* connection, sqlite3_stmt* statement, std::string sql);
    [[noreturn]] void fail(int code) const;
    void check(int code) const;

    StoreConnection* connection_;
    sqlite3_stmt* statement_;
    std::string sql_;
};

class StoreConnection {
public:
    /// Opens (creating when missing) and configures the file: WAL journal,
    /// busy timeout, journal size limit. `uri` opens an SQLite URI instead of
    /// a path (used for a store kept in memory). Throws StoreError(openFailed).
    explicit StoreConnection(const std::string& location, bool uri = false);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    /// A prepared statement; prepared once per connection and reused.
    /// Throws StoreError(statementFailed) with the SQL and SQLite's message.
    StoreStatement prepare(std::string_view sql);
    /// Runs one or more statements without parameters.
    void execute(std::string_view sql);

    /// Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const noexcept;
    bool inTransaction() const noexcept;

    /// The raw handle, for this module's own configuration code.
    sqlite3* handle() const noexcept { return db_; }

private:
    friend class StoreStatement;
    void giveBack(std::string sql, sqlite3_stmt* statement) noexcept;

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> idle_;
};

/// One transaction on a connection: BEGIN (IMMEDIATE for writes, so two
/// writers queue on the busy timeout instead of failing on upgrade), COMMIT
/// on commit(), ROLLBACK when destroyed uncommitted (an exception left the body).
class StoreTransaction {
public:
    enum class Mode { read, write };
    StoreTransaction(StoreConnection& connection, Mode mode);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;
    void commit();

private:
    StoreConnection& connection_;
    bool open_ = true;
};

} // namespace corvel
