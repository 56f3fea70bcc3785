#pragma once
// Whether the synced folder is away (it held the library's files and is now
// missing or empty: a share not mounted, a disk unplugged) or its disk full,
// said to the user and followed until it is back. Looked at off the main thread at the start,
// at each change of the folder above it or of the mount table, and once a
// minute besides. Nothing is written there meanwhile: the container refuses.
// The hub's child; main thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace corvel {

class AppServices;
class PhotoFolderWatch;

class SyncedFolderWatch final : public QObject {
    Q_OBJECT
public:
    explicit SyncedFolderWatch(AppServices& hub);

    /// What the user reads while the folder is away, or its disk full; null while it is there.
    QString awayText() const { return awayText_; }
    /// Looks again now (a look under way is followed by another).
    void recheck();

signals:
    void awayChanged();

private:
    QCoro::Task<> check();

    AppServices& hub_;
    PhotoFolderWatch* watch_ = nullptr;
    QTimer periodic_;
    QString awayText_;
    bool checking_ = false;
    bool again_ = false;
};

} // namespace corvel
