#pragma once
// libsecret's functions, and the GLib ones the secret store calls with them,
// found in the library at the first read or write of a secret rather than
// linked: libsecret brings GIO, whose loading every start would otherwise pay
// for a keyring that only the routing keys and the Strava tokens need. Every
// call goes through `api()`; the types and constants come from the headers.

#include "CorvelCore/Platform/SecretStore.h"
#include "CorvelCore/Platform/SharedLibrary.h"

// libsecret's and GLib's headers use C casts and variadic macros that the
// project's warnings refuse; they are third-party code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <libsecret/secret.h>
#pragma GCC diagnostic pop

namespace corvel::secret {

// libsecret's own, then GIO's, GObject's and GLib's, found through libsecret.
#define CORVEL_SECRET_FUNCTIONS(X) \
    X(secret_collection_for_alias_sync) X(secret_collection_get_locked) X(secret_password_clear_sync) \
    X(secret_password_free) X(secret_password_lookup_sync) X(secret_password_store_sync) X(secret_schema_new) \
    X(secret_schema_unref) X(secret_service_get_sync) X(g_cancellable_cancel) X(g_cancellable_new) \
    X(g_object_unref) X(g_error_free)

/// Pointers to those functions, named as their libraries name them.
struct Functions {
#define CORVEL_SECRET_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_SECRET_FUNCTIONS(CORVEL_SECRET_POINTER)
#undef CORVEL_SECRET_POINTER
};

/// The functions, the library loaded at the first call (for the rest of the
/// process once found; any thread). Throws MissingLibrary, naming the Debian
/// package, when it cannot be (looked for again once a package is installed).
const Functions& api();

} // namespace corvel::secret
