#include "CorvelRender/Media/FFmpegLibrary.h"

#include <string>
#include <variant>

#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel::ffmpeg {

namespace {

// The functions, or what could not be found.
using Loaded = std::variant<Functions, std::string>;

Loaded load()
{
    // The sonames of the headers built against: another major version has another interface.
    static const SharedLibrary libraries[] = {
        SharedLibrary("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)),
        SharedLibrary("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)),
        SharedLibrary("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)),
        SharedLibrary("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)),
        SharedLibrary("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)),
    };
    for (const SharedLibrary& library : libraries)
        if (!library)
            return std::string("bibliothèques FFmpeg introuvables");
    Functions f;
    std::string missing;
    const auto find = [&](auto*& target, const char* name) {
        for (const SharedLibrary& library : libraries)
            if (library.find(target, name))
                return;
        missing = name;
    };
#define CORVEL_FFMPEG_FIND(name) find(f.name, #name);
    CORVEL_FFMPEG_FUNCTIONS(CORVEL_FFMPEG_FIND)
#undef CORVEL_FFMPEG_FIND
    if (!missing.empty())
        return "fonction FFmpeg introuvable : " + missing;
    return f;
}

} // namespace

const Functions& api()
{
    static const Loaded loaded = load();
    if (const auto* functions = std::get_if<Functions>(&loaded))
        return *functions;
    throw Unavailable(std::get<std::string>(loaded));
}

} // namespace corvel::ffmpeg
