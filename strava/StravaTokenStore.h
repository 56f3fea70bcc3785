#pragma once
// The connected athlete's tokens in the desktop's Secret Service, as one item
// (application "com.velmont.Corvel.strava", account "oauth-tokens") holding
// their JSON form; never in a plain file. The calls are synchronous and may
// wait on the service: callers make them off the main thread.

#include <optional>

#include "CorvelCore/Platform/SecretStore.h"
#include "strava/StravaTokens.h"

namespace corvel {

class StravaTokenStore {
public:
    static constexpr const char* application = "com.velmont.Corvel.strava";
    static constexpr const char* account = "oauth-tokens";

    /// Over the user's keyring.
    StravaTokenStore();
    /// Over `secrets` (a test's own application and collection).
    explicit StravaTokenStore(SecretStore secrets);

    /// Replaces the stored item in one step: the service swaps the secret of
    /// the item with these attributes, so a failure leaves the former item in
    /// place. Throws SecretStoreError, or StravaError decoding when the tokens
    /// have no JSON form.
    void save(const StravaTokens& tokens) const;
    /// The stored tokens; nothing when none are stored, when they cannot be
    /// read, or when the service fails. Never throws.
    std::optional<StravaTokens> load() const noexcept;
    /// Removes the item; a failure is ignored. Never throws.
    void remove() const noexcept;

    const SecretStore& secrets() const noexcept { return secrets_; }

private:
    SecretStore secrets_;
};

} // namespace corvel
