#include "Corvel/Media/SoundOutput.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/SharedLibrary.h"

namespace corvel {

namespace {

// The module's entry point, from where the program is installed (the module
// beside it, CORVEL_SOUND_MODULE_FROM_PROGRAM from its folder) or else from
// the build tree the program was built in (its tests and a program run there).
OpenSoundOutput* entryPoint()
{
    // The module stays loaded for the rest of the process: every player's output runs its code.
    static std::unique_ptr<SharedLibrary> module;
    static OpenSoundOutput* const open = []() -> OpenSoundOutput* {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string places[] = {
            error ? std::string() : (program.parent_path() / CORVEL_SOUND_MODULE_FROM_PROGRAM).lexically_normal().string(),
            CORVEL_SOUND_MODULE_BUILT,
        };
        static const Logger logger("media");
        for (const std::string& place : places) {
            if (place.empty() || !std::filesystem::exists(place, error))
                continue;
            module = std::make_unique<SharedLibrary>(place.c_str());
            const char* why = *module ? nullptr : ::dlerror();
            if (auto* found = module->function<OpenSoundOutput>(openSoundOutputName))
                return found;
            logger.error("the sound module " + place + " cannot be loaded: " + (why ? why : "no entry point"));
        }
        module.reset();
        logger.error("no sound module: videos play without sound");
        return nullptr;
    }();
    return open;
}

} // namespace

std::unique_ptr<SoundOutput> openSoundOutput()
{
    OpenSoundOutput* open = entryPoint();
    return std::unique_ptr<SoundOutput>(open == nullptr ? nullptr : open());
}

} // namespace corvel
