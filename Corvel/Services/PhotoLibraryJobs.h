#pragma once
// The hub's photo library: the folders the settings name (the XDG Pictures
// folder when they name none), their index beside the store, and the rescan
// job with its progress. A change of the folders, whoever made it, points
// the library at them and rescans. Main thread; the index is opened and the
// rescan runs on the pool.

#include <QFuture>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/Services/JobProgress.h"
#include "CorvelCore/Platform/Settings.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelRender/Photos/PhotoLibrary.h"

namespace corvel {

class PhotoLibraryJobs final : public QObject {
    Q_OBJECT
public:
    /// The folder list as stored: a JSON array of paths; anything else is none.
    static std::vector<std::filesystem::path> foldersFromText(const std::string& text);
    static std::string textOfFolders(const std::vector<std::filesystem::path>& folders);
    /// "1 234 photos et vidéos dans la photothèque" (no grouping below 1 000;
    /// "Aucune photo ni vidéo …" for none).
    static QString countSummary(std::size_t count);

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

signals:
    /// The index's opening ended (`library()` says how).
    void openingEnded();

private:
    QCoro::Task<> followFolders();
    void settle();

    Settings& defaults_;
    QFuture<Outcome<std::shared_ptr<PhotoLibrary>>> opening_;
    bool settled_ = false;
    std::shared_ptr<PhotoLibrary> library_;
    JobProgress progress_;
    bool running_ = false;
    bool again_ = false;
};

} // namespace corvel
