/*
 * Makes a uniquely named folder on construction and deletes it with its contents on destruction,
 * so paths taken from it hold only while the object lives.
 */
#pragma once
// A temporary folder that removes itself, for tests that write real files.

#include <filesystem>
#include <string>

#include <cstdlib>
#include <unistd.h>

namespace corvel::test {

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvel-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so path_ is set only afterwards.
        if (::mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace corvel::test
