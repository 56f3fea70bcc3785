#include "CorvelCore/Platform/CurlLibrary.h"

#include <string>

#include "CorvelCore/Platform/HttpClient.h"

namespace corvel::curl {

namespace {

// Debian's package of the library built against.
constexpr const char* package = "libcurl4";

LoadedFunctions<Functions>::Loaded load()
{
    // The soname of the header built against: another one has another interface.
    const SharedLibrary libraries[] = {SharedLibrary("libcurl.so.4")};
    if (!libraries[0])
        return libraryMissing("libcurl, qui fait les échanges avec les services web,", package);
    Functions f;
    FunctionFinder find(libraries);
#define CORVEL_CURL_FIND(name) find(f.name, #name);
    CORVEL_CURL_FUNCTIONS(CORVEL_CURL_FIND)
#undef CORVEL_CURL_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return functionMissing("libcurl", missing, package);
    // Once, before any other call, as libcurl asks.
    f.curl_global_init(CURL_GLOBAL_DEFAULT);
    return f;
}

} // namespace

const Functions& api()
{
    try {
        return loadedFunctions<Functions, &load>();
    } catch (const MissingLibrary& missing) {
        throw HttpError(HttpErrorKind::transferFailed, missing.what());
    }
}

} // namespace corvel::curl
