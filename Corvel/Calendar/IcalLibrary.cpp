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
        return MissingLibrary(std::string("La bibliothèque libical, qui lit et écrit les calendriers, manque sur cet "
                                          "ordinateur : installez le paquet Debian ")
                                  + package + ".",
                              package);
    Functions f;
    FunctionFinder find(libraries);
#define CORVEL_ICAL_FIND(name) find(f.name, #name);
    CORVEL_ICAL_FUNCTIONS(CORVEL_ICAL_FIND)
#undef CORVEL_ICAL_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return MissingLibrary("La bibliothèque libical de cet ordinateur n'a pas la fonction " + missing
                                  + " : installez le paquet Debian " + package + " de votre version de Debian.",
                              package);
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::ical
