#pragma once
// A small tmpfs mounted over a fresh folder for the test's life (read-only, or
// of a few kilobytes): a real disk that refuses or runs out of writes.
// Mounting needs root; `mounted()` says whether it took, `error()` why not.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace corvel::test {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& where, const char* options, unsigned long flags = 0) : where_(where)
    {
        std::filesystem::create_directories(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", flags, options) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount(where_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace corvel::test
