#pragma once
// Real disks for the photo library's tests (root only): file system images
// attached in turn to one loop device, as two cards in one reader, and a
// mount namespace of the test's own where udev's names of disks are hidden.

#include <filesystem>
#include <functional>
#include <string>

namespace corvel::test {

/// One free loop device, held for the test's life; images are attached to
/// it in turn and mounted.
class LoopNode {
public:
    LoopNode();
    ~LoopNode();
    LoopNode(const LoopNode&) = delete;
    LoopNode& operator=(const LoopNode&) = delete;
    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    const std::string& device() const { return device_; }
    /// A fresh 16 MB ext4 image (mkfs.ext4 gives each its own UUID, unless `uuid` says one).
    static bool makeExt4(const std::filesystem::path& image, const std::string& uuid = {});
    /// A fresh 32 MB image of `kind` ("exfat" or "ntfs") whose volume serial
    /// is 0, as some cameras and card readers leave it: nothing in it names it.
    static bool makeWithoutSerial(const std::filesystem::path& image, const std::string& kind);
    /// A fresh 32 MB card of `kind`, with the serial its tool draws or without one.
    static bool makeCard(const std::filesystem::path& image, const std::string& kind, bool withSerial);
    /// The image attached to the node and mounted at `point`: ext4 by the
    /// kernel; "exfat" and "ntfs" through FUSE (exfat-fuse, ntfs-3g), as a
    /// desktop mounts a card.
    bool plug(const std::filesystem::path& image, const std::filesystem::path& point, const std::string& kind = "ext4");
    /// Unmounted and detached: the node is free for another image.
    bool unplug();

private:
    bool ready_ = false;
    int fd_ = -1; ///< held while an image is attached
    std::string name_;
    std::string device_;
    std::filesystem::path point_;
    bool mounted_ = false;
    std::string why_;
};

/// Runs `body` in a child process with a mount namespace of its own, in
/// which /dev/disk (udev's names of disks) is hidden when there is one:
/// what a container or a minimal system without udev sees. Mounts made in
/// it end with it. The child's failed expectations fail the calling test.
/// False (and `why`) when that cannot be set up (not root).
bool withoutUdevNames(const std::function<void()>& body, std::string& why);

} // namespace corvel::test
