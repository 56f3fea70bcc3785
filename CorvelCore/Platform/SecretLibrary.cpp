/*
 * Fills the table of function pointers from the one library opened here, or reports what is absent
 * together with the package that brings it.
 */
#include "CorvelCore/Platform/SecretLibrary.h"

#include <string>

namespace corvel::secret {

namespace {

// Debian's package of the library built against.
constexpr const char* package = "libsecret-1-0";

LoadedFunctions<Functions>::Loaded load()
{
    const SharedLibrary libraries[] = {SharedLibrary(SecretStore::librarySoname)};
    if (!libraries[0])
        return libraryMissing("libsecret, qui lit et enregistre les clés dans le trousseau du bureau,", package);
    Functions f;
    FunctionFinder find(libraries);
// Each listed name becomes both field and symbol, as in find(f.g_error_free, "g_error_free"), so a
// function added to the list is looked up here too.
#define CORVEL_SECRET_FIND(name) find(f.name, #name);
    CORVEL_SECRET_FUNCTIONS(CORVEL_SECRET_FIND)
#undef CORVEL_SECRET_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return functionMissing("libsecret", missing, package);
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::secret
