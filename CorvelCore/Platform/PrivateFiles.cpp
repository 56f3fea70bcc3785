#include "CorvelCore/Platform/PrivateFiles.h"

#include <sys/stat.h>

namespace corvel::PrivateFiles {

namespace fs = std::filesystem;

namespace {

void tightenOne(const fs::path& path, const fs::file_status& status)
{
    const auto mode = static_cast<mode_t>(status.permissions()) & 07777;
    // A folder must stay open to its owner; a file keeps its owner's own bits.
    const mode_t tightened = fs::is_directory(status) ? mode_t{0700} : (mode & 0700);
    if (mode != tightened)
        ::chmod(path.c_str(), tightened);
}

} // namespace

void restrictNewFiles()
{
    ::umask(077);
}

void tighten(const fs::path& root)
{
    std::error_code ec;
    const auto rootStatus = fs::status(root, ec);
    if (ec || !fs::exists(rootStatus))
        return;
    tightenOne(root, rootStatus);
    if (!fs::is_directory(rootStatus))
        return;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status) || fs::is_regular_file(status))
            tightenOne(it->path(), status);
    }
}

} // namespace corvel::PrivateFiles
