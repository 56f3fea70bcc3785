#include "CorvelCore/Import/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace corvel {

std::string readFileBytes(const std::filesystem::path& path)
{
    const auto fail = [&](int code) {
        throw std::filesystem::filesystem_error("cannot read file", path, std::error_code(code, std::generic_category()));
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        fail(errno);
    std::string bytes;
    // One allocation of the final size where the size is known: a 100 MB track
    // file would otherwise pass through a 128 MB buffer and a copy.
    std::error_code sizeError;
    if (const auto size = std::filesystem::file_size(path, sizeError); !sizeError)
        bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, n);
        if (n < sizeof buffer) {
            if (std::ferror(file.get()))
                fail(errno ? errno : EIO);
            break;
        }
    }
    return bytes;
}

} // namespace corvel
