/*
 * Wraps an SQLite connection, its reusable prepared statements and its transactions, and turns
 * SQLite's error codes into StoreError. Preparing takes a compiled statement out of the idle map,
 * or compiles one; the caller binds, steps and reads columns, and the statement's destructor hands
 * it back to the map. Each statement therefore points at its connection and must be destroyed
 * before it. A transaction object brackets such work and rolls back unless its commit succeeded.
 */
#include "CorvelCore/Store/StoreConnection.h"

#include <sqlite3.h>

#include <cmath>
#include <utility>

#include "CorvelCore/Store/StoreError.h"

namespace corvel {

namespace {

// How long SQLite keeps retrying a locked database before the call fails as busy.
constexpr int busyTimeoutMilliseconds = 10000;

// Prefers the connection's own message, which gives details such as the table or column; without a
// handle or a text it falls back on the generic wording for the code.
std::string messageOf(sqlite3* db, int code)
{
    if (db != nullptr) {
        const char* m = sqlite3_errmsg(db);
        if (m != nullptr && *m != '\0')
            return m;
    }
    return sqlite3_errstr(code);
}

} // namespace

// ---------------------------------------------------------------- statement

StoreStatement::StoreStatement(StoreConnection* connection, sqlite3_stmt* statement, std::string sql)
    : connection_(connection), statement_(statement), sql_(std::move(sql))
{
}

// The moved-from object is left with a null statement, so its destructor does nothing and the
// handle is given back once.
StoreStatement::StoreStatement(StoreStatement&& other) noexcept
    : connection_(other.connection_), statement_(std::exchange(other.statement_, nullptr)), sql_(std::move(other.sql_))
{
}

StoreStatement::~StoreStatement()
{
    if (statement_ != nullptr)
        connection_->giveBack(std::move(sql_), statement_);
}

void StoreStatement::fail(int code) const
{
    // Message and extended code are the connection's latest, so this must run before another call
    // on the same connection replaces them.
    throw StoreError(StoreErrorKind::statementFailed, sql_, messageOf(connection_->db_, code),
                     sqlite3_extended_errcode(connection_->db_));
}

void StoreStatement::check(int code) const
{
    if (code != SQLITE_OK)
        fail(code);
}

StoreStatement& StoreStatement::bindNull(int index)
{
    check(sqlite3_bind_null(statement_, index));
    return *this;
}

StoreStatement& StoreStatement::bind(int index, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

StoreStatement& StoreStatement::bind(int index, double value)
{
    // A figure that is not finite is absent: SQLite would keep an infinity as
    // a number that every sum and average then carries along.
    if (!std::isfinite(value))
        return bindNull(index);
    check(sqlite3_bind_double(statement_, index, value));
    return *this;
}

StoreStatement& StoreStatement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // away before the statement runs.
    check(sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

StoreStatement& StoreStatement::bind(int index, std::span<const std::uint8_t> value)
{
    // An empty span may have a null pointer, which SQLite would bind as NULL; a zero-length
    // zeroblob keeps the value an empty blob.
    if (value.empty())
        check(sqlite3_bind_zeroblob(statement_, index, 0));
    else
        check(sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT));
    return *this;
}

StoreStatement& StoreStatement::bind(int index, const Uuid& value)
{
    // The temporary string lives until this call returns, which is enough because the text
    // overload has SQLite copy it.
    return bind(index, std::string_view(value.toString()));
}

StoreStatement& StoreStatement::bind(int index, Date value)
{
    // Goes through the double overload, so a date whose seconds are not finite is stored as NULL.
    return bind(index, secondsSince1970(value));
}

bool StoreStatement::step()
{
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(code);
}

void StoreStatement::run()
{
    while (step()) {
    }
}

void StoreStatement::reset()
{
    // The result is ignored because it repeats the error of the last step, which has already been
    // thrown there. Bindings survive a reset, so they are cleared separately; otherwise a
    // parameter left unbound would keep the previous run's value.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool StoreStatement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::int64_t> StoreStatement::integer(int column) const
{
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(statement_, column);
}

std::optional<double> StoreStatement::real(int column) const
{
    const int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_double(statement_, column);
}

std::optional<bool> StoreStatement::boolean(int column) const
{
    auto value = integer(column);
    if (!value)
        return std::nullopt;
    return *value != 0;
}

std::optional<std::string> StoreStatement::text(int column) const
{
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // Asked after the text, so that it is the length in bytes of that UTF-8 form. Using it keeps
    // any NUL character inside the text.
    const int size = sqlite3_column_bytes(statement_, column);
    return std::string(data == nullptr ? "" : data, static_cast<std::size_t>(size));
}

std::optional<std::vector<std::uint8_t>> StoreStatement::bytes(int column) const
{
    if (sqlite3_column_type(statement_, column) != SQLITE_BLOB)
        return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    // SQLite returns a null pointer for a zero-length blob; the result is then an empty vector,
    // distinct from the nullopt of a NULL column.
    if (data == nullptr || size <= 0)
        return std::vector<std::uint8_t>{};
    return std::vector<std::uint8_t>(data, data + size);
}

std::optional<Uuid> StoreStatement::uuid(int column) const
{
    // Parsed where SQLite holds the text: no copy for every row of a list.
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0)
        return std::nullopt;
    // The view points into SQLite's memory, valid only until the statement is stepped or reset, so
    // parsing happens while the row is current.
    return Uuid::parse(std::string_view(data, static_cast<std::size_t>(size)));
}

std::optional<Date> StoreStatement::date(int column) const
{
    auto value = real(column);
    if (!value)
        return std::nullopt;
    return dateFromSeconds(*value);
}

// ---------------------------------------------------------------- connection

StoreConnection::StoreConnection(const std::string& location, bool uri)
{
    // NOMUTEX drops SQLite's own lock on the connection, so calls from two threads at once must be
    // prevented by the callers.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (uri)
        flags |= SQLITE_OPEN_URI;
    const int code = sqlite3_open_v2(location.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still yields a handle: it holds the message, so it is read first,
        // and it must be closed here because the destructor does not run when the constructor
        // throws.
        std::string message = messageOf(db_, code);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError(StoreErrorKind::openFailed, {}, message + " (" + location + ")", code);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMilliseconds);
    try {
        // WAL lets readers run beside one writer, and a process killed in the
        // middle of a write loses only its uncommitted transaction.
        if (!uri) {
            auto mode = prepare("PRAGMA journal_mode=WAL");
            if (!mode.step() || mode.text(0).value_or("") != "wal")
                throw StoreError(StoreErrorKind::openFailed, "PRAGMA journal_mode=WAL",
                                 "the journal cannot be switched to WAL (" + location + ")", SQLITE_ERROR);
        }
        // FULL flushes the log at every commit: an import the user saw
        // complete survives a power loss (NORMAL would only keep the file
        // consistent, possibly without its last transactions).
        execute("PRAGMA synchronous=FULL; PRAGMA journal_size_limit=67108864;");
        // Pages are read through a shared mapping of the file rather than
        // copied in one read call each: the library list, and a rescan's
        // parts opened read-only by URI, read every row (a memory database
        // has no file to map, and SQLite leaves it as it is).
        execute("PRAGMA mmap_size=1073741824;");
    } catch (const StoreError& error) {
        // The journal statement may already be in the idle map, and no destructor will run for
        // this half-built object, so statements and handle are released by hand. The error is
        // rethrown as an open failure with its SQL, message and code kept.
        for (auto& [sql, statement] : idle_)
            sqlite3_finalize(statement);
        idle_.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError(StoreErrorKind::openFailed, error.sql(), error.sqliteMessage(), error.sqliteCode());
    }
}

StoreConnection::~StoreConnection()
{
    for (auto& [sql, statement] : idle_)
        sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

StoreStatement StoreConnection::prepare(std::string_view sql)
{
    // The statement leaves the map while in use: preparing the same text again meanwhile compiles
    // a second one, so two loops over one query do not disturb each other.
    if (auto it = idle_.find(sql); it != idle_.end()) {
        sqlite3_stmt* statement = it->second;
        // Copied before the erase, which destroys the key.
        std::string text = it->first;
        idle_.erase(it);
        return StoreStatement(this, statement, std::move(text));
    }
    sqlite3_stmt* statement = nullptr;
    // PERSISTENT tells SQLite that the statement will be kept for long. Only the first statement
    // in the text is compiled, since the tail pointer is null; several at once go through execute.
    const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw StoreError(StoreErrorKind::statementFailed, std::string(sql), messageOf(db_, code),
                         sqlite3_extended_errcode(db_));
    }
    return StoreStatement(this, statement, std::string(sql));
}

void StoreConnection::giveBack(std::string sql, sqlite3_stmt* statement) noexcept
{
    // Resetting ends an unfinished read, which would otherwise keep its snapshot open while the
    // statement sits idle.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Happens when the same text was prepared twice at once: the first one returned is kept, the
    // second is finalized, as the map holds one per text.
    if (idle_.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    try {
        idle_.emplace(std::move(sql), statement);
    } catch (...) {
        // Called from a destructor, so a failed insertion must not escape; the statement is just
        // compiled again next time.
        sqlite3_finalize(statement);
    }
}

void StoreConnection::execute(std::string_view sql)
{
    // sqlite3_exec needs a NUL-terminated string, which a view does not promise. It stops at the
    // first failing statement, and outside a transaction the earlier ones stay applied.
    std::string text(sql);
    char* error = nullptr;
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        std::string message = error != nullptr ? error : messageOf(db_, code);
        sqlite3_free(error);
        throw StoreError(StoreErrorKind::statementFailed, std::move(text), std::move(message),
                         sqlite3_extended_errcode(db_));
    }
}

std::int64_t StoreConnection::changes() const noexcept
{
    return sqlite3_changes64(db_);
}

bool StoreConnection::inTransaction() const noexcept
{
    // Autocommit is off exactly between a BEGIN and the COMMIT or ROLLBACK that ends it.
    return sqlite3_get_autocommit(db_) == 0;
}

// ---------------------------------------------------------------- transaction

StoreTransaction::StoreTransaction(StoreConnection& connection, Mode mode) : connection_(connection)
{
    // If BEGIN throws, the object was never built, so no rollback follows. A plain BEGIN takes its
    // lock only at the first statement that needs one.
    connection_.execute(mode == Mode::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

StoreTransaction::~StoreTransaction()
{
    // SQLite rolls back by itself after some errors, such as a full disk, and a further ROLLBACK
    // would then fail; hence the check on the connection as well as the flag.
    if (open_ && connection_.inTransaction()) {
        try {
            connection_.execute("ROLLBACK");
        } catch (...) {
            // A failed rollback leaves the transaction to SQLite, which drops it
            // when the connection is next used or closed.
        }
    }
}

void StoreTransaction::commit()
{
    connection_.execute("COMMIT");
    // Reached only if COMMIT succeeded. When it throws, for instance because the database is busy,
    // the flag stays set and the destructor rolls back what is still open.
    open_ = false;
}

} // namespace corvel
