#pragma once
// One Corvel per library: the first instance over a data folder holds an
// advisory lock on a file beside the store for its whole life, which every
// session sees (another login, `su`, a remote desktop), and a lock in the
// runtime folder with a local socket beside it; a later one finds a lock
// taken, asks the first (through the socket, when they share the runtime
// folder) to bring its window forward, and ends instead of opening the same
// store a second time. A lock left by a process that died is taken over.
// A lock that cannot be made (a full disk, a folder that refuses writes) is
// no lock held by another: it is said on the console and the start goes on,
// so that the store's own window says what is wrong.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

class QMessageBox;

namespace corvel {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    /// For the home whose data folder is `dataFolder`; the lock and the socket
    /// go into `runtimeFolder` (made 0700 when missing).
    SingleInstance(const std::filesystem::path& runtimeFolder, const std::filesystem::path& dataFolder,
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    /// "$XDG_RUNTIME_DIR/Corvel", or the cache folder without a runtime folder.
    static std::filesystem::path standardRuntimeFolder();

    /// Takes the library's lock and the home's, and starts listening; false
    /// when another living instance holds either. A data folder that cannot
    /// be written takes no lock: the store's opening says why. A home lock
    /// that cannot be made is passed over (`lockProblem` says why).
    bool acquire();
    /// Why the home's lock could not be made ("the disk is full" …, with the
    /// folder), as the console says it; empty when it was made.
    const std::string& lockProblem() const noexcept { return lockProblem_; }
    /// Asks the instance that holds the lock to show its window; whether the
    /// request was delivered.
    bool askFirstToShow();

    const QString& socketPath() const noexcept { return socketPath_; }

signals:
    /// A later instance asked for this one's window.
    void showRequested();

private:
    bool lockLibrary();

    std::filesystem::path libraryLockFile_;
    int libraryLock_ = -1; // held open, locked, for the process's life
    QString socketPath_;
    std::string lockProblem_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

/// The second instance's word, "Corvel est déjà ouvert", in a window not shown yet.
std::unique_ptr<QMessageBox> makeAlreadyOpenWindow();
/// The same window, shown until it is closed.
void showAlreadyOpen();

} // namespace corvel
