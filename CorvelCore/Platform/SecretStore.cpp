#include "CorvelCore/Platform/SecretStore.h"

#include <memory>
#include <utility>

// libsecret's and GLib's headers use C casts and variadic macros that the
// project's warnings refuse; they are third-party code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <libsecret/secret.h>
#pragma GCC diagnostic pop

namespace corvel {

std::string_view errorKindName(SecretStoreErrorKind kind) noexcept
{
    switch (kind) {
    case SecretStoreErrorKind::unavailable: return "unavailable";
    }
    return "unknown";
}

namespace {

constexpr const char* accountAttribute = "account";

struct SchemaRelease {
    void operator()(SecretSchema* schema) const noexcept { secret_schema_unref(schema); }
};
using SchemaPointer = std::unique_ptr<SecretSchema, SchemaRelease>;

// One schema per application: its name is stored with every item and matched
// by every look-up, which keeps two applications' accounts apart.
SchemaPointer schemaOf(const std::string& application)
{
    return SchemaPointer(secret_schema_new(application.c_str(), SECRET_SCHEMA_NONE, accountAttribute,
                                           SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

// Takes the error over; its message never holds the secret.
[[noreturn]] void fail(GError* error, std::string_view operation)
{
    std::string message(operation);
    if (error) {
        message += ": ";
        message += error->message ? error->message : "";
        g_error_free(error);
    }
    throw SecretStoreError(SecretStoreErrorKind::unavailable, message);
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
    const auto schema = schemaOf(application_);
    const std::string name(account);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema.get(), nullptr, &error, accountAttribute, name.c_str(), nullptr);
    if (error) {
        if (found)
            secret_password_free(found);
        fail(error, "lookup");
    }
    if (!found)
        return std::nullopt;
    std::string secret(found);
    // Wipes the library's copy before freeing it.
    secret_password_free(found);
    return secret;
}

void SecretStore::setPassword(std::string_view account, std::string_view secret) const
{
    // The service stores text up to its first NUL: a secret holding one would be cut short silently.
    if (secret.find('\0') != std::string_view::npos)
        throw SecretStoreError(SecretStoreErrorKind::unavailable, "store: the secret holds a NUL character");
    const auto schema = schemaOf(application_);
    const std::string name(account);
    const std::string label = application_ + " — " + name;
    const std::string text(secret);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema.get(), collection_.c_str(), label.c_str(), text.c_str(),
                                                       nullptr, &error, accountAttribute, name.c_str(), nullptr);
    if (error || !stored)
        fail(error, "store");
}

void SecretStore::remove(std::string_view account) const
{
    const auto schema = schemaOf(application_);
    const std::string name(account);
    GError* error = nullptr;
    // False without an error only means that there was nothing to remove.
    secret_password_clear_sync(schema.get(), nullptr, &error, accountAttribute, name.c_str(), nullptr);
    if (error)
        fail(error, "clear");
}

} // namespace corvel
