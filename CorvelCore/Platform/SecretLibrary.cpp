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
        return MissingLibrary(std::string("La bibliothèque libsecret, qui lit et enregistre les clés dans le trousseau "
                                          "du bureau, manque sur cet ordinateur : installez le paquet Debian ")
                                  + package + ".",
                              package);
    Functions f;
    FunctionFinder find(libraries);
#define CORVEL_SECRET_FIND(name) find(f.name, #name);
    CORVEL_SECRET_FUNCTIONS(CORVEL_SECRET_FIND)
#undef CORVEL_SECRET_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return MissingLibrary("La bibliothèque libsecret de cet ordinateur n'a pas la fonction " + missing
                                  + " : installez le paquet Debian " + package + " de votre version de Debian.",
                              package);
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::secret
