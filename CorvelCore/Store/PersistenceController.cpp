#include "CorvelCore/Store/PersistenceController.h"

#include "CorvelCore/Platform/AppFolders.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Uuid.h"
#include "CorvelCore/Store/StoreError.h"
#include "CorvelCore/Store/StoreSchema.h"

namespace corvel {

namespace {
// Enough for the screens, the import and a maintenance run at once; more
// connections only wait longer on the one writer.
constexpr std::size_t poolSize = 4;

std::uint32_t bigEndian(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

/// Refuses a store file shorter than its own header says: SQLite would open
/// it and fail only on the pages that are gone, long after start-up.
void refuseTruncated(const std::filesystem::path& file)
{
    std::FILE* in = std::fopen(file.c_str(), "rbe");
    if (in == nullptr)
        return;
    unsigned char header[100];
    const std::size_t read = std::fread(header, 1, sizeof header, in);
    std::fclose(in);
    if (read != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0)
        return; // not a store at all: SQLite says so itself
    const std::uint32_t pageSize = bigEndian(header + 16, 2) == 1 ? 65536 : bigEndian(header + 16, 2);
    const std::uint32_t pages = bigEndian(header + 28, 4);
    // The page count is only kept up to date by writers that also set the
    // "valid for" counter to the change counter.
    if (pages == 0 || bigEndian(header + 24, 4) != bigEndian(header + 92, 4))
        return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size < std::uintmax_t{pages} * pageSize)
        throw StoreError(StoreErrorKind::openFailed, {},
                         "the file is shorter than its header says: " + std::to_string(size) + " bytes for "
                             + std::to_string(pages) + " pages of " + std::to_string(pageSize),
                         SQLITE_CORRUPT);
}

} // namespace

PersistenceController::PersistenceController(std::filesystem::path file)
    : file_(std::move(file)), location_(file_.string()), maxIdle_(poolSize), maxOpen_(0)
{
    if (file_.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
    }
    refuseTruncated(file_);
    auto first = std::make_unique<StoreConnection>(location_);
    StoreSchema::migrate(*first);
    open_ = 1;
    idle_.push_back(std::move(first));
}

PersistenceController::PersistenceController(InMemoryTag, std::string uri)
    : location_(std::move(uri)), uri_(true), maxIdle_(1), maxOpen_(1)
{
    // Shared-cache memory databases lock whole tables, not files, so the busy
    // timeout does not help: one connection, which also keeps the data alive.
    auto first = std::make_unique<StoreConnection>(location_, true);
    StoreSchema::migrate(*first);
    open_ = 1;
    idle_.push_back(std::move(first));
}

std::unique_ptr<PersistenceController> PersistenceController::makeInMemory()
{
    return std::unique_ptr<PersistenceController>(new PersistenceController(
        InMemoryTag{}, "file:corvel-" + Uuid::random().toString() + "?mode=memory&cache=shared"));
}

PersistenceController::~PersistenceController() = default;

std::filesystem::path PersistenceController::defaultStoreFile()
{
    return AppFolders::dataFolder() / "Corvel.sqlite";
}

std::unique_ptr<PersistenceController> PersistenceController::openOrExit(const std::filesystem::path& file)
{
    try {
        return std::make_unique<PersistenceController>(file);
    } catch (const StoreError& error) {
        consoleLine("PersistenceController: failed to load store: " + file.string() + ": " + error.what());
        std::exit(EXIT_FAILURE);
    }
}

PersistenceController& PersistenceController::openShared()
{
    static std::mutex opening;
    static std::unique_ptr<PersistenceController> controller;
    std::lock_guard lock(opening);
    if (!controller)
        controller = std::make_unique<PersistenceController>(defaultStoreFile());
    return *controller;
}

PersistenceController& PersistenceController::shared()
{
    try {
        return openShared();
    } catch (const StoreError& error) {
        consoleLine("PersistenceController: failed to load store: " + defaultStoreFile().string() + ": " + error.what());
        std::exit(EXIT_FAILURE);
    }
}

PersistenceController& PersistenceController::inMemoryShared()
{
    static const std::unique_ptr<PersistenceController> controller = makeInMemory();
    return *controller;
}

PersistenceController::Lease PersistenceController::connection() const
{
    std::unique_lock lock(mutex_);
    if (maxOpen_ != 0)
        released_.wait(lock, [&] { return !idle_.empty() || open_ < maxOpen_; });
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(connection));
    }
    ++open_;
    lock.unlock();
    try {
        return Lease(this, std::make_unique<StoreConnection>(location_, uri_));
    } catch (...) {
        lock.lock();
        --open_;
        released_.notify_one();
        throw;
    }
}

void PersistenceController::giveBack(std::unique_ptr<StoreConnection> connection) const noexcept
{
    if (connection->inTransaction()) {
        try {
            connection->execute("ROLLBACK");
        } catch (...) {
        }
    }
    std::unique_ptr<StoreConnection> closing;
    {
        std::lock_guard lock(mutex_);
        // A connection left inside a transaction is not trusted again.
        if (connection->inTransaction() || idle_.size() >= maxIdle_) {
            closing = std::move(connection);
            --open_;
        } else {
            idle_.push_back(std::move(connection));
        }
    }
    released_.notify_one();
}

PersistenceController::Lease::~Lease()
{
    if (owner_ != nullptr && connection_ != nullptr)
        owner_->giveBack(std::move(connection_));
}

} // namespace corvel
