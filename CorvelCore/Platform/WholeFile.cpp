/*
 * Reads a regular file into a string or byte vector, with an optional size limit, and throws
 * filesystem_error on failure. The file is opened first and then examined through its descriptor,
 * so the checks apply to the very file that is read. The measured size is only a starting point:
 * the loop reads until end of file.
 */
#include "CorvelCore/Platform/WholeFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, std::errc code)
{
    throw std::filesystem::filesystem_error("cannot read file", path, std::make_error_code(code));
}

[[noreturn]] void failWithErrno(const std::filesystem::path& path, int code)
{
    // A code of 0 would mean success, so it is replaced by EIO.
    throw std::filesystem::filesystem_error("cannot read file", path,
                                            std::error_code(code ? code : EIO, std::generic_category()));
}

struct Descriptor {
    int fd;
    // Closes the descriptor on every way out, including the throws.
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

template <typename Bytes>
Bytes readWholeFile(const std::filesystem::path& path, std::optional<std::uintmax_t> maximumSize)
{
    // Opened without waiting, so that a FIFO without a writer is refused
    // below rather than blocking here.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0)
        failWithErrno(path, errno);
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        failWithErrno(path, errno);
    if (S_ISDIR(status.st_mode))
        fail(path, std::errc::is_a_directory);
    if (!S_ISREG(status.st_mode))
        fail(path, std::errc::invalid_argument);
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (maximumSize && size > *maximumSize)
        fail(path, std::errc::file_too_large);

    Bytes bytes;
    // One allocation of the final size: a 100 MB track file would otherwise
    // pass through a 128 MB buffer and a copy.
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    for (;;) {
        // A file that grew since it was measured is read on to its end.
        if (filled == bytes.size()) {
            // At the limit the buffer must not grow, so one spare byte tells the end of file from
            // excess. With a limit of 10, a 10-byte file is returned and an 11th byte raises
            // file_too_large.
            if (maximumSize && bytes.size() >= *maximumSize) {
                char probe = 0;
                const ssize_t more = ::read(file.fd, &probe, 1);
                if (more < 0 && errno == EINTR)
                    continue;
                if (more < 0)
                    failWithErrno(path, errno);
                if (more > 0)
                    fail(path, std::errc::file_too_large);
                break;
            }
            std::size_t grown = bytes.size() < (1u << 16) ? (1u << 16) : bytes.size() * 2;
            // The buffer is still below the limit here, so the capped size is larger than before
            // and the next read has room.
            if (maximumSize && grown > *maximumSize)
                grown = static_cast<std::size_t>(*maximumSize);
            bytes.resize(grown);
        }
        const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failWithErrno(path, errno);
        // End of file may come before the measured size if the file shrank; the resize below drops
        // the unused tail.
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

// The template's body lives in this source file, so another container type needs its own
// instantiation here.
template std::string readWholeFile<std::string>(const std::filesystem::path&, std::optional<std::uintmax_t>);
template std::vector<std::uint8_t>
readWholeFile<std::vector<std::uint8_t>>(const std::filesystem::path&, std::optional<std::uintmax_t>);

} // namespace corvel
