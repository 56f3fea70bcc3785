/*
 * Hands each input to AppleHealthImporter as the export.xml of a temporary folder and traps when a
 * returned workout names a route outside that folder. An AppleHealthImportError is an accepted
 * outcome; another exception type leaves the function uncaught.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "CorvelCore/Import/AppleHealthImporter.h"

namespace {

// One export folder per process, its export.xml rewritten for each input,
// removed when the process ends.
struct ExportFolder {
    std::filesystem::path path;
    ExportFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "corvel-fuzz-health-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so path can be set only afterwards.
        if (::mkdtemp(name.data()) == nullptr)
            std::abort();
        path = name;
    }
    ~ExportFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& exportFolder()
{
    static const ExportFolder folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = exportFolder();
    {
        // The inner scope closes the stream, so the input is flushed to the file before the scan
        // reads it.
        std::ofstream out(folder / "export.xml", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        corvel::AppleHealthImporter importer;
        for (const auto& workout : importer.scan(folder)) {
            // A route a workout names stays inside the export folder.
            if (workout.gpxFileURL) {
                // Compared as text: folder/a/../../b normalises to a sibling of the folder, whose
                // relative form starts with "..".
                const auto relative = workout.gpxFileURL->lexically_normal().lexically_relative(folder);
                if (relative.empty() || *relative.begin() == "..")
                    __builtin_trap();
            }
        }
    } catch (const corvel::AppleHealthImportError&) {
    }
    return 0;
}
