/*
 * Loads FFmpeg's shared libraries at run time and fills the table of function pointers that api()
 * returns. load() opens the libraries, then looks up each name of CORVEL_FFMPEG_FUNCTIONS. If a
 * library or a function is absent, it returns a MissingLibrary with a French message naming the
 * Debian packages to install, instead of a partly filled table.
 */
#include "CorvelRender/Media/FFmpegLibrary.h"

#include <string>

#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel::ffmpeg {

namespace {

// The name is stringified as written, the version macro after expansion: a major of 61 would give
// "libavformat61".
#define CORVEL_PACKAGE(name, major) #name AV_STRINGIFY(major)

// Debian's packages of the libraries built against: libavformat's brings
// libavcodec's, libavutil's and libswresample's; libswscale's comes apart.
constexpr const char* formatPackage = CORVEL_PACKAGE(libavformat, LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* scalePackage = CORVEL_PACKAGE(libswscale, LIBSWSCALE_VERSION_MAJOR);
#undef CORVEL_PACKAGE

std::string bothPackages() { return std::string(formatPackage) + " et " + scalePackage; }

LoadedFunctions<Functions>::Loaded load()
{
    // The sonames of the headers built against: another major version has another interface.
    const SharedLibrary libraries[] = {
        SharedLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)),
        SharedLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)),
        SharedLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)),
        SharedLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)),
        SharedLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)),
    };
    // The order of the array counts here: the first four come with libavformat's package, the
    // fifth with libswscale's, so each group maps to one package to name.
    const bool formatMissing = !libraries[0] || !libraries[1] || !libraries[2] || !libraries[3];
    const bool scaleMissing = !libraries[4];
    if (formatMissing || scaleMissing) {
        const std::string packages = formatMissing && scaleMissing ? bothPackages()
                                     : formatMissing               ? std::string(formatPackage)
                                                                   : std::string(scalePackage);
        const char* noun = formatMissing && scaleMissing ? "les paquets Debian " : "le paquet Debian ";
        return MissingLibrary("Les bibliothèques de FFmpeg, qui font les films et lisent les vidéos, manquent sur "
                              "cet ordinateur : installez "
                                  + (noun + packages) + ".",
                              packages);
    }
    Functions f;
    FunctionFinder find(libraries);
// Expands once per listed function, av_read_frame giving find(f.av_read_frame, "av_read_frame"); a
// function added to the list is thus declared and looked up together.
#define CORVEL_FFMPEG_FIND(name) find(f.name, #name);
    CORVEL_FFMPEG_FUNCTIONS(CORVEL_FFMPEG_FIND)
#undef CORVEL_FFMPEG_FIND
    if (const std::string& missing = find.missing(); !missing.empty())
        return MissingLibrary("Les bibliothèques de FFmpeg de cet ordinateur n'ont pas la fonction " + missing
                                  + " : installez les paquets Debian " + bothPackages()
                                  + " de votre version de Debian.",
                              bothPackages());
    return f;
}

} // namespace

const Functions& api() { return loadedFunctions<Functions, &load>(); }

} // namespace corvel::ffmpeg
