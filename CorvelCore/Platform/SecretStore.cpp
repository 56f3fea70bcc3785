#include "CorvelCore/Platform/SecretStore.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "CorvelCore/Platform/SecretLibrary.h"

namespace corvel {

std::string_view errorKindName(SecretStoreErrorKind kind) noexcept
{
    switch (kind) {
    case SecretStoreErrorKind::unavailable: return "unavailable";
    case SecretStoreErrorKind::noDefaultCollection: return "noDefaultCollection";
    case SecretStoreErrorKind::lockedCollection: return "lockedCollection";
    }
    return "unknown";
}

std::optional<SecretStoreErrorKind> secretStoreErrorKind(const std::exception_ptr& error) noexcept
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SecretStoreError& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

namespace {

constexpr const char* accountAttribute = "account";

// How long one call waits for the service: a keyring that is hung, or waits
// on a prompt nobody sees, costs this, not D-Bus's 25 s at every step.
constexpr std::chrono::milliseconds deadlineOfACall{3000};

// libsecret's functions; without the library, the store is a keyring that
// is not there, which each caller already meets when no service answers.
const secret::Functions& functions()
{
    try {
        return secret::api();
    } catch (const MissingLibrary& missing) {
        throw SecretStoreError(SecretStoreErrorKind::unavailable, missing.what());
    }
}

struct SchemaRelease {
    const secret::Functions* f;
    void operator()(SecretSchema* schema) const noexcept { f->secret_schema_unref(schema); }
};
using SchemaPointer = std::unique_ptr<SecretSchema, SchemaRelease>;

// One schema per application: its name is stored with every item and matched
// by every look-up, which keeps two applications' accounts apart.
SchemaPointer schemaOf(const secret::Functions& f, const std::string& application)
{
    return SchemaPointer(f.secret_schema_new(application.c_str(), SECRET_SCHEMA_NONE, accountAttribute,
                                             SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr),
                         SchemaRelease{&f});
}

// One call's cancellable, cancelled by a watching thread once the deadline
// passes: libsecret's synchronous calls honour it at every D-Bus step (bus,
// service, session, item), where their own timeout is D-Bus's 25 s per step.
class Deadline {
public:
    Deadline(const secret::Functions& f, std::chrono::milliseconds limit)
        : f_(f), cancellable_(f.g_cancellable_new()), watcher_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  expired_ = true;
                  f_.g_cancellable_cancel(cancellable_);
              }
          })
    {
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        watcher_.join();
        f_.g_object_unref(cancellable_);
    }

    GCancellable* cancellable() const noexcept { return cancellable_; }
    bool expired()
    {
        const std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    const secret::Functions& f_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_; // last: it uses the members above
};

// Takes the error over; its message never holds the secret.
[[noreturn]] void fail(const secret::Functions& f, GError* error, std::string_view operation, Deadline& deadline)
{
    std::string message(operation);
    if (error) {
        message += ": ";
        message += error->message ? error->message : "";
        f.g_error_free(error);
    }
    if (deadline.expired())
        message += " (no answer within " + std::to_string(deadlineOfACall.count()) + " ms)";
    throw SecretStoreError(SecretStoreErrorKind::unavailable, message);
}

// What keeps an answering service from storing into its default
// collection: it names none (no login keyring), or that one is locked.
// Nothing when the service does not answer, or its default collection is
// there and open (the failure was another).
std::optional<SecretStoreErrorKind> defaultCollectionFault(const secret::Functions& f)
{
    Deadline deadline(f, deadlineOfACall);
    GError* error = nullptr;
    SecretService* service = f.secret_service_get_sync(SECRET_SERVICE_NONE, deadline.cancellable(), &error);
    if (error || !service) {
        if (error)
            f.g_error_free(error);
        return std::nullopt;
    }
    SecretCollection* collection = f.secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
    std::optional<SecretStoreErrorKind> fault;
    if (error)
        f.g_error_free(error);
    else if (!collection)
        fault = SecretStoreErrorKind::noDefaultCollection;
    else if (f.secret_collection_get_locked(collection))
        fault = SecretStoreErrorKind::lockedCollection;
    if (collection)
        f.g_object_unref(collection);
    f.g_object_unref(service);
    return fault;
}

} // namespace

SecretStore::SecretStore(std::string application, std::string collection)
    : application_(std::move(application)), collection_(std::move(collection))
{
}

SecretStore& SecretStore::shared()
{
    static SecretStore store;
    return store;
}

std::optional<std::string> SecretStore::password(std::string_view account) const
{
    const secret::Functions& f = functions();
    const auto schema = schemaOf(f, application_);
    const std::string name(account);
    GError* error = nullptr;
    Deadline deadline(f, deadlineOfACall);
    gchar* found = f.secret_password_lookup_sync(schema.get(), deadline.cancellable(), &error, accountAttribute,
                                               name.c_str(), nullptr);
    if (error) {
        if (found)
            f.secret_password_free(found);
        fail(f, error, "lookup", deadline);
    }
    if (!found)
        return std::nullopt;
    std::string secret(found);
    // Wipes the library's copy before freeing it.
    f.secret_password_free(found);
    return secret;
}

void SecretStore::setPassword(std::string_view account, std::string_view secret) const
{
    // The service stores text up to its first NUL: a secret holding one would be cut short silently.
    if (secret.find('\0') != std::string_view::npos)
        throw SecretStoreError(SecretStoreErrorKind::unavailable, "store: the secret holds a NUL character");
    const secret::Functions& f = functions();
    const auto schema = schemaOf(f, application_);
    const std::string name(account);
    const std::string label = application_ + " — " + name;
    const std::string text(secret);
    GError* error = nullptr;
    Deadline deadline(f, deadlineOfACall);
    // Into the default collection when there is none, libsecret asks the
    // service to make one, which may prompt the user.
    const gboolean stored = f.secret_password_store_sync(schema.get(), collection_.c_str(), label.c_str(), text.c_str(),
                                                       deadline.cancellable(), &error, accountAttribute, name.c_str(),
                                                       nullptr);
    if (error || !stored) {
        const auto fault = collection_ == defaultCollection && !deadline.expired() ? defaultCollectionFault(f)
                                                                                   : std::nullopt;
        if (fault) {
            std::string message = *fault == SecretStoreErrorKind::noDefaultCollection
                ? "store: the service has no default collection and made none"
                : "store: the service's default collection is locked";
            if (error) {
                message += std::string(": ") + (error->message ? error->message : "");
                f.g_error_free(error);
            }
            throw SecretStoreError(*fault, message);
        }
        fail(f, error, "store", deadline);
    }
}

void SecretStore::remove(std::string_view account) const
{
    const secret::Functions& f = functions();
    const auto schema = schemaOf(f, application_);
    const std::string name(account);
    GError* error = nullptr;
    Deadline deadline(f, deadlineOfACall);
    // False without an error only means that there was nothing to remove.
    f.secret_password_clear_sync(schema.get(), deadline.cancellable(), &error, accountAttribute, name.c_str(), nullptr);
    if (error)
        fail(f, error, "clear", deadline);
}

} // namespace corvel
