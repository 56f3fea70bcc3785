/*
 * Turns inotify events and mount table changes into two signals, contentChanged and foldersMoved.
 * follow() merges the wanted folders into one entry per path, brings the kernel's watches in line
 * with them and records each in two maps, by descriptor and by path, which must change together.
 * readEvents() looks events up by descriptor, drops lost watches from both maps and emits once the
 * queue is drained. The mount table has its own notifier and works even when inotify could not
 * start.
 */
#include "Corvel/Services/PhotoFolderWatch.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "CorvelCore/Platform/Log.h"

namespace corvel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t contentEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
                                        | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Writes are left out: a folder watched for the chosen names in it only needs to see its entries
// come, go or change attributes.
constexpr std::uint32_t entryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
constexpr std::uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

PhotoFolderWatch::PhotoFolderWatch(QObject* parent) : QObject(parent)
{
    // Non-blocking is required: readEvents() reads until nothing is left, and a blocking
    // descriptor would hang the thread there.
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) {
        events_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(events_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    } else {
        consoleLine(std::string("Corvel: les dossiers de photos ne sont pas suivis : ") + std::strerror(errno));
    }
    // The mount table is told changed by an exceptional condition on it
    // (poll's POLLPRI), never by inotify.
    mounts_ = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
    if (mounts_ >= 0) {
        mountEvents_ = new QSocketNotifier(mounts_, QSocketNotifier::Exception, this);
        connect(mountEvents_, &QSocketNotifier::activated, this, [this] { mountsChanged(); });
    }
}

PhotoFolderWatch::~PhotoFolderWatch()
{
    // The notifiers go before their descriptors are closed. Left to the QObject parent, they would
    // be deleted later and still refer to closed descriptors.
    delete events_;
    delete mountEvents_;
    if (inotify_ >= 0)
        ::close(inotify_);
    if (mounts_ >= 0)
        ::close(mounts_);
}

void PhotoFolderWatch::follow(const std::vector<fs::path>& folders, const std::vector<fs::path>& chosen, int limit)
{
    if (inotify_ < 0)
        return;
    // A path can have several roles, such as listed and chosen at once; they gather in one entry
    // because a path has a single watch.
    QHash<QString, Watched> wanted;
    int content = 0;
    for (const fs::path& folder : folders) {
        const QString path = QString::fromStdString(folder.string());
        // A repeated path does not use up the limit: with a limit of 2, A, A, B follows A and B.
        // Chosen folders and those above them are not counted.
        if (content >= limit || wanted.contains(path))
            continue;
        wanted[path].content = true;
        ++content;
    }
    for (const fs::path& folder : chosen) {
        const fs::path normal = folder.lexically_normal();
        fs::path self = normal;
        // A trailing slash leaves an empty file name: "/a/Photos/" becomes "/a/Photos", so that
        // the key and the name looked for above it are right.
        if (self.has_filename() == false)
            self = self.parent_path();
        wanted[QString::fromStdString(self.string())].chosen = true;
        // The nearest folder above it that is there sees it go and come back.
        std::error_code error;
        fs::path child = self;
        // child trails one level behind at. For /media/disk/Photos with no disk present,
        // /media/disk is passed over and /media is watched for the name "disk".
        for (fs::path at = self.parent_path(); !at.empty(); child = at, at = at.parent_path()) {
            if (fs::is_directory(at, error)) {
                wanted[QString::fromStdString(at.string())].chosenNames.insert(
                    QString::fromStdString(child.filename().string()));
                break;
            }
            // The parent of the root is the root itself, so the walk would never end without this.
            if (at == at.root_path())
                break;
        }
    }
    // Watches no longer wanted go; the others are set to what is wanted now
    // (the same path gives the same descriptor, its events replaced).
    for (auto it = byPath_.begin(); it != byPath_.end();) {
        if (!wanted.contains(it.key())) {
            ::inotify_rm_watch(inotify_, it.value());
            // Removing a watch queues an IN_IGNORED event; with the descriptor forgotten,
            // readEvents() skips it instead of reporting a move.
            byDescriptor_.remove(it.value());
            it = byPath_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        Watched w = it.value();
        w.path = it.key();
        std::uint32_t mask = IN_ONLYDIR;
        if (w.content)
            mask |= contentEvents;
        if (w.chosen)
            mask |= selfEvents;
        if (!w.chosenNames.isEmpty())
            mask |= entryEvents;
        const int descriptor = ::inotify_add_watch(inotify_, w.path.toLocal8Bit().constData(), mask);
        // Expected for a chosen folder that is away: its return is seen through the folder above.
        // An older record of the path is dropped so that both maps agree.
        if (descriptor < 0) {
            if (const auto old = byPath_.find(w.path); old != byPath_.end()) {
                byDescriptor_.remove(old.value());
                byPath_.erase(old);
            }
            continue;
        }
        byDescriptor_[descriptor] = w;
        byPath_[w.path] = descriptor;
    }
}

QStringList PhotoFolderWatch::folders() const
{
    QStringList list;
    for (const Watched& w : byDescriptor_)
        if (w.content)
            list << w.path;
    return list;
}

void PhotoFolderWatch::readEvents()
{
    // Aligned because events are read in place through a cast. One read returns several whole
    // events, each followed by its name.
    alignas(inotify_event) std::array<char, 16384> buffer{};
    bool content = false;
    bool moved = false;
    for (;;) {
        const ssize_t length = ::read(inotify_, buffer.data(), buffer.size());
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Advanced before the checks below, so that each continue moves on to the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The kernel dropped events and the descriptor names no folder, so the wider signal is
            // given.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                moved = true;
                continue;
            }
            const auto found = byDescriptor_.find(event->wd);
            if (found == byDescriptor_.end())
                continue;
            const Watched& w = found.value();
            if ((event->mask & IN_IGNORED) != 0) {
                // The folder went (or its disk): its descriptor is free again.
                byPath_.remove(w.path);
                // w refers into this entry, so its path is used before the erase.
                byDescriptor_.erase(found);
                moved = true;
                continue;
            }
            const QString name = event->len > 0 ? QString::fromLocal8Bit(event->name) : QString();
            if (name.isEmpty()) {
                // The folder itself: renamed, removed, or its disk unmounted.
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0)
                    (w.chosen ? moved : content) = true;
                // Other events on the folder itself, such as an attribute change, are dropped.
                continue;
            }
            // Tested before the hidden-name rule, so a chosen folder whose name starts with a dot
            // is still reported.
            if (w.chosenNames.contains(name) && (event->mask & entryEvents) != 0) {
                moved = true;
                continue;
            }
            if (w.content && !name.startsWith(QLatin1Char('.')))
                content = true;
        }
    }
    // Emitted after the loop, so a slot that calls follow() cannot change the maps while they are
    // in use. One call gives at most one signal, and a move takes precedence over content.
    if (moved)
        emit foldersMoved();
    else if (content)
        emit contentChanged();
}

void PhotoFolderWatch::mountsChanged() { emit foldersMoved(); }

} // namespace corvel
