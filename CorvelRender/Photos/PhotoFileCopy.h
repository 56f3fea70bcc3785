#pragma once
// The photo service's copies of files, shared by its exports and its saves.

#include <cstddef>
#include <filesystem>

#include <unistd.h>

namespace corvel::PhotoLibraryService::FileCopy {

namespace fs = std::filesystem;

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char* data, std::size_t size);
bool copyToNewFile(const fs::path& source, const fs::path& target);

} // namespace corvel::PhotoLibraryService::FileCopy
