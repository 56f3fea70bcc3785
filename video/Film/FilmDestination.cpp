#include "video/Film/FilmDestination.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "CorvelCore/Platform/Uuid.h"

namespace corvel::FilmDestination {

namespace fs = std::filesystem;

namespace {

const char* const fullText = "Le disque est plein.";

std::string quoted(const fs::path& path) { return "« " + path.string() + " »"; }

// The first part of `path` that exists but is no folder, if any.
std::optional<fs::path> fileOnTheWay(const fs::path& path)
{
    fs::path walked;
    for (const fs::path& part : path) {
        walked /= part;
        std::error_code ec;
        const fs::file_status status = fs::status(walked, ec);
        if (ec || !fs::exists(status))
            return std::nullopt;
        if (!fs::is_directory(status))
            return walked;
    }
    return std::nullopt;
}

// Why nothing can be written in `folder`, found by writing there.
std::optional<std::string> unwritable(const fs::path& folder)
{
    const fs::path probe = folder / (".corvel-" + Uuid::random().toString() + ".probe");
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return std::nullopt;
    }
    switch (errno) {
    case ENOSPC:
    case EDQUOT: return fullText;
    case ENOENT: return "Le dossier " + quoted(folder) + " n'existe pas.";
    case ENOTDIR: return quoted(folder) + " n'est pas un dossier.";
    default: return "Le dossier " + quoted(folder) + " est en lecture seule.";
    }
}

std::optional<std::uintmax_t> freeBytes(const fs::path& folder)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
}

std::optional<dev_t> deviceOf(const fs::path& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::nullopt;
    return info.st_dev;
}

} // namespace

std::uintmax_t estimatedBytes(int width, int height, int frames) noexcept
{
    if (width <= 0 || height <= 0 || frames <= 0)
        return 0;
    // x264 at the film's settings (veryfast, CRF 21) wrote 0.005 bit a pixel over a quiet map at
    // 720 and 1,080 lines, 0.011 to 0.014 in small films with inserts, 0.017 over a busy map at
    // 1,080 lines: 0.04 keeps more than twice the busiest, and 256 KiB the container and a short
    // sound. A film that outgrows it still fails as a full disk as it is written.
    const auto pixels = static_cast<std::uintmax_t>(width) * static_cast<std::uintmax_t>(height);
    return pixels * static_cast<std::uintmax_t>(frames) / 200 + 256 * 1024;
}

std::optional<std::string> problem(const fs::path& output, std::uintmax_t bytes, const fs::path& workFolder)
{
    std::error_code ec;
    if (fs::is_directory(output, ec))
        return quoted(output) + " est un dossier.";
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::current_path(ec);
    if (!fs::exists(folder, ec)) {
        if (const auto file = fileOnTheWay(folder))
            return quoted(*file) + " n'est pas un dossier.";
        return "Le dossier " + quoted(folder) + " n'existe pas.";
    }
    if (!fs::is_directory(folder, ec))
        return quoted(folder) + " n'est pas un dossier.";
    if (auto why = unwritable(folder))
        return why;
    if (!workFolder.empty() && workFolder != folder)
        if (auto why = unwritable(workFolder))
            return why;
    // The muted film and the film are made in the work folder; on another disk
    // the output takes one more copy.
    const fs::path work = workFolder.empty() ? folder : workFolder;
    const bool oneDisk = deviceOf(work) == deviceOf(folder);
    const auto atWork = freeBytes(work), atOutput = freeBytes(folder);
    if (atWork && *atWork < 2 * bytes)
        return fullText;
    if (!oneDisk && atOutput && *atOutput < bytes)
        return fullText;
    return std::nullopt;
}

Destination check(fs::path output, std::string_view publishPrefix, std::uintmax_t bytes,
                  const Film::ExportEnvironment& environment)
{
    Destination d;
    fs::path work;
    try {
        work = Film::privateFolder(environment);
    } catch (const fs::filesystem_error& e) {
        d.output = std::move(output);
        const fs::path folder = e.path1().empty() ? environment.temporaryFolder : e.path1();
        d.problem = e.code() == std::errc::no_space_on_device ? std::string(fullText)
                                                              : "Le dossier " + quoted(folder) + " ne peut pas être créé.";
        return d;
    }
    d.output = output.empty() ? work / Film::temporaryName(publishPrefix) : std::move(output);
    d.problem = problem(d.output, bytes, work);
    return d;
}

} // namespace corvel::FilmDestination
