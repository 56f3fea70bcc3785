#include "CorvelRender/Photos/HeifLibrary.h"

#include <optional>

#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel::heif {

const Functions* api() noexcept
{
    static const std::optional<Functions> loaded = []() -> std::optional<Functions> {
        // libheif 1's soname has stayed libheif.so.1.
        static_assert((LIBHEIF_NUMERIC_VERSION >> 24) == 1);
        static const SharedLibrary library("libheif.so.1");
        Functions f;
        bool found = true;
#define CORVEL_HEIF_FIND(name) found = library.find(f.name, #name) && found;
        CORVEL_HEIF_FUNCTIONS(CORVEL_HEIF_FIND)
#undef CORVEL_HEIF_FIND
        return found ? std::optional(f) : std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace corvel::heif
