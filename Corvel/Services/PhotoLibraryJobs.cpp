#include "Corvel/Services/PhotoLibraryJobs.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <tuple>

#include "Corvel/Services/PhotoFolderWatch.h"
#include "CorvelCore/Platform/Json.h"
#include "CorvelCore/Platform/Log.h"
#include "CorvelCore/Platform/Numbers.h"
#include "CorvelCore/Platform/PreferenceKeys.h"
#include "CorvelQt/OffMainThread.h"
#include "CorvelQt/SettingsWatch.h"

namespace corvel {

namespace fs = std::filesystem;

std::vector<fs::path> PhotoLibraryJobs::foldersFromText(const std::string& text)
{
    std::vector<fs::path> folders;
    const auto json = JsonText::parse(text);
    if (!json || !json->is_array())
        return folders;
    for (const Json& item : *json)
        if (item.is_string() && !item.get<std::string>().empty())
            folders.emplace_back(item.get<std::string>());
    return folders;
}

std::string PhotoLibraryJobs::textOfFolders(const std::vector<fs::path>& folders)
{
    Json array = Json::array();
    for (const fs::path& folder : folders)
        array.push_back(folder.string());
    return JsonText::dump(array).value_or("[]");
}

QString PhotoLibraryJobs::countSummary(std::size_t count)
{
    if (count == 0)
        return QStringLiteral("Aucune photo ni vidéo dans la photothèque");
    const std::string number = Numbers::formatFrench(static_cast<double>(count), 0, 0, count >= 1000);
    const QString items = count <= 1 ? QStringLiteral(" photo ou vidéo dans la photothèque")
                                     : QStringLiteral(" photos et vidéos dans la photothèque");
    return QString::fromStdString(number) + items;
}

PhotoLibraryJobs::PhotoLibraryJobs(Settings& defaults, fs::path indexFile, QObject* parent)
    : QObject(parent), defaults_(defaults)
{
    auto options = PhotoLibrary::defaultOptions(storedFolders());
    options.indexFile = std::move(indexFile);
    // Opening (creating) the index touches the disk: never on the UI thread.
    opening_ = offMainThread([options = std::move(options)]() mutable {
        return std::make_shared<PhotoLibrary>(std::move(options));
    });
    watcher_ = new PhotoFolderWatch(this);
    changes_.setSingleShot(true);
    changes_.setInterval(settleMilliseconds);
    longest_.setSingleShot(true);
    longest_.setInterval(longestWaitMilliseconds);
    soon_.setSingleShot(true);
    soon_.setInterval(100);
    // A burst of changes (a card copied in, a file written slowly) is one
    // rescan once it is over, or once it has gone on long enough.
    connect(watcher_, &PhotoFolderWatch::contentChanged, this, [this] {
        changes_.start();
        if (!longest_.isActive())
            longest_.start();
    });
    // A folder gone, or a disk unmounted, is said at once.
    connect(watcher_, &PhotoFolderWatch::foldersMoved, &soon_, qOverload<>(&QTimer::start));
    connect(&changes_, &QTimer::timeout, this, [this] { rescan(); });
    connect(&longest_, &QTimer::timeout, this, [this] { rescan(); });
    connect(&soon_, &QTimer::timeout, this, [this] { rescan(); });
    begin();
    new SettingsWatch(defaults_, {PreferenceKeys::photoLibraryFolders.name}, [this] { followFolders(); }, this);
}

PhotoLibraryJobs::~PhotoLibraryJobs()
{
    // A rescan under way stops before its next file; the opening, or the
    // rescan, may still run on the pool, and a rescan uses the library.
    cancel_->store(true);
    QThreadPool::globalInstance()->waitForDone();
}

QCoro::Task<> PhotoLibraryJobs::begin()
{
    QPointer<PhotoLibraryJobs> self(this);
    auto open = opened();
    PhotoLibrary* library = co_await open;
    if (!self || library == nullptr)
        co_return;
    rescan();
}

QCoro::Task<PhotoLibrary*> PhotoLibraryJobs::opened()
{
    QPointer<PhotoLibraryJobs> self(this);
    auto opening = opening_;
    co_await opening;
    if (!self)
        co_return nullptr;
    settle();
    co_return library_.get();
}

void PhotoLibraryJobs::settle()
{
    // Whichever awaiter resumes first takes the outcome; the others find it taken.
    if (settled_)
        return;
    settled_ = true;
    auto outcome = opening_.result();
    if (outcome.value) {
        library_ = std::move(*outcome.value);
    } else {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& error) {
            consoleLine(std::string("Corvel: la photothèque ne peut pas être ouverte : ") + error.what());
        } catch (...) {
            consoleLine("Corvel: la photothèque ne peut pas être ouverte");
        }
    }
    emit openingEnded();
}

