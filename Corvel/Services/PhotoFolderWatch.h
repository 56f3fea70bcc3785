#pragma once
// What tells the photo library to look again, through inotify and the mount
// table: a change inside a folder it listed (an entry made, removed, renamed,
// or a file written, closed or touched: a copy in progress and an edit in
// place both show), and, apart, a chosen folder that went or came (its own
// rename or removal, one seen in the folder above it, the disk under it
// unmounted, any change of the mount table, which inotify does not report).
// Hidden entries are passed over. Main thread.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <vector>

class QSocketNotifier;

namespace corvel {

class PhotoFolderWatch final : public QObject {
    Q_OBJECT
public:
    explicit PhotoFolderWatch(QObject* parent = nullptr);
    ~PhotoFolderWatch() override;
    PhotoFolderWatch(const PhotoFolderWatch&) = delete;
    PhotoFolderWatch& operator=(const PhotoFolderWatch&) = delete;

    /// Follows the content of `folders` (at most `limit` of them, in their
    /// order) and the coming and going of `chosen`, through the folder above
    /// each. Replaces what was followed.
    void follow(const std::vector<std::filesystem::path>& folders, const std::vector<std::filesystem::path>& chosen,
                int limit);
    /// The folders whose content is followed.
    QStringList folders() const;

signals:
    /// Something inside a followed folder changed.
    void contentChanged();
    /// A chosen folder went, came, or a disk was mounted or unmounted.
    void foldersMoved();

private:
    struct Watched {
        QString path;
        bool content = false;
        QSet<QString> chosenNames; ///< chosen folders right under this one
        bool chosen = false;       ///< this one is chosen
    };
    void readEvents();
    void mountsChanged();

    int inotify_ = -1;
    int mounts_ = -1;
    QSocketNotifier* events_ = nullptr;
    QSocketNotifier* mountEvents_ = nullptr;
    QHash<int, Watched> byDescriptor_;
    QHash<QString, int> byPath_;
};

} // namespace corvel
