/*
 * Makes small file system images with shell tools and attaches them, one at a time, to a single
 * loop device found when a LoopNode is constructed. Control runs from an image maker to plug(),
 * which attaches and mounts, then to unplug(), which must succeed before the next plug(). The
 * descriptor, the mount flag and the mount point carry that state between calls, and failures
 * leave a reason in `why_`. Apart from the node, withoutUdevNames() forks a child with private
 * mounts and brings its test result back through the exit status.
 */
#include "tests/Render/PhotoDisks.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvel::test {

namespace fs = std::filesystem;

// Root is checked first, then the kernel is asked for a free number, then access to that node is
// tried; `ready_` turns true only after all three, and plug() refuses until it does.
LoopNode::LoopNode()
{
    if (::geteuid() != 0) {
        why_ = "loop devices need root";
        return;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // The number is only looked up here: nothing is attached before plug().
    const int number = control >= 0 ? ::ioctl(control, LOOP_CTL_GET_FREE) : -1;
    if (control >= 0)
        ::close(control);
    if (number < 0) {
        why_ = std::string("no free loop device: ") + std::strerror(errno);
        return;
    }
    name_ = "loop" + std::to_string(number);
    device_ = "/dev/" + name_;
    if (::access(device_.c_str(), R_OK | W_OK) != 0)
        why_ = device_ + ": " + std::strerror(errno);
    else
        ready_ = true;
}

LoopNode::~LoopNode()
{
    unplug();
}

bool LoopNode::makeExt4(const fs::path& image, const std::string& uuid)
{
    // `truncate` makes a sparse file, so the 16 MB cost little disk, and -F lets mkfs work on a
    // plain file without asking.
    const std::string command = "truncate -s 16M '" + image.string() + "' && mkfs.ext4 -q -F "
                                + (uuid.empty() ? std::string() : "-U " + uuid + " ") + "'" + image.string()
                                + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

namespace {

// An NTFS volume's serial, its eight bytes in the boot sector and in its copy in the last sector.
bool writeNtfsSerial(const fs::path& image, const std::array<char, 8>& serial)
{
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Offset of the last 512-byte sector: for a 32 MB image, 33554432 - 512 = 33553920.
    const off_t last = static_cast<off_t>(fs::file_size(image)) - 512;
    bool done = true;
    for (const off_t sector : {off_t{0}, last}) {
        char name[8] = {};
        // Each sector must show "NTFS" at byte 3 before its serial at byte 72 is overwritten; once
        // one step fails, `done` stays false and no later write happens.
        done = done && ::pread(fd, name, 4, sector + 3) == 4 && std::string_view(name, 4) == "NTFS"
               && ::pwrite(fd, serial.data(), serial.size(), sector + 72) == static_cast<ssize_t>(serial.size());
    }
    ::close(fd);
    return done;
}

} // namespace

bool LoopNode::makeCard(const fs::path& image, const std::string& kind, bool withSerial)
{
    const std::string quoted = "'" + image.string() + "'";
    // Every kind but "exfat" is made as NTFS.
    const std::string make = kind != "exfat" ? "mkntfs -F -Q " + quoted
                             : withSerial    ? "mkfs.exfat " + quoted
                                             : "mkfs.exfat " + quoted + " && tune.exfat -I 0 " + quoted;
    // The old image is removed first so that the new one starts as all zeros; the braces put the
    // output of the whole chain under one redirection.
    const std::string made = "{ rm -f " + quoted + " && truncate -s 32M " + quoted + " && " + make + "; } >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0)
        return false;
    if (kind == "exfat")
        return true;
    // mkntfs draws its serial from the clock's second (two cards made in
    // one have one), and ntfslabel another for 0: one drawn here, or zeros.
    std::array<char, 8> serial{};
    if (withSerial) {
        std::random_device random;
        for (char& c : serial)
            c = static_cast<char>(random() & 0xFF);
    }
    return writeNtfsSerial(image, serial);
}

bool LoopNode::makeWithoutSerial(const fs::path& image, const std::string& kind)
{
    return makeCard(image, kind, false);
}

bool LoopNode::plug(const fs::path& image, const fs::path& point, const std::string& kind)
{
    // One image at a time: a node that still holds a descriptor must be unplugged first.
    if (!ready_ || fd_ >= 0)
        return false;
    // The image before is let go when the node's last holder closed it:
    // the node is free once the kernel no longer shows it bound.
    const fs::path bound = "/sys/block/" + name_ + "/loop";
    // (A FUSE driver lets it go as it exits, after its unmount.)
    for (int wait = 0; fs::exists(bound) && wait < 10'000; ++wait)
        ::usleep(1000);
    fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    // The loop driver takes its own reference to the image file, so `file` can be closed right
    // after, while `fd_` stays open until unplug().
    const bool attached = fd_ >= 0 && file >= 0 && ::ioctl(fd_, LOOP_SET_FD, file) == 0;
    if (file >= 0)
        ::close(file);
    if (!attached) {
        why_ = device_ + ": " + std::strerror(errno);
        unplug();
        return false;
    }
    fs::create_directories(point);
    point_ = point;
    if (kind == "ext4") {
        mounted_ = ::mount(device_.c_str(), point.c_str(), "ext4", 0, nullptr) == 0;
    } else {
        const std::string driver = kind == "exfat" ? "mount.exfat-fuse" : "ntfs-3g";
        mounted_ = std::system((driver + " " + device_ + " '" + point.string() + "' >/dev/null 2>&1").c_str()) == 0;
        if (!mounted_)
            why_ = driver + " could not mount " + device_;
    }
    // After a failed mount the image is still attached, so unplug() is needed before another
    // plug().
    return mounted_;
}

bool LoopNode::unplug()
{
    // A failed umount keeps `mounted_` true, and the device is then left attached rather than
    // pulled from under a live file system.
    if (mounted_)
        mounted_ = ::umount(point_.c_str()) != 0;
    if (!mounted_ && fd_ >= 0) {
        ::ioctl(fd_, LOOP_CLR_FD, 0);
        ::close(fd_);
        fd_ = -1;
    }
    return !mounted_ && fd_ < 0;
}

bool withoutUdevNames(const std::function<void()>& body, std::string& why)
{
    if (::geteuid() != 0) {
        why = "a mount namespace of its own needs root";
        return false;
    }
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // The order matters: mounts are made private right after the namespace is split off, or
        // the tmpfs laid over /dev/disk could propagate back to the host.
        const bool alone = ::unshare(CLONE_NEWNS) == 0
                           && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                           && (!fs::exists("/dev/disk") || ::mount("tmpfs", "/dev/disk", "tmpfs", 0, "size=1m") == 0);
        if (!alone) {
            std::fprintf(stderr, "no mount namespace of its own: %s\n", std::strerror(errno));
            std::fflush(nullptr);
            ::_exit(2);
        }
        EXPECT_FALSE(fs::exists("/dev/disk/by-uuid")) << "udev's names hidden";
        body();
        // _exit() runs no exit handlers and flushes no streams, hence the explicit flush; the exit
        // code is all the parent learns of failures.
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
    return true;
}

} // namespace corvel::test
