#include "Corvel/App/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QMessageBox>

#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Corvel/App/StartupGuards.h"
#include "CorvelCore/Platform/AppFolders.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/PrivateFiles.h"

namespace corvel {

namespace {

constexpr int connectMilliseconds = 2000;
constexpr QByteArrayView showRequest = "show\n";

/// Short and the same for every spelling of one folder: a socket's path has
/// at most 107 bytes, and two homes must not share a lock. Qt's own SHA-256:
/// OpenSSL's would cost its start-up (over a millisecond) before the window.
std::string homeKey(const std::filesystem::path& dataFolder)
{
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(dataFolder, ec);
    const std::string text = (ec ? dataFolder : canonical).string();
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                                       QCryptographicHash::Sha256);
    return digest.toHex().left(16).toStdString();
}

} // namespace

SingleInstance::SingleInstance(const std::filesystem::path& runtimeFolder, const std::filesystem::path& dataFolder,
                               QObject* parent)
    : QObject(parent)
{
    std::error_code ec;
    if (!std::filesystem::exists(runtimeFolder, ec)) {
        std::filesystem::create_directories(runtimeFolder, ec);
        ::chmod(runtimeFolder.c_str(), 0700);
    }
    libraryLockFile_ = dataFolder / "Corvel.lock";
    const std::string key = homeKey(dataFolder);
    socketPath_ = QString::fromStdString((runtimeFolder / ("corvel-" + key + ".sock")).string());
    lock_ = std::make_unique<QLockFile>(QString::fromStdString((runtimeFolder / ("corvel-" + key + ".lock")).string()));
    // Never stale by age: only a lock whose process is gone is taken over.
    lock_->setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains(showRequest))
                    emit showRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    server_.close();
    if (libraryLock_ >= 0)
        ::close(libraryLock_);
}

bool SingleInstance::lockLibrary()
{
    if (libraryLock_ >= 0)
        return true;
    const std::filesystem::path folder = libraryLockFile_.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!PrivateFiles::mayWrite(folder))
        return true;
    const int fd = ::open(libraryLockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true; // nothing can be locked there; the store's opening tells why
    // The kernel lets it go with the process, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        libraryLock_ = fd;
        return true;
    }
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
}

std::filesystem::path SingleInstance::standardRuntimeFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / "Corvel";
    return AppFolders::cacheFolder();
}

bool SingleInstance::acquire()
{
    if (!lockLibrary())
        return false;
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError)
            return false;
        // Nothing holds it: it could not be made. Without it a later start
        // cannot bring this one forward, which is all it is for here; the
        // library's lock still keeps a second instance off the store.
        const std::filesystem::path folder =
            std::filesystem::path(lock_->fileName().toStdString()).parent_path();
        lockProblem_ = std::string(writeFailureReason(folder)) + ": " + folder.string();
        consoleLine("Corvel: the instance lock cannot be made (" + lockProblem_ + "); Corvel opens without it");
        return true;
    }
    // The lock is ours: a socket file left behind by a dead instance is stale.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socketPath_);
    return true;
}

bool SingleInstance::askFirstToShow()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectMilliseconds))
        return false;
    socket.write(showRequest.data(), showRequest.size());
    const bool sent = socket.waitForBytesWritten(connectMilliseconds);
    socket.disconnectFromServer();
    return sent;
}

std::unique_ptr<QMessageBox> makeAlreadyOpenWindow()
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Corvel"),
                                             QStringLiteral("Corvel est déjà ouvert"), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("alreadyOpen"));
    return box;
}

void showAlreadyOpen()
{
    makeAlreadyOpenWindow()->exec();
}

} // namespace corvel