std::vector<fs::path> PhotoLibraryJobs::storedFolders() const
{
    return foldersFromText(defaults_.value(PreferenceKeys::photoLibraryFolders));
}

void PhotoLibraryJobs::setFolders(const std::vector<fs::path>& folders)
{
    const std::string text = textOfFolders(folders);
    if (text == defaults_.value(PreferenceKeys::photoLibraryFolders))
        return;
    defaults_.set(PreferenceKeys::photoLibraryFolders, text);
    // Followed at once (the watch of the settings follows too, for the
    // changes of other writers): the rescan is under way when this returns.
    followFolders();
}

QCoro::Task<> PhotoLibraryJobs::followFolders()
{
    QPointer<PhotoLibraryJobs> self(this);
    auto open = opened();
    PhotoLibrary* library = co_await open;
    if (!self || library == nullptr)
        co_return;
    // Read now, not when the change came: a later change may have come meanwhile.
    library->setFolders(PhotoLibrary::defaultOptions(storedFolders()).folders);
    rescan();
}

QCoro::Task<> PhotoLibraryJobs::rescan()
{
    changes_.stop();
    longest_.stop();
    soon_.stop();
    if (running_) {
        again_ = true;
        co_return;
    }
    running_ = true;
    QPointer<PhotoLibraryJobs> self(this);
    auto open = opened();
    co_await open;
    if (!self)
        co_return;
    if (!library_) {
        running_ = again_ = false;
        co_return;
    }
    do {
        again_ = false;
        progress_.start(QStringLiteral("Analyse de la photothèque…"));
        std::shared_ptr<PhotoLibrary> library = library_;
        JobProgress* progress = &progress_;
        auto work = offMainThread([library, progress, cancel = cancel_] {
            // Posted to the progress object: dropped if it is gone by then.
            const PhotoLibrary::ScanReport report = library->rescan(
                [progress](double fraction) {
                    QMetaObject::invokeMethod(
                        progress, [progress, fraction] { progress->setFraction(fraction); }, Qt::QueuedConnection);
                },
                cancel.get());
            const PhotoLibrary::ScanFolders folders = library->lastScanFolders();
            return std::make_tuple(report, folders, foldersToWatch(folders), library->options().folders,
                                   library->count());
        });
        auto outcome = co_await work;
        if (!self)
            co_return;
        lastScanEnded_ = now_();
        if (outcome.value) {
            const auto& [report, folders, watch, chosen, count] = *outcome.value;
            const bool availability = folders.unavailable != unavailable_;
            unavailable_ = folders.unavailable;
            follow(watch, chosen);
            // Files still being written, or folders that moved under the walk: looked at again once still.
            if (!folders.settled || report.growing > 0)
                changes_.start();
            progress_.finish(countSummary(count));
            if (availability || report.added > 0 || report.updated > 0 || report.removed > 0)
                emit indexChanged();
        } else {
            progress_.fail(QStringLiteral("La photothèque n'a pas pu être analysée."));
        }
    } while (again_);
    running_ = false;
}

void PhotoLibraryJobs::rescanIfStale()
{
    if (running_ || !library_)
        return;
    if (lastScanEnded_ && now_() - *lastScanEnded_ < staleAfter)
        return;
    rescan();
}

std::vector<fs::path> PhotoLibraryJobs::foldersToWatch(const PhotoLibrary::ScanFolders& folders)
{
    std::vector<fs::path> watched = folders.listed;
    // A folder away is watched through the nearest folder above it that is
    // there, so that its return is seen.
    auto ancestor = [&](const fs::path& folder) {
        std::error_code error;
        for (fs::path at = folder.parent_path(); !at.empty(); at = at.parent_path()) {
            if (fs::is_directory(at, error)) {
                watched.push_back(at);
                return;
            }
            if (at == at.root_path())
                return;
        }
    };
    for (const fs::path& folder : folders.missing)
        ancestor(folder);
    for (const fs::path& folder : folders.unavailable)
        ancestor(folder);
    return watched;
}

void PhotoLibraryJobs::follow(const std::vector<fs::path>& folders, const std::vector<fs::path>& chosen)
{
    watcher_->follow(folders, chosen, watchedFolderLimit);
}

QStringList PhotoLibraryJobs::watchedFolders() const { return watcher_->folders(); }

} // namespace corvel
