#pragma once
// The hub's photo library: the folders the settings name (the XDG Pictures
// folder when they name none), their index beside the store, and the rescan
// job with its progress. The index keeps itself up to date: a rescan once it
// is open, one when the folders change (whoever changed them), one a few
// seconds after the last change a watch of the folders saw (files written
// and edited in place included: a copy in progress is read once it has been
// still that long, or at the latest `longestWaitMilliseconds` after its first
// change, and again when it changes after that), one at once when a chosen
// folder goes or comes back or a disk is mounted or unmounted, one again
// after a scan that met files still being written or folders moving, and one
// when a photos section opens and the last is older than a minute. Main thread; the
// index is opened and every rescan runs on the pool.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvel/Services/JobProgress.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel {

class PhotoFolderWatch;

class PhotoLibraryJobs final : public QObject {
    Q_OBJECT
public:
    /// The folder list as stored: a JSON array of paths; anything else is none.
    static std::vector<std::filesystem::path> foldersFromText(const std::string& text);
    static std::string textOfFolders(const std::vector<std::filesystem::path>& folders);
    /// "1 234 photos et vidéos dans la photothèque" (no grouping below 1 000;
    /// "Aucune photo ni vidéo …" for none).
    static QString countSummary(std::size_t count);
    /// A change the watch saw is followed by one rescan this long after the last one.
    static constexpr int settleMilliseconds = 2000;
    /// Changes that never stop (a long copy) still bring a rescan this long after the first one.
    static constexpr int longestWaitMilliseconds = 10000;
    /// A photos section that opens rescans when the last rescan is older than this.
    static constexpr std::chrono::seconds staleAfter{60};
    /// At most this many folders are watched (in the order a scan listed them).
    static constexpr int watchedFolderLimit = 8000;

    /// The index is `indexFile`, opened on the pool (`opened()` awaits it);
    /// thumbnails and private files go to the cache and runtime folders. An
    /// index that cannot be opened leaves the hub without a library
    /// (`library()` stays null), and says so once.
    PhotoLibraryJobs(Settings& defaults, std::filesystem::path indexFile, QObject* parent = nullptr);
    ~PhotoLibraryJobs() override;

    /// Null while the index is opening, and when it could not be opened.
    PhotoLibrary* library() noexcept { return library_.get(); }
    /// The index is still being opened.
    bool opening() const noexcept { return !settled_; }
    /// The library once its index is open; null when it could not be opened.
    QCoro::Task<PhotoLibrary*> opened();
    Settings& defaults() noexcept { return defaults_; }
    JobProgress& rescanProgress() noexcept { return progress_; }

    /// The stored folders (none: the default one is used).
    std::vector<std::filesystem::path> storedFolders() const;
    /// Stores the folder list; the watch then rescans.
    void setFolders(const std::vector<std::filesystem::path>& folders);

    /// Brings the index up to the folders. A call while one runs asks for one
    /// more run after it, and returns at once.
    QCoro::Task<> rescan();
    /// A rescan unless one runs, or the last ended less than `staleAfter` ago.
    void rescanIfStale();
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    /// The clock a scan's age is read on (the steady clock; tests move theirs on).
    void setClock(Clock clock) { now_ = std::move(clock); }
    /// The folders the last rescan could not list whole: their items are kept, unavailable.
    const std::vector<std::filesystem::path>& unavailableFolders() const noexcept { return unavailable_; }
    /// The folders watched now (tests).
    QStringList watchedFolders() const;
    /// No rescan runs, none is asked for and no change the watch saw waits for one.
    bool idle() const noexcept
    {
        return !running_ && !again_ && !changes_.isActive() && !longest_.isActive() && !soon_.isActive();
    }

signals:
    /// The index's opening ended (`library()` says how).
    void openingEnded();
    /// A rescan added, read again or removed items, or a folder went away or came back.
    void indexChanged();

private:
    QCoro::Task<> begin();
    QCoro::Task<> followFolders();
    void settle();
    /// What a watch follows after a scan: the folders listed, and for each one away the nearest folder above it (on the pool).
    static std::vector<std::filesystem::path> foldersToWatch(const PhotoLibrary::ScanFolders& folders);
    /// Watches these folders' content, and the chosen ones' coming and going, from now on.
    void follow(const std::vector<std::filesystem::path>& folders, const std::vector<std::filesystem::path>& chosen);

    Settings& defaults_;
    QFuture<Outcome<std::shared_ptr<PhotoLibrary>>> opening_;
    bool settled_ = false;
    std::shared_ptr<PhotoLibrary> library_;
    JobProgress progress_;
    bool running_ = false;
    bool again_ = false;
    Clock now_ = [] { return std::chrono::steady_clock::now(); };
    std::optional<std::chrono::steady_clock::time_point> lastScanEnded_;
    std::vector<std::filesystem::path> unavailable_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    PhotoFolderWatch* watcher_;
    QTimer changes_;
    QTimer longest_;
    QTimer soon_;
};

} // namespace corvel

