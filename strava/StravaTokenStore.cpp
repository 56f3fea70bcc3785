/*
 * Moves tokens between their JSON form and one secret-store item; saving reports failure by
 * throwing, while loading and removing swallow it.
 */
#include "strava/StravaTokenStore.h"

#include <utility>

#include "strava/StravaError.h"

namespace corvel {

StravaTokenStore::StravaTokenStore() : secrets_(application) {}

StravaTokenStore::StravaTokenStore(SecretStore secrets) : secrets_(std::move(secrets)) {}

void StravaTokenStore::save(const StravaTokens& tokens) const
{
    const auto text = tokens.toJSON();
    // Thrown before the store is touched, so tokens without a JSON form leave the former item as
    // it was.
    if (!text)
        throw StravaError(StravaErrorKind::decoding);
    secrets_.setPassword(account, *text);
}

std::optional<StravaTokens> StravaTokenStore::load() const noexcept
{
    try {
        const auto text = secrets_.password(account);
        return text ? StravaTokens::fromJSON(*text) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

void StravaTokenStore::remove() const noexcept
{
    try {
        secrets_.remove(account);
    } catch (...) {
    }
}

} // namespace corvel
