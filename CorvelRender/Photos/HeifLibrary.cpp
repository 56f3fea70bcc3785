/*
 * Opens libheif by its soname at run time and resolves the functions listed in the header into one
 * table, which api() hands to callers.
 */
#include "CorvelRender/Photos/HeifLibrary.h"

namespace corvel::heif {

namespace {

// libheif 1's soname has stayed libheif.so.1.
static_assert((LIBHEIF_NUMERIC_VERSION >> 24) == 1);

LoadedFunctions<Functions>::Loaded load()
{
    // Debian's package of that soname.
    static constexpr const char* package = "libheif1";
    const SharedLibrary library(soname);
    Functions f;
    bool found = static_cast<bool>(library);
// The lookup stands before "&& found", so one missing name does not stop the others from being
// looked up, and a single miss still fails the load.
#define CORVEL_HEIF_FIND(name) found = library.find(f.name, #name) && found;
    CORVEL_HEIF_FUNCTIONS(CORVEL_HEIF_FIND)
#undef CORVEL_HEIF_FIND
    if (!found)
        return MissingLibrary(std::string("La bibliothèque libheif, qui lit les photos HEIC des iPhone, manque sur cet "
                                          "ordinateur : installez le paquet Debian ")
                                  + package + ".",
                              package);
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::heif
