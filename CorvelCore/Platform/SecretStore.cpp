#include "CorvelCore/Platform/SecretStore.h"

#include <utility>

namespace corvel {

std::string_view errorKindName(SecretStoreErrorKind kind) noexcept
{
    switch (kind) {
    case SecretStoreErrorKind::unavailable: return "unavailable";
    }
    return "unknown";
}

SecretStore::SecretStore(std::string application) : application_(std::move(application)) {}

SecretStore& SecretStore::shared()
{
    static SecretStore store;
    return store;
}

std::optional<std::string> SecretStore::password(std::string_view) const { return std::nullopt; }
void SecretStore::setPassword(std::string_view, std::string_view) const {}
void SecretStore::remove(std::string_view) const {}

} // namespace corvel
