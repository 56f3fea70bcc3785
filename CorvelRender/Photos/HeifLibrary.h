#pragma once
// libheif's functions as the photo library calls them, found at the first HEIF
// picture read or drawn rather than linked, so that a process that meets none
// (the program at its start, most rescans) never loads libheif and the codecs
// it brings. Every call goes through `heif::api()`.

#include "CorvelCore/Platform/SharedLibrary.h"

extern "C" {
#include <libheif/heif.h>
}

namespace corvel::heif {

#define CORVEL_HEIF_FUNCTIONS(X) \
    X(heif_context_alloc) X(heif_context_free) X(heif_context_read_from_file) \
    X(heif_context_get_primary_image_handle) X(heif_image_handle_release) X(heif_image_handle_get_width) \
    X(heif_image_handle_get_height) X(heif_image_handle_get_list_of_thumbnail_IDs) \
    X(heif_image_handle_get_thumbnail) X(heif_image_handle_get_list_of_metadata_block_IDs) \
    X(heif_image_handle_get_metadata_size) X(heif_image_handle_get_metadata) X(heif_decode_image) \
    X(heif_image_release) X(heif_image_get_plane_readonly) X(heif_image_get_width) X(heif_image_get_height)

/// Pointers to those functions, named as libheif names them.
struct Functions {
#define CORVEL_HEIF_POINTER(name) decltype(&::name) name = nullptr;
    CORVEL_HEIF_FUNCTIONS(CORVEL_HEIF_POINTER)
#undef CORVEL_HEIF_POINTER
};

/// The functions, libheif loaded at the first call (for the rest of the
/// process once found; any thread). Throws MissingLibrary, naming the Debian
/// package to install, when it or one of them cannot be found (looked for
/// again once a package is installed), as `ffmpeg::api()` does.
const Functions& api();

/// libheif's soname (what `hideLibrariesForTesting` takes away).
inline constexpr const char* soname = "libheif.so.1";

} // namespace corvel::heif
