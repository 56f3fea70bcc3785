#pragma once
// The user's secrets (API keys, tokens) in the desktop's Secret Service, as
// generic passwords of the application named by an account. Never a plain
// file; nothing here writes a secret to a log.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class SecretStoreErrorKind {
    unavailable, ///< no Secret Service answers, or it refused the request
    /// The service answers but has no collection under the alias "default"
    /// (no login keyring), and none could be made (the service asks the user
    /// in a prompt, which nobody could answer or which was refused).
    noDefaultCollection,
    /// The service's default collection is locked, and stays so (its prompt
    /// to unlock it was refused or could not be shown).
    lockedCollection,
};
std::string_view errorKindName(SecretStoreErrorKind kind) noexcept;
using SecretStoreError = ComponentError<SecretStoreErrorKind>;
/// The kind of `error` when it is a SecretStoreError.
std::optional<SecretStoreErrorKind> secretStoreErrorKind(const std::exception_ptr& error) noexcept;

class SecretStore {
public:
    /// The service's persistent collection (the user's login keyring).
    static constexpr const char* defaultCollection = "default";
    /// The service's collection that lives as long as the desktop session, and
    /// needs no keyring of its own (tests in a throw-away session).
    static constexpr const char* sessionCollection = "session";
    /// libsecret, opened at the first call: the soname of the header built
    /// against (another one has another interface).
    static constexpr const char* librarySoname = "libsecret-1.so.0";

    /// `application` tells this application's items apart from others';
    /// `collection` is where new items are stored (look-ups search them all).
    explicit SecretStore(std::string application = "com.velmont.Corvel", std::string collection = defaultCollection);

    /// The application's store.
    static SecretStore& shared();

    /// Nothing when no item exists; throws SecretStoreError when the service fails.
    std::optional<std::string> password(std::string_view account) const;
    /// Creates or replaces the item; throws SecretStoreError. Into the
    /// default collection, the service is asked to make one when it has none.
    void setPassword(std::string_view account, std::string_view secret) const;
    /// Removes the item if any; throws SecretStoreError.
    void remove(std::string_view account) const;

    const std::string& application() const noexcept { return application_; }
    const std::string& collection() const noexcept { return collection_; }

private:
    std::string application_;
    std::string collection_;
};

} // namespace corvel
