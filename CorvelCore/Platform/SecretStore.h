#pragma once
// The user's secrets (API keys, tokens) in the desktop's Secret Service, as
// generic passwords of the application named by an account. Never a plain
// file; nothing here writes a secret to a log.

#include <optional>
#include <string>
#include <string_view>

#include "CorvelCore/Platform/ComponentError.h"

namespace corvel {

enum class SecretStoreErrorKind {
    unavailable, ///< no Secret Service answers, or it refused the request
};
std::string_view errorKindName(SecretStoreErrorKind kind) noexcept;
using SecretStoreError = ComponentError<SecretStoreErrorKind>;

class SecretStore {
public:
    /// `application` tells this application's items apart from others'.
    explicit SecretStore(std::string application = "com.velmont.Corvel");

    /// The application's store.
    static SecretStore& shared();

    /// Nothing when no item exists; throws SecretStoreError when the service fails.
    std::optional<std::string> password(std::string_view account) const;
    /// Creates or replaces the item; throws SecretStoreError.
    void setPassword(std::string_view account, std::string_view secret) const;
    /// Removes the item if any; throws SecretStoreError.
    void remove(std::string_view account) const;

    const std::string& application() const noexcept { return application_; }

private:
    std::string application_;
};

} // namespace corvel
