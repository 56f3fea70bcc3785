#pragma once
// The one library store: an SQLite file (local, not mirrored), opened and
// brought to the current schema when the controller is made, and the small
// pool of connections every store operation takes its own from.
//
// Use from any thread:
//   controller.read([&](StoreConnection& c) { ... });   // one read transaction
//   controller.write([&](StoreConnection& c) { ... });  // one write transaction:
//       commits when the body returns, rolls back everything when it throws
//   auto lease = controller.connection();               // a bare connection
// A body must not keep its connection or statements beyond the call.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CorvelCore/Store/StoreConnection.h"

namespace corvel {

class PersistenceController {
public:
    /// Opens (creating when missing) the store file and migrates it.
    /// Throws StoreError(openFailed or migrationFailed).
    explicit PersistenceController(std::filesystem::path file);
    /// A store that starts empty and keeps nothing beyond the controller's life.
    static std::unique_ptr<PersistenceController> makeInMemory();
    ~PersistenceController();
    PersistenceController(const PersistenceController&) = delete;
    PersistenceController& operator=(const PersistenceController&) = delete;

    /// The application's store: "Corvel.sqlite" in the user's data folder,
    /// opened on first use (safely against concurrent first use) and kept for
    /// the run. A store that cannot be opened or migrated stops the program
    /// (openOrExit).
    static PersistenceController& shared();
    /// The same store, opened now; when it cannot be opened or migrated, the
    /// StoreError is thrown here (the file left as it is) and a later call
    /// tries again. Lets the application say so before anything uses shared().
    static PersistenceController& openShared();
    /// A lazily made in-memory controller.
    static PersistenceController& inMemoryShared();
    /// "$XDG_DATA_HOME/Corvel/Corvel.sqlite" (or ~/.local/share/…).
    static std::filesystem::path defaultStoreFile();

    /// The controller of `file`, or, when it cannot be opened or migrated, a
    /// line on standard error naming the file and the reason and the end of
    /// the program with a failure status. The only store fault that stops it.
    static std::unique_ptr<PersistenceController> openOrExit(const std::filesystem::path& file);

    /// The store file (empty for an in-memory store).
    const std::filesystem::path& file() const noexcept { return file_; }

    /// A connection taken from the pool for the lease's life.
    class Lease {
    public:
        Lease(Lease&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), connection_(std::move(other.connection_))
        {
        }
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        StoreConnection& operator*() const noexcept { return *connection_; }
        StoreConnection* operator->() const noexcept { return connection_.get(); }

    private:
        friend class PersistenceController;
        Lease(const PersistenceController* owner, std::unique_ptr<StoreConnection> connection)
            : owner_(owner), connection_(std::move(connection))
        {
        }
        const PersistenceController* owner_;
        std::unique_ptr<StoreConnection> connection_;
    };
    Lease connection() const;

    /// Runs `body(StoreConnection&)` in one read transaction (one snapshot).
    template <typename Body>
    auto read(Body&& body) const
    {
        return run(StoreTransaction::Mode::read, std::forward<Body>(body));
    }
    /// Runs `body(StoreConnection&)` in one write transaction.
    template <typename Body>
    auto write(Body&& body) const
    {
        return run(StoreTransaction::Mode::write, std::forward<Body>(body));
    }

private:
    struct InMemoryTag {};
    PersistenceController(InMemoryTag, std::string uri);

    template <typename Body>
    auto run(StoreTransaction::Mode mode, Body&& body) const
    {
        auto lease = connection();
        StoreTransaction transaction(*lease, mode);
        if constexpr (std::is_void_v<decltype(body(*lease))>) {
            body(*lease);
            transaction.commit();
        } else {
            auto result = body(*lease);
            transaction.commit();
            return result;
        }
    }

    void giveBack(std::unique_ptr<StoreConnection> connection) const noexcept;

    std::filesystem::path file_;
    std::string location_;
    bool uri_ = false;
    std::size_t maxIdle_;
    std::size_t maxOpen_;
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    mutable std::size_t open_ = 0;
    mutable std::vector<std::unique_ptr<StoreConnection>> idle_;
};

} // namespace corvel
