/*
 * Opens the three EDS libraries and fills the table of function pointers that `api` hands out.
 * `load` yields either a complete table or a MissingLibrary naming the Debian package to install,
 * so callers never get a table with gaps.
 */
#include "Corvel/Calendar/EdsLibrary.h"

#include <string>

namespace corvel::eds {

namespace {

// Debian's package of libecal, which brings libedataserver and libical-glib.
constexpr const char* package = "libecal-2.0-2";

LoadedFunctions<Functions>::Loaded load()
{
    // The sonames of the headers built against: another one has another interface.
    const SharedLibrary libraries[] = {
        SharedLibrary("libecal-2.0.so.2"),
        SharedLibrary("libedataserver-1.2.so.27"),
        SharedLibrary("libical-glib.so.3"),
    };
    if (!libraries[0] || !libraries[1] || !libraries[2])
        return MissingLibrary(std::string("Les bibliothèques d'Evolution Data Server, qui écrivent dans le calendrier "
                                          "du bureau, manquent sur cet ordinateur : installez le paquet Debian ")
                                  + package + ".",
                              package);
    Functions f;
    // The macro runs one lookup per listed function, across all three libraries. A name added to
    // CORVEL_EDS_FUNCTIONS is thus both declared and looked up, and if it is not found the whole
    // load fails.
    FunctionFinder find(libraries);
#define CORVEL_EDS_FIND(name) find(f.name, #name);
    CORVEL_EDS_FUNCTIONS(CORVEL_EDS_FIND)
#undef CORVEL_EDS_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return MissingLibrary("Les bibliothèques d'Evolution Data Server de cet ordinateur n'ont pas la fonction "
                                  + missing + " : installez le paquet Debian " + package
                                  + " de votre version de Debian.",
                              package);
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::eds
