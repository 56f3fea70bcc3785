#pragma once
// libcurl's functions as the HTTP client calls them, found in the library at
// the first request or address read rather than linked: libcurl brings some
// twenty libraries (GnuTLS, Kerberos, LDAP, SSH, RTMP) that the program's
// start would otherwise load, and whose presence in the loader's list slows
// every symbol it looks up. Every call goes through `api()`; libcurl's types
// and constants come from its header as before.

#include <curl/curl.h>

#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel::curl {

#define CORVEL_CURL_FUNCTIONS(X) \
    X(curl_easy_cleanup) X(curl_easy_getinfo) X(curl_easy_init) X(curl_easy_perform) X(curl_easy_reset) \
    X(curl_easy_setopt) X(curl_easy_strerror) X(curl_free) X(curl_global_init) X(curl_multi_add_handle) \
    X(curl_multi_cleanup) X(curl_multi_info_read) X(curl_multi_init) X(curl_multi_perform) X(curl_multi_poll) \
    X(curl_multi_remove_handle) X(curl_share_cleanup) X(curl_share_init) X(curl_share_setopt) \
    X(curl_slist_append) X(curl_slist_free_all) X(curl_url) X(curl_url_cleanup) X(curl_url_get) X(curl_url_set)

/// Pointers to those functions, named as libcurl names them.
struct Functions {
#define CORVEL_CURL_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_CURL_FUNCTIONS(CORVEL_CURL_POINTER)
#undef CORVEL_CURL_POINTER
};

/// The functions, the library loaded (and initialised) at the first call, for
/// the rest of the process; any thread. Throws HttpError(transferFailed),
/// naming the Debian package to install, when it cannot be.
const Functions& api();

} // namespace corvel::curl
