/*
 * Fills the table of libical pointers by looking each name up in the shared library, and reports a
 * missing library or function together with the package to install.
 */
#include "Corvel/Calendar/IcalLibrary.h"

#include <string>

namespace corvel::ical {

namespace {

// Debian's package of libical.
constexpr const char* package = "libical3";

LoadedFunctions<Functions>::Loaded load()
{
    const SharedLibrary libraries[] = {SharedLibrary(soname)};
    if (!libraries[0])
        return libraryMissing("libical, qui lit et écrit les calendriers,", package);
    Functions f;
    FunctionFinder find(libraries);
// One lookup per name in CORVEL_ICAL_FUNCTIONS, the list that also declares the pointers.
#define CORVEL_ICAL_FIND(name) find(f.name, #name);
    CORVEL_ICAL_FUNCTIONS(CORVEL_ICAL_FIND)
#undef CORVEL_ICAL_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return functionMissing("libical", missing, package);
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::ical
